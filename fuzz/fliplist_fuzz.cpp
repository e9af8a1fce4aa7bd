// Fliplist files: any bytes loaded for all units and for one unit, then the
// rings saved and loaded back, which must give the same rings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "fliplist.h"
#include "log.h"

namespace {

// Each input goes to a scratch file that is loaded twice, first for one unit and then with unit
// -1. The rings are then flattened to strings, saved to a second file, cleared and reloaded, and a
// difference aborts. Both paths come from work_name, whose process id keeps parallel runs apart.
std::string work_name;

std::vector<std::string> rings(void) {
    std::vector<std::string> all;
    for (unsigned int unit = 8; unit <= 11; unit++) {
        for (fliplist_t it = fliplist_init_iterate(unit); it != nullptr;
             it = fliplist_next_iterate(unit)) {
            // The unit prefix makes the same image in two units' rings compare as different:
            // "a.d64" in unit 8 becomes "8a.d64".
            all.push_back(std::to_string(unit) + fliplist_get_image(it));
        }
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    static FILE *sink = std::fopen("/dev/null", "w");
    log_init_with_fd(sink != nullptr ? sink : stderr);
    work_name = "/tmp/zelm-fliplist-fuzz-" + std::to_string(static_cast<long>(getpid()));
    std::atexit([] {
        fliplist_clear_list(-1);
        unlink(work_name.c_str());
        unlink((work_name + ".2").c_str());
        log_close_all();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(work_name.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The first byte, also part of the file, picks unit 8 to 11: 6 % 4 is 2, giving unit 10. Empty
    // input has no byte to read, so it takes 8.
    fliplist_load_list(size > 0 ? 8 + data[0] % 4 : 8, work_name.c_str(), 0);
    fliplist_load_list(-1, work_name.c_str(), 0);
    const std::vector<std::string> before = rings();
    const std::string copy = work_name + ".2";
    if (fliplist_save_list(-1, copy.c_str()) == 0 && !before.empty()) {
        fliplist_clear_list(-1);
        fliplist_load_list(-1, copy.c_str(), 0);
        if (rings() != before) {
            std::abort();
        }
    }
    fliplist_clear_list(-1);
    return 0;
}
