// The cartridge core on a headless VIC-II and the real memory map: attaching raw images
// and CRT files, the generic types' mappings and claims, the mode byte, the bank-switched
// types' registers, the freeze button, the reset after attach and the settings mask.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "alarm.h"
#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/ide64.h"
#include "c64/c64-resources.h"
#include "c64/c64io.h"
#include "cart_crtfile.h"
#include "cart_testenv.h"
#include "emuid.h"
#include "framework_testutil.h"
#include "interrupt.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "vicii/vicii.h"
#include "vicii_testbed.h"

namespace {

using cart_test::crt_chip_t;
using cart_test::crt_image;
using cart_test::pattern;

// Every test gets a fresh machine from SetUp and hands back an empty cartridge port in TearDown.
// This matters because the checks read globals such as mem_config, cartres, roml_banks and the
// claimed port lines, which outlive the fixture object. SetUpTestSuite runs once per test suite,
// so it runs again for the fixture derived from this one.
class CartCore : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cart_test::register_settings();
        // The mask is copied before cartridge_init, so it holds what registering the settings left
        // behind. SettingsToggleMask later compares it with 63, which is all six bits set.
        factory_mask = cartres;
        cartridge_init();
    }

    void SetUp() override {
        cart_test::fresh_machine();
    }

    // CartridgeReset goes to 0 first, because a detach with it at 1 raises a hard reset that would
    // leak into the next test. The temporary directory is a member and so still exists while this
    // runs.
    void TearDown() override {
        resources_set_value("CartridgeReset", 0);
        cartridge_detach_image();
    }

    // The result is the path to hand to cartridge_attach_image. The file lives in the fixture's
    // own directory, so tests can use the same short names without meeting each other's files.
    std::string write(const std::string &name, const std::vector<BYTE> &bytes) {
        return cart_test::write_in(dir, name, bytes);
    }

    // The value starts at 0, so a lookup that stores nothing reads as 0.
    static int setting(const char *name) {
        int v = 0;
        resources_get_value(name, &v);
        return v;
    }

    // Static because SetUpTestSuite fills it before any fixture object exists.
    static int factory_mask;
    framework_tmpdir_t dir;
};

int CartCore::factory_mask = 0;

TEST_F(CartCore, AttachTable) {
    // The two bytes are the load address $8000, low byte first, and make the file 2 + 8192 = 8194
    // bytes long. If the loader kept them, $8000 would read $00 instead of the pattern's first
    // byte $40.
    std::vector<BYTE> with_address = {0x00, 0x80};
    const std::vector<BYTE> rom = pattern(0x2000, 0x40);
    with_address.insert(with_address.end(), rom.begin(), rom.end());
    const std::string ok8194 = write("a.bin", with_address);
    // 8193 bytes is neither a bare 8 KB image nor one with a load address, so it tests the length
    // check one byte away from an accepted size.
    std::vector<BYTE> odd = with_address;
    odd.pop_back();
    const std::string bad8193 = write("b.bin", odd);
    const std::string short100 = write("c.bin", pattern(100, 0));
    const std::string folder = dir.file("folder");
    mkdir(folder.c_str(), 0700);
    struct {
        const char *what;
        int type;
        std::string file;
        int rc;
        int attached;
        std::string message; // the reason in the log
    } cases[] = {
        {"type -1 does nothing", CARTRIDGE_NONE, ok8194, 0, CARTRIDGE_NONE, ""},
        {"empty name does nothing", CARTRIDGE_GENERIC_8KB, "", 0, CARTRIDGE_NONE, ""},
        {"8194 bytes: address skipped", CARTRIDGE_GENERIC_8KB, ok8194, 0, CARTRIDGE_GENERIC_8KB,
         ""},
        {"8193 bytes refused", CARTRIDGE_GENERIC_8KB, bad8193, -1, CARTRIDGE_NONE,
         "Cartridge image `" + bad8193 +
             "' refused: too long (8193 bytes, 8192 bytes (8 KB) wanted)."},
        {"100 bytes refused", CARTRIDGE_GENERIC_16KB, short100, -1, CARTRIDGE_NONE,
         "Cartridge image `" + short100 +
             "' refused: too short (100 bytes, 16384 bytes (16 KB) wanted)."},
        {"missing file refused", CARTRIDGE_GENERIC_16KB, dir.file("none"), -1, CARTRIDGE_NONE,
         "Cartridge image `" + dir.file("none") +
             "' refused: missing (No such file or directory)."},
        {"directory refused", CARTRIDGE_GENERIC_8KB, folder, -1, CARTRIDGE_NONE,
         "Cartridge image `" + folder + "' refused: not a file."},
        {"type without a loader", CARTRIDGE_ACTION_REPLAY, ok8194, -1, CARTRIDGE_NONE, ""},
        {"unknown type number", 99, ok8194, -1, CARTRIDGE_NONE, ""},
    };
    // Each row starts from an empty port, so a refused row must show CARTRIDGE_NONE by its own
    // doing and not keep the type of the row before. The log capture begins after the detach and
    // so covers the attach alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cartridge_detach_image();
        sched_logcapture_t log;
        EXPECT_EQ(cartridge_attach_image(c.type, c.file.c_str()), c.rc);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_FALSE(log.contains("cannot read")) << log.text();
        EXPECT_EQ(mem_cartridge_type, c.attached);
        EXPECT_EQ(c64cart_type, c.attached);
        EXPECT_EQ(setting("CartridgeType"), c.attached);
        if (c.attached == CARTRIDGE_GENERIC_8KB) {
            // 15 is the configuration without a cartridge, 7, plus 8. The pattern rises by one per
            // 256-byte page: the last of the 32 pages reads $40 + 31 = $5f. The third argument of
            // line_free stands for ROML, which this type holds.
            EXPECT_EQ(mem_config, 15);
            EXPECT_EQ(mem_read(0x8000), 0x40);
            EXPECT_EQ(mem_read(0x9fff), 0x5f);
            EXPECT_FALSE(cart_test::line_free(0, 0, 1, 0));
        } else {
            EXPECT_EQ(mem_config, 7);
            EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
        }
    }
}

