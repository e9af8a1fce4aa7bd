// Blank images: sizes and contents of every format, the G64 layout and its
// formatted sectors, refused types, existing files and failed writes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "diskimage/cbmimage.h"
#include "diskimage_testenv.h"

namespace {

using DiskImageCreate = DiskImageTest;

// Little-endian read. The top byte is widened to unsigned first, because shifting a value of 0x80
// or more by 24 would overflow a signed int.
DWORD le32(const diskimage_bytes_t &d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<DWORD>(d[at + 3]) << 24);
}

// Creates each format, compares the whole file, then opens it again to see that the blank image is
// recognised as the type that was asked for.
TEST_F(DiskImageCreate, SectorImages) {
    struct {
        unsigned int type;
        size_t size;
    } cases[] = {{1541, 174848}, {1571, 349696}, {1581, 819200},
                 {2040, 176640}, {8050, 533248}, {8250, 1066496}};
    for (const auto &c : cases) {
        const std::string name = dir.file("new" + std::to_string(c.type));
        ASSERT_EQ(cbmimage_create_image(name.c_str(), c.type), 0) << c.type;
        // A new sector image is zeros throughout, without a directory or any other structure on
        // it.
        EXPECT_EQ(sched_read_file(name), diskimage_bytes_t(c.size, 0)) << c.type;
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0);
        EXPECT_EQ(img.image.type, c.type);
    }
    const std::string zdi = dir.file("new.zdi");
    ASSERT_EQ(disk_image_fsimage_create(zdi.c_str(), DISK_IMAGE_TYPE_ZDI), 0);
    const diskimage_bytes_t d = sched_read_file(zdi);
    // 64 header bytes plus 683 blocks of 256 bytes.
    ASSERT_EQ(d.size(), 174912u);
    const diskimage_bytes_t head = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x01, 0x23, 0x01, 0x00};
    EXPECT_EQ(diskimage_bytes_t(d.begin(), d.begin() + 10), head);
    // From byte 10 on there are zeros, in the rest of the header as well as in the blocks.
    EXPECT_TRUE(std::all_of(d.begin() + 10, d.end(), [](BYTE b) { return b == 0; }));
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(zdi), 0);
    EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_ZDI);
    EXPECT_EQ(img.image.tracks, 35u);
}

TEST_F(DiskImageCreate, G64Layout) {
    const std::string name = dir.file("new.g64");
    ASSERT_EQ(disk_image_fsimage_create(name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    const diskimage_bytes_t d = sched_read_file(name);
    // Header and tables take 12 + 2 * 4 * 84 = 684 bytes. Then come 42 blocks of 7930 bytes, a
    // two-byte length and 7928 bytes of room, which makes 684 + 42 * 7930 = 333744.
    ASSERT_EQ(d.size(), 333744u);
    // After the signature, 0x54 is 84 half-tracks, and 0xf8 0x1e is 7928, the track field in
    // little-endian order.
    const diskimage_bytes_t head = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0x00, 0x54, 0xf8, 0x1e};
    EXPECT_EQ(diskimage_bytes_t(d.begin(), d.begin() + 12), head);
    EXPECT_EQ(le32(d, 12), 684u);
    EXPECT_EQ(le32(d, 20), 8614u);
    const unsigned int zone_size[4] = {6250, 6666, 7142, 7692};
    for (unsigned int k = 0; k < 42; k++) {
        // k counts full tracks from 0, so k = 16 is track 17, the last one in zone 3.
        const unsigned int zone = k <= 16 ? 3 : k <= 23 ? 2 : k <= 29 ? 1 : 0;
        EXPECT_EQ(le32(d, 12 + 8 * k), 684 + 7930 * k) << k;
        // The entry between two full tracks belongs to a half-track. It stays 0 in both tables,
        // meaning that it has no block.
        EXPECT_EQ(le32(d, 16 + 8 * k), 0u) << k;
        // The speed table follows the offset table at 12 + 4 * 84 = 348.
        EXPECT_EQ(le32(d, 348 + 8 * k), zone) << k;
        EXPECT_EQ(le32(d, 352 + 8 * k), 0u) << k;
        const size_t block = 684 + 7930 * k;
        EXPECT_EQ(d[block] | (d[block + 1] << 8), zone_size[zone]) << k;
        const unsigned int sectors = k < 17 ? 21 : k < 24 ? 19 : k < 30 ? 18 : 17;
        // Each formatted sector takes 360 bytes, and the rest of the block is 0xff. Track 1 has 21
        // sectors, so its filler starts 2 + 21 * 360 = 7562 bytes into the block.
        EXPECT_TRUE(std::all_of(d.begin() + block + 2 + 360 * sectors, d.begin() + block + 7930,
                                [](BYTE b) { return b == 0xff; }))
            << k;
    }

    // It reopens as 42 tracks whose every sector holds zeros, from the file
    // and from a drive's track store.
    gcr_t *gcr = gcr_create_image();
    for (gcr_t *store : {static_cast<gcr_t *>(nullptr), gcr}) {
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name, 0, store), 0);
        EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_G64);
        EXPECT_EQ(img.image.tracks, 42u);
        for (unsigned int t = 1; t <= 42; t++) {
            const unsigned int sectors = disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t);
            for (unsigned int s = 0; s < sectors; s++) {
                BYTE buf[256];
                // The buffer starts with a value other than zero, otherwise a read that returned 0
                // without storing anything would look like a blank sector.
                std::memset(buf, 0x5a, sizeof(buf));
                ASSERT_EQ(img.read(t, s, buf), 0) << t << "," << s;
                ASSERT_EQ(diskimage_bytes_t(buf, buf + 256), diskimage_bytes_t(256, 0));
            }
            BYTE buf[256];
            // Sectors count from 0, so `sectors` is the first number that the track does not have.
            EXPECT_EQ(img.read(t, sectors, buf), -1);
        }
    }
    EXPECT_EQ(gcr->track_size[0], 7692u);
    EXPECT_EQ(gcr->track_size[41], 6250u);
    // The store keeps one zone for each byte of a track, in slots of GCR_MAX_TRACK_SIZE. This is
    // byte 100 of track 18, the first track in zone 2.
    EXPECT_EQ(gcr->speed_zone[17 * GCR_MAX_TRACK_SIZE + 100], 2);
    gcr_destroy_image(gcr);
}

