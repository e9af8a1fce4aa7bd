// The GCR codec: the 4-to-5 byte groups, whole sectors in a track, the
// header error codes, tracks that wrap, and tracks without a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "diskimage_testenv.h"
#include "gcr.h"

namespace {

typedef std::vector<BYTE> track_t;

std::array<BYTE, 256> sector_bytes(unsigned int track, unsigned int sector) {
    std::array<BYTE, 256> out{};
    const diskimage_bytes_t p = diskimage_pattern(256, track * 100 + sector);
    std::copy(p.begin(), p.end(), out.begin());
    return out;
}

// The 260-byte data block as the encoder takes it.
std::array<BYTE, GCR_DATA_BLOCK_SIZE> data_block(const std::array<BYTE, 256> &data) {
    std::array<BYTE, GCR_DATA_BLOCK_SIZE> block{};
    block[0] = 0x07;
    BYTE sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        block[i + 1] = data[i];
        sum ^= data[i];
    }
    block[257] = sum;
    return block;
}

// A track of `sectors` sectors of sector_bytes(), gap bytes up to `size`;
// `error_sector` gets `error_code`.
track_t make_track(unsigned int track, unsigned int sectors, unsigned int size,
                   unsigned int error_sector = 99, BYTE error_code = 0) {
    track_t t(size, 0x55);
    for (unsigned int s = 0; s < sectors; s++) {
        gcr_convert_sector_to_GCR(data_block(sector_bytes(track, s)).data(),
                                  t.data() + s * GCR_SECTOR_SIZE, track, s, 0x41, 0x42,
                                  s == error_sector ? error_code : 0);
    }
    return t;
}

// The header bytes a sector was encoded with: the 10 GCR bytes after its first sync.
std::array<BYTE, 8> header_of(const track_t &t, unsigned int sector) {
    std::array<BYTE, 8> h{};
    gcr_convert_GCR_to_4bytes(t.data() + sector * GCR_SECTOR_SIZE + 5, h.data());
    gcr_convert_GCR_to_4bytes(t.data() + sector * GCR_SECTOR_SIZE + 10, h.data() + 4);
    return h;
}

TEST(Gcr, GroupsEncodeByTheCommodoreTable) {
    struct {
        std::array<BYTE, 4> in;
        std::array<BYTE, 5> out;
    } cases[] = {
        {{0x08, 0x00, 0x01, 0x12}, {0x52, 0x54, 0xa5, 0x2d, 0x72}},
        {{0x00, 0x00, 0x00, 0x00}, {0x52, 0x94, 0xa5, 0x29, 0x4a}},
        {{0xff, 0xff, 0xff, 0xff}, {0xad, 0x6b, 0x5a, 0xd6, 0xb5}},
        {{0x01, 0x23, 0x45, 0x67}, {0x52, 0xe5, 0x37, 0x3e, 0xd7}},
    };
    for (const auto &c : cases) {
        std::array<BYTE, 5> gcr{};
        gcr_convert_4bytes_to_GCR(c.in.data(), gcr.data());
        EXPECT_EQ(gcr, c.out);
        std::array<BYTE, 4> back{};
        gcr_convert_GCR_to_4bytes(gcr.data(), back.data());
        EXPECT_EQ(back, c.in);
    }
    // Every value of two of the four bytes survives the round trip.
    for (unsigned int v = 0; v < 0x10000; v++) {
        const BYTE in[4] = {static_cast<BYTE>(v), 0x5a, static_cast<BYTE>(v >> 8), 0xa5};
        BYTE gcr[5], back[4];
        gcr_convert_4bytes_to_GCR(in, gcr);
        gcr_convert_GCR_to_4bytes(gcr, back);
        ASSERT_EQ(std::memcmp(in, back, 4), 0) << v;
    }
    // Five-bit values that are no code decode to 0.
    const BYTE zero_codes[5] = {0, 0, 0, 0, 0};
    BYTE out[4] = {1, 1, 1, 1};
    gcr_convert_GCR_to_4bytes(zero_codes, out);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
}

