// Blocks by track and sector: the index of every format, reads that land on
// the right bytes, D64 error bytes, ZDI offsets, writes and read-only images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "diskimage/fsimage.h"
#include "diskimage_testenv.h"

namespace {

using DiskImageBlocks = DiskImageTest;

// One fixed-size image: its byte length, the type that opening a file of that length must report,
// and its number of 256-byte blocks. The length is 256 times the blocks, so 174848 goes with 683.
struct format_s {
    size_t length;
    unsigned int type;
    unsigned int blocks;
};

// D64 is listed twice because the same type has two sizes: 683 blocks for 35 tracks, and 802
// blocks once seven more tracks of 17 sectors follow (683 + 7 * 17).
const format_s formats[] = {
    {174848, DISK_IMAGE_TYPE_D64, 683},  {176640, DISK_IMAGE_TYPE_D67, 690},
    {349696, DISK_IMAGE_TYPE_D71, 1366}, {819200, DISK_IMAGE_TYPE_D81, 3200},
    {533248, DISK_IMAGE_TYPE_D80, 2083}, {1066496, DISK_IMAGE_TYPE_D82, 4166},
    {205312, DISK_IMAGE_TYPE_D64, 802},
};

// Checks the address arithmetic alone, without a file. The index counts the sectors of the tracks
// before the given one and adds the sector. D64 track 18 sector 0 is 17 * 21 = 357, and on D67,
// whose tracks 18 to 24 hold 20 sectors, track 25 starts at 357 + 7 * 20 = 497.
TEST_F(DiskImageBlocks, BlockIndexOfEachFormat) {
    // The pairs sit on both sides of a limit: the last valid sector or track gives an index, the
    // next one gives -1. D64 accepts tracks up to 42 even with `tracks` at 35, while G64 stops at
    // the image's own track count.
    struct {
        unsigned int type, tracks, track, sector;
        int index;
    } cases[] = {
        {DISK_IMAGE_TYPE_D64, 35, 1, 0, 0},
        {DISK_IMAGE_TYPE_D64, 35, 18, 0, 357},
        {DISK_IMAGE_TYPE_D64, 35, 35, 16, 682},
        {DISK_IMAGE_TYPE_D64, 35, 36, 0, 683},
        {DISK_IMAGE_TYPE_D64, 35, 42, 16, 801},
        {DISK_IMAGE_TYPE_D64, 35, 43, 0, -1},
        {DISK_IMAGE_TYPE_D64, 35, 1, 21, -1},
        {DISK_IMAGE_TYPE_D64, 35, 18, 19, -1},
        {DISK_IMAGE_TYPE_D64, 35, 0, 0, -1},
        {DISK_IMAGE_TYPE_ZDI, 35, 2, 0, 21},
        {DISK_IMAGE_TYPE_D71, 70, 36, 0, 683},
        {DISK_IMAGE_TYPE_D71, 70, 70, 16, 1365},
        {DISK_IMAGE_TYPE_D71, 70, 71, 0, -1},
        {DISK_IMAGE_TYPE_D71, 70, 36, 21, -1},
        {DISK_IMAGE_TYPE_D81, 80, 1, 39, 39},
        {DISK_IMAGE_TYPE_D81, 80, 80, 39, 3199},
        {DISK_IMAGE_TYPE_D81, 80, 1, 40, -1},
        {DISK_IMAGE_TYPE_D81, 80, 81, 0, -1},
        {DISK_IMAGE_TYPE_D67, 35, 18, 19, 376},
        {DISK_IMAGE_TYPE_D67, 35, 25, 0, 497},
        {DISK_IMAGE_TYPE_D67, 35, 25, 18, -1},
        {DISK_IMAGE_TYPE_D67, 35, 36, 0, -1},
        {DISK_IMAGE_TYPE_D80, 77, 40, 0, 1131},
        {DISK_IMAGE_TYPE_D80, 77, 77, 22, 2082},
        {DISK_IMAGE_TYPE_D80, 77, 39, 29, -1},
        {DISK_IMAGE_TYPE_D80, 77, 78, 0, -1},
        {DISK_IMAGE_TYPE_D82, 154, 78, 0, 2083},
        {DISK_IMAGE_TYPE_D82, 154, 154, 22, 4165},
        {DISK_IMAGE_TYPE_D82, 154, 155, 0, -1},
        {DISK_IMAGE_TYPE_G64, 35, 35, 16, 682},
        {DISK_IMAGE_TYPE_G64, 35, 36, 0, -1},
        {DISK_IMAGE_TYPE_G64, 42, 42, 0, 785},
        {7, 35, 1, 0, -1},
    };
    // Only the type and the track count are filled in and the rest is zero, so the result cannot
    // depend on an open file.
    for (const auto &c : cases) {
        disk_image_t image{};
        image.type = c.type;
        image.tracks = c.tracks;
        EXPECT_EQ(disk_image_check_sector(&image, c.track, c.sector), c.index)
            << c.type << " " << c.track << "," << c.sector;
    }
    // A raw device is not held to a sector map: even track 200 sector 99 is accepted, with index
    // 0.
    disk_image_t raw{};
    raw.device = DISK_IMAGE_DEVICE_RAW;
    EXPECT_EQ(disk_image_check_sector(&raw, 200, 99), 0);
}

// Every block of every fixed-size format reads the bytes at its index.
TEST_F(DiskImageBlocks, EveryBlockReadsItsBytes) {
    for (const format_s &f : formats) {
        const diskimage_bytes_t data = diskimage_pattern(f.length, f.type);
        // The file name has no extension and is the same for each format, so the type checked
        // below has to come from the contents and the length.
        const std::string name = put("image", data);
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0) << f.length;
        ASSERT_EQ(img.image.type, f.type);
        unsigned int seen = 0;
        // The ranges reach past the largest geometry in the table, 154 tracks on D82 and 40
        // sectors on D81, so that valid addresses are found by asking and not by a second copy of
        // the sector maps.
        for (unsigned int t = 1; t <= 160; t++) {
            for (unsigned int s = 0; s < 40; s++) {
                const int index = disk_image_check_sector(&img.image, t, s);
                // A valid index may still lie outside this file. A 35-track D64 gives index 683
                // for track 36 sector 0, but its last block is 682, so the address is skipped
                // here.
                if (index < 0 || static_cast<unsigned int>(index) >= f.blocks) {
                    continue;
                }
                BYTE buf[256];
                ASSERT_EQ(img.read(t, s, buf), 0) << f.type << " " << t << "," << s;
                ASSERT_EQ(std::memcmp(buf, data.data() + index * 256, 256), 0)
                    << f.type << " " << t << "," << s;
                seen++;
            }
        }
        // Without the count, an address wrongly rejected as invalid would be skipped in silence
        // and the test would still pass.
        EXPECT_EQ(seen, f.blocks) << f.type;
    }
}

