// The Quarn engine behind the engine switch: eleven functions that fit the
// cycle-exact chip (sid.h) into the sound core.
#include <cstdint>
#include <cstdio>

#include "lib.h"
#include "log.h"
#include "quarn/sid.h"
#include "resources.h"
#include "sid/sid-engine.h"

namespace {

// Adapts a chip object to a table of C-style callbacks that know it only as a sound_t pointer.
// quarn_open allocates the object and replays the saved registers. quarn_init then sets model,
// filters and sampling from the resources, after which stores, reads and sample requests go
// straight to the chip. The two state functions copy field by field between the snapshot and
// SID::State, with checks and clamping only on the way in. The chip object holds all the lasting
// state, and quarn_close ends its life.
struct quarn_chip_s {
    quarn::SID sid;
};
typedef struct quarn_chip_s quarn_chip_t;

// The cast is valid only for a pointer that came from quarn_open, since sound_t is just an opaque
// handle here.
quarn::SID &chip_of(sound_t *psid) {
    return reinterpret_cast<quarn_chip_t *>(psid)->sid;
}

sound_t *quarn_open(BYTE *sidstate) {
    auto *chip = new quarn_chip_t;
    // Registers 0 to 0x18 are the writable ones, so sidstate must hold at least 25 bytes; the
    // read-only registers above them are not replayed.
    for (quarn::reg8 i = 0; i < 0x19; i++) {
        chip->sid.write(i, sidstate[i]);
    }
    return reinterpret_cast<sound_t *>(chip);
}

int quarn_init(sound_t *psid, int speed, int cycles_per_sec) {
    int filters_enabled, model, sampling, passband, gain;
    // The || chain stops at the first resource that can't be read, and returning 0 here leaves the
    // chip untouched.
    if (resources_get_value("SidFilters", &filters_enabled) < 0 ||
        resources_get_value("SidModel", &model) < 0 ||
        resources_get_value("SidQuarnSampling", &sampling) < 0 ||
        resources_get_value("SidQuarnPassband", &passband) < 0 ||
        resources_get_value("SidQuarnGain", &gain) < 0) {
        return 0;
    }
    // The passband is a percentage of half the rate.
    const double passband_freq = speed * passband / 200.0;
    // A gain of 97 becomes a scale of 0.97.
    const double filter_scale = gain / 100.0;

    quarn::SID &sid = chip_of(psid);
    // Settings 1 and 2 both select the 8580; they differ only in the external input set next.
    sid.set_chip_model(model != 0 ? quarn::MOS8580 : quarn::MOS6581);
    // "8580 + digi boost": a constant on the external input that the volume
    // register scales, so volume writes are heard.
    sid.input(model == 2 ? -32768 : 0);
    // One resource switches both stages. With them off, Filter passes every voice to the mixer
    // unfiltered, and ExternalFilter still subtracts its model's constant offset.
    sid.enable_filter(filters_enabled != 0);
    sid.enable_external_filter(filters_enabled != 0);

    quarn::sampling_method method;
    char description[64];
    switch (sampling) {
    case 1:
        method = quarn::SAMPLE_INTERPOLATE;
        std::snprintf(description, sizeof description, "interpolating");
        break;
    case 2:
    case 3:
        method = sampling == 2 ? quarn::SAMPLE_RESAMPLE_INTERPOLATE : quarn::SAMPLE_RESAMPLE_FAST;
        // The cast drops the fraction: speed 22050 with passband 85 gives 9371.25, shown as
        // 9371Hz.
        std::snprintf(description, sizeof description, "resampling, pass to %dHz",
                      static_cast<int>(passband_freq));
        break;
    default:
        method = quarn::SAMPLE_FAST;
        std::snprintf(description, sizeof description, "fast");
        break;
    }
    // A refusal returns 0, but the model, external input and filter switches set above stay
    // changed.
    if (!sid.set_sampling_parameters(cycles_per_sec, method, speed, passband_freq, filter_scale)) {
        log_warning(LOG_DEFAULT,
                    "Quarn: Out of spec, increase sampling rate or decrease maximum speed");
        return 0;
    }
    log_message(LOG_DEFAULT, "Quarn: %s, filter %s, sampling rate %dHz - %s",
                model != 0 ? "MOS8580" : "MOS6581", filters_enabled ? "on" : "off", speed,
                description);
    return 1;
}

// The delete goes through the type used by new, so that the SID inside is destroyed properly; the
// handle is dead afterwards.
void quarn_close(sound_t *psid) {
    delete reinterpret_cast<quarn_chip_t *>(psid);
}

// The mask keeps the low five address bits, so 0xD41B and 0xD43B both read register 0x1B.
BYTE quarn_read(sound_t *psid, WORD addr) {
    return static_cast<BYTE>(chip_of(psid).read(addr & 0x1F));
}

void quarn_store(sound_t *psid, WORD addr, BYTE val) {
    chip_of(psid).write(addr & 0x1F, val);
}

void quarn_reset(sound_t *psid, CLOCK /*cpu_clk*/) {
    chip_of(psid).reset();
}

// The chip takes *delta_t by reference and subtracts the cycles it has used. If nr samples are
// written first, the remainder stays there for the next call; otherwise it ends at 0. Sample k
// goes to pbuf[k * interleave], and the result is the number written.
int quarn_calculate_samples(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t) {
    return chip_of(psid).clock(*delta_t, pbuf, nr, interleave);
}

// The engine keeps no absolute clock.
void quarn_prevent_clk_overflow(sound_t * /*psid*/, CLOCK /*sub*/) {}

char *quarn_dump_state(sound_t * /*psid*/) {
    return lib_stralloc("");
}

void quarn_state_read(sound_t *psid, sid_snapshot_state_t *sid_state) {
    const quarn::SID::State state = chip_of(psid).read_state();
    for (int i = 0; i < 0x20; i++) {
        sid_state->sid_register[i] = state.sid_register[i];
    }
    sid_state->bus_value = static_cast<BYTE>(state.bus_value);
    sid_state->bus_value_ttl = static_cast<DWORD>(state.bus_value_ttl);
    for (int i = 0; i < 3; i++) {
        sid_state->accumulator[i] = state.accumulator[i];
        sid_state->shift_register[i] = state.shift_register[i];
        sid_state->rate_counter[i] = static_cast<WORD>(state.rate_counter[i]);
        sid_state->rate_counter_period[i] = static_cast<WORD>(state.rate_counter_period[i]);
        sid_state->exponential_counter[i] = static_cast<WORD>(state.exponential_counter[i]);
        sid_state->exponential_counter_period[i] =
            static_cast<WORD>(state.exponential_counter_period[i]);
        sid_state->envelope_counter[i] = static_cast<BYTE>(state.envelope_counter[i]);
        sid_state->envelope_state[i] = static_cast<BYTE>(state.envelope_state[i]);
        sid_state->hold_zero[i] = state.hold_zero[i] ? 1 : 0;
    }
    // Marks the levels below as present; quarn_state_write ignores them when this is zero.
    sid_state->analog_state = 1;
    // Negative levels wrap modulo 2^32, so -454 is stored as 0xFFFFFE3A, and analog_value turns it
    // back on restore.
    sid_state->filter_hp = static_cast<DWORD>(state.filter_Vhp);
    sid_state->filter_bp = static_cast<DWORD>(state.filter_Vbp);
    sid_state->filter_lp = static_cast<DWORD>(state.filter_Vlp);
    sid_state->filter_nf = static_cast<DWORD>(state.filter_Vnf);
    sid_state->extfilt_lp = static_cast<DWORD>(state.extfilt_Vlp);
    sid_state->extfilt_hp = static_cast<DWORD>(state.extfilt_Vhp);
    sid_state->extfilt_o = static_cast<DWORD>(state.extfilt_Vo);
}

// A signed 32-bit snapshot value kept within +-limit.
quarn::sound_sample analog_value(DWORD v, quarn::sound_sample limit) {
    // Going through int32_t recovers the sign before widening: 0x80000000 becomes -2147483648,
    // which a limit of 2^22 raises to -4194304.
    const int64_t x = static_cast<int32_t>(v);
    return static_cast<quarn::sound_sample>(x > limit ? limit : x < -limit ? -limit : x);
}

// Snapshot fields are outside input: each is kept to the width of the
// register it loads (the oscillator values index the waveform tables), and
// an envelope state the chip does not have refuses the whole block.
void quarn_state_write(sound_t *psid, sid_snapshot_state_t *sid_state) {
    // All three voices are checked before anything is copied, so a refusal leaves the running chip
    // as it was.
    for (int i = 0; i < 3; i++) {
        if (sid_state->envelope_state[i] > quarn::EnvelopeGenerator::RELEASE) {
            log_warning(LOG_DEFAULT,
                        "Quarn: envelope state %d of voice %d is out of range; chip state "
                        "not restored",
                        sid_state->envelope_state[i], i + 1);
            return;
        }
    }
    quarn::SID::State state;
    for (int i = 0; i < 0x20; i++) {
        state.sid_register[i] = sid_state->sid_register[i];
    }
    state.bus_value = sid_state->bus_value;
    // Dropping the top bit keeps the signed cycle count from turning negative.
    state.bus_value_ttl = static_cast<quarn::cycle_count>(sid_state->bus_value_ttl & 0x7FFFFFFF);
    for (int i = 0; i < 3; i++) {
        // The widths are 24 bits for the accumulator, 23 for the noise shift register and 15 for
        // the rate counter.
        state.accumulator[i] = sid_state->accumulator[i] & 0xFFFFFF;
        state.shift_register[i] = sid_state->shift_register[i] & 0x7FFFFF;
        state.rate_counter[i] = sid_state->rate_counter[i] & 0x7FFF;
        // A zero period (a file without them) keeps the default.
        if (sid_state->rate_counter_period[i]) {
            state.rate_counter_period[i] = sid_state->rate_counter_period[i];
        }
        state.exponential_counter[i] = sid_state->exponential_counter[i] & 0xFF;
        if (sid_state->exponential_counter_period[i]) {
            state.exponential_counter_period[i] = sid_state->exponential_counter_period[i] & 0xFF;
        }
        state.envelope_counter[i] = sid_state->envelope_counter[i];
        // The cast relies on the range check at the top of the function.
        state.envelope_state[i] =
            static_cast<quarn::EnvelopeGenerator::State>(sid_state->envelope_state[i]);
        state.hold_zero[i] = sid_state->hold_zero[i] != 0;
    }
    if (sid_state->analog_state) {
        // Far beyond any level the chip reaches (about 2^18 in the filter,
        // 2^23 in the output stage), near enough that no sum overflows.
        constexpr quarn::sound_sample filter_limit = 1 << 22;
        // The output stage gets a higher limit because its input has already been multiplied by
        // the volume, up to 15. Even with lp and hp at opposite limits, their difference is 2^27,
        // well inside an int.
        constexpr quarn::sound_sample stage_limit = 1 << 26;
        state.analog = true;
        state.filter_Vhp = analog_value(sid_state->filter_hp, filter_limit);
        state.filter_Vbp = analog_value(sid_state->filter_bp, filter_limit);
        state.filter_Vlp = analog_value(sid_state->filter_lp, filter_limit);
        state.filter_Vnf = analog_value(sid_state->filter_nf, filter_limit);
        state.extfilt_Vlp = analog_value(sid_state->extfilt_lp, stage_limit);
        state.extfilt_Vhp = analog_value(sid_state->extfilt_hp, stage_limit);
        state.extfilt_Vo = analog_value(sid_state->extfilt_o, stage_limit);
    }
    // The chip changes only here, once the whole state is assembled.
    chip_of(psid).write_state(state);
}

} // namespace

// The entries are matched by position, so their order must follow the members of sid_engine_t. The
// functions have internal linkage, which makes this table the way to reach them from elsewhere.
const sid_engine_t quarn_hooks = {quarn_open,
                                  quarn_init,
                                  quarn_close,
                                  quarn_read,
                                  quarn_store,
                                  quarn_reset,
                                  quarn_calculate_samples,
                                  quarn_prevent_clk_overflow,
                                  quarn_dump_state,
                                  quarn_state_read,
                                  quarn_state_write};
