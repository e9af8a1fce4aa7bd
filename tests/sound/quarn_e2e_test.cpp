// End to end: the machine booted with the free ROMs, Quarn rendering to the
// "wav" device; a 6510 program plays 440 Hz (frequency register 7493) on
// voice 1, first with the fast method, then with resampling. Each second of
// the file has 440 rising zero crossings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

struct wav_s {
    int rate = 0;
    std::vector<short> samples;
};

wav_s read_wav(const std::string &path) {
    wav_s w;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return w;
    }
    unsigned char header[44];
    if (std::fread(header, 1, sizeof header, f) == sizeof header) {
        w.rate = header[24] | header[25] << 8 | header[26] << 16 | header[27] << 24;
        short s;
        while (std::fread(&s, sizeof s, 1, f) == 1) {
            w.samples.push_back(s);
        }
    }
    std::fclose(f);
    return w;
}

// Rising zero crossings in samples [from, from + count), with a little
// hysteresis against noise around 0.
int rising_crossings(const std::vector<short> &s, size_t from, size_t count) {
    int n = 0;
    bool low = s[from] < 0;
    for (size_t i = from; i < from + count; i++) {
        if (low && s[i] > 200) {
            n++;
            low = false;
        } else if (s[i] < -200) {
            low = true;
        }
    }
    return n;
}

TEST(QuarnEndToEnd, FourHundredFortyHertzFastAndResampling) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    machine_testenv_dir_t dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_EQ(
        machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom",
                                         "-sidengine", "1", "-sounddev", "wav", "-soundarg", wav}),
        0);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248); // up to the BASIC prompt

    // Reached through the IRQ vector: voice 1 triangle at 7493 ($1D45), full
    // sustain, volume 15; then it stays in the interrupt.
    const std::vector<BYTE> program = {
        0xA9, 0x45, 0x8D, 0x00, 0xD4, // LDA #$45, STA $D400
        0xA9, 0x1D, 0x8D, 0x01, 0xD4, // LDA #$1D, STA $D401
        0xA9, 0x00, 0x8D, 0x05, 0xD4, // attack 0, decay 0
        0xA9, 0xF0, 0x8D, 0x06, 0xD4, // sustain 15, release 0
        0xA9, 0x0F, 0x8D, 0x18, 0xD4, // volume 15
        0xA9, 0x11, 0x8D, 0x04, 0xD4, // triangle, gate
        0x4C, 0x1E, 0xC0,             // C01E JMP $C01E
    };
    for (size_t i = 0; i < program.size(); i++) {
        mem_ram[0xC000 + i] = program[i];
    }
    mem_ram[0x0314] = 0x00;
    mem_ram[0x0315] = 0xC0;
    const wav_s before = read_wav(wav);
    machine_testenv_run(985248 * 3 / 2);
    resources_set_value("SidQuarnSampling", 2);
    machine_testenv_run(985248 * 3 / 2);
    machine_testenv_shutdown(); // closes the file

    const wav_s w = read_wav(wav);
    ASSERT_GT(w.rate, 0);
    const size_t start = before.samples.size();
    ASSERT_GE(w.samples.size(), start + 11 * static_cast<size_t>(w.rate) / 4);
    // A second from 0.25 s after the program started, and one from 0.25 s
    // after the switch to resampling.
    const size_t rate = static_cast<size_t>(w.rate);
    const int fast = rising_crossings(w.samples, start + rate / 4, rate);
    const int resampled = rising_crossings(w.samples, start + rate * 3 / 2 + rate / 4, rate);
    // 985248 * 7493 / 2^24 = 440.0 Hz.
    EXPECT_NEAR(fast, 440, 2);
    EXPECT_NEAR(resampled, 440, 2);
}

} // namespace
