// A tape load end to end with the free replacement ROMs: LOAD"",1 typed through the
// keyboard buffer, PLAY pressed on the deck, and the Kernal's own loader reads the pulses
// of a TAP image into memory at $0801.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "datasette.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "tape/tap.h"
#include "tape/tape.h"
#include "tape_encoder.h"

namespace {

using namespace tape_encoder;

std::string screen_text() {
    std::string text;
    for (int i = 0; i < 1000; i++) {
        const BYTE c = mem_ram[0x0400 + i] & 0x7f;
        text.push_back(c >= 1 && c <= 26 ? static_cast<char>('A' + c - 1)
                                         : (c >= 0x20 && c < 0x40 ? static_cast<char>(c) : '.'));
        if (i % 40 == 39) {
            text.push_back('\n');
        }
    }
    return text;
}

TEST(TapeOpenRoms, LoadFromTapReachesMemory) {
    const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";
    struct stat st;
    if (stat((open_dir + "/kernal_generic.rom").c_str(), &st) != 0 ||
        stat((open_dir + "/basic_generic.rom").c_str(), &st) != 0 ||
        stat((open_dir + "/chargen_openroms.rom").c_str(), &st) != 0) {
        GTEST_SKIP() << "no free replacement ROMs in " << open_dir;
    }
    struct shutdown_at_end_t {
        ~shutdown_at_end_t() { machine_testenv_shutdown(); }
    } shutdown_at_end;
    ASSERT_EQ(
        machine_testenv_start(open_dir, {"-kernal", "kernal_generic.rom", "-basic",
                                         "basic_generic.rom", "-chargen", "chargen_openroms.rom"}),
        0);
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248);

    // A program as the Kernal writes it, with pilots of a real recording's length.
    const bytes_t program = pattern(600, 5);
    cbm_options_t o;
    o.header_pilot = 10000;
    o.data_pilot = 5000;
    machine_testenv_dir_t dir;
    dir.write("prog.tap", tap_file(cbm_program(0x0801, program, "TAPE TEST", o)));
    ASSERT_EQ(tape_image_attach(1, dir.file("prog.tap").c_str()), 0);

    ASSERT_EQ(kbdbuf_feed("LOAD\"\",1\r"), 0);
    machine_testenv_run(2 * 985248);
    datasette_control(DATASETTE_CONTROL_START);

    // The Kernal finds the header, loads the block and stops the motor.
    bool loaded = false;
    for (int second = 0; second < 60 && !loaded; second++) {
        machine_testenv_run(985248);
        loaded = bytes_t(&mem_ram[0x0801], &mem_ram[0x0801 + program.size()]) == program;
    }
    EXPECT_TRUE(loaded) << screen_text();
    machine_testenv_run(2 * 985248);
    EXPECT_NE(screen_text().find("READY"), std::string::npos) << screen_text();
    tape_image_detach_internal(1);
}

} // namespace
