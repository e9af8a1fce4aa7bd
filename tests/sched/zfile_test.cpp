// Compressed-file access: gzip names, read and write-back through temporary
// files, archives and the helper command lines, Zipcode records and sets,
// close actions, shutdown write-back and damaged input.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "archdep.h"
#include "log.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "zfile.h"

namespace {

typedef std::vector<unsigned char> bytes_t;

// Built from a string literal, the vector holds the characters up to the first NUL and no
// terminator, so its size equals the file length the tests compare against.
bytes_t to_bytes(const std::string &s) {
    return bytes_t(s.begin(), s.end());
}

// Packs at zlib's default level, which matters to the level 9 test. The result is taken after
// gzclose, because closing writes out the last compressed data and the trailer and can fail even
// when gzwrite accepted the data.
bool write_gzip(const std::string &name, const bytes_t &data) {
    gzFile gz = gzopen(name.c_str(), "wb");
    if (gz == nullptr) {
        return false;
    }
    const int n = gzwrite(gz, data.data(), static_cast<unsigned int>(data.size()));
    return gzclose(gz) == Z_OK && n == static_cast<int>(data.size());
}

// A file that cannot be opened gives an empty vector. gzread returns 0 at the end and a negative
// value on an error, and both end the loop, so a damaged file yields the part decoded so far.
bytes_t read_gzip(const std::string &name) {
    bytes_t out;
    gzFile gz = gzopen(name.c_str(), "rb");
    if (gz == nullptr) {
        return out;
    }
    char buf[256];
    int n;
    while ((n = gzread(gz, buf, sizeof(buf))) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(gz);
    return out;
}

// Reads from the current position to the end and leaves the stream open at end of file; closing
// stays with the caller.
bytes_t read_stream(FILE *f) {
    bytes_t out;
    // An int, so that a data byte of 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// A zip archive with stored (uncompressed) members, built in place so that
// only the extracting helper is needed.
bytes_t make_zip(const std::vector<std::pair<std::string, std::string>> &members) {
    // Local headers and data go straight to out, while the directory entries gather in central,
    // because the zip format puts the directory after the last member.
    bytes_t out, central;
    // Zip fields are little-endian: the cast keeps the low eight bits, so 0x4b50 is stored as 50
    // 4b.
    auto put16 = [](bytes_t &b, unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    // Low half first, so 0x04034b50 becomes 50 4b 03 04. The mask and the shift split the value
    // without relying on the width of unsigned long.
    auto put32 = [&](bytes_t &b, unsigned long v) {
        put16(b, static_cast<unsigned>(v & 0xFFFF));
        put16(b, static_cast<unsigned>(v >> 16));
    };
    for (const auto &[name, data] : members) {
        const unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
        // Must be taken before the local header is appended, since the directory entry has to
        // point at the header's first byte. With a first member readme.txt holding "text", the
        // second offset is 30 header bytes + 10 name bytes + 4 data bytes = 44.
        const unsigned long offset = out.size();
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // The compressed and the uncompressed size are equal because members are stored as they
        // are.
        put32(out, data.size());
        put32(out, data.size());
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, data.size());
        put32(central, data.size());
        put16(central, static_cast<unsigned>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Taken before central is appended, as the end record must give the place where the directory
    // starts.
    const unsigned long cd_offset = out.size();
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Written twice: the entries on this disk and the entries in the whole archive, which agree
    // for an archive in one piece.
    put16(out, static_cast<unsigned>(members.size()));
    put16(out, static_cast<unsigned>(members.size()));
    put32(out, central.size());
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

// Looks for an executable in the PATH directories from left to right. Call it before fake() or
// wrap() for the same name: their script sits in bin/, which is on PATH, and would be taken for
// the installed program.
bool have_program(const char *name) {
    const char *path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "";
    size_t start = 0;
    // With "/a:/b" (five characters) start takes the values 0, 3 and 6, and 6 ends the loop. Using
    // <= also lets an empty PATH or a trailing colon have its turn.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        const std::string cand = p.substr(start, end - start) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Shell lines that print an unzip-style listing: a header with "Name" and
// one row per member, the names aligned under it.
std::string zip_listing(const std::vector<std::string> &members) {
    const std::string header = "  Length      Date    Time    Name";
    // The column comes from the header text itself, so the rows stay aligned if the header is
    // edited; here it is 30.
    const size_t col = header.find("Name");
    // The commands are joined by semicolons and end with one, so a caller can put "else" or a
    // newline right behind them. The texts stand in single quotes, so a member name must not
    // contain one.
    std::string out = "echo 'Archive:  x.zip'; echo '" + header + "';";
    for (const auto &m : members) {
        std::string row = "      512  01-01-90 00:00";
        // The row text is 25 characters long and is padded with blanks to 30, which makes the
        // member name start right below "Name".
        row.resize(col, ' ');
        out += " echo '" + row + m + "';";
    }
    return out;
}

// Takes args by value because the argument vector needs writable strings. The pointers stay valid
// since args is not changed after they are collected. An empty out passes a null pointer instead
// of an output file name.
int run(std::vector<std::string> args, const std::string &out = "") {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    // The argument vector has to end with a null pointer, as for the exec functions.
    argv.push_back(nullptr);
    return archdep_spawn(argv[0], argv.data(), out.empty() ? nullptr : out.c_str(), nullptr);
}

// Every test runs in a fresh directory (temporary files land in the current
// directory) with a bin/ directory in front of PATH for stand-in helpers.
struct ZfileTest : ::testing::Test {
    sched_tmpdir_t dir;
    std::string old_cwd;
    std::string old_path;
    std::string bin;

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd = cwd;
        // The tests open files by relative name, while dir.file() is used to check the same files
        // by path, so both must refer to this directory.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        bin = dir.file("bin");
        mkdir(bin.c_str(), 0700);
        const char *p = std::getenv("PATH");
        old_path = p != nullptr ? p : "/usr/bin:/bin";
        // With bin/ in front, a script there shadows an installed program of the same name. The
        // tests can then record or replace a helper without touching the system.
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    }
    // Undoes the process-wide changes, which would otherwise leak into the next test. The working
    // directory is left here because the dir member is destroyed after TearDown.
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // A helper program stand-in: a script that records its arguments one per
    // line in <name>.args, then runs the body.
    void fake(const std::string &name, const std::string &body) {
        // The redirection covers the whole loop and appends, so the arguments of successive runs
        // pile up in one file, and calling fake() again for a name does not clear it. The body
        // runs last and so sets the exit status.
        const std::string script =
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir.file(name) +
            ".args'\n" + body + "\n";
        const std::string file = bin + "/" + name;
        // A failed ASSERT leaves this function but not the calling test.
        ASSERT_TRUE(sched_write_file(file, to_bytes(script)));
        chmod(file.c_str(), 0700);
    }
    // Records the arguments, then hands over to the real program.
    void wrap(const std::string &name) {
        // The real program is searched in fixed directories and not through PATH, where the script
        // itself would come first and start itself again without end. The program therefore has to
        // be in one of these three directories.
        std::string real;
        for (const char *d : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
            if (access((std::string(d) + name).c_str(), X_OK) == 0) {
                real = std::string(d) + name;
                break;
            }
        }
        // exec replaces the shell, so the real program's output and exit status reach the caller
        // unchanged.
        fake(name, "exec '" + real + "' \"$@\"");
    }
    // Returns the arguments of all runs so far as one flat list, in order. Two runs "-l x" and "-p
    // x y" give five entries, so a test can tell from the size alone that no further run took
    // place. Tests also use an empty list as the sign that the helper did not run.
    std::vector<std::string> args_of(const std::string &name) {
        std::vector<std::string> lines;
        const bytes_t b = sched_read_file(dir.file(name + ".args"));
        std::string cur;
        for (unsigned char c : b) {
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(static_cast<char>(c));
            }
        }
        return lines;
    }
    size_t tmp_files() {
        size_t n = 0;
        for (const auto &name : dir.list()) {
            // rfind with position 0 can match at the start only, which makes it a prefix test.
            if (name.rfind("zelm", 0) == 0 && name.size() > 4 &&
                name.find(".tmp") != std::string::npos) {
                n++;
            }
        }
        return n;
    }
};

// Every file here holds gzip data, so the name alone decides. The suffix is matched without regard
// to case and needs a dot with something before it: "gz" and ".z" come back as packed bytes.
TEST_F(ZfileTest, GzipNamesAreRecognised) {
    const bytes_t payload = to_bytes("PAYLOAD");
    struct {
        const char *name;
        bool gzip;
    } const cases[] = {
        {"a.gz", true},     {"A.GZ", true}, {"x.z", true}, {"game.d6z", true},
        {"game.T6Z", true}, {"gz", false},  {".z", false}, {"game.d64", false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(write_gzip(dir.file(tc.name), payload));
        // Serves twice: as the expected content for names that are not unpacked, and as proof
        // after the close that a read-only open changed nothing.
        const bytes_t raw = sched_read_file(dir.file(tc.name));
        FILE *f = zfopen(tc.name, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_stream(f), tc.gzip ? payload : raw);
        // Unpacked content lives in one temporary file for as long as the stream is open, while a
        // plain file is opened directly.
        EXPECT_EQ(tmp_files(), tc.gzip ? 1u : 0u);
        EXPECT_EQ(zfclose(f), 0);
        EXPECT_EQ(tmp_files(), 0u);
        EXPECT_EQ(sched_read_file(dir.file(tc.name)), raw); // untouched
    }
}

// Changes one byte in the middle of the image and compares the whole of it afterwards, so lost or
// shifted data elsewhere would show as well.
TEST_F(ZfileTest, GzipImageIsWrittenBackAtLevel9) {
    bytes_t image(174848, 0);
    image[0] = 0x12;
    ASSERT_TRUE(write_gzip(dir.file("game.d64.gz"), image));
    FILE *f = zfopen("game.d64.gz", "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 1000, SEEK_SET), 0);
    ASSERT_EQ(std::fputc(0xAB, f), 0xAB);
    EXPECT_EQ(zfclose(f), 0);

    image[1000] = 0xAB;
    EXPECT_EQ(read_gzip(dir.file("game.d64.gz")), image);
    // The raw file is inspected because unpacked data does not reveal the level. write_gzip used
    // the default level, which gives another value in this header byte, so a 2 must come from the
    // write-back.
    const bytes_t packed = sched_read_file(dir.file("game.d64.gz"));
    ASSERT_GT(packed.size(), 10u);
    EXPECT_EQ(packed[8], 2); // gzip XFL: maximum compression
    EXPECT_EQ(access(dir.file("game.d64.gz~").c_str(), F_OK), -1);
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(ZfileTest, DamagedGzipFailsCleanly) {
    bytes_t image(20000);
    for (size_t i = 0; i < image.size(); i++) {
        // Since 7 is odd, the values run through all 256 bytes before they repeat. The packed file
        // is thus long enough for the damage done below, which the assertion on its size confirms.
        image[i] = static_cast<unsigned char>(i * 7);
    }
    ASSERT_TRUE(write_gzip(dir.file("good.gz"), image));
    const bytes_t good = sched_read_file(dir.file("good.gz"));

    bytes_t bad_crc = good;
    // A gzip file ends with a four-byte checksum and a four-byte length. The sixth byte from the
    // end lies in the checksum, so the compressed data still decodes and just the final comparison
    // can fail.
    bad_crc[bad_crc.size() - 6] ^= 0xFF;
    ASSERT_GT(good.size(), 40u);
    bytes_t bad_data = good;
    // gzopen writes a ten-byte header without a file name, so bytes 12 to 39 lie inside the
    // compressed data and the file is still recognised as gzip.
    for (size_t i = 12; i < 40 && i < bad_data.size(); i++) {
        bad_data[i] = 0xFF;
    }
    const struct {
        const char *what;
        bytes_t file;
    } cases[] = {
        {"truncated stream",
         bytes_t(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"wrong checksum", bad_crc},
        {"garbled deflate data", bad_data},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        ASSERT_TRUE(sched_write_file(dir.file("bad.d64.gz"), tc.file));
        sched_logcapture_t log;
        // Damaged gzip data gives a null stream, unlike an archive without a usable member, which
        // opens as a plain file.
        EXPECT_EQ(zfopen("bad.d64.gz", "rb"), nullptr);
        EXPECT_TRUE(log.contains("Corrupt gzip stream")) << log.text();
        EXPECT_EQ(tmp_files(), 0u);
    }
}

TEST_F(ZfileTest, ZipMemberIsListedAndExtracted) {
    if (!have_program("unzip")) {
        GTEST_SKIP() << "unzip is not installed";
    }
    // The text file comes first, so the test would notice if the first member were taken
    // regardless of its name.
    ASSERT_TRUE(sched_write_file(dir.file("games.zip"),
                                 make_zip({{"readme.txt", "text"}, {"disk1.d64", "DISK IMAGE"}})));
    wrap("unzip");

    FILE *f = zfopen("games.zip", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("DISK IMAGE"));
    EXPECT_EQ(zfclose(f), 0);
    // Two runs in one list: "-l games.zip" for the listing, then "-p games.zip disk1.d64" to
    // extract.
    EXPECT_EQ(args_of("unzip"),
              (std::vector<std::string>{"-l", "games.zip", "-p", "games.zip", "disk1.d64"}));
    EXPECT_EQ(tmp_files(), 0u);

    // A member cannot be written.
    errno = 0;
    EXPECT_EQ(zfopen("games.zip", "r+b"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(ZfileTest, ZipListingColumnFollowsTheNameHeader) {
    // A stand-in unzip whose listing puts "Name" at column 30 and lists a
    // Zipcode set, which is extracted as its four parts.
    fake("unzip", "if [ \"$1\" = -l ]; then " + zip_listing({"notes.txt", "1!game"}) +
                      " else echo EXTRACTED; fi");
    ASSERT_TRUE(sched_write_file(dir.file("set.zip"), to_bytes("PK")));
    FILE *f = zfopen("set.zip", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("EXTRACTED\n"));
    zfclose(f);
    EXPECT_EQ(args_of("unzip"), (std::vector<std::string>{"-l", "set.zip", "-p", "set.zip",
                                                          "1!game", "2!game", "3!game", "4!game"}));
}

TEST_F(ZfileTest, TarFallsBackFromGtarAndEndsOptions) {
    if (!have_program("tar")) {
        GTEST_SKIP() << "tar is not installed";
    }
    ASSERT_TRUE(sched_write_file(dir.file("tape.t64"), to_bytes("TAPE")));
    // Runs before tar is wrapped, so building the archive does not appear among the recorded
    // arguments.
    ASSERT_EQ(run({"tar", "cf", "games.tar", "tape.t64"}), 0);
    // gtar is tried first; its failure is what sends the listing to tar.
    fake("gtar", "exit 1");
    wrap("tar");

    FILE *f = zfopen("games.tar", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("TAPE"));
    zfclose(f);
    EXPECT_EQ(args_of("gtar"), (std::vector<std::string>{"-tf", "games.tar"}));
    // The "--" ends the options, so the member name after it is taken as a name.
    EXPECT_EQ(args_of("tar"), (std::vector<std::string>{"-tf", "games.tar", "-xOf", "games.tar",
                                                        "--", "tape.t64"}));
}

TEST_F(ZfileTest, MemberNamesThatLookLikeOptionsAreRefused) {
    // Listings from stand-in helpers; the member would reach the extractor's
    // command line.
    struct {
        // The listed names begin with a dash but end in suffixes such as .d64 or .prg, so the
        // refusal rests on the dash and not on an unsuitable file type.
        const char *program;
        const char *archive;
        std::string listing;
    } const cases[] = {
        {"unzip", "evil.zip", zip_listing({"-x.d64"})},
        {"tar", "evil.tar", "echo '--to-command=sh.d64'"},
        {"lha", "evil.lha", "echo '-d.d64'"},
        {"zoo", "evil.zoo", "echo '-x.prg'"},
    };
    fake("gtar", "exit 1");
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.program);
        // The patterns are the listing commands of the four programs. Any other first argument
        // counts as an extraction and prints RAN, which would then show up in the stream's
        // content.
        fake(tc.program,
             "case \"$1\" in -l|lv|-tf|lf1q)\n" + tc.listing + "\n;;\n*) echo RAN;;\nesac");
        ASSERT_TRUE(sched_write_file(dir.file(tc.archive), to_bytes("ARCHIVE")));
        sched_logcapture_t log;
        FILE *f = zfopen(tc.archive, "rb");
        ASSERT_NE(f, nullptr); // the archive itself, opened as a plain file
        EXPECT_EQ(read_stream(f), to_bytes("ARCHIVE"));
        zfclose(f);
        EXPECT_TRUE(log.contains("Refusing archive member")) << log.text();
        const auto args = args_of(tc.program);
        ASSERT_EQ(args.size(), 2u); // listed, never extracted
        EXPECT_EQ(tmp_files(), 0u);
    }
}

// Differs from a refused member in the log message only: both end with the archive opened as
// itself after a single listing run, which accounts for the two arguments.
TEST_F(ZfileTest, ArchiveWithoutUsableMemberIsLoggedAndOpenedPlain) {
    fake("unzip", zip_listing({"readme.txt"}));
    ASSERT_TRUE(sched_write_file(dir.file("docs.zip"), to_bytes("PKDATA")));
    sched_logcapture_t log;
    FILE *f = zfopen("docs.zip", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("PKDATA"));
    zfclose(f);
    EXPECT_TRUE(log.contains("No usable member in archive")) << log.text();
    EXPECT_EQ(args_of("unzip").size(), 2u);
}

TEST_F(ZfileTest, Bzip2IsReadAndWrittenBack) {
    if (!have_program("bzip2")) {
        GTEST_SKIP() << "bzip2 is not installed";
    }
    ASSERT_TRUE(sched_write_file(dir.file("game.d64"), to_bytes("ORIGINAL")));
    // bzip2 replaces its input, so game.d64 is gone afterwards and zfopen can get the content from
    // the packed file alone.
    ASSERT_EQ(run({"bzip2", "game.d64"}), 0);
    FILE *f = zfopen("game.d64.bz2", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("ORIGINAL"));
    // A stream that was read must be repositioned before it is written. Going back to the start
    // also makes the new text cover the old one completely, as both are eight bytes long.
    std::rewind(f);
    std::fputs("CHANGED!", f);
    EXPECT_EQ(zfclose(f), 0);
    ASSERT_EQ(run({"bzip2", "-cd", "game.d64.bz2"}, dir.file("out")), 0);
    EXPECT_EQ(sched_read_file(dir.file("out")), to_bytes("CHANGED!"));
    EXPECT_EQ(access(dir.file("game.d64.bz2~").c_str(), F_OK), -1);
    EXPECT_EQ(tmp_files(), 0u);
}

// Zipcode part: 4 bytes, then sector records of track 1.
bytes_t zipcode_part(int valid_sectors) {
    bytes_t b = {0x00, 0x00, 0x41, 0x41};
    for (int s = 0; s < valid_sectors; s++) {
        b.push_back(0x41); // track 1, filled
        b.push_back(static_cast<unsigned char>(s));
        b.push_back(0xA0);
    }
    return b;
}

TEST_F(ZfileTest, ZipcodeSetIsConvertedWithZdisk) {
    fake("zdisk", "echo ZDI > \"$2\"");
    // Twenty valid sectors are just enough to be taken for a Zipcode part; the file with 19
    // further down is the other side of that limit.
    ASSERT_TRUE(sched_write_file(dir.file("1!game"), zipcode_part(20)));
    FILE *f = zfopen("1!game", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("ZDI\n"));
    auto args = args_of("zdisk");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "-zcreate");
    EXPECT_NE(args[1].find("zelm"), std::string::npos);
    EXPECT_EQ(args[2], "1!game");
    zfclose(f);
    EXPECT_EQ(tmp_files(), 0u);

    errno = 0;
    // The set cannot be packed again, so opening it for update is refused at once.
    EXPECT_EQ(zfopen("1!game", "r+b"), nullptr);
    EXPECT_EQ(errno, EACCES);

    // 19 valid sectors: a plain file, zdisk is not run again.
    ASSERT_TRUE(sched_write_file(dir.file("1!short"), zipcode_part(19)));
    f = zfopen("1!short", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), zipcode_part(19));
    zfclose(f);
    // Still the three arguments of the first run, so neither the refused open nor the short file
    // started zdisk.
    EXPECT_EQ(args_of("zdisk").size(), 3u);
}

// In these records the low bits of the first byte are the track and the top bits the form: 0x41 is
// filled, 0x81 run-length and 0x01 plain, each on track 1, and 0x42 is track 2. A run-length
// record goes on with the encoded length and the marker byte. For 5, 0xEE, 1, 0xEE, 3, 7, 2 the 1
// is copied, the marker repeats 7 three times and the 2 is copied, which gives 1, 7, 7, 7, 2.
TEST(ZipcodeSectorTest, RecordsAndErrorCodes) {
    struct {
        const char *what;
        bytes_t record;
        int track;
        int result;
        // The expected sector is -1 where the record ends before the sector byte, and it is still
        // reported for several records that fail later.
        int sector;
        bytes_t first; // expected start of the buffer
    } const cases[] = {
        {"filled", {0x41, 3, 0x55}, 1, 0, 3, {0x55, 0x55}},
        {"run-length", {0x81, 4, 5, 0xEE, 1, 0xEE, 3, 7, 2}, 1, 0, 4, {1, 7, 7, 7, 2}},
        {"run-length, empty", {0x81, 5, 0, 0xEE}, 1, 0, 5, {0xCC, 0xCC}},
        {"other track", {0x42, 6, 0x55}, 1, -1, 6, {0xCC}},
        {"no header", {0x41}, 1, -1, -1, {0xCC}},
        {"length missing", {0x81, 7, 3}, 1, -2, 7, {0xCC}},
        {"encoded data short", {0x81, 8, 4, 0xEE, 1, 2}, 1, -3, 8, {}},
        {"run count missing", {0x81, 9, 4, 0xEE, 1, 0xEE, 3}, 1, 1, 9, {}},
        {"fill byte missing", {0x41, 10}, 1, -4, 10, {0xCC}},
        {"plain data short", {0x01, 11, 1, 2, 3}, 1, -5, 11, {}},
        // Runs adding up to 3 x 255 bytes: capped at the sector, reported.
        {"runs past the sector",
         {0x81, 12, 9, 0xEE, 0xEE, 255, 1, 0xEE, 255, 2, 0xEE, 255, 3},
         1,
         -6,
         12,
         {1, 1}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(tc.record.data(), 1, tc.record.size(), f);
        std::rewind(f);
        // Guard bytes around the sector catch any write past it.
        std::vector<BYTE> mem(256 + 64, 0xCC);
        // Preset to a value no record contains, so a sector number must come from the record
        // itself.
        int sector = -1;
        // The sector starts 32 bytes into the 320-byte block, which leaves 32 guard bytes on
        // either side.
        EXPECT_EQ(zipcode_read_sector(f, tc.track, &sector, mem.data() + 32), tc.result);
        EXPECT_EQ(sector, tc.sector);
        // Compares the listed bytes only. 0xCC is the fill value of mem, so expecting it means the
        // buffer was left alone; an empty list makes no demand on the content.
        for (size_t i = 0; i < tc.first.size(); i++) {
            EXPECT_EQ(mem[32 + i], tc.first[i]) << "byte " << i;
        }
        for (size_t i = 0; i < 32; i++) {
            EXPECT_EQ(mem[i], 0xCC);
            EXPECT_EQ(mem[32 + 256 + i], 0xCC);
        }
        std::fclose(f);
    }

    // 256 plain bytes.
    FILE *f = std::tmpfile();
    // A plain record for track 1, sector 2. Its last data byte is 255, which checks both that the
    // whole sector is read and that 0xFF is not mistaken for the end of the file.
    bytes_t rec = {0x01, 2};
    for (int i = 0; i < 256; i++) {
        rec.push_back(static_cast<unsigned char>(i));
    }
    std::fwrite(rec.data(), 1, rec.size(), f);
    std::rewind(f);
    BYTE buf[256];
    int sector;
    EXPECT_EQ(zipcode_read_sector(f, 1, &sector, buf), 0);
    EXPECT_EQ(buf[255], 255);
    std::fclose(f);
}

// Every prefix of a Zipcode part and of a Lynx header: detection only fails,
// the conversion helper never runs, and the file opens as itself.
TEST_F(ZfileTest, TruncatedZipcodeAndLynxOpenPlain) {
    fake("zdisk", "exit 0");
    // 19 filled sectors and one run-length record make the required twenty, in 4 + 57 + 9 = 70
    // bytes. Any cut damages the twentieth sector or an earlier one, so no prefix may be detected.
    bytes_t zip = zipcode_part(19);
    const bytes_t rle = {0x81, 19, 5, 0xEE, 1, 0xEE, 3, 7, 2};
    zip.insert(zip.end(), rle.begin(), rle.end());
    // The closing 0x0D belongs to what is recognised: the longest cut, 13 of 14 bytes, still has
    // the digit but must open as a plain file.
    bytes_t lynx = {0x01, 0x08, 0x5B, 0x08, 0x0A, 0x00, 0x97,
                    0x00, 0x00, 0x00, 0x0D, ' ',  '2',  0x0D};
    // The entries refer to zip and lynx without copying them, so both have to be complete before
    // the table is built.
    struct {
        const char *name;
        const bytes_t &full;
    } const files[] = {{"1!part", zip}, {"games.lnx", lynx}};
    for (const auto &tc : files) {
        // Starts with an empty file and stops one byte short of the full one, which is handled
        // after the loop.
        for (size_t len = 0; len < tc.full.size(); len++) {
            SCOPED_TRACE(std::string(tc.name) + " cut at " + std::to_string(len));
            const bytes_t cut(tc.full.begin(), tc.full.begin() + static_cast<long>(len));
            ASSERT_TRUE(sched_write_file(dir.file(tc.name), cut));
            FILE *f = zfopen(tc.name, "rb");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(read_stream(f), cut);
            zfclose(f);
        }
    }
    EXPECT_TRUE(args_of("zdisk").empty());
    // The whole files are converted.
    for (const auto &tc : files) {
        ASSERT_TRUE(sched_write_file(dir.file(tc.name), tc.full));
        FILE *f = zfopen(tc.name, "rb");
        ASSERT_NE(f, nullptr);
        zfclose(f);
    }
    EXPECT_FALSE(args_of("zdisk").empty());
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(ZfileTest, LynxFileIsConvertedWithZdisk) {
    // The fourth argument is the output file, which comes after "-format", the disk name and the
    // image type.
    fake("zdisk", "echo LNX > \"$4\"");
    bytes_t lynx = {0x01, 0x08, 0x5B, 0x08, 0x0A, 0x00, 0x97, 0x00, 0x00, 0x00, 0x0D};
    // Eleven bytes come before this text, so the blank lands at index 11 and the digit 3 at index
    // 12, the position overwritten further down.
    for (char c : std::string(" 3  *LYNX XV  BY WILL CORLEY")) {
        lynx.push_back(static_cast<unsigned char>(c));
    }
    lynx.push_back(0x0D);
    ASSERT_TRUE(sched_write_file(dir.file("games.lnx"), lynx));
    FILE *f = zfopen("games.lnx", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("LNX\n"));
    zfclose(f);
    // Index 3 is left unchecked below because it is the temporary name, which is not fixed.
    const auto args = args_of("zdisk");
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "-format");
    EXPECT_EQ(args[1], "lynximage,00");
    EXPECT_EQ(args[2], "zdi");
    EXPECT_EQ(args[4], "-unlynx");
    EXPECT_EQ(args[5], "games.lnx");

    // A zero block count is no Lynx file.
    lynx[12] = '0';
    ASSERT_TRUE(sched_write_file(dir.file("zero.lnx"), lynx));
    f = zfopen("zero.lnx", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), lynx);
    zfclose(f);
}

TEST_F(ZfileTest, TzxOpensForWritingButCannotBePackedBack) {
    fake("cassconv", "echo TAP");
    ASSERT_TRUE(sched_write_file(dir.file("tape.tzx"), to_bytes("ZXTape!")));
    FILE *f = zfopen("tape.tzx", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("TAP\n"));
    sched_logcapture_t log;
    errno = 0;
    // The stream was only read, yet opening it with "r+b" is enough to make the close attempt a
    // write-back.
    EXPECT_EQ(zfclose(f), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(log.contains("compress: trying to compress tzx-file."));
    EXPECT_EQ(tmp_files(), 1u); // kept: nothing written is lost
    EXPECT_EQ(sched_read_file(dir.file("tape.tzx")), to_bytes("ZXTape!"));
    // The capture is still active, so the message about the kept file must come from the shutdown.
    zfile_shutdown();
    EXPECT_TRUE(log.contains("are kept in"));
}

TEST_F(ZfileTest, WritingNeedsAnExistingFile) {
    // Even "wb" does not create a file; the check that follows makes sure that nothing was left
    // behind by the failed open.
    EXPECT_EQ(zfopen("new.d64", "wb"), nullptr);
    EXPECT_EQ(access(dir.file("new.d64").c_str(), F_OK), -1);
    EXPECT_EQ(zfopen("", "rb"), nullptr);
    EXPECT_EQ(zfopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(zfopen("missing.d64", "rb"), nullptr);

    ASSERT_TRUE(sched_write_file(dir.file("plain.d64"), to_bytes("RAW")));
    FILE *f = zfopen("plain.d64", "r+b");
    ASSERT_NE(f, nullptr);
    // "r+b" does not truncate, so the three new bytes replace the three old ones exactly.
    std::fputs("NEW", f);
    EXPECT_EQ(zfclose(f), 0);
    EXPECT_EQ(sched_read_file(dir.file("plain.d64")), to_bytes("NEW"));

    // A stream that did not come from zfopen is simply closed.
    EXPECT_EQ(zfclose(std::tmpfile()), 0);
}

TEST_F(ZfileTest, CloseActionDeletesTheNamedFile) {
    ASSERT_TRUE(write_gzip(dir.file("drive8.d64.gz"), to_bytes("IMPORTED")));
    ASSERT_TRUE(sched_write_file(dir.file("keep.d64"), to_bytes("KEEP")));
    FILE *f = zfopen("drive8.d64.gz", "rb");
    FILE *g = zfopen("keep.d64", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    // The action is registered by name while the file is open and carried out by zfclose. For the
    // packed image that means the .gz file itself goes, not just its temporary copy.
    EXPECT_EQ(zfile_close_action("drive8.d64.gz", ZFILE_REQUEST,
                                 "Disk image unit #8 imported from snapshot"),
              0);
    EXPECT_EQ(zfile_close_action(dir.file("keep.d64").c_str(), ZFILE_KEEP, nullptr),
              0); // absolute names match
    // A name that matches no open file is rejected.
    EXPECT_EQ(zfile_close_action("other.d64", ZFILE_DEL, nullptr), -1);
    EXPECT_EQ(zfclose(f), 0);
    EXPECT_EQ(zfclose(g), 0);
    EXPECT_EQ(access(dir.file("drive8.d64.gz").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file("keep.d64").c_str(), F_OK), 0);
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(ZfileTest, ShutdownWritesBackOpenFiles) {
    ASSERT_TRUE(write_gzip(dir.file("work.d64.gz"), to_bytes("BEFORE")));
    FILE *f = zfopen("work.d64.gz", "r+b");
    ASSERT_NE(f, nullptr);
    // Not flushed here, so the shutdown has to bring buffered output into the temporary file
    // before it packs it.
    std::fputs("AFTER!", f);
    zfile_shutdown();
    EXPECT_EQ(read_gzip(dir.file("work.d64.gz")), to_bytes("AFTER!"));
    EXPECT_EQ(tmp_files(), 0u);
}

TEST_F(ZfileTest, TemporaryNamesAreNeverWrittenThrough) {
    // A link planted under the next temporary name must not be followed.
    ASSERT_TRUE(sched_write_file(dir.file("victim"), to_bytes("SAFE")));
    // A whole range of names is planted, so the test need not know which number comes next. The
    // links match the pattern of tmp_files(), which is why that count is not used here.
    for (int i = 0; i < 64; i++) {
        symlink(dir.file("victim").c_str(), dir.file("zelm" + std::to_string(i) + ".tmp").c_str());
    }
    ASSERT_TRUE(write_gzip(dir.file("a.d64.gz"), to_bytes("CONTENT")));
    FILE *f = zfopen("a.d64.gz", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), to_bytes("CONTENT"));
    zfclose(f);
    EXPECT_EQ(sched_read_file(dir.file("victim")), to_bytes("SAFE"));
}

// Once zfopen has been called, zfclose accepts a foreign stream and closes it. Before that it must
// fail with EBADF and leave the stream open, which the child checks by writing a character.
TEST(ZfileBeforeOpenTest, CloseBeforeAnyOpenIsRefused) {
    // The threadsafe style starts the test program again for the child and runs just this test in
    // it, so calls to zfopen made by earlier tests cannot affect the result.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FILE *f = std::tmpfile();
            errno = 0;
            const int rc = zfclose(f);
            const bool ok = rc == -1 && errno == EBADF && std::fputc('x', f) == 'x';
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
