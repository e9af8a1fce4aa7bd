// CRT cartridge files for tests: a 64-byte header and CHIP packets built from a list of
// chips, every field of the layout reachable, and plain files written to disk.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "types.h"

namespace cart_test {

// One CHIP packet. size_field < 0 writes the data's own size in the size field.
struct crt_chip_s {
    unsigned int bank;
    unsigned int load;
    std::vector<BYTE> data;
    long size_field = -1;
    unsigned int chip_type = 0;
};
typedef struct crt_chip_s crt_chip_t;

// Offsets in the file header and in a packet header.
constexpr size_t CRT_TYPE_OFFSET = 0x16;
constexpr size_t CRT_HEADER_LEN = 0x40;
constexpr size_t CHIP_HEADER_LEN = 0x10;
constexpr size_t CHIP_BANK_OFFSET = 0x0a;
constexpr size_t CHIP_LOAD_OFFSET = 0x0c;
constexpr size_t CHIP_SIZE_OFFSET = 0x0e;

inline void put_be(std::vector<BYTE> &out, unsigned long value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) {
        out.push_back(static_cast<BYTE>((value >> (8 * i)) & 0xff));
    }
}

// A chip of `size` bytes: byte i is (fill + i / 256), so every page tells where it is.
inline std::vector<BYTE> pattern(size_t size, BYTE fill) {
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; i++) {
        data[i] = static_cast<BYTE>(fill + i / 256);
    }
    return data;
}

inline std::vector<BYTE> crt_image(unsigned int hardware_type, const std::vector<crt_chip_t> &chips,
                                   BYTE exrom = 0, BYTE game = 1,
                                   const std::string &name = "ZELM TEST") {
    std::vector<BYTE> out;
    const std::string signature = "C64 CARTRIDGE   ";
    out.insert(out.end(), signature.begin(), signature.end());
    put_be(out, 0x40, 4);
    put_be(out, 0x0100, 2);
    put_be(out, hardware_type, 2);
    out.push_back(exrom);
    out.push_back(game);
    out.resize(0x20, 0);
    std::string padded = name;
    padded.resize(32, '\0');
    out.insert(out.end(), padded.begin(), padded.end());
    for (const crt_chip_t &c : chips) {
        const std::string chip = "CHIP";
        out.insert(out.end(), chip.begin(), chip.end());
        put_be(out, 0x10 + c.data.size(), 4);
        put_be(out, c.chip_type, 2);
        put_be(out, c.bank, 2);
        put_be(out, c.load, 2);
        put_be(out, c.size_field < 0 ? c.data.size() : static_cast<unsigned long>(c.size_field), 2);
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

inline bool write_file(const std::string &path, const std::vector<BYTE> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace cart_test
