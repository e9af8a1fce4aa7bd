// Image listings: disk images written by cc1541, tape images, listings parsed
// from the bus, and the text form; plus the round trips of P00 files with
// cbmconvert through the host-directory drive.
#include <unistd.h>

#include "fsdevice_testenv.h"
#include "imagecontents/diskcontents.h"
#include "imagecontents/imagecontents.h"
#include "imagecontents/tapecontents.h"
#include "lib.h"
#include "tape_encoder.h"

namespace {

// Builds disk images with cc1541, tape images with an encoder and a bus listing from a host
// directory, then reads them back and compares names, sizes, free blocks and rendered text. The
// d64() helper writes its inputs and the image into the fixture's directory, and the tests hand
// the returned path to the readers. Results belong to the caller: contents and screencode lines go
// to their own destroy functions, strings and names to lib_free. The last test compares whole
// files instead, carried through P00 form in both directions.
struct ListingTest : FsDeviceTest {
    // A D64 made by cc1541 holding the files (name, bytes), in order.
    std::string d64(const std::string &name,
                    const std::vector<std::pair<std::string, fs_bytes_t>> &files) {
        std::string cmd = "cc1541 -n disk -i 'zz 2a'";
        for (size_t i = 0; i < files.size(); i++) {
            // The index keeps the input names apart within one call. A later call reuses in0.prg,
            // which does no harm because the earlier image has already been written.
            const std::string prg = dir.file("in" + std::to_string(i) + ".prg");
            EXPECT_TRUE(sched_write_file(prg, files[i].second));
            cmd += " -f '" + files[i].first + "' -w " + prg;
        }
        const std::string path = dir.file(name);
        EXPECT_TRUE(diskimage_run(cmd + " " + path));
        return path;
    }
};

// A macro because GTEST_SKIP returns from the function it stands in, so it must sit directly in
// the test body. The tool has to be a string literal, since it is joined to the message by literal
// concatenation.
#define NEED(tool)                                                                                 \
    if (!diskimage_have(tool)) {                                                                   \
        GTEST_SKIP() << tool " is not installed";                                                  \
    }

} // namespace

TEST_F(ListingTest, FirstFileOfADiskImage) {
    NEED("cc1541");
    const std::string img = d64("one.d64", {{"game", {1, 8, 0}}, {"second", {1, 8, 1}}});
    char *name = image_contents_filename_by_number(IMAGE_CONTENTS_DISK, img.c_str(), 0, 1);
    ASSERT_NE(name, nullptr);
    // Names come back in their full 16 characters, padded with 0xa0: 4 letters and 12 pad bytes
    // here.
    EXPECT_EQ(std::string(name), "GAME" + std::string(12, '\xa0'));
    lib_free(name);
    name = diskcontents_filename_by_number(img.c_str(), 0, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).substr(0, 6), "SECOND");
    lib_free(name);
    // File numbers start at 1, so with two files both 0 and 3 give null. An unknown image type and
    // a missing image end the same way.
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, img.c_str(), 0, 0), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, img.c_str(), 0, 3), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(7, img.c_str(), 0, 1), nullptr);
    EXPECT_EQ(
        image_contents_filename_by_number(IMAGE_CONTENTS_DISK, dir.file("none").c_str(), 0, 1),
        nullptr);

    // The text form: "%-5d" sizes, names up to their padding, type fields.
    char *text = image_contents_read_string(IMAGE_CONTENTS_DISK, img.c_str(), 0, 0);
    ASSERT_NE(text, nullptr);
    const std::string t = text;
    lib_free(text);
    // The title keeps its 0xa0 padding inside the quotes, while file names are closed right after
    // the last letter and filled with blanks, so PRG stays in one column. Two one-block files
    // leave 664 - 2 = 662 blocks.
    EXPECT_EQ(t, "\n0 \"DISK" + std::string(12, '\xa0') + "\" ZZ 2A" +
                     "\n1     \"GAME\"              PRG " + "\n1     \"SECOND\"            PRG " +
                     "\n662 BLOCKS FREE.\n");
    // With 1 as the last argument, names and types come out in lower case, but the BLOCKS FREE
    // line stays in capitals.
    text = image_contents_read_string(IMAGE_CONTENTS_DISK, img.c_str(), 0, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("\n1     \"game\"              prg \n"), std::string::npos);
    EXPECT_NE(std::string(text).find("662 BLOCKS FREE."), std::string::npos);
    lib_free(text);

    image_contents_t *c = image_contents_read(IMAGE_CONTENTS_AUTO, img.c_str(), 0);
    ASSERT_NE(c, nullptr);
    image_contents_screencode_t *lines = image_contents_to_screencode(c);
    int n = 0;
    for (image_contents_screencode_t *l = lines; l != nullptr; l = l->next) {
        n++;
    }
    // Title, two files and the free-blocks line make 4.
    EXPECT_EQ(n, 4);
    image_contents_screencode_destroy(lines);
    image_contents_destroy(c);
}

