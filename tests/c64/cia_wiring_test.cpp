// The C64's CIA wiring: keyboard and joysticks on CIA 1's ports, the VIC bank on CIA 2
// port A, the cassette FLAG on CIA 1, RESTORE against CIA 2's NMI, the user-port printer.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "c64/c64.h"
#include "c64/c64cia.h"
#include "c64/c64datasette.h"
#include "c64/c64keyboard.h"
#include "c64/c64mem.h"
#include "c64/c64printer.h"
#include "c64io_testenv.h"
#include "core/ciacore.h"
#include "joystick.h"
#include "keyboard.h"
#include "mouse.h"
#include "printer.h"
#include "resources.h"
#include "snapshot.h"
#include "vicii/vicii.h"

namespace {

class CiaWiringTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        resources_init("C64");
        if (machine_context.cia1 == nullptr) {
            cia1_setup_context(&machine_context);
            cia2_setup_context(&machine_context);
            cia1_init(machine_context.cia1);
            cia2_init(machine_context.cia2);
            c64keyboard_init();
            joystick_init();
        }
    }
    static void TearDownTestSuite() {
        ciacore_shutdown(machine_context.cia1);
        ciacore_shutdown(machine_context.cia2);
        machine_context.cia1 = nullptr;
        machine_context.cia2 = nullptr;
        resources_shutdown();
        log_close_all();
    }
    void SetUp() override {
        maincpu_clk = 100;
        interrupt_cpu_status_reset(maincpu_int_status);
        ciacore_reset(machine_context.cia1);
        ciacore_reset(machine_context.cia2);
        keyboard_clear_keymatrix();
        memset(joystick_value, 0, sizeof(joystick_value));
    }
    static void tick() { maincpu_clk += 4; }
    static void store(WORD addr, BYTE v) {
        tick();
        if ((addr & 0xff00) == 0xdc00) {
            cia1_store(addr, v);
        } else {
            cia2_store(addr, v);
        }
    }
    static BYTE read(WORD addr) {
        tick();
        return (addr & 0xff00) == 0xdc00 ? cia1_read(addr) : cia2_read(addr);
    }
    static void hold_key(int row, int col) {
        keyboard_set_latch_keyarr(row, col, 1);
        keyboard_latch_matrix(0);
    }
    static bool nmi_pending() { return (maincpu_int_status->global_pending_int & IK_NMI) != 0; }
    static bool irq_pending() { return (maincpu_int_status->global_pending_int & IK_IRQ) != 0; }
};

TEST_F(CiaWiringTest, KeyConnectsRowAndColumnBothWays) {
    hold_key(1, 2);      // A
    store(0xdc02, 0xff); // port A all outputs
    store(0xdc03, 0x00); // port B all inputs
    store(0xdc00, 0xfd); // row 1 low
    EXPECT_EQ(read(0xdc01), 0xfb);
    store(0xdc00, 0xfe); // another row: nothing
    EXPECT_EQ(read(0xdc01), 0xff);

    // The other direction: column 2 driven low shows on row 1.
    store(0xdc02, 0x00);
    store(0xdc03, 0xff);
    store(0xdc01, 0xfb);
    EXPECT_EQ(read(0xdc00), 0xfd);
}

TEST_F(CiaWiringTest, JoystickLinesPullThePortsLow) {
    store(0xdc02, 0xff);
    joystick_value[2] = JOYSTICK_FIRE;
    for (BYTE written : {0xff, 0x10, 0x00, 0xef}) {
        store(0xdc00, written);
        EXPECT_EQ(read(0xdc00) & 0x10, 0) << "written " << int(written);
    }
    joystick_value[2] = 0;

    // Joystick 1 up pulls column 0 low, which reaches row 3 through a held key.
    hold_key(3, 0);
    store(0xdc02, 0x00);
    store(0xdc03, 0x00);
    joystick_value[1] = JOYSTICK_UP;
    EXPECT_EQ(read(0xdc00), 0xf7);
    EXPECT_EQ(read(0xdc01), 0xfe);
    joystick_value[1] = 0;
    EXPECT_EQ(read(0xdc00), 0xff);
}

TEST_F(CiaWiringTest, MouseLeftButtonClearsBit4OfPortB) {
    mouse_port = 1;
    mouse_button_left(1);
    c64io_test::run_alarms_until(maincpu_clk + 0x4000);
    store(0xdc03, 0x00);
    EXPECT_EQ(read(0xdc01) & 0x10, 0);
    mouse_button_left(0);
    c64io_test::run_alarms_until(maincpu_clk + 0x4000);
    EXPECT_EQ(read(0xdc01) & 0x10, 0x10);
}

TEST_F(CiaWiringTest, PortABitsSelectTheVicBank) {
    store(0xdd02, 0x3f);
    const struct {
        BYTE pa;
        int bank;
    } cases[] = {{0x03, 0}, {0x02, 1}, {0x01, 2}, {0x00, 3}, {0xc7, 0}, {0xfc, 3}};
    for (const auto &c : cases) {
        store(0xdd00, c.pa);
        EXPECT_EQ(vbank, c.bank) << "PA " << int(c.pa);
    }
    // Writing the same value again changes nothing: the bank is not set a second time.
    store(0xdd00, 0x01);
    ASSERT_EQ(vbank, 2);
    vbank = 0;
    store(0xdd00, 0x01);
    EXPECT_EQ(vbank, 0);
    // A read-modify-write instruction's first write is taken, its flag consumed.
    read(0xdd00);
    maincpu_rmw_flag = 1;
    store(0xdd00, 0x02);
    EXPECT_EQ(maincpu_rmw_flag, 0);
    EXPECT_EQ(vbank, 1);
    // The reset selects bank 0.
    vbank = 2;
    ciacore_reset(machine_context.cia2);
    EXPECT_EQ(vbank, 0);
}

