// The "$" listing and channel 15's commands: new, scratch, rename, copy,
// validate, the block and user commands, memory read, and bad commands.
#include "vdrive_testenv.h"

namespace {

using VdriveDirectory = VdriveTest;

// The sizes are chosen for the block arithmetic: 5 * 254 bytes fill 5 blocks, 120 * 254 fill 120,
// and a single byte still takes a whole block. That uses 126 of the 664 blocks and leaves 538
// free.
TEST_F(VdriveDirectory, ListingIsABasicProgramOf32ByteLines) {
    blank("a.d64", DISK_IMAGE_TYPE_D64, "TEST,AB");
    ASSERT_TRUE(save("FIVE", vdrive_data(5 * 254)));
    ASSERT_TRUE(save("HUNDREDTWENTY", vdrive_data(120 * 254)));
    ASSERT_TRUE(save("SIXTEENCHARSLONG", vdrive_data(1)));
    const vdrive_bytes_t l = listing();
    // Two bytes of load address, then the header, three files and the free count at 32 bytes each:
    // 2 + 160 = 162. The zero bytes that end the program fit inside the last line.
    ASSERT_EQ(l.size(), 2 + 5 * 32u);
    // Load address $0401, a non-zero link, line number 0, then reverse-on and the quote that opens
    // the disk name.
    EXPECT_EQ(vdrive_bytes_t(l.begin(), l.begin() + 9),
              (vdrive_bytes_t{0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, 0x22, 'T'}));
    for (size_t at = 2; at + 32 <= l.size(); at += 32) {
        EXPECT_EQ(l[at + 31], 0) << "line at " << at;
        EXPECT_EQ(l[at], 1);
    }
    const std::vector<vdrive_line_s> lines = vdrive_lines(l);
    EXPECT_EQ(lines[0].text, "\x12\"TEST            \" AB 2A  ");
    EXPECT_EQ(lines[1].number, 5u);
    // The padding before the quote shrinks as the count gains digits, three spaces for 5 and one
    // for 120, so the names line up once BASIC has printed the number.
    EXPECT_EQ(lines[1].text.substr(0, 4), "   \"");
    EXPECT_EQ(lines[2].number, 120u);
    EXPECT_EQ(lines[2].text, " \"HUNDREDTWENTY\"    PRG    ");
    EXPECT_EQ(lines[3].text, "   \"SIXTEENCHARSLONG\" PRG  ");
    EXPECT_EQ(lines[4].number, 664u - 126u);
    EXPECT_EQ(lines[4].text, "BLOCKS FREE." + std::string(13, ' '));
    EXPECT_EQ(vdrive_bytes_t(l.end() - 2, l.end()), (vdrive_bytes_t{0, 0}));

    // A pattern lists only what matches; the search keeps it for an empty name.
    EXPECT_EQ(vdrive_lines(listing("$0:F*")).size(), 3u);
    EXPECT_EQ(vdrive_lines(listing("$:S?XTEEN*")).size(), 3u);
    // The length of 4 includes the wildcard. HUN* matches one of the three files, so the search
    // below must give that entry once and then null.
    vdrive_dir_find_first_slot(vd, "HUN*", 4, 0);
    vdrive_dir_find_first_slot(vd, "", 0, 0);
    const BYTE *slot = vdrive_dir_find_next_slot(vd);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[SLOT_NAME_OFFSET], 'H');
    EXPECT_EQ(vdrive_dir_find_next_slot(vd), nullptr);
}

TEST_F(VdriveDirectory, TheDirectoryTrackHoldsAHundredAndFortyFourEntries) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    // A directory block holds eight 32-byte entries, so 18 blocks give 18 * 8 = 144. The files are
    // empty so that the directory fills up long before the data area does.
    for (int i = 0; i < 144; i++) {
        ASSERT_TRUE(save("F" + std::to_string(i), {})) << i;
    }
    EXPECT_EQ(open(1, "ONE MORE"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "72");
    EXPECT_EQ(vdrive_lines(listing()).size(), 146u);
    // Eighteen directory blocks on track 18, linked in order.
    EXPECT_EQ(block(18, 18)[0], 0);
    // A track byte of 0 ends a chain, as in sector 18. Sector 17 still links to another block on
    // track 18.
    EXPECT_EQ(block(18, 17)[0], 18);
}

TEST_F(VdriveDirectory, ScratchRemovesMatchesAndFreesTheirBlocks) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    EXPECT_EQ(command("S:*"), 62);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00\r");
    // With 254 data bytes to a block, 300 bytes take 2 blocks, 10 take 1 and 1000 take 4, which
    // makes the 7 blocks expected below.
    ASSERT_TRUE(save("A", vdrive_data(300)));
    ASSERT_TRUE(save("B,S,W", vdrive_data(10), 2));
    ASSERT_TRUE(save("C", vdrive_data(1000)));
    EXPECT_EQ(free_blocks(), 664 - 7);
    // The pattern names no type, so the SEQ file goes along with the two PRG files. The number of
    // files removed appears in the track field of the status, here 03.
    EXPECT_EQ(command("S:*"), 1);
    EXPECT_EQ(status(), "01,FILES SCRATCHED,03,00\r");
    EXPECT_EQ(free_blocks(), 664);
    EXPECT_EQ(vdrive_lines(listing()).size(), 2u);
    EXPECT_EQ(command("S"), 34);
    EXPECT_EQ(status().substr(0, 2), "34");
}

