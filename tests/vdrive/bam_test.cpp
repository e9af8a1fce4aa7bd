// The block-availability map of each format: free counts, where files go,
// where track entries live, which blocks validate keeps and which blocks a
// BAM write touches.
#include "vdrive_testenv.h"

namespace {

using VdriveBam = VdriveTest;

// Checks allocation order twice: a two-block file shows the first sectors taken, then a file
// larger than the lower side forces the jump across the directory track. The remaining lines pin
// the return values of allocating and freeing one sector.
TEST_F(VdriveBam, FilesGrowFromTheDirectoryTrackOutwards) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    // A D64 has 683 blocks; the 19 of directory track 18 are not counted, which leaves 664.
    EXPECT_EQ(free_blocks(), 664);
    ASSERT_TRUE(save("TWO", vdrive_data(300)));
    const vdrive_bytes_t e = entry("TWO");
    EXPECT_EQ(e[SLOT_FIRST_TRACK], 17);
    EXPECT_EQ(e[SLOT_FIRST_SECTOR], 0);
    // The first two bytes of a block link to the next one, so the second block of TWO sits at
    // 17/1, right beside the first.
    EXPECT_EQ(block(17, 0)[0], 17);
    EXPECT_EQ(block(17, 0)[1], 1);
    // Tracks 17 down to 1 hold 357 blocks; the file goes on at 19, then 20.
    const size_t rest = (357 - 2 + 3) * 254;
    // TWO already took 2 of the 357 blocks, so BIG gets 358 full blocks: 355 on tracks 17 to 1 and
    // 3 on track 19.
    ASSERT_TRUE(save("BIG", vdrive_data(rest)));
    unsigned int t = entry("BIG")[SLOT_FIRST_TRACK];
    unsigned int s = entry("BIG")[SLOT_FIRST_SECTOR];
    std::vector<unsigned int> tracks;
    // Follows the link bytes until track 0 ends the chain. A track is recorded only when it
    // differs from the previous one, so a later return to an earlier track would show up as an
    // extra element.
    while (t != 0) {
        if (tracks.empty() || tracks.back() != t) {
            tracks.push_back(t);
        }
        const vdrive_bytes_t b = block(t, s);
        t = b[0];
        s = b[1];
    }
    ASSERT_GE(tracks.size(), 3u);
    EXPECT_EQ(tracks[0], 17u);
    EXPECT_EQ(tracks[1], 16u);
    EXPECT_EQ(tracks[tracks.size() - 2], 1u);
    EXPECT_EQ(tracks.back(), 19u);
    EXPECT_EQ(load("BIG"), vdrive_data(rest));

    // Allocating twice changes nothing the second time.
    EXPECT_EQ(vdrive_bam_allocate_sector(vd->image_format, vd->bam, 35, 0), 1);
    const int count = free_blocks();
    EXPECT_EQ(vdrive_bam_allocate_sector(vd->image_format, vd->bam, 35, 0), 0);
    EXPECT_EQ(free_blocks(), count);
    EXPECT_EQ(vdrive_bam_free_sector(vd->image_format, vd->bam, 35, 0), 1);
    EXPECT_EQ(vdrive_bam_free_sector(vd->image_format, vd->bam, 35, 0), 0);
}

