// End to end: a tune whose data fills memory up to $7FFF plays. The driver then cannot go
// below the tune and must keep off page $80, where the reset entry that starts it is
// written. The machine starts once per process, so this case has a binary of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "c64/psid.h"
#include "machine_testenv.h"
#include "psid_testfile.h"
#include "resources.h"
#include "sound_dumpfile.h"

namespace {

std::vector<BYTE> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

TEST(MelodexTopTune, ATuneUpTo7FFFPlays) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    machine_testenv_dir_t dir;
    dir.write("kernal", read_file(open_dir + "/kernal_generic.rom"));
    dir.write("basic", read_file(open_dir + "/basic_generic.rom"));
    dir.write("chargen", read_file(open_dir + "/chargen_openroms.rom"));

    // Init at $0801 writes $AA to register 1; play at $0807 counts frames into register 0.
    psid_testfile_t t;
    t.load = 0x0801;
    t.init = 0x0801;
    t.play = 0x0807;
    t.data = {0xA9, 0xAA, 0x8D, 0x01, 0xD4, 0x60, 0x00,        // LDA #$AA, STA $D401, RTS
              0xE6, 0xFB, 0xA5, 0xFB, 0x8D, 0x00, 0xD4, 0x60}; // INC $FB, LDA $FB, STA $D400
    t.data.resize(0x8000 - 0x0801, 0x00);
    dir.write("tune.sid", t.bytes());
    const std::string dump = dir.file("out.sid");

    ASSERT_EQ(machine_testenv_start(dir.path, {"-melodex", "-console", "-sounddev", "dump",
                                               "-soundarg", dump, dir.file("tune.sid")}),
              0);
    resources_set_value("WarpMode", 1);
    const psid_t *tune = psid_loaded();
    ASSERT_NE(tune, nullptr);
    const unsigned int driver = tune->start_page << 8;
    EXPECT_TRUE(driver >= 0x8100 && driver < 0xa000) << std::hex << driver;
    machine_testenv_run(985248);
    machine_testenv_shutdown(); // closes the dump file

    const std::vector<dump_line_s> lines = read_dump(dump);
    size_t init_writes = 0;
    size_t play_writes = 0;
    for (const dump_line_s &l : lines) {
        init_writes += l.reg == 1 && l.value == 0xAA;
        play_writes += l.reg == 0;
    }
    EXPECT_EQ(init_writes, 1u);
    EXPECT_GE(play_writes, 40u) << "a second of frames";
}

} // namespace
