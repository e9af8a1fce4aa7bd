// Path search and normalisation, and the character conversions.
#include <gtest/gtest.h>

#include <string>

#include "charset.h"
#include "crc32.h"
#include "findpath.h"
#include "framework_testutil.h"
#include "ioutil.h"
#include "lib.h"

namespace {

// Copies a returned string and frees it, so a call can be compared in one expression. A null
// result becomes "(null)", which the tests use to mean not found.
std::string take(char *s) {
    std::string r = s != nullptr ? s : "(null)";
    lib_free(s);
    return r;
}

} // namespace

TEST(FindPath, NormalisesNamesWithADirectory) {
    framework_tmpdir_t tmp;
    // Relative names are resolved against the current directory, so the test moves to a known one
    // and asks for its path.
    tmp.enter();
    char *cwd = ioutil_current_dir();
    std::string here = cwd;
    lib_free(cwd);
    // A ".." removes the component before it and has no effect at the root, so /a/b/../../../c
    // ends as /c. The last component is kept as it stands, even if it is ".." or ".". No b/c
    // exists in the fresh directory, so a name with a directory is returned without the file being
    // there.
    struct {
        const char *name;
        std::string want;
    } cases[] = {
        {"./a/../b/./c", here + "/b/c"}, {"/../x", "/x"},           {"/a/..", "/a/.."},
        {"/a//b///c", "/a/b/c"},         {"/a/b/../../../c", "/c"}, {"/a/./.", "/a/."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take(findpath(c.name, NULL, IOUTIL_ACCESS_R_OK)), c.want) << c.name;
    }
}

TEST(FindPath, SearchesAlongTheList) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("rom"), "x");
    // The second element ends in a slash, to check that joining the name does not double it.
    std::string list = "/nonexistent:" + tmp.path + "/";
    EXPECT_EQ(take(findpath("rom", list.c_str(), IOUTIL_ACCESS_R_OK)), tmp.path + "/rom");
    EXPECT_EQ(take(findpath("rom", "/nonexistent:/also-not", IOUTIL_ACCESS_R_OK)), "(null)");
    EXPECT_EQ(take(findpath("rom", NULL, IOUTIL_ACCESS_R_OK)), "(null)");
    // An over-long element is skipped, the next one still found.
    std::string longlist = std::string(5000, 'a') + ":" + tmp.path;
    EXPECT_EQ(take(findpath("rom", longlist.c_str(), IOUTIL_ACCESS_R_OK)), tmp.path + "/rom");
    // A name too long for the work buffer gives no result.
    std::string longname = "/" + std::string(5000, 'n');
    EXPECT_EQ(take(findpath(longname.c_str(), NULL, IOUTIL_ACCESS_R_OK)), "(null)");
}

// The letter cases trade places: 'A' goes to 0xc1 and 'a' to 0x41. The second argument of
// charset_p_toascii selects how control codes come out: with 1, 0x05 becomes 0x45, with 0 it
// becomes a dot, while 0x0d becomes a newline.
TEST(Charset, AsciiToPetsciiAndBack) {
    EXPECT_EQ(charset_p_topetcii('A'), 0xc1);
    EXPECT_EQ(charset_p_topetcii('a'), 0x41);
    EXPECT_EQ(charset_p_topetcii('`'), 0x40);
    EXPECT_EQ(charset_p_topetcii('{'), 0x5b);
    EXPECT_EQ(charset_p_topetcii('1'), '1');
    EXPECT_EQ(charset_p_toascii(0x0d, 0), 0x0a);
    EXPECT_EQ(charset_p_toascii(0x0d, 1), 0x4d);
    EXPECT_EQ(charset_p_toascii(0xc1, 0), 'A');
    EXPECT_EQ(charset_p_toascii(0x41, 0), 'a');
    EXPECT_EQ(charset_p_toascii(0xa0, 0), ' ');
    EXPECT_EQ(charset_p_toascii(0x40, 0), 0x40);
    EXPECT_EQ(charset_p_toascii(0x05, 1), 0x45);
    EXPECT_EQ(charset_p_toascii(0x05, 0), '.');
    EXPECT_EQ(charset_p_toascii(0x90, 0), '.');

    // A writable array, because the conversion is done in place.
    BYTE s[] = "Hello";
    charset_petconvstring(s, CONVERT_TO_PETSCII);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \xc8 escape.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s)), "\xc8"
                                                        "ELLO");
    charset_petconvstring(s, CONVERT_TO_ASCII);
    EXPECT_STREQ(reinterpret_cast<char *>(s), "Hello");
    charset_petconvstring(s, 7); // unknown rule: unchanged
    EXPECT_STREQ(reinterpret_cast<char *>(s), "Hello");
}

