// FNV-1a (64 bits) over bytes: the tests' fingerprint of memory, snapshots and samples,
// compared against values recorded before a change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types.h"

inline constexpr uint64_t FNV1A_BASIS = 14695981039346656037ull;

inline uint64_t fnv1a(const BYTE *p, size_t n, uint64_t h = FNV1A_BASIS) {
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// The 64-bit hash folded to 32 bits.
inline uint32_t fnv1a_fold(uint64_t h) {
    return static_cast<uint32_t>(h ^ (h >> 32));
}