TEST_F(DiskImageBlocks, OutsideTheImage) {
    sched_logcapture_t log;
    const diskimage_bytes_t data = diskimage_pattern(174848);
    const std::string name = put("disk.d64", data);
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name), 0);
    BYTE buf[256];
    // Track 36 is a legal D64 address whose block is not in this 683-block file, so the read
    // itself fails with -1. Track 43, sector 21 of track 1 and track 0 have no index at all and
    // give 66 instead.
    EXPECT_EQ(img.read(36, 0, buf), -1);
    EXPECT_TRUE(log.contains("Error reading T:36 S:0 from disk image."));
    EXPECT_EQ(img.read(43, 0, buf), 66);
    EXPECT_TRUE(log.contains("Track 43, Sector 0 out of bounds."));
    EXPECT_EQ(img.read(1, 21, buf), 66);
    EXPECT_EQ(img.read(0, 0, buf), 66);
    log.clear();
    // Writes do not make the distinction that reads do: an address without an index returns -1
    // here, not 66.
    EXPECT_EQ(img.write(43, 0, buf), -1);
    EXPECT_TRUE(log.contains("Track: 43, Sector: 0 out of bounds."));
    // A block past the last track is never written: the file would grow
    // into no image size at all.
    EXPECT_EQ(img.write(36, 0, buf), -1);
    EXPECT_TRUE(log.contains("Error writing T:36 S:0 to disk image."));
    // The image is closed before the comparison, so that bytes still held in the stream's buffer
    // would show up in the file.
    img.close();
    EXPECT_EQ(sched_read_file(name), data);
}

