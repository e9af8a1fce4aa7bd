// Relative files: creation with side sectors (and a super side sector where
// the format has one), positioning, record reads with EOI, overflows, growth
// and records that cross block boundaries, and bad side sectors.
#include "vdrive_testenv.h"

namespace {

using VdriveRel = VdriveTest;

// The length goes into the name as one raw byte and not as digits: 100 is sent as the character
// with code 100.
std::string rel_name(const std::string &name, BYTE length) {
    return name + ",L," + static_cast<char>(length);
}

// The arguments are binary: channel 2 becomes 0x62, and record 130 becomes 0x82 and 0x00, low byte
// first. Positions within a record count from 1. The result of the command is dropped, so callers
// that care read status() afterwards.
void position(VdriveTest &t, unsigned int channel, unsigned int record, unsigned int pos) {
    t.command(vdrive_bytes_t{'P', static_cast<BYTE>(0x60 | channel),
                             static_cast<BYTE>(record & 0xff), static_cast<BYTE>(record >> 8),
                             static_cast<BYTE>(pos)});
}

// A PRINT#: the bytes, then the UNLISTEN that ends the record.
void print(VdriveTest &t, unsigned int channel, const std::string &text) {
    vdrive_iec_listen(t.vd, channel);
    EXPECT_EQ(t.write(channel, text), SERIAL_OK);
    vdrive_iec_listen(t.vd, channel);
}

TEST_F(VdriveRel, CreationMakesOneBlockOneSideSectorAndTheSuperWhereNeeded) {
    struct format_case_s {
        const char *file;
        unsigned int type;
        bool super;
    };
    const format_case_s cases[] = {{"a.d64", DISK_IMAGE_TYPE_D64, false},
                                   {"a.d81", DISK_IMAGE_TYPE_D81, true},
                                   {"a.d82", DISK_IMAGE_TYPE_D82, true}};
    for (const format_case_s &c : cases) {
        SCOPED_TRACE(c.file);
        blank(c.file, c.type);
        ASSERT_EQ(open(2, rel_name("DATA", 100)), SERIAL_OK);
        EXPECT_EQ(vd->buffers[2].mode, BUFFER_RELATIVE);
        // A block has 254 data bytes, so it holds two whole records of 100. Creating the file
        // fills that first block with empty records.
        EXPECT_EQ(vd->buffers[2].record_max, 2u);
        ASSERT_EQ(close(2), SERIAL_OK);
        const vdrive_bytes_t e = entry("DATA");
        // 0x84 is the closed flag 0x80 with file type 4, a relative file.
        EXPECT_EQ(e[SLOT_TYPE_OFFSET], 0x84);
        EXPECT_EQ(e[SLOT_RECORD_LENGTH], 100);
        EXPECT_EQ(e[SLOT_NR_BLOCKS], c.super ? 3 : 2);
        const vdrive_bytes_t side = block(e[SLOT_SIDE_TRACK], e[SLOT_SIDE_SECTOR]);
        const vdrive_bytes_t *ss = &side;
        vdrive_bytes_t first;
        // The super side sector carries 254 where an ordinary one has its number. The first
        // group's side sector is named at bytes 3 and 4, and the link at byte 0 leads to the same
        // track.
        if (c.super) {
            EXPECT_EQ(side[2], 254);
            first = block(side[3], side[4]);
            EXPECT_EQ(side[0], side[3]);
            // The pointer aims at a vector declared outside this branch, so it stays valid for the
            // checks that follow.
            ss = &first;
        }
        EXPECT_EQ((*ss)[0], 0);
        // Byte 1 is the index of the last byte in use. The track and sector pairs start at 16, so
        // one data block gives 15 + 2 * 1 = 17.
        EXPECT_EQ((*ss)[1], 17);
        EXPECT_EQ((*ss)[2], 0);
        EXPECT_EQ((*ss)[3], 100);
        EXPECT_EQ((*ss)[16], e[SLOT_FIRST_TRACK]);
        const vdrive_bytes_t data = block(e[SLOT_FIRST_TRACK], e[SLOT_FIRST_SECTOR]);
        EXPECT_EQ(data[0], 0);
        // Records start at byte 2, so two of them end at 2 + 200 - 1 = 201. The start of a third
        // is marked with 0xFF at 202 too, although it does not fit whole and is not counted.
        EXPECT_EQ(data[1], 201);
        EXPECT_EQ(data[2], 0xff);
        EXPECT_EQ(data[102], 0xff);
        EXPECT_EQ(data[202], 0xff);
        EXPECT_EQ(data[3], 0);
        // Opened again: the same count, also with the length given.
        ASSERT_EQ(open(3, "DATA"), SERIAL_OK);
        EXPECT_EQ(vd->buffers[3].record_max, 2u);
        close(3);
        ASSERT_EQ(open(3, rel_name("DATA", 100)), SERIAL_OK);
        close(3);
        // A length that differs from the one stored in the entry is refused; the file is not
        // changed to suit it.
        EXPECT_EQ(open(3, rel_name("DATA", 50)), SERIAL_ERROR);
        EXPECT_EQ(status().substr(0, 2), "50");
        detach();
    }
}

TEST_F(VdriveRel, RecordsReadWithEoiAndGrowWhenWrittenPastTheEnd) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(2, rel_name("DATA", 100)), SERIAL_OK);
    // Going to a missing record reports 50 but keeps the position, and the write that follows
    // makes the file grow up to that record.
    position(*this, 2, 10, 1);
    EXPECT_EQ(status().substr(0, 2), "50");
    print(*this, 2, "TENTH");
    EXPECT_EQ(vd->buffers[2].record_max, 10u);
    const vdrive_bytes_t e = entry("DATA");
    // Ten records need 1000 bytes, which is 4 data blocks of 254, and one side sector makes 5.
    // Four pairs put its last used byte at 23.
    EXPECT_EQ(e[SLOT_NR_BLOCKS], 5);
    EXPECT_EQ(block(e[SLOT_SIDE_TRACK], e[SLOT_SIDE_SECTOR])[1], 15 + 2 * 4);

    position(*this, 2, 2, 1);
    print(*this, 2, "ABC");
    // The print moved the channel on to record 3, so it has to be set back before reading. The
    // zeros that pad the record are not delivered, which is why three bytes come back and not 100.
    position(*this, 2, 2, 1);
    int st = 0;
    vdrive_bytes_t got = read(2, &st);
    EXPECT_EQ(std::string(got.begin(), got.end()), "ABC");
    EXPECT_EQ(st, SERIAL_EOF);
    // The channel stands at the next record, an empty one: 0xFF with EOI.
    got = read(2, &st);
    EXPECT_EQ(got, vdrive_bytes_t{0xff});
    EXPECT_EQ(st, SERIAL_EOF);
    position(*this, 2, 2, 2);
    got = read(2);
    EXPECT_EQ(std::string(got.begin(), got.end()), "BC");

    // Record 3 crosses from the first block into the second.
    const std::string long_text(100, 'X');
    // Record 3 covers bytes 200 to 299 of the data: 54 of them lie in the first block and 46 in
    // the second.
    position(*this, 2, 3, 1);
    print(*this, 2, long_text);
    position(*this, 2, 3, 1);
    got = read(2);
    EXPECT_EQ(std::string(got.begin(), got.end()), long_text);
    position(*this, 2, 10, 1);
    got = read(2);
    EXPECT_EQ(std::string(got.begin(), got.end()), "TENTH");

    // 101 bytes into a record of 100: the last one overflows.
    status();
    position(*this, 2, 4, 1);
    vdrive_iec_listen(vd, 2);
    // The write itself still returns OK; the overflow shows up in the status alone. Reading
    // records 4 and 5 afterwards proves that the extra byte was dropped and did not spill over.
    EXPECT_EQ(write(2, std::string(101, 'Y')), SERIAL_OK);
    EXPECT_EQ(status().substr(0, 2), "51");
    vdrive_iec_listen(vd, 2);
    position(*this, 2, 4, 1);
    EXPECT_EQ(read(2).size(), 100u);
    EXPECT_EQ(read(2).size(), 1u); // record 5 is empty

    // Past the end, and record 0 as record 1.
    status();
    position(*this, 2, 11, 1);
    EXPECT_EQ(status().substr(0, 2), "50");
    BYTE b = 0;
    // Reading at a missing record gives a single carriage return with EOF.
    EXPECT_EQ(vdrive_iec_read(vd, &b, 2), SERIAL_EOF);
    EXPECT_EQ(b, 0x0d);
    status();
    position(*this, 2, 0, 1);
    EXPECT_EQ(status().substr(0, 2), "00");
    got = read(2);
    // Record 1 was never written, so it still holds the 0xFF of an empty record.
    EXPECT_EQ(got, vdrive_bytes_t{0xff});
    position(*this, 2, 1, 101);
    EXPECT_EQ(status().substr(0, 2), "51");
    ASSERT_EQ(close(2), SERIAL_OK);

    // Everything is on the disk: a new open finds the records.
    ASSERT_EQ(open(4, "DATA"), SERIAL_OK);
    EXPECT_EQ(vd->buffers[4].record_max, 10u);
    position(*this, 4, 3, 1);
    got = read(4);
    EXPECT_EQ(std::string(got.begin(), got.end()), long_text);
    close(4);
    // Validate has to follow the side sector as well as the data chain, or it would free that
    // block and 660 blocks would be left.
    EXPECT_EQ(command("V"), 0);
    EXPECT_EQ(free_blocks(), 664 - 5);
}