TEST(Gcr, SectorLayoutAndRoundTrip) {
    const track_t t = make_track(18, 19, 7142);
    // Sync, header block, gap, sync, data, gap.
    const BYTE *s0 = t.data();
    EXPECT_TRUE(std::all_of(s0, s0 + 5, [](BYTE b) { return b == 0xff; }));
    EXPECT_EQ(header_of(t, 3),
              (std::array<BYTE, 8>{0x08, 18 ^ 3 ^ 0x42 ^ 0x41, 3, 18, 0x42, 0x41, 0x0f, 0x0f}));
    EXPECT_TRUE(std::all_of(s0 + 15, s0 + 24, [](BYTE b) { return b == 0x55; }));
    EXPECT_TRUE(std::all_of(s0 + 24, s0 + 29, [](BYTE b) { return b == 0xff; }));
    EXPECT_TRUE(std::all_of(s0 + 354, s0 + 360, [](BYTE b) { return b == 0x55; }));

    for (unsigned int s = 0; s < 19; s++) {
        BYTE buf[256];
        ASSERT_EQ(gcr_read_sector(t.data(), 7142, buf, 18, s), 0) << s;
        EXPECT_EQ(std::memcmp(buf, sector_bytes(18, s).data(), 256), 0) << s;
    }
    BYTE buf[256];
    EXPECT_EQ(gcr_read_sector(t.data(), 7142, buf, 18, 19), -1);
    EXPECT_EQ(gcr_read_sector(t.data(), 7142, buf, 17, 0), -1);

    // A write replaces the data block and nothing else.
    track_t w = t;
    const std::array<BYTE, 256> fresh = sector_bytes(99, 7);
    ASSERT_EQ(gcr_write_sector(w.data(), 7142, fresh.data(), 18, 7), 0);
    ASSERT_EQ(gcr_read_sector(w.data(), 7142, buf, 18, 7), 0);
    EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0);
    track_t expect = t;
    gcr_convert_sector_to_GCR(data_block(fresh).data(), expect.data() + 7 * GCR_SECTOR_SIZE, 18, 7,
                              0x41, 0x42, 0);
    EXPECT_EQ(w, expect);
}

TEST(Gcr, HeaderErrorCodes) {
    struct {
        BYTE code;
        bool found;
        BYTE first, checksum, id1;
    } cases[] = {
        {0, true, 0x08, 5 ^ 2 ^ 0x42 ^ 0x41, 0x41},
        {20, false, 0xff, 5 ^ 2 ^ 0x42 ^ 0x41, 0x41},
        {27, true, 0x08, static_cast<BYTE>(~(5 ^ 2 ^ 0x42 ^ 0x41)), 0x41},
        {29, true, 0x08, static_cast<BYTE>(5 ^ 2 ^ 0x42 ^ 0xbe), 0xbe},
    };
    for (const auto &c : cases) {
        const track_t t = make_track(5, 21, 7692, 2, c.code);
        const std::array<BYTE, 8> h = header_of(t, 2);
        EXPECT_EQ(h[0], c.first) << int(c.code);
        EXPECT_EQ(h[1], c.checksum) << int(c.code);
        EXPECT_EQ(h[5], c.id1) << int(c.code);
        BYTE buf[256];
        EXPECT_EQ(gcr_read_sector(t.data(), 7692, buf, 5, 2), c.found ? 0 : -1) << int(c.code);
        EXPECT_EQ(gcr_read_sector(t.data(), 7692, buf, 5, 3), 0) << int(c.code);
    }
}

TEST(Gcr, SectorsAcrossTheTrackEnd) {
    const unsigned int size = 6250;
    const track_t base = make_track(31, 17, size);
    // Rotations that put sector 0's header, its data sync and its data block
    // across the end of the track.
    for (unsigned int cut : {2u, 7u, 12u, 26u, 100u, 300u, 352u}) {
        track_t t(size);
        for (unsigned int i = 0; i < size; i++) {
            t[(i + size - cut) % size] = base[i];
        }
        BYTE buf[256];
        ASSERT_EQ(gcr_read_sector(t.data(), size, buf, 31, 0), 0) << cut;
        EXPECT_EQ(std::memcmp(buf, sector_bytes(31, 0).data(), 256), 0) << cut;

        const std::array<BYTE, 256> fresh = sector_bytes(7, cut);
        ASSERT_EQ(gcr_write_sector(t.data(), size, fresh.data(), 31, 0), 0) << cut;
        ASSERT_EQ(gcr_read_sector(t.data(), size, buf, 31, 0), 0) << cut;
        EXPECT_EQ(std::memcmp(buf, fresh.data(), 256), 0) << cut;
        ASSERT_EQ(gcr_read_sector(t.data(), size, buf, 31, 16), 0) << cut;
        EXPECT_EQ(std::memcmp(buf, sector_bytes(31, 16).data(), 256), 0) << cut;
    }
}