TEST_F(CiaWiringTest, SnapshotRestoresTheVicBankThroughPortA) {
    c64io_test::scratch_dir dir;
    store(0xdd02, 0x03);
    store(0xdd00, 0x01); // bank 2
    ASSERT_EQ(vbank, 2);
    const std::string name = dir.file("cia.zsn");
    snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ciacore_snapshot_write_module(machine_context.cia2, s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    store(0xdd00, 0x03); // bank 0
    ASSERT_EQ(vbank, 0);
    BYTE major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ciacore_snapshot_read_module(machine_context.cia2, s), 0);
    snapshot_close(s);
    EXPECT_EQ(vbank, 2);
    // The glue's copy follows: writing bank 2 again changes nothing, bank 1 does.
    vbank = 3;
    store(0xdd00, 0x01);
    EXPECT_EQ(vbank, 3);
    store(0xdd00, 0x02);
    EXPECT_EQ(vbank, 1);
}

TEST_F(CiaWiringTest, TapeSenseGoesToTheProcessorPort) {
    datasette_set_tape_sense(1);
    EXPECT_EQ(tape_sense, 1);
    datasette_set_tape_sense(0);
    EXPECT_EQ(tape_sense, 0);
}

TEST_F(CiaWiringTest, FluxChangeSetsFlagAndRaisesIrqOnlyWhenEnabled) {
    datasette_trigger_flux_change(1);
    EXPECT_FALSE(irq_pending());
    EXPECT_EQ(ciacore_peek(machine_context.cia1, 0x0d) & 0x10, 0x10);
    EXPECT_EQ(read(0xdc0d), 0x10);
    EXPECT_EQ(read(0xdc0d), 0x00);

    store(0xdc0d, 0x90); // enable FLAG
    datasette_trigger_flux_change(0);
    EXPECT_TRUE(irq_pending());
    EXPECT_FALSE(nmi_pending());
    EXPECT_EQ(read(0xdc0d), 0x90);
    tick();
    EXPECT_FALSE(irq_pending());
}

TEST_F(CiaWiringTest, RestoreDuringCia2NmiGivesNoSecondNmi) {
    // CIA 2's FLAG with its mask bit set raises CIA 2's NMI; the CPU takes it.
    store(0xdd0d, 0x90);
    cia2_set_flagx();
    ASSERT_TRUE(nmi_pending());
    interrupt_ack_nmi(maincpu_int_status);
    ASSERT_FALSE(nmi_pending());

    // CIA 2 still holds its line: RESTORE requests nothing.
    c64keyboard_restore_key(1);
    EXPECT_FALSE(nmi_pending());
    c64keyboard_restore_key(0);

    // Once CIA 2 is acknowledged, RESTORE pressed and released twice gives two NMIs.
    read(0xdd0d);
    tick();
    for (int i = 0; i < 2; i++) {
        c64keyboard_restore_key(1);
        EXPECT_TRUE(nmi_pending()) << "press " << i;
        interrupt_ack_nmi(maincpu_int_status);
        c64keyboard_restore_key(0);
        EXPECT_FALSE(nmi_pending());
    }
}

TEST_F(CiaWiringTest, MappedRestoreKeyRaisesTheNmi) {
    c64io_test::scratch_dir dir;
    keyboard_set_keyname_functions(c64io_test::test_keyname_to_keynum,
                                   c64io_test::test_keynum_to_keyname);
    ASSERT_EQ(keyboard_parse_keymap(dir.write("r.zbd", "!CLEAR\nPause -3 0\nF12 -3 1\n").c_str()),
              0);
    for (SDWORD key : {1009, 1008}) { // Pause, F12
        keyboard_key_pressed(key);
        EXPECT_TRUE(nmi_pending()) << key;
        interrupt_ack_nmi(maincpu_int_status);
        keyboard_key_released(key);
        EXPECT_FALSE(nmi_pending()) << key;
    }
    keyboard_set_keyname_functions(nullptr, nullptr);
}

TEST_F(CiaWiringTest, UserPortPrinterStrobeAndBusy) {
    // The whole printer subsystem: the user-port printer prints through its driver and
    // output, here the text output into a temporary file.
    ASSERT_EQ(printer_resources_init(), 0);
    resources_set_defaults();
    const std::string dump = testing::TempDir() + "cia_wiring_print.dump";
    resources_set_value_string("PrinterTextDevice1", dump.c_str());
    resources_set_value("PrinterUserport", 1);
    machine_printer_init();

    store(0xdd0d, 0x90);
    store(0xdd03, 0xff);
    store(0xdd01, 0x41); // data byte on port B; the PC pulse latches it
    store(0xdd02, 0x04);
    store(0xdd00, 0x00); // PA2 low: the strobe (inverted PA2) goes high
    const unsigned int printed = printer_userport_bytes_printed();
    EXPECT_FALSE(nmi_pending());
    store(0xdd00, 0x04); // PA2 high: the strobe falls, the byte is printed
    EXPECT_EQ(printer_userport_bytes_printed(), printed + 1);
    EXPECT_EQ(printer_userport_last_byte(), 0x41);
    // The printer's busy signal raises CIA 2's FLAG.
    EXPECT_TRUE(nmi_pending());
    resources_set_value("PrinterUserport", 0);
    std::remove(dump.c_str());
}

} // namespace
