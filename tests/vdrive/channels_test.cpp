// The virtual drive's channels: the error channel, sequential files block by
// block, names, replacing and appending, the "$" file, direct access, and
// refusals without an image or on a write-protected one.
#include "vdrive_testenv.h"

namespace {

using VdriveChannels = VdriveTest;

TEST_F(VdriveChannels, ErrorChannelStartsWithTheVersionAndKeepsTheFirstError) {
    const std::string path = dir.file("a.d64");
    ASSERT_EQ(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_D64), 0);
    // The image is opened directly instead of through blank(), so that the start-up message is
    // still unread when the first status() call comes.
    vd = vdrive_internal_open_disk_image(path.c_str(), 0, 0);
    ASSERT_NE(vd, nullptr);
    bool eoi_on_cr = false;
    EXPECT_EQ(status(&eoi_on_cr), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    EXPECT_TRUE(eoi_on_cr);
    EXPECT_EQ(status(&eoi_on_cr), "00, OK,00,00\r");
    EXPECT_TRUE(eoi_on_cr);

    // Two errors before the channel is read: the first shows.
    command("X");
    command("S:NOTHING");
    EXPECT_EQ(status(), "31,SYNTAX ERROR,00,00\r");
    // Reading clears the channel to OK. What the second command had to report was dropped and not
    // queued behind the first.
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

TEST_F(VdriveChannels, PendingErrorsBelongToTheirDrive) {
    const std::string a = dir.file("a.d64");
    const std::string b = dir.file("b.d64");
    ASSERT_EQ(cbmimage_create_image(a.c_str(), DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(cbmimage_create_image(b.c_str(), DISK_IMAGE_TYPE_D64), 0);
    vdrive_t *first = vdrive_internal_open_disk_image(a.c_str(), 0, 0);
    vdrive_t *second = vdrive_internal_open_disk_image(b.c_str(), 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The helpers act on whichever drive vd points to, so swapping the pointer chooses the drive
    // being asked.
    vd = second;
    status(); // only the second drive's start-up message is read
    command("X");
    EXPECT_EQ(status().substr(0, 2), "31");
    vd = first;
    // The first drive still holds its unread start-up message; shared error state would have lost
    // it to the second drive's reads or its error 31.
    EXPECT_EQ(status().substr(0, 2), "73");
    // Only the second drive is closed by hand; vd still points at the first.
    EXPECT_EQ(vdrive_internal_close_disk_image(second), 0);
}

TEST_F(VdriveChannels, FilesFillBlocksAndEndWithTheirLastByteIndex) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    struct size_case_s {
        const char *name;
        size_t size;
        unsigned int blocks;
        BYTE last_index;
    };
    // Data fills bytes 2 to 255 of a block, 254 in all. For 5000 bytes, 19 full blocks hold 4826
    // and the last holds 174, so its final byte is at index 175. An empty file still takes one
    // block, with index 1.
    const size_case_s cases[] = {{"EMPTY", 0, 1, 1},
                                 {"ONE", 1, 1, 2},
                                 {"FULL", 254, 1, 255},
                                 {"SPILL", 255, 2, 2},
                                 {"BIG", 5000, 20, 175}};
    for (const size_case_s &c : cases) {
        SCOPED_TRACE(c.name);
        const vdrive_bytes_t data = vdrive_data(c.size, static_cast<unsigned int>(c.size));
        ASSERT_TRUE(save(c.name, data));
        const vdrive_bytes_t e = entry(c.name);
        ASSERT_EQ(e.size(), 32u);
        // Bit 7 marks a properly closed file and the low bits give the type, 2 being PRG.
        EXPECT_EQ(e[SLOT_TYPE_OFFSET], 0x82);
        // The block count is stored low byte first.
        EXPECT_EQ(e[SLOT_NR_BLOCKS] | (e[SLOT_NR_BLOCKS + 1] << 8), c.blocks);
        unsigned int t = e[SLOT_FIRST_TRACK];
        unsigned int s = e[SLOT_FIRST_SECTOR];
        vdrive_bytes_t b;
        // Steps exactly as many times as there should be blocks, so b ends up holding the last
        // one. Its track link must be 0, and its second byte then gives the last used index
        // instead of a sector.
        for (unsigned int n = 0; n < c.blocks; n++) {
            b = block(t, s);
            t = b[0];
            s = b[1];
        }
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], c.last_index);
        int st = 0;
        ASSERT_EQ(open(2, std::string(c.name) + ",P,R"), SERIAL_OK);
        const vdrive_bytes_t back = read(2, &st);
        close(2);
        EXPECT_EQ(st, SERIAL_EOF);
        if (c.size == 0) {
            // An empty file does not read back as empty: the channel delivers one byte, 199,
            // together with the end status.
            EXPECT_EQ(back, vdrive_bytes_t{199});
        } else {
            EXPECT_EQ(back, data);
        }
    }
}

TEST_F(VdriveChannels, TypesFollowTheChannelAndNamesAreCut) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("NAME", vdrive_data(10), 1));
    ASSERT_TRUE(save("SEQNAME,W", vdrive_data(10), 3));
    // The 22-letter name is stored as its first 16 letters, and the longer name used for loading
    // is cut the same way, so it finds the same entry.
    ASSERT_TRUE(save("ABCDEFGHIJKLMNOPQRSTUV,W", vdrive_data(3), 4));
    EXPECT_EQ(entry("NAME")[SLOT_TYPE_OFFSET], 0x82);
    EXPECT_EQ(entry("SEQNAME")[SLOT_TYPE_OFFSET], 0x81);
    EXPECT_EQ(entry("ABCDEFGHIJKLMNOP").size(), 32u);
    EXPECT_EQ(load("ABCDEFGHIJKLMNOPXYZ"), vdrive_data(3));
    // Reading with another type finds nothing.
    EXPECT_EQ(open(2, "NAME,S,R"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "62");
    // An empty name is refused rather than matched against an old pattern.
    EXPECT_EQ(open(2, "0:"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "34");
    // A completely empty name gets a different answer from a bare drive prefix: the device does
    // not respond, instead of reporting error 34.
    EXPECT_EQ(open(2, ""), SERIAL_DEVICE_NOT_PRESENT);
}

TEST_F(VdriveChannels, ExistingFilesAreKeptOrReplacedAtClose) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    const vdrive_bytes_t old_data = vdrive_data(600, 1);
    ASSERT_TRUE(save("FILE", old_data));
    const int free_before = free_blocks();

    // Without the "@" prefix an existing name is refused with 63, and the failed open must not
    // leave a block allocated.
    EXPECT_EQ(open(2, "FILE,S,W"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "63");
    EXPECT_EQ(free_blocks(), free_before);

    const vdrive_bytes_t old_entry = entry("FILE");
    // The replacement goes into new blocks while the old ones stay allocated, so both versions
    // need room on the disk until the close switches the entry over.
    ASSERT_EQ(open(2, "@0:FILE,S,W"), SERIAL_OK);
    ASSERT_EQ(write(2, vdrive_data(300, 2)), SERIAL_OK);
    // Until the close the old file is whole: its entry and blocks unchanged.
    EXPECT_EQ(entry("FILE")[SLOT_FIRST_TRACK], old_entry[SLOT_FIRST_TRACK]);
    EXPECT_EQ(load("FILE"), old_data);
    ASSERT_EQ(close(2), SERIAL_OK);
    EXPECT_EQ(load("FILE"), vdrive_data(300, 2));
    // Three old blocks freed, two new ones used.
    EXPECT_EQ(free_blocks(), free_before + 1);
    const vdrive_bytes_t e = entry("FILE");
    // The entry's replacement link is cleared again once the new chain has become the file.
    EXPECT_EQ(e[SLOT_REPLACE_TRACK], 0);
    EXPECT_EQ(e[SLOT_NR_BLOCKS], 2);
}

TEST_F(VdriveChannels, AnOpenFileListsWithAStarAndAppendsContinueIt) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_EQ(open(2, "LOG,S,W"), SERIAL_OK);
    ASSERT_EQ(write(2, std::string("HELLO")), SERIAL_OK);
    // The listing is taken while channel 2 is still writing: a header, the one file and the
    // free-blocks line. The star marks a file that has not been closed.
    const std::vector<vdrive_line_s> lines = vdrive_lines(listing());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "   \"LOG\"             *SEQ  ");
    ASSERT_EQ(close(2), SERIAL_OK);
    EXPECT_EQ(vdrive_lines(listing())[1].text, "   \"LOG\"              SEQ  ");

