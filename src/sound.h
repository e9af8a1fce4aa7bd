// Sound core: the registry of output devices, the sound settings, one sample
// buffer filled by the SID engine, the per-frame flush with its delay figure
// for speed control, fades on suspend and resume, refills on underruns.
#pragma once

#include <cstddef>
#include <ctime>

#include "types.h"

struct sound_s;

// Clock arithmetic in CPU cycles.
typedef double soundclk_t;

// One output device; any operation may be null (the device lacks it).
typedef struct sound_device_s {
    const char *name;
    int (*init)(const char *param, int *speed, int *fragsize, int *fragnr, int *channels);
    int (*write)(SWORD *pbuf, size_t nr);
    int (*dump)(WORD addr, BYTE byte, CLOCK clks);
    int (*flush)(char *state);
    int (*bufferspace)(void); // free frames in the device; marks a real-time device
    void (*close)(void);
    int (*suspend)(void);
    int (*resume)(void);
    int need_attenuation;
} sound_device_t;

constexpr int SOUND_DEVICES_MAX = 32;
constexpr int SOUND_BUFFER_SAMPLES = 65536;
constexpr int SOUND_BUFFER_FRAMES = 0x8000;

typedef struct snddata_s {
    int channels;
    struct sound_s *psid[2];
    soundclk_t clkstep;
    soundclk_t origclkstep;
    soundclk_t clkfactor;
    soundclk_t fclk;
    CLOCK wclk;
    CLOCK lastclk;
    SWORD buffer[SOUND_BUFFER_SAMPLES];
    int bufptr;
    sound_device_t *playdev;
    sound_device_t *recdev;
    int fragsize;
    int fragnr;
    int bufsize;
    int prevused;
    int prevfill;
    int issuspended;
    SWORD lastsample[2];
    int oversamplenr;
    int oversampleshift;
} snddata_t;

extern int sound_state_changed;
extern int sid_state_changed;

// settings
int sound_resources_init(void);
int sound_cmdline_options_init(void);
void sound_resources_shutdown(void);

// life cycle
void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame);
int sound_register_device(sound_device_t *pdevice);
void sound_set_machine_parameter(long clock_rate, long ticks_per_frame);
int sound_open(void);
void sound_close(void);
void sound_reset(void);

// per frame and per access
double sound_flush(int relative_speed);
int sound_read(WORD addr, int chipno);
// The engine's answer to a read without running it up to the clock; -1 when no sound runs.
int sound_peek(WORD addr, int chipno);
void sound_store(WORD addr, BYTE val, int chipno);
void sound_suspend(void);
void sound_resume(void);
void sound_set_relative_speed(int value);
void sound_set_warp_mode(int value);

// snapshot
void sound_snapshot_prepare(void);
void sound_snapshot_finish(void);

// used by the engines and the chip interface
int sound_sample_position(void);
struct sound_s *sound_get_psid(unsigned int channel);

// The registered device of that name (ignoring case), or null.
sound_device_t *sound_get_device(const char *name);

// Test seams: the core's state, and the whole-seconds clock behind
// "SoundSuspendTime" (null: the host's monotonic clock).
const snddata_t *sound_get_snddata(void);
typedef time_t (*sound_seconds_func_t)(void);
void sound_set_seconds_func(sound_seconds_func_t func);
