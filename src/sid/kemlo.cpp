// Kemlo engine: set-up from the registers, the envelope, the per-sample
// rendering with its float filter, register reads and the state text.
#include "sid/kemlo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "sound.h"

// Turns a chip's 32 registers into 16-bit samples. Register writes go into a copy and raise update
// flags; the next kemlo_calculate_samples turns flagged registers into step sizes, table pointers
// and envelope modes, then renders a block with them. For each sample the three phases advance
// first, then each voice's envelope scales its table or noise value, and the voices, filtered if
// asked, are summed. kemlo_open comes first and kemlo_init before any rendering, because the
// lookup tables are filled there. Those tables are shared by all chips, so the latest kemlo_init
// decides their contents for every one.
const WORD adrtable[16] = {1, 4, 8, 12, 19, 28, 34, 40, 50, 125, 250, 400, 500, 1500, 2500, 4000};
// Levels at which the decay and release slow down: 96, 56, 28, 16, 8 and 0 as
// 8-bit envelope values.
const DWORD exptable[6] = {0x30000000, 0x1C000000, 0x0E000000, 0x08000000, 0x04000000, 0};

// Wave values have 15 bits: times a 15-bit envelope they fit in 30 bits, and three voices add up
// without overflowing a DWORD. The 8192-entry tables are a zero half followed by the pulse-high
// half; the pulse width moves the start pointer between them.
WORD wavetable00[2];
WORD wavetable10[4096];
WORD wavetable20[4096];
WORD wavetable30[4096];
WORD wavetable40[8192];
WORD wavetable50[8192];
WORD wavetable60[8192];
WORD wavetable70[8192];
BYTE noiseLSB[256];
BYTE noiseMID[256];
BYTE noiseMSB[256];
SIGNED_CHAR ampMod1x8[256];
float lowPassParam[2048];
float bandPassParam[2048];
float filterResTable[16];
DWORD sidreadclocks[9];

// Filled by position, so the order here must follow the members of sid_engine_t.
const sid_engine_t kemlo_hooks = {kemlo_open,
                                  kemlo_init,
                                  kemlo_close,
                                  kemlo_read,
                                  kemlo_store,
                                  kemlo_reset,
                                  kemlo_calculate_samples,
                                  kemlo_prevent_clk_overflow,
                                  kemlo_dump_state,
                                  kemlo_state_read,
                                  kemlo_state_write};

