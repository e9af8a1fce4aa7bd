// Kemlo, the fast sample-based SID engine ("SidEngine" 0): each voice advances
// once per output sample through phase accumulators, waveform tables, a
// piecewise-exponential envelope and a per-voice float filter.
#pragma once

#include "sid/sid-engine.h"
#include "types.h"

struct kemlo_sound_s;

// One voice.
typedef struct kemlo_voice_s {
    struct kemlo_sound_s *s;
    struct kemlo_voice_s *vprev; // ring-modulation and sync source (voice 0's is voice 2)
    struct kemlo_voice_s *vnext;
    int nr;
    DWORD f;      // phase: the 24-bit oscillator scaled to 32 bits
    DWORD fs;     // phase step per sample
    BYTE noise;   // the waveform is noise alone
    DWORD adsr;   // envelope level; bits 30-23 are the 8-bit envelope
    SDWORD adsrs; // envelope step per sample
    DWORD adsrz;  // when the level passes this the envelope is looked at again
    BYTE sync;
    BYTE filter; // routed through the filter
    BYTE update; // registers changed: set up again before the next sample
    BYTE gateflip;
    BYTE adsrm; // kemlo_adsr_mode_t
    BYTE attack, decay, sustain, release;
    BYTE *d;        // the voice's seven registers in the chip's copy
    DWORD rv;       // noise shift register (23 bits used)
    const WORD *wt; // waveform table; none for noise
    DWORD wtpf;     // phase offset before the table lookup
    DWORD wtl;      // right shift from phase to table index
    WORD wtr[2];    // XORed into the wave, by the top phase bit of vprev (ring modulation)
    SIGNED_CHAR filtIO;
    float filtLow, filtRef;
} kemlo_voice_t;

// One chip; handed out as a sound_t *.
typedef struct kemlo_sound_s {
    kemlo_voice_t v[3];
    BYTE d[32];
    BYTE has3; // 0 when voice 3 is switched off and not filtered
    BYTE vol;
    SDWORD adrs[16]; // envelope steps per sample by rate setting
    DWORD sz[16];    // envelope levels by sustain setting
    DWORD speed1;    // phase step per unit of the frequency register
    BYTE update;     // registers 21-31 changed
    BYTE newsid;     // 8580 tables in use
    BYTE laststore;
    BYTE laststorebit;
    CLOCK laststoreclk;
    BYTE emulatefilter;
    float filterDy, filterResDy;
    BYTE filterType, filterCurType;
    WORD filterValue;
} kemlo_sound_t;

enum kemlo_adsr_mode_t : BYTE {
    KEMLO_ATTACK = 0,
    KEMLO_DECAY = 1,
    KEMLO_SUSTAIN = 2,
    KEMLO_RELEASE = 3,
    KEMLO_IDLE = 4
};

inline kemlo_sound_t *kemlo_chip(sound_t *psid) {
    return reinterpret_cast<kemlo_sound_t *>(psid);
}

// engine operations (kemlo.cpp); kemlo_hooks holds them
sound_t *kemlo_open(BYTE *sidstate);
int kemlo_init(sound_t *psid, int speed, int cycles_per_sec);
void kemlo_close(sound_t *psid);
BYTE kemlo_read(sound_t *psid, WORD addr);
void kemlo_store(sound_t *psid, WORD addr, BYTE byte);
void kemlo_reset(sound_t *psid, CLOCK cpu_clk);
int kemlo_calculate_samples(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t);
void kemlo_prevent_clk_overflow(sound_t *psid, CLOCK sub);
char *kemlo_dump_state(sound_t *psid);
void kemlo_state_read(sound_t *psid, sid_snapshot_state_t *sid_state);
void kemlo_state_write(sound_t *psid, sid_snapshot_state_t *sid_state);

// envelope and noise (kemlo.cpp)
void set_adsr(kemlo_voice_t *pv, BYTE fm);
void trigger_adsr(kemlo_voice_t *pv);
// The noise register advanced by n steps (0 to 16).
DWORD kemlo_noise_advance(DWORD v, unsigned int n);
// The 8-bit noise output of a shift register.
BYTE kemlo_noise_byte(DWORD v);

// Tables shared by all chips, rebuilt by every kemlo_init (kemlo.cpp).
extern const WORD adrtable[16];
extern const DWORD exptable[6];
extern WORD wavetable00[2];
extern WORD wavetable10[4096];
extern WORD wavetable20[4096];
extern WORD wavetable30[4096];
extern WORD wavetable40[8192];
extern WORD wavetable50[8192];
extern WORD wavetable60[8192];
extern WORD wavetable70[8192];
extern BYTE noiseLSB[256];
extern BYTE noiseMID[256];
extern BYTE noiseMSB[256];
extern SIGNED_CHAR ampMod1x8[256];
extern float lowPassParam[2048];
extern float bandPassParam[2048];
extern float filterResTable[16];
extern DWORD sidreadclocks[9];

// The combined waveforms, computed once by the pull-down model (kemlo-waves.cpp).
extern BYTE waveform30_8580[4096];
extern BYTE waveform50_8580[8192];
extern BYTE waveform60_8580[8192];
extern BYTE waveform70_8580[8192];
extern BYTE waveform50_6581[512];
void kemlo_waves_init(void);
