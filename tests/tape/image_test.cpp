// Tape image files: what a T64 or TAP must hold to be opened, what a new TAP looks like,
// and damaged files refused or read safely without being changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine_testenv.h"
#include "sched_logcapture.h"
#include "tape/t64.h"
#include "tape/tap.h"
#include "tape/tape.h"
#include "tape_encoder.h"

namespace {

using namespace tape_encoder;

// Opens T64 and TAP images built in memory, some of them damaged on purpose, and checks what is
// accepted, what can be read and what the file holds afterwards. Each image is written to a
// scratch directory, opened through the tape layer, walked file by file and closed. Log output is
// captured, so a refusal can be checked by its message as well as by the null image. The byte
// comparisons rely on the reader here, which gives an empty result both for an empty file and for
// one that cannot be opened.
bytes_t read_file(const std::string &path) {
    bytes_t out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        out.push_back(static_cast<BYTE>(c));
    }
    std::fclose(f);
    return out;
}

// GoogleTest builds a new fixture for each test, so the directory and the captured log start fresh
// every time.
class TapeImage : public ::testing::Test {
  protected:
    // Each call writes to the same name, "img", so an image from an earlier call should be closed
    // before the next one. A refused file comes back as null.
    tape_image_t *open(const bytes_t &bytes, unsigned int read_only = 1) {
        dir_.write("img", bytes);
        return tape_internal_open_tape_image(dir_.file("img").c_str(), read_only);
    }
    machine_testenv_dir_t dir_;
    sched_logcapture_s log_;
};

// The two counts after the entries are the directory's size and the number of entries used; 1 used
// of 0 is accepted, 2 used of 1 is not. The refused magic differs from a good one in a single
// capital letter, so the comparison has to respect case.
TEST_F(TapeImage, T64DirectoryRules) {
    std::vector<t64_entry_t> one(1);
    one[0].name = "ONLY";
    one[0].data = pattern(20);
    const struct {
        const char *what;
        bytes_t file;
        bool opens;
    } cases[] = {
        {"plain", t64_file(one), true},
        {"entry count 0 reads as 1", t64_file(one, 0, 1), true},
        {"used above the entry count", t64_file(one, 1, 2), false},
        {"C64S tape file", t64_file(one, -1, -1, "C64S tape file"), true},
        {"C64S tape image file", t64_file(one, -1, -1, "C64S tape image file"), true},
        {"other magic", t64_file(one, -1, -1, "C64 tape imagE file"), false},
        {"directory cut short",
         [&] {
             bytes_t f = t64_file(one);
             // With 32 bytes per entry, 65535 entries would need 2097120 bytes of directory, far
             // more than the file has.
             f[34] = f[35] = 0xff; // 65535 entries claimed, one there
             return f;
         }(),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tape_image_t *image = open(c.file);
        ASSERT_EQ(image != nullptr, c.opens);
        if (image == nullptr) {
            continue;
        }
        EXPECT_EQ(image->type, TAPE_TYPE_T64);
        EXPECT_EQ(image->read_only, 1u);
        // The seek returns the index of the file it reached, so 0 is the first file and not just a
        // success code.
        ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
        const tape_file_record_t *rec = tape_get_current_file_record(image);
        EXPECT_EQ(rec->type, 1);
        EXPECT_EQ(rec->start_addr, 0x0801);
        // Larger than the 20 bytes stored, so the count returned shows where the file ends and not
        // where the buffer does.
        BYTE buf[64];
        EXPECT_EQ(tape_read(image, buf, sizeof buf), 20);
        EXPECT_EQ(bytes_t(buf, buf + 20), one[0].data);
        EXPECT_EQ(tape_read(image, buf, sizeof buf), -1); // at the end of the file
        BYTE name[16];
        tape_get_header(image, name);
        // The name field is 16 bytes with no room for a terminator, so the length is given: "TEST
        // TAPE" has 9 characters.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name), 9), "TEST TAPE");
        tape_internal_close_tape_image(image);
    }
    // The log is not cleared between the cases, so one check after the loop covers the messages of
    // them all.
    EXPECT_NE(log_.text().find("entries used"), std::string::npos);
}

// Lengths come from the directory but data from the file. FAR claims 10 bytes at offset 100000,
// beyond the end, and yields 0; HALF claims 30 but has 10, and yields 10. Neither keeps the image
// from opening.
TEST_F(TapeImage, T64DataPastTheEndReadsShort) {
    std::vector<t64_entry_t> entries(2);
    entries[0].name = "FAR";
    entries[0].offset = 100000;
    entries[0].end = 0x0801 + 10;
    entries[1].name = "HALF";
    entries[1].data = pattern(10);
    entries[1].end = 0x0801 + 30;
    tape_image_t *image = open(t64_file(entries));
    ASSERT_NE(image, nullptr);
    BYTE buf[64];
    ASSERT_EQ(tape_seek_to_file(image, 0), 0);
    EXPECT_EQ(tape_read(image, buf, sizeof buf), 0);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 1);
    EXPECT_EQ(tape_read(image, buf, sizeof buf), 10);
    // Only indexes 0 and 1 exist, so both stepping past the last file and asking for index 2 give
    // -1.
    EXPECT_EQ(tape_seek_to_next_file(image, 0), -1);
    EXPECT_EQ(tape_seek_to_file(image, 2), -1);
    tape_internal_close_tape_image(image);
}

