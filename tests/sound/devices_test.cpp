// The output devices: the WAV header and its patched lengths, raw files, the
// register dump's lines, and the OSS device's set-up, sample conversion and
// buffer queries against the playback-device layer, whose null sink drains
// at the sample rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "arch/unix/oss/oss.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "sound.h"
#include "sound_testenv.h"

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows as a failed
// comparison.
std::vector<BYTE> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// Runs from the highest byte down: F4 07 00 00 gives 0x7F4, or 2036. The caller keeps at + len
// within the vector; nothing here checks it.
DWORD le(const std::vector<BYTE> &b, size_t at, int len) {
    DWORD v = 0;
    for (int i = len - 1; i >= 0; i--) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

uint64_t fake_us = 0;
uint64_t fake_clock(void) {
    return fake_us;
}
// A clock that moves on by a millisecond at every look, as a waiting writer sees it.
uint64_t ticking_clock(void) {
    // The step is taken before the value is returned, so a loop that waits for time to pass comes
    // to an end without any real waiting.
    return fake_us += 1000;
}

struct SoundDevices : ::testing::Test {
    static void SetUpTestSuite() { sound_testenv_setup(); }
    void SetUp() override { sound_testenv_reset(); }
    void TearDown() override {
        // Done here as well as in the test, because a failed ASSERT leaves the test early and the
        // variable would reach later ones.
        unsetenv("USS8BIT");
        sound_testenv_reset();
    }
    static sound_device_t *device(const char *name) {
        sound_device_t *d = sound_get_device(name);
        EXPECT_NE(d, nullptr) << name;
        return d;
    }
    // The OSS device opened for 16 fragments of 512 frames at 22050 Hz.
    static int uss_open(int channels = 1) {
        int speed = 22050, fragsize = 512, fragnr = 16;
        // A null argument takes the default device path. The granted speed and sizes end with this
        // function, so tests that check them call init themselves.
        return device("uss")->init(nullptr, &speed, &fragsize, &fragnr, &channels);
    }
    sched_tmpdir_t dir;
};

TEST_F(SoundDevices, RegistryOrderAndTheirOperations) {
    // An operation a device lacks is a null pointer, so a caller has to test for it first; the
    // rows compare presence alone. Each of the six has a write, and none has a resume.
    struct {
        const char *name;
        bool init, dump, flush, bufferspace, close, suspend;
        int attenuation;
    } const rows[] = {
        {"uss", true, false, false, true, true, true, 1},
        {"dummy", false, false, false, false, false, false, 0},
        {"fs", true, false, false, false, true, false, 0},
        {"speed", false, false, false, false, false, false, 0},
        {"dump", true, true, true, false, true, false, 0},
        {"wav", true, false, false, false, true, false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        sound_device_t *d = device(r.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->init != nullptr, r.init);
        EXPECT_NE(d->write, nullptr);
        EXPECT_EQ(d->dump != nullptr, r.dump);
        EXPECT_EQ(d->flush != nullptr, r.flush);
        EXPECT_EQ(d->bufferspace != nullptr, r.bufferspace);
        EXPECT_EQ(d->close != nullptr, r.close);
        EXPECT_EQ(d->suspend != nullptr, r.suspend);
        EXPECT_EQ(d->resume, nullptr);
        EXPECT_EQ(d->need_attenuation, r.attenuation);
    }
    // The lookup ignores case and gives back the same record.
    EXPECT_EQ(sound_get_device("USS"), device("uss"));
}

TEST_F(SoundDevices, WavHeaderLengthsArePatchedAtClose) {
    struct {
        int channels;
        DWORD byte_rate;
        DWORD align;
    } const cases[] = {{1, 44100, 2}, {2, 88200, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string path = dir.file("out.wav");
        sound_device_t *wav = device("wav");
        int speed = 22050, fragsize = 512, fragnr = 16, channels = c.channels;
        ASSERT_EQ(wav->init(path.c_str(), &speed, &fragsize, &fragnr, &channels), 0);
        EXPECT_EQ(channels, c.channels);
        std::vector<SWORD> samples(1000);
        for (size_t i = 0; i < samples.size(); i++) {
            // The values climb from -30000 and pass 32767 near the end, where the cast wraps:
            // sample 999 is 34935, stored as -30601. Both signs and differing high bytes are thus
            // covered.
            samples[i] = static_cast<SWORD>(i * 65 - 30000);
        }
        // With two writes the patched lengths have to add up both. The count is in samples, not
        // frames, so stereo gets 500 frames from the same 1000.
        ASSERT_EQ(wav->write(samples.data(), 600), 0);
        ASSERT_EQ(wav->write(samples.data() + 600, 400), 0);
        wav->close();

        const std::vector<BYTE> f = read_file(path);
        // 44 bytes of header and 1000 samples of two bytes. The RIFF length leaves out the first 8
        // bytes (2036) and the data length the whole header (2000).
        ASSERT_EQ(f.size(), 2044u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(le(f, 4, 4), 2036u);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(f, 16, 4), 16u);
        EXPECT_EQ(le(f, 20, 2), 1u);
        EXPECT_EQ(le(f, 22, 2), static_cast<DWORD>(c.channels));
        EXPECT_EQ(le(f, 24, 4), 22050u);
        EXPECT_EQ(le(f, 28, 4), c.byte_rate);
        EXPECT_EQ(le(f, 32, 2), c.align);
        EXPECT_EQ(le(f, 34, 2), 16u);
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        EXPECT_EQ(le(f, 40, 4), 2000u);
        EXPECT_EQ(static_cast<SWORD>(le(f, 44, 2)), samples[0]);
        EXPECT_EQ(static_cast<SWORD>(le(f, 2042, 2)), samples[999]);
    }
}

TEST_F(SoundDevices, FileDevicesThatCannotOpenFail) {
    for (const char *name : {"wav", "fs", "dump"}) {
        SCOPED_TRACE(name);
        int speed = 22050, fragsize = 512, fragnr = 16, channels = 1;
        const std::string path = dir.file("no/such/dir/file");
        EXPECT_EQ(device(name)->init(path.c_str(), &speed, &fragsize, &fragnr, &channels), 1);
    }
}

TEST_F(SoundDevices, RawFileIsMonoSampleData) {
    const std::string path = dir.file("out.raw");
    sound_device_t *fs = device("fs");
    int speed = 22050, fragsize = 512, fragnr = 16, channels = 2;
    ASSERT_EQ(fs->init(path.c_str(), &speed, &fragsize, &fragnr, &channels), 0);
    // Two channels were asked for; init writes the granted number back, and the caller has to go
    // by it.
    EXPECT_EQ(channels, 1);
    SWORD samples[3] = {1, -2, 0x1234};
    ASSERT_EQ(fs->write(samples, 3), 0);
    fs->close();
    EXPECT_EQ(read_file(path), (std::vector<BYTE>{1, 0, 0xFE, 0xFF, 0x34, 0x12}));
}

TEST_F(SoundDevices, DumpRecordsTheFirstChipsWritesWithTheirGaps) {
    const std::string path = dir.file("regs.sid");
    ASSERT_EQ(resources_set_value_string("SoundDeviceName", "dump"), 0);
    ASSERT_EQ(resources_set_value_string("SoundDeviceArg", path.c_str()), 0);
    ASSERT_EQ(resources_set_value("SidStereo", 1), 0);
    ASSERT_EQ(sound_open(), 0); // one channel: the second chip is not heard
    maincpu_clk += 150;
    sound_store(24, 15, 0);
    maincpu_clk += 7;
    // The second chip's write leaves no line and does not restart the count: the next gap is 7 + 3
    // = 10 cycles.
    sound_store(1, 2, 1);
    maincpu_clk += 3;
    sound_store(4, 0x41, 0);
    maincpu_clk += 19656;
    sound_flush(100); // the engine's state text after its 443 samples
    sound_close();
    const std::vector<BYTE> f = read_file(path);
    // Each write's line holds the gap since the last recorded write, the register and the value in
    // decimal, 0x41 as 65. The 443 comes from 150 + 10 + 19656 cycles: 19816 * 22050 / 985248 =
    // 443.5, cut down.
    EXPECT_EQ(std::string(f.begin(), f.end()), "150 24 15\n10 4 65\n#ramp 443\n");
}

TEST_F(SoundDevices, OssSampleConversion) {
    std::vector<BYTE> bytes;
    oss_capture_writes(&bytes);
    SWORD samples[3] = {0, -32768, 32767};

    // 16-bit little-endian as handed over.
    ASSERT_EQ(uss_open(), 0);
    ASSERT_EQ(device("uss")->write(samples, 3), 0);
    EXPECT_EQ(bytes, (std::vector<BYTE>{0, 0, 0x00, 0x80, 0xFF, 0x7F}));
    device("uss")->close();

    // "USS8BIT": unsigned 8-bit.
    bytes.clear();
    // Set before the opening, since the message logged there shows that the choice is made at that
    // point.
    setenv("USS8BIT", "1", 1);
    sched_logcapture_t log;
    ASSERT_EQ(uss_open(), 0);
    EXPECT_TRUE(log.contains("Playing 8bit sample")) << log.text();
    ASSERT_EQ(device("uss")->write(samples, 3), 0);
    // The upper byte is moved up by 128: 0 becomes 128, -32768 becomes 0 and 32767 becomes 255.
    EXPECT_EQ(bytes, (std::vector<BYTE>{128, 0, 255}));
    device("uss")->close();
    unsetenv("USS8BIT");

    // A stereo-only device: mono samples go out twice.
    bytes.clear();
    oss_set_reply(SNDCTL_DSP_CHANNELS, 2);
    int channels = 1;
    int speed = 22050, fragsize = 512, fragnr = 16;
    ASSERT_EQ(device("uss")->init(nullptr, &speed, &fragsize, &fragnr, &channels), 0);
    EXPECT_EQ(channels, 1);
    SWORD two[2] = {5, -7};
    ASSERT_EQ(device("uss")->write(two, 2), 0);
    EXPECT_EQ(bytes, (std::vector<BYTE>{5, 0, 5, 0, 0xF9, 0xFF, 0xF9, 0xFF}));
    // More than the conversion buffer holds goes out in blocks, in order
    // (played on a clock that moves a millisecond at every look).
    oss_set_clock(ticking_clock);
    bytes.clear();
    std::vector<SWORD> many(40000);
    for (size_t i = 0; i < many.size(); i++) {
        many[i] = static_cast<SWORD>(i);
    }
    ASSERT_EQ(device("uss")->write(many.data(), many.size()), 0);
    ASSERT_EQ(bytes.size(), 160000u);
    // Each sample takes four bytes. 39999 is 0x9C3F, so the last group is 3F 9C 3F 9C, and blocks
    // sent in another order would end on other bytes.
    EXPECT_EQ(bytes[4 * 39999], 39999 & 0xFF);
    EXPECT_EQ(bytes[4 * 39999 + 2], 39999 & 0xFF);
    EXPECT_EQ(bytes[4 * 39999 + 3], 39999 >> 8);
    device("uss")->close();
}

TEST_F(SoundDevices, OssInitialisationFailuresAreLogged) {
    // Each row breaks one step of the set-up. Four channels are refused although two pass for a
    // mono request; a fragment of 2^9 bytes is refused since 2^10 was asked for, and more
    // fragments than the 16 requested are refused too.
    struct {
        const char *what;
        void (*setup)(void);
        // The path handed to init; null takes the default /dev/dsp.
        const char *arg;
        const char *message;
    } const cases[] = {
        {"no device", [] { oss_remove_path("/dev/dsp"); }, nullptr, "Did not find any uss device"},
        {"other path", [] {}, "/tmp/no-dsp-here", "Cannot open '/tmp/no-dsp-here' for writing"},
        {"format refused", [] { oss_set_failure(SNDCTL_DSP_SETFMT, EINVAL); }, nullptr,
         "SNDCTL_DSP_SETFMT failed"},
        {"channels refused", [] { oss_set_reply(SNDCTL_DSP_CHANNELS, 4); }, nullptr,
         "SNDCTL_DSP_CHANNELS failed"},
        {"rate refused", [] { oss_set_reply(SNDCTL_DSP_SPEED, 0); }, nullptr,
         "SNDCTL_DSP_SPEED failed"},
        {"fragment size changed", [] { oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (16 << 16) | 9); },
         nullptr, "SNDCTL_DSP_SETFRAGMENT failed"},
        {"more fragments", [] { oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (32 << 16) | 10); }, nullptr,
         "SNDCTL_DSP_SETFRAGMENT: too many fragments"},
        {"two fragments", [] { oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (2 << 16) | 10); }, nullptr,
         "SNDCTL_DSP_SETFRAGMENT: too few fragments"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the fault of the row before, so it has to come ahead of this row's setup,
        // which would otherwise be undone.
        oss_reset();
        c.setup();
        sched_logcapture_t log;
        int speed = 22050, fragsize = 512, fragnr = 16, channels = 1;
        EXPECT_EQ(device("uss")->init(c.arg, &speed, &fragsize, &fragnr, &channels), 1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // The device was closed again: it opens at once.
        oss_reset();
        EXPECT_EQ(uss_open(), 0);
        device("uss")->close();
    }
}

TEST_F(SoundDevices, OssGrantedValuesReachTheCore) {
    oss_set_reply(SNDCTL_DSP_SPEED, 22000);
    oss_set_reply(SNDCTL_DSP_SETFRAGMENT, (8 << 16) | 10);
    int speed = 22050, fragsize = 512, fragnr = 16, channels = 1;
    ASSERT_EQ(device("uss")->init(nullptr, &speed, &fragsize, &fragnr, &channels), 0);
    // init writes back what the device granted, 22000 Hz and 8 fragments, while the recorded
    // argument remains the request for 16.
    EXPECT_EQ(speed, 22000);
    EXPECT_EQ(fragnr, 8);
    EXPECT_EQ(oss_last_argument(SNDCTL_DSP_SETFRAGMENT), (16 << 16) | 10);
    device("uss")->close();
}

TEST_F(SoundDevices, OssBufferSpaceAnswers) {
    oss_set_clock(fake_clock);
    ASSERT_EQ(uss_open(), 0);
    sound_device_t *uss = device("uss");
    // init was called without the sound core, so no silence has been queued and the device is
    // empty: 16 * 512 frames.
    EXPECT_EQ(uss->bufferspace(), 8192);
    // The answer is in frames, half the bytes. Impossible figures are logged and held between 0
    // and 8192.
    struct {
        int bytes;
        int frames;
        const char *message;
    } const cases[] = {
        {2000, 1000, nullptr},
        {-5, 0, "GETOSPACE: bytes < 0"},
        {100000, 8192, "GETOSPACE: bytes > bufsize"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        oss_set_reply(SNDCTL_DSP_GETOSPACE, c.bytes);
        sched_logcapture_t log;
        EXPECT_EQ(uss->bufferspace(), c.frames);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
    }
    oss_set_failure(SNDCTL_DSP_GETOSPACE, EIO);
    sched_logcapture_t log;
    // A failing query gives -1, unlike the 0 for a negative byte count; the core takes a negative
    // space as a device failure.
    EXPECT_EQ(uss->bufferspace(), -1);
    EXPECT_TRUE(log.contains("SNDCTL_DSP_GETOSPACE failed")) << log.text();
    // Asked once before the fault is set, so that both outcomes are covered.
    EXPECT_EQ(uss->suspend(), 0);
    oss_set_failure(SNDCTL_DSP_POST, EIO);
    EXPECT_EQ(uss->suspend(), 1);
    EXPECT_TRUE(log.contains("SNDCTL_DSP_POST failed")) << log.text();
    uss->close();
}

TEST_F(SoundDevices, NullSinkDrainsAtTheSampleRateAndWritesWait) {
    fake_us = 1000000;
    oss_set_clock(fake_clock);
    const int fd = oss_open("/dev/dsp", O_WRONLY);
    ASSERT_GE(fd, 0);
    // One frame is two bytes, so the device plays 40000 bytes a second and holds 16 * 1024 =
    // 16384.
    int fmt = AFMT_S16_LE, channels = 1, rate = 20000, frag = (16 << 16) | 10;
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_SETFMT, &fmt), 0);
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_CHANNELS, &channels), 0);
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_SPEED, &rate), 0);
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &frag), 0);
    EXPECT_EQ(frag, (16 << 16) | 10);

    std::vector<BYTE> full(16384, 0);
    {
        sched_logcapture_t log;
        // Exactly fills the empty device, so this write returns even though the clock stands
        // still.
        ASSERT_EQ(oss_write(fd, full.data(), full.size()), 16384);
        EXPECT_TRUE(log.contains("Sound plays through the null sink (no audio device)"))
            << log.text();
    }
    audio_buf_info info;
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_GETOSPACE, &info), 0);
    EXPECT_EQ(info.bytes, 0);
    EXPECT_EQ(info.fragstotal, 16);
    EXPECT_EQ(info.fragsize, 1024);

    // 100 ms play 2000 frames, 4000 bytes.
    fake_us += 100000;
    ASSERT_EQ(oss_ioctl(fd, SNDCTL_DSP_GETOSPACE, &info), 0);
    EXPECT_EQ(info.bytes, 4000);
    // Whole fragments count: 4000 / 1024 is 3.9, cut to 3.
    EXPECT_EQ(info.fragments, 3);

    // Writing 8000 bytes into 4000 free ones waits for 4000 more to play: 100 ms.
    oss_set_clock(ticking_clock);
    const uint64_t before = fake_us;
    std::vector<BYTE> more(8000, 0);
    ASSERT_EQ(oss_write(fd, more.data(), more.size()), 8000);
    // 4000 bytes at 40000 a second take 100000 microseconds; the upper bound allows a few extra
    // looks at the clock of 1000 each.
    EXPECT_GE(fake_us - before, 100000u);
    EXPECT_LT(fake_us - before, 105000u);
    EXPECT_EQ(oss_close(fd), 0);
}

