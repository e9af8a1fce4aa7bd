// Starting a tune: the reset entry at $8000, the driver's parameter block, the choice of
// the tune and its interrupt source, the tune settings and the tune loader's options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/psid.h"
#include "cmdline.h"
#include "framework_testutil.h"
#include "machine_testenv.h"
#include "main.h"
#include "mem.h"
#include "psid_testenv.h"
#include "psid_testfile.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

// Loads small hand-made tunes, installs the driver with them in the C64's RAM and checks the bytes
// and log lines that result. The order is fixed: load the file, install the driver, choose the
// tune, then start it, which writes the reset entry and the tune number. The driver's base D is
// the loaded tune's start page times 256, and the tests read the driver's parameters at offsets
// from it. Loaded tune, settings and RAM are global, so tests that change a setting put it back.
class PsidTune : public psid_testenv_suite {
  protected:
    // Loads and installs `t`, plays `tune` (0: the default) and returns the driver's base.
    static unsigned int start(const psid_testfile_t &t, int tune) {
        const std::vector<BYTE> f = t.bytes();
        EXPECT_EQ(psid_load_buffer(f.data(), f.size()), 0);
        if (psid_loaded() == nullptr) {
            // No driver lies at address 0, so callers can take 0 as a failed load.
            return 0;
        }
        psid_init_driver();
        // The choice has to come before psid_init_tune, which stores the number of the tune to
        // play at D+12.
        psid_set_tune(tune);
        psid_init_tune();
        return psid_loaded()->start_page << 8;
    }
};

TEST_F(PsidTune, TheResetEntersTheDriverWhichKeepsTheOldBytes) {
    psid_testfile_t t;
    t.load = 0x0801;
    t.init = 0x0900;
    t.play = 0x0a03;
    // The driver has one byte for the count, so of 0x0105 only 0x05 arrives at D+13.
    t.songs = 0x0105;
    t.start_song = 2;
    t.speed = 0x12345678;
    t.data.assign(0x1000, 0x60);
    const std::vector<BYTE> f = t.bytes();
    ASSERT_EQ(psid_load_buffer(f.data(), f.size()), 0);
    psid_init_driver();
    const unsigned int d = psid_loaded()->start_page << 8;
    // The tune fills $0801-$1800, so page $19 is the first free one after it.
    ASSERT_EQ(d, 0x1900u);
    // From D+13 on, low bytes first: the song count, load address $0801, init $0900, play $0A03,
    // the four speed bytes and, at D+24, 1 for PAL.
    const BYTE block[] = {0x05, 0x01, 0x08, 0x00, 0x09, 0x03, 0x0a, 0x78, 0x56, 0x34, 0x12, 0x01};
    for (size_t i = 0; i < sizeof block; i++) {
        EXPECT_EQ(mem_ram[d + 13 + i], block[i]) << "D+" << 13 + i;
    }
    // Installing the driver leaves the tune number at 0; only psid_init_tune fills it in.
    EXPECT_EQ(mem_ram[d + 12], 0);
    EXPECT_EQ(mem_ram[0x0801], 0x60);
    EXPECT_EQ(mem_ram[0x0400], 0) << "the low RAM is cleared";

    for (int i = 0; i < 9; i++) {
        // Nine distinct bytes, so the check below also notices bytes saved in the wrong order.
        mem_ram[0x8000 + i] = static_cast<BYTE>(0xa0 + i);
    }
    psid_init_tune();
    // The start vector, here $1900, a second vector left at 0, and the "CBM80" signature the
    // Kernal looks for at $8004 on reset before it jumps through $8000. The nine bytes replaced
    // are kept at D+3 to D+11, just below the tune number.
    const BYTE entry[] = {0x00, 0x19, 0x00, 0x00, 0xc3, 0xc2, 0xcd, 0x38, 0x30};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(mem_ram[0x8000 + i], entry[i]) << "$800" << i;
        EXPECT_EQ(mem_ram[d + 3 + i], 0xa0 + i) << "D+" << 3 + i;
    }
    EXPECT_EQ(mem_ram[d + 12], 2) << "the start song";
}

