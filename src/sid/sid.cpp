// The SID on the bus: every CPU write lands in a register shadow first, reads
// and writes reach the engine through the sound core one cycle late (reads)
// or with the extra write of a read-modify-write instruction, the paddles come
// from the mouse, and fixed values answer while sound is off. Also the engine
// switch: the table of the engine chosen at each chip open.
#include "sid/sid.h"

#include <cstring>

#include "machine.h"
#include "maincpu.h"
#include "mouse.h"
#include "resources.h"
#include "sound.h"

int sid_stereo = 0;
unsigned int sid_stereo_address_start = 0xDE00;
unsigned int sid_stereo_address_end = 0xDE20;
int checking_sid_stereo = 0;

namespace {

constexpr WORD SID_POTX = 0x19;
constexpr WORD SID_POTY = 0x1A;
constexpr WORD SID_OSC3 = 0x1B;
constexpr WORD SID_ENV3 = 0x1C;

BYTE siddata[2][32];
BYTE lastsidread = 0;

int sid_enable = 0;
int sid_engine_type = -1;
int sidengine = 0;

sid_engine_t sid_engine{}; // filled at every chip open
const sid_engine_t *engine_override[2] = {nullptr, nullptr};

typedef int (*sid_read_func_t)(WORD addr, int chipno);
typedef void (*sid_store_func_t)(WORD addr, BYTE val, int chipno);

// What the bus shows while sound is off: the paddles float high and the
// oscillator-3 and envelope-3 registers change with the clock.
BYTE sid_read_off_value(WORD addr) {
    switch (addr) {
    case SID_POTX:
    case SID_POTY:
        return 0xFF;
    case SID_OSC3:
    case SID_ENV3:
        return static_cast<BYTE>(maincpu_clk & 0xFF);
    default:
        return 0;
    }
}

int sid_read_off(WORD addr, int /*chipno*/) {
    return sid_read_off_value(addr);
}

void sid_write_off(WORD /*addr*/, BYTE /*val*/, int /*chipno*/) {}

sid_read_func_t sid_read_func = sid_read_off;
sid_store_func_t sid_store_func = sid_write_off;

void set_sound_func(void) {
    if (!sid_enable) {
        sid_read_func = sid_read_off;
        sid_store_func = sid_write_off;
    } else if (sid_engine_type == 0 || sid_engine_type == 1) {
        sid_read_func = sound_read;
        sid_store_func = sound_store;
    }
}

bool in_sid2_window(WORD addr) {
    return sid_stereo && addr >= sid_stereo_address_start && addr < sid_stereo_address_end;
}

BYTE sid_read_chip(WORD addr, int chipno) {
    addr &= 0x1F;
    machine_handle_pending_alarms(0);
    if (chipno == 0 && _mouse_enabled && (addr == SID_POTX || addr == SID_POTY)) {
        lastsidread = static_cast<BYTE>(addr == SID_POTX ? mouse_get_x() : mouse_get_y());
        return lastsidread;
    }
    // The engine sees the read one cycle after the access cycle.
    maincpu_clk++;
    int val = sid_read_func(addr, chipno);
    maincpu_clk--;
    if (val < 0) {
        val = sid_read_off_value(addr);
    }
    lastsidread = static_cast<BYTE>(val);
    return lastsidread;
}

void sid_store_chip(WORD addr, BYTE byte, int chipno) {
    addr &= 0x1F;
    const int rmw = maincpu_rmw_flag;
    siddata[chipno][addr] = byte;
    machine_handle_pending_alarms(rmw ? 2 : 1);
    if (maincpu_rmw_flag) {
        // The instruction's first write, of the value it read, came one cycle earlier.
        maincpu_clk--;
        sid_store_func(addr, lastsidread, chipno);
        maincpu_clk++;
    }
    sid_store_func(addr, byte, chipno);
}

} // namespace