TEST_F(VdriveRel, ManyBlocksSpanSeveralSideSectors) {
    blank("a.d81", DISK_IMAGE_TYPE_D81);
    ASSERT_EQ(open(2, rel_name("BIG", 254)), SERIAL_OK);
    // 130 blocks of one record each: a second side sector.
    position(*this, 2, 130, 1);
    print(*this, 2, "LAST");
    // This visits records 1, 44 and 87. A side sector lists (256 - 16) / 2 = 120 blocks, so these
    // three go through the first one and record 130 through the second.
    for (unsigned int r = 1; r < 130; r += 43) {
        position(*this, 2, r, 1);
        print(*this, 2, "R" + std::to_string(r));
    }
    ASSERT_EQ(close(2), SERIAL_OK);
    ASSERT_EQ(open(2, "BIG"), SERIAL_OK);
    EXPECT_EQ(vd->buffers[2].record_max, 130u);
    for (unsigned int r = 1; r < 130; r += 43) {
        position(*this, 2, r, 1);
        const vdrive_bytes_t got = read(2);
        EXPECT_EQ(std::string(got.begin(), got.end()), "R" + std::to_string(r));
    }
    position(*this, 2, 130, 1);
    const vdrive_bytes_t got = read(2);
    EXPECT_EQ(std::string(got.begin(), got.end()), "LAST");
    close(2);
    const vdrive_bytes_t e = entry("BIG");
    // The entry counts 130 data blocks, two side sectors and the super side sector: 133 in all.
    // Scratching must return every one of them to reach 3160 again.
    EXPECT_EQ(e[SLOT_NR_BLOCKS], 130 + 2 + 1);
    EXPECT_EQ(command("V"), 0);
    status();
    EXPECT_EQ(free_blocks(), 3160 - 133);
    EXPECT_EQ(command("S:BIG"), 1);
    status();
    EXPECT_EQ(free_blocks(), 3160);
}

