// "uss": the Open Sound System playback device, the only real-time output.
// 16-bit signed samples, or unsigned 8-bit ones where the device or "USS8BIT"
// asks for them; mono is written as stereo to a stereo-only device.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include "arch/unix/oss/oss.h"
#include "log.h"
#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

// Negative while no device is open; uss_close tests this before closing.
int uss_fd = -1;
int uss_8bit = 0;
// Set when the core plays mono but the device granted only stereo.
int uss_duplicate = 0;
int uss_fragsize = 0;
// Device buffer size in frames, the upper limit of what uss_bufferspace reports.
int uss_bufsize = 0;
// Channels the device plays, not the core's count: 2 while duplicating.
int uss_channels = 0;
SWORD uss_buffer[SOUND_BUFFER_SAMPLES];

void uss_close(void) {
    if (uss_fd >= 0) {
        oss_close(uss_fd);
    }
    uss_fd = -1;
    uss_fragsize = 0;
    uss_duplicate = 0;
    uss_8bit = 0;
    uss_bufsize = 0;
}

// Common exit for failures after the open. uss_close also clears the mode flags, which uss_init
// only ever sets, so a later attempt starts from 16-bit without duplication.
int uss_fail(void) {
    uss_close();
    return 1;
}

// Settles format, channels, rate and fragments in that order; the fragment request depends on the
// sample width chosen first. The pointers carry the wishes in and the granted values out.
int uss_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels) {
    const char *path = param;
    if (path == nullptr) {
        if (oss_path_exists("/dev/dsp")) {
            path = "/dev/dsp";
        } else if (oss_path_exists("/dev/sound/dsp")) {
            path = "/dev/sound/dsp";
        } else {
            log_message(LOG_DEFAULT, "Did not find any uss device");
            return 1;
        }
    }
    uss_fd = oss_open(path, O_WRONLY);
    if (uss_fd < 0) {
        uss_fd = -1;
        log_message(LOG_DEFAULT, "Cannot open '%s' for writing", path);
        return 1;
    }

    int format = AFMT_S16_LE;
    // The driver writes back the format it picked, so a successful call alone does not prove that
    // 16-bit was accepted.
    if (oss_ioctl(uss_fd, SNDCTL_DSP_SETFMT, &format) < 0 || format != AFMT_S16_LE ||
        std::getenv("USS8BIT") != nullptr) {
        format = AFMT_U8;
        if (oss_ioctl(uss_fd, SNDCTL_DSP_SETFMT, &format) < 0 || format != AFMT_U8) {
            log_message(LOG_DEFAULT, "SNDCTL_DSP_SETFMT failed");
            return uss_fail();
        }
        log_message(LOG_DEFAULT, "Playing 8bit sample");
        uss_8bit = 1;
    }

    int granted = *channels;
    const int rc = oss_ioctl(uss_fd, SNDCTL_DSP_CHANNELS, &granted);
    if (rc >= 0 && *channels == 1 && granted == 2) {
        // Stereo only: the core stays mono and every sample goes out twice.
        uss_duplicate = 1;
    } else if (rc < 0 || granted != *channels) {
        // Any other mismatch falls back to mono, and the core learns of it through *channels.
        log_message(LOG_DEFAULT, "SNDCTL_DSP_CHANNELS failed");
        *channels = 1;
        granted = 1;
        if (oss_ioctl(uss_fd, SNDCTL_DSP_CHANNELS, &granted) < 0 || granted != 1) {
            return uss_fail();
        }
    }

    // The device may settle on a nearby rate, which is handed back to the caller.
    int rate = *speed;
    if (oss_ioctl(uss_fd, SNDCTL_DSP_SPEED, &rate) < 0 || rate <= 0) {
        log_message(LOG_DEFAULT, "SNDCTL_DSP_SPEED failed");
        return uss_fail();
    }
    *speed = rate;

    // Smallest power of two that holds *fragsize, as an exponent: 512 gives 9, and so does 500.
    int shift = 1;
    if (*fragsize > 2) {
        shift = 2;
        while ((1 << shift) < *fragsize && shift < 30) {
            shift++;
        }
    }
    // The device counts bytes: a 16-bit frame is twice as long.
    const int request = (*fragnr << 16) + shift + (uss_8bit ? 0 : 1);
    // Fragment count in the high 16 bits, exponent of the byte size in the low ones. Eight 16-bit
    // fragments of 512 give 0x8000A, that is 8 and 1024 bytes.
    int answer = request;
    if (oss_ioctl(uss_fd, SNDCTL_DSP_SETFRAGMENT, &answer) < 0 ||
        (answer & 0xFFFF) != (request & 0xFFFF)) {
        log_message(LOG_DEFAULT, "SNDCTL_DSP_SETFRAGMENT failed");
        return uss_fail();
    }
    // The size had to match exactly, but a smaller count is accepted as long as at least three
    // fragments remain.
    if (answer != request) {
        const int count = static_cast<int>(static_cast<unsigned int>(answer) >> 16);
        if (count > *fragnr) {
            log_message(LOG_DEFAULT, "SNDCTL_DSP_SETFRAGMENT: too many fragments");
            return uss_fail();
        }
        *fragnr = count;
        if (count <= 2) {
            log_message(LOG_DEFAULT, "SNDCTL_DSP_SETFRAGMENT: too few fragments");
            return uss_fail();
        }
    }

    uss_bufsize = *fragsize * *fragnr;
    uss_fragsize = *fragsize;
    uss_channels = granted;
    return 0;
}

