// Eight pixels as one 64-bit word, for the VIC-II's drawing: a graphics or sprite byte
// expands through a table into a byte mask per pixel (0xff where the pixel takes a
// colour) and a colour is spread over the eight bytes. Byte i of a word is pixel i in
// memory order on any host, since the tables are built from byte arrays.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "types.h"

typedef uint64_t vicii_pixels8_t;

constexpr vicii_pixels8_t vicii_pixels8_ones = 0x0101010101010101ull;

constexpr vicii_pixels8_t vicii_pixels8_spread(BYTE color) {
    return static_cast<vicii_pixels8_t>(color) * vicii_pixels8_ones;
}

inline vicii_pixels8_t vicii_pixels8_load(const BYTE *src) {
    vicii_pixels8_t v;
    std::memcpy(&v, src, 8);
    return v;
}

inline void vicii_pixels8_store(BYTE *dst, vicii_pixels8_t v) {
    std::memcpy(dst, &v, 8);
}

// Where the pixels of mask m take those of `color`, else keep those of `under`.
constexpr vicii_pixels8_t vicii_pixels8_select(vicii_pixels8_t m, vicii_pixels8_t color,
                                               vicii_pixels8_t under) {
    return under ^ ((color ^ under) & m);
}

// 0x80 in each byte of x that is 0, else 0x00: without a carry between bytes, the top
// bit of a byte's low-seven-bits sum with $7F and of the byte itself are both clear.
constexpr vicii_pixels8_t vicii_pixels8_zero_tops(vicii_pixels8_t x) {
    constexpr vicii_pixels8_t low7 = 0x7f7f7f7f7f7f7f7full;
    return ~(((x & low7) + low7) | x | low7);
}

// 0xff in each byte of x that is 0, else 0x00.
constexpr vicii_pixels8_t vicii_pixels8_zero_bytes(vicii_pixels8_t x) {
    return (vicii_pixels8_zero_tops(x) >> 7) * 0xff;
}

// A value of `bits` bits, the first pixel's the highest, as pixel masks: each bit
// covers `width` pixels (pair 0), or each two-bit group of value `pair` covers `width`.
constexpr std::array<vicii_pixels8_t, 256> vicii_pixels8_make_expand(int bits, int width,
                                                                     int pair) {
    std::array<vicii_pixels8_t, 256> t{};
    for (int v = 0; v < (1 << bits); v++) {
        std::array<BYTE, 8> b{};
        for (int i = 0; i < 8; i++) {
            const int unit = i / width; // which bit (hires) or pair (multicolour)
            bool on;
            if (pair == 0) {
                on = (v >> (bits - 1 - unit)) & 1;
            } else {
                on = ((v >> (bits - 2 - 2 * unit)) & 3) == pair;
            }
            b[i] = on ? 0xff : 0x00;
        }
        t[v] = std::bit_cast<vicii_pixels8_t>(b);
    }
    return t;
}

// A byte of hires pixels; a nibble of them doubled (an X-expanded sprite).
inline constexpr std::array<vicii_pixels8_t, 256> vicii_hires_expand =
    vicii_pixels8_make_expand(8, 1, 0);
inline constexpr std::array<vicii_pixels8_t, 256> vicii_hires_expand_x2 =
    vicii_pixels8_make_expand(4, 2, 0);
// A byte of multicolour pairs, and a nibble of them doubled: the pixels of the pairs
// of value 1, 2 and 3 (index value - 1).
inline constexpr std::array<std::array<vicii_pixels8_t, 256>, 3> vicii_mc_expand = {
    vicii_pixels8_make_expand(8, 2, 1), vicii_pixels8_make_expand(8, 2, 2),
    vicii_pixels8_make_expand(8, 2, 3)};
inline constexpr std::array<std::array<vicii_pixels8_t, 256>, 3> vicii_mc_expand_x2 = {
    vicii_pixels8_make_expand(4, 4, 1), vicii_pixels8_make_expand(4, 4, 2),
    vicii_pixels8_make_expand(4, 4, 3)};

// Eight pixels from the masks of the three pair values over `under`.
inline vicii_pixels8_t vicii_pixels8_mc(const std::array<std::array<vicii_pixels8_t, 256>, 3> &t,
                                        unsigned int v, vicii_pixels8_t under, BYTE c1, BYTE c2,
                                        BYTE c3) {
    vicii_pixels8_t px = vicii_pixels8_select(t[0][v], vicii_pixels8_spread(c1), under);
    px = vicii_pixels8_select(t[1][v], vicii_pixels8_spread(c2), px);
    return vicii_pixels8_select(t[2][v], vicii_pixels8_spread(c3), px);
}
