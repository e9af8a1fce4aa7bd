// Snapshot container: header bytes, module layout and size field, bounded
// readers, name matching, machine check, compressed files and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "lib.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "snapshot.h"

namespace {

typedef std::vector<unsigned char> bytes_t;

// Each test gets its own temporary directory, so files written by one test can't be seen by
// another. The fatal assertion in SetUp keeps the test body from running when no directory could
// be made.
struct SnapshotTest : ::testing::Test {
    sched_tmpdir_t dir;
    std::string path;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        path = dir.file("test.zsn");
    }
    // Opens the test's file as a "C64" snapshot. A caller that doesn't care about the versions
    // passes nothing, and the two locals then take the bytes, so snapshot_open is handed valid
    // pointers either way.
    snapshot_t *open_c64(BYTE *major = nullptr, BYTE *minor = nullptr) {
        BYTE ma, mi;
        return snapshot_open(path.c_str(), major ? major : &ma, minor ? minor : &mi, "C64");
    }
};

TEST_F(SnapshotTest, ContainerHeaderBytes) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // 37 is the length of the file header: 18 signature characters, the 0x1A byte, two version
    // bytes and 16 bytes of machine name (18 + 1 + 2 + 16).
    EXPECT_EQ(s->first_module_offset, 37);
    snapshot_module_t *m = snapshot_module_create(s, "EMPTY", 2, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->offset, 37);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    const bytes_t f = sched_read_file(path);
    // A module without data still takes 22 bytes: a 16-byte name, two version bytes and a 4-byte
    // size.
    ASSERT_EQ(f.size(), 37u + 22u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 18), "ZELM Snapshot File");
    EXPECT_EQ(f[18], 0x1A);
    EXPECT_EQ(f[19], 1);
    EXPECT_EQ(f[20], 0);
    const bytes_t name(f.begin() + 21, f.begin() + 37);
    EXPECT_EQ(name, (bytes_t{'C', '6', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The empty module: name, versions, size 22.
    EXPECT_EQ(std::string(f.begin() + 37, f.begin() + 42), "EMPTY");
    EXPECT_EQ(f[37 + 16], 2);
    EXPECT_EQ(f[37 + 17], 3);
    EXPECT_EQ(bytes_t(f.begin() + 37 + 18, f.end()), (bytes_t{22, 0, 0, 0}));
}

TEST_F(SnapshotTest, ModuleDataIsLittleEndianAndSized) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "VALUES", 1, 0);
    ASSERT_EQ(snapshot_module_write_byte(m, 0x5A), 0);
    ASSERT_EQ(snapshot_module_write_word(m, 0x1234), 0);
    ASSERT_EQ(snapshot_module_write_dword(m, 0x89ABCDEF), 0);
    // The size counts the module's own header: 22 + 1 + 2 + 4 = 29. It is checked here before the
    // close, so the writers must keep it up to date as they go; the bytes in the file are checked
    // after the close.
    EXPECT_EQ(m->size, 29u);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    const bytes_t f = sched_read_file(path);
    ASSERT_EQ(f.size(), 37u + 29u);
    EXPECT_EQ(bytes_t(f.begin() + 37 + 18, f.begin() + 37 + 22), (bytes_t{29, 0, 0, 0}));
    // The values are packed without padding or type marks, low byte first: 0x1234 becomes 34 12
    // right behind the single byte 5A.
    EXPECT_EQ(bytes_t(f.begin() + 37 + 22, f.end()),
              (bytes_t{0x5A, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
}

TEST_F(SnapshotTest, EveryTypeRoundTrips) {
    const BYTE barr[3] = {1, 2, 3};
    const WORD warr[2] = {0xBEEF, 0x0102};
    std::vector<DWORD> darr(300);
    for (size_t i = 0; i < darr.size(); i++) {
        // Up to index 255 all four bytes of a value are equal, which would hide a wrong byte
        // order. From 256 on they differ: 256 * 0x01010101 cut to 32 bits is 0x01010100.
        darr[i] = static_cast<DWORD>(i * 0x01010101u);
    }
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "TYPES", 1, 0);
    EXPECT_EQ(snapshot_module_write_byte_array(m, barr, 3), 0);
    // A count of zero must succeed and add nothing; the size sum below has no term for it.
    EXPECT_EQ(snapshot_module_write_byte_array(m, barr, 0), 0);
    EXPECT_EQ(snapshot_module_write_word_array(m, warr, 2), 0);
    EXPECT_EQ(
        snapshot_module_write_dword_array(m, darr.data(), static_cast<unsigned int>(darr.size())),
        0);
    // A padded string has a fixed width and no length of its own. "ABCDEFG" is cut to "ABCD" and
    // "AB" is filled to "AB..", so the pair is read back below as 8 plain bytes.
    EXPECT_EQ(snapshot_module_write_padded_string(m, "ABCDEFG", '.', 4), 0);
    EXPECT_EQ(snapshot_module_write_padded_string(m, "AB", '.', 4), 0);
    EXPECT_EQ(snapshot_module_write_string(m, "hello"), 0);
    // A null string is valid input and must come back as null, not as an empty string. It takes 2
    // bytes in the file, while "hello" takes 8: the same 2 plus five characters and a terminator.
    EXPECT_EQ(snapshot_module_write_string(m, nullptr), 0);
    EXPECT_EQ(snapshot_module_write_byte(m, 0xFE), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0xFFFE), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0xFFFFFFFE), 0);
    // A second dword is written because 0xFFFFFFFE doesn't fit a signed int; the read into an int
    // below uses this 7 instead.
    EXPECT_EQ(snapshot_module_write_dword(m, 7), 0);
    // The terms follow the order of the writes: header, 3 bytes, 2 words, 300 dwords, two padded
    // strings of 4, "hello", the null string, then the four single values.
    EXPECT_EQ(m->size, 22u + 3 + 4 + 1200 + 8 + 8 + 2 + 1 + 2 + 4 + 4);
    snapshot_module_close(m);
    snapshot_close(s);

    s = open_c64();
    ASSERT_NE(s, nullptr);
    BYTE major, minor;
    m = snapshot_module_open(s, "TYPES", &major, &minor);
    ASSERT_NE(m, nullptr);
    BYTE b3[3];
    WORD w2[2];
    std::vector<DWORD> d(300);
    BYTE pad[8];
    // Nothing in the module tells one type from another, so the reads must follow the order and
    // widths of the writes exactly. One read too many or too few shifts all that come after it.
    EXPECT_EQ(snapshot_module_read_byte_array(m, b3, 3), 0);
    EXPECT_EQ(std::memcmp(b3, barr, 3), 0);
    EXPECT_EQ(snapshot_module_read_word_array(m, w2, 2), 0);
    EXPECT_EQ(w2[0], 0xBEEF);
    EXPECT_EQ(w2[1], 0x0102);
    EXPECT_EQ(snapshot_module_read_dword_array(m, d.data(), 300), 0);
    EXPECT_EQ(d, darr);
    EXPECT_EQ(snapshot_module_read_byte_array(m, pad, 8), 0);
    EXPECT_EQ(std::string(pad, pad + 8), "ABCDAB..");
    // The pointer starts with an allocated string, so the reader is tested on replacing an earlier
    // value. The second read then has to turn "hello" into null.
    char *text = lib_stralloc("old");
    EXPECT_EQ(snapshot_module_read_string(m, &text), 0);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(snapshot_module_read_string(m, &text), 0);
    EXPECT_EQ(text, nullptr);
    int i = 0;
    unsigned long ul = 0;
    // The values 0xFE and 0xFFFE have their top bit set, so a reader that sign-extended would
    // yield -2 for both.
    EXPECT_EQ(snapshot_module_read_byte_into_int(m, &i), 0);
    EXPECT_EQ(i, 0xFE);
    EXPECT_EQ(snapshot_module_read_word_into_int(m, &i), 0);
    EXPECT_EQ(i, 0xFFFE); // zero-extended
    EXPECT_EQ(snapshot_module_read_dword_into_ulong(m, &ul), 0);
    EXPECT_EQ(ul, 0xFFFFFFFEul);
    EXPECT_EQ(snapshot_module_read_dword_into_int(m, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(snapshot_module_read_byte(m, b3), -1); // module end
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);
}

TEST_F(SnapshotTest, ShortReadsFailWithoutMoving) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "SHORT", 1, 0);
    snapshot_module_write_word(m, 0x1234);
    snapshot_module_write_byte(m, 0x56);
    snapshot_module_close(m);
    // The second module puts more bytes right behind the first. Without it the end of the file
    // would stop the long reads, and a reader that ignored the module's size would still pass.
    m = snapshot_module_create(s, "NEXT", 1, 0);
    snapshot_module_write_dword(m, 0xAABBCCDD);
    snapshot_module_close(m);
    snapshot_close(s);

    s = open_c64();
    ASSERT_NE(s, nullptr);
    BYTE major, minor;
    m = snapshot_module_open(s, "SHORT", &major, &minor);
    ASSERT_NE(m, nullptr);
    WORD w = 0;
    DWORD dw = 0;
    BYTE arr[4];
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0x1234);
    // The position is 61: 37 bytes of file header, 22 of module header and the word just read. The
    // module ends at 62.
    const long pos = std::ftell(m->file);
    // One byte left: every wider read fails and leaves the position.
    EXPECT_EQ(snapshot_module_read_word(m, &w), -1);
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), -1);
    EXPECT_EQ(snapshot_module_read_byte_array(m, arr, 2), -1);
    // Array readers are bounded by bytes, not by elements: a single dword needs 4 bytes and only 1
    // is left.
    EXPECT_EQ(snapshot_module_read_dword_array(m, &dw, 1), -1);
    char *text = nullptr;
    EXPECT_EQ(snapshot_module_read_string(m, &text), -1);
    // A failed string read leaves an allocated empty string that the caller has to free. Null is
    // what a successful read of a null string gives, so the return value has to be checked to tell
    // failure from success.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    lib_free(text);
    EXPECT_EQ(std::ftell(m->file), pos);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(dw, 0u);
    BYTE b = 0;
    // The byte left over is still readable, which shows that the failed reads did not use it up or
    // put the module into an error state.
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x56);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, ModuleNamesMatchExactlyAndInAnyOrder) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    // "CIA10" stands before "CIA1", so a search that compared only the wanted name's length would
    // stop at the wrong module. "CIA1" appears twice to fix which one wins.
    const char *names[] = {"CIA10", "CIA1", "ABCDEFGHIJKLMNOP", "CIA1"};
    for (int i = 0; i < 4; i++) {
        // The minor version and the data byte both carry the index, so each module can be told
        // apart even when names repeat.
        snapshot_module_t *m = snapshot_module_create(s, names[i], 1, static_cast<BYTE>(i));
        snapshot_module_write_byte(m, static_cast<BYTE>(i));
        snapshot_module_close(m);
    }
    snapshot_close(s);

    s = open_c64();
    ASSERT_NE(s, nullptr);
    struct {
        const char *name;
        int found_minor; // -1: not found
    } const cases[] = {
        {"CIA1", 1},                           // not CIA10, and the first of the two
        {"CIA10", 0}, {"ABCDEFGHIJKLMNOP", 2}, // 16 characters: no terminator
        {"CIA", -1},  {"ABCDEFGHIJKLMNOPQ", -1}, {"VICII", -1},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        BYTE major = 0xFF, minor = 0xFF;
        // The searches don't follow the file order: "CIA10", the first module, is looked up after
        // "CIA1". Each search therefore has to start again from the first module, not from where
        // the last one ended.
        snapshot_module_t *m = snapshot_module_open(s, tc.name, &major, &minor);
        if (tc.found_minor < 0) {
            EXPECT_EQ(m, nullptr);
            // After a failed search the file stands at the first module again, offset 37, and the
            // snapshot stays usable for the next lookup.
            EXPECT_EQ(std::ftell(s->file), 37);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(minor, tc.found_minor);
        EXPECT_EQ(major, 1);
        BYTE b = 0xFF;
        EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
        EXPECT_EQ(b, tc.found_minor);
        EXPECT_EQ(snapshot_module_close(m), 0);
    }
    snapshot_close(s);
}

