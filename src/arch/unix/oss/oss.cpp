// The playback device stand-in: a configurable buffer of fragments that the
// back end drains at the sample rate, SDL2 audio when a device opens, else a
// null sink that counts the host clock's microseconds as played frames.
#include "arch/unix/oss/oss.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "log.h"

#ifdef ZELM_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

constexpr int oss_fd_number = 0x4F55; // an fd no host file will have
const char oss_path[] = "/dev/dsp";

// State of the one device. oss_open assigns a fresh copy, so the defaults here are what a client
// gets when it writes without any set-up request: mono, 8 bits, 8000 frames a second.
struct oss_device_s {
    bool open = false;
    int format = AFMT_U8; // the power-up format of the device
    int channels = 1;
    int rate = 8000;
    int frag_shift = 12; // bytes per fragment, as a power of two
    int frag_count = 16;
    bool started = false;
    // Null sink: bytes queued and the clock stamp they were counted at.
    double queued = 0.0;
    uint64_t stamp = 0;
#ifdef ZELM_HAVE_SDL2
    SDL_AudioDeviceID sdl_dev = 0;
    std::vector<BYTE> ring;
    size_t ring_head = 0;
    // Once the SDL device runs, its callback changes ring_head and ring_fill on the audio thread,
    // so other code touches them between SDL_LockAudioDevice and SDL_UnlockAudioDevice.
    size_t ring_fill = 0;
#endif
};

oss_device_s dev;

// seams
std::map<unsigned long, int> replies;
// Request number to the errno it fails with. These seams live outside dev, so opening the device
// does not clear them.
std::map<unsigned long, int> failures;
std::map<unsigned long, int> last_arguments;
int write_failures = 0;
int write_failure_errno = 0;
bool path_present = true;
oss_backend_t backend_choice = oss_backend_t::automatic;
uint64_t (*clock_func)(void) = nullptr;
std::vector<BYTE> *capture = nullptr;