namespace {

log_t kemlo_log = LOG_DEFAULT;

// Float to integer without an out-of-range conversion: NaN counts as 0, the
// rest is limited to lo..hi and then truncated toward zero.
int kemlo_truncate(float x, int lo, int hi) {
    // NaN is the only value unequal to itself. It would fail both range tests below and reach the
    // cast, which is undefined for it.
    if (!(x == x)) {
        return 0;
    }
    if (x <= static_cast<float>(lo)) {
        return lo;
    }
    if (x >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(x);
}

SIGNED_CHAR kemlo_byte(int x) {
    return static_cast<SIGNED_CHAR>(x < -128 ? -128 : x > 127 ? 127 : x);
}

SIGNED_CHAR kemlo_byte(float x) {
    return static_cast<SIGNED_CHAR>(kemlo_truncate(x, -128, 127));
}

// Needs emulatefilter to be set already, since the amplitude table depends on it. The coefficients
// scale with 44100 / speed because the filter runs once per output sample.
void kemlo_init_filter_tables(kemlo_sound_t *psid, int speed) {
    psid->filterValue = 0;
    psid->filterType = 0;
    psid->filterCurType = 0;
    psid->filterDy = 0;
    psid->filterResDy = 0;

    const double rate = speed;
    // The coefficient rises exponentially with the cutoff. At 44100 Hz entry 0 is 1/60 + 0.05,
    // about 0.067, and from about entry 1382 on the limit of 1.0 holds.
    for (int i = 0; i < 2048; i++) {
        const float r = static_cast<float>(i);
        const double h = (std::exp(static_cast<double>(r / 2048.0f) * std::log(400.0)) / 60.0 +
                          static_cast<double>(0.05f)) *
                         44100.0 / rate;
        float hf = static_cast<float>(h);
        if (hf < 0.01f) {
            hf = 0.01f;
        }
        if (hf > 1.0f) {
            hf = 1.0f;
        }
        lowPassParam[i] = hf;
    }
    float y = 0.002f;
    const float frate = static_cast<float>(speed);
    for (int i = 0; i < 2048; i++) {
        bandPassParam[i] = y * 44100.0f / frate;
        y += 0.00010644531f; // (0.22 - 0.002) / 2048
    }
    const float step = 1.0f / 15.0f;
    for (int k = 0; k < 16; k++) {
        filterResTable[k] = 2.0f - static_cast<float>(k) * step;
    }
    // The ends are set outright so that rounding in the step cannot shift them.
    filterResTable[0] = 2.0f;
    filterResTable[15] = 1.0f;
    // With the filter on, voices enter at 70 percent, which leaves room in the signed byte for
    // resonance: the input 127 becomes 88.
    const double amp = psid->emulatefilter ? 0.7 : 1.0;
    for (int i = -128; i < 128; i++) {
        ampMod1x8[i + 128] = static_cast<SIGNED_CHAR>(static_cast<int>(i * amp));
    }
}

// Copies from the combined waveform arrays, so kemlo_waves_init must have run. The triangle climbs
// from 0 to 0x7FF0 over the first 2048 entries, then falls from 0x7FFF to 0x000F.
void kemlo_init_wave_tables(int newsid) {
    wavetable00[0] = wavetable00[1] = 0;
    for (int i = 0; i < 4096; i++) {
        wavetable10[i] = static_cast<WORD>(i < 2048 ? i << 4 : 0xFFFF - (i << 4));
        wavetable20[i] = static_cast<WORD>(i << 3);
        wavetable30[i] = static_cast<WORD>(waveform30_8580[i] << 7);
        wavetable40[i] = 0;
        wavetable40[i + 4096] = 0x7FFF;
        wavetable50[i] = wavetable60[i] = wavetable70[i] = 0;
        if (newsid) {
            wavetable50[i + 4096] = static_cast<WORD>(waveform50_8580[i] << 7);
            wavetable60[i + 4096] = static_cast<WORD>(waveform60_8580[i] << 7);
            wavetable70[i + 4096] = static_cast<WORD>(waveform70_8580[i] << 7);
        } else {
            // The 6581 array has one entry per eight oscillator steps, hence i >> 3; the other two
            // pulse combinations are silent on this model.
            wavetable50[i + 4096] = static_cast<WORD>(waveform50_6581[i >> 3] << 7);
            wavetable60[i + 4096] = 0;
            wavetable70[i + 4096] = 0;
        }
    }
}

// Splits the gathering of the output byte into three lookups. Register bits 22, 20, 16, 13, 11, 7,
// 4 and 2 become output bits 7 down to 0, and the other index bits are ignored.
void kemlo_init_noise_tables(void) {
    for (int i = 0; i < 256; i++) {
        noiseLSB[i] = static_cast<BYTE>(((i >> (7 - 2)) & 0x04) | ((i >> (4 - 1)) & 0x02) |
                                        ((i >> (2 - 0)) & 0x01));
        noiseMID[i] = static_cast<BYTE>(((i >> (5 - 4)) & 0x10) | ((i << (3 - 3)) & 0x08));
        noiseMSB[i] = static_cast<BYTE>(((i << (7 - 6)) & 0x80) | ((i << (6 - 4)) & 0x40) |
                                        ((i << (5 - 0)) & 0x20));
    }
}

void kemlo_setup_chip(kemlo_sound_t *psid) {
    const BYTE *d = psid->d;
    psid->vol = d[0x18] & 0x0F;
    // The switch-off bit silences voice 3 only while the voice bypasses the filter.
    psid->has3 = ((d[0x18] & 0x80) && !(d[0x17] & 0x04)) ? 0 : 1;
    if (psid->emulatefilter) {
        for (int i = 0; i < 3; i++) {
            psid->v[i].filter = (d[0x17] >> i) & 1;
        }
        psid->filterType = d[0x18] & 0x70;
        // State built up in one filter mode would be wrong input for another, so it is cleared,
        // but only on a real change of mode; other register writes leave the filter running.
        if (psid->filterType != psid->filterCurType) {
            psid->filterCurType = psid->filterType;
            for (kemlo_voice_t &v : psid->v) {
                v.filtLow = 0;
                v.filtRef = 0;
            }
        }
        // An 11-bit cutoff, low three bits first: 0x15 = 3 and 0x16 = 0x80 give 1027. It stays
        // below 2048, the size of both tables.
        psid->filterValue = static_cast<WORD>((d[0x15] & 7) | (d[0x16] << 3));
        psid->filterDy = psid->filterType == 0x20 ? bandPassParam[psid->filterValue]
                                                  : lowPassParam[psid->filterValue];
        // The damping factor falls with resonance and cutoff but never under 1.0; at resonance 15
        // it is 1.0 for every cutoff.
        psid->filterResDy = filterResTable[d[0x17] >> 4] - psid->filterDy;
        if (psid->filterResDy < 1.0f) {
            psid->filterResDy = 1.0f;
        }
    } else {
        for (kemlo_voice_t &v : psid->v) {
            v.filter = 0;
        }
    }
    psid->update = 0;
}

void kemlo_setup_voice(kemlo_voice_t *pv) {
    kemlo_sound_t *psid = pv->s;
    const BYTE *d = pv->d;
    const BYTE cr = d[4];
    pv->attack = d[5] >> 4;
    pv->decay = d[5] & 0x0F;
    pv->sustain = d[6] >> 4;
    pv->release = d[6] & 0x0F;
    pv->sync = (cr >> 1) & 1;
    // With speed1 at 5719 (a 985248 Hz clock at 44100 samples/s), register value 4096 gives a step
    // of 23425024, so the phase wraps about every 183 samples, near 240 Hz.
    pv->fs = psid->speed1 * static_cast<DWORD>(d[0] + 256 * d[1]);
    // The test bit holds the oscillator at phase 0 and reseeds the noise register, the way out of
    // an all-zero register.
    if (cr & 0x08) {
        pv->fs = 0;
        pv->f = 0;
        pv->rv = 0x7FFFF8;
    }
    pv->noise = 0;
    pv->wtl = 20;
    pv->wtpf = 0;
    pv->wtr[1] = 0;
    const bool ring = (cr & 0x04) != 0;
    const DWORD pw = d[2] + 256u * (d[3] & 0x0F);
    switch (cr >> 4) {
    case 0:
        pv->wt = wavetable00;
        pv->wtl = 31;
        break;
    case 1:
        pv->wt = wavetable10;
        if (ring) {
            pv->wtr[1] = 0x7FFF;
        }
        break;
    case 2:
        pv->wt = wavetable20;
        break;
    case 3:
        pv->wt = wavetable30;
        if (ring) {
            pv->wtr[1] = 0x7FFF;
        }
        break;
    case 4:
        // The index is the top 12 phase bits plus 4096 - pw, so the wave is high once the phase
        // reaches pw. With pw = 1024, phase 1023 reads entry 4095 (low) and phase 1024 reads entry
        // 4096 (high).
        pv->wt = (cr & 0x08) ? wavetable40 + 4096 : wavetable40 + (4096 - pw);
        break;
    case 5:
        pv->wt = wavetable50 + (4096 - pw);
        // For pw = 0 this offset wraps to 0 in 32 bits. The shifted phase index is at most 4095
        // and the table start at most 4096, so the lookup stays within the 8192 entries.
        pv->wtpf = (4096 - pw) << 20;
        if (ring) {
            pv->wtr[1] = 0x7FFF;
        }
        break;
    case 6:
        pv->wt = wavetable60 + (4096 - pw);
        pv->wtpf = (4096 - pw) << 20;
        break;
    case 7:
        pv->wt = wavetable70 + (4096 - pw);
        pv->wtpf = (4096 - pw) << 20;
        if (ring && psid->newsid) {
            pv->wtr[1] = 0x7FFF;
        }
        break;
    case 8:
        // There is no table here: kemlo_wave must test the noise flag before it touches wt.
        pv->noise = 1;
        pv->wt = nullptr;
        pv->wtl = 0;
        break;
    default:
        // Noise combined with another waveform locks the noise register at zero.
        pv->rv = 0;
        // Zero bits feed back only zeros, so the register stays stuck after the waveform changes,
        // until the test bit reseeds it.
        pv->wt = wavetable00;
        pv->wtl = 31;
        break;
    }
    const bool gate = (cr & 0x01) != 0;
    // A changed register also re-applies the current mode, so that new rates take effect at once.
    // gateflip catches a gate that went off and on again between two set-ups, which the gate bit
    // alone would not show; the attack then restarts from the present level. A freshly zeroed
    // voice counts as KEMLO_ATTACK, and with the gate off it passes through release to idle.
    switch (pv->adsrm) {
    case KEMLO_ATTACK:
    case KEMLO_DECAY:
    case KEMLO_SUSTAIN:
        if (gate) {
            set_adsr(pv, pv->gateflip ? BYTE{KEMLO_ATTACK} : pv->adsrm);
        } else {
            set_adsr(pv, KEMLO_RELEASE);
        }
        break;
    case KEMLO_RELEASE:
    case KEMLO_IDLE:
        set_adsr(pv, gate ? BYTE{KEMLO_ATTACK} : pv->adsrm);
        break;
    default:
        break;
    }
    pv->gateflip = 0;
    pv->update = 0;
}

// The exponential step of a falling envelope: the first threshold at or below the level.
int kemlo_exp_step(DWORD adsr) {
    // Ends at k = 5 at the latest, since no unsigned level is below 0. Level 0x20000000 gives k =
    // 1.
    int k = 0;
    while (adsr < exptable[k]) {
        k++;
    }
    return k;
}

// A falling envelope's step: the rate's step negated, divided by 2^k.
SDWORD kemlo_falling_step(SDWORD rate, int k) {
    // The right shift of a negative number rounds downwards, so a nonzero rate keeps a step of at
    // least -1 and the envelope cannot stall.
    return static_cast<SDWORD>(0u - static_cast<DWORD>(rate)) >> k;
}

// A hard sync or the start of a phase cycle: the noise register takes the
// steps of the phase so far, then the phase restarts.
inline void kemlo_reset_phase(kemlo_voice_t *pv) {
    pv->rv = kemlo_noise_advance(pv->rv, pv->f >> 28);
    pv->f = 0;
}

// The voice's wave value (15 bits) at its current phase.
inline DWORD kemlo_wave(const kemlo_voice_t *pv) {
    // rv holds the register as it was at the start of the cycle. The top four phase bits count the
    // 16 noise steps within it, so phase 0x50000000 means 5 steps, worked out without storing
    // them.
    if (pv->noise) {
        return static_cast<DWORD>(kemlo_noise_byte(kemlo_noise_advance(pv->rv, pv->f >> 28))) << 7;
    }
    return static_cast<DWORD>(pv->wt[(pv->f + pv->wtpf) >> pv->wtl] ^ pv->wtr[pv->vprev->f >> 31]);
}

// filtIO is the input on entry and the output on return; filtLow and filtRef carry the filter from
// sample to sample. filterType is one of the multiples of 0x10 up to 0x70.
inline void kemlo_filter_voice(const kemlo_sound_t *psid, kemlo_voice_t *pv) {
    const float dy = psid->filterDy;
    const float rdy = psid->filterResDy;
    switch (psid->filterType) {
    case 0:
        // Routed to the filter with no mode selected, the voice drops to the centre level and is
        // silent.
        pv->filtIO = 0;
        break;
    case 0x20:
        pv->filtLow += pv->filtRef * dy;
        pv->filtRef += (static_cast<float>(pv->filtIO) - pv->filtLow) - pv->filtRef * rdy * dy;
        pv->filtIO = kemlo_byte(pv->filtRef - pv->filtLow / 4.0f);
        break;
    case 0x40: {
        pv->filtLow += static_cast<float>(static_cast<double>(pv->filtRef * dy) * 0.1);
        pv->filtRef += (static_cast<float>(pv->filtIO) - pv->filtLow) - pv->filtRef * rdy * dy;
        const float s = pv->filtRef - static_cast<float>(pv->filtIO / 8);
        pv->filtIO = kemlo_byte(s);
        break;
    }
    default: {
        pv->filtLow += pv->filtRef * dy;
        const float x = static_cast<float>(pv->filtIO);
        const float t = x - pv->filtLow;
        // The limit keeps the integer arithmetic below clear of overflow, even if the filter runs
        // away.
        const int ti = kemlo_truncate(t, -32768, 32767);
        pv->filtRef += (t - pv->filtRef * rdy) * dy;
        switch (psid->filterType) {
        case 0x10:
        case 0x30:
            pv->filtIO = kemlo_byte(pv->filtLow);
            break;
        case 0x50:
        case 0x70:
            pv->filtIO = kemlo_byte(pv->filtIO - (ti >> 1));
            break;
        default: // 0x60
            pv->filtIO = kemlo_byte(ti);
            break;
        }
        break;
    }
    }
}

// The filter choice is a template argument, so it is made once per block instead of for every
// voice and sample.
template <bool filtered>
void kemlo_render(kemlo_sound_t *psid, SWORD *pbuf, int nr, int interleave) {
    kemlo_voice_t *const v0 = &psid->v[0];
    kemlo_voice_t *const v1 = &psid->v[1];
    kemlo_voice_t *const v2 = &psid->v[2];
    for (int i = 0; i < nr; i++) {
        // oscillators; a wrap is the start of a new cycle and a sync source
        const DWORD f0 = v0->f, f1 = v1->f, f2 = v2->f;
        v0->f += v0->fs;
        v1->f += v1->fs;
        v2->f += v2->fs;
        // Unsigned overflow shows as a phase smaller than before. A step of 0 leaves it equal and
        // counts as no wrap.
        const bool w0 = v0->f < f0, w1 = v1->f < f1, w2 = v2->f < f2;
        if (w0) {
            v0->rv = kemlo_noise_advance(v0->rv, 16);
        }
        if (w1) {
            v1->rv = kemlo_noise_advance(v1->rv, 16);
        }
        if (w2) {
            v2->rv = kemlo_noise_advance(v2->rv, 16);
        }
        // Sync follows real wraps only: the flags are taken before any phase is reset, so a voice
        // restarted by sync does not in turn restart the next one. All phases are final before
        // mixing, because ring modulation reads the previous voice's phase.
        const bool reset1 = w0 && v1->sync;
        const bool reset2 = w1 && v2->sync;
        if (w2 && v0->sync) {
            kemlo_reset_phase(v0);
        }
        if (reset2) {
            kemlo_reset_phase(v2);
        }
        if (reset1) {
            kemlo_reset_phase(v1);
        }

        DWORD mix = 0;
        for (int n = 0; n < 3; n++) {
            kemlo_voice_t *pv = &psid->v[n];
            pv->adsr += static_cast<DWORD>(pv->adsrs);
            // The signed comparison covers both directions: a falling level drops below its
            // threshold, and an attack passing 0x7FFFFFFF turns negative and so falls below 0.
            if (static_cast<SDWORD>(pv->adsr) < static_cast<SDWORD>(pv->adsrz)) {
                trigger_adsr(pv);
            }
            const DWORD env = pv->adsr >> 16;
            DWORD raw = 0;
            // A muted voice 3 still advances its phase and envelope, which registers 0x1B and 0x1C
            // can read.
            if (env != 0 && (n != 2 || psid->has3)) {
                raw = env * kemlo_wave(pv);
            }
            if constexpr (filtered) {
                // raw has 30 bits, so this index is 0 to 255, with 128 as the centre.
                pv->filtIO = ampMod1x8[raw >> 22];
                if (pv->filter) {
                    kemlo_filter_voice(psid, pv);
                }
                // Puts the signed byte back on the 30-bit scale of the unfiltered path: -128
                // becomes 0 and 0 becomes 0x20000000.
                mix += static_cast<DWORD>(pv->filtIO * 0x400000 + 0x20000000);
            } else {
                mix += raw;
            }
        }
        // Three voices at their centre add up to 0x60000000, which is 1536 after the shift. The
        // bracket spans -1536 to 1535, so at volume 15 the sample lies within -23040 to 23025 and
        // fits a SWORD.
        pbuf[i * interleave] = static_cast<SWORD>(psid->vol * (static_cast<int>(mix >> 20) - 1536));
    }
}

} // namespace

// Computes all n feedback bits (bit 22 XOR bit 17 at each step) at once. This works because n is
// at most 16, so no new bit has yet reached position 17. Bits above 22 are left in place and have
// no influence on later results.
DWORD kemlo_noise_advance(DWORD v, unsigned int n) {
    return (v << n) | (((v >> (23 - n)) ^ (v >> (18 - n))) & ((1u << n) - 1));
}

BYTE kemlo_noise_byte(DWORD v) {
    return noiseLSB[v & 0xFF] | noiseMID[(v >> 8) & 0xFF] | noiseMSB[(v >> 16) & 0xFF];
}

// Chooses step and threshold for a mode from the current level, and may settle on a different mode
// than asked. Decay and sustain hand over to each other on opposite conditions, so the recursion
// ends. Raising the sustain setting during sustain does not lift the level; lowering it resumes
// the decay.
void set_adsr(kemlo_voice_t *pv, BYTE fm) {
    const kemlo_sound_t *psid = pv->s;
    switch (fm) {
    case KEMLO_ATTACK:
        pv->adsrs = psid->adrs[pv->attack];
        pv->adsrz = 0;
        break;
    case KEMLO_DECAY: {
        if (pv->adsr <= psid->sz[pv->sustain]) {
            set_adsr(pv, KEMLO_SUSTAIN);
            return;
        }
        const int k = kemlo_exp_step(pv->adsr);
        pv->adsrs = kemlo_falling_step(psid->adrs[pv->decay], k);
        // Stops at whichever comes first, the sustain level or the next slow-down. With sustain 2
        // (0x11111110) a full decay halts at 0x30000000 and 0x1C000000 for a slower step, then at
        // 0x11111110.
        pv->adsrz = psid->sz[pv->sustain] > exptable[k] ? psid->sz[pv->sustain] : exptable[k];
        break;
    }
    case KEMLO_SUSTAIN:
        if (pv->adsr > psid->sz[pv->sustain]) {
            set_adsr(pv, KEMLO_DECAY);
            return;
        }
        pv->adsrs = 0;
        pv->adsrz = 0;
        break;
    case KEMLO_RELEASE: {
        if (pv->adsr == 0) {
            set_adsr(pv, KEMLO_IDLE);
            return;
        }
        const int k = kemlo_exp_step(pv->adsr);
        pv->adsrs = kemlo_falling_step(psid->adrs[pv->release], k);
        pv->adsrz = exptable[k];
        break;
    }
    case KEMLO_IDLE:
        pv->adsrs = 0;
        pv->adsrz = 0;
        break;
    default:
        break;
    }
    pv->adsrm = fm;
}

// Called when the level has passed adsrz. It first brings the level back into 0 to 0x7FFFFFFF,
// then lets set_adsr pick the next segment; an attack that peaks turns into decay.
void trigger_adsr(kemlo_voice_t *pv) {
    switch (pv->adsrm) {
    case KEMLO_ATTACK:
        pv->adsr = 0x7FFFFFFF;
        set_adsr(pv, KEMLO_DECAY);
        break;
    case KEMLO_DECAY:
    case KEMLO_RELEASE:
        if (static_cast<SDWORD>(pv->adsr) < 0) {
            pv->adsr = 0;
        }
        set_adsr(pv, pv->adsrm);
        break;
    default:
        break;
    }
}

// sidstate must hold at least 32 bytes; they are copied, so the caller keeps its buffer. The
// result is released with kemlo_close.
sound_t *kemlo_open(BYTE *sidstate) {
    auto *psid = static_cast<kemlo_sound_t *>(lib_calloc(1, sizeof(kemlo_sound_t)));
    std::memcpy(psid->d, sidstate, sizeof psid->d);
    for (int n = 0; n < 3; n++) {
        kemlo_voice_t *pv = &psid->v[n];
        pv->vprev = &psid->v[(n + 2) % 3];
        pv->vnext = &psid->v[(n + 1) % 3];
        pv->nr = n;
        pv->d = psid->d + n * 7;
        pv->s = psid;
        // Gives a register read before kemlo_init a valid table: a shift of 31 yields index 0 or
        // 1, the two entries of wavetable00.
        pv->wt = wavetable00;
        pv->wtl = 31;
    }
    return reinterpret_cast<sound_t *>(psid);
}

// Returns 1 on success and 0 on bad rates or an unreadable resource. The envelope tables and
// filter settings come before the voices because kemlo_setup_voice uses the former through
// set_adsr.
int kemlo_init(sound_t *chip, int speed, int cycles_per_sec) {
    kemlo_sound_t *psid = kemlo_chip(chip);
    if (kemlo_log == LOG_DEFAULT) {
        kemlo_log = log_open("Kemlo");
    }
    if (speed < 1 || cycles_per_sec < 1) {
        log_error(kemlo_log, "Bad rate %d or clock %d.", speed, cycles_per_sec);
        return 0;
    }
    kemlo_waves_init();

    // The factor 256 scales the 24-bit oscillator to the 32-bit phase. The shift is done in 64
    // bits so that a fast clock cannot overflow it.
    psid->speed1 = static_cast<DWORD>((static_cast<int64_t>(cycles_per_sec) << 8) / speed);
    for (int i = 0; i < 16; i++) {
        // With speed1 at 5719, rate 0 steps by 22876000, so an attack takes about 94 samples,
        // roughly 2 ms. Sustain 15 is 0x7FFFFFF8, just under the envelope's peak.
        psid->adrs[i] = static_cast<SDWORD>((4000u * psid->speed1) / adrtable[i]);
        psid->sz[i] = 0x8888888u * static_cast<DWORD>(i);
    }
    psid->update = 1;
    int filters = 0;
    if (resources_get_value("SidFilters", &filters) < 0) {
        return 0;
    }
    psid->emulatefilter = filters ? 1 : 0;
    kemlo_init_filter_tables(psid, speed);
    kemlo_setup_chip(psid);
    for (int n = 0; n < 3; n++) {
        kemlo_voice_t *pv = &psid->v[n];
        pv->vprev = &psid->v[(n + 2) % 3];
        pv->vnext = &psid->v[(n + 1) % 3];
        pv->nr = n;
        pv->d = psid->d + n * 7;
        pv->s = psid;
        pv->rv = 0x7FFFF8;
        pv->filtLow = 0;
        pv->filtRef = 0;
        pv->filtIO = 0;
        pv->update = 1;
        kemlo_setup_voice(pv);
    }
    int model = 0;
    if (resources_get_value("SidModel", &model) < 0) {
        return 0;
    }
    // "8580 + digi boost" plays with the 6581 tables here.
    psid->newsid = model == 1 ? 1 : 0;
    kemlo_init_wave_tables(psid->newsid);
    kemlo_init_noise_tables();
    for (DWORD &c : sidreadclocks) {
        c = 13;
    }
    return 1;
}

void kemlo_close(sound_t *psid) {
    lib_free(psid);
}

BYTE kemlo_read(sound_t *chip, WORD addr) {
    kemlo_sound_t *psid = kemlo_chip(chip);
    switch (addr & 0x1F) {
    case 0x19:
    case 0x1A:
        return 0xFF;
    case 0x1B: {
        // The oscillator as it is at the current clock: the samples not yet
        // rendered are added to the phase for the read.
        kemlo_voice_t *pv = &psid->v[2];
        // The phase is moved forward only for this read and restored afterwards; otherwise the
        // next rendered block would count the same samples twice.
        const DWORD p = static_cast<DWORD>(sound_sample_position()) * pv->fs;
        const DWORD f = pv->f;
        const DWORD rv = pv->rv;
        pv->f += p;
        if (pv->f < f) {
            pv->rv = kemlo_noise_advance(pv->rv, 16);
        }
        const BYTE ret = static_cast<BYTE>((kemlo_wave(pv) >> 7) & 0xFF);
        pv->f = f;
        pv->rv = rv;
        return ret;
    }
    case 0x1C:
        return static_cast<BYTE>((psid->v[2].adsr >> 23) & 0xFF);
    default:
        // The bus holds the last written value, losing one bit every 13 cycles.
        while (psid->laststorebit &&
               psid->laststoreclk + sidreadclocks[psid->laststorebit] < maincpu_clk) {
            psid->laststoreclk += sidreadclocks[psid->laststorebit];
            // Bits fade from the lowest up: at count 8 the mask is 0xFE, at 7 it is 0xFD and at 1
            // it is 0x7F. At count 0 nothing is left to lose.
            psid->laststore &= static_cast<BYTE>(0xFEFF >> psid->laststorebit);
            psid->laststorebit--;
        }
        return psid->laststore;
    }
}

void kemlo_store(sound_t *chip, WORD addr, BYTE byte) {
    kemlo_sound_t *psid = kemlo_chip(chip);
    addr &= 0x1F;
    if (addr < 21) {
        kemlo_voice_t *pv = &psid->v[addr / 7];
        pv->update = 1;
        // Compares with the old control register, so it must come before the byte is stored below.
        // Address 11, for example, is voice 1's control register.
        if (addr % 7 == 4 && ((psid->d[addr] ^ byte) & 1)) {
            pv->gateflip = 1;
        }
    } else {
        psid->update = 1;
    }
    psid->d[addr] = byte;
    psid->laststore = byte;
    psid->laststorebit = 8;
    psid->laststoreclk = maincpu_clk;
}

void kemlo_reset(sound_t *chip, CLOCK cpu_clk) {
    for (WORD addr = 0; addr < 32; addr++) {
        kemlo_store(chip, addr, 0);
    }
    // The stores above stamped the bus with maincpu_clk; the reset clock replaces it as the start
    // of the decay.
    kemlo_chip(chip)->laststoreclk = cpu_clk;
}

// Writes every interleave-th entry of pbuf and leaves the ones between untouched. Pending register
// changes are applied once, at the start of the block.
int kemlo_calculate_samples(sound_t *chip, SWORD *pbuf, int nr, int interleave, int * /*delta_t*/) {
    kemlo_sound_t *psid = kemlo_chip(chip);
    if (psid->update) {
        kemlo_setup_chip(psid);
    }
    for (kemlo_voice_t &v : psid->v) {
        if (v.update) {
            kemlo_setup_voice(&v);
        }
    }
    if (psid->emulatefilter) {
        kemlo_render<true>(psid, pbuf, nr, interleave);
    } else {
        kemlo_render<false>(psid, pbuf, nr, interleave);
    }
    return nr;
}

void kemlo_prevent_clk_overflow(sound_t *chip, CLOCK sub) {
    // The stored clock moves with the main clock, so the age of the last written value is
    // unchanged.
    kemlo_chip(chip)->laststoreclk -= sub;
}

char *kemlo_dump_state(sound_t *chip) {
    const kemlo_sound_t *psid = kemlo_chip(chip);
    // The log's own formatter has no floating point: the text is made here.
    char line[160];
    std::snprintf(line, sizeof line, "#SID: clk=%ld v=%d s3=%d\n", static_cast<long>(maincpu_clk),
                  psid->vol, psid->has3);
    std::string text = line;
    for (const kemlo_voice_t &v : psid->v) {
        const BYTE *d = psid->d + 7 * (&v - psid->v);
        const double pw = d[2] + 256.0 * (d[3] & 0x0F);
        // Dividing by speed1 * 16 gives the register value over 16, an approximation of the pitch.
        // Before kemlo_init speed1 is 0, hence the guard.
        const double hz = psid->speed1 ? v.fs / (psid->speed1 * 16.0) : 0.0;
        std::snprintf(line, sizeof line,
                      "#SID: V%d: e=%5.1f%%(%c) w=%6.1fHz(%c) f=%5.1f%% p=%5.1f%%\n", v.nr,
                      v.adsr * 100.0 / 2147483647.0, v.adsrm < 5 ? "ADSRI"[v.adsrm] : '?', hz,
                      "0123456789abcdef"[d[4] >> 4], v.f * 100.0 / 4294967295.0, pw / 40.95);
        text += line;
    }
    return lib_stralloc(text.c_str());
}

void kemlo_state_read(sound_t * /*psid*/, sid_snapshot_state_t * /*sid_state*/) {}

void kemlo_state_write(sound_t * /*psid*/, sid_snapshot_state_t * /*sid_state*/) {}