TEST_F(VdriveBam, AFullDiskSaysSoAndTracksBeyondTheSearchAreUsed) {
    // 42 tracks: the outward search ends at 40, the last two tracks are still used.
    const std::string path = dir.file("a.d64");
    // 802 blocks are the 683 of a 35-track disk plus 7 more tracks of 17 sectors. The file starts
    // as zero bytes, so the N command has to format it before the counts mean anything.
    ASSERT_TRUE(sched_write_file(path, diskimage_bytes_t(802 * 256)));
    ASSERT_TRUE(attach(path));
    EXPECT_EQ(vd->num_tracks, 42u);
    EXPECT_EQ(command("N:BIG,42"), 0);
    status();
    EXPECT_EQ(free_blocks(), 664 + 7 * 17);
    // Uses up tracks 1 to 40 in the map alone, without writing a file. The results are ignored
    // because sectors such as 18/0 are already taken.
    for (unsigned int t = 1; t <= 40; t++) {
        for (unsigned int s = 0; s < 21; s++) {
            vdrive_bam_allocate_sector(vd->image_format, vd->bam, t, s);
        }
    }
    ASSERT_TRUE(save("FAR", vdrive_data(1)));
    EXPECT_EQ(entry("FAR")[SLOT_FIRST_TRACK], 41);
    // Validating rebuilds the map from the directory, so the sectors marked by hand come back and
    // only the block of FAR stays used: 783 - 1 = 782.
    EXPECT_EQ(command("V"), 0);
    status();
    EXPECT_EQ(free_blocks(), 664 + 7 * 17 - 1);
    const size_t all = static_cast<size_t>(free_blocks()) * 254;
    ASSERT_TRUE(save("ALL", vdrive_data(all)));
    EXPECT_EQ(free_blocks(), 0);
    EXPECT_EQ(load("ALL"), vdrive_data(all));
    // Opening and writing 10 bytes still succeed on a full disk, since less than a block is
    // pending; error 72 appears when the close has to store it.
    ASSERT_EQ(open(1, "NONE"), SERIAL_OK);
    EXPECT_EQ(write(1, vdrive_data(10)), SERIAL_OK);
    EXPECT_EQ(close(1), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "72");
}

TEST_F(VdriveBam, DoubleSidedDisksLeaveOutBothDirectoryTracks) {
    blank("a.d71", DISK_IMAGE_TYPE_D71);
    EXPECT_EQ(free_blocks(), 1328);
    blank("b.d81", DISK_IMAGE_TYPE_D81);
    EXPECT_EQ(free_blocks(), 3160);
    blank("c.d71", DISK_IMAGE_TYPE_D71);
    ASSERT_TRUE(save("F", vdrive_data(10)));
    const vdrive_bytes_t bam = block(18, 0);
    // Offset 0xdd is 185 + 36: the free counts of side two sit in block 18/0, indexed by track
    // number. The 21 shows that F, placed on side one, left track 36 untouched.
    EXPECT_EQ(bam[0xdd], 21); // track 36
    EXPECT_EQ(bam[185 + 53], 0);
    EXPECT_EQ(vd->bam[185 + 36], 21);
    // The sector bitmaps of side two are in block 53/0 instead. Its first byte covers sectors 0 to
    // 7 of track 36, and a set bit means free.
    EXPECT_EQ(block(53, 0)[0], 0xff);
}

TEST_F(VdriveBam, ValidateKeepsTheFormatsSystemBlocks) {
    struct format_case_s {
        const char *file;
        unsigned int type;
        unsigned int bam_track;
        std::vector<unsigned int> system; // allocated sectors of the BAM track
    };
    const format_case_s cases[] = {
        {"a.d81", DISK_IMAGE_TYPE_D81, 40, {0, 1, 2, 3}},
        {"a.d80", DISK_IMAGE_TYPE_D80, 39, {0, 1}},
        {"a.d82", DISK_IMAGE_TYPE_D82, 39, {0, 1}},
        {"a.d67", DISK_IMAGE_TYPE_D67, 18, {0, 1}},
    };
    for (const format_case_s &c : cases) {
        SCOPED_TRACE(c.file);
        blank(c.file, c.type);
        // Within this loop the local pointer hides the fixture's entry() helper, so a directory
        // lookup cannot be written here under that name.
        const BYTE *entry = vdrive_bam_calculate_track(vd->image_format, vd->bam, c.bam_track);
        ASSERT_NE(entry, nullptr);
        for (unsigned int s : c.system) {
            EXPECT_EQ(vdrive_bam_isset(entry, s), 0) << s;
        }
        // The sector right after the listed ones must still be free, so reserving too many fails
        // as well as reserving too few.
        EXPECT_NE(vdrive_bam_isset(entry, c.system.back() + 1), 0);
        const vdrive_bytes_t data = vdrive_data(3000);
        const int before = free_blocks();
        ASSERT_TRUE(save("FILE", data));
        // 3000 bytes need 11 full blocks (2794 bytes) and a twelfth for the remaining 206.
        EXPECT_EQ(free_blocks(), before - 12);
        EXPECT_EQ(load("FILE"), data);
        EXPECT_EQ(vdrive_lines(listing()).back().number, static_cast<unsigned int>(before - 12));
        detach();
    }
}