TEST_F(CartCore, SameTypeAgainAndAnotherTypeFirstDetaches) {
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    const std::string rom16 = write("16k.bin", pattern(0x4000, 0x20));
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
    // The second attach of the same type must not run into the ROML claim of the first, which
    // would print a "blocked by" message as in ClaimConflictRefusesAndClaimsNothing. Empty error
    // output shows that the old claim was given up or reused.
    testing::internal::CaptureStderr();
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A 16 KB load that fails still has the 8 KB cartridge detached first.
    EXPECT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_16KB, dir.file("none").c_str()), -1);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
    EXPECT_EQ(c64cart_type, CARTRIDGE_NONE);
    EXPECT_TRUE(cart_test::line_free(0, 0, 1, 1));

    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_16KB, rom16.c_str()), 0);
    // 31 is 7 + 8 + 16, both cartridge bits set. $A000 lies 32 pages into the image, so it reads
    // $20 + 32 = $40, which shows that the second 8 KB went to ROMH.
    EXPECT_EQ(mem_config, 31);
    EXPECT_EQ(mem_read(0x8000), 0x20);
    EXPECT_EQ(mem_read(0xa000), 0x40);
    EXPECT_FALSE(cart_test::line_free(0, 0, 0, 1));
    cartridge_detach_image();
    EXPECT_TRUE(cart_test::line_free(0, 0, 1, 1));
    EXPECT_EQ(mem_config, 7);
}

// A type 5 file of `banks` 8 KB chips at $8000, bank n filled with n * 16.
std::vector<BYTE> banked_crt(unsigned int type, unsigned int banks) {
    // The chip's number can be told from the first byte of its bank, for example $50 for bank 5.
    // That holds for up to 16 banks; bank 16 would wrap round to $00 and look like bank 0. The
    // hardware type goes into the header as given, so the same chips serve several types.
    std::vector<crt_chip_t> chips;
    for (unsigned int b = 0; b < banks; b++) {
        chips.push_back({b, 0x8000, pattern(0x2000, static_cast<BYTE>(b * 16))});
    }
    return crt_image(type, chips);
}