    const vdrive_bytes_t tail = vdrive_data(400, 3);
    ASSERT_EQ(open(2, "LOG,S,A"), SERIAL_OK);
    ASSERT_EQ(write(2, tail), SERIAL_OK);
    ASSERT_EQ(close(2), SERIAL_OK);
    vdrive_bytes_t expect = {'H', 'E', 'L', 'L', 'O'};
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(load("LOG,S"), expect);
    // Appending fills up the partly used block: 5 + 400 = 405 bytes fit in two. Starting a fresh
    // block for the new data would have taken three.
    EXPECT_EQ(entry("LOG")[SLOT_NR_BLOCKS], 2);
    // Appending needs an existing file; it does not create one.
    EXPECT_EQ(open(2, "MISSING,S,A"), SERIAL_ERROR);
}

TEST_F(VdriveChannels, DirectoryAsAFileAndDirectAccessBuffers) {
    blank("a.d64", DISK_IMAGE_TYPE_D64, "TEST,AB");
    ASSERT_TRUE(save("ONE", vdrive_data(3)));
    // "$" on another channel: the raw blocks from the BAM block on.
    ASSERT_EQ(open(2, "$"), SERIAL_OK);
    const vdrive_bytes_t raw = read(2);
    close(2);
    ASSERT_GE(raw.size(), 254u * 2);
    // The two link bytes of each block are left out of this stream, so the disk name at block
    // offset 144 appears at 142.
    EXPECT_EQ(vdrive_bytes_t(raw.begin() + 142, raw.begin() + 146),
              (vdrive_bytes_t{'T', 'E', 'S', 'T'}));

    ASSERT_EQ(open(5, "#"), SERIAL_OK);
    EXPECT_EQ(command("U1 5 0 18 0"), 0);
    const vdrive_bytes_t bam = read(5);
    // A direct-access buffer delivers the whole block including its link bytes, unlike the file
    // read above.
    EXPECT_EQ(bam.size(), 256u);
    EXPECT_EQ(bam, block(18, 0));
    // Moves the read position to buffer offset 144, which counts from the start of the block; the
    // next byte read is the first letter of the disk name.
    EXPECT_EQ(command("B-P 5 144"), 0);
    BYTE b = 0;
    vdrive_iec_read(vd, &b, 5);
    EXPECT_EQ(b, 'T');
    // Reading and writing channels of other modes.
    EXPECT_EQ(vdrive_iec_read(vd, &b, 9), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "61");
    ASSERT_EQ(open(0, "$"), SERIAL_OK);
    EXPECT_EQ(vdrive_iec_write(vd, 1, 0), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "60");
    EXPECT_EQ(open(0, "$"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "70");
    close(0);
    close(5);
}

TEST_F(VdriveChannels, NoImageAndWriteProtectedImages) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("FILE", vdrive_data(20)));
    // Copied into a string before attaching again, so the path no longer depends on the image
    // object it came from.
    const std::string path = disk_image_fsimage_name_get(vd->image);
    // The second argument attaches the image read-only. Loading still works, while creating,
    // scratching and formatting each give error 26.
    ASSERT_TRUE(attach(path, 1));
    EXPECT_EQ(load("FILE"), vdrive_data(20));
    EXPECT_EQ(open(1, "NEW"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "26");
    EXPECT_EQ(command("S:FILE"), 26);
    status();
    EXPECT_EQ(command("N:X,YY"), 26);
    status();

    // A unit without an image: files give 74, a "#" channel opens but its
    // block commands give 74 too; commands are still accepted.
    vdrive_t *const protected_drive = vd;
    vdrive_t bare{};
    vdrive_device_setup(&bare, 8);
    // The helpers now use a drive that lives on this test's stack. The pointer has to be put back
    // before the function returns, or it would refer to a dead object.
    vd = &bare;
    status();
    EXPECT_EQ(open(2, "FILE"), SERIAL_ERROR);
    EXPECT_EQ(status(), "74,DRIVE NOT READY,18,00\r");
    ASSERT_EQ(open(3, "#"), SERIAL_OK);
    EXPECT_EQ(command("U1 3 0 18 0"), 74);
    status();
    EXPECT_EQ(command("I"), 0);
    EXPECT_EQ(command("S:X"), 74);
    vdrive_device_shutdown(&bare);
    vd = protected_drive;
}

} // namespace