// What a read would return, changing nothing: the engine is not run up to the clock
// (its oscillator read counts the cycles not yet rendered itself), the bus byte stays.
static BYTE sid_peek_chip(WORD addr, int chipno) {
    addr &= 0x1F;
    if (chipno == 0 && _mouse_enabled && (addr == SID_POTX || addr == SID_POTY)) {
        return static_cast<BYTE>(addr == SID_POTX ? mouse_get_x() : mouse_get_y());
    }
    int val = -1;
    if (sid_read_func == sound_read) {
        maincpu_clk++;
        val = sound_peek(addr, chipno);
        maincpu_clk--;
    }
    return static_cast<BYTE>(val < 0 ? sid_read_off_value(addr) : val);
}

BYTE sid_peek(WORD addr) {
    return sid_peek_chip(addr, in_sid2_window(addr) ? 1 : 0);
}

BYTE sid2_peek(WORD addr) {
    return sid_peek_chip(addr, 1);
}

BYTE sid_read(WORD addr) {
    return sid_read_chip(addr, in_sid2_window(addr) ? 1 : 0);
}

void sid_store(WORD addr, BYTE value) {
    sid_store_chip(addr, value, in_sid2_window(addr) ? 1 : 0);
}

BYTE sid2_read(WORD addr) {
    return sid_read_chip(addr, 1);
}

void sid2_store(WORD addr, BYTE value) {
    sid_store_chip(addr, value, 1);
}

void sid_reset(void) {
    sound_reset();
    std::memset(siddata, 0, sizeof siddata);
}

BYTE *sid_get_siddata(unsigned int channel) {
    return channel < 2 ? siddata[channel] : nullptr;
}

void sid_set_machine_parameter(long /*cycles_per_sec*/) {}

// engine switch

sound_t *sound_machine_open(int chipno) {
    sidengine = 0;
    if (chipno < 0 || chipno > 1 || resources_get_value("SidEngine", &sidengine) < 0) {
        return nullptr;
    }
    const int engine = sidengine == 1 ? 1 : 0;
    if (engine_override[engine] != nullptr) {
        sid_engine = *engine_override[engine];
    } else {
        sid_engine = engine == 1 ? quarn_hooks : kemlo_hooks;
    }
    return sid_engine.open(siddata[chipno]);
}

int sound_machine_init(sound_t *psid, int speed, int cycles_per_sec) {
    return sid_engine.init(psid, speed, cycles_per_sec);
}

void sound_machine_close(sound_t *psid) {
    sid_engine.close(psid);
}

BYTE sound_machine_read(sound_t *psid, WORD addr) {
    return sid_engine.read(psid, addr);
}

void sound_machine_store(sound_t *psid, WORD addr, BYTE byte) {
    sid_engine.store(psid, addr, byte);
}

void sound_machine_reset(sound_t *psid, CLOCK cpu_clk) {
    sid_engine.reset(psid, cpu_clk);
}

int sound_machine_calculate_samples(sound_t *psid, SWORD *pbuf, int nr, int interleave,
                                    int *delta_t) {
    return sid_engine.calculate_samples(psid, pbuf, nr, interleave, delta_t);
}

void sound_machine_prevent_clk_overflow(sound_t *psid, CLOCK sub) {
    sid_engine.prevent_clk_overflow(psid, sub);
}

char *sound_machine_dump_state(sound_t *psid) {
    return sid_engine.dump_state(psid);
}

int sound_machine_cycle_based(void) {
    return sidengine == 1 ? 1 : 0;
}

int sound_machine_channels(void) {
    int stereo = 0;
    if (resources_get_value("SidStereo", &stereo) < 0) {
        stereo = 0;
    }
    return stereo ? 2 : 1;
}

void sound_machine_enable(int enable) {
    sid_enable = enable;
    set_sound_func();
}

int sid_engine_set(int engine) {
    sid_engine_type = engine;
    set_sound_func();
    return 0;
}

void sid_state_read(unsigned int channel, sid_snapshot_state_t *sid_state) {
    sound_t *psid = sound_get_psid(channel);
    if (psid != nullptr) {
        sid_engine.state_read(psid, sid_state);
    }
}

void sid_state_write(unsigned int channel, sid_snapshot_state_t *sid_state) {
    sound_t *psid = sound_get_psid(channel);
    if (psid != nullptr) {
        sid_engine.state_write(psid, sid_state);
    }
}

void sid_engine_override(int engine, const sid_engine_t *hooks) {
    if (engine == 0 || engine == 1) {
        engine_override[engine] = hooks;
    }
}
