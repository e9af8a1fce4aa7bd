// ROM traps: installation over the ROM's own bytes, the check-byte refusal,
// "VirtualDevices" switching, removal and the handler's three results.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cmdline.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "traps.h"

namespace {

// A Kernal-sized image at $E000 with its own trap read and store.
std::array<BYTE, 0x2000> rom;

// The mask maps $E000-$FFFF onto the 8K array: 0xED40 becomes index 0x0D40.
BYTE rom_read(WORD addr) {
    return rom[addr & 0x1FFF];
}

void rom_store(WORD addr, BYTE value) {
    rom[addr & 0x1FFF] = value;
}

// These two link the tests to trap_func: a test sets the result the handler will see and reads
// back how often the function ran.
int handler_result = 0;
int handler_runs = 0;

int trap_func(void) {
    handler_runs++;
    return handler_result;
}

// The entry holds the trap's address, the address where the CPU goes on once the host has done the
// work, and the three bytes the ROM must hold for the trap to be installed.
const trap_t trap_send = {"SerialSend", 0xED40,   0xEDAC,   {0x78, 0x20, 0x8E},
                          trap_func,    rom_read, rom_store};
const trap_t trap_recv = {"SerialReceive", 0xEE13,   0xEDAC,   {0x78, 0xA9, 0x00},
                          trap_func,       rom_read, rom_store};
const trap_t trap_wrong = {"TapeFind", 0xF72F,   0xF732,   {0x20, 0x41, 0xF8},
                           trap_func,  rom_read, rom_store};

// Rebuilds the ROM so that the two serial traps find their check bytes and the tape trap doesn't.
// The filler isn't 0x00, because that is the byte an installed trap shows and the tests look for
// it.
void fill_rom() {
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<BYTE>(0xEA);
    }
    const trap_t *own[] = {&trap_send, &trap_recv};
    for (const trap_t *t : own) {
        for (int i = 0; i < 3; i++) {
            rom_store(static_cast<WORD>(t->address + i), t->check[i]);
        }
    }
    // The tape trap's bytes differ in the last byte.
    rom_store(0xF72F, 0x20);
    rom_store(0xF730, 0x41);
    rom_store(0xF731, 0xF9);
}

// The argument strings are taken by value because argv points into them and needs writable
// characters; they live until the parse returns. The closing null pointer isn't counted in argc.
int parse(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    return cmdline_parse(&argc, argv.data());
}

struct TrapsTest : ::testing::Test {
    // Resources and options are registered once for the whole suite, and their tables must be set
    // up before the traps module adds its entries to them.
    static void SetUpTestSuite() {
        resources_init("C64");
        cmdline_init();
        ASSERT_EQ(traps_resources_init(), 0);
        ASSERT_EQ(traps_cmdline_options_init(), 0);
        traps_init();
    }
    static void TearDownTestSuite() {
        cmdline_shutdown();
        resources_shutdown();
    }
    void SetUp() override {
        // An earlier test may have ended with the devices off. The switch is set before the ROM is
        // filled, while no trap is listed.
        ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
        fill_rom();
        handler_runs = 0;
    }
    // Empties the trap list after each test. A leftover entry would let the second removal of the
    // same trap in the Remove test succeed.
    void TearDown() override { traps_shutdown(); }
};

TEST_F(TrapsTest, InstalledOverTheRomsOwnBytesOnly) {
    sched_logcapture_t log;
    EXPECT_EQ(traps_add(&trap_send), 0);
    // Only the first byte is replaced by 0x00; the second still reads 0x20, the ROM's own.
    EXPECT_EQ(rom_read(0xED40), 0x00);
    EXPECT_EQ(rom_read(0xED41), 0x20);
    EXPECT_EQ(log.text(), "");

    const auto before = rom;
    EXPECT_EQ(traps_add(&trap_wrong), 0); // refused at installation, still listed
    EXPECT_TRUE(
        log.contains("Traps: Error - Incorrect checkbyte for trap `TapeFind'.  Not installed."))
        << log.text();
    EXPECT_EQ(rom, before);
}

