// A netplay peer's frame of events from arbitrary bytes: rebuilt into an event list, or
// refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "event.h"
#include "log.h"
#include "netplay.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    log_init_with_fd(fopen("/dev/null", "w"));
    atexit(log_close_all);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    event_list_state_t list = {nullptr, nullptr};
    network_decode_event_list(data, size, &list);
    event_clear_list(&list);
    return 0;
}
