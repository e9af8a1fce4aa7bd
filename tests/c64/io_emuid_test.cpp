// The expansion I/O areas with nothing plugged in, and the identification area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include "c64/c64-resources.h"
#include "c64/c64io.h"
#include "rs232drv/acia.h"
#include "sid/sid.h"
#include "emuid.h"
#include "resources.h"
#include "machine_testenv.h"
#include "vicii/vicii.h"

namespace {

// The whole machine on built-in ROM images (a Kernal that idles), so that the video
// chip behind the open bus is running.
class IoAreaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static machine_testenv_dir_t dir;
        dir.write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0})); // JMP $E000
        ASSERT_EQ(machine_testenv_start(dir.path, {}), 0);
        // The ACIA's device is a file here, never a host serial port.
        resources_set_value_string("RsDevice1", dir.file("acia.out").c_str());
        machine_testenv_run(1000);
    }
    static void TearDownTestSuite() { machine_testenv_shutdown(); }
};

TEST_F(IoAreaTest, EmuIdVisibleAtDfa0WhenOn) {
    ASSERT_EQ(resources_set_value("EmuID", 1), 0);
    EXPECT_EQ(io2_read(0xdffe), 0x5a);
    // First in this program to read $DFFF: $AA, then $55.
    EXPECT_EQ(io2_read(0xdfff), 0xaa);
    EXPECT_EQ(io2_read(0xdfff), 0x55);
    EXPECT_EQ(io2_read(0xdf9f), vicii_read_phi1());
    resources_set_value("EmuID", 0);
    EXPECT_EQ(io2_read(0xdffe), vicii_read_phi1());
}

TEST(EmuIdTest, LayoutOfTheArea) {
    // Bytes 0-88 upper-case ASCII text, then three zeros, $01 $01, "Z" and the flip byte.
    for (unsigned int i = 0; i < 89; i++) {
        const BYTE b = emuid_read(static_cast<WORD>(i));
        EXPECT_TRUE(b >= 0x20 && b < 0x7f && !islower(b)) << "byte " << i;
    }
    for (unsigned int i = 89; i < 92; i++) {
        EXPECT_EQ(emuid_read(static_cast<WORD>(i)), 0x00) << "byte " << i;
    }
    EXPECT_EQ(emuid_read(92), 0x01);
    EXPECT_EQ(emuid_read(93), 0x01);
    EXPECT_EQ(emuid_read(94), 0x5a);
    // Reads wrap around every 96 bytes.
    EXPECT_EQ(emuid_read(94 + 96), 0x5a);
}

TEST(EmuIdTest, LastByteFlipsOnEveryRead) {
    const BYTE first = emuid_read(95);
    EXPECT_EQ(emuid_read(95), static_cast<BYTE>(first ^ 0xff));
    EXPECT_EQ(emuid_read(95), first);
}

TEST_F(IoAreaTest, NothingInTheExpansionPortReadsOpenBus) {
    for (WORD addr : {0xde00, 0xde55, 0xdeff, 0xdf00, 0xdf80}) {
        EXPECT_EQ(io1_read(addr & 0xdeff), vicii_read_phi1());
        EXPECT_EQ(io2_read(addr | 0xdf00), vicii_read_phi1());
        io1_store(addr, 0x12); // no device: nothing happens
        io2_store(addr, 0x12);
    }
}

TEST_F(IoAreaTest, SecondSidTakesItsWindowFirstAndStoresGoOnToTheAcia) {
    acia1_reset();
    ASSERT_EQ(resources_set_value("Acia1Enable", 1), 0);
    sid_stereo = 1;
    sid_stereo_address_start = 0xde00;
    sid_stereo_address_end = 0xde20;
    // $DE02 is in the SID's window: the SID answers the read, the store reaches both.
    io1_store(0xde02, 0x0b);
    EXPECT_EQ(io1_read(0xde22), 0x0b); // the ACIA's command register, outside the window
    EXPECT_EQ(io1_read(0xde02), sid2_read(0xde02));
    // Above the window the ACIA answers with the address's low two bits.
    EXPECT_EQ(io1_read(0xde21), 0x10);
    sid_stereo = 0;
    EXPECT_EQ(io1_read(0xde02), 0x0b);
    ASSERT_EQ(resources_set_value("Acia1Enable", 0), 0);
    EXPECT_EQ(io1_read(0xde02), vicii_read_phi1());
}

} // namespace
