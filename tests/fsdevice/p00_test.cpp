// P00 containers and plain files: host names made from C64 names, the header,
// the search by stored name, rename, scratch, append and damaged headers.
#include <unistd.h>

#include "fileio/cbmfile.h"
#include "fileio/fileio.h"
#include "fileio/p00.h"
#include "fsdevice_testenv.h"
#include "lib.h"

namespace {

// Exercises file access by C64 name inside one host directory, for P00 containers and for raw
// files. The helpers go through the fileio calls, while put and fs_slurp handle host bytes
// directly, so stored layout and returned data are checked apart. Within a test the directory's
// contents carry over from step to step: a host name taken earlier changes the one handed out
// next.
struct P00Test : DiskImageTest {
    std::string write_file(const std::string &cbmname, const diskimage_bytes_t &data,
                           unsigned int format = FILEIO_FORMAT_P00) {
        fileio_info_t *f =
            fileio_open(cbmname.c_str(), dir.path.c_str(), format, FILEIO_COMMAND_WRITE, 2);
        EXPECT_NE(f, nullptr) << cbmname;
        // The helper returns a value, so a fatal ASSERT cannot be used here; callers see an empty
        // host name instead.
        if (f == nullptr) {
            return "";
        }
        EXPECT_EQ(fileio_write(f, data.data(), data.size()), data.size());
        // Copied while f is still open, since rawfile is reached through it.
        const std::string host = f->rawfile->name;
        fileio_close(f);
        return host;
    }
    // A failed open and a file without data both come back as an empty vector, and at most 70000
    // bytes are returned.
    diskimage_bytes_t read_file(const std::string &cbmname, unsigned int format) {
        fileio_info_t *f =
            fileio_open(cbmname.c_str(), dir.path.c_str(), format, FILEIO_COMMAND_READ, 2);
        if (f == nullptr) {
            return {};
        }
        diskimage_bytes_t out(70000);
        // The read's arguments are evaluated before resize runs, so it sees the full buffer, which
        // then shrinks to the count read.
        out.resize(fileio_read(f, out.data(), out.size()));
        fileio_close(f);
        return out;
    }
};

} // namespace

// Names longer than eight characters lose spaces and vowels, then are cut: "A VERY LONG NAME"
// leaves exactly VRYLNGNM, while ABCDEFGHIJKLMNOP leaves twelve letters, of which BCDFGHJK stay.
// "MY GAME" fits, so its space just becomes an underscore.
TEST_F(P00Test, HostNamesAreReducedAndMadeUnique) {
    const struct {
        const char *cbmname;
        const char *host;
    } cases[] = {
        {"MY GAME", "MY_GAME.P00"},
        {"A VERY LONG NAME", "VRYLNGNM.P00"},
        {"ABCDEFGHIJKLMNOP", "BCDFGHJK.P00"},
        {"1234567890123456", "12345678.P00"},
        {"***", "_.P00"},
        {"X-Y", "X_Y.P00"},
    };
    for (const auto &c : cases) {
        // Yields a name without occupying it: MY_GAME.P00 is still expected to be free for the
        // first write below.
        char *name = p00_file_create(c.cbmname, dir.path.c_str(), 2);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.host) << c.cbmname;
        lib_free(name);
    }
    EXPECT_EQ(write_file("MY GAME", {1}), "MY_GAME.P00");
    // Reduces to the same MY_GAME as the file before, so the number moves on to 01.
    EXPECT_EQ(write_file("MY-GAME", {2}), "MY_GAME.P01");
    // Numbers are counted for each type letter: type 1 starts at S00 although P00 and P01 exist.
    char *seq = p00_file_create("MY GAME", dir.path.c_str(), 1);
    EXPECT_STREQ(seq, "MY_GAME.S00");
    lib_free(seq);
    // Fills P02 to P99. Opening for write accepts a stored name that is already present, and the
    // failure below comes only from running out of two-digit numbers.
    for (int n = 2; n < 100; n++) {
        write_file("MY GAME", {3});
    }
    EXPECT_EQ(p00_file_create("MY GAME", dir.path.c_str(), 2), nullptr);
    EXPECT_EQ(fileio_open("MY GAME", dir.path.c_str(), FILEIO_FORMAT_P00, FILEIO_COMMAND_WRITE, 2),
              nullptr);
}

