// Shared set-up of the tape fuzz targets (see tape_fuzz_support.h).
#include "tape_fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "alarm.h"
#include "clkguard.h"
#include "datasette.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"

// Passes fuzz inputs to the tape code through one scratch file and drives the datasette by alarms
// alone. The file is made on the first write and overwritten by later ones, so its name stays the
// same. tape_fuzz_init() must precede tape_fuzz_run_alarms(), which uses the alarm context made
// there.
const std::string &tape_fuzz_write_input(const uint8_t *data, size_t size) {
    static std::string name;
    if (name.empty()) {
        char tmpl[] = "/tmp/zelm-tape-fuzz-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) {
            std::abort();
        }
        close(fd);
        name = tmpl;
    }
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    if (size > 0) {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);
    return name;
}

void tape_fuzz_init(void) {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    log_init_with_fd(std::fopen("/dev/null", "w"));
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_clk_guard = clk_guard_new(&maincpu_clk, 0xfff00000u);
    resources_init("C64");
    datasette_resources_init();
    // The defaults follow the datasette's registration, so they cover its settings too.
    resources_set_defaults();
    datasette_init();
    // What the set-up registered goes at exit, so the leak check sees only the inputs' work.
    std::atexit([] {
        resources_shutdown();
        log_close_all();
    });
}

void tape_fuzz_run_alarms(unsigned int count) {
    alarm_context_t *ctx = maincpu_alarm_context;
    // A negative index means no alarm is pending, which ends the loop early. The clock only moves
    // forward: an overdue alarm is dispatched at the present clock.
    for (unsigned int i = 0; i < count && ctx->next_pending_alarm_idx >= 0; i++) {
        if (maincpu_clk < ctx->next_pending_alarm_clk) {
            maincpu_clk = ctx->next_pending_alarm_clk;
        }
        alarm_context_dispatch(ctx, maincpu_clk);
    }
}