TEST_F(VdriveDirectory, NewWritesNameAndIdAndLeavesDataBlocks) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("KEEP", vdrive_data(100)));
    // Taken before the format so that it can be compared afterwards. Even with an ID given, the
    // command must not wipe the old file's contents.
    const vdrive_bytes_t data_block = block(17, 0);
    EXPECT_EQ(command("N:DISK,XY"), 0);
    status();
    EXPECT_EQ(block(17, 0), data_block);
    vdrive_bytes_t bam = block(18, 0);
    EXPECT_EQ(std::string(bam.begin() + 144, bam.begin() + 148), "DISK");
    EXPECT_EQ(bam[148], 0xa0);
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, 2A would become part of \xa0.
    EXPECT_EQ(std::string(bam.begin() + 162, bam.begin() + 167), "XY\xa0"
                                                                 "2A");
    // With no ID in the command, the field is filled with two spaces; XY from the format before
    // does not survive.
    EXPECT_EQ(command("N:OTHER"), 0);
    status();
    bam = block(18, 0);
    EXPECT_EQ(bam[162], ' ');
    EXPECT_EQ(bam[163], ' ');
    EXPECT_EQ(command("N"), 30);
    status();
    EXPECT_EQ(free_blocks(), 664);
}

TEST_F(VdriveDirectory, RenameAndCopy) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("OLD", vdrive_data(10, 1)));
    ASSERT_TRUE(save("NEW", vdrive_data(10, 2)));
    // The target name is taken, so the rename must fail and leave OLD readable under its old name.
    EXPECT_EQ(command("R:NEW=OLD"), 63);
    status();
    EXPECT_EQ(load("OLD"), vdrive_data(10, 1));
    EXPECT_EQ(command("R:THIRD=NONE"), 62);
    status();
    EXPECT_EQ(command("R:THIRD"), 30);
    status();
    // The drive number after R is accepted, and the type after the comma replaces the PRG type of
    // the source.
    EXPECT_EQ(command("R0:THIRD,S=OLD"), 0);
    status();
    // The type changes; the file stays closed.
    EXPECT_EQ(entry("THIRD")[SLOT_TYPE_OFFSET], 0x81);
    EXPECT_EQ(load("THIRD,S"), vdrive_data(10, 1));

    // The sources are joined in the order given, 10 bytes of THIRD and then 10 of NEW, although
    // one is now SEQ and the other PRG.
    EXPECT_EQ(command("C:BOTH=THIRD,NEW"), 0);
    status();
    vdrive_bytes_t both = vdrive_data(10, 1);
    const vdrive_bytes_t second = vdrive_data(10, 2);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(load("BOTH"), both);
    EXPECT_EQ(command("C:MORE=MISSING"), 62);
    status();
    EXPECT_EQ(command("C:NEW=THIRD"), 63);
    status();
}

TEST_F(VdriveDirectory, ValidateRebuildsTheMapAndDropsOpenFiles) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("GOOD", vdrive_data(2000)));
    ASSERT_EQ(open(2, "HALF,S,W"), SERIAL_OK);
    ASSERT_EQ(write(2, vdrive_data(600)), SERIAL_OK);
    // A crash before the close: the BAM on disk never heard of the blocks.
    vd->buffers[2].mode = BUFFER_NOT_IN_USE;
    // With the mode cleared, the channel no longer looks open, so its two heap blocks are freed by
    // hand. The pointers are then nulled so that no later code can use or free them again.
    lib_free(vd->buffers[2].buffer);
    lib_free(vd->buffers[2].slot);
    vd->buffers[2].buffer = nullptr;
    vd->buffers[2].slot = nullptr;
    // Marks a block that belongs to no file. Validate has to give it back together with the blocks
    // of HALF, which leaves just the 8 blocks that the 2000 bytes of GOOD need.
    EXPECT_EQ(command("B-A 0 1 0"), 0);
    status();
    EXPECT_EQ(command("V"), 0);
    status();
    EXPECT_EQ(free_blocks(), 664 - 8);
    EXPECT_EQ(entry("HALF").size(), 0u);
    EXPECT_EQ(load("GOOD"), vdrive_data(2000));

    // A chain that loops back on itself leaves the map as it was.
    vdrive_bytes_t b = block(17, 0);
    // Block 17/0 is the start of GOOD, and its link now names itself. Validate meets the block a
    // second time when it is already marked as used, hence error 65 with 17,00.
    b[0] = 17;
    b[1] = 0;
    ASSERT_EQ(disk_image_write_sector(vd->image, b.data(), 17, 0), 0);
    const vdrive_bytes_t before(vd->bam, vd->bam + 256);
    EXPECT_EQ(command("V"), 65);
    EXPECT_EQ(status(), "65,NO BLOCK,17,00\r");
    EXPECT_EQ(vdrive_bytes_t(vd->bam, vd->bam + 256), before);
}