TEST_F(SnapshotTest, MachineAndSignatureChecks) {
    // The machine name must match in full, in both directions: "C6" doesn't open a "C64" file and
    // "C64" doesn't open a "C64DTV" file. A 16-character name fills its field without a terminator
    // and must still compare equal.
    struct {
        const char *written;
        const char *wanted;
        bool opens;
        bool message;
    } const cases[] = {
        {"C64", "C64", true, false},
        {"C128", "C64", false, true},
        {"C64", "C6", false, true},
        {"C64DTV", "C64", false, true},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", true, false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(std::string(tc.written) + " for " + tc.wanted);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, tc.written);
        ASSERT_NE(s, nullptr);
        snapshot_close(s);
        // The capture lives for one pass of the loop, so a message from an earlier case can't
        // satisfy a later one.
        sched_logcapture_t log;
        BYTE major = 0, minor = 0;
        s = snapshot_open(path.c_str(), &major, &minor, tc.wanted);
        EXPECT_EQ(s != nullptr, tc.opens);
        EXPECT_EQ(log.contains("SNAPSHOT: Wrong machine type."), tc.message);
        if (s != nullptr) {
            EXPECT_EQ(major, 1);
            snapshot_close(s);
        }
    }

    // A wrong signature is refused without a message.
    bytes_t f = sched_read_file(path);
    // The file is the one left by the last case, whose machine is not "C64" either. The empty log
    // below thus shows that the signature is checked first; otherwise the wrong machine would have
    // been reported.
    f[5] = 'X';
    ASSERT_TRUE(sched_write_file(path, f));
    sched_logcapture_t log;
    EXPECT_EQ(open_c64(), nullptr);
    EXPECT_EQ(log.text(), "");
}

