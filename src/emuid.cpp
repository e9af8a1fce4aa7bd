// The identification area at $DFA0-$DFFF: a text, version bytes, the product initial and
// a byte that inverts on every read of $DFFF.

#include "emuid.h"

#include <array>

namespace {

constexpr std::array<BYTE, EMUID_SIZE> emulator_id_initial() {
    // 89 upper-case characters, padded with blanks.
    constexpr char text[] = "ZELM CYCLE EXACT COMMODORE 64 EMULATOR FOR THE GP2X HANDHELD";
    std::array<BYTE, EMUID_SIZE> id{};
    unsigned int i = 0;
    for (; i < sizeof(text) - 1 && i < 89; i++) {
        id[i] = static_cast<BYTE>(text[i]);
    }
    for (; i < 89; i++) {
        id[i] = ' ';
    }
    id[89] = 0x00;
    id[90] = 0x00;
    id[91] = 0x00;
    id[92] = 0x01;
    id[93] = 0x01;
    id[94] = 'Z';
    id[95] = 0x55;
    return id;
}

std::array<BYTE, EMUID_SIZE> emulator_id = emulator_id_initial();

} // namespace

// The byte a read would return; the last one, which every read inverts, stays as it is.
BYTE emuid_peek(WORD addr) {
    const unsigned int i = addr % EMUID_SIZE;
    return i == EMUID_SIZE - 1 ? static_cast<BYTE>(emulator_id[i] ^ 0xff) : emulator_id[i];
}

BYTE emuid_read(WORD addr) {
    const unsigned int i = addr % EMUID_SIZE;
    if (i == EMUID_SIZE - 1) {
        emulator_id[i] ^= 0xff;
    }
    return emulator_id[i];
}