TEST(Gcr, TracksWithoutAHeaderOrData) {
    BYTE buf[256] = {};
    track_t ff(7928, 0xff);
    EXPECT_EQ(gcr_find_sector_header(18, 0, ff.data(), 7928), nullptr);
    EXPECT_EQ(gcr_read_sector(ff.data(), 7928, buf, 18, 0), -1);
    EXPECT_EQ(gcr_write_sector(ff.data(), 7928, buf, 18, 0), -1);
    EXPECT_EQ(ff, track_t(7928, 0xff));

    track_t gap(6250, 0x55);
    EXPECT_EQ(gcr_read_sector(gap.data(), 6250, buf, 1, 0), -1);
    EXPECT_EQ(gcr_read_sector(gap.data(), 0, buf, 1, 0), -1);
    EXPECT_EQ(gcr_read_sector(nullptr, 6250, buf, 1, 0), -1);

    // A header whose data block never comes: no sync within 500 bytes.
    track_t lone = make_track(1, 1, 6250);
    std::fill(lone.begin() + 24, lone.end(), 0x55);
    BYTE *after = gcr_find_sector_header(1, 0, lone.data(), 6250);
    ASSERT_EQ(after, lone.data() + 10);
    EXPECT_EQ(gcr_find_sector_data(after, lone.data(), 6250), nullptr);
    EXPECT_EQ(gcr_read_sector(lone.data(), 6250, buf, 1, 0), -1);

    // A data block with the wrong block ID is no sector.
    track_t bad_id = make_track(1, 1, 6250);
    BYTE *data = gcr_find_sector_data(after - lone.data() + bad_id.data(), bad_id.data(), 6250);
    ASSERT_EQ(data, bad_id.data() + 29);
    const BYTE wrong[4] = {0x08, 0, 0, 0};
    gcr_convert_4bytes_to_GCR(wrong, data);
    EXPECT_EQ(gcr_read_sector(bad_id.data(), 6250, buf, 1, 0), -1);
    // A pointer outside the track finds nothing.
    EXPECT_EQ(gcr_find_sector_data(bad_id.data() + 6250, bad_id.data(), 6250), nullptr);
}

// One scan finds what the search for each sector finds: on a whole track, with a sector
// written twice (the first one counts), a hidden header (error 20), a header of another
// track, a sector across the track's end, and on tracks with no header at all.
TEST(Gcr, AllHeadersOfATrackInOneScan) {
    const track_t base = make_track(5, 17, 6250);
    track_t twice = base;
    std::copy(base.begin() + 9 * GCR_SECTOR_SIZE, base.begin() + 10 * GCR_SECTOR_SIZE,
              twice.begin() + 16 * GCR_SECTOR_SIZE);
    track_t other = base;
    const track_t track6 = make_track(6, 17, 6250);
    std::copy(track6.begin() + 2 * GCR_SECTOR_SIZE, track6.begin() + 3 * GCR_SECTOR_SIZE,
              other.begin() + 2 * GCR_SECTOR_SIZE);
    track_t wrapped(6250);
    for (unsigned int i = 0; i < 6250; i++) {
        wrapped[(i + 6250 - 8) % 6250] = base[i];
    }
    const std::pair<const char *, track_t> cases[] = {
        {"whole", base},
        {"hidden header", make_track(5, 17, 6250, 4, 20)},
        {"sector 9 again in place of 16", twice},
        {"track 6's sector 2", other},
        {"across the end", wrapped},
        {"no sync", track_t(6250, 0x55)},
        {"endless sync", track_t(6250, 0xff)},
    };
    for (const auto &[what, t] : cases) {
        SCOPED_TRACE(what);
        track_t copy = t;
        // 21 asked for: sectors 17 to 20 are on no track of this zone.
        BYTE *found[21];
        gcr_find_sector_headers(5, 21, copy.data(), 6250, found);
        for (unsigned int s = 0; s < 21; s++) {
            EXPECT_EQ(found[s], gcr_find_sector_header(5, s, copy.data(), 6250)) << s;
        }
    }
    BYTE *found[2] = {twice.data(), twice.data()};
    gcr_find_sector_headers(5, 2, nullptr, 6250, found);
    EXPECT_EQ(found[0], nullptr);
    EXPECT_EQ(found[1], nullptr);
}

TEST(Gcr, TrackStoreIsZeroed) {
    gcr_t *gcr = gcr_create_image();
    ASSERT_NE(gcr, nullptr);
    EXPECT_TRUE(std::all_of(gcr->data, gcr->data + sizeof(gcr->data), [](BYTE b) { return !b; }));
    EXPECT_TRUE(std::all_of(gcr->track_size, gcr->track_size + GCR_NUM_TRACKS,
                            [](unsigned int s) { return s == 0; }));
    gcr_destroy_image(gcr);
}

} // namespace