// Writes every byte, waiting while the device is full; a signal that breaks
// in before anything was written is no failure.
int uss_write_bytes(const BYTE *p, size_t total) {
    size_t done = 0;
    while (done < total) {
        const ssize_t n = oss_write(uss_fd, p + done, total - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Nothing accepted and no error: trying again could loop forever.
        if (n == 0) {
            return 1;
        }
        if (n < 0) {
            std::perror("uss_write");
            return 1;
        }
        // A short write is normal; the loop goes on with the rest.
        done += static_cast<size_t>(n);
    }
    return 0;
}

int uss_write(SWORD *pbuf, size_t nr) {
    if (!uss_duplicate && !uss_8bit) {
        return nr == 0 ? 0 : uss_write_bytes(reinterpret_cast<const BYTE *>(pbuf), nr * 2);
    }
    // Converted in the static buffer, a block at a time.
    const size_t block = SOUND_BUFFER_SAMPLES / 2;
    // Half the buffer per block leaves room for doubling: 32768 samples become 65536.
    for (size_t first = 0; first < nr; first += block) {
        const size_t count = std::min(block, nr - first);
        const SWORD *src = pbuf + first;
        size_t samples = count;
        if (uss_duplicate) {
            for (size_t i = 0; i < count; i++) {
                uss_buffer[i * 2] = src[i];
                uss_buffer[i * 2 + 1] = src[i];
            }
            src = uss_buffer;
            samples = count * 2;
        }
        size_t bytes = samples * 2;
        if (uss_8bit) {
            // Signed 16-bit to unsigned 8-bit: the sample over 256 (toward zero)
            // plus 128. In place, byte i is written after sample i was read.
            BYTE *dst = reinterpret_cast<BYTE *>(uss_buffer);
            for (size_t i = 0; i < samples; i++) {
                // -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
                dst[i] = static_cast<BYTE>(src[i] / 256 + 128);
            }
            bytes = samples;
        }
        // At least one conversion ran to get here, so the data is in uss_buffer even when src
        // still points at the caller's samples.
        if (uss_write_bytes(reinterpret_cast<const BYTE *>(uss_buffer), bytes) != 0) {
            return 1;
        }
    }
    return 0;
}

// Turns free bytes into frames: 8192 bytes are 4096 16-bit samples, or 2048 frames on two
// channels. A failed query gives -1, a negative byte count 0.
int uss_bufferspace(void) {
    audio_buf_info info;
    if (oss_ioctl(uss_fd, SNDCTL_DSP_GETOSPACE, &info) < 0) {
        log_message(LOG_DEFAULT, "SNDCTL_DSP_GETOSPACE failed");
        return -1;
    }
    unsigned int bytes = 0;
    if (info.bytes < 0) {
        log_message(LOG_DEFAULT, "GETOSPACE: bytes < 0");
    } else {
        bytes = static_cast<unsigned int>(info.bytes);
    }
    if (!uss_8bit) {
        bytes /= 2;
    }
    const int frames = uss_channels > 0 ? static_cast<int>(bytes / uss_channels) : 0;
    if (frames > uss_bufsize) {
        log_message(LOG_DEFAULT, "GETOSPACE: bytes > bufsize");
        return uss_bufsize;
    }
    return frames;
}

// Tells the driver that a pause in output is coming; the device stays open and keeps its settings.
int uss_suspend(void) {
    if (oss_ioctl(uss_fd, SNDCTL_DSP_POST, nullptr) < 0) {
        log_message(LOG_DEFAULT, "SNDCTL_DSP_POST failed");
        return 1;
    }
    return 0;
}

sound_device_t uss_device = {"uss",           uss_init,  uss_write,   nullptr, nullptr,
                             uss_bufferspace, uss_close, uss_suspend, nullptr, 1};

} // namespace

int sound_init_uss_device(void) {
    return sound_register_device(&uss_device);
}
