// Host block devices, tried on regular files: the 1581 layout, the
// "RawDriveDriver" setting, read-only opens and one descriptor per image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "diskimage_testenv.h"
#include "resources.h"

namespace {

using DiskImageRaw = DiskImageTest;

TEST_F(DiskImageRaw, BlocksInThe1581Layout) {
    // 819200 bytes are 80 tracks of 40 sectors of 256 bytes, so track 80 sector 39 is block 79 *
    // 40 + 39 = 3199 and ends exactly at the end of the file.
    diskimage_bytes_t data = diskimage_pattern(819200, 11);
    const std::string name = put("fd", data);
    diskimage_testimage_t img(DISK_IMAGE_DEVICE_RAW);
    disk_image_name_set(&img.image, lib_stralloc(name.c_str()));
    ASSERT_EQ(disk_image_open(&img.image), 0);
    img.opened = true;
    EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_D81);
    EXPECT_EQ(img.image.tracks, 80u);
    // An open raw image reports no file name, although a path was set before the open.
    EXPECT_EQ(disk_image_name_get(&img.image), nullptr);
    for (auto [t, s] :
         {std::pair{1u, 0u}, std::pair{1u, 39u}, std::pair{40u, 3u}, std::pair{80u, 39u}}) {
        BYTE buf[256];
        ASSERT_EQ(img.read(t, s, buf), 0) << t << "," << s;
        EXPECT_EQ(std::memcmp(buf, data.data() + ((t - 1) * 40 + s) * 256, 256), 0);
    }
    sched_logcapture_t log;
    BYTE buf[256];
    // Track 81 would start at byte 80 * 40 * 256 = 819200, which is the file's size, so there is
    // nothing to read.
    EXPECT_EQ(img.read(81, 0, buf), -1); // past the end of the device
    EXPECT_EQ(img.read(0, 0, buf), -1);
    EXPECT_TRUE(log.contains("Error reading T:0 S:0 from raw device."));

    const diskimage_bytes_t fresh = diskimage_pattern(256, 12);
    ASSERT_EQ(img.write(40, 5, fresh.data()), 0);
    // The same write goes into the expected copy at block 39 * 40 + 5 = 1565. Comparing the whole
    // file then shows that the sector landed there, that no other byte changed, and that the data
    // reached the file before the close.
    std::copy(fresh.begin(), fresh.end(), data.begin() + (39 * 40 + 5) * 256);
    EXPECT_EQ(sched_read_file(name), data);
    EXPECT_EQ(img.close(), 0);
    EXPECT_EQ(img.close(), 0); // nothing left to close
}

TEST_F(DiskImageRaw, EachImageOwnsItsDescriptor) {
    const diskimage_bytes_t a = diskimage_pattern(819200, 1);
    const diskimage_bytes_t b = diskimage_pattern(819200, 2);
    diskimage_testimage_t first(DISK_IMAGE_DEVICE_RAW), second(DISK_IMAGE_DEVICE_RAW);
    disk_image_name_set(&first.image, lib_stralloc(put("a", a).c_str()));
    disk_image_name_set(&second.image, lib_stralloc(put("b", b).c_str()));
    ASSERT_EQ(disk_image_open(&first.image), 0);
    ASSERT_EQ(disk_image_open(&second.image), 0);
    BYTE buf[256];
    // Track 2 sector 0 is block 40 in both files. The two patterns have different seeds, so a
    // descriptor shared by the images would return the wrong data for one of them.
    ASSERT_EQ(disk_image_read_sector(&first.image, buf, 2, 0), 0);
    EXPECT_EQ(std::memcmp(buf, a.data() + 40 * 256, 256), 0);
    ASSERT_EQ(disk_image_read_sector(&second.image, buf, 2, 0), 0);
    EXPECT_EQ(std::memcmp(buf, b.data() + 40 * 256, 256), 0);
    // Closing one leaves the other working.
    EXPECT_EQ(disk_image_close(&first.image), 0);
    // Track 3 sector 1 is block 2 * 40 + 1 = 81.
    ASSERT_EQ(disk_image_read_sector(&second.image, buf, 3, 1), 0);
    EXPECT_EQ(std::memcmp(buf, b.data() + 81 * 256, 256), 0);
    EXPECT_EQ(disk_image_close(&second.image), 0);
}

TEST_F(DiskImageRaw, ReadOnlyAndMissingDevices) {
    const diskimage_bytes_t data = diskimage_pattern(819200, 3);
    const std::string name = put("fd", data);
    {
        sched_logcapture_t log;
        diskimage_testimage_t img(DISK_IMAGE_DEVICE_RAW);
        disk_image_name_set(&img.image, lib_stralloc(name.c_str()));
        // Set before the open, so the refusal comes from the caller's own request and not from the
        // file's permissions.
        img.image.read_only = 1;
        ASSERT_EQ(disk_image_open(&img.image), 0);
        BYTE buf[256] = {};
        EXPECT_EQ(img.write(1, 0, buf), -1);
        EXPECT_TRUE(log.contains("Attempt to write to read-only disk image."));
        disk_image_close(&img.image);
    }
    EXPECT_EQ(sched_read_file(name), data);
    {
        sched_logcapture_t log;
        diskimage_testimage_t img(DISK_IMAGE_DEVICE_RAW);
        disk_image_name_set(&img.image, lib_stralloc(dir.file("none").c_str()));
        EXPECT_EQ(disk_image_open(&img.image), -1);
        EXPECT_TRUE(log.contains("Cannot open raw device `" + dir.file("none") + "'."));
    }
    // Permission bits do not stop root, so the open below would not have to fall back to
    // read-only. The two cases above have already run by now.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write a write-protected file";
    }
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    diskimage_testimage_t img(DISK_IMAGE_DEVICE_RAW);
    disk_image_name_set(&img.image, lib_stralloc(name.c_str()));
    ASSERT_EQ(disk_image_open(&img.image), 0);
    // The open succeeds on a write-protected file and turns on read_only itself. The write below
    // is refused because of that.
    EXPECT_EQ(img.image.read_only, 1u);
    BYTE buf[256] = {};
    EXPECT_EQ(img.write(1, 0, buf), -1);
    disk_image_close(&img.image);
    EXPECT_EQ(sched_read_file(name), data);
}

TEST_F(DiskImageRaw, DriverSetting) {
    // The resource system has to exist before the disk image settings are registered, and the
    // default is readable only once the defaults are set. The shutdown at the end goes in reverse
    // order.
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(disk_image_resources_init(), 0);
    EXPECT_EQ(disk_image_cmdline_options_init(), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    const char *value = nullptr;
    ASSERT_EQ(resources_get_value("RawDriveDriver", &value), 0);
    EXPECT_STREQ(value, "/dev/fd0");

    const std::string name = put("fd", diskimage_pattern(819200, 4));
    ASSERT_EQ(resources_set_value_string("RawDriveDriver", name.c_str()), 0);
    diskimage_testimage_t img(DISK_IMAGE_DEVICE_RAW);
    disk_image_rawimage_driver_name_set(&img.image);
    // The image keeps its own copy of the path.
    ASSERT_EQ(resources_set_value_string("RawDriveDriver", "/dev/fd1"), 0);
    ASSERT_EQ(disk_image_open(&img.image), 0);
    disk_image_close(&img.image);
    disk_image_resources_shutdown();
    resources_shutdown();
}

} // namespace
