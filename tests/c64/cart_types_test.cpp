// The cartridge types on a headless VIC-II and the real memory map: one table over
// every type (its image, banking, registers, RAM and freeze button), the raw image
// sizes, the CRT loaders' packet rules, and what attach and detach leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64io.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "cart_crtfile.h"
#include "cart_testenv.h"
#include "framework_testutil.h"
#include "interrupt.h"
#include "c64/c64.h"
#include "core/tpicore.h"
#include "maincpu.h"
#include "parallel/tpi.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "vicii/vicii.h"
#include "vicii_testbed.h"

namespace {

using cart_test::crt_chip_t;
using cart_test::crt_image;
using cart_test::pattern;

// Banks of `size` bytes whose bytes name bank and page: byte = bank * pages + page, so
// one read shows the bank and where in it the read went.
std::vector<BYTE> banks(unsigned int count, unsigned int size) {
    // Pages count on from bank to bank. With 8 KB banks each bank has 32 pages, so bank 2 begins
    // with 2 * 32 = $40 and its last page reads $5F. The sum is cut to a byte: bank 10 of 8 KB
    // begins with 320 - 256 = $40.
    std::vector<BYTE> out;
    for (unsigned int b = 0; b < count; b++) {
        const std::vector<BYTE> one = pattern(size, static_cast<BYTE>(b * (size / 256)));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The same banks as CRT chips at one load address.
std::vector<crt_chip_t> chips(unsigned int count, unsigned int size, unsigned int load = 0x8000) {
    // The bytes match what banks() gives for the same count and size, so a raw image and a CRT of
    // one cartridge can share expected values. Each chip carries its own bank number. The load
    // address is the same for all of them: $8000 unless the caller says otherwise, as the Magic
    // Formel rows do with $E000.
    std::vector<crt_chip_t> out;
    for (unsigned int b = 0; b < count; b++) {
        out.push_back({b, load, pattern(size, static_cast<BYTE>(b * (size / 256)))});
    }
    return out;
}

// Fixture for tests that attach cartridges and then look at the memory map directly, without a
// running program. Settings, cartridge code and the TPI are set up once for the suite, and the
// machine state is renewed before each test. Tests share the resources, so a test that changes
// "CartridgeMode" puts it back to 0 at its end.
class CartTypes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cart_test::register_settings();
        cartridge_init();
        // The IEEE-488 cartridge's TPI, as the machine's set-up creates it.
        tpi_setup_context(&machine_context);
    }

    // The pointer is cleared after the shutdown so that nothing running later can reach the closed
    // TPI through machine_context.
    static void TearDownTestSuite() {
        tpicore_shutdown(machine_context.tpi1);
        machine_context.tpi1 = nullptr;
    }

    // Besides gtest's own call before each test, EveryType calls this by hand for each row, so it
    // must stay fit for repeated calls within one test.
    void SetUp() override {
        cart_test::fresh_machine();
    }

    // Runs even when an ASSERT has ended the test early, so a cartridge left attached does not
    // reach the next test. The setting goes to 0 first, so that the detach runs with it whatever
    // the test had set.
    void TearDown() override {
        resources_set_value("CartridgeReset", 0);
        cartridge_detach_image();
    }

    // Returns the full path, which the tests hand to the attach call and also look for in the log
    // text. The loops use one file name for all their cases, so a path is only good for the case
    // that has just written it.
    std::string write(const std::string &name, const std::vector<BYTE> &bytes) {
        return cart_test::write_in(dir, name, bytes);
    }

    // Looks at how many sources hold the NMI line, not at whether the CPU has taken the interrupt.
    // A cartridge that ends its freeze has to release the line for this to turn false again.
    static bool nmi_pending() { return maincpu_int_status->nnmi > 0; }

    // gtest builds a new fixture object for each test, so this directory belongs to one test. The
    // rows or cases inside that test share it.
    framework_tmpdir_t dir;
};

// One step of a row: a store, a read with its expected value (OPEN: the VIC-II's open
// bus), the memory configuration, the freeze button, the NMI line, cycles passing, a
// machine reset, the CPU taking an NMI.
enum step_op_e { ST, RD, CFG, FREEZE, NMI, RUN, RESET, TAKE_NMI, SETMODE };
// Lies outside 0 to 255, so it cannot be mistaken for an expected byte. The open-bus byte depends
// on what the VIC-II fetches at the time, so the RD step looks it up when it runs and the table
// holds only this marker.
constexpr int OPEN = -1;
// The meaning of `value` depends on `op`: the byte to store or expect, the expected mem_config, 0
// or 1 for the NMI line, the number of cycles for RUN, or the new "CartridgeMode". Only ST and RD
// use `addr`, so other steps with a value write 0 in its place. The defaults let {FREEZE}, {RESET}
// and {TAKE_NMI} stand alone.
struct step_s {
    step_op_e op;
    unsigned int addr = 0;
    int value = 0;
};

// One cartridge with a script of steps. The steps run in order on one attached cartridge, and each
// sees the state the earlier ones left. For a CRT the effective type comes from the number in the
// file's header, so `type` also checks that this number was understood.
struct type_row_s {
    const char *what;
    int attach_type; // the type given to the attach call (0: the file is a CRT)
    // Empty means that no file is written and the attach call gets an empty path, as in the Expert
    // row.
    std::vector<BYTE> file;
    int type; // the effective type
    std::vector<step_s> steps;
};

// The freeze button: the NMI at once, the mapping three cycles later with the NMI
// vector from the cartridge's ROMH bank 0, whose last page reads `vector_page`.
std::vector<step_s> freeze_steps(int config_before, int vector_page) {
    // The configuration is checked twice, since the NMI must be there at once while the old map
    // still holds, and only after three cycles may it become 23, Ultimax. $FFFA and $FFFB lie in
    // one page and so read alike: $1F for an 8 KB bank 0 (page 31), $3F for a 16 KB one (page 63).
    // Afterwards the cartridge is still frozen and still holds the NMI, so the row's next steps
    // start from there.
    return {{FREEZE},
            {NMI, 0, 1},
            {CFG, 0, config_before},
            {RUN, 0, 3},
            {CFG, 0, 23},
            {RD, 0xfffa, vector_page},
            {RD, 0xfffb, vector_page}};
}

// Lets a row put its own steps before and after freeze_steps(). A bare braced list cannot be an
// operand of +, which is why those rows spell out std::vector<step_s>. The left side is taken by
// value, so it can be extended and returned without touching the caller's list.
std::vector<step_s> operator+(std::vector<step_s> a, const std::vector<step_s> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<type_row_s> type_rows() {
    // Two 8 KB halves whose pages run on, $00 to $1F at $8000 and $20 to $3F at $A000. In Ultimax
    // mode the second half is what appears at $E000, so the freeze vector in the KCS Power row
    // reads $3F although each chip is only 8 KB. The Simon's Basic row uses the same pair.
    const std::vector<crt_chip_t> kcs_chips = {{0, 0x8000, pattern(0x2000, 0x00)},
                                               {0, 0xa000, pattern(0x2000, 0x20)}};
    // The CFG numbers are the base 7, which is the map without a cartridge, plus 8 when EXROM is
    // pulled and 16 when GAME is. So 15 is 8 KB mode, 23 is Ultimax, 31 is 16 KB mode, and 7 means
    // the cartridge is switched off.
    return {
        {"Action Replay: $04 kills it after 8 KB mode; freeze revives it", 0,
         crt_image(1, chips(4, 0x2000)), CARTRIDGE_ACTION_REPLAY,
         std::vector<step_s>{{CFG, 0, 15},
                             {RD, 0x8000, 0x00},
                             {ST, 0xde00, 0x10},
                             {RD, 0x8000, 0x40},
                             {RD, 0xdf00, 0x5f},
                             {ST, 0xde00, 0x04},
                             {CFG, 0, 15},
                             {RD, 0x8000, 0x00},
                             {ST, 0xde00, 0x23},
                             {CFG, 0, 15},
                             {RD, 0xdf00, OPEN}} +
             freeze_steps(15, 0x1f) +
             std::vector<step_s>{{ST, 0x8005, 0x5a},
                                 {RD, 0x8005, 0x5a},
                                 {RD, 0xdf05, 0x00},
                                 {ST, 0xdf05, 0x6b},
                                 {RD, 0xdf05, 0x6b},
                                 {ST, 0xde00, 0x40},
                                 {NMI, 0, 0},
                                 {CFG, 0, 15}}},
        {"Action Replay raw: a reset revives a killed cartridge",
         CARTRIDGE_ACTION_REPLAY,
         banks(4, 0x2000),
         CARTRIDGE_ACTION_REPLAY,
         {{ST, 0xde00, 0x04},
          {ST, 0xde00, 0x08},
          {RD, 0x8000, 0x00},
          {RESET},
          {ST, 0xde00, 0x08},
          {RD, 0x8000, 0x20}}},
        {"Atomic Power: $22 gives Ultimax with RAM at $A000; hidden it reads $55",
         CARTRIDGE_ATOMIC_POWER, banks(4, 0x2000), CARTRIDGE_ATOMIC_POWER,
         std::vector<step_s>{{CFG, 0, 15},
                             {ST, 0xde00, 0x22},
                             {CFG, 0, 23},
                             {ST, 0xa010, 0x77},
                             {RD, 0xa010, 0x77},
                             {RD, 0xe010, 0x77},
                             {ST, 0xde00, 0x03},
                             {CFG, 0, 23},
                             {RD, 0xa010, 0x55},
                             {RD, 0xe000, 0x00},
                             {ST, 0xde00, 0x00}} +
             freeze_steps(15, 0x1f) +
             std::vector<step_s>{{ST, 0xde00, 0x40}, {NMI, 0, 0}, {CFG, 0, 15}}},
        {"Final Cartridge I: I/O 1 switches off, I/O 2 on; an I/O 1 access ends the freeze", 0,
         crt_image(13, {{0, 0x8000, pattern(0x4000, 0x00)}}), CARTRIDGE_FINAL_I,
         std::vector<step_s>{{CFG, 0, 31},
                             {RD, 0xa000, 0x20},
                             {RD, 0xde10, 0x1e},
                             {CFG, 0, 7},
                             {RD, 0xdf10, 0x1f},
                             {CFG, 0, 31},
                             {ST, 0xde00, 0},
                             {CFG, 0, 7},
                             {ST, 0xdf00, 0},
                             {CFG, 0, 31}} +
             freeze_steps(31, 0x3f) +
             std::vector<step_s>{{RD, 0xde00, 0x1e}, {NMI, 0, 0}, {CFG, 0, 7}}},
        {"Final Cartridge III: $10 at $DFFF is Ultimax with the NMI, $40 16 KB bank 0", 0,
         crt_image(3, chips(4, 0x4000)), CARTRIDGE_FINAL_III,
         std::vector<step_s>{{CFG, 0, 31},
                             {RD, 0xde00, 0x1e},
                             {ST, 0xdfff, 0x01},
                             {RD, 0x8000, 0x40},
                             {RD, 0xa000, 0x60},
                             {RD, 0xde00, 0x5e},
                             {RD, 0xdf00, 0x5f},
                             {ST, 0xdffe, 0x02},
                             {RD, 0x8000, 0x40},
                             {ST, 0xde00, 0x02},
                             {RD, 0x8000, 0x40},
                             {ST, 0xdfff, 0x10},
                             {CFG, 0, 23},
                             {NMI, 0, 1},
                             {RD, 0xfffa, 0x3f},
                             {ST, 0xdfff, 0x40},
                             {CFG, 0, 31},
                             {NMI, 0, 0},
                             {RD, 0x8000, 0x00}} +
             freeze_steps(31, 0x3f) +
             std::vector<step_s>{{ST, 0xdfff, 0x40}, {NMI, 0, 0}, {CFG, 0, 31}}},
        {"Super Snapshot V4: $DF01 one down maps RAM and Ultimax, one up unmaps them",
         CARTRIDGE_SUPER_SNAPSHOT, banks(2, 0x4000), CARTRIDGE_SUPER_SNAPSHOT,
         std::vector<step_s>{{CFG, 0, 31},
                             {RD, 0x8000, 0x40},
                             {RD, 0xa000, 0x60},
                             {RD, 0xdf01, 0xff},
                             {RD, 0xdf10, 0x5f},
                             {ST, 0xde05, 0x99},
                             {RD, 0xde05, 0x99},
                             {ST, 0xdf01, 0xfe},
                             {CFG, 0, 23},
                             {ST, 0x8001, 0x11},
                             {RD, 0x8001, 0x11},
                             {RD, 0xdf01, 0xfe},
                             {ST, 0xdf01, 0x42},
                             {CFG, 0, 23},
                             {ST, 0xdf01, 0xff},
                             {CFG, 0, 31},
                             {RD, 0x8000, 0x40},
                             {ST, 0xdf00, 0x09},
                             {CFG, 0, 7}} +
             freeze_steps(7, 0x3f) +
             std::vector<step_s>{{ST, 0xdf00, 0x06}, {NMI, 0, 0}, {CFG, 0, 31}}},
        {"Super Snapshot V5: banks by bits 2 and 4, RAM with bit 1 clear, bit 0 ends the freeze", 0,
         crt_image(20, chips(4, 0x4000)), CARTRIDGE_SUPER_SNAPSHOT_V5,
         std::vector<step_s>{{CFG, 0, 31},
                             {RD, 0x8000, 0x00},
                             {ST, 0xde00, 0x06},
                             {RD, 0x8000, 0x40},
                             {RD, 0xde00, 0x5e},
                             {ST, 0xde00, 0x16},
                             {RD, 0xa000, 0xe0},
                             {ST, 0xde02, 0x02},
                             {RD, 0xa000, 0xe0},
                             {ST, 0xde00, 0x04},
                             {CFG, 0, 23},
                             {ST, 0x8003, 0x12},
                             {RD, 0x8003, 0x12},
                             {ST, 0xde00, 0x00},
                             {RD, 0x8003, 0x00},
                             {ST, 0xde00, 0x06}} +
             freeze_steps(31, 0x3f) +
             std::vector<step_s>{{ST, 0xde00, 0x03}, {NMI, 0, 0}, {CFG, 0, 15}}},
        {"Retro Replay: eight banks, the bank read back, bit 2 kills it, freeze",
         CARTRIDGE_RETRO_REPLAY, banks(8, 0x2000), CARTRIDGE_RETRO_REPLAY,
         std::vector<step_s>{{CFG, 0, 15},
                             {ST, 0xde00, 0x08},
                             {RD, 0x8000, 0x20},
                             {ST, 0xde00, 0x88},
                             {RD, 0x8000, 0xa0},
                             {RD, 0xde00, 0x88},
                             {RD, 0xdf10, 0xbf},
                             {RD, 0xde10, 0x00},
                             {ST, 0xde00, 0x23},
                             {CFG, 0, 23},
                             {ST, 0xdf10, 0x31},
                             {RD, 0xdf10, 0x31},
                             {ST, 0xde00, 0x04},
                             {RD, 0xde00, OPEN},
                             {ST, 0xde00, 0x00},
                             {CFG, 0, 15}} +
             freeze_steps(15, 0x1f) + std::vector<step_s>{{RD, 0xdf10, 0x31}} +
             std::vector<step_s>{{ST, 0xde00, 0x40}, {NMI, 0, 0}, {CFG, 0, 15}}},
        {"Retro Replay: $DE01 bit 2 stops the freeze button; a second $DE01 is ignored",
         CARTRIDGE_RETRO_REPLAY,
         banks(8, 0x2000),
         CARTRIDGE_RETRO_REPLAY,
         {{ST, 0xde01, 0x04},
          {ST, 0xde01, 0x00},
          {FREEZE},
          {NMI, 0, 0},
          {RUN, 0, 3},
          {CFG, 0, 15}}},
        {"Retro Replay: $DE01 bit 6 gives I/O 2 to the RAM expansion and RAM to I/O 1",
         CARTRIDGE_RETRO_REPLAY,
         banks(8, 0x2000),
         CARTRIDGE_RETRO_REPLAY,
         {{ST, 0xde01, 0x40},
          {ST, 0xde01, 0x02},
          {RD, 0xde00, 0x40},
          {RD, 0xde10, 0x1e},
          {RD, 0xdf00, 0x00},
          {ST, 0xde00, 0x20},
          {ST, 0xde10, 0x44},
          {RD, 0xde10, 0x44},
          {RD, 0x9e10, 0x44}}},
        {"Expert raw: program mode shows the RAM; on, the NMI maps it and I/O 1 unmaps it",
         CARTRIDGE_EXPERT,
         {},
         CARTRIDGE_EXPERT,
         {{RESET},
          {CFG, 0, 15},
          {RD, 0x8000, 0x00},
          {ST, 0x8000, 0x42},
          {ST, 0x9ffa, 0x43},
          {RD, 0x8000, 0x42},
          {FREEZE},
          {NMI, 0, 0},
          {SETMODE, 0, 2},
          {CFG, 0, 7},
          {TAKE_NMI},
          {CFG, 0, 23},
          {RD, 0xe000, 0x42},
          {RD, 0xfffa, 0x43},
          {RD, 0xde00, 0x00},
          {CFG, 0, 7},
          {SETMODE, 0, 1},
          {CFG, 0, 15}}},
        {"IEEE-488: 4 KB at $8000, the TPI's eight registers through I/O 2",
         CARTRIDGE_IEEE488,
         pattern(0x1000, 0x10),
         CARTRIDGE_IEEE488,
         {{CFG, 0, 15},
          {RD, 0x8000, 0x10},
          {RD, 0x8fff, 0x1f},
          {ST, 0xdf03, 0x5a},
          {RD, 0xdf03, 0x5a},
          {RD, 0xdf0b, 0x5a},
          {ST, 0xdf04, 0xa5},
          {RD, 0xdffc, 0xa5},
          {FREEZE},
          {NMI, 0, 0}}},
        {"KCS Power: $DF80 enters Ultimax; a write to $DF00 there stays in Ultimax", 0,
         crt_image(2, kcs_chips), CARTRIDGE_KCS_POWER,
         std::vector<step_s>{{CFG, 0, 15},
                             {RD, 0xde00, 0x1e},
                             {ST, 0xde00, 0},
                             {CFG, 0, 31},
                             {RD, 0xa000, 0x20},
                             {ST, 0xdf10, 0x66},
                             {CFG, 0, 31},
                             {RD, 0xdf80, 0x00},
                             {CFG, 0, 23},
                             {ST, 0xdf00, 0x33},
                             {CFG, 0, 23},
                             {RD, 0xdf00, 0x33},
                             {RD, 0xdf10, 0x66},
                             {RD, 0xde00, 0x1e},
                             {CFG, 0, 15}} +
             freeze_steps(15, 0x3f) + std::vector<step_s>{{RD, 0xdf80, 0x00}, {NMI, 0, 0}}},
        {"Simon's Basic: reading I/O 1 gives 8 KB, writing 16 KB",
         0,
         crt_image(4, kcs_chips),
         CARTRIDGE_SIMONS_BASIC,
         {{CFG, 0, 31},
          {RD, 0xde00, OPEN},
          {CFG, 0, 15},
          {ST, 0xde00, 0},
          {CFG, 0, 31},
          {RD, 0xa000, 0x20},
          {FREEZE},
          {NMI, 0, 0}}},
        {"type 5: $05 shows bank 5 at $8000 and $A000",
         0,
         crt_image(5, chips(8, 0x2000)),
         CARTRIDGE_OCEAN,
         {{CFG, 0, 31}, {ST, 0xde00, 5}, {RD, 0x8000, 0xa0}, {RD, 0xa000, 0xa0}}},
        {"type 7: the folded bank number",
         0,
         crt_image(7, chips(2, 0x2000)),
         CARTRIDGE_FUNPLAY,
         {{CFG, 0, 31}, {ST, 0xde00, 0x04}, {RD, 0x8000, 0x20}}},
        {"type 15: reading $DE00 gives bank 0 and open bus; writing $DE07 bank 7",
         0,
         crt_image(15, chips(8, 0x2000)),
         CARTRIDGE_GS,
         {{ST, 0xde07, 0}, {RD, 0x8000, 0xe0}, {RD, 0xde00, OPEN}, {RD, 0x8000, 0x00}}},
        {"type 17: reading $DE0A selects bank 10",
         0,
         crt_image(17, chips(16, 0x2000)),
         CARTRIDGE_DINAMIC,
         {{RD, 0xde0a, OPEN}, {RD, 0x8000, 0x40}}},
        {"type 19: $80 switches off, $01 on with bank 1",
         0,
         crt_image(19, chips(4, 0x2000)),
         CARTRIDGE_MAGIC_DESK,
         {{CFG, 0, 15},
          {ST, 0xde00, 0x80},
          {CFG, 0, 7},
          {ST, 0xde00, 0x01},
          {CFG, 0, 15},
          {RD, 0x8000, 0x20}}},
        {"Super Games: bank and lines from I/O 2, $0C off",
         0,
         crt_image(8, chips(4, 0x4000)),
         CARTRIDGE_SUPER_GAMES,
         {{CFG, 0, 15},
          {RD, 0x8000, 0x00},
          {ST, 0xdf00, 0x01},
          {CFG, 0, 31},
          {RD, 0xa000, 0x60},
          {ST, 0xdf00, 0x06},
          {CFG, 0, 15},
          {RD, 0x8000, 0x80},
          {ST, 0xdf00, 0x0c},
          {CFG, 0, 7},
          {FREEZE},
          {NMI, 0, 0}}},
        {"Epyx FastLoad: $DF38 hides the ROM, $DF18 shows it, $DF50 reads ROM $1F50",
         CARTRIDGE_EPYX_FASTLOAD,
         pattern(0x2000, 0x00),
         CARTRIDGE_EPYX_FASTLOAD,
         {{CFG, 0, 15},
          {RD, 0xdf38, 0x1f},
          {CFG, 0, 7},
          {RD, 0xdf18, 0x1f},
          {CFG, 0, 15},
          {RD, 0xdf50, 0x1f},
          {CFG, 0, 15},
          {ST, 0xdf38, 0},
          {CFG, 0, 15}}},
        {"Westermann: reading I/O 2 drops to 8 KB",
         CARTRIDGE_WESTERMANN,
         pattern(0x4000, 0x00),
         CARTRIDGE_WESTERMANN,
         {{CFG, 0, 31}, {RD, 0xa000, 0x20}, {RD, 0xdf00, OPEN}, {CFG, 0, 15}}},
        {"REX: reading $DFC0 shows the ROM, $DF00 hides it; both read 0",
         0,
         crt_image(12, {{0, 0x8000, pattern(0x2000, 0x00)}}),
         CARTRIDGE_REX,
         {{CFG, 0, 15}, {RD, 0xdf00, 0x00}, {CFG, 0, 7}, {RD, 0xdfc0, 0x00}, {CFG, 0, 15}}},
        {"Magic Formel: $DF03 selects ROMH bank 3, $DF85 RAM page 5, $DF11 off",
         0,
         crt_image(14, chips(8, 0x2000, 0xe000)),
         CARTRIDGE_MAGIC_FORMEL,
         {{CFG, 0, 23},       {RD, 0xe000, 0x00}, {ST, 0xdf03, 0},    {RD, 0xe000, 0x60},
          {ST, 0xdf80, 0},    {ST, 0xde10, 0x01}, {ST, 0xdf85, 0},    {ST, 0xde10, 0x44},
          {ST, 0xdf80, 0},    {RD, 0xde10, 0x01}, {ST, 0xdf85, 0},    {RD, 0xde10, 0x44},
          {ST, 0x8000, 0x21}, {RD, 0x8000, 0x21}, {ST, 0x2000, 0x31}, {RD, 0x2000, 0x31},
          {ST, 0xd020, 0x05}, {RD, 0xd020, 0xf5}, {FREEZE},           {NMI, 0, 0},
          {ST, 0xdf11, 0},    {CFG, 0, 7},        {RD, 0x8000, 0x21}}},
        {"Warpspeed: I/O reads the last ROM pages; writes switch on and off",
         CARTRIDGE_WARPSPEED,
         pattern(0x4000, 0x00),
         CARTRIDGE_WARPSPEED,
         {{CFG, 0, 31},
          {RD, 0xde00, 0x1e},
          {RD, 0xdf00, 0x1f},
          {ST, 0xdf00, 0},
          {CFG, 0, 7},
          {ST, 0xde00, 0},
          {CFG, 0, 31}}},
        {"Zaxxon: reading $9000 selects ROMH bank 1 first; a 4 KB chip is mirrored",
         0,
         crt_image(18, {{0, 0x8000, pattern(0x1000, 0x00)},
                        {0, 0xa000, pattern(0x2000, 0x40)},
                        {1, 0xa000, pattern(0x2000, 0x60)}}),
         CARTRIDGE_ZAXXON,
         {{CFG, 0, 31},
          {RD, 0x9000, 0x00},
          {RD, 0xa000, 0x60},
          {RD, 0x8f00, 0x0f},
          {RD, 0xa000, 0x40}}},
        {"Ross: one 16 KB packet shows in both banks; I/O 2 switches off",
         0,
         crt_image(23, {{0, 0x8000, pattern(0x4000, 0x00)}}),
         CARTRIDGE_ROSS,
         {{CFG, 0, 15},
          {RD, 0x8000, 0x00},
          {RD, 0xde00, 0x00},
          {RD, 0x8000, 0x00},
          {RD, 0xdf00, 0x00},
          {CFG, 0, 7},
          {RESET},
          {CFG, 0, 31},
          {RD, 0xa000, 0x20}}},
        {"Ross: two packets, reading I/O 1 selects the second",
         0,
         crt_image(23, chips(2, 0x4000)),
         CARTRIDGE_ROSS,
         {{RD, 0x8000, 0x00}, {RD, 0xde00, 0x00}, {RD, 0x8000, 0x40}}},
        {"Structured Basic: address bits 1-0 of I/O 1: bank 0, bank 1, off",
         CARTRIDGE_STRUCTURED_BASIC,
         banks(2, 0x2000),
         CARTRIDGE_STRUCTURED_BASIC,
         {{CFG, 0, 15},
          {ST, 0xde02, 0},
          {RD, 0x8000, 0x20},
          {RD, 0xde01, 0x00},
          {RD, 0x8000, 0x00},
          {ST, 0xde07, 0},
          {CFG, 0, 7},
          {RD, 0xde00, 0x00},
          {CFG, 0, 15}}},
        {"Comal-80: values $80-$83 in I/O 1 select the bank",
         0,
         crt_image(21, chips(4, 0x4000)),
         CARTRIDGE_COMAL80,
         {{CFG, 0, 15},
          {ST, 0xde00, 0x82},
          {RD, 0x8000, 0x80},
          {ST, 0xde00, 0x10},
          {RD, 0x8000, 0x80},
          {RESET},
          {CFG, 0, 31},
          {ST, 0xde00, 0x83},
          {RD, 0xa000, 0xe0}}},
    };
}

// Runs each row as a small script against the real memory functions. A failed attach or a wrong
// type ends the whole test, since the steps would mean nothing for another cartridge. A failed
// step is only recorded, and the row goes on with the state it has.
TEST_F(CartTypes, EveryType) {
    for (const type_row_s &row : type_rows()) {
        SCOPED_TRACE(row.what);
        // Gives each row a machine of its own. Without this, RAM contents, the memory map or a
        // pending NMI from the row before could decide the result.
        SetUp();
        const std::string path = row.file.empty() ? "" : write("t.img", row.file);
        ASSERT_EQ(cartridge_attach_image(row.attach_type, path.c_str()), 0);
        ASSERT_EQ(mem_cartridge_type, row.type);
        for (size_t i = 0; i < row.steps.size(); i++) {
            const step_s &s = row.steps[i];
            // Many steps in a row look alike, so the index is added to a failure message to tell,
            // say, the third CFG check from the first.
            SCOPED_TRACE("step " + std::to_string(i));
            const WORD addr = static_cast<WORD>(s.addr);
            switch (s.op) {
            case ST:
                mem_store(addr, static_cast<BYTE>(s.value));
                break;
            case RD: {
                // The open-bus byte is fetched right before the memory read, with no cycles run in
                // between, so both refer to the same moment of the VIC-II.
                const int expect = s.value == OPEN ? vicii_read_phi1() : s.value;
                EXPECT_EQ(mem_read(addr), expect);
                break;
            }
            case CFG:
                EXPECT_EQ(mem_config, s.value);
                break;
            case FREEZE:
                cartridge_trigger_freeze();
                break;
            case NMI:
                EXPECT_EQ(nmi_pending(), s.value != 0);
                break;
            case RUN:
                // The testbed takes an absolute clock value, so the step's cycle count is added to
                // the present clock. This is what lets the delayed part of a freeze, due three
                // cycles after the button, take place.
                vicii_testbed_run_until(maincpu_clk + static_cast<CLOCK>(s.value));
                break;
            case RESET:
                // A reset as the cartridge sees it: the memory map is set up again, then the
                // cartridge code is told. Some rows rely on the result being different from a
                // fresh attach: Ross and Comal-80 show 15 after the attach but 31 after this step.
                mem_initialize_memory();
                cartridge_reset();
                break;
            case TAKE_NMI:
                // Acknowledging the NMI is the point where a cartridge's NMI trap gets called. The
                // Expert maps itself in here, without any NMI from the freeze button: its row goes
                // from 7 to 23 with this step.
                interrupt_ack_nmi(maincpu_int_status);
                break;
            case SETMODE:
                // For the Expert, 1 is program mode with its RAM visible at $8000, and 2 is on,
                // where nothing is mapped until an NMI is taken.
                resources_set_value("CartridgeMode", s.value);
                break;
            }
        }
        // The detach belongs to the row's checks: only after it can the next line show that the
        // type gave back all it had claimed on the expansion port. A claim left over would still
        // be there when the next row attaches.
        cartridge_detach_image();
        EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
    }
}

// Tries accepted and refused file lengths for the raw loaders. A refused file has to leave no
// cartridge type and no claim behind, and the log has to name the file.
TEST_F(CartTypes, RawImageSizes) {
    // Puts a two-byte load address in front, $8000 with the low byte first. A 32768-byte Action
    // Replay image becomes 32770 bytes and still loads, while Structured Basic refuses its image
    // in this form.
    auto with_address = [](std::vector<BYTE> data) {
        data.insert(data.begin(), {0x00, 0x80});
        return data;
    };
    // `rc` is the attach call's own result, 0 or -1. The pairs sit close to the limits: the
    // IEEE-488 interface takes 4096 bytes but not 4095, and Retro Replay takes eight banks but not
    // nine.
    struct {
        int type;
        std::vector<BYTE> file;
        int rc;
    } cases[] = {
        {CARTRIDGE_ACTION_REPLAY, banks(4, 0x2000), 0},
        {CARTRIDGE_ACTION_REPLAY, with_address(banks(4, 0x2000)), 0},
        {CARTRIDGE_ACTION_REPLAY, banks(2, 0x2000), -1},
        {CARTRIDGE_ATOMIC_POWER, banks(4, 0x2000), 0},
        {CARTRIDGE_ATOMIC_POWER, banks(5, 0x2000), -1},
        {CARTRIDGE_SUPER_SNAPSHOT, banks(2, 0x4000), 0},
        {CARTRIDGE_SUPER_SNAPSHOT, banks(1, 0x4000), -1},
        {CARTRIDGE_SUPER_SNAPSHOT_V5, banks(4, 0x4000), 0},
        {CARTRIDGE_SUPER_SNAPSHOT_V5, banks(2, 0x4000), -1},
        {CARTRIDGE_RETRO_REPLAY, banks(8, 0x2000), 0},
        {CARTRIDGE_RETRO_REPLAY, banks(2, 0x2000), 0},
        {CARTRIDGE_RETRO_REPLAY, banks(9, 0x2000), -1},
        {CARTRIDGE_STRUCTURED_BASIC, banks(2, 0x2000), 0},
        {CARTRIDGE_STRUCTURED_BASIC, with_address(banks(2, 0x2000)), -1},
        {CARTRIDGE_IEEE488, pattern(0x1000, 0), 0},
        {CARTRIDGE_IEEE488, pattern(0x2000, 0), 0},
        {CARTRIDGE_IEEE488, pattern(0xfff, 0), -1},
        {CARTRIDGE_EPYX_FASTLOAD, pattern(0x2000, 0), 0},
        {CARTRIDGE_EPYX_FASTLOAD, pattern(0x4000, 0), -1},
        {CARTRIDGE_WESTERMANN, pattern(0x4000, 0), 0},
        {CARTRIDGE_WARPSPEED, with_address(pattern(0x4000, 0)), 0},
        {CARTRIDGE_WARPSPEED, pattern(0x2000, 0), -1},
        // CRT-only types have no raw loader.
        {CARTRIDGE_FINAL_III, banks(4, 0x4000), -1},
        {CARTRIDGE_KCS_POWER, banks(1, 0x4000), -1},
    };
    for (const auto &c : cases) {
        // Types occur more than once in the table, so the file length is needed as well to tell
        // which case failed.
        SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(c.file.size()) + " bytes");
        // Detaching comes first, so that CARTRIDGE_NONE after a refused file is the result of this
        // attach and does not depend on the cartridge of the case before.
        cartridge_detach_image();
        const std::string path = write("raw.bin", c.file);
        // Has to exist before the attach call to catch its messages. A new one for each case keeps
        // the text of earlier refusals out of the search for the path.
        sched_logcapture_s log;
        EXPECT_EQ(cartridge_attach_image(c.type, path.c_str()), c.rc);
        EXPECT_EQ(mem_cartridge_type, c.rc == 0 ? c.type : CARTRIDGE_NONE);
        if (c.rc < 0) {
            EXPECT_NE(log.text().find(path), std::string::npos) << log.text();
            EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
        }
    }
    // A 16 KB Retro Replay image repeats through the eight banks.
    ASSERT_EQ(
        cartridge_attach_image(CARTRIDGE_RETRO_REPLAY, write("rr.bin", banks(2, 0x2000)).c_str()),
        0);
    // The bank number takes bits 3 and 4 as its low part and bit 7 as its third bit: $98 gives 3 +
    // 4 = 7. With two banks in the file, bank 7 shows file bank 7 mod 2 = 1, whose first byte is
    // $20.
    mem_store(0xde00, 0x98); // bank 7
    EXPECT_EQ(mem_read(0x8000), 0x20);
    // Only bit 7 is set, so this is bank 4, and 4 mod 2 = 0 leads back to the first file bank.
    mem_store(0xde00, 0x80); // bank 4
    EXPECT_EQ(mem_read(0x8000), 0x00);
    // The IEEE-488 interface takes the first 4 KB of a longer file.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_IEEE488, write("i.bin", banks(2, 0x1000)).c_str()),
              0);
    // The file's first 4 KB hold pages $00 to $0F, so its last byte reads $0F. At $9000 the first
    // byte of the second half would be $10. The $FF expected there shows that the second half was
    // not taken over.
    EXPECT_EQ(mem_read(0x8fff), 0x0f);
    EXPECT_EQ(mem_read(0x9000), 0xff);
}