// A tune up to $7FFF: the driver must not lie under the reset entry at $8000, or the
// entry overwrites the driver's first jump and the tune never starts.
TEST_F(PsidTune, ATuneUpToPage7FLeavesTheDriverWhole) {
    psid_testfile_t t;
    t.load = 0x0801;
    t.init = 0x0801;
    t.play = 0x0804;
    t.data.assign(0x8000 - 0x0801, 0x60);
    const unsigned int d = start(t, 0);
    ASSERT_NE(d, 0u);
    // The driver takes up to two pages, so it must end by $7FFF or begin after page $80. A base of
    // $7F00 would fail, as its second page is the one with the reset entry.
    EXPECT_TRUE(d + 0x200 <= 0x8000 || d >= 0x8100) << std::hex << d;
    EXPECT_EQ(mem_ram[d], 0x4c) << "the jump to the start code";
    // The start code follows the 32 bytes of jump, saved bytes, parameters and vectors at the
    // driver's beginning.
    EXPECT_EQ(mem_ram[d + 1] | mem_ram[d + 2] << 8, d + 32);
    EXPECT_EQ(mem_ram[0x8000] | mem_ram[0x8001] << 8, d);
    EXPECT_EQ(mem_ram[0x7fff], 0x60) << "the tune's last byte";
}

TEST_F(PsidTune, TheTuneAndItsInterruptSource) {
    struct case_s {
        const char *what;
        WORD songs, start_song, play;
        DWORD speed;
        // The tune requested, 0 meaning the file's start song; `plays` is the number expected at
        // D+12 after the request has been checked against the count.
        int asked;
        int plays;
        const char *irq;
        bool out_of_range;
    };
    // Tune n takes bit n - 1 of the speed word, and tunes above 32 share bit 31; a set bit means
    // CIA 1, a clear one the VIC-II. So with 0x80000000 tune 31 looks at bit 30 and gets the
    // raster. A play address of 0 means the tune installs its own interrupt, so the source is
    // logged as a guess.
    const case_s cases[] = {
        {"tune 40 uses bit 31", 40, 1, 0x1003, 0x80000000, 40, 40, "CIA 1", false},
        {"tune 32 uses bit 31", 40, 1, 0x1003, 0x80000000, 32, 32, "CIA 1", false},
        {"tune 31 uses bit 30", 40, 1, 0x1003, 0x80000000, 31, 31, "VICII", false},
        {"tune 0 is the start song", 3, 2, 0x1003, 0x2, 0, 2, "CIA 1", false},
        {"above the count", 3, 2, 0x1003, 0x0, 4, 2, "VICII", true},
        {"start song 0 plays tune 1", 3, 0, 0x1003, 0x80000000, 0, 1, "VICII", false},
        {"start song above the count", 3, 9, 0x1003, 0x1, 0, 1, "CIA 1", false},
        {"play 0, CIA", 1, 1, 0x0000, 0x1, 0, 1, "custom (CIA 1 ?)", false},
        {"play 0, raster", 1, 1, 0x0000, 0x0, 0, 1, "custom (VICII ?)", false},
    };
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.what);
        psid_testfile_t t;
        t.songs = c.songs;
        t.start_song = c.start_song;
        t.play = c.play;
        t.speed = c.speed;
        sched_logcapture_t log;
        const unsigned int d = start(t, c.asked);
        EXPECT_EQ(mem_ram[d + 12], c.plays);
        EXPECT_TRUE(log.contains(std::string("Using ") + c.irq + " interrupt")) << log.text();
        // A start song outside 1 to the count falls back to tune 1: 9 of 3 gives 1, and so does 0.
        const int default_tune = t.start_song >= 1 && t.start_song <= t.songs ? t.start_song : 1;
        EXPECT_TRUE(log.contains("Playing tune " + std::to_string(c.plays) + " out of " +
                                 std::to_string(c.songs) +
                                 " (default=" + std::to_string(default_tune) + ")"))
            << log.text();
        EXPECT_EQ(log.contains("Melodex: Warning - Tune out of range."), c.out_of_range);
    }
}