TEST_F(DiskImageCreate, RefusedTypesAndNames) {
    sched_logcapture_t log;
    const std::string name = dir.file("x");
    EXPECT_EQ(cbmimage_create_image(name.c_str(), 1234), -1);
    EXPECT_TRUE(log.contains("Wrong image type.  Cannot create disk image."));
    // An unknown type is refused before a file is created, so nothing is left to remove.
    EXPECT_TRUE(dir.list().empty());

    // A blank tape comes from the tape layer: an empty TAP recording.
    EXPECT_EQ(cbmimage_create_image(dir.file("t.tap").c_str(), 1531), 0);
    EXPECT_EQ(sched_read_file(dir.file("t.tap")).size(), 24u);
    std::remove(dir.file("t.tap").c_str());

    // An existing file is never replaced.
    const diskimage_bytes_t keep = diskimage_pattern(1000);
    const std::string old = put("old.d64", keep);
    log.clear();
    EXPECT_EQ(disk_image_fsimage_create(old.c_str(), DISK_IMAGE_TYPE_D64), -1);
    EXPECT_TRUE(log.contains("Cannot create disk image `" + old + "'."));
    EXPECT_EQ(sched_read_file(old), keep);

    // The directory does not exist, so the file itself cannot be created.
    EXPECT_EQ(disk_image_fsimage_create(dir.file("no/such/dir.d64").c_str(), 1541), -1);
}

// A file that cannot be written to the end is removed, for every kind.
TEST_F(DiskImageCreate, HalfWrittenFileIsRemoved) {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Just the soft limit is lowered, so the old value can be set again without privileges. At
    // 100000 bytes a G64 breaks off inside its 13th track block, which covers bytes 95844 to
    // 103773.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (unsigned int type : {1541u, 0u, 100u, 8250u}) {
        sched_logcapture_t log;
        const std::string name = dir.file("big" + std::to_string(type));
        EXPECT_EQ(disk_image_fsimage_create(name.c_str(), type), -1) << type;
        EXPECT_TRUE(dir.list().empty()) << type;
        // Type 100 writes its tracks one after the other and fails on one of them. The other types
        // fail while the file is being extended to its full size.
        EXPECT_TRUE(log.contains(type == 100 ? "Cannot write track data." : "Cannot seek to end"))
            << log.text();
    }
    // The limit and the signal handler belong to the whole process, so both are put back for the
    // tests that follow. The limit goes first, so that no write can meet it with the default
    // handler in place.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_DFL);
}

} // namespace
