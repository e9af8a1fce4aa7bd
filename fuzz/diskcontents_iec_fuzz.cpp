// "$" listings as a drive on the bus sends them, parsed into a listing record
// and rendered as text and screen-code lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imagecontents/diskcontents.h"
#include "imagecontents/imagecontents.h"
#include "lib.h"
#include "log.h"

namespace {

void finish(void) {
    log_close_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    log_init_with_fd(fopen("/dev/null", "w"));
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    image_contents_t *c = diskcontents_iec_parse(data, size);
    if (c == nullptr) {
        return 0;
    }
    lib_free(image_contents_to_string(c, 0));
    lib_free(image_contents_to_string(c, 1));
    image_contents_screencode_destroy(image_contents_to_screencode(c));
    image_contents_destroy(c);
    return 0;
}
