// G64 images: half-track counts, odd tables, speed zones and maps, damaged
// track blocks, sector access, and track writes that keep to their block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "diskimage_testenv.h"

namespace {

using DiskImageG64 = DiskImageTest;

// Describes one full track for make_g64(), which works out the positions in the file itself. With
// the defaults it is a well-formed track in zone 3; `length` lets the stored length disagree with
// the bytes, to build damaged images.
struct g64_track_s {
    diskimage_bytes_t bytes; // the raw track; its size is the length field
    DWORD speed = 3;         // a zone, or (with `map`) replaced by the map's offset
    diskimage_bytes_t map;   // a speed map, written after the blocks
    unsigned int length = 0; // a length field other than the byte count, when set
};

// Little-endian, and it overwrites bytes that must already exist: 7692 is 0x1e0c and is stored as
// 0x0c 0x1e.
void put16(diskimage_bytes_t &d, size_t at, unsigned int v) {
    d[at] = static_cast<BYTE>(v);
    d[at + 1] = static_cast<BYTE>(v >> 8);
}

void put32(diskimage_bytes_t &d, size_t at, DWORD v) {
    for (int i = 0; i < 4; i++) {
        d[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
}

DWORD get32(const diskimage_bytes_t &d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<DWORD>(d[at + 3]) << 24);
}

// A G64 of n half-tracks whose full tracks (by number) are laid out one
// block of 2 + `spacing` bytes after the other.
diskimage_bytes_t make_g64(unsigned int n, unsigned int field,
                           const std::map<unsigned int, g64_track_s> &tracks,
                           unsigned int spacing = 0) {
    // By default each block has the full room that the header's track field promises. A smaller
    // spacing packs blocks closer than that.
    if (spacing == 0) {
        spacing = field;
    }
    // The header has 12 bytes, then come two tables of n four-byte entries, offsets first and
    // speeds second. They start as zeros, so a track that is not in `tracks` has no block.
    diskimage_bytes_t d(12 + 8 * n, 0);
    std::memcpy(d.data(), "GCR-1541", 8);
    d[9] = static_cast<BYTE>(n);
    put16(d, 10, field);
    for (const auto &[track, t] : tracks) {
        // The tables count half-tracks from 0, so full track 1 is entry 0, track 2 is entry 2, and
        // track 36 is entry 70.
        const size_t entry = 2 * (track - 1);
        // The block goes at the current end, so its offset has to be taken before the resize.
        const size_t at = d.size();
        d.resize(at + 2 + spacing, 0);
        put16(d, at, t.length != 0 ? t.length : static_cast<unsigned int>(t.bytes.size()));
        // Bytes beyond the spacing are cut off, otherwise the copy would run past the room just
        // added.
        std::copy(t.bytes.begin(), t.bytes.begin() + std::min<size_t>(t.bytes.size(), spacing),
                  d.begin() + at + 2);
        // A track beyond the half-track count keeps its block but gets no entry, since an entry
        // would land outside its table.
        if (entry < n) {
            put32(d, 12 + 4 * entry, static_cast<DWORD>(at));
            put32(d, 12 + 4 * n + 4 * entry, t.speed);
        }
    }
    // The maps need a second pass: placed between the blocks, they would upset the even spacing.
    // Each map's offset replaces the zone in the speed table.
    for (const auto &[track, t] : tracks) {
        if (!t.map.empty() && 2 * (track - 1) < n) {
            put32(d, 12 + 4 * n + 8 * (track - 1), static_cast<DWORD>(d.size()));
            d.insert(d.end(), t.map.begin(), t.map.end());
        }
    }
    return d;
}

// The contents expected for a sector. The seed differs for each pair as long as sectors stay below
// 64, so a read from the wrong place is noticed. Tests also use addresses that no disk has, such
// as track 99, to get fresh data.
std::array<BYTE, 256> sector_bytes(unsigned int track, unsigned int sector) {
    std::array<BYTE, 256> out{};
    const diskimage_bytes_t p = diskimage_pattern(256, track * 64 + sector);
    std::copy(p.begin(), p.end(), out.begin());
    return out;
}

// A formatted track of `size` bytes whose sectors (as many as fit) hold sector_bytes().
diskimage_bytes_t formatted_track(unsigned int track, unsigned int size) {
    diskimage_bytes_t t(size, 0x55);
    // A track shorter than its zone's normal size gets fewer sectors, so that no sector is cut off
    // at the end.
    const unsigned int sectors =
        std::min(disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track), size / GCR_SECTOR_SIZE);
    for (unsigned int s = 0; s < sectors; s++) {
        // A data block is the marker 0x07, 256 data bytes and a checksum at index 257. The
        // remaining bytes are zero from the initialiser, which also gives the checksum its start
        // value.
        BYTE block[GCR_DATA_BLOCK_SIZE] = {0x07};
        const std::array<BYTE, 256> data = sector_bytes(track, s);
        std::copy(data.begin(), data.end(), block + 1);
        for (BYTE b : data) {
            // The checksum is the XOR of the 256 data bytes and leaves out the marker.
            block[257] ^= b;
        }
        gcr_convert_sector_to_GCR(block, t.data() + s * GCR_SECTOR_SIZE, track, s, 0x30, 0x31, 0);
    }
    return t;
}

// Track numbers start at 1 here and at 0 in the speed map, hence the - 1. Track 1 is in zone 3 and
// has 7692 bytes.
unsigned int zone_size(unsigned int track) {
    return disk_image_raw_track_size(disk_image_speed_map_1541(track - 1));
}

// A well-formed disk: each track has the length and speed of its zone and holds the sectors that
// sector_bytes() defines.
std::map<unsigned int, g64_track_s> full_disk(unsigned int tracks) {
    std::map<unsigned int, g64_track_s> m;
    for (unsigned int t = 1; t <= tracks; t++) {
        m[t].bytes = formatted_track(t, zone_size(t));
        m[t].speed = disk_image_speed_map_1541(t - 1);
    }
    return m;
}

// Owns a track store for one test. An image opened with it keeps using it, so declare the store
// before the image, which is then destroyed first. A copy would destroy the same store twice.
struct store_s {
    gcr_t *gcr = gcr_create_image();
    ~store_s() { gcr_destroy_image(gcr); }
    // Each track has a fixed slot of GCR_MAX_TRACK_SIZE bytes however long it really is, and
    // track_size holds the used length.
    const BYTE *track(unsigned int t) const { return gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE; }
    const BYTE *zones(unsigned int t) const {
        return gcr->speed_zone + (t - 1) * GCR_MAX_TRACK_SIZE;
    }
};

// 70 to 84 half-tracks, odd counts included: the tables hold n entries each
// and the speed table follows the offsets at 12 + 4n.
TEST_F(DiskImageG64, HalfTrackCountsAndTables) {
    for (unsigned int n : {70u, 71u, 76u, 83u, 84u}) {
        // An odd count has a last entry for a full track that is still not counted. With n = 71,
        // track 36 has a block at entry 70, but the image reports 71 / 2 = 35 tracks and track 36
        // must load as empty.
        std::map<unsigned int, g64_track_s> tracks = full_disk(std::min(42u, (n + 1) / 2));
        // Track 2 carries a speed map: zones 0, 1, 2, 3 repeating.
        tracks[2].map.assign((tracks[2].bytes.size() + 3) / 4, 0x1b);
        const std::string name = put("disk.g64", make_g64(n, 7928, tracks));
        store_s store;
        // Fills the store with a value that no expected track consists of, so that tracks which
        // open() fails to reset are noticed.
        std::fill(store.gcr->data, store.gcr->data + sizeof(store.gcr->data), 0x12);
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name, 0, store.gcr), 0) << n;
        EXPECT_EQ(img.image.tracks, n / 2);
        for (unsigned int t = 1; t <= 42; t++) {
            if (t <= n / 2) {
                const diskimage_bytes_t &b = tracks[t].bytes;
                ASSERT_EQ(store.gcr->track_size[t - 1], b.size()) << n << " " << t;
                EXPECT_TRUE(std::equal(b.begin(), b.end(), store.track(t))) << n << " " << t;
                // Track 2 takes its zones from the map, so they differ from byte to byte and are
                // checked separately below.
                if (t != 2) {
                    EXPECT_TRUE(std::all_of(store.zones(t), store.zones(t) + GCR_MAX_TRACK_SIZE,
                                            [&](BYTE z) { return z == tracks[t].speed; }))
                        << n << " " << t;
                }
            } else {
                // A track beyond the image is not left as it was: it becomes 6250 bytes long, with
                // 0xff in the whole slot and zone 0.
                EXPECT_EQ(store.gcr->track_size[t - 1], 6250u) << n << " " << t;
                EXPECT_TRUE(std::all_of(store.track(t), store.track(t) + GCR_MAX_TRACK_SIZE,
                                        [](BYTE x) { return x == 0xff; }))
                    << n << " " << t;
                EXPECT_TRUE(std::all_of(store.zones(t), store.zones(t) + GCR_MAX_TRACK_SIZE,
                                        [](BYTE z) { return z == 0; }));
            }
        }
        // A map byte covers four track bytes with two bits each, highest bits first. 0x1b is 00 01
        // 10 11 and therefore gives zones 0, 1, 2 and 3.
        for (unsigned int i = 0; i < 8; i++) {
            EXPECT_EQ(store.zones(2)[i], i % 4) << n;
        }
        // Sectors read the same from the store and from the file.
        diskimage_testimage_t file;
        ASSERT_EQ(file.open(name), 0);
        // The first track, the one with the map and the last one. Sector 16 is used because each
        // track has at least 17 sectors.
        for (unsigned int t : {1u, 2u, n / 2}) {
            for (unsigned int s : {0u, 16u}) {
                BYTE a[256], b[256];
                ASSERT_EQ(img.read(t, s, a), 0) << n << " " << t;
                ASSERT_EQ(file.read(t, s, b), 0) << n << " " << t;
                EXPECT_EQ(std::memcmp(a, sector_bytes(t, s).data(), 256), 0);
                EXPECT_EQ(std::memcmp(b, sector_bytes(t, s).data(), 256), 0);
            }
        }
        sched_logcapture_t log;
        BYTE buf[256];
        // On a G64 an address outside the image gives -1, where a sector image gives 66.
        EXPECT_EQ(file.read(n / 2 + 1, 0, buf), -1);
        EXPECT_EQ(file.read(0, 0, buf), -1);
    }
}

