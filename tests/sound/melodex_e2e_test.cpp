// End to end: the tune player started as "zelm -melodex -console -sounddev dump" with the
// free ROMs plays a tune file whose play routine stores a frame counter in $D400; the dump
// file shows the driver's volume write, the init routine's write and the play routine's
// writes at the raster interrupt's and the CIA timer's pace.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "c64/psid.h"
#include "machine_testenv.h"
#include "mem.h"
#include "psid_testfile.h"
#include "resources.h"
#include "sound_dumpfile.h"
#include "sched_logcapture.h"
#include "ui.h"

namespace {

std::vector<BYTE> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// Cycles from the write before each write to register 0 with the values in order.
std::vector<long> register0_gaps(const std::vector<dump_line_s> &lines, size_t from, size_t to) {
    std::vector<long> gaps;
    long since = 0;
    bool seen = false;
    for (size_t i = from; i < to && i < lines.size(); i++) {
        since += lines[i].gap;
        if (lines[i].reg == 0) {
            if (seen) {
                gaps.push_back(since);
            }
            seen = true;
            since = 0;
        }
    }
    return gaps;
}

// Init at $1000 writes $AA to register 1; play at $1006 counts frames in $FB and stores
// the count in register 0. The play routine takes 12 cycles, a multiple of the driver's
// 3-cycle idle loop, so each interrupt meets the loop at the same point and the writes
// keep the interrupt's exact pace.
psid_testfile_t frame_counter_tune() {
    psid_testfile_t t;
    t.songs = 3;
    t.start_song = 1;
    t.speed = 2; // tune 2 runs from the CIA 1 timer
    t.init = 0x1000;
    t.play = 0x1006;
    t.name = "Frame Counter";
    t.author = "zelm tests";
    t.copyright = "2026";
    t.data = {0xA9, 0xAA, 0x8D, 0x01, 0xD4, 0x60,              // LDA #$AA, STA $D401, RTS
              0xE6, 0xFB, 0xA5, 0xFB, 0x8D, 0x00, 0xD4, 0x60}; // INC $FB, LDA $FB, STA $D400
    return t;
}

TEST(MelodexEndToEnd, TheTunePlaysFromTheRasterInterruptAndTheCiaTimer) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    machine_testenv_dir_t dir;
    // The tune player reads no settings file and takes no ROM options: the ROMs are found
    // under their factory names.
    dir.write("kernal", read_file(open_dir + "/kernal_generic.rom"));
    dir.write("basic", read_file(open_dir + "/basic_generic.rom"));
    dir.write("chargen", read_file(open_dir + "/chargen_openroms.rom"));
    dir.write("tune.sid", frame_counter_tune().bytes());
    const std::string dump = dir.file("out.sid");

    ASSERT_EQ(machine_testenv_start(dir.path, {"-melodex", "-console", "-sounddev", "dump",
                                               "-soundarg", dump, dir.file("tune.sid")}),
              0);
    // The tune starts with the first run; the capture ends before the shutdown closes the log.
    std::optional<sched_logcapture_t> capture(std::in_place);
    resources_set_value("WarpMode", 1);
    const psid_t *tune = psid_loaded();
    ASSERT_NE(tune, nullptr);

    // The playing time turns to 1 at the 51st PAL frame.
    while (tune->frames_played < 50) {
        machine_testenv_run(1000);
    }
    EXPECT_EQ(melodex_ui_time_shown(), 0u);
    while (tune->frames_played < 51) {
        machine_testenv_run(100);
    }
    EXPECT_EQ(melodex_ui_time_shown(), 1u);
    machine_testenv_run(985248 - 51 * 19656);

    const std::string text = capture->text();
    for (const char *line : {"Name: Frame Counter", "Author: zelm tests", "Copyright: 2026",
                             "Using PAL sync", "Using MOS6581 emulation", "Using VICII interrupt",
                             "Playing tune 1 out of 3 (default=1)"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // Tune 2 restarts the machine softly; the driver stays in RAM.
    resources_set_value("PSIDTune", 2);
    machine_testenv_run(985248);
    const std::string text2 = capture->text();
    EXPECT_NE(text2.find("Using CIA 1 interrupt"), std::string::npos) << text2;
    EXPECT_NE(text2.find("Playing tune 2 out of 3 (default=1)"), std::string::npos);
    capture.reset();
    machine_testenv_shutdown(); // closes the dump file

    const std::vector<dump_line_s> lines = read_dump(dump);
    std::vector<size_t> volume; // the driver's "24 15", once per start
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].reg == 24 && lines[i].value == 15) {
            volume.push_back(i);
        }
    }
    ASSERT_EQ(volume.size(), 2u) << "the driver did not start twice in " << dump;
    ASSERT_LT(volume[0] + 1, lines.size());
    EXPECT_EQ(lines[volume[0] + 1].reg, 1);
    EXPECT_EQ(lines[volume[0] + 1].value, 0xAA) << "the init routine's write";

    const std::vector<long> raster = register0_gaps(lines, volume[0], volume[1]);
    ASSERT_GE(raster.size(), 40u);
    for (size_t i = 0; i < raster.size(); i++) {
        ASSERT_EQ(raster[i], 19656) << "write " << i;
    }

    const std::vector<long> cia = register0_gaps(lines, volume[1], lines.size());
    ASSERT_GE(cia.size(), 50u);
    long sum = 0;
    for (long g : cia) {
        sum += g;
    }
    EXPECT_NEAR(static_cast<double>(sum) / static_cast<double>(cia.size()), 16422.0, 1.0);
}

} // namespace
