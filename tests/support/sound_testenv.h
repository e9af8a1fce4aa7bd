// Test set-up for the sound core: the sound, chip and speed settings, a ramp
// engine in place of both engines (each chip counts its samples), and test
// output devices that record what the core hands them.
#pragma once

#include <string>
#include <vector>

#include "sid/sid-engine.h"
#include "sound.h"
#include "types.h"

// What the ramp engine was asked to do.
struct sound_testenv_store_s {
    int chip; // the order in which the chip was opened since the last reset of the record
    WORD reg;
    BYTE value;
    CLOCK clk;
};
struct sound_testenv_engine_s {
    int opened = 0;
    std::vector<int> init_rates;  // engine rate of every init call
    std::vector<int> init_clocks; // CPU clock rate of every init call
    std::vector<sound_testenv_store_s> stores;
    std::vector<sound_testenv_store_s> reads; // value: the answer given
    std::vector<sid_snapshot_state_t> state_writes;
    sid_snapshot_state_t state_to_read{}; // what state_read hands out
    BYTE read_value = 0x42;               // what register reads answer (plus the chip's number)
    void clear() { *this = sound_testenv_engine_s{}; }
};
extern sound_testenv_engine_s sound_testenv_engine;

// Chip n's k-th sample (k from 0) is n * 10000 + k + 1.
extern const sid_engine_t sound_testenv_ramp_cycle_hooks;  // consumes cycles
extern const sid_engine_t sound_testenv_ramp_sample_hooks; // renders the count asked

// A test output device: init records its arguments and may change them, write
// records the samples, bufferspace answers `space` (a real-time device only
// when `realtime` is set when the test registers it).
struct sound_testenv_device_s {
    std::string name;
    bool realtime = true;
    int space = 0;
    int init_result = 0;
    int write_result = 0;
    int force_channels = 0; // non-zero: the channel count init answers
    std::vector<std::vector<SWORD>> writes;
    std::vector<int> init_args; // speed, fragsize, fragnr, channels of the last init
    int closes = 0;
};
extern sound_testenv_device_s sound_testenv_device;
// The device record behind sound_testenv_device, registered by the set-up as
// "test" (real-time) or, with realtime false, as a file-like device.
sound_device_t *sound_testenv_device_record(bool realtime);

// Once per program: settings registry with the speed, sound and chip settings
// at their factory values, console mode (errors go to the log), the sound core
// started for PAL with its six devices and the test device, and the ramp
// engine behind both engine numbers.
void sound_testenv_setup(void);
// Before each test: sound closed, every sound and chip setting back to its
// factory value, the test device and engine records cleared, the CPU clock at
// `clk`, the playback-device layer reset to the null sink.
void sound_testenv_reset(CLOCK clk = 1000);

// The frames written to the test device since the last clear, all writes joined.
std::vector<SWORD> sound_testenv_written(void);
