// The disk attach layer: images open before anything changes, the device
// modes and the read-only setting, and who answers the unit on the bus.
#include <gtest/gtest.h>

#include <string>

#include "attach.h"
#include "diskimage/diskimage.h"
#include "framework_testutil.h"
#include "log.h"
#include "resources.h"
#include "serial.h"
#include "vdrive/vdrive.h"

namespace {

// Each test starts from newly set up resources and bus, with its own temporary directory holding
// two attachable images and one file that is no image.
class Attach : public ::testing::Test {
  protected:
    void SetUp() override {
        resources_init("C64");
        machine_bus_init();
        ASSERT_EQ(file_system_resources_init(), 0);
        file_system_init();
        d64 = tmp.file("a.d64");
        other = tmp.file("b.d64");
        // 174848 bytes is 683 sectors of 256 bytes, the size of a plain 35-track D64. The
        // zero-filled contents are enough for an attach to succeed, so no real file system is
        // needed here.
        framework_write_file(d64, std::string(174848, '\0'));
        framework_write_file(other, std::string(174848, '\0'));
        framework_write_file(tmp.file("text.d64"), "not a disk image");
    }
    void TearDown() override {
        // -1 stands for all units, so images a test leaves attached are released while the attach
        // layer is still up. The log is closed last, after the other shutdown calls.
        file_system_detach_disk(-1);
        file_system_shutdown();
        serial_shutdown();
        resources_shutdown();
        log_close_all();
    }
    framework_tmpdir_t tmp;
    std::string d64, other;
};

TEST_F(Attach, FailedOpenKeepsTheOldImage) {
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    EXPECT_EQ(file_system_get_disk_name(8), d64);
    // Three ways to fail on an occupied unit: a file that exists but is no image, a file that does
    // not exist, and an empty name. Each must return -1 and leave the first image in place, both
    // by name and in the drive.
    EXPECT_EQ(file_system_attach_disk(8, tmp.file("text.d64").c_str()), -1);
    EXPECT_EQ(file_system_attach_disk(8, tmp.file("missing.d64").c_str()), -1);
    EXPECT_EQ(file_system_attach_disk(8, ""), -1);
    EXPECT_EQ(file_system_get_disk_name(8), d64);
    EXPECT_NE(file_system_get_vdrive(8)->image, nullptr);
    ASSERT_EQ(file_system_attach_disk(8, other.c_str()), 0);
    EXPECT_EQ(file_system_get_disk_name(8), other);
    // A valid image does not help here: unit 12 is outside the range, so the attach is refused and
    // the unit has no drive structure.
    EXPECT_EQ(file_system_attach_disk(12, d64.c_str()), -1);
    EXPECT_EQ(file_system_get_vdrive(12), nullptr);
}

TEST_F(Attach, DetachOfAllUnits) {
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    ASSERT_EQ(file_system_attach_disk(11, other.c_str()), 0);
    file_system_detach_disk(-1);
    EXPECT_EQ(file_system_get_disk_name(8), nullptr);
    EXPECT_EQ(file_system_get_disk_name(11), nullptr);
    file_system_detach_disk(7); // logged, nothing else
    // Playback of a recorded event attaches when given a name and detaches when given null.
    file_system_event_playback(9, d64.c_str());
    EXPECT_EQ(file_system_get_disk_name(9), d64);
    file_system_event_playback(9, nullptr);
    EXPECT_EQ(file_system_get_disk_name(9), nullptr);
}

TEST_F(Attach, DeviceModes) {
    // -1 is none of the modes, so a read that stored nothing would fail the check below.
    int mode = -1;
    // Both values are refused, and the mode read afterwards is still the initial 1.
    EXPECT_LT(resources_set_value("FileSystemDevice8", 2), 0);
    EXPECT_LT(resources_set_value("FileSystemDevice8", 7), 0);
    resources_get_value("FileSystemDevice8", &mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_FS);
    ASSERT_EQ(resources_set_value("FileSystemDevice8", 0), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_NONE);
    // An image makes the virtual drive answer, whatever the mode.
    ASSERT_EQ(resources_set_value("FileSystemDevice8", 1), 0);
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_NONE);
    EXPECT_STREQ(serial_device_get(8)->name, "CBM Disk Drive");
    file_system_detach_disk(8);
    // The detach alone brings the file system device back: mode 1 stayed stored while the image
    // was attached, and nobody sets it again.
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_FS);
    EXPECT_EQ(serial_device_get(8)->inuse, 1);
}

TEST_F(Attach, ReadOnlyChangeReattaches) {
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    EXPECT_EQ(file_system_get_vdrive(8)->image->read_only, 0u);
    ASSERT_EQ(resources_set_value("AttachDevice8Readonly", 1), 0);
    // The drive's image is fetched again after the setting changes, since a reattach may replace
    // the object. The flag goes from 0 to 1 while the name stays the same.
    ASSERT_NE(file_system_get_vdrive(8)->image, nullptr);
    EXPECT_EQ(file_system_get_vdrive(8)->image->read_only, 1u);
    EXPECT_EQ(file_system_get_disk_name(8), d64);
    // Without an image the value is only stored.
    ASSERT_EQ(resources_set_value("AttachDevice9Readonly", 1), 0);
    EXPECT_EQ(file_system_get_disk_name(9), nullptr);
}

} // namespace

namespace {

// A block device that cannot be opened refuses RAW mode, at start-up and
// later, and the unit stays usable.
TEST(AttachRaw, FailedRawAttachRefusesTheMode) {
    resources_init("C64");
    machine_bus_init();
    ASSERT_EQ(file_system_resources_init(), 0);
    disk_image_resources_init();
    resources_set_value_string("RawDriveDriver", "/nonexistent/zelm-raw-device");
    // Mode 3 returns 0 here because no device is opened yet. file_system_init then tries it, fails
    // and leaves the unit at mode 0.
    ASSERT_EQ(resources_set_value("FileSystemDevice8", 3), 0); // only recorded before start-up
    file_system_init();
    int mode = -1;
    resources_get_value("FileSystemDevice8", &mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_NONE);
    // After start-up the set itself fails, so unit 9 keeps its earlier mode 1 and stays in use,
    // unlike unit 8, which fell to 0.
    EXPECT_LT(resources_set_value("FileSystemDevice9", 3), 0);
    resources_get_value("FileSystemDevice9", &mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(serial_device_get(9)->inuse, 1);
    file_system_shutdown();
    serial_shutdown();
    resources_shutdown();
    log_close_all();
}

} // namespace