TEST_F(VdriveBam, BamWritesTouchOnlyTheFormatsBlocks) {
    struct format_case_s {
        const char *file;
        unsigned int type;
        std::vector<std::pair<unsigned int, unsigned int>> blocks;
    };
    const format_case_s cases[] = {
        {"a.d80", DISK_IMAGE_TYPE_D80, {{39, 0}, {38, 0}, {38, 3}}},
        {"a.d82", DISK_IMAGE_TYPE_D82, {{39, 0}, {38, 0}, {38, 3}, {38, 6}, {38, 9}}},
    };
    for (const format_case_s &c : cases) {
        SCOPED_TRACE(c.file);
        blank(c.file, c.type);
        // Mark every block of tracks 38 and 39 so that each write shows.
        for (unsigned int t = 38; t <= 39; t++) {
            for (unsigned int s = 0; s < 29; s++) {
                vdrive_bytes_t b(256, 0x5a);
                ASSERT_EQ(disk_image_write_sector(vd->image, b.data(), t, s), 0);
            }
        }
        // The marks went straight to the image, so the map held in memory is still intact and is
        // what gets written now.
        ASSERT_EQ(vdrive_bam_write_bam(vd), 0);
        for (unsigned int t = 38; t <= 39; t++) {
            for (unsigned int s = 0; s < 29; s++) {
                bool is_bam = false;
                for (const auto &b : c.blocks) {
                    is_bam = is_bam || (b.first == t && b.second == s);
                }
                // Byte 10 lies past the link bytes. It must have changed in exactly the listed
                // blocks; a stray write or a skipped BAM block both fail here.
                EXPECT_EQ(block(t, s)[10] != 0x5a, is_bam) << t << "/" << s;
            }
        }
        detach();
    }
}

TEST_F(VdriveBam, TrackEntriesAndCorruptRanges) {
    BYTE bam[VDRIVE_BAM_SIZE] = {};
    // Entries normally sit at 4 * track, but for track 36 that would be offset 144, where the disk
    // name starts; the extra tracks therefore begin at 0xc0.
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1541, bam, 36), bam + 0xc0);
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1541, bam, 43), nullptr);
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1541, bam, 0), nullptr);
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1581, bam, 1), bam + 272);
    // Each 1581 BAM block covers 40 tracks with 6-byte entries from offset 16. Track 40 ends at
    // 272 + 40 * 6 = 512, so track 41 starts at 512 + 16.
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1581, bam, 41), bam + 528);
    // One byte before the second block: entries on this side have no count byte in front, and the
    // offset keeps the bitmap at entry byte 1, as on side one.
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_1571, bam, 36), bam + 255);
    EXPECT_EQ(vdrive_bam_calculate_track(9, bam, 1), nullptr);
    // An 8050 BAM block whose range says more tracks than fit: no entry past its end.
    bam[256 + 4] = 1;
    bam[256 + 5] = 200;
    // Five-byte entries start at offset 6, so track 50 begins at 6 + 49 * 5 = 251 and ends exactly
    // at 256. Track 51 would already lie in the next block.
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_8050, bam, 50), bam + 256 + 6 + 245);
    EXPECT_EQ(vdrive_bam_calculate_track(VDRIVE_IMAGE_FORMAT_8050, bam, 51), nullptr);
}

} // namespace
