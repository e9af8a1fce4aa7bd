// End to end with images another tool writes: D64, D71, D81 and G64 from
// cc1541, their directories and file chains followed block by block, also
// from a gzip copy and through a drive's track store.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "diskimage_testenv.h"

namespace {

using DiskImageCc1541 = DiskImageTest;

// File contents by name. Two maps compare equal when names and bytes both match, so the order of
// the directory does not matter.
typedef std::map<std::string, diskimage_bytes_t> files_t;

// The file's blocks by the chain in their first two bytes: the next track
// and sector, or 0 and the index of the last byte used.
bool read_chain(diskimage_testimage_t &img, unsigned int track, unsigned int sector,
                diskimage_bytes_t *out) {
    // The limit ends a chain that loops back on itself. It is above the 3200 blocks of a D81, the
    // largest image read here, so no proper chain reaches it.
    for (unsigned int blocks = 0; blocks < 5000; blocks++) {
        BYTE buf[256];
        if (img.read(track, sector, buf) != 0) {
            ADD_FAILURE() << "block " << track << "," << sector;
            return false;
        }
        if (buf[0] == 0) {
            // An end index of 0 would put the end of the range before its start at byte 2. An
            // index of 1 is allowed and adds nothing.
            if (buf[1] < 1) {
                return false;
            }
            // The index is inclusive, hence the + 1. A last block with 100 bytes of data has index
            // 101 and copies bytes 2 to 101.
            out->insert(out->end(), buf + 2, buf + buf[1] + 1);
            return true;
        }
        // A block that links onward is full: two link bytes, then 254 bytes of data.
        out->insert(out->end(), buf + 2, buf + 256);
        track = buf[0];
        sector = buf[1];
    }
    return false;
}

// Every file of the directory that starts at (track, sector), by name.
files_t read_disk(diskimage_testimage_t &img, unsigned int track, unsigned int sector) {
    files_t files;
    // Directory blocks are linked like file blocks, and track 0 ends the list. The count guards
    // against a loop.
    for (unsigned int blocks = 0; track != 0 && blocks < 100; blocks++) {
        BYTE dir[256];
        if (img.read(track, sector, dir) != 0) {
            ADD_FAILURE() << "directory block " << track << "," << sector;
            break;
        }
        // A directory block holds eight entries of 32 bytes; the first two bytes of the block are
        // the link to the next one.
        for (unsigned int e = 0; e < 8; e++) {
            const BYTE *entry = dir + 32 * e;
            // The low three bits of byte 2 are the file type. Type 0 marks an unused or deleted
            // entry, whose other fields must not be followed.
            if ((entry[2] & 7) == 0) {
                continue;
            }
            std::string name;
            // The name takes up to 16 bytes and is padded with 0xa0. Lower case brings the letters
            // back to the names that make_files() uses.
            for (unsigned int i = 5; i < 21 && entry[i] != 0xa0; i++) {
                name.push_back(static_cast<char>(std::tolower(entry[i])));
            }
            diskimage_bytes_t data;
            // Bytes 3 and 4 are the track and sector where the file's chain starts.
            EXPECT_TRUE(read_chain(img, entry[3], entry[4], &data)) << name;
            files[name] = data;
        }
        track = dir[0];
        sector = dir[1];
    }
    return files;
}

// The expected contents and the cc1541 options that put the same files on a disk. They are built
// together so that they cannot differ.
struct made_s {
    files_t files;
    std::string args;
};

made_s make_files(const DiskImageTest &t, bool huge) {
    made_s m;
    // The sizes test the block borders: 100 leaves a block partly used, 254 fills one exactly, and
    // 255 needs a second block for a single byte.
    const std::pair<const char *, size_t> sizes[] = {
        {"one", 100}, {"two", 254}, {"three", 255}, {"big", 10000}, {"huge", 120000}};
    unsigned int seed = 1;
    for (const auto &[name, size] : sizes) {
        if (!huge && size > 100000) {
            continue;
        }
        // Each file has its own seed, so a chain that strays into another file's blocks is
        // noticed.
        m.files[name] = diskimage_pattern(size, seed++);
        t.put(name, m.files[name]);
        // The names are relative, so the command has to run in the directory where put() stored
        // the files.
        m.args += std::string(" -f ") + name + " -w " + name;
    }
    return m;
}

TEST_F(DiskImageCc1541, FilesReadByteExact) {
    if (!diskimage_have("cc1541")) {
        GTEST_SKIP() << "cc1541 is not installed";
    }
    struct {
        const char *name;
        unsigned int type, dir_track, dir_sector;
        bool huge;
    } cases[] = {
        {"disk.d64", DISK_IMAGE_TYPE_D64, 18, 1, false},
        {"disk.d71", DISK_IMAGE_TYPE_D71, 18, 1, true},
        {"disk.d81", DISK_IMAGE_TYPE_D81, 40, 3, true},
    };
    for (const auto &c : cases) {
        const made_s m = make_files(*this, c.huge);
        ASSERT_TRUE(diskimage_run("cc1541 -q" + m.args + " " + c.name)) << c.name;
        ASSERT_TRUE(diskimage_run(std::string("gzip -c ") + c.name + " > " + c.name + ".gz"));
        // The plain image and its gzip copy must give the same type and the same files.
        for (const std::string &file : {std::string(c.name), std::string(c.name) + ".gz"}) {
            diskimage_testimage_t img;
            ASSERT_EQ(img.open(dir.file(file)), 0) << file;
            EXPECT_EQ(img.image.type, c.type) << file;
            EXPECT_EQ(read_disk(img, c.dir_track, c.dir_sector), m.files) << file;
        }
    }
}

// cc1541's G64 has a largest-track field of 7692; it opens, its files read,
// and a sector written into it reads back with the rest unchanged.
TEST_F(DiskImageCc1541, G64ReadsAndWrites) {
    if (!diskimage_have("cc1541")) {
        GTEST_SKIP() << "cc1541 is not installed";
    }
    const made_s m = make_files(*this, false);
    // One run writes the G64 and the D64 from the same files, which lets the two be compared
    // sector by sector below.
    ASSERT_TRUE(diskimage_run("cc1541 -q" + m.args + " -g disk.g64 disk.d64"));
    const diskimage_bytes_t g64 = sched_read_file(dir.file("disk.g64"));
    ASSERT_GE(g64.size(), 12u);
    ASSERT_EQ(g64[10] | (g64[11] << 8), 7692);

    gcr_t *gcr = gcr_create_image();
    // The first pass reads tracks from the file, the second from the track store that open()
    // fills.
    for (gcr_t *store : {static_cast<gcr_t *>(nullptr), gcr}) {
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(dir.file("disk.g64"), 0, store), 0);
        EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_G64);
        EXPECT_EQ(img.image.tracks, 35u);
        EXPECT_EQ(read_disk(img, 18, 1), m.files);
    }

    // Every sector of the G64 matches the D64 cc1541 wrote with it.
    diskimage_testimage_t d64, img;
    ASSERT_EQ(d64.open(dir.file("disk.d64"), 1), 0);
    ASSERT_EQ(img.open(dir.file("disk.g64")), 0);
    for (unsigned int t = 1; t <= 35; t++) {
        for (unsigned int s = 0; s < disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            BYTE a[256], b[256];
            ASSERT_EQ(d64.read(t, s, a), 0);
            ASSERT_EQ(img.read(t, s, b), 0) << t << "," << s;
            ASSERT_EQ(std::memcmp(a, b, 256), 0) << t << "," << s;
        }
    }
    const diskimage_bytes_t fresh = diskimage_pattern(256, 42);
    // `img` was opened without a store, so this write goes to the file alone. Track 17 sector 20
    // must belong to no file, since the directory read below expects all contents unchanged.
    ASSERT_EQ(img.write(17, 20, fresh.data()), 0);
    img.close();
    // Opened again with the store, so the new sector is read through a fresh load of the tracks.
    ASSERT_EQ(img.open(dir.file("disk.g64"), 0, gcr), 0);
    BYTE buf[256];
    ASSERT_EQ(img.read(17, 20, buf), 0);
    EXPECT_EQ(diskimage_bytes_t(buf, buf + 256), fresh);
    EXPECT_EQ(read_disk(img, 18, 1), m.files);
    img.close();
    const diskimage_bytes_t after = sched_read_file(dir.file("disk.g64"));
    ASSERT_EQ(after.size(), g64.size());
    // Offsets are four bytes for each half-track, so full tracks are eight bytes apart and track
    // 17 has its entry at 12 + 8 * 16 = 140. Three bytes are enough for a file of this size.
    const size_t block =
        after[12 + 8 * 16] | (after[13 + 8 * 16] << 8) | (after[14 + 8 * 16] << 16);
    EXPECT_TRUE(std::equal(g64.begin(), g64.begin() + block, after.begin()));
    // A block is a two-byte length plus the 7692 bytes of the track field, so the following data
    // begins 7694 bytes after its start.
    EXPECT_TRUE(std::equal(g64.begin() + block + 7694, g64.end(), after.begin() + block + 7694));
    gcr_destroy_image(gcr);
}

} // namespace
