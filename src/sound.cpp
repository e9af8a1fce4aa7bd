// Sound core: opens the chosen device lazily, runs the SID engine up to the
// CPU clock at every chip access and once per frame, writes whole fragments,
// fades around suspends, refills a drained device and hands speed control
// the delay figure that paces the emulation against the audio output.
#include "sound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <strings.h>

#include "clkguard.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sid/sid.h"
#include "sounddrv/sounddrv.h"
#include "ui.h"
#include "util.h"
#include "vsync.h"

// Turns CPU clock cycles into samples and passes them to an output device. Chip reads, stores and
// the frame's sound_flush go through sound_run_sound, which opens the device if needed and fills
// snddata.buffer up to maincpu_clk; sound_flush then writes whole fragments and corrects the
// sample step from the device's fill level. Settings that need a new device or engine set-up raise
// a flag that sound_flush serves. sound_init must come first, as it fills the device registry.
// Failures end in sound_error, which closes everything, so snddata.playdev needs a new check after
// a call that can fail.
int sound_state_changed = 0;
// Raised when the machine's timing or the relative speed changes. sound_flush then runs sid_init
// again without reopening the device.
int sid_state_changed = 0;

namespace {

log_t sound_log = LOG_DEFAULT;

// State shared by the whole core. bufptr counts frames, not samples, so an index into buffer is
// bufptr times channels plus the channel.
snddata_t snddata;

// Filled from the front; the first null entry ends each search.
sound_device_t *sound_devices[SOUND_DEVICES_MAX];
// Names gathered for the log line in sound_init; null at other times, which tells
// sound_register_device not to add to it.
char *devlist = nullptr;

// Non-zero when the engine itself turns cycles into samples and reports how many it made;
// otherwise sound_run_sound works out the number from clkstep.
int cycle_based = 0;
int sdev_open = 0;
// The time at which sound was suspended; 0 means it is not suspended.
time_t disabletime = 0;

unsigned int cycles_per_sec = 0;
unsigned int cycles_per_rfsh = 0;
double rfsh_per_sec = 0.0;
int speed_percent = 0;
int warp_mode_enabled = 0;

// settings
int playback_enabled = 0;
// Holds the requested rate until sound_open replaces it with the rate the device accepted, which
// the later calculations use.
int sample_rate = 22050;
char *device_name = nullptr;
char *device_arg = nullptr;
char *recorddevice_name = nullptr;
char *recorddevice_arg = nullptr;
int buffer_size = 350;
int suspend_time = 0;
int speed_adjustment_setting = 0;
// An exponent, not a count: 0 to 3 stand for 1, 2, 4 or 8 samples per output sample.
int oversampling_factor = 0;

sound_seconds_func_t seconds_func = nullptr;
// The guard that already has our callback, so a repeated sound_init does not add it twice, which
// would subtract each correction twice.
clk_guard_t *registered_guard = nullptr;

// Uses the installed function if there is one. The monotonic clock used otherwise does not jump
// when the system time is set, so suspend periods keep their length.
time_t seconds_now(void) {
    if (seconds_func != nullptr) {
        return seconds_func();
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

// Maps an empty setting to null, which the code in sound_open treats as "not given".
const char *nonempty(const char *s) {
    return s != nullptr && *s != '\0' ? s : nullptr;
}

// Opens or closes no device itself: sound_run_sound opens it at the next use, and sound_flush
// closes it once playback is off.
int set_playback_enabled(resource_value_t v, void * /*param*/) {
    const int val = static_cast<int>(v);
    if (val) {
        vsync_disable_timer();
    }
    playback_enabled = val;
    sound_machine_enable(playback_enabled);
    return 0;
}

// The range is checked in sound_open, not here. The flag makes the next sound_flush close the
// device so that it is reopened with the new rate.
int set_sample_rate(resource_value_t v, void * /*param*/) {
    sample_rate = static_cast<int>(v);
    sound_state_changed = 1;
    return 0;
}

// Shared by the four text settings; the resource value carries the string pointer. Each change
// leads to a reopened device.
int set_text(char **var, resource_value_t v) {
    util_string_set(var, reinterpret_cast<const char *>(v));
    sound_state_changed = 1;
    return 0;
}

int set_device_name(resource_value_t v, void * /*param*/) {
    return set_text(&device_name, v);
}
int set_device_arg(resource_value_t v, void * /*param*/) {
    return set_text(&device_arg, v);
}
int set_recorddevice_name(resource_value_t v, void * /*param*/) {
    return set_text(&recorddevice_name, v);
}
int set_recorddevice_arg(resource_value_t v, void * /*param*/) {
    return set_text(&recorddevice_arg, v);
}

int set_buffer_size(resource_value_t v, void * /*param*/) {
    buffer_size = static_cast<int>(v);
    sound_state_changed = 1;
    return 0;
}

int set_suspend_time(resource_value_t v, void * /*param*/) {
    // A negative time counts as 0, which turns suspending off.
    suspend_time = std::max(static_cast<int>(v), 0);
    sound_state_changed = 1;
    return 0;
}

// No reopening is needed, because sound_flush looks at this setting on each call.
int set_speed_adjustment_setting(resource_value_t v, void * /*param*/) {
    speed_adjustment_setting = static_cast<int>(v);
    return 0;
}

int set_oversampling_factor(resource_value_t v, void * /*param*/) {
    oversampling_factor = static_cast<int>(v);
    // The cast to unsigned turns negative values into very large ones, so one comparison catches
    // both sides: -1 is forced to 3 just as 4 is.
    if (static_cast<unsigned int>(oversampling_factor) > 3) {
        log_warning(sound_log, "Invalid oversampling factor %d.  Forcing 3.", oversampling_factor);
        oversampling_factor = 3;
    }
    sound_state_changed = 1;
    return 0;
}

// Text defaults travel through resource_value_t as pointers, hence the casts; the setters cast
// them back.
const resource_t resources_string[] = {
    {"SoundDeviceName", RES_STRING, reinterpret_cast<resource_value_t>(""), &device_name,
     set_device_name, nullptr},
    {"SoundDeviceArg", RES_STRING, reinterpret_cast<resource_value_t>(""), &device_arg,
     set_device_arg, nullptr},
    {"SoundRecordDeviceName", RES_STRING, reinterpret_cast<resource_value_t>(""),
     &recorddevice_name, set_recorddevice_name, nullptr},
    {"SoundRecordDeviceArg", RES_STRING, reinterpret_cast<resource_value_t>(""), &recorddevice_arg,
     set_recorddevice_arg, nullptr},
    RESOURCE_LIST_END,
};

const resource_t resources_int[] = {
    {"Sound", RES_INTEGER, 1, &playback_enabled, set_playback_enabled, nullptr},
    {"SoundSampleRate", RES_INTEGER, 22050, &sample_rate, set_sample_rate, nullptr},
    {"SoundBufferSize", RES_INTEGER, 350, &buffer_size, set_buffer_size, nullptr},
    {"SoundSuspendTime", RES_INTEGER, 0, &suspend_time, set_suspend_time, nullptr},
    {"SoundSpeedAdjustment", RES_INTEGER, 0, &speed_adjustment_setting,
     set_speed_adjustment_setting, nullptr},
    {"SoundOversample", RES_INTEGER, 0, &oversampling_factor, set_oversampling_factor, nullptr},
    RESOURCE_LIST_END,
};

// 0 flexible, 1 adjusting, 2 exact.
const resource_value_set_t value_sets[] = {
    {"SoundSpeedAdjustment", 0, 2, nullptr, 0},
    RESOURCE_VALUE_SET_END,
};

// The two switches without an argument carry their value in the table, 1 or 0. SoundSuspendTime
// and SoundOversample have no option here.
const cmdline_option_t cmdline_options[] = {
    {"-sound", SET_RESOURCE, 0, nullptr, nullptr, "Sound", 1, nullptr, "Enable sound playback"},
    {"+sound", SET_RESOURCE, 0, nullptr, nullptr, "Sound", 0, nullptr, "Disable sound playback"},
    {"-soundrate", SET_RESOURCE, 1, nullptr, nullptr, "SoundSampleRate", 0, "<value>",
     "Set sound sample rate to <value> Hz"},
    {"-soundbufsize", SET_RESOURCE, 1, nullptr, nullptr, "SoundBufferSize", 0, "<value>",
     "Set sound buffer size to <value> msec"},
    {"-sounddev", SET_RESOURCE, 1, nullptr, nullptr, "SoundDeviceName", 0, "<name>",
     "Specify sound driver"},
    {"-soundarg", SET_RESOURCE, 1, nullptr, nullptr, "SoundDeviceArg", 0, "<args>",
     "Specify initialization parameters for sound driver"},
    {"-soundrecdev", SET_RESOURCE, 1, nullptr, nullptr, "SoundRecordDeviceName", 0, "<name>",
     "Specify recording sound driver"},
    {"-soundrecarg", SET_RESOURCE, 1, nullptr, nullptr, "SoundRecordDeviceArg", 0, "<args>",
     "Specify initialization parameters for recording sound driver"},
    {"-soundsync", SET_RESOURCE, 1, nullptr, nullptr, "SoundSpeedAdjustment", 0, "<sync>",
     "Set sound speed adjustment (0: flexible, 1: adjusting, 2: exact)"},
    CMDLINE_LIST_END,
};

// Every failure: sound closed and switched off (the variable only, so the
// chip interface answers with its fixed values) until the user turns it on.
int sound_error(const char *msg) {
    // Closing comes first, so on return playdev, recdev and the engines are gone and callers must
    // not use them. The result is always 1, so callers can pass it on as their own failure.
    sound_close();
    if (console_mode || melodex_mode) {
        log_message(sound_log, "%s", msg);
    } else {
        ui_error("Sound: %s", msg);
    }
    playback_enabled = 0;
    if (!console_mode) {
        ui_update_menus();
    }
    return 1;
}

// Writes `size` frames of the last samples to the device: held (rise 0),
// fading out (rise < 0) or fading in (rise > 0).
int fill_buffer(int size, int rise) {
    // With nothing to write, or a device that takes no samples, there is nothing to do and that
    // counts as success.
    if (size <= 0 || snddata.playdev == nullptr || snddata.playdev->write == nullptr) {
        return 0;
    }
    const int channels = snddata.channels;
    std::vector<SWORD> p(static_cast<size_t>(size) * channels);
    for (int c = 0; c < channels; c++) {
        for (int i = 0; i < size; i++) {
            // For a size of 4, fading out gives the factors 1, 0.75, 0.5, 0.25 and fading in gives
            // 0, 0.25, 0.5, 0.75. Starting from the last sample played avoids a jump in the
            // signal.
            double factor = 1.0;
            if (rise < 0) {
                factor = static_cast<double>(size - i) / size;
            } else if (rise > 0) {
                factor = static_cast<double>(i) / size;
            }
            p[static_cast<size_t>(i) * channels + c] =
                static_cast<SWORD>(snddata.lastsample[c] * factor);
        }
    }
    // The device is given the number of samples, so frames times channels.
    if (snddata.playdev->write(p.data(), p.size()) != 0) {
        return sound_error("write to sound device failed.");
    }
    return 0;
}

// Called only with suspend_time above 0. Setting disabletime stops sound_run_sound from working,
// and the flag makes the next sound_flush close the device.
void suspendsound(const char *reason) {
    disabletime = seconds_now();
    log_warning(sound_log, "suspend, disabling sound for %d secs (%s)", suspend_time, reason);
    sound_state_changed = 1;
}

// Configures the engines for the accepted rate and clocks them from now.
int sid_init(void) {
    cycle_based = sound_machine_cycle_based();
    long speed;
    if (cycle_based) {
        snddata.oversampleshift = 0;
        snddata.oversamplenr = 1;
        // A speed of 0 or less (unset, or a bad setting) counts as 100%.
        const int percent = speed_percent > 0 ? speed_percent : 100;
        // The engine sees cycles at the emulated speed, so the rate is scaled the other way: at
        // 50% a 22050 Hz device needs 44100 samples per emulated second to stay supplied.
        speed = static_cast<long>(sample_rate) * 100 / percent;
    } else {
        snddata.oversampleshift = oversampling_factor;
        snddata.oversamplenr = 1 << oversampling_factor;
        speed = static_cast<long>(sample_rate) * snddata.oversamplenr;
    }
    // Catches a rate that the scaling brought down to 0 and an unset clock rate, neither of which
    // can give a usable step.
    if (speed < 1 || cycles_per_sec == 0) {
        return sound_error("Cannot initialize SID engine");
    }
    for (int c = 0; c < snddata.channels; c++) {
        if (!sound_machine_init(snddata.psid[c], static_cast<int>(speed),
                                static_cast<int>(cycles_per_sec))) {
            return sound_error("Cannot initialize SID engine");
        }
    }
    // CPU cycles per sample: 1000000 cycles and 20000 Hz give 50, and with 2x oversampling 25.
    snddata.clkstep = static_cast<double>(cycles_per_sec) / sample_rate;
    if (snddata.oversamplenr > 1) {
        snddata.clkstep /= snddata.oversamplenr;
        log_message(sound_log, "Using %dx oversampling", snddata.oversamplenr);
    }
    // Kept as the unchanged base, because sound_flush derives clkstep from it anew each time
    // instead of piling up corrections in the step.
    snddata.origclkstep = snddata.clkstep;
    snddata.clkfactor = 1.0;
    // All three clocks start at the present, so cycles that passed before the set-up produce no
    // samples.
    snddata.fclk = maincpu_clk;
    snddata.lastclk = maincpu_clk;
    snddata.wclk = maincpu_clk;
    return 0;
}

// Ignores case. A null name returns the first registered device, so the order of registration
// decides the default.
sound_device_t *find_device(const char *name) {
    for (sound_device_t *dev : sound_devices) {
        if (dev == nullptr) {
            break;
        }
        if (name == nullptr || strcasecmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}

// Recording is optional: the failures here report and return while playback carries on. It has to
// run after playdev and the channel count are settled, since both are compared here.
void open_recording_device(const char *recname, const char *recparam, int speed, int fragsize,
                           int fragnr) {
    if (recname == nullptr) {
        return;
    }
    sound_device_t *rec = nullptr;
    for (sound_device_t *dev : sound_devices) {
        if (dev == nullptr) {
            break;
        }
        if (strcasecmp(dev->name, recname) == 0) {
            rec = dev;
            break;
        }
    }
    if (rec == nullptr) {
        ui_error("Recording device %s doesn't exist!", recname);
        return;
    }
    if (rec == snddata.playdev) {
        ui_error("Recording device must be different from playback device");
        resources_set_value_string("SoundRecordDeviceName", "");
        return;
    }
    if (rec->bufferspace != nullptr) {
        ui_error("Warning! Recording device %s seems to be a realtime device!", rec->name);
    }
    if (rec->init == nullptr) {
        return;
    }
    // The driver gets copies that it may change. Any difference from the playback values is
    // refused, because sound_flush hands the same block of samples to both devices.
    int rspeed = speed;
    int rfragsize = fragsize;
    int rfragnr = fragnr;
    int rchannels = snddata.channels;
    if (rec->init(recparam, &rspeed, &rfragsize, &rfragnr, &rchannels) != 0) {
        ui_error("Initialization failed for device `%s'.", rec->name);
        resources_set_value_string("SoundRecordDeviceName", "");
        return;
    }
    if (rspeed != speed || rfragsize != fragsize || rfragnr != fragnr ||
        rchannels != snddata.channels) {
        ui_error("The recording device doesn't support current sound parameters");
        if (rec->close != nullptr) {
            rec->close();
        }
        resources_set_value_string("SoundRecordDeviceName", "");
        return;
    }
    snddata.recdev = rec;
    log_message(sound_log, "Opened recording device `%s'", rec->name);
}

// Runs the engines up to the CPU clock; non-zero when sound is off or failed.
int sound_run_sound(void) {
    // While suspended, this test comes before the lazy opening, so a chip access cannot bring the
    // device back early.
    if (!playback_enabled || (suspend_time > 0 && disabletime != 0)) {
        return 1;
    }
    if (snddata.playdev == nullptr) {
        const int i = sound_open();
        if (i != 0) {
            return i;
        }
    }
    const CLOCK now = maincpu_clk;
    if (cycle_based) {
        int nr = 0;
        for (int c = 0; c < snddata.channels; c++) {
            // Computed afresh for each channel because the engine changes delta. The clamp gives 0
            // when lastclk is ahead of the clock and keeps a long gap within int.
            const int64_t cycles = static_cast<int64_t>(now) - snddata.lastclk;
            int delta = static_cast<int>(std::clamp<int64_t>(cycles, 0, INT32_MAX));
            nr = sound_machine_calculate_samples(
                snddata.psid[c], snddata.buffer + snddata.bufptr * snddata.channels + c,
                SOUND_BUFFER_FRAMES - snddata.bufptr, snddata.channels, &delta);
            // Cycles left over mean the engine ran out of room before it reached the present.
            if (delta != 0) {
                return sound_error("Sound buffer overflow (cycle based)");
            }
        }
        snddata.bufptr += std::clamp(nr, 0, SOUND_BUFFER_FRAMES - snddata.bufptr);
        snddata.lastclk = now;
        return 0;
    }
    // Written as a negation so that a NaN step is turned away along with 0 and negative ones.
    if (!(snddata.clkstep > 0.0)) {
        return 0;
    }
    // fclk is the clock position up to which samples exist, kept with its fraction.
    const double due = (static_cast<double>(now) - snddata.fclk) / snddata.clkstep;
    if (!(due >= 1.0)) {
        return 0;
    }
    // The cap keeps the conversion to int defined for a huge gap; such a number then fails the
    // buffer check below.
    const int nr = static_cast<int>(std::min(due, 1e9));
    if (snddata.bufptr + nr > SOUND_BUFFER_FRAMES) {
        return sound_error("Sound buffer overflow.");
    }
    for (int c = 0; c < snddata.channels; c++) {
        const int64_t cycles = static_cast<int64_t>(now) - snddata.lastclk;
        int delta = static_cast<int>(std::clamp<int64_t>(cycles, 0, INT32_MAX));
        sound_machine_calculate_samples(snddata.psid[c],
                                        snddata.buffer + snddata.bufptr * snddata.channels + c, nr,
                                        snddata.channels, &delta);
    }
    // Advances by whole samples only, so the fraction carries over: with 2.7 samples due, 2 are
    // made and 0.7 stays for the next run.
    snddata.fclk += nr * snddata.clkstep;
    snddata.bufptr += nr;
    snddata.lastclk = now;
    return 0;
}

// Runs when the CPU clock is set back by sub. The stored clocks move by the same amount, so the
// differences to maincpu_clk stay as they were.
void prevent_clk_overflow_callback(CLOCK sub, void * /*data*/) {
    snddata.lastclk -= sub;
    snddata.wclk -= sub;
    snddata.fclk -= sub;
    for (sound_s *psid : snddata.psid) {
        if (psid != nullptr) {
            sound_machine_prevent_clk_overflow(psid, sub);
        }
    }
}

// Folds each run of oversamplenr frames of the first nr into one output
// frame; returns the new count of frames to write.
int downsample(int nr) {
    const int n = snddata.oversamplenr;
    const int shift = snddata.oversampleshift;
    const int channels = snddata.channels;
    // With a shift of 2, 1024 frames become 256, each the average of four.
    const int newnr = nr >> shift;
    for (int c = 0; c < channels; c++) {
        for (int i = 0; i < newnr; i++) {
            int sum = 0;
            for (int j = 0; j < n; j++) {
                // Working in place is possible because the read index i * n + j never falls behind
                // the write index i.
                sum += snddata.buffer[(i * n + j) * channels + c];
            }
            snddata.buffer[i * channels + c] = static_cast<SWORD>(sum >> shift);
        }
    }
    // Closes the gap between the folded frames and the rest that was not folded. With bufptr at
    // 1100, nr 1024 and newnr 256, 76 frames move down and bufptr becomes 332.
    std::memmove(snddata.buffer + newnr * channels, snddata.buffer + nr * channels,
                 sizeof(SWORD) * static_cast<size_t>(snddata.bufptr - nr) * channels);
    snddata.bufptr -= nr - newnr;
    return newnr;
}

} // namespace

int sound_resources_init(void) {
    if (resources_register(resources_string) < 0) {
        return -1;
    }
    if (resources_register(resources_int) < 0) {
        return -1;
    }
    return resources_register_value_sets(value_sets);
}

int sound_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

// Clears each pointer after freeing it, so a second call finds nothing left to free.
void sound_resources_shutdown(void) {
    for (char **s : {&device_name, &device_arg, &recorddevice_name, &recorddevice_arg}) {
        lib_free(*s);
        *s = nullptr;
    }
}

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame) {
    sound_log = log_open("Sound");
    sound_state_changed = 0;
    sid_state_changed = 0;
    sound_set_machine_parameter(clock_rate, ticks_per_frame);
    if (maincpu_clk_guard != nullptr && maincpu_clk_guard != registered_guard) {
        clk_guard_add_callback(maincpu_clk_guard, prevent_clk_overflow_callback, nullptr);
        registered_guard = maincpu_clk_guard;
    }
    // A second start-up (tests) begins with an empty registry.
    for (sound_device_t *&dev : sound_devices) {
        dev = nullptr;
    }
    lib_free(devlist);
    // Must exist before the drivers register, as each registration appends its name to it.
    devlist = lib_stralloc("");
    sound_init_uss_device();
    sound_init_dummy_device();
    sound_init_fs_device();
    sound_init_speed_device();
    sound_init_dump_device();
    sound_init_wav_device();
    log_message(sound_log, "Available sound devices:%s", devlist);
    lib_free(devlist);
    devlist = nullptr;
}

// Takes the first free slot. A full registry is logged, but the result is 0 there too, so callers
// cannot detect it.
int sound_register_device(sound_device_t *pdevice) {
    for (sound_device_t *&slot : sound_devices) {
        if (slot == nullptr) {
            slot = pdevice;
            if (devlist != nullptr) {
                char *tmp = lib_msprintf("%s %s", devlist, pdevice->name);
                lib_free(devlist);
                devlist = tmp;
            }
            return 0;
        }
    }
    log_error(sound_log, "available sound devices exceed ZELMs storage");
    return 0;
}

void sound_set_machine_parameter(long clock_rate, long ticks_per_frame) {
    sid_state_changed = 1;
    cycles_per_sec = static_cast<unsigned int>(clock_rate);
    cycles_per_rfsh = static_cast<unsigned int>(ticks_per_frame);
    // The refresh rate is clock rate divided by cycles per frame: 1000000 and 20000 give 50.
    rfsh_per_sec =
        1.0 / (static_cast<double>(cycles_per_rfsh) / static_cast<double>(cycles_per_sec));
}

// Settles rate and fragment sizes, opens the device, then the engines, then the optional recording
// device. Returns 0 on success. While sound is suspended it refuses without reporting an error.
int sound_open(void) {
    if (suspend_time > 0 && disabletime != 0) {
        return 1;
    }
    vsync_suspend_speed_eval();
    snddata.channels = sound_machine_channels();

    const char *name = nonempty(device_name);
    const char *param = nonempty(device_arg);
    const char *recname = nonempty(recorddevice_name);
    const char *recparam = nonempty(recorddevice_arg);

    const double buffer_time =
        buffer_size >= 100 && buffer_size <= 1000 ? buffer_size / 1000.0 : 0.35;
    int speed = sample_rate >= 8000 && sample_rate <= 50000 ? sample_rate : 22050;
    if (buffer_size < 100 || buffer_size > 1000) {
        log_warning(sound_log, "Buffer time %d ms lies outside 100 to 1000 ms: 350 ms used.",
                    buffer_size);
    }
    if (speed != sample_rate) {
        log_warning(sound_log, "Sample rate %d Hz lies outside 8000 to 50000 Hz: %d Hz used.",
                    sample_rate, speed);
    }

    // Whole frames per second, kept between 1 and 50000, so the division below cannot meet 0 even
    // with an odd refresh rate.
    int frames_per_sec = 1;
    if (rfsh_per_sec >= 1.0) {
        frames_per_sec = rfsh_per_sec < 50000.0 ? static_cast<int>(rfsh_per_sec) : 50000;
    }
    const int samples_per_frame = speed / frames_per_sec;
    // A fragment is the smallest power of two that holds one frame's samples, at least 2. At 22050
    // Hz and 50 frames a second, 441 samples give 512.
    int fragsize = 2;
    if (samples_per_frame > 2) {
        fragsize = 4;
        while (fragsize < samples_per_frame) {
            fragsize *= 2;
        }
    }
    // Rounds up to whole fragments, with at least 3 of them: 0.35 s at 22050 Hz and 512 per
    // fragment gives 16, a buffer of 8192 frames.
    int fragnr = static_cast<int>((buffer_time * speed + fragsize - 1) / fragsize);
    if (fragnr < 3) {
        fragnr = 3;
    }

    sound_device_t *dev = find_device(name);
    if (dev == nullptr) {
        char *msg = lib_msprintf("device '%s' not found or not supported.", name ? name : "");
        sound_error(msg);
        lib_free(msg);
        return 1;
    }

    int channels = snddata.channels;
    if (dev->init != nullptr) {
        const int rc = dev->init(param, &speed, &fragsize, &fragnr, &channels);
        // A device that answers with values the core cannot use has failed too.
        if (rc != 0 || speed < 1 || fragsize < 1 || fragnr < 1 ||
            static_cast<long>(fragsize) * fragnr > SOUND_BUFFER_FRAMES * 16L) {
            // playdev is not set yet, so sound_close inside sound_error would not reach this
            // device. It has to be closed here if its init succeeded.
            if (rc == 0 && dev->close != nullptr) {
                dev->close();
            }
            char *msg = lib_msprintf("initialization failed for device `%s'.", dev->name);
            sound_error(msg);
            lib_free(msg);
            return 1;
        }
    }
    // The device changed the channel count, so the core goes on with one channel.
    if (channels != snddata.channels) {
        log_warning(sound_log, "sound device lacks stereo capability");
        snddata.channels = 1;
    }

    snddata.issuspended = 0;
    snddata.lastsample[0] = snddata.lastsample[1] = 0;
    snddata.fragsize = fragsize;
    snddata.fragnr = fragnr;
    snddata.bufsize = fragsize * fragnr;
    // From here on sound_close knows the device, so the failures below shut it down through
    // sound_error.
    snddata.playdev = dev;
    snddata.bufptr = 0;
    // Must come before sid_init, which derives the sample step from sample_rate.
    sample_rate = speed;
    log_message(sound_log, "Opened device `%s', speed %dHz, fragment size %dms, buffer size %dms%s",
                dev->name, speed, static_cast<int>(1000.0 * fragsize / speed),
                static_cast<int>(1000.0 * snddata.bufsize / speed),
                snddata.channels > 1 ? ", stereo" : "");

    for (int c = 0; c < snddata.channels; c++) {
        snddata.psid[c] = sound_machine_open(c);
        if (snddata.psid[c] == nullptr) {
            return sound_error("Cannot open SID engine");
        }
    }
    if (sid_init() != 0) {
        return 1;
    }
    sid_state_changed = 0;

    if (melodex_mode && dev->bufferspace == nullptr) {
        resources_set_value("WarpMode", 1);
    }

    if (dev->bufferspace != nullptr) {
        const int space = dev->bufferspace();
        // Fills the device with silence, as lastsample was just zeroed, but leaves a fragment
        // free. With 8192 frames of space and fragments of 512, 7680 are written.
        if (space - fragsize > 0) {
            if (fill_buffer((space - fragsize) / fragsize * fragsize, 0) != 0) {
                return 1;
            }
        }
    }

    sdev_open = 1;
    sound_state_changed = 0;

    open_recording_device(recname, recparam, speed, fragsize, fragnr);
    return 0;
}

// Can be called in any state, since each part is closed only if present. The settings and
// playback_enabled are left alone, so the next sound_run_sound may open the device again.
void sound_close(void) {
    if (snddata.playdev != nullptr) {
        log_message(sound_log, "Closing device `%s'", snddata.playdev->name);
        sound_device_t *dev = snddata.playdev;
        // Cleared before the driver's close runs, so a nested call would not close the same device
        // twice.
        snddata.playdev = nullptr;
        if (dev->close != nullptr) {
            dev->close();
        }
    }
    if (snddata.recdev != nullptr) {
        log_message(sound_log, "Closing recording device `%s'", snddata.recdev->name);
        sound_device_t *dev = snddata.recdev;
        snddata.recdev = nullptr;
        if (dev->close != nullptr) {
            dev->close();
        }
    }
    for (sound_s *&psid : snddata.psid) {
        if (psid != nullptr) {
            sound_machine_close(psid);
            psid = nullptr;
        }
    }
    sound_state_changed = 0;
    snddata.prevused = 0;
    snddata.prevfill = 0;
    sdev_open = 0;
    vsync_suspend_speed_eval();
}

// Drops the frames not yet written and starts counting from the present clock; the device stays
// open.
void sound_reset(void) {
    snddata.fclk = maincpu_clk;
    snddata.lastclk = maincpu_clk;
    snddata.wclk = maincpu_clk;
    snddata.bufptr = 0;
    for (sound_s *psid : snddata.psid) {
        if (psid != nullptr) {
            sound_machine_reset(psid, maincpu_clk);
        }
    }
}

int sound_read(WORD addr, int chipno) {
    // Running the engine first brings the chip to the present cycle before it is read. It may also
    // open the device, which sets channels, so the range check has to come after it.
    if (sound_run_sound() != 0 || chipno < 0 || chipno >= snddata.channels) {
        return -1;
    }
    return sound_machine_read(snddata.psid[chipno], addr);
}

// Unlike sound_read, neither advances the engine nor opens a device, so the value is as of the
// last run.
int sound_peek(WORD addr, int chipno) {
    if (!playback_enabled || snddata.playdev == nullptr || chipno < 0 ||
        chipno >= snddata.channels || snddata.psid[chipno] == nullptr) {
        return -1;
    }
    return sound_machine_read(snddata.psid[chipno], addr);
}

void sound_store(WORD addr, BYTE val, int chipno) {
    // Samples up to this cycle are made with the old register contents; the new value counts from
    // here on.
    if (sound_run_sound() != 0 || chipno < 0 || chipno >= snddata.channels) {
        return;
    }
    sound_machine_store(snddata.psid[chipno], addr, val);
    if (snddata.playdev != nullptr && snddata.playdev->dump != nullptr) {
        // A dumping device gets the cycles since the previous dumped store, which is why wclk
        // moves only here and not with lastclk.
        const int i = snddata.playdev->dump(addr, val, maincpu_clk - snddata.wclk);
        snddata.wclk = maincpu_clk;
        if (i != 0) {
            sound_error("store to sounddevice failed.");
        }
    }
}

// Called once per frame. Returns seconds for speed control in cycle based or exact mode with a
// device that reports its space, and 0 in the other cases, including failure.
double sound_flush(int relative_speed) {
    if (!playback_enabled) {
        if (sdev_open) {
            sound_close();
        }
        return 0;
    }
    // Closing is enough here: sound_run_sound below opens the device again with the new settings.
    if (sound_state_changed) {
        if (sdev_open) {
            sound_close();
        }
        sound_state_changed = 0;
    }
    if (suspend_time > 0 && disabletime != 0) {
        const time_t passed = seconds_now() - disabletime;
        // A negative difference means the time source went backwards; ending the pause then avoids
        // a wait of unknown length.
        if (passed < 0 || passed >= suspend_time) {
            disabletime = 0;
        }
    }
    if (sound_run_sound() != 0) {
        return 0;
    }
    // Comes after the run above, so cycles up to now are still rendered with the old step before
    // the new one takes over.
    if (sid_state_changed) {
        if (sid_init() != 0) {
            return 0;
        }
        sid_state_changed = 0;
    }

    sound_device_t *dev = snddata.playdev;
    // In warp mode the frames are thrown away, as a device that reports its space could not keep
    // up. With a recording device they are kept. Returning before sound_resume leaves the device
    // suspended.
    if (warp_mode_enabled && dev->bufferspace != nullptr && snddata.recdev == nullptr) {
        snddata.bufptr = 0;
        return 0;
    }

    sound_resume();
    if (snddata.playdev == nullptr) {
        return 0; // the fade-in failed
    }

    if (dev->flush != nullptr) {
        // The driver gets a text of the first chip's state; the string belongs to this function
        // and is freed whatever flush returns.
        char *state = sound_machine_dump_state(snddata.psid[0]);
        const int i = dev->flush(state);
        lib_free(state);
        if (i != 0) {
            sound_error("cannot flush.");
            return 0;
        }
    }

    // Only whole fragments are written and the rest waits for a later frame. With 2x oversampling,
    // fragments of 512 and 2500 frames, 2048 are taken and fold into 1024.
    int nr = snddata.bufptr - snddata.bufptr % (snddata.oversamplenr * snddata.fragsize);
    if (nr == 0) {
        return 0;
    }
    if (snddata.oversamplenr > 1) {
        nr = downsample(nr);
    }

    if (dev->bufferspace != nullptr) {
        const int space = dev->bufferspace();
        // A space outside 0 to bufsize would make the fill level below meaningless, so it ends
        // sound.
        if (space < 0 || space > snddata.bufsize) {
            log_warning(sound_log, "fragment problems %d %d", space, snddata.bufsize);
            sound_error("fragment problems.");
            return 0;
        }
        const int used = snddata.bufsize - space;
        // With a fragment or less still queued the device is about to run dry. It is topped up
        // with the last sample held, which avoids a jump in the signal.
        if (used <= snddata.fragsize) {
            static time_t prev_drain = -1;
            const time_t now = seconds_now();
            // A second drain within the same second suspends sound if that is enabled; otherwise
            // the refill is simply repeated.
            if (suspend_time > 0 && now == prev_drain) {
                suspendsound("buffer overruns");
                return 0;
            }
            prev_drain = now;
            const int j = snddata.bufsize - snddata.fragsize;
            if (j > 0 && fill_buffer(j, 0) != 0) {
                return 0;
            }
            snddata.prevfill = j;
            log_warning(sound_log, "Buffer drained");
            vsync_sync_reset();
            return 0;
        }
        if (!cycle_based && speed_adjustment_setting == 1) {
            // The fill level just rose because of the refill, not because of drift, so the first
            // comparison after it starts from the present level.
            if (snddata.prevfill) {
                snddata.prevused = used;
            }
            // A rising fill level lengthens the step, so fewer samples are made. With a buffer of
            // 8000 frames and a rise from 4000 to 4800, the factor grows by 1.09.
            snddata.clkfactor *=
                1.0 + 0.9 * (used - snddata.prevused) / static_cast<double>(snddata.bufsize);
        } else if (relative_speed > 0) {
            // At half speed the step halves, so half the cycles still give the same number of
            // samples per real second.
            snddata.clkfactor = relative_speed / 100.0;
        }
        snddata.prevfill = 0;
        snddata.prevused = used;
        if (!cycle_based && speed_adjustment_setting != 2 && snddata.recdev == nullptr) {
            // Steers towards a buffer about five sixths full, where the factor is 1. It ranges
            // from 0.9 when empty, making more samples, to 1.02 when full. Exact mode and
            // recording skip it.
            snddata.clkfactor *= 0.9 + 0.12 * (nr + used) / static_cast<double>(snddata.bufsize);
        }
        snddata.clkstep = snddata.origclkstep * snddata.clkfactor;
        // Compares the samples of one frame with the whole buffer: 20000 cycles at a step of 2
        // make 10000, too many for 8192.
        if (cycles_per_rfsh / snddata.clkstep >= snddata.bufsize) {
            if (suspend_time > 0) {
                suspendsound("running too slow");
            } else {
                sound_error("running too slow.");
            }
            return 0;
        }
        // Cuts the write to the free space as long as the device has more than nr frames queued.
        // If nr is at least used, all of it is written.
        if (space < nr && nr < used) {
            nr = space;
        }
    }

    const size_t count = static_cast<size_t>(nr) * snddata.channels;
    if ((dev->write != nullptr && dev->write(snddata.buffer, count) != 0) ||
        (snddata.recdev != nullptr && snddata.recdev->write != nullptr &&
         snddata.recdev->write(snddata.buffer, count) != 0)) {
        sound_error("write to sounddevice failed.");
        return 0;
    }

    // nr can have become 0 when the device had no space; lastsample then keeps its value.
    if (nr > 0) {
        for (int c = 0; c < snddata.channels; c++) {
            snddata.lastsample[c] = snddata.buffer[(nr - 1) * snddata.channels + c];
        }
    }
    // bufptr has to drop first, as it then gives the size of the rest to move to the front.
    snddata.bufptr -= nr;
    std::memmove(snddata.buffer, snddata.buffer + count,
                 sizeof(SWORD) * static_cast<size_t>(snddata.bufptr) * snddata.channels);

    if (dev->bufferspace != nullptr && (cycle_based || speed_adjustment_setting == 2)) {
        // Asks for the space again, since the write has changed it. With 2048 free, fragments of
        // 512, 100 frames waiting and 22050 Hz, this is 1436 / 22050, about 0.065 s.
        return static_cast<double>(dev->bufferspace() - snddata.fragsize - snddata.bufptr) /
               sample_rate;
    }
    return 0;
}

void sound_suspend(void) {
    if (snddata.playdev == nullptr) {
        return;
    }
    if (snddata.playdev->write != nullptr && !snddata.issuspended &&
        snddata.playdev->need_attenuation) {
        // A failed fade-out has closed the device through sound_error, so playdev must not be used
        // below.
        if (fill_buffer(snddata.fragsize, -1) != 0 || snddata.playdev == nullptr) {
            return;
        }
    }
    // A driver without a suspend function is just marked. If the driver's suspend fails, the mark
    // stays off and playback goes on.
    if (snddata.playdev->suspend == nullptr || snddata.issuspended) {
        snddata.issuspended = 1;
    } else if (snddata.playdev->suspend() == 0) {
        snddata.issuspended = 1;
    }
}

void sound_resume(void) {
    if (snddata.playdev == nullptr || !snddata.issuspended) {
        return;
    }
    // The driver's result becomes the new state: 0 means it runs again, anything else leaves it
    // suspended and sound_flush tries again at a later frame.
    snddata.issuspended = snddata.playdev->resume != nullptr ? snddata.playdev->resume() : 0;
    if (!snddata.issuspended && snddata.playdev->write != nullptr &&
        snddata.playdev->need_attenuation) {
        fill_buffer(snddata.fragsize, 1);
    }
}

// Only a real change makes sound_flush set up the engine again, as that also resets the step
// correction.
void sound_set_relative_speed(int value) {
    if (value != speed_percent) {
        sid_state_changed = 1;
    }
    speed_percent = value;
}

void sound_set_warp_mode(int value) {
    warp_mode_enabled = value;
    if (value) {
        sound_suspend();
    } else {
        sound_resume();
    }
}

// Brings the engines up to the present cycle, so that their state matches the CPU clock.
void sound_snapshot_prepare(void) {
    sound_run_sound();
}

void sound_snapshot_finish(void) {
    snddata.lastclk = maincpu_clk;
}

// Samples due since the last one made, in steps of clkstep. Gives 0 before sid_init has set the
// step or when fclk is ahead, and is capped to fit an int.
int sound_sample_position(void) {
    if (snddata.clkstep == 0.0) {
        return 0;
    }
    const double pos = (static_cast<double>(maincpu_clk) - snddata.fclk) / snddata.clkstep;
    return pos > 0.0 ? static_cast<int>(std::min(pos, 1e9)) : 0;
}

struct sound_s *sound_get_psid(unsigned int channel) {
    // The index is unsigned, so a negative argument becomes large and gives null too.
    return channel < 2 ? snddata.psid[channel] : nullptr;
}

sound_device_t *sound_get_device(const char *name) {
    // The null check is needed because find_device would answer a null name with the first device.
    return name != nullptr ? find_device(name) : nullptr;
}

const snddata_t *sound_get_snddata(void) {
    return &snddata;
}

void sound_set_seconds_func(sound_seconds_func_t func) {
    seconds_func = func;
}