TEST_F(P00Test, HeaderHoldsMagicNameAndRecordLength) {
    write_file("HELLO", {0xaa, 0xbb});
    const diskimage_bytes_t b = fs_slurp(dir.file("HELLO.P00"));
    diskimage_bytes_t want = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'H', 'E', 'L', 'L', 'O'};
    // Eight magic bytes plus a 17-byte name field, padded with zeros, end at offset 25. The record
    // length sits there and the data starts at 26.
    want.resize(25, 0);
    want.push_back(0);
    want.push_back(0xaa);
    want.push_back(0xbb);
    EXPECT_EQ(b, want);
    EXPECT_EQ(read_file("HELLO", FILEIO_FORMAT_P00), diskimage_bytes_t({0xaa, 0xbb}));
}

TEST_F(P00Test, FindsByStoredNameAndKnowsP00Names) {
    write_file("GAME", {1, 2});
    // The host name no longer resembles the stored one, so a match on G* can only come from the
    // header.
    ASSERT_EQ(rename(dir.file("GAME.P00").c_str(), dir.file("OTHER.P07").c_str()), 0);
    char *found = p00_file_find("G*", dir.path.c_str());
    EXPECT_STREQ(found, "OTHER.P07");
    lib_free(found);
    EXPECT_EQ(p00_file_find("H*", dir.path.c_str()), nullptr);
    EXPECT_EQ(read_file("GAME", FILEIO_FORMAT_P00), diskimage_bytes_t({1, 2}));

    // The letter picks the type, D 0, S 1, P 2, U 3 and R 4, in either case, and exactly two
    // digits must follow. An empty stem before the dot is accepted, a missing dot is not.
    const struct {
        const char *name;
        int type;
    } names[] = {{"GAME.P00", 2},    {"a.d01", 0}, {"X.S99", 1},   {"X.U10", 3},  {"X.R00", 4},
                 {"README.TXT", -1}, {"X.S5", -1}, {"X.P000", -1}, {"X.Q00", -1}, {"X.PA0", -1},
                 {"P00", -1},        {"", -1},     {".P00", 2}};
    for (const auto &n : names) {
        EXPECT_EQ(p00_check_name(n.name), n.type) << n.name;
    }
}

TEST_F(P00Test, RenameKeepsDataAndScratchRemoves) {
    write_file("OLD NAME", {5, 6, 7});
    EXPECT_EQ(fileio_rename("OLD NAME", "NEW", dir.path.c_str(), FILEIO_FORMAT_P00), 0u);
    EXPECT_EQ(access(dir.file("OLD_NAME.P00").c_str(), F_OK), -1);
    const diskimage_bytes_t b = fs_slurp(dir.file("NEW.P00"));
    // 26 header bytes and the three data bytes.
    ASSERT_EQ(b.size(), 29u);
    // The explicit length 4 keeps the zero in the comparison; that byte held the space of "OLD
    // NAME", so leftovers of the longer name would show.
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), std::string("NEW\0", 4));
    EXPECT_EQ(read_file("NEW", FILEIO_FORMAT_P00), diskimage_bytes_t({5, 6, 7}));
    write_file("TAKEN", {1});
    // 2 means the target name exists, 1 below that the source was not found.
    EXPECT_EQ(fileio_rename("NEW", "TAKEN", dir.path.c_str(), FILEIO_FORMAT_P00), 2u);
    EXPECT_EQ(fileio_rename("NONE", "X", dir.path.c_str(), FILEIO_FORMAT_P00), 1u);

    // 4 reports a removed file; the repeat finds nothing and gives 1.
    EXPECT_EQ(fileio_scratch("NEW", dir.path.c_str(), FILEIO_FORMAT_P00), 4u);
    EXPECT_EQ(fileio_scratch("NEW", dir.path.c_str(), FILEIO_FORMAT_P00), 1u);
}

