// The standard CRC-32 (IEEE 802.3, reflected, as zlib computes it).
#include "crc32.h"

#include <array>
#include <cstdio>
#include <cstdint>

namespace {

// Computes checksums of a memory buffer or a whole file. Both start the register at all ones, run
// the bytes through the shared table lookup and invert the result.
constexpr std::array<uint32_t, 256> crc32_table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        t[i] = c;
    }
    return t;
}();

uint32_t crc32_update(uint32_t crc, const unsigned char *p, size_t len) {
    for (size_t i = 0; i < len; i++) {
        crc = crc32_table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    }
    return crc;
}

} // namespace

unsigned long crc32_buf(const char *buffer, unsigned int len) {
    // Matches the full computation, where 0xffffffff ^ 0xffffffff is 0.
    if (len == 0) {
        return 0;
    }
    return crc32_update(0xffffffffu, reinterpret_cast<const unsigned char *>(buffer), len) ^
           0xffffffffu;
}

unsigned long crc32_file(const char *filename) {
    if (filename == NULL || *filename == '\0') {
        return 0;
    }
    FILE *fd = fopen(filename, "rb");
    if (fd == NULL) {
        return 0;
    }
    uint32_t crc = 0xffffffffu;
    unsigned char buf[4096];
    size_t n;
    // The register carries over between blocks, so the block size does not affect the result.
    while ((n = fread(buf, 1, sizeof(buf), fd)) > 0) {
        crc = crc32_update(crc, buf, n);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must run
    // before fclose.
    bool failed = ferror(fd) != 0;
    fclose(fd);
    return failed ? 0 : (crc ^ 0xffffffffu);
}
