// PSID files and o65 images from outside. The first byte chooses: even, the rest is a tune
// file, loaded and, when it loads, installed and started; odd, the rest is an o65 image
// relocated to the page the second byte names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "c64/psid.h"
#include "log.h"
#include "main.h"
#include "resources.h"

namespace {

void fuzz_exit() {
    psid_shutdown();
    resources_shutdown();
    log_close_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    console_mode = 1;
    resources_init("C64");
    psid_init_resources();
    std::FILE *null_log = std::fopen("/dev/null", "w");
    if (null_log != nullptr) {
        log_init_with_fd(null_log);
    }
    atexit(fuzz_exit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        // A copy of exactly the input's size, so that any read beyond it is seen.
        std::vector<BYTE> rest(data + 1, data + size);
        if (psid_load_buffer(rest.data(), rest.size()) == 0) {
            psid_init_driver();
            psid_set_tune(data[0] >> 1);
            psid_init_tune();
        }
        return 0;
    }
    if (size < 2) {
        return 0;
    }
    const int addr = data[1] << 8;
    std::vector<BYTE> rest(data + 2, data + size);
    BYTE *buf = rest.data();
    int n = static_cast<int>(rest.size());
    if (reloc65(&buf, &n, addr) == 1 &&
        (buf < rest.data() || buf + n > rest.data() + rest.size())) {
        std::abort();
    }
    return 0;
}