namespace {

// Turns a track and sector into a block number counted from the start of the image. For 18/0 that
// is 17 * 21 = 357. The error bytes are in the same order, so it also indexes them.
unsigned int d64_index(unsigned int track, unsigned int sector) {
    unsigned int index = 0;
    for (unsigned int t = 1; t < track; t++) {
        index += disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t);
    }
    return index + sector;
}

TEST_F(VdriveChannels, ErrorBytesEndFilesWithTheirCodeAndAnUnreadableBamRefusesTheDisk) {
    // A 35-track D64 with its error bytes, formatted and written here.
    const std::string path = dir.file("e.d64");
    // 257 bytes per block: all 256-byte blocks come first, followed by one error byte for each,
    // which is why the loop starts at block count * 256.
    diskimage_bytes_t bytes(DISK_IMAGE_D64_BLOCKS * 257, 0);
    for (size_t i = DISK_IMAGE_D64_BLOCKS * 256; i < bytes.size(); i++) {
        bytes[i] = 1; // no error
    }
    ASSERT_TRUE(sched_write_file(path, bytes));
    ASSERT_TRUE(attach(path));
    EXPECT_EQ(command("N:ERRORS,ER"), 0);
    status();
    ASSERT_TRUE(save("FILE", vdrive_data(600)));
    const vdrive_bytes_t e = entry("FILE");
    // Only the link bytes of the first block are needed; they give the address of the second
    // block, which is made unreadable below.
    const vdrive_bytes_t first = block(e[SLOT_FIRST_TRACK], e[SLOT_FIRST_SECTOR]);
    // Detached before the host file is read and changed, so that the drive and the test do not
    // work on it at the same time.
    detach();

    // The second block reads as error 23: the file ends there, and the code shows.
    bytes = sched_read_file(path);
    bytes[DISK_IMAGE_D64_BLOCKS * 256 + d64_index(first[0], first[1])] = 5;
    ASSERT_TRUE(sched_write_file(path, bytes));
    ASSERT_TRUE(attach(path));
    ASSERT_EQ(open(2, "FILE"), SERIAL_OK);
    int st = 0;
    const vdrive_bytes_t got = read(2, &st);
    close(2);
    // The 254 bytes of the first block plus one closing byte, 199; nothing from the bad block or
    // the one after it is delivered.
    ASSERT_EQ(got.size(), 255u);
    const vdrive_bytes_t data = vdrive_data(600);
    EXPECT_EQ(vdrive_bytes_t(got.begin(), got.begin() + 254),
              vdrive_bytes_t(data.begin(), data.begin() + 254));
    EXPECT_EQ(got.back(), 199);
    EXPECT_EQ(st, SERIAL_EOF);
    // The message names the failing block, with the sector written in two digits.
    EXPECT_EQ(status(), "23,READ ERROR," + std::to_string(first[0]) + "," +
                            (first[1] < 10 ? "0" : "") + std::to_string(first[1]) + "\r");
    // "I" tells of a BAM that cannot be read.
    ASSERT_NE(vd->image->error_info, nullptr);
    // Changes the error byte in memory only, so the running drive meets the fault at once while
    // the file on the host stays as it was.
    vd->image->error_info[d64_index(18, 0)] = 3;
    EXPECT_EQ(command("I"), 21);
    status();
    detach();

    // An unreadable BAM: the drive refuses the disk.
    bytes[DISK_IMAGE_D64_BLOCKS * 256 + d64_index(18, 0)] = 3;
    ASSERT_TRUE(sched_write_file(path, bytes));
    EXPECT_EQ(vdrive_internal_open_disk_image(path.c_str(), 0, 0), nullptr);
    // A file of 100 bytes fits no disk image layout and is refused with null as well.
    EXPECT_EQ(
        vdrive_internal_open_disk_image(put("junk.d64", diskimage_bytes_t(100)).c_str(), 0, 0),
        nullptr);
}

