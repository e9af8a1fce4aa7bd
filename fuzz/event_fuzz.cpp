// The event history's "EVENT" module from arbitrary bytes: read into the history (with its
// time stamps rebuilt) and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "event.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "snapshot.h"

namespace {

char in_path[64];
char out_path[64];

void stop() {
    event_shutdown();
    resources_shutdown();
    log_close_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    log_init_with_fd(fopen("/dev/null", "w"));
    resources_init("C64");
    event_resources_init();
    resources_set_defaults();
    machine_timing.cycles_per_sec = 985248;
    snprintf(in_path, sizeof in_path, "/tmp/zelm-event-fuzz-%d.zmx", static_cast<int>(getpid()));
    snprintf(out_path, sizeof out_path, "/tmp/zelm-event-fuzz-%d-out.zmx",
             static_cast<int>(getpid()));
    atexit(stop);
    return 0;
}

// The input is the module's data; the module header and the file around it are made here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    snapshot_t *s = snapshot_create(in_path, 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, "EVENT", 0, 0);
    if (m != nullptr) {
        snapshot_module_write_byte_array(m, data, static_cast<unsigned int>(size));
        snapshot_module_close(m);
    }
    snapshot_close(s);

    BYTE major = 0;
    BYTE minor = 0;
    s = snapshot_open(in_path, &major, &minor, "C64");
    if (s != nullptr) {
        int result = event_snapshot_read_module(s, 1);
        snapshot_close(s);
        if (result == 0) {
            snapshot_t *out = snapshot_create(out_path, 1, 0, "C64");
            if (out != nullptr) {
                event_snapshot_write_module(out, 1);
                snapshot_close(out);
            }
        }
    }
    unlink(in_path);
    unlink(out_path);
    return 0;
}
