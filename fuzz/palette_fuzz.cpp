// Palette files read into the VIC-II's 16-colour palette.
#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "palette.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    fuzz_sysfile_init();
    palette_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_write_file("fuzz.zcr", data, size);
    palette_t *p = palette_create(16, nullptr);
    if (palette_load(path.c_str(), p) == 0) {
        // A palette that was read is one that can be written.
        const std::string out = fuzz_scratch_dir() + "/saved.zcr";
        palette_save(out.c_str(), p);
    }
    palette_free(p);
    return 0;
}