TEST_F(VdriveChannels, G64ImagesServeFilesLikeAD64) {
    blank("a.g64", DISK_IMAGE_TYPE_G64);
    EXPECT_EQ(vd->image_format, VDRIVE_IMAGE_FORMAT_1541);
    EXPECT_EQ(vd->num_tracks, 35u);
    EXPECT_EQ(free_blocks(), 664);
    ASSERT_TRUE(save("GCR", vdrive_data(1000)));
    EXPECT_EQ(load("GCR"), vdrive_data(1000));
    // 1000 bytes take four blocks, so 664 - 4 = 660 remain.
    EXPECT_EQ(vdrive_lines(listing()).back().number, 660u);
}

} // namespace

namespace {

// Makes every later write of the image fail, as a full or broken disk would.
void break_writes(vdrive_t *vd) {
    // Reopening keeps the same FILE object, so the image's own pointer stays valid while its
    // stream now leads to /dev/full, where writes fail for lack of space. The real image file is
    // closed by this and can no longer change.
    FILE *fd = disk_image_fsimage_fd_get(vd->image);
    ASSERT_NE(fd, nullptr);
    ASSERT_NE(std::freopen("/dev/full", "r+b", fd), nullptr);
}

TEST_F(VdriveChannels, FailedWritesAtCloseReportAndKeepTheOldFile) {
    const std::string path = blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("FILE", vdrive_data(300, 1)));
    ASSERT_EQ(open(2, "@0:FILE,P,W"), SERIAL_OK);
    ASSERT_EQ(write(2, vdrive_data(100, 2)), SERIAL_OK);
    // The redirection comes after the open and the write, so the failure falls on the close, which
    // has to store the pending data and the new entry.
    break_writes(vd);
    EXPECT_EQ(close(2), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "25");
    EXPECT_EQ(command("V"), 25);
    status();
    EXPECT_EQ(command("N:NEW,NW"), 25);
    status();
    detach();
    // Attaching by path goes back to the real file, which shows what was on the disk when the
    // writes began to fail.
    ASSERT_TRUE(attach(path));
    EXPECT_EQ(load("FILE"), vdrive_data(300, 1));