// Most refused cases start from a set of packets that loads and spoil one property of it, so the
// reason in the log can be tied to that one change. The helpers take the list by value, which
// leaves the shared lists below intact for the next case.
TEST_F(CartTypes, CrtPacketRules) {
    auto with_bank = [](std::vector<crt_chip_t> c, size_t i, unsigned int bank) {
        c[i].bank = bank;
        return c;
    };
    auto with_load = [](std::vector<crt_chip_t> c, size_t i, unsigned int load) {
        c[i].load = load;
        return c;
    };
    // Changes only the size stated in the packet. The data keep their length, so a refusal such as
    // "size $2000" comes from the stated number and not from missing bytes.
    auto with_size = [](std::vector<crt_chip_t> c, size_t i, long size) {
        c[i].size_field = size;
        return c;
    };
    // Appends a packet that would be refused if it were looked at: bank 9, load address $C000, 16
    // bytes. The Action Replay set still loads with it, which shows that the loader stops after
    // its fourth packet.
    auto plus = [](std::vector<crt_chip_t> c, crt_chip_t extra) {
        c.push_back(extra);
        return c;
    };
    const std::vector<crt_chip_t> kcs = {{0, 0x8000, pattern(0x2000, 0)},
                                         {0, 0xa000, pattern(0x2000, 0x20)}};
    // The complete set for this type: one chip for $8000 and two banks for $A000. Spoiling the
    // first one tests the 4 or 8 KB rule, spoiling one of the others tests the rule for ROMH
    // packets.
    const std::vector<crt_chip_t> zaxxon = {{0, 0x8000, pattern(0x2000, 0)},
                                            {0, 0xa000, pattern(0x2000, 0x40)},
                                            {1, 0xa000, pattern(0x2000, 0x60)}};
    // For the types that load a single 16 KB packet at $8000.
    const std::vector<crt_chip_t> one16 = {{0, 0x8000, pattern(0x4000, 0)}};
    struct {
        const char *what;
        unsigned int type;
        std::vector<crt_chip_t> chips;
        // A piece of the log message that must appear when the file is refused. "3 of its 4", for
        // example, gives the packets found and the packets needed.
        const char *reason; // nullptr: loads
    } cases[] = {
        {"Action Replay, 4 packets", 1, chips(4, 0x2000), nullptr},
        {"Action Replay, a 5th packet is not read", 1,
         plus(chips(4, 0x2000), {9, 0xc000, pattern(0x10, 0)}), nullptr},
        {"Action Replay, 3 packets", 1, chips(3, 0x2000), "3 of its 4"},
        {"Action Replay, bank 4", 1, with_bank(chips(4, 0x2000), 3, 4), "above 3"},
        {"Atomic Power, bank 4", 9, with_bank(chips(4, 0x2000), 0, 4), "above 3"},
        {"KCS Power, load $C000", 2, with_load(kcs, 1, 0xc000), "$C000"},
        {"KCS Power, one packet", 2, {kcs[0]}, "1 of its 2"},
        {"Simon's Basic, no packet", 4, {}, "0 of its 2"},
        {"Final Cartridge III, 3 packets", 3, chips(3, 0x4000), "3 of its 4"},
        {"Final Cartridge III, bank 4", 3, with_bank(chips(4, 0x4000), 2, 4), "above 3"},
        {"Final Cartridge I, size $2000", 13, with_size(one16, 0, 0x2000), "size $2000"},
        {"Westermann, load $A000", 11, with_load(one16, 0, 0xa000), "$A000"},
        {"Warpspeed, one packet", 16, one16, nullptr},
        {"Expert, no packet", 6, {}, "0 of its 1"},
        {"Epyx FastLoad, one packet", 10, chips(1, 0x2000), nullptr},
        {"REX, the data cut short", 12, {{0, 0x8000, pattern(0x1000, 0)}}, "data ends"},
        {"Magic Formel, 7 packets", 14, chips(7, 0x2000), "7 of its 8"},
        {"Magic Formel, bank 8", 14, with_bank(chips(8, 0x2000), 7, 8), "above 7"},
        {"Super Games, no packet", 8, {}, nullptr},
        {"Super Games, bank 4", 8, with_bank(chips(4, 0x4000), 3, 4), "above 3"},
        {"Comal-80, bank 4", 21, with_bank(chips(1, 0x4000), 0, 4), "above 3"},
        {"Structured Basic, bank 2", 22, with_bank(chips(2, 0x2000), 1, 2), "above 1"},
        {"Ross, bank 2", 23, with_bank(chips(1, 0x4000), 0, 2), "above 1"},
        {"Ross, type $0017 loads", 23, chips(2, 0x4000), nullptr},
        {"Super Snapshot V5, size $2000", 20, with_size(chips(4, 0x4000), 1, 0x2000), "size $2000"},
        {"Super Snapshot V5, load $A000", 20, with_load(chips(4, 0x4000), 0, 0xa000), "$A000"},
        {"Zaxxon, 3 packets", 18, zaxxon, nullptr},
        {"Zaxxon, a 2 KB first chip", 18, with_size(zaxxon, 0, 0x800), "4 or 8 KB"},
        {"Zaxxon, ROMH bank 2", 18, with_bank(zaxxon, 2, 2), "bank 0 or 1"},
        {"Zaxxon, ROMH at $8000", 18, with_load(zaxxon, 1, 0x8000), "bank 0 or 1"},
        {"Zaxxon, two packets", 18, {zaxxon[0], zaxxon[1]}, "2 of its 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Also clears away the cartridge of a case that loaded, since the loop leaves that one
        // attached when it goes on to the next case.
        cartridge_detach_image();
        const std::string path = write("t.crt", crt_image(c.type, c.chips));
        sched_logcapture_s log;
        const int rc = cartridge_attach_image(CARTRIDGE_CRT, path.c_str());
        if (c.reason == nullptr) {
            EXPECT_EQ(rc, 0) << log.text();
            // The number in the CRT header and the emulator's type constant are the same, so the
            // case's `type` serves both to build the file and to check the result.
            EXPECT_EQ(mem_cartridge_type, static_cast<int>(c.type));
            continue;
        }
        EXPECT_EQ(rc, -1);
        // A loader can fail after some packets have already been read in. Both type variables and
        // the port must then look as if nothing had been attached.
        EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
        EXPECT_EQ(c64cart_type, CARTRIDGE_NONE);
        EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
        const std::string text = log.text();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // One refusal gives one log line. A second message about the same file, from the loader or
        // from its caller, would fail here even if the reason were right.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

// Raw Epyx, Westermann and Warpspeed images hold their own claim, which their detach
// releases, so the port is free for the next cartridge.
TEST_F(CartTypes, RawImagesReleaseTheirClaim) {
    // Written once and attached after each of the three types. The Action Replay serves as the
    // next cartridge that needs the port.
    const std::string ar = write("ar.bin", banks(4, 0x2000));
    struct {
        int type;
        std::vector<BYTE> file;
    } cases[] = {{CARTRIDGE_WESTERMANN, pattern(0x4000, 0)},
                 {CARTRIDGE_WARPSPEED, pattern(0x4000, 0)},
                 {CARTRIDGE_EPYX_FASTLOAD, pattern(0x2000, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(cartridge_attach_image(c.type, write("raw.bin", c.file).c_str()), 0);
        cartridge_detach_image();
        EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
        // Captured so that a complaint about a port still in use shows up even if the attach
        // succeeds. The attach below is checked with EXPECT, because an ASSERT would leave the
        // function before the capture is ended.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cartridge_attach_image(CARTRIDGE_ACTION_REPLAY, ar.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        cartridge_detach_image();
    }
}

// Follows one Expert through its life: attached empty, filled, saved, attached again from the
// saved file, switched in by an NMI and detached. The order matters, since each stage uses what
// the one before left.
TEST_F(CartTypes, ExpertOptionWriterAndDetach) {
    // "-cartexpert" attaches without a file, in program mode.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_EXPERT);
    // Starts with a value that is no mode, so the check fails if the resource could not be read.
    int mode = -1;
    resources_get_value("CartridgeMode", &mode);
    EXPECT_EQ(mode, 1);
    EXPECT_FALSE(cart_test::line_free(1, 0, 0, 0));
    // Gives neighbouring bytes different values, unlike the page patterns used elsewhere, so a
    // shift by one byte in the saved file would show. The offsets compared later hold 1, 8, $6D
    // and $FA, none of them 0, the value the buffer is cleared to.
    for (unsigned int i = 0; i < 0x2000; i++) {
        roml_banks[i] = static_cast<BYTE>(i * 7 + 1);
    }
    // The writer's file re-attaches as type 6 with its 8 KB.
    const std::string saved = dir.file("expert.crt");
    ASSERT_EQ(cartridge_save_image(saved.c_str()), 0);
    // Opened in binary mode, so that the position at the end is the length in bytes: 64 for the
    // CRT header, 16 for the chip header and 8192 of data make 8272.
    FILE *f = std::fopen(saved.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 8272);
    std::fclose(f);
    cartridge_detach_image();
    // Wipes the cartridge RAM after the detach, so that the bytes compared below can only have
    // come from the file.
    std::fill(roml_banks, roml_banks + 0x2000, 0);
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, saved.c_str()), 0);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_EXPERT);
    resources_get_value("CartridgeMode", &mode);
    // An attach from a file goes straight to mode 2, on, while the attach without a file above
    // ended in mode 1.
    EXPECT_EQ(mode, 2);
    for (unsigned int i : {0u, 1u, 0x1234u, 0x1fffu}) {
        EXPECT_EQ(roml_banks[i], static_cast<BYTE>(i * 7 + 1)) << i;
    }
    // On, RESTORE maps Ultimax; after the detach (without reset) it maps nothing.
    EXPECT_EQ(mem_config, 7);
    // Stands for the CPU taking the RESTORE key's NMI. It calls the trap the Expert has installed,
    // and that is what maps it in.
    interrupt_ack_nmi(maincpu_int_status);
    EXPECT_EQ(mem_config, 23);
    cartridge_detach_image();
    EXPECT_EQ(mem_config, 7);
    // Both hooks have to go with the cartridge. One left behind would be called on the next NMI or
    // reset and map in an Expert that is no longer attached. The acknowledge below tries this for
    // the NMI.
    EXPECT_EQ(maincpu_int_status->nmi_trap_func, nullptr);
    EXPECT_EQ(maincpu_int_status->reset_trap_func, nullptr);
    interrupt_ack_nmi(maincpu_int_status);
    EXPECT_EQ(mem_config, 7);
    // The mode is a resource and outlives the detach. The fixture does not set it back, so the
    // test does.
    resources_set_value("CartridgeMode", 0);
}

// A reset while the Expert is on restarts in Ultimax mode from its RAM, once.
TEST_F(CartTypes, ExpertResetWhileOn) {
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    resources_set_value("CartridgeMode", 2);
    // Acknowledging the reset calls the Expert's reset trap, which prepares the Ultimax start. The
    // map itself is checked only after the memory set-up that follows, so the two calls belong in
    // this order.
    interrupt_ack_reset(maincpu_int_status);
    mem_initialize_memory();
    EXPECT_EQ(mem_config, 23);
    // A second set-up without a new reset acknowledge has to give the plain map. The Ultimax start
    // holds for one reset and is used up by the first call.
    mem_initialize_memory();
    EXPECT_EQ(mem_config, 7);
    resources_set_value("CartridgeMode", 0);
}

// The Expert's map comes with the attach, stays through every mode change and goes with
// the detach, with no reset between: program mode keeps stores to $8000 in its RAM, and
// on, after RESTORE, the Ultimax holes show RAM instead of open bus.
TEST_F(CartTypes, ExpertMapFollowsAttachModeAndDetach) {
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_EXPERT, nullptr), 0);
    // $1000 is one of the areas that have no memory in plain Ultimax mode. The marker there tells
    // RAM from open bus later on, and the one at $8000 shows whether a store went through to the
    // RAM under the cartridge.
    mem_ram[0x1000] = 0x77;
    mem_ram[0x8000] = 0x11;
    EXPECT_EQ(mem_config, 15);
    mem_store(0x8000, 0x42);
    EXPECT_EQ(roml_banks[0], 0x42);
    EXPECT_EQ(mem_ram[0x8000], 0x11);
    EXPECT_EQ(mem_read(0x8000), 0x42);
    // The order reaches mode 2 once from mode 0 and once from program mode, and enters program
    // mode from mode 2. The attach itself has already given program mode, so the first step also
    // covers leaving it.
    for (int mode : {0, 2, 1, 2}) {
        SCOPED_TRACE(mode);
        resources_set_value("CartridgeMode", mode);
        if (mode == 1) {
            EXPECT_EQ(mem_config, 15);
            // The last byte of the 8 KB window, $9FFF - $8000 = $1FFF, shows that the whole window
            // accepts stores again after the mode changes. The first byte must stay $42, because
            // the mode 2 pass reads it at $E000.
            mem_store(0x9fff, 0x43);
            EXPECT_EQ(roml_banks[0x1fff], 0x43);
            EXPECT_EQ(mem_read(0x9fff), 0x43);
            continue;
        }
        EXPECT_EQ(mem_config, 7);
        if (mode == 2) {
            // In mode 2 the map is still 7 until this acknowledge. Then the 8 KB of Expert RAM
            // appear at $E000 too, so the $42 stored at $8000 in program mode is read there, while
            // $1000 gives the machine's own RAM.
            interrupt_ack_nmi(maincpu_int_status);
            EXPECT_EQ(mem_config, 23);
            EXPECT_EQ(mem_read(0x1000), 0x77);
            EXPECT_EQ(mem_read(0xe000), 0x42);
            EXPECT_EQ(mem_read(0xde00), 0x00); // I/O 1 switches it off
            EXPECT_EQ(mem_config, 7);
        }
    }
    cartridge_detach_image();
    // Ultimax without the Expert: open bus in the holes again.
    cartridge_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_READ);
    const BYTE open = vicii_read_phi1();
    // Puts the complement of the open-bus byte into RAM, so the two can never be equal by chance
    // and the read below tells clearly which one it got.
    mem_ram[0x1000] = static_cast<BYTE>(open ^ 0xff);
    EXPECT_EQ(mem_read(0x1000), open);
    // Takes back the Ultimax lines set by hand above. No cartridge is attached any more whose
    // detach would do it, and the map has to be 7 again before the test ends.
    cartridge_config_changed(6, 6, CMODE_READ);
    EXPECT_EQ(mem_config, 7);
    resources_set_value("CartridgeMode", 0);
}