TEST_F(CartCore, CrtTable) {
    const std::vector<BYTE> ocean = banked_crt(5, 4);
    // Returns a copy of the good file with some bytes overwritten in place. The length stays the
    // same and the bytes must lie inside the file, so each row differs from a loadable file in a
    // single field.
    auto with = [&](size_t at, std::vector<BYTE> bytes) {
        std::vector<BYTE> f = ocean;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
        return f;
    };
    // Three cuts, each ending in a different structure: one byte short of the last chip's data, 7
    // bytes into the second chip's 16-byte header, and 40 bytes into the 64-byte file header. Each
    // has its own reason text in the table.
    std::vector<BYTE> cut = ocean;
    cut.resize(cut.size() - 1);
    std::vector<BYTE> cut_header = ocean;
    cut_header.resize(0x40 + 0x2010 + 7);
    std::vector<BYTE> short_header = ocean;
    short_header.resize(40);
    // The second chip packet starts behind the 64-byte file header and the first packet of 16 +
    // 8192 bytes, at $2050. Damaging this one and not the first shows that packets after a good
    // one are checked too. Header fields are big-endian, so {0x00, 0x40} is bank 64 and {0x01,
    // 0x05} is type 261.
    const size_t chip1 = 0x40 + 0x2010;
    struct {
        const char *what;
        std::vector<BYTE> file;
        int rc;
        const char *reason;
    } cases[] = {
        {"type 5 ending at the end of the file", ocean, 0, nullptr},
        {"signature with two spaces and an X", with(13, {' ', ' ', 'X'}), -1, "signature"},
        {"signature with NUL bytes", with(13, {0, 0, 0}), -1, "signature"},
        {"header length $20 changes nothing", with(0x10, {0, 0, 0, 0x20}), 0, nullptr},
        {"hardware type $0018", with(0x16, {0x00, 0x18}), -1, "type 24"},
        {"hardware type $0105", with(0x16, {0x01, 0x05}), -1, "type 261"},
        {"cut inside the data", cut, -1, "data ends"},
        {"cut inside a packet header", cut_header, -1, "inside the header"},
        {"cut inside the file header", short_header, -1, "64-byte header"},
        {"bank 64", with(chip1 + cart_test::CHIP_BANK_OFFSET, {0x00, 0x40}), -1, "bank"},
        {"load address $C000", with(chip1 + cart_test::CHIP_LOAD_OFFSET, {0xc0, 0x00}), -1,
         "$C000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cartridge_detach_image();
        const std::string path = write("t.crt", c.file);
        // The capture starts after the detach and the file write, so the line count below belongs
        // to the attach: no output on success, and exactly one line with path and reason on a
        // refusal.
        sched_logcapture_s log;
        EXPECT_EQ(cartridge_attach_image(CARTRIDGE_CRT, path.c_str()), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(mem_cartridge_type, CARTRIDGE_OCEAN);
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
            EXPECT_EQ(c64cart_type, CARTRIDGE_NONE);
            const std::string text = log.text();
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
    }
}

TEST_F(CartCore, BankSwitchedTypes) {
    // Type 5: the bank shows at $8000 and at $A000.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write("5.crt", banked_crt(5, 8)).c_str()), 0);
    EXPECT_EQ(mem_config, 31);
    // Bank 5 begins with 5 * 16 = $50, and both windows must show it. The file gives banks 0 to 7,
    // so the later choice of bank 9 lands on a bank that no chip filled.
    io1_store(0xde00, 5);
    EXPECT_EQ(mem_read(0x8000), 0x50);
    EXPECT_EQ(mem_read(0xa000), 0x50);
    // Banks no file gave read $FF.
    io1_store(0xde00, 9);
    EXPECT_EQ(mem_read(0x8123), 0xff);

    // Type 7 folds the chip's bank number: chip bank 4 lands in bank 1.
    std::vector<crt_chip_t> chips = {{0, 0x8000, pattern(0x2000, 0x00)},
                                     {4, 0x8000, pattern(0x2000, 0x40)}};
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write("7.crt", crt_image(7, chips)).c_str()),
              0);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_FUNPLAY);
    EXPECT_EQ(mem_read(0x8000), 0x00);
    io1_store(0xde00, 4); // folds to bank 1
    EXPECT_EQ(mem_read(0x8000), 0x40);
    EXPECT_EQ(mem_read(0xa000), 0xff); // ROMH from the ROMH image, which no chip filled

    // Type 19: bit 7 switches the cartridge off, bits 0-5 the bank.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write("19.crt", banked_crt(19, 4)).c_str()), 0);
    EXPECT_EQ(mem_config, 15);
    // Switching off returns the configuration to 7, as if nothing were attached, yet the register
    // still answers: the next store brings back 15 and picks bank 1 in the same write.
    io1_store(0xde00, 0x80);
    EXPECT_EQ(mem_config, 7);
    io1_store(0xde00, 0x01);
    EXPECT_EQ(mem_config, 15);
    EXPECT_EQ(mem_read(0x8000), 0x10);

    // Type 15: the address written selects the bank; a read selects bank 0.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write("15.crt", banked_crt(15, 8)).c_str()), 0);
    // The value stored is 0 but the low address bits are 7, so reading $70 proves that the address
    // counts and not the data. The read of $DE00 that follows has to come after this check, since
    // it switches back to bank 0 while returning the VIC-II's phi1 byte.
    io1_store(0xde07, 0x00);
    EXPECT_EQ(mem_read(0x8000), 0x70);
    EXPECT_EQ(io1_read(0xde00), vicii_read_phi1());
    EXPECT_EQ(mem_read(0x8000), 0x00);

    // Type 17: the address read selects the bank.
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, write("17.crt", banked_crt(17, 16)).c_str()),
              0);
    // The read is done for its side effect and its value is dropped. $0a selects bank 10, which
    // begins with 10 * 16 = $a0; hence the 16-bank file.
    io1_read(0xde0a);
    EXPECT_EQ(mem_read(0x8000), 0xa0);
}

TEST_F(CartCore, GenericCrtDecidesTheType) {
    struct {
        const char *what;
        std::vector<crt_chip_t> chips;
        int type;
        bool roml_held;
    } cases[] = {
        {"16 KB at $8000", {{0, 0x8000, pattern(0x4000, 0x10)}}, CARTRIDGE_GENERIC_16KB, true},
        {"8 KB at $8000", {{0, 0x8000, pattern(0x2000, 0x10)}}, CARTRIDGE_GENERIC_8KB, true},
        {"4 KB at $F000", {{0, 0xf000, pattern(0x1000, 0x10)}}, CARTRIDGE_ULTIMAX, false},
        {"8 KB at $8000 and 8 KB at $E000",
         {{0, 0x8000, pattern(0x2000, 0x10)}, {0, 0xe000, pattern(0x2000, 0x80)}},
         CARTRIDGE_ULTIMAX,
         true},
    };
    // Hardware type 0 leaves the kind of cartridge to the chips' addresses and sizes. The type
    // found shows in mem_cartridge_type and crttype, while c64cart_type keeps CARTRIDGE_CRT, the
    // type that was asked for.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cartridge_detach_image();
        ASSERT_EQ(
            cartridge_attach_image(CARTRIDGE_CRT, write("g.crt", crt_image(0, c.chips)).c_str()),
            0);
        EXPECT_EQ(mem_cartridge_type, c.type);
        EXPECT_EQ(crttype, c.type);
        EXPECT_EQ(c64cart_type, CARTRIDGE_CRT);
        // ROML is claimed exactly when a chip sits at $8000, so an Ultimax file with a single chip
        // at $F000 leaves it free.
        EXPECT_EQ(cart_test::line_free(0, 0, 1, 0), !c.roml_held);
        // Fails if the fourth line, ROMH, is free for a type other than 8 KB. For the 8 KB type
        // the condition cannot be true, so ROMH goes unchecked there.
        EXPECT_FALSE(cart_test::line_free(0, 0, 0, 1) && c.type != CARTRIDGE_GENERIC_8KB);
        EXPECT_TRUE(cart_test::line_free(1, 1, 0, 0));
    }
    // The last one is Ultimax: ROML at $8000, ROMH at $E000.
    EXPECT_EQ(mem_config, 23);
    // These reads depend on the last row of the table still being attached, as the loop detaches
    // at the start of a round and not at its end. $FFFC is in page 31 of the chip at $E000 and so
    // reads $80 + 31 = $9f.
    EXPECT_EQ(mem_read(0x8000), 0x10);
    EXPECT_EQ(mem_read(0xe000), 0x80);
    EXPECT_EQ(mem_read(0xfffc), 0x9f);

    // A 4 KB chip at $F000 is seen at $F000-$FFFF; below it the ROMH bank reads $FF.
    cartridge_detach_image();
    ASSERT_EQ(cartridge_attach_image(
                  CARTRIDGE_CRT,
                  write("u.crt", crt_image(0, {{0, 0xf000, pattern(0x1000, 0x30)}})).c_str()),
              0);
    EXPECT_EQ(mem_read(0xf000), 0x30);
    EXPECT_EQ(mem_read(0xffff), 0x3f);
    EXPECT_EQ(mem_read(0xe000), 0xff);
    EXPECT_EQ(mem_read(0x8000), 0xff);
}

