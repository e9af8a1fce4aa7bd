// The 6502 functional test image of the shared test data: 64 KB, started at $0400; it
// passes after about 96 million cycles and then loops at $3469.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "types.h"

inline std::string cpu_functional_image_path() {
    return std::string(ZELM_SHARED_DIR) + "/testdata/6502/6502_functional_test.bin";
}

// Reads the image into `image` (as many bytes as the file holds, up to 64 KB); false
// when the file is absent.
inline bool cpu_functional_image_load(std::vector<BYTE> &image) {
    FILE *f = std::fopen(cpu_functional_image_path().c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    image.assign(0x10000, 0);
    image.resize(std::fread(image.data(), 1, image.size(), f));
    std::fclose(f);
    return true;
}
