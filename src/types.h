// The machine's basic integer types, shared by every component.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int8_t SIGNED_CHAR;
typedef int16_t SWORD;
typedef int32_t SDWORD;
typedef uint32_t CLOCK;

// A clock value that is never reached: "no event pending".
constexpr CLOCK CLOCK_MAX = 0xFFFFFFFFu;