TEST_F(CartCore, ClaimConflictRefusesAndClaimsNothing) {
    // A stand-alone claim on ROML made before either attach, so the cartridge code meets a line
    // that somebody else holds.
    const c64export_resource_t test = {"TEST", 0, 0, 1, 0};
    ASSERT_EQ(c64export_add(&test), 0);
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    const std::string crt8 = write("8k.crt", crt_image(0, {{0, 0x8000, pattern(0x2000, 0x10)}}));
    // The raw image and the CRT file load by different routes, but both must end in the same
    // message and the same empty state.
    for (int type : {CARTRIDGE_GENERIC_8KB, CARTRIDGE_CRT}) {
        SCOPED_TRACE(type);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cartridge_attach_image(type, type == CARTRIDGE_CRT ? crt8.c_str() : rom8.c_str()),
                  -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resource ROML blocked by TEST.\n");
        EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
        EXPECT_EQ(c64cart_type, CARTRIDGE_NONE);
    }
    // The claim list is global, so the claim is taken back here. Once it is gone all four lines
    // must be free, which shows that neither refused attach left a claim of its own.
    ASSERT_EQ(c64export_remove(&test), 0);
    EXPECT_TRUE(cart_test::line_free(1, 1, 1, 1));
}

TEST_F(CartCore, ModeByte) {
    // Bit 0 of the mode adds 16 to the configuration and bit 1 takes away 8, starting from 15.
    // Mode 3 therefore gives 15 + 16 - 8 = 23, the Ultimax map, and is the one mode here that sets
    // the two Ultimax flags.
    struct {
        BYTE mode;
        int config;
        unsigned int ultimax;
    } cases[] = {{0, 15, 0}, {1, 31, 0}, {2, 7, 0}, {3, 23, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        cartridge_config_changed(c.mode, c.mode, CMODE_READ);
        EXPECT_EQ(mem_config, c.config);
        EXPECT_EQ(cart_ultimax_phi1, c.ultimax);
        EXPECT_EQ(cart_ultimax_phi2, c.ultimax);
    }
    // The VIC-II's view follows phi1, the CPU's phi2.
    cartridge_config_changed(CMODE_RAM, CMODE_ULTIMAX, CMODE_READ);
    EXPECT_EQ(cart_ultimax_phi1, 0u);
    EXPECT_EQ(cart_ultimax_phi2, 1u);

    // Bits 3-4: the bank of both areas.
    for (unsigned int b = 0; b < 4; b++) {
        // Marks the first byte of each 8 KB bank directly in the ROM arrays, with no cartridge
        // attached, so that one read tells which bank is mapped. ROML and ROMH get different
        // marks, $a0 and $b0 plus the bank.
        roml_banks[b * 0x2000] = static_cast<BYTE>(0xa0 + b);
        romh_banks[b * 0x2000] = static_cast<BYTE>(0xb0 + b);
    }
    // 1 | (2 << 3) is $11: 16 KB mode with bank 2. The first argument, for phi1, carries bank 0,
    // so the reads of $a2 and $b2 show that the banks come from the second argument.
    cartridge_config_changed(1, static_cast<BYTE>(1 | (2 << 3)), CMODE_WRITE);
    EXPECT_EQ(roml_bank, 2);
    EXPECT_EQ(romh_bank, 2);
    EXPECT_EQ(mem_read(0x8000), 0xa2);
    EXPECT_EQ(mem_read(0xa000), 0xb2);

    // Bit 5: the cartridge RAM at $8000, written in Ultimax mode.
    cartridge_config_changed(0x23, 0x23, CMODE_READ);
    // $23 is the RAM bit $20 together with mode 3. The store to $8010 must land at offset $10 of
    // export_ram0, and the read back shows that reads go to the same RAM.
    EXPECT_EQ(export_ram, 1);
    mem_store(0x8010, 0x5a);
    EXPECT_EQ(export_ram0[0x10], 0x5a);
    EXPECT_EQ(mem_read(0x8010), 0x5a);

    // Bit 6 releases the freeze NMI.
    cartridge_trigger_freeze_nmi_only();
    // The freeze NMI has to be pending first, or its release would prove nothing. $42 is bit 6
    // plus mode 2, so the same write also takes the cartridge off the map, giving configuration 7.
    EXPECT_EQ(maincpu_int_status->nnmi, 1);
    cartridge_config_changed(0x42, 0x42, CMODE_READ);
    EXPECT_EQ(maincpu_int_status->nnmi, 0);
    EXPECT_EQ(mem_config, 7);
}

TEST_F(CartCore, UltimaxHolesAndDetachLeaveOpenBus) {
    cartridge_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_READ);
    // The test does not run the CPU between this read and the later ones, so the phi1 byte can
    // serve as the expected open-bus value for the whole loop.
    const BYTE open = vicii_read_phi1();
    for (WORD addr : {0x1000, 0x7fff, 0xa000, 0xbfff, 0xc000, 0xcfff}) {
        SCOPED_TRACE(addr);
        // RAM under each hole gets the complement of the open-bus byte. A read that wrongly fell
        // through to RAM would then differ in all eight bits and could not pass by chance.
        mem_ram[addr] = static_cast<BYTE>(open ^ 0xff);
        EXPECT_EQ(mem_read(addr), open);
    }
    // $D000-$DFFF stays I/O: the border colour register answers.
    mem_store(0xd020, 0x05);
    // Colour registers hold four bits, so the upper half of the byte is masked off before
    // comparing.
    EXPECT_EQ(mem_read(0xd020) & 0x0f, 0x05);
    EXPECT_EQ(vicii.regs[0x20] & 0x0f, 0x05);

    // The Ultimax mode above was set by hand. A full attach and detach must clear that too:
    // configuration 7, both port signals 0, bank 0, and open bus in both I/O pages.
    const std::string rom16 = write("16k.bin", pattern(0x4000, 0x20));
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_16KB, rom16.c_str()), 0);
    cartridge_detach_image();
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(export_.exrom, 0);
    EXPECT_EQ(export_.game, 0);
    EXPECT_EQ(roml_bank, 0);
    for (WORD addr : {0xde00, 0xdeff, 0xdf00, 0xdfff}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(read_bank_io(addr), vicii_read_phi1());
    }
}

