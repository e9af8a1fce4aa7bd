// The silent engine: registers kept, zeros rendered at the engine rate; a
// cycle-based caller has its cycles used up exactly, sample by sample.
#include "sid/silent.h"

#include <cstdint>
#include <cstring>

#include "lib.h"

namespace {

struct silent_chip_s {
    BYTE reg[32];
    uint64_t rate;       // samples per second
    uint64_t clock_rate; // CPU cycles per second
    uint64_t phase;      // rate units gathered towards the next sample, below clock_rate
};
typedef struct silent_chip_s silent_chip_t;

silent_chip_t *chip_of(sound_t *psid) {
    return reinterpret_cast<silent_chip_t *>(psid);
}

} // namespace

sound_t *silent_open(BYTE *sidstate) {
    auto *chip = static_cast<silent_chip_t *>(lib_calloc(1, sizeof(silent_chip_t)));
    std::memcpy(chip->reg, sidstate, sizeof chip->reg);
    chip->rate = 1;
    chip->clock_rate = 1;
    return reinterpret_cast<sound_t *>(chip);
}

int silent_init(sound_t *psid, int speed, int cycles_per_sec) {
    if (speed < 1 || cycles_per_sec < 1) {
        return 0;
    }
    silent_chip_t *chip = chip_of(psid);
    chip->rate = static_cast<uint64_t>(speed);
    chip->clock_rate = static_cast<uint64_t>(cycles_per_sec);
    chip->phase = 0;
    return 1;
}

void silent_close(sound_t *psid) {
    lib_free(psid);
}

BYTE silent_read(sound_t *psid, WORD addr) {
    addr &= 0x1F;
    if (addr == 0x19 || addr == 0x1A) {
        return 0xFF; // no paddles
    }
    return addr >= 0x1B ? 0 : chip_of(psid)->reg[addr];
}

void silent_store(sound_t *psid, WORD addr, BYTE val) {
    chip_of(psid)->reg[addr & 0x1F] = val;
}

void silent_reset(sound_t *psid, CLOCK /*cpu_clk*/) {
    std::memset(chip_of(psid)->reg, 0, sizeof chip_of(psid)->reg);
}

int silent_calculate_cycles(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t) {
    silent_chip_t *chip = chip_of(psid);
    int written = 0;
    // Every cycle adds `rate` to the phase; a sample falls due each time it
    // reaches `clock_rate`.
    while (*delta_t > 0) {
        const uint64_t need = (chip->clock_rate - chip->phase + chip->rate - 1) / chip->rate;
        if (need > static_cast<uint64_t>(*delta_t)) {
            chip->phase += static_cast<uint64_t>(*delta_t) * chip->rate;
            *delta_t = 0;
            break;
        }
        if (written >= nr) {
            break; // the buffer is full; the rest stays unconsumed
        }
        chip->phase = chip->phase + need * chip->rate - chip->clock_rate;
        *delta_t -= static_cast<int>(need);
        pbuf[written * interleave] = 0;
        written++;
    }
    return written;
}

int silent_calculate_count(sound_t * /*psid*/, SWORD *pbuf, int nr, int interleave,
                           int * /*delta_t*/) {
    for (int i = 0; i < nr; i++) {
        pbuf[i * interleave] = 0;
    }
    return nr;
}

void silent_prevent_clk_overflow(sound_t * /*psid*/, CLOCK /*sub*/) {}

char *silent_dump_state(sound_t * /*psid*/) {
    return lib_stralloc("");
}

void silent_state_read(sound_t * /*psid*/, sid_snapshot_state_t * /*sid_state*/) {}

void silent_state_write(sound_t * /*psid*/, sid_snapshot_state_t * /*sid_state*/) {}