TEST_F(ListingTest, EmptyAndLoopingDisks) {
    NEED("cc1541");
    const std::string empty = d64("empty.d64", {});
    image_contents_t *c = image_contents_read(IMAGE_CONTENTS_DISK, empty.c_str(), 0);
    ASSERT_NE(c, nullptr);
    // An empty disk still yields a contents object, just with a null file list; a null object
    // means the image could not be read.
    EXPECT_EQ(c->file_list, nullptr);
    EXPECT_EQ(c->blocks_free, 664);
    char *text = image_contents_to_string(c, 0);
    EXPECT_NE(std::string(text).find("\n(EMPTY IMAGE.)\n664 BLOCKS FREE.\n"), std::string::npos);
    lib_free(text);
    image_contents_destroy(c);

    // Directory block 18/1 linked to itself, and to a block off the disk.
    const std::string img = d64("loop.d64", {{"game", {1, 8, 0}}});
    fs_bytes_t b = fs_slurp(img);
    // The 17 tracks before track 18 have 21 sectors each, so sector 18/1 is number 17 * 21 + 1 =
    // 358 and starts at byte 358 * 256 = 91648. Its first two bytes link to the track and sector
    // of the next directory block.
    const size_t dir_block = (17 * 21 + 1) * 256;
    // Track 18 has sectors 0 to 18, so 18/30 fails on the sector as 99/0 fails on the track.
    for (const auto &link :
         {std::make_pair(18, 1), std::make_pair(99, 0), std::make_pair(18, 30)}) {
        b[dir_block] = static_cast<BYTE>(link.first);
        b[dir_block + 1] = static_cast<BYTE>(link.second);
        ASSERT_TRUE(sched_write_file(img, b));
        // A bad link voids the whole listing, even though the entry for the game lies in the block
        // before the link is followed.
        EXPECT_EQ(image_contents_read(IMAGE_CONTENTS_DISK, img.c_str(), 0), nullptr);
        EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, img.c_str(), 0, 1),
                  nullptr);
    }
}

TEST_F(ListingTest, TapeImages) {
    tape_encoder::t64_entry_t e;
    e.start = 0x0801;
    e.end = 0x0c00;
    e.name = "TAPEGAME";
    e.data = tape_encoder::pattern(0x0c00 - 0x0801);
    tape_encoder::t64_entry_t unused;
    // Type 0 marks a free slot, which is neither listed nor counted, so asking for file 2 further
    // down gives null.
    unused.entry_type = 0;
    unused.name = "FREE";
    const std::string img = put("t.t64", tape_encoder::t64_file({e, unused}));
    image_contents_t *c = tapecontents_read(img.c_str());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->file_list, nullptr);
    // 0x0c00 - 0x0801 is 1023 bytes. At 254 data bytes a block, 4 blocks hold 1016, so a fifth is
    // needed; dividing by 256 would wrongly give 4.
    EXPECT_EQ(c->file_list->size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c->file_list->type)), " PRG ");
    EXPECT_EQ(c->file_list->next, nullptr);
    // A tape has no free-block count, and -1 stands for that.
    EXPECT_EQ(c->blocks_free, -1);
    image_contents_destroy(c);
    char *name = tapecontents_filename_by_number(img.c_str(), 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).substr(0, 8), "TAPEGAME");
    lib_free(name);
    EXPECT_EQ(tapecontents_filename_by_number(img.c_str(), 2), nullptr);

    const std::string none = put("none.t64", tape_encoder::t64_file({}));
    char *text = image_contents_read_string(IMAGE_CONTENTS_TAPE, none.c_str(), 0, 0);
    if (text != nullptr) {
        EXPECT_NE(std::string(text).find("(EMPTY IMAGE.)"), std::string::npos);
        lib_free(text);
    }
    EXPECT_EQ(tapecontents_read(dir.file("missing.t64").c_str()), nullptr);
}