TEST_F(CartCore, ReadsPassOnWhereTheTypeDrivesNoData) {
    // A generic 8 KB cartridge has nothing at I/O 2: the identification area answers.
    emu_id_enabled = 1;
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
    // $DFA0 is the first address of the identification area and maps to its offset 0. $DF00 lies
    // below the area, so with nothing else answering it falls back to the phi1 byte.
    EXPECT_EQ(io2_read(0xdfa0), emuid_read(0));
    EXPECT_EQ(io2_read(0xdf00), vicii_read_phi1());
    emu_id_enabled = 0;
}

TEST_F(CartCore, FreezeWithoutAFreezerChangesNothing) {
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    // The first round has an empty port and the second a cartridge with ROM but no freezer. Both
    // must leave the NMI state, the next alarm and the memory map as they were before the button.
    for (bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        if (attached) {
            ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
        }
        const int config = mem_config;
        const CLOCK next_alarm = maincpu_alarm_context->next_pending_alarm_clk;
        cartridge_trigger_freeze();
        EXPECT_EQ(maincpu_int_status->nnmi, 0);
        EXPECT_EQ(maincpu_int_status->global_pending_int & IK_NMI, 0u);
        EXPECT_EQ(maincpu_alarm_context->next_pending_alarm_clk, next_alarm);
        EXPECT_EQ(mem_config, config);
    }
}

TEST_F(CartCore, CartridgeResetHardResetsOnAttachAndDetach) {
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    for (int reset : {1, 0}) {
        SCOPED_TRACE(reset);
        resources_set_value("CartridgeReset", reset);
        // The order matters: the detach round needs the cartridge that the attach round put in.
        for (bool attach : {true, false}) {
            // Clears a reset left pending by the round before, which would otherwise be counted
            // for this one. The marker $5a is written anew for the same reason, since a hard reset
            // wipes it.
            interrupt_cpu_status_reset(maincpu_int_status);
            mem_ram[0x1234] = 0x5a;
            if (attach) {
                ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
            } else {
                cartridge_detach_image();
            }
            EXPECT_EQ((maincpu_int_status->global_pending_int & IK_RESET) != 0, reset == 1);
            // A hard reset puts the RAM back to its power-up pattern.
            EXPECT_EQ(mem_ram[0x1234] == 0x5a, reset == 0);
        }
    }
}