    // A channel in a mode no open gives: a log line and a failure.
    vd->buffers[4].mode = 9;
    // The two directions differ on an unknown mode: writing reports an error, while reading
    // returns OK.
    EXPECT_EQ(vdrive_iec_write(vd, 1, 4), SERIAL_ERROR);
    BYTE b = 0;
    EXPECT_EQ(vdrive_iec_read(vd, &b, 4), SERIAL_OK);
    // Puts the channel back to unused so that later handling of the drive does not meet the
    // invalid mode.
    vd->buffers[4].mode = BUFFER_NOT_IN_USE;
}

TEST_F(VdriveChannels, LoopingChainsEndAtTheDiskSize) {
    blank("a.d64", DISK_IMAGE_TYPE_D64);
    ASSERT_TRUE(save("LOOP", vdrive_data(600)));
    ASSERT_TRUE(save("OTHER", vdrive_data(10)));
    const vdrive_bytes_t e = entry("LOOP");
    // The file's last block links back to its first.
    unsigned int t = e[SLOT_FIRST_TRACK];
    unsigned int s = e[SLOT_FIRST_SECTOR];
    vdrive_bytes_t b = block(t, s);
    b = block(b[0], b[1]);
    // Despite their names, last_t and last_s hold the address of the second block. The file has
    // three (600 bytes), and third_at, read from the second, is where the chain ends.
    const unsigned int last_t = block(t, s)[0];
    const unsigned int last_s = block(t, s)[1];
    b = block(last_t, last_s);
    const vdrive_bytes_t third_at = {b[0], b[1]};
    b = block(third_at[0], third_at[1]);
    // Overwrites the end marker, track 0, with the address of the first block, which closes the
    // loop.
    b[0] = static_cast<BYTE>(t);
    b[1] = static_cast<BYTE>(s);
    ASSERT_EQ(disk_image_write_sector(vd->image, b.data(), third_at[0], third_at[1]), 0);
    // Appending has to find the last block before it can write, and this chain has none, so the
    // open itself fails with 66.
    EXPECT_EQ(open(2, "LOOP,P,A"), SERIAL_ERROR);
    EXPECT_EQ(status().substr(0, 2), "66");
    ASSERT_EQ(open(2, "LOOP"), SERIAL_OK);
    int st = 0;
    // The large limit lets the drive, not the test, end the read. The drive stops within the
    // disk's size, and the bound of 700 blocks leaves a little room above the 683 of a D64.
    const vdrive_bytes_t got = read(2, &st, 1000000);
    close(2);
    EXPECT_EQ(st, SERIAL_EOF);
    EXPECT_LT(got.size(), 700u * 254);
    EXPECT_EQ(status().substr(0, 2), "66");

    // The directory block links to itself: searches and the listing end.
    vdrive_bytes_t d = block(18, 1);
    d[0] = 18;
    d[1] = 1;
    ASSERT_EQ(disk_image_write_sector(vd->image, d.data(), 18, 1), 0);
    // Header, LOOP, OTHER and the free-blocks line: the entries of the looping block are listed
    // once.
    EXPECT_EQ(vdrive_lines(listing()).size(), 4u);
    EXPECT_EQ(entry("NOTHERE").size(), 0u);
    // A new entry still finds the free slot of that block; the chain is never grown.
    ASSERT_TRUE(save("THIRD", vdrive_data(1)));
    EXPECT_EQ(load("THIRD"), vdrive_data(1));
}

} // namespace