TEST_F(ListingTest, BusListingsParseAndSurviveEveryCut) {
    // The P00 header takes 26 bytes: 8 for the signature, 16 for the name, a zero and the record
    // size. That leaves 3 bytes of data, listed as 1 block.
    put("root/ALPHA.P00", {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'A', 'L', 'P', 'H', 'A', 0, 0,
                           0,   0,   0,   0,   0,   0,   0,   0, 0,   0,   0,   1,   2,   3});
    ASSERT_EQ(open(0, "$"), 0);
    const fs_bytes_t listing = read(0);
    close(0);
    image_contents_t *c = diskcontents_iec_parse(listing.data(), listing.size());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->file_list, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c->file_list->name)).substr(0, 5), "ALPHA");
    EXPECT_EQ(c->file_list->size, 1u);
    EXPECT_EQ(c->blocks_free, 0);
    EXPECT_EQ(c->name[0], '/');
    image_contents_destroy(c);

    for (size_t cut = 0; cut <= listing.size(); cut++) {
        // A new vector for each length ends exactly at the cut, so the rest of the listing does
        // not follow the bytes being parsed.
        const fs_bytes_t part(listing.begin(), listing.begin() + static_cast<long>(cut));
        image_contents_t *p = diskcontents_iec_parse(part.data(), part.size());
        if (cut == 0) {
            EXPECT_EQ(p, nullptr);
        } else {
            // A single byte is enough for a contents object; the empty buffer alone gives null,
            // and that null is then passed to image_contents_destroy as well.
            EXPECT_NE(p, nullptr) << cut;
        }
        image_contents_destroy(p);
    }
    // No device on the unit: nothing to list.
    EXPECT_EQ(diskcontents_iec_read(12), nullptr);
}

TEST_F(ListingTest, CbmconvertP00FilesRoundTrip) {
    NEED("cc1541");
    NEED("cbmconvert");
    // 700 bytes need three disk blocks and 10 bytes fit in one, so the conversion covers both a
    // chained and a single-block file.
    const fs_bytes_t a = tape_encoder::pattern(700, 3);
    const fs_bytes_t b = tape_encoder::pattern(10, 4);
    const std::string img = d64("src.d64", {{"first game", a}, {"b", b}});
    // The P00 files land in the current directory, hence the change to root, from which the drive
    // then serves them.
    ASSERT_TRUE(diskimage_run("cd " + root + " && cbmconvert -P -d " + img));
    EXPECT_EQ(load("FIRST GAME"), a);
    EXPECT_EQ(load("B"), b);
    EXPECT_EQ(load("FIRST*"), a);

    // Saved here, read back by cbmconvert into a native file.
    const fs_bytes_t c = tape_encoder::pattern(1000, 5);
    ASSERT_EQ(save("SAVED", c), 0);
    const std::string out = dir.file("native");
    // mkdir fails on an existing directory, so success means it starts empty. The single entry
    // found later must be the converted file, whatever name cbmconvert gave it.
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // cbmconvert knows the suffix in lower case only.
    ASSERT_TRUE(diskimage_run("cp " + root + "/SAVED.P00 " + dir.file("saved.p00")));
    ASSERT_TRUE(diskimage_run("cd " + out + " && cbmconvert -N -p " + dir.file("saved.p00")));
    const std::vector<std::string> names = fs_list(out);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(fs_slurp(out + "/" + names[0]), c);
}
