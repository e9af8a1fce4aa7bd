// Text for the keyboard buffer with its "\xx" escapes, as the "-keybuf" option and
// the feeder take it, handed to the Kernal's buffer of the started machine.
#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "kbdbuf.h"
#include "mem.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    kdb_buf_feed_cmdline(text.c_str(), nullptr);
    // The Kernal's buffer at 631, its count at 198, ten bytes long.
    kbdbuf_init(631, 198, 10, 1);
    kbdbuf_feed_string(text.c_str());
    for (int i = 0; i < 4000 && kbdbuf_num_queued() > 0; i++) {
        mem_store(198, 0);
        kbdbuf_flush();
        if (mem_read(198) > 10) {
            __builtin_trap();
        }
    }
    kbdbuf_shutdown();
    return 0;
}
