// The storage stand-ins: what they accept and refuse, and the IEC lines
// with nothing on the bus.
#include <gtest/gtest.h>

#include "attach.h"
#include "autostart.h"
#include "framework_testutil.h"
#include "iecbus/iecbus.h"
#include "log.h"
#include "tape/tape.h"

TEST(StandIn, DiskAndTapeAttach) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("a.d64"), std::string(174848, '\0'));
    framework_write_file(tmp.file("x.d64"), "x");
    std::string img = tmp.file("a.d64");
    std::string bad = tmp.file("x.d64");
    file_system_init();
    testing::internal::CaptureStdout();
    EXPECT_EQ(file_system_attach_disk(8, img.c_str()), 0);
    EXPECT_STREQ(file_system_get_disk_name(8), img.c_str());
    EXPECT_EQ(file_system_attach_disk(7, img.c_str()), -1);
    EXPECT_EQ(file_system_attach_disk(12, img.c_str()), -1);
    EXPECT_EQ(file_system_attach_disk(9, tmp.file("none.d64").c_str()), -1);
    EXPECT_EQ(file_system_attach_disk(9, NULL), -1);
    file_system_event_playback(8, "");
    EXPECT_EQ(file_system_get_disk_name(8), nullptr);
    file_system_event_playback(10, img.c_str());
    EXPECT_STREQ(file_system_get_disk_name(10), img.c_str());
    file_system_event_playback(-1, NULL);
    EXPECT_EQ(file_system_get_disk_name(10), nullptr);
    // The tape unit is real now: a file that is no tape image is refused.
    EXPECT_EQ(tape_image_attach(1, bad.c_str()), -1);
    EXPECT_EQ(tape_image_attach(2, bad.c_str()), -1);
    EXPECT_EQ(tape_image_attach(1, tmp.file("none.tap").c_str()), -1);
    EXPECT_EQ(autostart_autodetect(NULL, NULL, 0, AUTOSTART_MODE_RUN), -1);
    EXPECT_EQ(autostart_autodetect(bad.c_str(), "PRG", 0, AUTOSTART_MODE_RUN), -1);
    EXPECT_STREQ(autostart_program_name(), "PRG");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Autostart is not available on this setup."), std::string::npos);
    autostart_shutdown();
    tape_shutdown();
    file_system_shutdown();
    log_close_all();
}

TEST(StandIn, IecLinesFollowTheC64sOwnOutputs) {
    // Bits 4 and 5 of the inverted port A output: 0 pulls CLK and DATA.
    iecbus_callback_write(0xff, 0);
    EXPECT_EQ(iecbus_callback_read(0), 0xc0);
    iecbus_callback_write(static_cast<BYTE>(~0x10), 0);
    EXPECT_EQ(iecbus_callback_read(0), 0x80);
    iecbus_callback_write(static_cast<BYTE>(~0x20), 0);
    EXPECT_EQ(iecbus_callback_read(0), 0x40);
    iecbus_cpu_undump(0xff);
    EXPECT_EQ(iecbus_callback_read(0), 0xc0);
}