// Types without a freeze button: nothing happens.
TEST_F(CartTypes, FreezeDoesNothingWithoutAButton) {
    // Four types that differ in how they are attached and mapped: the Expert without a file, two
    // CRT files and a raw image.
    struct {
        int type;
        std::vector<BYTE> file;
    } cases[] = {{CARTRIDGE_EXPERT, {}},
                 {0, crt_image(14, chips(8, 0x2000, 0xe000))},
                 {0, crt_image(8, chips(4, 0x4000))},
                 {CARTRIDGE_WESTERMANN, pattern(0x4000, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        cartridge_detach_image();
        ASSERT_EQ(
            cartridge_attach_image(c.type, c.file.empty() ? nullptr : write("f", c.file).c_str()),
            0);
        // Remembered rather than written as a number, because the four types start in different
        // maps: 15 for Super Games, for example, and 31 for Westermann.
        const int config = mem_config;
        cartridge_trigger_freeze();
        EXPECT_FALSE(nmi_pending());
        // Five cycles reach past the three after which a freeze button changes the map, so a
        // freeze that was set off without an NMI would show here as well.
        vicii_testbed_run_until(maincpu_clk + 5);
        EXPECT_EQ(mem_config, config);
    }
    // Attaching the Expert changed the mode resource, so it goes back to 0 for the tests that
    // follow.
    resources_set_value("CartridgeMode", 0);
}

} // namespace