TEST_F(DiskImageG64, DamagedTrackBlocks) {
    // A zero in a numeric column leaves that part of the image intact, so each case damages a
    // single thing.
    struct {
        const char *what;
        unsigned int length;
        DWORD offset_override;
        DWORD speed_override;
        const char *message;
    } cases[] = {
        {"length 4999", 4999, 0, 0, "Track field length 4999 is not supported."},
        {"length 7929", 7929, 0, 0, "Track field length 7929 is not supported."},
        {"length 0", 0xffff, 0, 0, "Track field length 65535 is not supported."},
        {"offset past the end", 0, 0x7ffffff0, 0, "Could not read GCR disk image."},
        {"offset at the end", 0, 0xffffffff, 0, "Could not read GCR disk image."},
        {"speed map past the end", 0, 0, 0x10000000, "Could not read GCR disk image."},
    };
    for (const auto &c : cases) {
        // Only track 2 is damaged. Track 3 behind it shows that the rest of the image is still
        // readable.
        std::map<unsigned int, g64_track_s> tracks = full_disk(3);
        if (c.length != 0) {
            tracks[2].length = c.length;
        }
        diskimage_bytes_t d = make_g64(84, 7928, tracks);
        if (c.offset_override != 0) {
            // Track 2 is entry 2 of the offset table, at 12 + 2 * 4 = 20.
            put32(d, 12 + 8, c.offset_override);
        }
        if (c.speed_override != 0) {
            // The same entry in the speed table, at 12 + 336 + 8 = 356. A value above 3 is not a
            // zone but the offset of a map, here far beyond the end of the file.
            put32(d, 12 + 4 * 84 + 8, c.speed_override);
        }
        const std::string name = put("bad.g64", d);
        {
            sched_logcapture_t log;
            store_s store;
            diskimage_testimage_t img;
            // With a store, open() loads all tracks at once, so one bad track makes the whole open
            // fail.
            EXPECT_EQ(img.open(name, 0, store.gcr), -1) << c.what;
            EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
        }
        // Without a store the image opens; the damaged track does not read,
        // the others do.
        sched_logcapture_t log;
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0) << c.what;
        BYTE buf[256];
        // The bad speed map is left out because its track block is intact; what a sector read of
        // track 2 gives there is not laid down here.
        if (c.speed_override == 0) {
            EXPECT_EQ(img.read(2, 0, buf), -1) << c.what;
            EXPECT_TRUE(log.contains("Cannot read track 2 from GCR image.")) << c.what;
            EXPECT_EQ(img.write(2, 0, buf), -1) << c.what;
        }
        EXPECT_EQ(img.read(3, 0, buf), 0) << c.what;
        img.close();
        // Neither the refused write nor the close may have touched the file.
        EXPECT_EQ(sched_read_file(name), d) << c.what;
    }
}