TEST_F(DiskImageBlocks, ErrorBytes) {
    // 174848 bytes of blocks are followed by 683 error bytes, one for each block, 175531 in all.
    diskimage_bytes_t data = diskimage_pattern(175531, 9);
    // Indexed by the error byte, giving the code that the read must return: 2 gives 20, 15 gives
    // 74, 16 gives 24, and 0, 1 and the gaps give 0. The 21 entries match the 21 sectors of track
    // 1, so sector b can carry error byte b.
    const BYTE expected[] = {0,  0, 20, 21, 22, 23, 0, 25, 26, 27, 28,
                             29, 0, 0,  0,  74, 24, 0, 0,  0,  0};
    for (unsigned int b = 0; b < 683; b++) {
        // Blocks 0 to 20 get their own number as error byte. Block 100 gets 0xff to test a value
        // far outside the table, and the rest get 0.
        data[174848 + b] = b < sizeof(expected) ? static_cast<BYTE>(b) : (b == 100 ? 0xff : 0);
    }
    const std::string name = put("errors.d64", data);
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name), 0);
    ASSERT_NE(img.image.error_info, nullptr);
    for (unsigned int b = 0; b < sizeof(expected); b++) {
        BYTE buf[256] = {};
        EXPECT_EQ(img.read(1, b, buf), expected[b]) << "error byte " << b;
        // The data is delivered even when the read returns an error code; the code is a report
        // about the block and does not replace its contents.
        EXPECT_EQ(std::memcmp(buf, data.data() + b * 256, 256), 0) << "error byte " << b;
    }
    BYTE buf[256];
    EXPECT_EQ(img.read(5, 16, buf), 0); // block 100, error byte 0xff
    // The error area is no block of the image.
    EXPECT_EQ(img.read(36, 0, buf), -1);
    // A write leaves the error bytes alone, and the read still reports them.
    const diskimage_bytes_t fresh = diskimage_pattern(256, 77);
    // Sector 5 carries error byte 5, which reads as 23. The write succeeds all the same, and the
    // read after it returns the new data together with the old code.
    EXPECT_EQ(img.write(1, 5, fresh.data()), 0);
    EXPECT_EQ(img.read(1, 5, buf), 23);
    EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);
    img.close();
    const diskimage_bytes_t after = sched_read_file(name);
    // Compares just the 683 error bytes in the file, since block 5 before them was changed on
    // purpose.
    EXPECT_TRUE(std::equal(after.begin() + 174848, after.end(), data.begin() + 174848));
}

TEST_F(DiskImageBlocks, ZdiBlocksFollowTheHeader) {
    diskimage_bytes_t data = diskimage_pattern(64 + 683 * 256, 5);
    // The pattern also fills the 64 header bytes, so the signature and byte 7 have to be put in by
    // hand before the file can open as this format.
    const BYTE sig[4] = {0x43, 0x15, 0x41, 0x64};
    std::memcpy(data.data(), sig, 4);
    data[7] = 35;
    const std::string name = put("disk.zdi", data);
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name), 0);
    BYTE buf[256];
    ASSERT_EQ(img.read(1, 0, buf), 0);
    EXPECT_EQ(std::memcmp(buf, data.data() + 64, 256), 0);
    // The last block has index 682 and starts at 64 + 682 * 256 = 174656. It ends at 174912,
    // exactly the end of the file, so a wrong header offset would show here.
    ASSERT_EQ(img.read(35, 16, buf), 0);
    EXPECT_EQ(std::memcmp(buf, data.data() + 64 + 682 * 256, 256), 0);
    EXPECT_EQ(img.read(36, 0, buf), -1);
    const diskimage_bytes_t fresh = diskimage_pattern(256, 6);
    ASSERT_EQ(img.write(1, 1, fresh.data()), 0);
    // Flushed at once: another reader sees the block before the close.
    const diskimage_bytes_t now = sched_read_file(name);
    // Track 1 sector 1 is block 1, which covers bytes 320 to 575 behind the header.
    EXPECT_EQ(diskimage_bytes_t(now.begin() + 64 + 256, now.begin() + 64 + 512), fresh);
    EXPECT_EQ(now.size(), data.size());
}

