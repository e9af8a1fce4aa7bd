// A stand-in for the Open Sound System playback device on hosts that have
// none: open/ioctl/write/close on "/dev/dsp", a blocking write into a buffer
// of fragments, and a back end that consumes it at the sample rate (SDL2
// audio where a device opens, else a null sink timed by the host clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/types.h>

#include "types.h"

// The requests, encoded as the Linux ioctl numbers of the Open Sound System:
// direction in bits 30-31 (1 write, 2 read, 3 both), argument size in bits
// 16-29, the group letter 'P' in bits 8-15 and the request number below.
constexpr unsigned long oss_request(unsigned long dir, unsigned long nr, unsigned long size) {
    return (dir << 30) | (size << 16) | (static_cast<unsigned long>('P') << 8) | nr;
}

// The answer of SNDCTL_DSP_GETOSPACE: whole fragments free, fragments in the
// buffer, bytes per fragment and bytes free.
struct audio_buf_info {
    int fragments;
    int fragstotal;
    int fragsize;
    int bytes;
};

constexpr unsigned long SNDCTL_DSP_SPEED = oss_request(3, 2, sizeof(int));
constexpr unsigned long SNDCTL_DSP_SETFMT = oss_request(3, 5, sizeof(int));
constexpr unsigned long SNDCTL_DSP_CHANNELS = oss_request(3, 6, sizeof(int));
constexpr unsigned long SNDCTL_DSP_POST = oss_request(0, 8, 0);
constexpr unsigned long SNDCTL_DSP_SETFRAGMENT = oss_request(3, 10, sizeof(int));
constexpr unsigned long SNDCTL_DSP_GETOSPACE = oss_request(2, 12, sizeof(audio_buf_info));

// Sample formats of SNDCTL_DSP_SETFMT.
constexpr int AFMT_U8 = 0x08;
constexpr int AFMT_S16_LE = 0x10;

// The calls, with the meaning and results of their C library namesakes
// (-1 and errno on failure). Only "/dev/dsp" exists; one open at a time.
int oss_open(const char *path, int flags);
int oss_ioctl(int fd, unsigned long request, void *arg);
ssize_t oss_write(int fd, const void *buf, size_t count);
int oss_close(int fd);
int oss_path_exists(const char *path);

// The back end consuming the output.
enum class oss_backend_t { automatic, null_sink };

// Test seams. A set reply replaces the device's answer to that request (for
// SNDCTL_DSP_GETOSPACE: the free byte count); a set failure makes it fail
// with that errno. oss_reset undoes every seam and puts "/dev/dsp" back.
void oss_set_reply(unsigned long request, int value);
void oss_set_failure(unsigned long request, int error);
void oss_fail_writes(int count, int error); // the next `count` writes fail
void oss_remove_path(const char *path);
void oss_set_backend(oss_backend_t backend);
void oss_set_clock(uint64_t (*microseconds)(void)); // null: the host's clock
void oss_capture_writes(std::vector<BYTE> *sink);   // every byte written, appended
void oss_reset(void);
// Bytes waiting in the device buffer.
long oss_queued_bytes(void);
// The argument of the last such request (before the device's answer), or -1.
int oss_last_argument(unsigned long request);