// A sector write changes the track's block and nothing else in the file.
TEST_F(DiskImageG64, SectorWritesStayInTheirBlock) {
    // 7692 is just enough for the longest track of a standard disk, while 7928 leaves unused room
    // at the end of each block.
    for (unsigned int field : {7692u, 7928u}) {
        const diskimage_bytes_t before = make_g64(84, field, full_disk(35));
        const std::string name = put("disk.g64", before);
        diskimage_testimage_t img;
        ASSERT_EQ(img.open(name), 0);
        const std::array<BYTE, 256> fresh = sector_bytes(99, 1);
        // Sector 20 is the last one on track 1. The reads that follow check its neighbour on the
        // same track and the first sector of the next track, where a write that ran over would do
        // damage.
        ASSERT_EQ(img.write(1, 20, fresh.data()), 0);
        BYTE buf[256];
        ASSERT_EQ(img.read(1, 20, buf), 0);
        EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);
        ASSERT_EQ(img.read(1, 19, buf), 0);
        EXPECT_EQ(std::memcmp(buf, sector_bytes(1, 19).data(), 256), 0);
        ASSERT_EQ(img.read(2, 0, buf), 0);
        EXPECT_EQ(std::memcmp(buf, sector_bytes(2, 0).data(), 256), 0);
        img.close();

        const diskimage_bytes_t after = sched_read_file(name);
        ASSERT_EQ(after.size(), before.size()) << field;
        // The offset entry of track 1 comes first, at byte 12. The bytes inside the block are not
        // compared, since the new sector changes them.
        const size_t block = get32(before, 12);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + block, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + block + 2 + field, before.end(),
                               after.begin() + block + 2 + field))
            << field;
    }
}

