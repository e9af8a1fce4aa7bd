// Pixel stores of the four surface depths, the bindings the renderer templates are built
// over: `bytes` per pixel, `put` one pixel, `put2` two equal neighbours with one write
// where the depth allows it, and `fill` a run of one colour.
#pragma once

#include <cstring>

#include "types.h"

namespace render_depth {

inline void store16(BYTE *p, uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store32(BYTE *p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store64(BYTE *p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

struct depth8 {
    static constexpr unsigned int bytes = 1;
    static void put(BYTE *p, DWORD c) { *p = static_cast<BYTE>(c); }
    static void put2(BYTE *p, DWORD c) { store16(p, static_cast<uint16_t>((c & 0xff) * 0x0101u)); }
    static void fill(BYTE *p, unsigned int n, DWORD c) { std::memset(p, static_cast<BYTE>(c), n); }
};

struct depth16 {
    static constexpr unsigned int bytes = 2;
    static void put(BYTE *p, DWORD c) { store16(p, static_cast<uint16_t>(c)); }
    static void put2(BYTE *p, DWORD c) { store32(p, (c & 0xffff) * 0x10001u); }
    static void fill(BYTE *p, unsigned int n, DWORD c) {
        for (unsigned int i = 0; i < n; i++) {
            put(p + 2 * i, c);
        }
    }
};

// Three bytes per pixel, the entry's lowest byte first.
struct depth24 {
    static constexpr unsigned int bytes = 3;
    static void put(BYTE *p, DWORD c) {
        p[0] = static_cast<BYTE>(c);
        p[1] = static_cast<BYTE>(c >> 8);
        p[2] = static_cast<BYTE>(c >> 16);
    }
    static void put2(BYTE *p, DWORD c) {
        // Bytes 0 1 2 0 1 2: one 32-bit and one 16-bit write.
        c &= 0xffffff;
        store32(p, c | (c << 24));
        store16(p + 4, static_cast<uint16_t>(c >> 8));
    }
    static void fill(BYTE *p, unsigned int n, DWORD c) {
        for (unsigned int i = 0; i < n; i++) {
            put(p + 3 * i, c);
        }
    }
};

struct depth32 {
    static constexpr unsigned int bytes = 4;
    static void put(BYTE *p, DWORD c) { store32(p, c); }
    static void put2(BYTE *p, DWORD c) { store64(p, c * 0x100000001ull); }
    static void fill(BYTE *p, unsigned int n, DWORD c) {
        for (unsigned int i = 0; i < n; i++) {
            put(p + 4 * i, c);
        }
    }
};

} // namespace render_depth