// Writes the first and the last block of each format and applies the same change to a copy in
// memory. Comparing the whole file with that copy shows both that the block landed in its place
// and that no other byte moved.
TEST_F(DiskImageBlocks, WritesLandOnTheirBlock) {
    for (const format_s &f : formats) {
        diskimage_bytes_t data = diskimage_pattern(f.length, 2);
        const std::string name = put("image", data);
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0);
        const unsigned int last_track = img.image.tracks;
        unsigned int last_sector = 39;
        // Steps down from 39 to the highest sector the last track accepts, for example 16 on track
        // 35 of a D64. Sector 0 must be valid on that track, because the counter is unsigned and
        // would wrap below zero.
        while (disk_image_check_sector(&img.image, last_track, last_sector) < 0) {
            last_sector--;
        }
        for (auto [t, s] : {std::pair{1u, 0u}, std::pair{last_track, last_sector}}) {
            // The seed depends on the address, so the two blocks get different contents: 7 for
            // track 1 sector 0, and 35 * 7 + 16 = 261 for track 35 sector 16.
            const diskimage_bytes_t fresh = diskimage_pattern(256, t * 7 + s);
            const int index = disk_image_check_sector(&img.image, t, s);
            ASSERT_GE(index, 0);
            ASSERT_EQ(img.write(t, s, fresh.data()), 0) << f.type << " " << t << "," << s;
            std::copy(fresh.begin(), fresh.end(), data.begin() + index * 256);
        }
        img.close();
        EXPECT_EQ(sched_read_file(name), data) << f.type;
    }
}

// Covers two ways to become read-only: the caller asks for it in open(), or the file's permissions
// do not allow writing.
TEST_F(DiskImageBlocks, ReadOnlyImages) {
    const diskimage_bytes_t data = diskimage_pattern(174848, 8);
    const std::string name = put("disk.d64", data);
    {
        // The inner scope ends the image before the file is compared and before the same name is
        // opened again below.
        sched_logcapture_t log;
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name, 1), 0);
        BYTE buf[256] = {};
        EXPECT_EQ(img.write(1, 0, buf), -1);
        EXPECT_TRUE(log.contains("Attempt to write to read-only disk image."));
        EXPECT_EQ(img.read(1, 0, buf), 0);
    }
    EXPECT_EQ(sched_read_file(name), data);

    // Permission bits do not stop root, so the second half would prove nothing. The first half has
    // already run at this point, though the test is then reported as skipped.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write a write-protected file";
    }
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    sched_logcapture_t log;
    diskimage_testimage_t img;
    // No read-only flag is passed here. The open still succeeds, and sets `read_only` itself
    // because the file cannot be opened for writing.
    ASSERT_EQ(img.open(name), 0);
    EXPECT_EQ(img.image.read_only, 1u);
    BYTE buf[256] = {};
    EXPECT_EQ(img.write(1, 0, buf), -1);
    EXPECT_TRUE(log.contains("Attempt to write to read-only disk image."));
    img.close();
    EXPECT_EQ(sched_read_file(name), data);
}