TEST_F(CartCore, SettingsToggleMask) {
    // Six settings with one bit each: 1 + 2 + 4 + 8 + 16 + 32 = 63. Setting one flips its bit, so
    // the mask reaches 0 once each of the six has been set one time from the initial 63.
    EXPECT_EQ(factory_mask, 63);
    const std::string rom8 = write("8k.bin", pattern(0x2000, 0x10));
    // Writes the lines under the [C64] section and returns the path for resources_load. Each call
    // reuses the same file name, so a load has to follow its own call directly.
    auto settings_file = [&](const std::vector<std::string> &lines) {
        std::string text = "[C64]\n";
        for (const std::string &l : lines) {
            text += l + "\n";
        }
        framework_write_file(dir.file("zelmrc"), text);
        return dir.file("zelmrc");
    };
    const std::string type_line = "CartridgeType=-3", file_line = "CartridgeFile=\"" + rom8 + "\"";
    const std::vector<std::string> other_four = {"CartridgeMode=0", "CartridgeReset=0",
                                                 "IDE64Config=\"\"", "IDE64Image=\"ide.hdd\""};

    // All six lines bring the mask back to 0 and attach what they name.
    cartres = 63;
    std::vector<std::string> six = {type_line, file_line};
    six.insert(six.end(), other_four.begin(), other_four.end());
    ASSERT_EQ(resources_load(settings_file(six).c_str()), 0);
    EXPECT_EQ(cartres, 0);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(mem_read(0x8000), 0x10);

    // One change at run time attaches nothing.
    cartridge_detach_image();
    EXPECT_EQ(resources_set_value("CartridgeType", CARTRIDGE_GENERIC_8KB), 0);
    // The mask was 0 after the full file and the detach did not touch it, so flipping the type's
    // bit gives 1.
    EXPECT_EQ(cartres, 1);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);

    // A file with only the type and the file attaches once, after it was read.
    cartres = 63;
    ASSERT_EQ(resources_load(settings_file({type_line, file_line}).c_str()), 0);
    // The type has bit 1 and the file name bit 2, so 63 ^ 3 = 60. The mask does not reach 0 here,
    // yet the cartridge is attached.
    EXPECT_EQ(cartres, 60);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_GENERIC_8KB);

    // The default cartridge names the attached one without attaching anything.
    cartridge_detach_image();
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_8KB, rom8.c_str()), 0);
    // Both settings are emptied while the cartridge stays in place, so the values read back below
    // can only come from the attached cartridge. Setting each of them flips its bit once more,
    // hence mask ^ 3.
    resources_set_value("CartridgeType", CARTRIDGE_NONE);
    resources_set_value_string("CartridgeFile", "");
    const int mask = cartres;
    cartridge_set_default();
    EXPECT_EQ(cartres, mask ^ 3);
    EXPECT_EQ(setting("CartridgeType"), CARTRIDGE_GENERIC_8KB);
    const char *file = nullptr;
    resources_get_value("CartridgeFile", &file);
    EXPECT_STREQ(file, rom8.c_str());
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_GENERIC_8KB);

    // A cartridge that cannot be attached is logged; the rest of the file stands.
    cartridge_detach_image();
    cartres = 63;
    sched_logcapture_s log;
    // The load itself reports success although the image cannot be opened. CartridgeReset=1 stands
    // after the bad name, so finding it set shows that the failure did not stop the reading.
    // TearDown puts it back to 0.
    ASSERT_EQ(resources_load(settings_file({"CartridgeType=-3", "CartridgeFile=\"nothing.bin\"",
                                            "CartridgeReset=1"})
                                 .c_str()),
              0);
    EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE);
    EXPECT_EQ(setting("CartridgeReset"), 1);
    EXPECT_NE(log.text().find("nothing.bin"), std::string::npos) << log.text();
}

TEST_F(CartCore, Ide64Settings) {
    // The geometry limits, and the identify words the current geometry is written into.
    EXPECT_LT(resources_set_value("IDE64Heads", 17), 0);
    EXPECT_LT(resources_set_value("IDE64Cylinders", 1025), 0);
    EXPECT_LT(resources_set_value("IDE64Sectors", 64), 0);
    EXPECT_LT(resources_set_value("IDE64Sectors", 0), 0);
    ASSERT_EQ(resources_set_value("IDE64Heads", 16), 0);
    // Identify data is a row of 16-bit words, low byte first, so word 55, the current number of
    // heads, sits at bytes 110 and 111. Sixteen heads give 16 and 0 there.
    EXPECT_EQ(ide_identify[2 * 55], 16);
    EXPECT_EQ(ide_identify[2 * 55 + 1], 0);
    EXPECT_EQ(ide_identify[0], 0x40);
    // The clock RAM text is always 64 characters.
    ASSERT_EQ(resources_set_value_string("IDE64Config", "ABC"), 0);
    // Short text is filled up with '@' (3 + 61 = 64) and long text is cut, 70 characters to 64.
    // Reading the buffer as a C string also requires a terminating NUL behind the 64th character.
    EXPECT_EQ(std::string(ide64_DS1302), "ABC" + std::string(61, '@'));
    ASSERT_EQ(resources_set_value_string("IDE64Config", std::string(70, 'A').c_str()), 0);
    EXPECT_EQ(std::string(ide64_DS1302), std::string(64, 'A'));
    resources_set_value("IDE64Heads", 4);
    resources_set_value_string("IDE64Config", "");
}