TEST_F(P00Test, PlainFilesAppendAndMatchPatterns) {
    put("data", {'A'});
    fileio_info_t *f =
        fileio_open("DATA", dir.path.c_str(), FILEIO_FORMAT_RAW, FILEIO_COMMAND_APPEND_READ, 1);
    ASSERT_NE(f, nullptr);
    const BYTE more[] = {'B', 'C'};
    EXPECT_EQ(fileio_write(f, more, 2), 2u);
    fileio_close(f);
    EXPECT_EQ(fs_slurp(dir.file("data")), diskimage_bytes_t({'A', 'B', 'C'}));
    EXPECT_EQ(read_file("D?TA", FILEIO_FORMAT_RAW), diskimage_bytes_t({'A', 'B', 'C'}));
    EXPECT_EQ(read_file("DA*", FILEIO_FORMAT_RAW), diskimage_bytes_t({'A', 'B', 'C'}));
    // A write never truncates what is there.
    EXPECT_EQ(fileio_open("DATA", dir.path.c_str(), FILEIO_FORMAT_RAW, FILEIO_COMMAND_WRITE, 1),
              nullptr);
    // The refused open must also have left the three bytes alone.
    EXPECT_EQ(fs_slurp(dir.file("data")).size(), 3u);
    // A host name opened with its directory in front.
    f = fileio_open(dir.file("data").c_str(), nullptr, FILEIO_FORMAT_RAW,
                    FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(f->name), "DATA");
    fileio_close(f);
    EXPECT_EQ(fileio_rename("DATA", "MORE", dir.path.c_str(), FILEIO_FORMAT_RAW), 0u);
    EXPECT_EQ(fileio_scratch("MORE", dir.path.c_str(), FILEIO_FORMAT_RAW), 4u);
}

TEST_F(P00Test, DamagedContainersAreRefused) {
    diskimage_bytes_t good = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'N', 'A', 'M', 'E'};
    good.resize(26, 0);
    good.push_back(42);
    // Each length short of the 26-byte header is tried; at 25 only the record length is missing.
    for (size_t cut = 0; cut < 26; cut++) {
        put("CUT.P00", diskimage_bytes_t(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(fileio_open("CUT.P00", dir.path.c_str(), FILEIO_FORMAT_P00,
                              FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, 2),
                  nullptr)
            << cut;
        unlink(dir.file("CUT.P00").c_str());
    }
    diskimage_bytes_t nomagic = good;
    // Offset 7 is the zero that ends the magic, so it has to be compared as well.
    nomagic[7] = 'x';
    put("BAD.P00", nomagic);
    // An accepted container would have given the byte 42.
    EXPECT_EQ(read_file("NAME", FILEIO_FORMAT_P00), diskimage_bytes_t());
    unlink(dir.file("BAD.P00").c_str());

    // An unterminated stored name is cut at 16 characters.
    diskimage_bytes_t longname = good;
    // Overwrites the name field and the record length too, leaving no zero in the header after the
    // magic.
    for (size_t i = 8; i < 26; i++) {
        longname[i] = 'Z';
    }
    put("LONG.P00", longname);
    fileio_info_t *f = fileio_open("LONG.P00", dir.path.c_str(), FILEIO_FORMAT_P00,
                                   FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f->name)), std::string(16, 'Z'));
    fileio_close(f);

    // C64 names of every byte make host names that stay in the directory.
    for (unsigned int c = 1; c < 256; c++) {
        // Starts from 1 because a zero byte would end the C string.
        const char name[3] = {static_cast<char>(c), static_cast<char>(c), 0};
        char *host = p00_file_create(name, dir.path.c_str(), 2);
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(fileio_host_name_safe(host)) << c;
        lib_free(host);
        char *plain = cbmfile_host_name(name);
        lib_free(plain);
    }
}