TEST(Charset, ScreenCodes) {
    EXPECT_EQ(charset_screencode_to_petcii(0x01), 0x41);
    EXPECT_EQ(charset_screencode_to_petcii(0x41), 0x61);
    EXPECT_EQ(charset_screencode_to_petcii(0x20), 0x20);
    // The offset depends on the range: 0x41 loses 0x40, 0x61 loses 0x20 and 0xc1 loses 0x80. 0xff
    // is an exception, giving 0x5e where subtracting 0x80 would give 0x7f.
    struct {
        BYTE in, out;
    } cases[] = {{0x41, 0x01}, {0x61, 0x41}, {0xa1, 0x61}, {0xc1, 0x41},
                 {0xff, 0x5e}, {0x20, 0x20}, {0x85, 0x85}};
    for (const auto &c : cases) {
        // The cast makes a failure print the code as a number and not as a character.
        EXPECT_EQ(charset_petcii_to_screencode(c.in, 0), c.out) << int(c.in);
    }
    BYTE *buf;
    unsigned int len;
    // The function allocates the buffer, which the caller frees; the length is 2 for "AB", so the
    // terminator is not counted.
    charset_petcii_to_screencode_line(reinterpret_cast<const BYTE *>("AB"), &buf, &len);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(buf[0], 0x01);
    lib_free(buf);
}

// 0xcbf43926 is the published CRC-32 check value for these nine digits. A missing file and a NULL
// name give 0, the same as empty input, so 0 alone does not tell them apart.
TEST(Crc32, MatchesTheStandardCheckValue) {
    EXPECT_EQ(crc32_buf("123456789", 9), 0xcbf43926ul);
    EXPECT_EQ(crc32_buf("", 0), 0ul);
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("c"), "123456789");
    EXPECT_EQ(crc32_file(tmp.file("c").c_str()), 0xcbf43926ul);
    EXPECT_EQ(crc32_file(tmp.file("none").c_str()), 0ul);
    EXPECT_EQ(crc32_file(NULL), 0ul);
}

TEST(Ioutil, HostWrappers) {
    framework_tmpdir_t tmp;
    framework_write_file(tmp.file("f"), "abc");
    EXPECT_EQ(ioutil_access(tmp.file("f").c_str(), IOUTIL_ACCESS_R_OK | IOUTIL_ACCESS_W_OK), 0);
    EXPECT_EQ(ioutil_access(tmp.file("f").c_str(), IOUTIL_ACCESS_F_OK), 0);
    EXPECT_EQ(ioutil_access(tmp.file("g").c_str(), IOUTIL_ACCESS_F_OK), -1);
    // Depends on the errno left by the failed access just above, so no other system call should
    // come between them.
    EXPECT_EQ(ioutil_errno(IOUTIL_ERRNO_ENOENT), 1);
    EXPECT_EQ(ioutil_errno(IOUTIL_ERRNO_EEXIST), 0);
    EXPECT_EQ(ioutil_errno(99), 0);
    EXPECT_EQ(ioutil_maxpathlen(), 4096u);
    // isdir starts at 1 so that the 0 expected below proves the call wrote it.
    unsigned int len = 0, isdir = 1;
    EXPECT_EQ(ioutil_stat(tmp.file("f").c_str(), &len, &isdir), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(isdir, 0u);
    EXPECT_EQ(ioutil_rename(tmp.file("f").c_str(), tmp.file("h").c_str()), 0);
    EXPECT_EQ(ioutil_mkdir(tmp.file("d").c_str(), 0700), 0);
    ioutil_dir_t *d = ioutil_opendir(tmp.path.c_str());
    ASSERT_NE(d, nullptr);
    int seen = 0;
    // Directory order is not fixed and other entries such as "." may appear, so the loop counts
    // the two known names: h, renamed from f, and d.
    for (char *name = ioutil_readdir(d); name != NULL; name = ioutil_readdir(d)) {
        if (std::string(name) == "h" || std::string(name) == "d") {
            seen++;
        }
    }
    ioutil_closedir(d);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(ioutil_opendir(tmp.file("none").c_str()), nullptr);
    EXPECT_EQ(ioutil_remove(tmp.file("h").c_str()), 0);
    // A deep current directory needs the buffer to grow past 128 bytes.
    std::string deep = tmp.path;
    // Thirty levels of ten characters add 300 to the path, and each must exist before the next can
    // be made.
    for (int i = 0; i < 30; i++) {
        deep += "/directory";
        ASSERT_EQ(ioutil_mkdir(deep.c_str(), 0700), 0);
    }
    tmp.enter();
    ASSERT_EQ(ioutil_chdir(deep.c_str()), 0);
    char *cwd = ioutil_current_dir();
    ASSERT_NE(cwd, nullptr);
    // canonical resolves symbolic links, so the comparison also holds where the temporary
    // directory is reached through one.
    EXPECT_EQ(std::string(cwd), std::filesystem::canonical(deep).string());
    lib_free(cwd);
}