TEST_F(VdriveDirectory, BlockAndUserCommands) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(2, "#"), SERIAL_OK);
    ASSERT_EQ(write(2, std::string("DATA")), SERIAL_OK);
    EXPECT_EQ(command("B-W 2 0 1 5"), 0);
    status();
    vdrive_bytes_t b = block(1, 5);
    // B-W puts the position of the last byte written into byte 0. The data starts at byte 1, so
    // four characters end at 4.
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 5), "DATA");
    // Colons and commas separate the arguments as well as spaces do. B-R takes byte 0 as the end
    // position, so the read stops with EOF after the four characters.
    EXPECT_EQ(command("B-R:2,0,1,5"), 0);
    status();
    int st = 0;
    const vdrive_bytes_t back = read(2, &st);
    EXPECT_EQ(std::string(back.begin(), back.end()), "DATA");
    EXPECT_EQ(st, SERIAL_EOF);
    EXPECT_EQ(command("B-P 2 7"), 0);
    BYTE c = 0;
    vdrive_iec_read(vd, &c, 2);
    EXPECT_EQ(c, b[7]);
    // Unlike B-W, U2 writes the buffer as it stands, so block 1/6 equals block 1/5 with its
    // leading 4.
    EXPECT_EQ(command("U2 2 0 1 6"), 0);
    EXPECT_EQ(block(1, 6), b);

    EXPECT_EQ(command("B-A 0 1 5"), 0);
    EXPECT_EQ(command("B-A 0 1 5"), 65);
    EXPECT_EQ(status(), "65,NO BLOCK,01,00\r");
    EXPECT_EQ(command("B-F 0 1 5"), 0);

    struct command_case_s {
        const char *text;
        int code;
    };
    // Many of these sit just past a limit: position 256 does not fit in a byte, a D64 ends at
    // track 35, and track 1 has sectors 0 to 20. Channel 3 is a valid number but has no buffer
    // open.
    const command_case_s cases[] = {
        {"B-P 2 256", 30},
        {"B-P 16 1", 70},
        {"B-P 3 1", 70},
        {"U1 2 0 36 0", 66},
        {"U1 2 0 1 21", 66},
        {"U1 2 0 0 0", 66},
        {"U1 17 0 1 0", 70},
        {"B-W 2 0 99 0", 66},
        {"B-A 0 0 0", 66},
        {"B-F 0 1 30", 66},
        {"B-A 0 1 2 3 4X", 30},
        {"B-X 1", 31},
        {"UI+", 0},
        {"UI-", 0},
        {"U0", 0},
        {"UJ", 73},
        {"U:", 73},
        {"UC", 74},
        {"M-X", 30},
        {"MR", 31},
        {"X", 31},
        {"P", 70},
        {"I", 0},
    };
    for (const command_case_s &k : cases) {
        SCOPED_TRACE(k.text);
        // A reset among the cases closes channel 2. It is opened again here so that a later case
        // fails for its own reason and not for a missing buffer.
        if (vd->buffers[2].mode != BUFFER_MEMORY_BUFFER) {
            ASSERT_EQ(open(2, "#"), SERIAL_OK);
        }
        EXPECT_EQ(command(k.text), k.code);
        const std::string s = status();
        EXPECT_EQ(std::stoi(s.substr(0, 2)), k.code) << s;
    }
    // A reset closes the channels.
    EXPECT_EQ(command("UJ"), 73);
    EXPECT_EQ(vd->buffers[2].mode, BUFFER_NOT_IN_USE);
    status();

    // Too long, and a carriage return at the end.
    EXPECT_EQ(command(std::string(129, 'I')), 32);
    status();
    EXPECT_EQ(command("I\r"), 0);
}

TEST_F(VdriveDirectory, MemoryReadDeliversExactlyTheBytesAsked) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    EXPECT_EQ(command(vdrive_bytes_t{'M', '-', 'R', 0x00, 0x00, 3}), 4);
    int st = 0;
    vdrive_bytes_t got = read(15, &st);
    EXPECT_EQ(got, (vdrive_bytes_t{0, 0, 0}));
    EXPECT_EQ(st, SERIAL_EOF);
    // No DOS ROM without a drive: the ROM area reads 0x55.
    EXPECT_EQ(command(vdrive_bytes_t{'M', '-', 'R', 0xff, 0xff, 2}), 4);
    // The second address wraps from $FFFF to $0000, so one ROM byte is followed by one zero from
    // RAM.
    got = read(15, &st);
    EXPECT_EQ(got, (vdrive_bytes_t{0x55, 0}));
    // No count byte is sent here, and 128 bytes come back. Once they have been read, channel 15
    // returns to its normal status.
    EXPECT_EQ(command(vdrive_bytes_t{'M', '-', 'R', 0x00, 0xc0}), 4);
    EXPECT_EQ(read(15).size(), 128u);
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

} // namespace