// Damaged files: every case fails cleanly (the sanitizer build checks that
// nothing is read out of bounds).
TEST_F(SnapshotTest, DamagedFilesFailCleanly) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "FIRST", 1, 0);
    snapshot_module_write_dword(m, 0x11223344);
    snapshot_module_close(m);
    m = snapshot_module_create(s, "SECOND", 1, 0);
    snapshot_module_write_dword(m, 0x55667788);
    snapshot_module_close(m);
    snapshot_close(s);
    const bytes_t good = sched_read_file(path);
    // "FIRST" has its header at 37 and its data at 59 to 62; "SECOND" has its header at 63 and its
    // data at 85 to 88. The cut positions in the table rest on these offsets.
    ASSERT_EQ(good.size(), 37u + 26u + 26u);

    // Returns a copy of the intact file with one module's size field replaced. The field lies 18
    // bytes into the module header, low byte first, so a size of 5 is stored as 05 00 00 00.
    auto with_size = [&](size_t module_offset, DWORD size) {
        bytes_t f = good;
        for (int i = 0; i < 4; i++) {
            f[module_offset + 18 + i] = static_cast<unsigned char>(size >> (8 * i));
        }
        return f;
    };
    // Opening needs only the 37-byte file header, so a cut at 50 shows up at the module search and
    // a cut at 61, with two data bytes left, at the read. Sizes below 22 can't lead to the next
    // header; a size of 0 would keep a careless search on the same module forever.
    struct {
        const char *what;
        bytes_t file;
        bool opens;
        const char *module;
        bool module_found;
        bool read_ok;
    } const cases[] = {
        {"empty file", {}, false, nullptr, false, false},
        {"header cut in the signature", bytes_t(good.begin(), good.begin() + 10), false, nullptr,
         false, false},
        {"header cut in the machine name", bytes_t(good.begin(), good.begin() + 30), false, nullptr,
         false, false},
        {"cut inside the first module header", bytes_t(good.begin(), good.begin() + 50), true,
         "FIRST", false, false},
        {"cut inside the first module data", bytes_t(good.begin(), good.begin() + 61), true,
         "FIRST", true, false},
        {"size field past the end of the file", with_size(37, 0x7FFFFFF0), true, "FIRST", true,
         true},
        {"search past a size beyond the end", with_size(37, 0x7FFFFFF0), true, "SECOND", false,
         false},
        {"size field below the header size", with_size(37, 5), true, "SECOND", false, false},
        {"size field zero", with_size(37, 0), true, "SECOND", false, false},
        {"huge size field", with_size(37, 0xFFFFFFFF), true, "SECOND", false, false},
        {"second module cut", bytes_t(good.begin(), good.end() - 2), true, "SECOND", true, false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        ASSERT_TRUE(sched_write_file(path, tc.file));
        sched_logcapture_t log;
        s = open_c64();
        ASSERT_EQ(s != nullptr, tc.opens);
        if (s == nullptr) {
            continue;
        }
        BYTE major, minor;
        m = snapshot_module_open(s, tc.module, &major, &minor);
        ASSERT_EQ(m != nullptr, tc.module_found);
        if (m != nullptr) {
            DWORD dw = 0;
            // An oversized size field alone doesn't spoil this read, as the four data bytes are
            // really there.
            EXPECT_EQ(snapshot_module_read_dword(m, &dw) == 0, tc.read_ok);
            // Reading far past what the file holds fails as well.
            std::vector<BYTE> big(100000);
            // With the size 0x7FFFFFF0 the module's bound would allow these 100000 bytes, so the
            // failure has to come from the end of the file.
            EXPECT_EQ(snapshot_module_read_byte_array(m, big.data(),
                                                      static_cast<unsigned int>(big.size())),
                      -1);
            std::vector<DWORD> bigd(100000);
            EXPECT_EQ(snapshot_module_read_dword_array(m, bigd.data(),
                                                       static_cast<unsigned int>(bigd.size())),
                      -1);
            char *text = nullptr;
            // The result is left unchecked because it differs between the cases; the string is
            // freed whatever the outcome.
            snapshot_module_read_string(m, &text);
            lib_free(text);
            snapshot_module_close(m);
        }
        EXPECT_EQ(snapshot_close(s), 0);
    }
}