TEST_F(DiskImageBlocks, FailedFlushFailsTheWrite) {
    // /dev/full takes the bytes into the stream's buffer and refuses them on the flush.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // The image is put together by hand, with stream, type and track count, because /dev/full has
    // no contents from which open() could detect a format.
    diskimage_testimage_t img;
    disk_image_fsimage_name_set(&img.image, lib_stralloc("/dev/full"));
    img.image.media.fsimage->fd = std::fopen("/dev/full", "r+b");
    ASSERT_NE(img.image.media.fsimage->fd, nullptr);
    img.opened = true;
    img.image.type = DISK_IMAGE_TYPE_D64;
    img.image.tracks = 35;
    sched_logcapture_t log;
    BYTE buf[256] = {};
    // The 256 bytes fit the stream's buffer, so writing them can succeed and just the flush
    // reports the full device. A write that ignored the flush result would return 0 here.
    EXPECT_EQ(img.write(1, 0, buf), -1);
    EXPECT_TRUE(log.contains("Error writing T:1 S:0 to disk image."));
}

// Checks the sector and speed zone maps that block addresses and track sizes are built on.
TEST_F(DiskImageBlocks, Geometry) {
    sched_logcapture_t log;
    // Formats are given by number, and tracks count from 1. The second side of a 1571 repeats the
    // first from track 36, so track 53 has the 19 sectors of track 18. A track beyond the map or a
    // format without a map gives 0 sectors.
    struct {
        unsigned int format, track, sectors;
    } cases[] = {
        {1541, 1, 21},  {1541, 18, 19}, {1541, 25, 18}, {1541, 31, 17}, {1541, 42, 17},
        {0, 17, 21},    {1571, 36, 21}, {1571, 53, 19}, {1571, 60, 18}, {1571, 70, 17},
        {2040, 18, 20}, {2040, 35, 17}, {8050, 39, 29}, {8050, 40, 27}, {8250, 54, 25},
        {8250, 77, 23}, {1541, 43, 0},  {1571, 71, 0},  {2040, 36, 0},  {8050, 78, 0},
        {1581, 1, 0},   {100, 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(disk_image_sector_per_track(c.format, c.track), c.sectors)
            << c.format << " " << c.track;
    }
    EXPECT_TRUE(log.contains("Track 43 exceeds sector map."));
    EXPECT_TRUE(log.contains("Unknown disk type 1581.  Cannot calculate sectors per track"));

    const unsigned int zones_1541[] = {3, 3, 2, 2, 1, 1, 0, 0};
    // The speed maps count tracks from 0, unlike the sector map. The values lie on both sides of
    // each zone border: index 16 is track 17, the last in zone 3, and index 17 is track 18, the
    // first in zone 2.
    const unsigned int at[] = {0, 16, 17, 23, 24, 29, 30, 41};
    for (unsigned int i = 0; i < 8; i++) {
        EXPECT_EQ(disk_image_speed_map_1541(at[i]), zones_1541[i]) << at[i];
        // A 1571 side has 35 tracks. Index 41 exists just in the 1541 map, and adding 35 to the
        // others gives the same track on the second side.
        if (at[i] < 35) {
            EXPECT_EQ(disk_image_speed_map_1571(at[i]), zones_1541[i]) << at[i];
            EXPECT_EQ(disk_image_speed_map_1571(at[i] + 35), zones_1541[i]) << at[i];
        }
    }
}

TEST_F(DiskImageBlocks, AttachLogLines) {
    const std::string name = put("disk.d64", diskimage_bytes_t(174848, 0));
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name), 0);
    sched_logcapture_t log;
    // Attach and detach get different unit numbers, so each expected line can come from its own
    // call only.
    disk_image_attach_log(&img.image, LOG_DEFAULT, 8, "D64");
    disk_image_detach_log(&img.image, LOG_DEFAULT, 9, "D64");
    EXPECT_TRUE(log.contains("Unit 8: D64 disk image attached: " + name + "."));
    EXPECT_TRUE(log.contains("Unit 9: D64 disk image detached: " + name + "."));

    // A raw device is never opened here; the log line needs just its name, and words it as a drive
    // instead of a disk image.
    diskimage_testimage_t raw(DISK_IMAGE_DEVICE_RAW);
    disk_image_name_set(&raw.image, lib_stralloc("/dev/fd0"));
    disk_image_attach_log(&raw.image, LOG_DEFAULT, 10, "D81");
    EXPECT_TRUE(log.contains("Unit 10: D81 disk attached (drive: /dev/fd0)."));
}

} // namespace