TEST_F(DiskImageG64, SectorWritesThroughTheStore) {
    const std::string name = put("disk.g64", make_g64(84, 7928, full_disk(35)));
    store_s store;
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name, 0, store.gcr), 0);
    const std::array<BYTE, 256> fresh = sector_bytes(50, 5);
    // The image has a store, so the write has to update the track there and in the file.
    ASSERT_EQ(img.write(17, 3, fresh.data()), 0);
    // The store and the file both hold the new sector.
    BYTE buf[256];
    ASSERT_EQ(gcr_read_sector(store.track(17), store.gcr->track_size[16], buf, 17, 3), 0);
    EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);
    // A second image without a store reads straight from the file. `img` is still open, so the
    // write must have reached the file without a close.
    diskimage_testimage_t file;
    ASSERT_EQ(file.open(name, 1), 0);
    ASSERT_EQ(file.read(17, 3, buf), 0);
    EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);

    // Mixed zones on the track: refused before anything is written.
    file.close();
    const diskimage_bytes_t before = sched_read_file(name);
    // Track 17 is in zone 3 throughout; one byte set to zone 2 is enough to make it mixed. The
    // table entry can name a single zone, so the track cannot be saved.
    store.gcr->speed_zone[(17 - 1) * GCR_MAX_TRACK_SIZE + 500] = 2;
    sched_logcapture_t log;
    EXPECT_EQ(img.write(17, 4, fresh.data()), -1);
    EXPECT_TRUE(log.contains("Saving different speed zones is not supported yet."));
    EXPECT_TRUE(log.contains("Failed writing track 17 to disk image."));
    EXPECT_EQ(sched_read_file(name), before);
}