TEST_F(VdriveRel, BadRecordLengthsAndSideSectors) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    EXPECT_EQ(open(2, "NOLEN,L"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "51");
    ASSERT_EQ(open(2, rel_name("DATA", 20)), SERIAL_OK);
    close(2);
    const vdrive_bytes_t e = entry("DATA");
    const unsigned int st = e[SLOT_SIDE_TRACK];
    const unsigned int ss = e[SLOT_SIDE_SECTOR];

    struct corrupt_case_s {
        const char *what;
        unsigned int offset;
        BYTE value;
        const char *code;
    };
    // A last byte of 15 lies before the first pair at 16, so no data block is named. The wrong
    // number is tolerated when the file is opened, so that case expects 00.
    const corrupt_case_s cases[] = {
        {"no data block named", 1, 15, "66"},
        {"wrong number", 2, 3, "00"},
        {"data block outside the disk", 16, 99, "66"},
    };
    const vdrive_bytes_t good = block(st, ss);
    for (const corrupt_case_s &c : cases) {
        SCOPED_TRACE(c.what);
        vdrive_bytes_t bad = good;
        // Each case starts from the good block, so exactly one byte is wrong at a time.
        bad[c.offset] = c.value;
        ASSERT_EQ(disk_image_write_sector(vd->image, bad.data(), st, ss), 0);
        status();
        const int result = open(2, "DATA");
        EXPECT_EQ(status().substr(0, 2), c.code);
        if (result == SERIAL_OK) {
            // The result of this read is not checked; the call just has to come back despite the
            // damaged side sector.
            BYTE b = 0;
            vdrive_iec_read(vd, &b, 2);
            close(2);
        }
    }
    ASSERT_EQ(disk_image_write_sector(vd->image, good.data(), st, ss), 0);

    // The entry names an unreadable side sector, or a record length of 0.
    BYTE dirblock[256];
    // DATA is the first entry of the first directory block, so the slot offsets can be used on the
    // block directly.
    ASSERT_EQ(disk_image_read_sector(vd->image, dirblock, 18, 1), 0);
    dirblock[SLOT_SIDE_TRACK] = 0;
    ASSERT_EQ(disk_image_write_sector(vd->image, dirblock, 18, 1), 0);
    status();
    EXPECT_EQ(open(2, "DATA"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "66");
    // The side sector is put right before the record length is broken, so the 51 below can come
    // from nothing but the length.
    dirblock[SLOT_SIDE_TRACK] = static_cast<BYTE>(st);
    dirblock[SLOT_RECORD_LENGTH] = 0;
    ASSERT_EQ(disk_image_write_sector(vd->image, dirblock, 18, 1), 0);
    EXPECT_EQ(open(2, "DATA"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "51");
    EXPECT_EQ(vd->buffers[2].mode, BUFFER_NOT_IN_USE);
}

} // namespace