// Bad files of every kind: each attach either loads (and detaches again) or fails with
// one log line naming the file, no cartridge and every port line free. Under the
// sanitizers this also shows that no read leaves the loading buffer.
class CartCrtSweep : public CartCore {
  protected:
    // Runs one file through the attach; `what` and `variant` name the case in failure messages.
    // The log is emptied after the detach so that it holds the attach alone. A failed ASSERT here
    // leaves this function but not the test, so the sweep goes on with the next file.
    void check(const std::vector<BYTE> &file, const char *what, size_t variant) {
        cartridge_detach_image();
        ASSERT_TRUE(cart_test::write_file(path, file));
        log.clear();
        const int rc = cartridge_attach_image(CARTRIDGE_CRT, path.c_str());
        const std::string text = log.text();
        if (rc == 0) {
            EXPECT_NE(mem_cartridge_type, CARTRIDGE_NONE) << what << " " << variant;
            // Detached before the probe, so a loaded cartridge must also give back each line it
            // claimed.
            cartridge_detach_image();
        } else {
            ASSERT_EQ(rc, -1) << what << " " << variant;
            EXPECT_EQ(mem_cartridge_type, CARTRIDGE_NONE) << what << " " << variant;
            EXPECT_EQ(c64cart_type, CARTRIDGE_NONE) << what << " " << variant;
            EXPECT_NE(text.find("CRT file `" + path + "' refused: "), std::string::npos)
                << what << " " << variant << ": " << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1)
                << what << " " << variant << ": " << text;
        }
        // A held line would be reported on the error output; free lines answer 0.
        const c64export_resource_t probe = {"PROBE", 1, 1, 1, 1};
        EXPECT_EQ(c64export_query(&probe), 0) << what << " " << variant;
        failures += rc < 0;
    }

    // The paths through the loaders: generic 8 KB, 16 KB and Ultimax with and without a
    // ROML chip (small chips, the sizes being in pages), and types 5 and 7.
    static std::vector<std::pair<const char *, std::vector<BYTE>>> paths(void) {
        // $2100 bytes is one page more than 8 KB, the smallest step in pages that makes a generic
        // file 16 KB. The chips at $FF00 and $FE00 end exactly at $FFFF, as Ultimax vectors need.
        return {
            {"generic 8 KB", crt_image(0, {{0, 0x8000, pattern(0x100, 1)}})},
            {"generic 16 KB", crt_image(0, {{0, 0x8000, pattern(0x2100, 1)}})},
            {"Ultimax", crt_image(0, {{0, 0xff00, pattern(0x100, 1)}})},
            {"Ultimax with ROML",
             crt_image(0, {{0, 0x8000, pattern(0x100, 1)}, {0, 0xfe00, pattern(0x200, 2)}})},
            {"type 5", banked_crt(5, 2)},
            {"type 7", banked_crt(7, 2)},
        };
    }

    // The log of one attach, kept in memory and emptied before each.
    struct sweep_log_s {
        // Room for the log of one attach. Rewinding does not erase older text, so text() relies on
        // the stream position and not on the contents to find the end.
        char buf[4096];
        FILE *file = fmemopen(buf, sizeof buf, "w+");
        sweep_log_s() { log_init_with_fd(file); }
        ~sweep_log_s() {
            // The logger is turned back to stdout before the close, or it would go on writing to a
            // closed stream.
            log_init_with_fd(stdout);
            std::fclose(file);
        }
        void clear() { std::rewind(file); }
        std::string text() {
            // Buffered output reaches buf with the flush. The position then equals the bytes
            // written since clear(), which cuts off leftovers of a longer earlier log.
            std::fflush(file);
            return std::string(buf, static_cast<size_t>(std::ftell(file)));
        }
    };

    // Thousands of rewrites of one small file: in memory where the host offers it.
    static std::string sweep_dir(const framework_tmpdir_t &tmp) {
        return access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : tmp.path;
    }
    // /dev/shm is shared by all processes, so the process number keeps test runs in parallel from
    // overwriting each other's file. `dir` belongs to the base class and is already built when
    // this initialiser runs.
    std::string path = sweep_dir(dir) + "/zelm-cart-sweep-" + std::to_string(getpid()) + ".crt";
    sweep_log_s log;
    void TearDown() override {
        // The file may lie outside the temporary directory, so it is removed by name. The base
        // TearDown must be called explicitly, as this override replaces it.
        unlink(path.c_str());
        CartCore::TearDown();
    }
    size_t failures = 0;
};

TEST_F(CartCrtSweep, CutAtEveryLength) {
    for (const auto &[what, file] : paths()) {
        // The full length is left out, so every file tried is a true cut. The two banked files are
        // 64 + 2 * 8208 = 16480 bytes each and make up most of the roughly 43000 attaches.
        for (size_t len = 0; len < file.size(); len++) {
            check(std::vector<BYTE>(file.begin(), file.begin() + static_cast<long>(len)), what,
                  len);
        }
    }
    // Guards against a sweep in which everything loads and the refusal checks in check() never
    // run.
    EXPECT_GT(failures, 0u);
}

TEST_F(CartCrtSweep, EachHeaderByteFlipped) {
    for (const auto &[what, file] : paths()) {
        // Covers the 64-byte file header and the 16-byte header of the first chip. No refusal is
        // demanded for a given byte, since some fields, such as the header length, do not affect
        // loading.
        for (size_t i = 0; i < 0x40 + 0x10; i++) {
            std::vector<BYTE> f = file;
            f[i] ^= 0xff;
            check(f, what, i);
        }
    }
}