// The steady clock does not jump when the host's time of day is set, so elapsed time stays usable
// as played time.
uint64_t now_us(void) {
    if (clock_func != nullptr) {
        return clock_func();
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Sixteen-bit stereo gives 2 * 2 = 4 bytes, 8-bit mono 1.
int bytes_per_frame(void) {
    return (dev.format == AFMT_S16_LE ? 2 : 1) * dev.channels;
}

// With the defaults this is 4096 * 16 = 65536 bytes.
long buffer_bytes(void) {
    return (1L << dev.frag_shift) * dev.frag_count;
}

#ifdef ZELM_HAVE_SDL2
// The audio drivers SDL probes (alsa-lib above all) print their own complaints on standard
// error, "ALSA lib ... Unknown PCM default" and the like: that is no message of this
// program, so standard error points at /dev/null while SDL opens and closes audio.
struct stderr_muted_s {
    int saved = -1;
    stderr_muted_s() {
        // Text already buffered belongs to the real standard error, so it goes out before the
        // redirection.
        std::fflush(stderr);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) {
            return;
        }
        // The lowest number allowed is 3, so the copy cannot land on a standard descriptor that
        // happens to be closed. If the copy fails, saved stays -1 and nothing is redirected.
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0) {
            dup2(null_fd, STDERR_FILENO);
        }
        ::close(null_fd);
    }
    ~stderr_muted_s() {
        if (saved >= 0) {
            // Flushed while still redirected; otherwise leftover buffered complaints would appear
            // after the restore.
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    }
    // A copy would restore and close the same descriptor a second time.
    stderr_muted_s(const stderr_muted_s &) = delete;
    stderr_muted_s &operator=(const stderr_muted_s &) = delete;
};

// Runs on SDL's audio thread with the device locked by SDL. It takes at most what the ring holds,
// in two pieces when the data wraps: with a ring of 65536, head 65000 and 2048 bytes wanted, it
// copies 536, moves the head to 0 and copies the other 1512.
void sdl_callback(void * /*userdata*/, Uint8 *stream, int len) {
    size_t n = std::min(static_cast<size_t>(len), dev.ring_fill);
    size_t done = 0;
    while (done < n) {
        const size_t chunk = std::min(n - done, dev.ring.size() - dev.ring_head);
        std::memcpy(stream + done, dev.ring.data() + dev.ring_head, chunk);
        dev.ring_head = (dev.ring_head + chunk) % dev.ring.size();
        done += chunk;
    }
    dev.ring_fill -= n;
    // An empty buffer plays silence.
    std::memset(stream + n, dev.format == AFMT_U8 ? 0x80 : 0, static_cast<size_t>(len) - n);
}

void sdl_stop(void) {
    if (dev.sdl_dev != 0) {
        stderr_muted_s muted;
        // Closing ends the callbacks, so a later sdl_start can resize the ring without racing
        // them.
        SDL_CloseAudioDevice(dev.sdl_dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        dev.sdl_dev = 0;
    }
}

bool sdl_start(void) {
    if (backend_choice == oss_backend_t::null_sink) {
        return false;
    }
    stderr_muted_s muted;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = dev.rate;
    want.format = dev.format == AFMT_S16_LE ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(dev.channels);
    // The callback size is one fragment counted in frames: 4096 bytes of 16-bit stereo give 1024.
    // The limits keep tiny fragments from asking for fewer than 64 frames, and the largest ones
    // within 16 bits.
    want.samples =
        static_cast<Uint16>(std::clamp((1 << dev.frag_shift) / bytes_per_frame(), 64, 8192));
    want.callback = sdl_callback;
    SDL_AudioSpec have;
    // The last 0 allows no changes to the format, so SDL converts where the hardware differs and
    // the ring keeps holding bytes in dev.format at dev.rate.
    dev.sdl_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev.sdl_dev == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // The device opens paused, so the ring can be set up here without the lock. Unpausing has to
    // come after it.
    dev.ring.assign(static_cast<size_t>(buffer_bytes()), 0);
    dev.ring_head = 0;
    dev.ring_fill = 0;
    SDL_PauseAudioDevice(dev.sdl_dev, 0);
    char *name = nullptr;
    SDL_AudioSpec device_format;
    const bool named = SDL_GetDefaultAudioInfo(&name, &device_format, 0) == 0 && name != nullptr;
    const char *driver = SDL_GetCurrentAudioDriver();
    log_message(LOG_DEFAULT, "Sound plays through the SDL audio device `%s' (driver %s).",
                named ? name : "default", driver != nullptr ? driver : "unknown");
    SDL_free(name);
    return true;
}
#endif

// The back end starts at the first use after the set-up requests.
void start(void) {
    // Starting late lets the format, rate and fragment requests arrive first. Further calls do
    // nothing until stop clears the flag.
    if (dev.started) {
        return;
    }
    dev.started = true;
#ifdef ZELM_HAVE_SDL2
    if (sdl_start()) {
        return;
    }
#endif
    log_message(LOG_DEFAULT, "Sound plays through the null sink (no audio device), paced by "
                             "the host clock.");
    // The stamp is taken now, so time that passed before the start does not count as played.
    dev.queued = 0.0;
    dev.stamp = now_us();
}

// Bytes still buffered are dropped. The settings in dev stay, and the next call of queued starts a
// back end with them.
void stop(void) {
#ifdef ZELM_HAVE_SDL2
    sdl_stop();
#endif
    dev.started = false;
    dev.queued = 0.0;
}

// Bytes in the buffer now, after what the back end has played.
long queued(void) {
    // Even a question about free space starts the back end. oss_write depends on this: it calls
    // queued before enqueue, so the ring exists by then.
    start();
#ifdef ZELM_HAVE_SDL2
    if (dev.sdl_dev != 0) {
        SDL_LockAudioDevice(dev.sdl_dev);
        const long n = static_cast<long>(dev.ring_fill);
        SDL_UnlockAudioDevice(dev.sdl_dev);
        return n;
    }
#endif
    const uint64_t t = now_us();
    // A clock that stands still or goes back drains nothing; the stamp still follows it, so
    // counting resumes from the new time.
    if (t > dev.stamp) {
        // Microseconds times bytes per second, over a million: 1000 us at 44100 Hz in 16-bit
        // stereo play 176.4 bytes.
        const double played =
            static_cast<double>(t - dev.stamp) * dev.rate * bytes_per_frame() / 1e6;
        dev.queued = std::max(0.0, dev.queued - played);
    }
    dev.stamp = t;
    // Rounds up, so a partly played byte still takes space: 823.6 queued bytes count as 824.
    return static_cast<long>(dev.queued + 0.999);
}

// The caller must make sure that n fits in the free space; nothing is checked here, and a larger n
// would overwrite unplayed bytes in the ring. oss_write limits each portion accordingly.
void enqueue(const BYTE *p, size_t n) {
    if (capture != nullptr) {
        capture->insert(capture->end(), p, p + n);
    }
#ifdef ZELM_HAVE_SDL2
    if (dev.sdl_dev != 0) {
        SDL_LockAudioDevice(dev.sdl_dev);
        for (size_t i = 0; i < n; i++) {
            dev.ring[(dev.ring_head + dev.ring_fill + i) % dev.ring.size()] = p[i];
        }
        dev.ring_fill += n;
        SDL_UnlockAudioDevice(dev.sdl_dev);
        return;
    }
#endif
    dev.queued += static_cast<double>(n);
}

// A set-up request after output has begun starts the back end anew.
void reconfigure(void) {
    if (dev.started) {
        stop();
    }
}

// Stores the answer in the caller's argument. A scripted reply changes only what is reported: with
// a reply of 48000 to a speed request for 44100, dev.rate remains 44100.
int answer(unsigned long request, int *arg, int value) {
    const auto r = replies.find(request);
    *arg = r != replies.end() ? r->second : value;
    return 0;
}

} // namespace

int oss_open(const char *path, int flags) {
    if (path == nullptr || !path_present || std::strcmp(path, oss_path) != 0) {
        errno = ENOENT;
        return -1;
    }
    // Only the access mode is compared, so extra flags such as O_NONBLOCK are accepted, though
    // writes block all the same.
    if ((flags & O_ACCMODE) != O_WRONLY) {
        errno = EINVAL;
        return -1;
    }
    if (dev.open) {
        errno = EBUSY;
        return -1;
    }
    dev = oss_device_s{};
    dev.open = true;
    return oss_fd_number;
}

int oss_ioctl(int fd, unsigned long request, void *arg) {
    if (fd != oss_fd_number || !dev.open) {
        errno = EBADF;
        return -1;
    }
    // A scripted failure comes first, so the failing request neither changes the device nor is
    // recorded in last_arguments.
    const auto f = failures.find(request);
    if (f != failures.end()) {
        errno = f->second;
        return -1;
    }
    if (request != SNDCTL_DSP_POST && arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    int *value = static_cast<int *>(arg);
    // POST takes no argument and GETOSPACE only fills one in, so neither has a value to record.
    if (request != SNDCTL_DSP_POST && request != SNDCTL_DSP_GETOSPACE) {
        last_arguments[request] = *value;
    }
    switch (request) {
    case SNDCTL_DSP_SETFMT:
        reconfigure();
        // An unsupported format leaves the current one in place, and the caller learns that from
        // the answer, not from an error.
        if (*value == AFMT_U8 || *value == AFMT_S16_LE) {
            dev.format = *value;
        }
        return answer(request, value, dev.format);
    case SNDCTL_DSP_CHANNELS:
        reconfigure();
        dev.channels = *value == 1 ? 1 : 2;
        return answer(request, value, dev.channels);
    case SNDCTL_DSP_SPEED:
        reconfigure();
        dev.rate = std::clamp(*value, 4000, 192000);
        return answer(request, value, dev.rate);
    case SNDCTL_DSP_SETFRAGMENT: {
        reconfigure();
        // The low half is the fragment size as a power of two, the high half the number of
        // fragments: 0x0004000B asks for 4 fragments of 2048 bytes, a buffer of 8192.
        const unsigned int req = static_cast<unsigned int>(*value);
        dev.frag_shift = std::clamp(static_cast<int>(req & 0xFFFF), 4, 16);
        dev.frag_count = std::clamp(static_cast<int>(req >> 16), 2, 256);
        const auto r = replies.find(request);
        if (r != replies.end()) {
            // A granted answer is what the device then uses.
            const unsigned int granted = static_cast<unsigned int>(r->second);
            dev.frag_shift = std::clamp(static_cast<int>(granted & 0xFFFF), 4, 16);
            dev.frag_count = std::clamp(static_cast<int>(granted >> 16), 2, 256);
        }
        return answer(request, value, (dev.frag_count << 16) | dev.frag_shift);
    }
    case SNDCTL_DSP_GETOSPACE: {
        auto *info = static_cast<audio_buf_info *>(arg);
        const long free_bytes = std::max(0L, buffer_bytes() - queued());
        const auto r = replies.find(request);
        // A scripted reply replaces the free byte count, and the whole fragments follow from it:
        // 5000 bytes with fragments of 4096 give 1. A negative reply gives 0 fragments.
        info->bytes = r != replies.end() ? r->second : static_cast<int>(free_bytes);
        info->fragsize = 1 << dev.frag_shift;
        info->fragstotal = dev.frag_count;
        info->fragments = std::max(0, info->bytes) >> dev.frag_shift;
        return 0;
    }
    case SNDCTL_DSP_POST:
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

ssize_t oss_write(int fd, const void *buf, size_t count) {
    if (fd != oss_fd_number || !dev.open) {
        errno = EBADF;
        return -1;
    }
    // Each failing write uses up one count and takes none of its bytes.
    if (write_failures > 0) {
        write_failures--;
        errno = write_failure_errno;
        return -1;
    }
    const BYTE *p = static_cast<const BYTE *>(buf);
    size_t done = 0;
    // Blocking: wait while the buffer is full.
    while (done < count) {
        const long space = buffer_bytes() - queued();
        if (space <= 0) {
            // With a substituted clock there is no sleep: every pass asks the clock again, so with
            // the null sink that clock must advance by itself for the wait to end.
            if (clock_func == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }
        // A write larger than the free space goes in by portions: with 60000 of 65536 bytes
        // queued, a write of 10000 first puts in 5536 and the rest as the buffer drains.
        const size_t n = std::min(count - done, static_cast<size_t>(space));
        enqueue(p + done, n);
        done += n;
    }
    return static_cast<ssize_t>(count);
}

int oss_close(int fd) {
    if (fd != oss_fd_number || !dev.open) {
        errno = EBADF;
        return -1;
    }
    // Closing does not wait for the buffer to play out.
    stop();
    dev.open = false;
    return 0;
}

int oss_path_exists(const char *path) {
    return path != nullptr && path_present && std::strcmp(path, oss_path) == 0;
}

void oss_set_reply(unsigned long request, int value) {
    replies[request] = value;
}

void oss_set_failure(unsigned long request, int error) {
    if (error == 0) {
        failures.erase(request);
    } else {
        failures[request] = error;
    }
}

void oss_fail_writes(int count, int error) {
    write_failures = count;
    write_failure_errno = error;
}

void oss_remove_path(const char *path) {
    if (path != nullptr && std::strcmp(path, oss_path) == 0) {
        path_present = false;
    }
}

void oss_set_backend(oss_backend_t backend) {
    backend_choice = backend;
}

void oss_set_clock(uint64_t (*microseconds)(void)) {
    clock_func = microseconds;
    // The old stamp came from another clock, and the difference between the two would count as
    // played time.
    if (dev.started) {
        dev.stamp = now_us();
    }
}

void oss_capture_writes(std::vector<BYTE> *sink) {
    capture = sink;
}

void oss_reset(void) {
    replies.clear();
    last_arguments.clear();
    failures.clear();
    write_failures = 0;
    path_present = true;
    backend_choice = oss_backend_t::automatic;
    clock_func = nullptr;
    capture = nullptr;
}

long oss_queued_bytes(void) {
    // The check keeps a closed device from being started by queued.
    return dev.open ? queued() : 0;
}

int oss_last_argument(unsigned long request) {
    const auto a = last_arguments.find(request);
    return a != last_arguments.end() ? a->second : -1;
}