TEST_F(DiskImageG64, TrackWrites) {
    std::map<unsigned int, g64_track_s> tracks = full_disk(4);
    // 0xff is zone 3 for all bytes, the track's normal speed. What matters is that the speed entry
    // now holds the offset of a map.
    tracks[3].map.assign((tracks[3].bytes.size() + 3) / 4, 0xff);
    const diskimage_bytes_t before = make_g64(84, 7692, tracks);
    const std::string name = put("disk.g64", before);
    store_s store;
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name, 0, store.gcr), 0);

    // The field is 7692, so 7693 is one byte too long, and 7928 is too long as well although other
    // images allow it. The `zones` flag decides whether zones are passed with the track, which is
    // what the case with the speed map needs in order to be refused.
    struct {
        const char *what;
        unsigned int track, size;
        bool zones;
        const char *message;
    } refused[] = {
        {"longer than the block", 1, 7693, false, "does not fit its block of 7692 bytes"},
        {"longest track", 1, 7928, false, "does not fit its block"},
        {"too short", 1, 4999, false, "does not fit its block"},
        {"speed map", 3, 6000, true, "Adding new speed zones is not supported yet."},
        {"track 0", 0, 6000, false, "Track 0 out of bounds."},
        {"past the image", 43, 6000, false, "Track 43 out of bounds."},
    };
    BYTE buffer[GCR_MAX_TRACK_SIZE];
    std::memset(buffer, 0xaa, sizeof(buffer));
    for (const auto &c : refused) {
        sched_logcapture_t log;
        EXPECT_EQ(disk_image_write_track(&img.image, c.track, c.size,
                                         c.zones ? store.gcr->speed_zone : nullptr, buffer),
                  -1)
            << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
        EXPECT_EQ(sched_read_file(name), before) << c.what;
    }

    // The caller's buffer is never padded; the block is, up to its end.
    ASSERT_EQ(disk_image_write_track(&img.image, 2, 6000, store.gcr->speed_zone, buffer), 0);
    EXPECT_TRUE(std::all_of(buffer, buffer + sizeof(buffer), [](BYTE b) { return b == 0xaa; }));
    const diskimage_bytes_t after = sched_read_file(name);
    ASSERT_EQ(after.size(), before.size());
    const size_t block = get32(before, 12 + 8);
    EXPECT_EQ(after[block] | (after[block + 1] << 8), 6000);
    EXPECT_TRUE(std::all_of(after.begin() + block + 2, after.begin() + block + 6002,
                            [](BYTE b) { return b == 0xaa; }));
    // The block keeps its 7692 bytes of room, and the 1692 behind the new, shorter track are
    // cleared, so nothing of the old track remains there.
    EXPECT_TRUE(std::all_of(after.begin() + block + 6002, after.begin() + block + 7694,
                            [](BYTE b) { return b == 0; }));
    EXPECT_TRUE(
        std::equal(after.begin() + block + 7694, after.end(), before.begin() + block + 7694));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + block, after.begin()));

    BYTE back[GCR_MAX_TRACK_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(disk_image_read_track(&img.image, 2, back, &size), 0);
    EXPECT_EQ(size, 6000u);
    EXPECT_TRUE(std::all_of(back, back + 6000, [](BYTE b) { return b == 0xaa; }));

    // A track without a block gets one at the end of the file.
    ASSERT_EQ(disk_image_read_track(&img.image, 9, back, &size), 0);
    EXPECT_EQ(size, 6250u);
    const diskimage_bytes_t fresh_track = formatted_track(9, 7000);
    ASSERT_EQ(disk_image_write_track(&img.image, 9, 7000, nullptr, fresh_track.data()), 0);
    const diskimage_bytes_t grown = sched_read_file(name);
    // The new block gets the full room of the track field, 2 + 7692 bytes, although the track has
    // just 7000.
    EXPECT_EQ(grown.size(), before.size() + 7694);
    // Track 9 has its entry at 12 + 8 * 8 = 76. It must hold the old file size, which is where the
    // added block begins.
    EXPECT_EQ(get32(grown, 12 + 8 * 8), before.size());
    BYTE buf[256];
    ASSERT_EQ(img.read(9, 4, buf), -1); // the store still holds the empty track
    diskimage_testimage_t file;
    // This image has no store, so it finds the track in the file. disk_image_write_track() changed
    // the file and not the store.
    ASSERT_EQ(file.open(name, 1), 0);
    ASSERT_EQ(file.read(9, 4, buf), 0);
    EXPECT_EQ(std::memcmp(buf, sector_bytes(9, 4).data(), 256), 0);
    file.close();

    img.close();
    // Opened again as read-only and without a store; the write must be refused although its size
    // would fit.
    ASSERT_EQ(img.open(name, 1), 0);
    sched_logcapture_t log;
    EXPECT_EQ(disk_image_write_track(&img.image, 1, 7000, nullptr, buffer), -1);
    EXPECT_TRUE(log.contains("Attempt to write to read-only disk image."));

    // Sector images have no tracks to read or write.
    const diskimage_bytes_t d64 = diskimage_bytes_t(174848, 0);
    const std::string d64_name = put("disk.d64", d64);
    diskimage_testimage_t sectors;
    ASSERT_EQ(sectors.open(d64_name), 0);
    EXPECT_EQ(disk_image_write_track(&sectors.image, 1, 7000, nullptr, buffer), -1);
    EXPECT_EQ(disk_image_read_track(&sectors.image, 1, back, &size), -1);
    EXPECT_EQ(disk_image_read_gcr_image(&sectors.image), -1);
    sectors.close();
    EXPECT_EQ(sched_read_file(d64_name), d64);
}