// Every truncation and every single-byte corruption of a small two-module file:
// opening, searching and reading must only ever fail, never read astray.
TEST_F(SnapshotTest, TruncationsAndCorruptionsSweep) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    snapshot_module_write_dword(m, 0x01020304);
    snapshot_module_write_string(m, "text");
    snapshot_module_close(m);
    m = snapshot_module_create(s, "CIA1", 2, 0);
    const BYTE regs[16] = {};
    snapshot_module_write_byte_array(m, regs, 16);
    snapshot_module_close(m);
    snapshot_close(s);
    const bytes_t good = sched_read_file(path);

    // Opens a file, looks up three names and reads from what it finds. Results are ignored, since
    // a damaged byte may or may not matter; what counts is that the calls return. "MISSING" makes
    // the search walk the whole chain of modules.
    auto exercise = [&](const bytes_t &file) {
        ASSERT_TRUE(sched_write_file(path, file));
        BYTE major, minor;
        snapshot_t *snap = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (snap == nullptr) {
            return;
        }
        for (const char *name : {"CIA1", "MAINCPU", "MISSING"}) {
            snapshot_module_t *mod = snapshot_module_open(snap, name, &major, &minor);
            if (mod == nullptr) {
                continue;
            }
            DWORD dw;
            char *text = nullptr;
            // The buffer is larger than the data of either module, so in the intact layout this
            // read asks for more than is left.
            BYTE arr[64];
            snapshot_module_read_dword(mod, &dw);
            snapshot_module_read_string(mod, &text);
            lib_free(text);
            snapshot_module_read_byte_array(mod, arr, sizeof(arr));
            snapshot_module_close(mod);
        }
        snapshot_close(snap);
    };
    sched_logcapture_t log; // keeps the expected complaints out of the output
    for (size_t len = 0; len < good.size(); len++) {
        SCOPED_TRACE(len);
        exercise(bytes_t(good.begin(), good.begin() + static_cast<long>(len)));
    }
    // The signature is skipped here because a change in it only makes the open fail. The five
    // values cover zero, one, both sides of the sign bit and the top of the range, and reach the
    // version, name, size and data bytes alike.
    for (size_t pos = SNAPSHOT_MAGIC_LEN; pos < good.size(); pos++) {
        for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            SCOPED_TRACE(pos);
            bytes_t f = good;
            f[pos] = v;
            exercise(f);
        }
    }
}

