// End to end: the machine booted with the free ROMs, "-sidengine 0" and
// "-sounddev wav" runs a 6510 program that plays a sawtooth at frequency
// register 7493 (440 Hz on PAL), then turns the volume to 0; the WAV file
// shows 440 rising zero crossings in a second, then a constant level.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

constexpr CLOCK pal_second = 985248;

struct wav_s {
    int rate = 0;
    std::vector<int16_t> samples;
};

wav_s read_wav(const std::string &path) {
    wav_s w;
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") {
        return w;
    }
    w.rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        w.samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return w;
}

TEST(KemloEndToEnd, SawtoothPlaysAt440HzAndVolumeZeroIsSilent) {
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
                                         "-sidengine", "0", "-sounddev", "wav", "-soundarg", wav}),
        0);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * pal_second); // up to the BASIC prompt

    // Reached through the IRQ vector; it sets up voice 1 and then copies $C0F0
    // into the volume register whenever it changes.
    const std::vector<BYTE> program = {
        0xA9, 0x45, 0x8D, 0x00, 0xD4, // LDA #$45, STA $D400   frequency 7493
        0xA9, 0x1D, 0x8D, 0x01, 0xD4, // LDA #$1D, STA $D401
        0xA9, 0x00, 0x8D, 0x05, 0xD4, // LDA #$00, STA $D405   attack 0, decay 0
        0xA9, 0xF0, 0x8D, 0x06, 0xD4, // LDA #$F0, STA $D406   sustain 15
        0xA9, 0x21, 0x8D, 0x04, 0xD4, // LDA #$21, STA $D404   sawtooth, gate
        0xAD, 0xF0, 0xC0,             // C019 LDA $C0F0
        0xCD, 0xF1, 0xC0,             //      CMP $C0F1
        0xF0, 0xF8,                   //      BEQ $C019
        0x8D, 0xF1, 0xC0,             //      STA $C0F1
        0x8D, 0x18, 0xD4,             //      STA $D418
        0x4C, 0x19, 0xC0,             //      JMP $C019
    };
    for (size_t i = 0; i < program.size(); i++) {
        mem_ram[0xC000 + i] = program[i];
    }
    mem_ram[0xC0F0] = 0x0F;
    mem_ram[0xC0F1] = 0xFF;
    mem_ram[0x0314] = 0x00;
    mem_ram[0x0315] = 0xC0;
    machine_testenv_run(3 * pal_second / 2);
    mem_ram[0xC0F0] = 0x00;
    machine_testenv_run(pal_second);
    machine_testenv_shutdown(); // closes the WAV file

    const wav_s w = read_wav(wav);
    ASSERT_GT(w.rate, 0) << wav;
    const size_t rate = static_cast<size_t>(w.rate);
    // The tone ends at the last sample that is not 0 (volume 0 gives 0).
    size_t last = w.samples.size();
    while (last > 0 && w.samples[last - 1] == 0) {
        last--;
    }
    ASSERT_GT(last, rate * 3 / 2) << "no tone in " << wav;
    EXPECT_GE(w.samples.size() - last, rate * 9 / 10) << "the silence is too short";

    // One second ending a tenth of a second before the volume write.
    const size_t end = last - rate / 10;
    const size_t begin = end - rate;
    double mean = 0;
    for (size_t i = begin; i < end; i++) {
        mean += w.samples[i];
    }
    mean /= static_cast<double>(rate);
    int rising = 0;
    for (size_t i = begin + 1; i < end; i++) {
        if (w.samples[i - 1] < mean && w.samples[i] >= mean) {
            rising++;
        }
    }
    EXPECT_NEAR(rising, 440, 2);
}

} // namespace