// Blocks packed closer than the track field: a write keeps to the room up
// to the next block.
TEST_F(DiskImageG64, TightlyPackedBlocks) {
    std::map<unsigned int, g64_track_s> tracks;
    for (unsigned int t = 1; t <= 3; t++) {
        tracks[t].bytes = formatted_track(t, 6250);
    }
    // The header still names a field of 7928, but the blocks are 6252 bytes apart, at 684, 6936
    // and 13188. A write that trusted the field would run into the next block.
    const diskimage_bytes_t before = make_g64(84, 7928, tracks, 6250);
    const std::string name = put("packed.g64", before);
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(name), 0);
    BYTE buffer[GCR_MAX_TRACK_SIZE] = {};
    sched_logcapture_t log;
    // One byte more than the 6252 - 2 = 6250 that lie between the length field and the next block.
    EXPECT_EQ(disk_image_write_track(&img.image, 1, 6251, nullptr, buffer), -1);
    EXPECT_TRUE(log.contains("does not fit its block of 6250 bytes"));
    EXPECT_EQ(sched_read_file(name), before);

    const std::array<BYTE, 256> fresh = sector_bytes(1, 99);
    // Here padding is the danger: filling the block up to 7928 bytes would overwrite the start of
    // track 2, which the next read checks.
    ASSERT_EQ(img.write(1, 7, fresh.data()), 0);
    BYTE buf[256];
    ASSERT_EQ(img.read(2, 7, buf), 0);
    EXPECT_EQ(std::memcmp(buf, sector_bytes(2, 7).data(), 256), 0);
    ASSERT_EQ(img.read(1, 7, buf), 0);
    EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);

    // A block that points into the tables is never written.
    diskimage_bytes_t overlap = before;
    // Offset 100 lies inside the tables, which reach up to byte 683. The size of 6000 used below
    // is an accepted one, so it is the position that makes the write fail.
    put32(overlap, 12, 100);
    const std::string bad = put("overlap.g64", overlap);
    diskimage_testimage_t other;
    ASSERT_EQ(other.open(bad), 0);
    EXPECT_EQ(disk_image_write_track(&other.image, 1, 6000, nullptr, buffer), -1);
    other.close();
    EXPECT_EQ(sched_read_file(bad), overlap);
}

} // namespace