TEST_F(SnapshotTest, GzipCompressedSnapshotOpensLikePlain) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    snapshot_module_write_dword(m, 0xCAFEBABE);
    snapshot_module_close(m);
    snapshot_close(s);
    const bytes_t plain = sched_read_file(path);

    const std::string gzpath = dir.file("test.zsn.gz");
    gzFile gz = gzopen(gzpath.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, plain.data(), static_cast<unsigned int>(plain.size())),
              static_cast<int>(plain.size()));
    // The gzip stream is complete only after the close, so it has to come before the snapshot is
    // opened.
    ASSERT_EQ(gzclose(gz), Z_OK);

    BYTE major, minor;
    // The compressed file goes through the same call as a plain one, with no flag to announce it.
    s = snapshot_open(gzpath.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    DWORD dw = 0;
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0);
    EXPECT_EQ(dw, 0xCAFEBABEu);
    snapshot_module_close(m);
    EXPECT_EQ(snapshot_close(s), 0);
    // Only the two files remain: the temporary copy went with the close.
    EXPECT_EQ(dir.list().size(), 2u);
}

TEST_F(SnapshotTest, CreateFailsInAMissingDirectory) {
    // Creating a snapshot doesn't make missing parent directories; it returns null, as opening a
    // file that isn't there does.
    EXPECT_EQ(snapshot_create(dir.file("no/such/dir.zsn").c_str(), 1, 0, "C64"), nullptr);
    BYTE major, minor;
    EXPECT_EQ(snapshot_open(dir.file("missing.zsn").c_str(), &major, &minor, "C64"), nullptr);
}

} // namespace
