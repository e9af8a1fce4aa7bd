// The "Acia1" snapshot module reader on arbitrary module bytes: the input is everything
// after the snapshot file's header (module name, version, size and data). A module that
// is read is then run for a few ticks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "alarm.h"
#include "interrupt.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "rs232drv/acia.h"
#include "rs232drv/rs232drv.h"
#include "snapshot.h"

namespace {

std::string snapshot_name;
std::vector<uint8_t> file_header;

// At exit: the file goes, and so do the channels, the registry and the log channels.
void finish(void) {
    unlink(snapshot_name.c_str());
    acia1_reset();
    rs232drv_shutdown();
    rs232drv_resources_shutdown();
    resources_shutdown();
    log_close_all();
}

bool start(void) {
    static unsigned int opinfo = 0;
    log_init_with_fd(fopen("/dev/null", "w"));
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_int_status = interrupt_cpu_status_new();
    interrupt_cpu_status_init(maincpu_int_status, &opinfo);
    resources_init("C64");
    rs232drv_resources_init();
    acia1_resources_init();
    resources_set_defaults();
    // Opened devices go nowhere.
    for (const char *name : {"RsDevice1", "RsDevice2", "RsDevice3", "RsDevice4"}) {
        resources_set_value_string(name, "/dev/null");
    }
    rs232drv_init();
    acia1_init();

    snapshot_name = "/tmp/zelm-acia-fuzz-" + std::to_string(getpid()) + ".zsn";
    atexit(finish);
    snapshot_t *s = snapshot_create(snapshot_name.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return false;
    }
    snapshot_close(s);
    FILE *f = fopen(snapshot_name.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    int c;
    while ((c = fgetc(f)) != EOF) {
        file_header.push_back(static_cast<uint8_t>(c));
    }
    fclose(f);
    return true;
}

bool ready = false;

} // namespace

// Set up once before the first input, so the registry's allocations are not counted
// against an input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    ready = start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!ready) {
        return 0;
    }
    FILE *f = fopen(snapshot_name.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    fwrite(file_header.data(), 1, file_header.size(), f);
    fwrite(data, 1, size, f);
    fclose(f);

    BYTE major;
    BYTE minor;
    snapshot_t *s = snapshot_open(snapshot_name.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return 0;
    }
    const int r = acia1_snapshot_read_module(s);
    snapshot_close(s);
    if (r == 0) {
        const CLOCK end = maincpu_clk + 4000;
        while (maincpu_alarm_context->next_pending_alarm_clk <= end) {
            maincpu_clk = maincpu_alarm_context->next_pending_alarm_clk;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
            for (WORD reg = 0; reg < 4; reg++) {
                acia1_read(reg);
            }
        }
        maincpu_clk = end;
    }
    acia1_reset();
    // Stopped, so the clock can start again without wrapping over many inputs.
    maincpu_clk = 1000;
    return 0;
}
