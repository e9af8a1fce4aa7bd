// Fuzz target: a file of monitor command lines, replayed with "playback".
#include <cstddef>
#include <cstdint>

#include "monitor/monitor.h"
#include "monitor_fuzzenv.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    monitor_fuzzenv_init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *name = monitor_fuzzenv_input(data, size);
    if (name == nullptr) {
        return 0;
    }
    playback_commands(name);
    monitor_fuzzenv_reset();
    return 0;
}