TEST_F(SoundDevices, OssLayerProvidesOneDevicePath) {
    EXPECT_TRUE(oss_path_exists("/dev/dsp"));
    EXPECT_FALSE(oss_path_exists("/dev/sound/dsp"));
    EXPECT_EQ(oss_open("/dev/dsp", O_RDONLY), -1);
    const int fd = oss_open("/dev/dsp", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(oss_open("/dev/dsp", O_WRONLY), -1); // busy
    int value = 0;
    EXPECT_EQ(oss_ioctl(fd + 1, SNDCTL_DSP_SPEED, &value), -1);
    EXPECT_EQ(oss_ioctl(fd, 0x1234, &value), -1);
    EXPECT_EQ(oss_close(fd), 0);
    EXPECT_EQ(oss_close(fd), -1);
    oss_remove_path("/dev/dsp");
    EXPECT_FALSE(oss_path_exists("/dev/dsp"));
    EXPECT_EQ(oss_open("/dev/dsp", O_WRONLY), -1);
}

// Whatever the host has for audio, its drivers' own complaints ("ALSA lib ...") stay off
// standard error, and the log names the one back end that plays.
TEST_F(SoundDevices, TheBackEndIsNamedOnceAndDriverNoiseStaysOffStandardError) {
    // The host decides here between SDL and the null sink, so the test accepts either.
    oss_set_backend(oss_backend_t::automatic);
    sched_tmpdir_t err_dir;
    const std::string err_file = err_dir.path + "/stderr.txt";
    // Empties what is still buffered to the real standard error before the redirection, so that it
    // does not count as noise.
    std::fflush(stderr);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    FILE *err = std::fopen(err_file.c_str(), "w");
    ASSERT_NE(err, nullptr);
    // The swap is made on descriptor 2 itself, so text from driver libraries is caught even if
    // they bypass the C stream.
    dup2(fileno(err), 2);
    std::string text;
    {
        sched_logcapture_t log;
        const int fd = oss_open("/dev/dsp", O_WRONLY);
        std::vector<BYTE> some(256, 0);
        // The result is stored in place of an ASSERT, because leaving the block here would keep
        // standard error pointed at the file.
        const bool wrote = fd >= 0 && oss_write(fd, some.data(), some.size()) == 256;
        if (fd >= 0) {
            oss_close(fd);
        }
        text = log.text();
        // Flushed before descriptor 2 goes back, or buffered driver text would escape the file.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::fclose(err);
        ASSERT_TRUE(wrote);
    }
    const std::vector<BYTE> err_bytes = read_file(err_file);
    const std::string noise(err_bytes.begin(), err_bytes.end());
    EXPECT_EQ(noise, "") << "standard error";
    const size_t sdl = text.find("Sound plays through the SDL audio device `");
    const size_t null_sink = text.find("Sound plays through the null sink");
    // Exactly one of the two messages must be there: the comparison fails if both or neither are
    // found.
    EXPECT_NE(sdl == std::string::npos, null_sink == std::string::npos) << text;
    // npos is the largest size_t, so min picks the message that was found, and the search for a
    // second one starts one past it.
    EXPECT_EQ(text.find("Sound plays through", std::min(sdl, null_sink) + 1), std::string::npos)
        << text;
}

} // namespace