TEST_F(TrapsTest, VirtualDevicesRestoresAndReinstalls) {
    traps_add(&trap_send);
    traps_add(&trap_recv);
    ASSERT_EQ(rom_read(0xED40), 0x00);
    ASSERT_EQ(rom_read(0xEE13), 0x00);

    // The signs are the reverse of what one might expect: "+virtualdev" switches the devices off
    // and "-virtualdev" switches them on.
    ASSERT_EQ(parse({"zelm", "+virtualdev"}), 0);
    int value = -1;
    resources_get_value("VirtualDevices", &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(rom_read(0xED40), 0x78);
    EXPECT_EQ(rom_read(0xEE13), 0x78);

    // The same value again changes nothing.
    sched_logcapture_t log;
    const auto off = rom;
    ASSERT_EQ(resources_set_value("VirtualDevices", 0), 0);
    EXPECT_EQ(rom, off);
    EXPECT_EQ(log.text(), "");

    ASSERT_EQ(parse({"zelm", "-virtualdev"}), 0);
    EXPECT_EQ(rom_read(0xED40), 0x00);
    EXPECT_EQ(rom_read(0xEE13), 0x00);
    const auto on = rom;
    // An installed trap shows 0x00 where its check byte is 0x78, so installing it a second time
    // would fail the check and log an error. The empty log shows that this isn't tried.
    ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
    EXPECT_EQ(rom, on);
    EXPECT_EQ(log.text(), "");
}

TEST_F(TrapsTest, AddWhileDisabledInstallsNothing) {
    ASSERT_EQ(resources_set_value("VirtualDevices", 0), 0);
    const auto before = rom;
    // The trap is still listed while the devices are off, which is why switching them on below
    // installs it without another add.
    traps_add(&trap_send);
    EXPECT_EQ(rom, before);
    ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
    EXPECT_EQ(rom_read(0xED40), 0x00);
}

TEST_F(TrapsTest, HandlerResults) {
    traps_add(&trap_send);
    // A result of 0 means the host did the work and the CPU goes on at the resume address. If the
    // function declines, the program counter stays and the check bytes come back packed: 0x78 +
    // (0x20 << 8) + (0x8E << 16) = 0x8E2078. 0xFFFFFFFF means no trap at this address, and no
    // function is run.
    struct {
        const char *what;
        WORD pc;
        int func_result;
        DWORD expect;
        DWORD pc_after;
        int runs;
    } const cases[] = {
        {"done by the host", 0xED40, 1, 0, 0xEDAC, 1},
        {"not done: the ROM's own bytes, first lowest", 0xED40, 0, 0x8E2078, 0xED40, 1},
        {"no trap here", 0xED41, 1, 0xFFFFFFFF, 0xED41, 0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        handler_runs = 0;
        handler_result = tc.func_result;
        maincpu_regs.pc = tc.pc;
        EXPECT_EQ(traps_handler(), tc.expect);
        EXPECT_EQ(maincpu_regs.pc, tc.pc_after);
        EXPECT_EQ(handler_runs, tc.runs);
    }
}

TEST_F(TrapsTest, Remove) {
    traps_add(&trap_send);
    traps_add(&trap_recv);
    sched_logcapture_t log;
    EXPECT_EQ(traps_remove(&trap_send), 0);
    EXPECT_EQ(rom_read(0xED40), 0x78);
    EXPECT_EQ(rom_read(0xEE13), 0x00);
    maincpu_regs.pc = 0xED40;
    EXPECT_EQ(traps_handler(), 0xFFFFFFFFu);

    EXPECT_EQ(traps_remove(&trap_send), -1);
    EXPECT_TRUE(log.contains("Traps: Error - Trap `SerialSend' not found."));

    // A trap whose opcode was overwritten (a ROM loaded again) is reported.
    rom_store(0xEE13, 0x78);
    // The removal succeeds even so: the trap leaves the list and the mismatch is only logged.
    EXPECT_EQ(traps_remove(&trap_recv), 0);
    EXPECT_TRUE(log.contains("No trap `SerialReceive' installed?"));
    EXPECT_EQ(rom_read(0xEE13), 0x78);
}

// A ROM that holds 0 where a refused trap would go: removing the trap and switching
// "VirtualDevices" leave that 0 alone, and running it is no trap.
TEST_F(TrapsTest, RefusedTrapLeavesTheRomsOwnZero) {
    // 0x00 is also the byte of an installed trap, so the ROM alone can't tell whether this one is
    // in place. Code that went by the byte would write 0x20 here when the devices are switched
    // off.
    rom_store(0xF72F, 0x00);
    rom_store(0xF730, 0x00);
    rom_store(0xF731, 0x00);
    traps_add(&trap_wrong);
    handler_result = 1;
    maincpu_regs.pc = 0xF72F;
    EXPECT_EQ(traps_handler(), 0xFFFFFFFFu);
    EXPECT_EQ(handler_runs, 0);
    ASSERT_EQ(resources_set_value("VirtualDevices", 0), 0);
    EXPECT_EQ(rom_read(0xF72F), 0x00);
    ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
    // The capture starts only now, so it holds what the removal logs and not the refusal from
    // adding the trap.
    sched_logcapture_t log;
    EXPECT_EQ(traps_remove(&trap_wrong), 0);
    EXPECT_EQ(rom_read(0xF72F), 0x00);
    EXPECT_EQ(log.text(), "");
}

} // namespace