TEST_F(PsidTune, ConsoleModeLogsTheTunesFacts) {
    psid_testfile_t t;
    t.songs = 3;
    t.version = 2;
    // The bits for video standard and SID model stay 0, for which the log is expected to name PAL
    // and the MOS6581.
    t.flags = 2; // PlaySID specific
    sched_logcapture_t log;
    start(t, 0);
    for (const char *line : {"Melodex: Name: Test Tune", "Melodex: Author: Test Author",
                             "Melodex: Copyright: 2026 Test", "Melodex: Using PAL sync",
                             "Melodex: Using MOS6581 emulation", "Melodex: Using VICII interrupt",
                             "Melodex: Playing tune 1 out of 3 (default=1)",
                             "Melodex: Warning - Image is PlaySID specific - trying anyway.",
                             "driver=$1100, image=$1000-$1003, init=$1000, play=$1003"}) {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
}

TEST_F(PsidTune, TheTuneSettingsAndCounters) {
    // Starts at -1 so that the 0 checked below must have been written by psid_tunes, which fills
    // it in even without a tune.
    int default_tune = -1;
    EXPECT_EQ(psid_tunes(&default_tune), 0);
    EXPECT_EQ(default_tune, 0);
    // Without a tune the frame counter does not move.
    EXPECT_EQ(psid_increment_frames(), 0u);

    psid_testfile_t t;
    t.songs = 5;
    t.start_song = 4;
    start(t, 0);
    EXPECT_EQ(psid_tunes(&default_tune), 5);
    EXPECT_EQ(default_tune, 4);
    EXPECT_EQ(psid_increment_frames(), 1u);
    EXPECT_EQ(psid_increment_frames(), 2u);
    psid_init_tune();
    EXPECT_EQ(psid_increment_frames(), 1u) << "every start counts from 0";

    int tune = -5;
    ASSERT_EQ(resources_set_value("PSIDTune", 3), 0);
    resources_get_value("PSIDTune", &tune);
    EXPECT_EQ(tune, 3);
    // As a setting, -1 is stored as 0 and the loaded tune stays. Passed to psid_set_tune further
    // down, the same number drops the tune.
    ASSERT_EQ(resources_set_value("PSIDTune", -1), 0);
    resources_get_value("PSIDTune", &tune);
    EXPECT_EQ(tune, 0) << "-1 is the default tune";
    EXPECT_NE(psid_loaded(), nullptr);

    psid_set_tune(-1);
    EXPECT_EQ(psid_loaded(), nullptr) << "-1 drops the tune";
    psid_init_driver(); // nothing to do without a tune
    psid_init_tune();
}

TEST_F(PsidTune, TheLoadersOptionsParse) {
    ASSERT_EQ(cmdline_init(), 0);
    // The options have to be registered before cmdline_parse can recognise them.
    ASSERT_EQ(psid_init_cmdline_options(), 0);
    {
        framework_argv_t argv({"-melodex", "-tune", "7", "-keepenv", "-ntsc"});
        int argc = argv.argc();
        ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    }
    int tune = 0, keep = 0, sync = 0;
    resources_get_value("PSIDTune", &tune);
    resources_get_value("PSIDKeepEnv", &keep);
    resources_get_value("MachineVideoStandard", &sync);
    EXPECT_EQ(tune, 7);
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(sync, -2);
    {
        framework_argv_t argv({"-tune", "seven"});
        int argc = argv.argc();
        // A value that is not a number makes the parser fail instead of counting as tune 0.
        EXPECT_LT(cmdline_parse(&argc, argv.data()), 0);
    }
    {
        // Besides setting the tune back to 0, this takes back the -ntsc given above.
        framework_argv_t argv({"-pal", "-tune", "0"});
        int argc = argv.argc();
        ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    }
    resources_get_value("PSIDTune", &tune);
    EXPECT_EQ(tune, 0);
    resources_set_value("PSIDKeepEnv", 0);
    cmdline_shutdown();
}

// The tune's flags choose the video standard unless the environment is kept.
TEST_F(PsidTune, TheTuneChoosesTheVideoStandardUnlessKept) {
    psid_testfile_t t;
    // Bits 2 and 3 of the flags hold the video standard, so the value 2 there makes the flags 8.
    t.flags = 2 << 2; // NTSC
    int sync = 0;
    // Begins with PAL, so a switch to NTSC by the tune is visible as a change from -1 to -2.
    resources_set_value("MachineVideoStandard", -1);
    resources_set_value("PSIDKeepEnv", 1);
    unsigned int d = start(t, 0);
    resources_get_value("MachineVideoStandard", &sync);
    EXPECT_EQ(sync, -1);
    // D+24 follows the standard in force, not the tune's flag: the machine was kept at PAL, so the
    // driver is told PAL.
    EXPECT_EQ(mem_ram[d + 24], 1);

    resources_set_value("PSIDKeepEnv", 0);
    // The tune is loaded and installed again, because D+24 is written when the driver is
    // installed.
    d = start(t, 0);
    resources_get_value("MachineVideoStandard", &sync);
    EXPECT_EQ(sync, -2);
    EXPECT_EQ(mem_ram[d + 24], 0) << "the driver's timer runs at the NTSC rate";
    resources_set_value("MachineVideoStandard", -1);
}

} // namespace
