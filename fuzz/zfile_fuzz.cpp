// Compressed files opened through the transparent decompression: the first byte picks
// the kind (gzip, Zipcode, Lynx, plain), the rest is the file; a Zipcode set is
// the rest cut into its four files 1! to 4!.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "fuzz_machine.h"
#include "zfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const unsigned int kind = data[0] % 4;
    data++;
    size--;
    std::string path;
    switch (kind) {
    case 0:
        path = fuzz_write_file("fuzz.gz", data, size);
        break;
    case 1: {
        const size_t part = size / 4;
        for (int i = 0; i < 4; i++) {
            const size_t n = i < 3 ? part : size - 3 * part;
            fuzz_write_file(std::to_string(i + 1) + "!fuzz", data + i * part, n);
        }
        path = fuzz_scratch_dir() + "/1!fuzz";
        break;
    }
    case 2:
        path = fuzz_write_file("fuzz.lnx", data, size);
        break;
    default:
        path = fuzz_write_file("fuzz.d64", data, size);
        break;
    }
    // The unpacked copies are temporary files of the current directory: the scratch
    // directory while the file is open.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(fuzz_scratch_dir().c_str()) != 0) {
        std::abort();
    }
    FILE *f = zfopen(path.c_str(), "rb");
    if (f != nullptr) {
        char buf[4096];
        while (std::fread(buf, 1, sizeof buf, f) > 0) {
        }
        zfclose(f);
    }
    if (chdir(cwd) != 0) {
        std::abort();
    }
    return 0;
}
