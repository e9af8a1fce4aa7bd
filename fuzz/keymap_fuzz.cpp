// Keymap files with includes. The input's first NUL splits it into the keymap and a
// second file it may include as "inc.zbd" (and itself as "main.zbd"), both found
// along the system-file path, which is the scratch directory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "keyboard.h"

namespace {

// Host key names: "k1" to "k300" and a few named keys.
signed long keyname_to_keynum(const char *name) {
    static const char *const named[] = {"a", "Shift_L", "Shift_R", "Return", "Up", "Down"};
    for (size_t i = 0; i < sizeof named / sizeof named[0]; i++) {
        if (std::strcmp(name, named[i]) == 0) {
            return 1001 + static_cast<signed long>(i);
        }
    }
    if (name[0] == 'k' && name[1] != '\0') {
        char *end = nullptr;
        const long v = std::strtol(name + 1, &end, 10);
        if (*end == '\0' && v > 0 && v <= 300) {
            return v;
        }
    }
    return -1;
}

const char *keynum_to_keyname(signed long num) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "k%ld", num);
    return buf;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    fuzz_sysfile_init();
    keyboard_set_keyname_functions(keyname_to_keynum, keynum_to_keyname);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t main_size = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    fuzz_write_file("main.zbd", data, main_size);
    if (nul != nullptr) {
        fuzz_write_file("inc.zbd", nul + 1, size - main_size - 1);
    } else {
        fuzz_write_file("inc.zbd", nullptr, 0);
    }
    const std::string path = fuzz_scratch_dir() + "/main.zbd";
    if (keyboard_parse_keymap(path.c_str()) == 0) {
        // What was read can be written out and read again.
        const std::string dump = fuzz_scratch_dir() + "/dump.zbd";
        if (keyboard_keymap_dump(dump.c_str()) == 0) {
            keyboard_parse_keymap(dump.c_str());
        }
    }
    keyboard_keyconvmap_free();
    return 0;
}