TEST_F(CartCrtSweep, EveryHardwareType) {
    std::vector<BYTE> file = crt_image(0, {{0, 0x8000, pattern(0x100, 1)}});
    for (unsigned int type = 0; type <= 0xffff; type++) {
        // Both type bytes are rewritten in each round, high byte first, so one buffer serves all
        // 65536 types without being restored.
        file[cart_test::CRT_TYPE_OFFSET] = static_cast<BYTE>(type >> 8);
        file[cart_test::CRT_TYPE_OFFSET + 1] = static_cast<BYTE>(type & 0xff);
        check(file, "type", type);
    }
}

TEST_F(CartCrtSweep, EveryBankLoadAndSizeByte) {
    const std::pair<const char *, std::vector<BYTE>> files[] = {
        {"generic",
         crt_image(0, {{0, 0x8000, pattern(0x2000, 1)}, {0, 0xe000, pattern(0x2000, 2)}})},
        {"type 5", banked_crt(5, 2)},
        {"type 7", banked_crt(7, 2)},
    };
    // The bank field is swept in its low byte, load address and size in their high bytes, where
    // one step is a page of 256 bytes.
    const size_t fields[] = {cart_test::CHIP_BANK_OFFSET + 1, cart_test::CHIP_LOAD_OFFSET,
                             cart_test::CHIP_SIZE_OFFSET};
    for (const auto &[what, file] : files) {
        // The packet offsets of the first and second chip. Every file above has 8 KB chips, so the
        // second packet starts at the same place in each.
        for (size_t chip : {size_t{0x40}, size_t{0x40 + 0x2010}}) {
            for (size_t field : fields) {
                for (unsigned int v = 0; v < 256; v++) {
                    std::vector<BYTE> f = file;
                    f[chip + field] = static_cast<BYTE>(v);
                    // Packs the position into one number for the failure message: the chip's
                    // offset from bit 16 up, the field in bits 8 to 15 and the value tried in the
                    // low byte.
                    check(f, what, (chip << 16) | (field << 8) | v);
                }
            }
        }
    }
}

} // namespace

namespace {

// The types whose I/O or ROML reads switch something (the mode, a bank): a peek of all of
// $8000-$9FFF and $DE00-$DFFF leaves the memory configuration and the banks as they
// were, and each address's peek returns what its read returns.
TEST_F(CartCore, PeeksSwitchNothingAndReturnWhatReadsReturn) {
    const unsigned int types[] = {2, 4, 6, 10, 11, 12, 13, 15, 17, 18, 22, 23};
    // Chip layouts to try, the first the type takes: 8 KB, 16 KB in one, eight 8 KB banks,
    // 8 KB ROML and two ROMH banks.
    auto layouts = [](void) {
        std::vector<std::vector<crt_chip_t>> l;
        l.push_back({{0, 0x8000, pattern(0x2000, 0x10)}});
        l.push_back({{0, 0x8000, pattern(0x4000, 0x10)}});
        std::vector<crt_chip_t> banks;
        for (unsigned int b = 0; b < 8; b++) {
            // Eight banks of 32 pages use up all 256 byte values, from $00 in bank 0 to $ff at the
            // end of bank 7. The same address therefore reads differently in each bank, and a
            // switched bank shows in the data.
            banks.push_back({b, 0x8000, pattern(0x2000, static_cast<BYTE>(0x20 * b))});
        }
        l.push_back(banks);
        // ROML and two ROMH banks (the Zaxxon's layout).
        l.push_back({{0, 0x8000, pattern(0x2000, 0x10)},
                     {0, 0xa000, pattern(0x2000, 0x40)},
                     {1, 0xa000, pattern(0x2000, 0x60)}});
        return l;
    };
    for (unsigned int type : types) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        bool attached = false;
        for (const auto &chips : layouts()) {
            const std::string path = write("t.crt", crt_image(type, chips));
            // A refused layout leaves the port empty, so the next one can be tried at once. The
            // first that loads is kept for the peeks.
            if (cartridge_attach_image(CARTRIDGE_CRT, path.c_str()) == 0) {
                attached = true;
                break;
            }
        }
        ASSERT_TRUE(attached);
        // Walks the 8192 addresses of ROML, then jumps from $9FFF to $DE00 for the 512 of I/O 1
        // and I/O 2.
        for (unsigned int a = 0x8000; a <= 0xdfff; a = (a == 0x9fff ? 0xde00 : a + 1)) {
            // Taken anew for each address, because the read at the end of the previous round may
            // have switched the mode or the bank. The peeks are thus also tried in the states
            // those reads lead to.
            const int config = mem_config;
            const int lbank = roml_bank;
            const int hbank = romh_bank;
            const int ram = export_ram;
            const BYTE peeked = mem_bank_peek(0, static_cast<WORD>(a), nullptr);
            ASSERT_EQ(mem_config, config) << std::hex << a;
            ASSERT_EQ(roml_bank, lbank) << std::hex << a;
            ASSERT_EQ(romh_bank, hbank) << std::hex << a;
            ASSERT_EQ(export_ram, ram) << std::hex << a;
            // The real read comes last: it may switch something, and the state checks above must
            // see the effect of the peek alone.
            ASSERT_EQ(peeked, mem_bank_read(0, static_cast<WORD>(a), nullptr)) << std::hex << a;
        }
        cartridge_detach_image();
    }
}

} // namespace