// There is no expectation on the results: the test passes when every cut is either refused or read
// to the end without a crash or a hang.
TEST_F(TapeImage, TruncatedImagesAreRefusedOrReadSafely) {
    std::vector<t64_entry_t> entries(2);
    entries[0].name = "A";
    entries[0].data = pattern(100, 1);
    entries[1].name = "B";
    entries[1].data = pattern(100, 2);
    const bytes_t t64 = t64_file(entries);
    const bytes_t tap = tap_file(cbm_program(0x0801, pattern(30), "T"));
    for (const bytes_t *whole : {&t64, &tap}) {
        // Cuts at every length from 0 up fall inside the header, the directory and the data in
        // turn; an image shorter than 300 bytes is also tried whole.
        for (size_t len = 0; len <= 300 && len <= whole->size(); len++) {
            tape_image_t *image =
                open(bytes_t(whole->begin(), whole->begin() + static_cast<long>(len)));
            if (image == nullptr) {
                continue;
            }
            BYTE buf[256];
            // At most four seeks, so a damaged image that keeps on finding files cannot hold the
            // test here.
            for (int i = 0; i < 4 && tape_seek_to_next_file(image, 0) >= 0; i++) {
                // The record itself is not used; the call is made so that it runs on damaged data
                // too.
                tape_get_current_file_record(image);
                while (tape_read(image, buf, sizeof buf) > 0) {
                }
            }
            tape_internal_close_tape_image(image);
        }
    }
}

TEST_F(TapeImage, NewTapIsTwentyFourBytes) {
    const std::string name = dir_.file("new.tap");
    ASSERT_EQ(tape_image_create(name.c_str()), 0);
    // 12 bytes of magic, version 1, three zero bytes, the data size 4 with its low byte first,
    // then four zero bytes of data: 12 + 1 + 3 + 4 + 4 = 24.
    EXPECT_EQ(read_file(name), (bytes_t{'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W',
                                        1,   0,   0,   0,   4,   0,   0,   0,   0,   0,   0,   0}));
    unsigned int read_only = 0;
    tap_t *t = tap_open(name.c_str(), &read_only);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_only, 0u);
    EXPECT_EQ(t->size, 4);
    tap_close(t);
    // The parent directory does not exist, so the file cannot be created.
    EXPECT_EQ(tape_image_create(dir_.file("no/such/dir.tap").c_str()), -1);
}

// Three data bytes are the fewest that open; two are refused with the same message as none. A null
// message means the case has no log text to check.
TEST_F(TapeImage, TapHeaderRules) {
    const struct {
        const char *what;
        bytes_t file;
        bool opens;
        const char *message;
    } cases[] = {
        {"three data bytes", tap_file({0x30, 0x30, 0x30}), true, nullptr},
        {"two data bytes", tap_file({0x30, 0x30}), false, "holds no pulses"},
        {"no data", tap_file({}), false, "holds no pulses"},
        {"version 2", tap_file({0x30, 0x30, 0x30}, 2), true, nullptr},
        {"version 3", tap_file({0x30, 0x30, 0x30}, 3), false, "version 3 is not supported"},
        {"C16 recording",
         [] {
             bytes_t f = tap_file({0x30, 0x30, 0x30}, 1, 2);
             // Turns the "C64" at the start of the magic into "C16".
             f[1] = '1';
             f[2] = '6';
             return f;
         }(),
         true, nullptr},
        {"other magic",
         [] {
             bytes_t f = tap_file({0x30, 0x30, 0x30});
             f[0] = 'X';
             return f;
         }(),
         false, "Cannot open file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a message found below comes from this open and not from an
        // earlier refusal.
        log_.clear();
        tape_image_t *image = open(c.file);
        // Not an ASSERT, so a wrong outcome still goes on to the message check, which prints the
        // log.
        EXPECT_EQ(image != nullptr, c.opens);
        if (c.message != nullptr) {
            EXPECT_NE(log_.text().find(c.message), std::string::npos) << log_.text();
        }
        if (image != nullptr) {
            EXPECT_EQ(image->type, TAPE_TYPE_TAP);
            tape_internal_close_tape_image(image);
        }
    }
}

TEST_F(TapeImage, ReadingATapLeavesItUnchanged) {
    const bytes_t file = tap_file(cbm_program(0x0801, pattern(200), "KEEP"));
    // Opened writable on purpose: with a read-only image the test could not show that reading
    // alone causes no write at close.
    tape_image_t *image = open(file, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->read_only, 0u);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    BYTE buf[256];
    EXPECT_EQ(tape_read(image, buf, sizeof buf), 200);
    EXPECT_EQ(tape_internal_close_tape_image(image), 0);
    EXPECT_EQ(read_file(dir_.file("img")), file);
}

TEST_F(TapeImage, PackedTapIsReadOnlyAndStaysAsItWas) {
    dir_.write("p.tap", tap_file(cbm_program(0x0801, pattern(100), "PACKED")));
    const std::string plain = dir_.file("p.tap");
    // gzip replaces p.tap with p.tap.gz, so only the packed file is left to open. The quotes keep
    // a path with spaces in one piece, and the test ends here if gzip cannot be run.
    ASSERT_EQ(std::system(("gzip -9 -f '" + plain + "'").c_str()), 0);
    const bytes_t packed = read_file(plain + ".gz");
    tape_image_t *image = tape_internal_open_tape_image((plain + ".gz").c_str(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, TAPE_TYPE_TAP);
    // Write access was asked for with 0, yet the image reports read-only.
    EXPECT_EQ(image->read_only, 1u);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    BYTE buf[128];
    EXPECT_EQ(tape_read(image, buf, sizeof buf), 100);
    EXPECT_EQ(tape_internal_close_tape_image(image), 0);
    // Compared with the bytes taken before the open, so any rewrite of the packed file at close
    // would show.
    EXPECT_EQ(read_file(plain + ".gz"), packed);
}

} // namespace
