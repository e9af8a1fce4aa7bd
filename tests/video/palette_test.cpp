// Palette files: the reader's table of good and bad files, and the writer's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "palette.h"
#include "video_testlog.h"

namespace {

// Palette files are written into a temporary directory of the test's own, loaded with palette_load
// or produced by palette_save, and the resulting entries, return values and log messages are
// compared. The helper write() stores a text and notes its path, and lines() builds valid entry
// lines to surround a faulty one. TearDown relies on that list of paths, because the directory can
// only be removed once it is empty.
class PaletteFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/zelm-palette-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        palette_init();
    }
    void TearDown() override {
        for (const auto &f : files) {
            // The table test writes the same name for every case, so its path is listed many
            // times. The first unlink removes the file and the failures of the others are ignored.
            unlink(f.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string write(const std::string &name, const std::string &text) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before a reader opens it. Binary mode keeps CR LF pairs as given.
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path;
    }
    static std::string lines(int count, const char *line = "12 34 56 7") {
        std::string s;
        for (int i = 0; i < count; i++) {
            s += line;
            s += "\n";
        }
        return s;
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(PaletteFile, ReaderTable) {
    struct file_case {
        const char *what;
        std::string text;
        int result;
        const char *message;
    };
    const file_case cases[] = {
        {"sixteen colours with comments", "# Zelm\n\n" + lines(8) + "   # comment\n" + lines(8), 0,
         "Loading palette"},
        {"CR LF line ends and blanks", lines(16, "  12 34 56 7 \r"), 0, nullptr},
        {"too few", lines(15), -1, ": too few entries, 15 found, 16 expected."},
        {"too many", lines(17), -1, ": too many entries, 16 expected."},
        {"dither 10", lines(15) + "00 00 00 10\n", -1, ", 16: invalid value 10."},
        {"red above FF", "100 00 00 0\n" + lines(15), -1, ", 1: invalid value 100."},
        {"negative value", "-1 00 00 0\n" + lines(15), -1, ", 1: invalid value"},
        {"comment after the numbers", lines(3) + "00 00 00 0 # black\n" + lines(12), -1,
         ", 4: garbage at end of line."},
        {"a letter", "zz 00 00 0\n" + lines(15), -1, ", 1: number expected."},
        {"three numbers", "00 00 00\n" + lines(15), -1, ", 1: number expected."},
        {"empty file", "", -1, "Could not read from palette file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("test.zcr", c.text);
        palette_t *p = palette_create(16, nullptr);
        palette_set_entry(p, 0, 1, 2, 3, 4);
        video_testlog log;
        EXPECT_EQ(palette_load(path.c_str(), p), c.result);
        // A null message means that only the result is checked for that case.
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        if (c.result == 0) {
            for (unsigned int i = 0; i < 16; i++) {
                EXPECT_EQ(p->entries[i].red, 0x12);
                EXPECT_EQ(p->entries[i].green, 0x34);
                EXPECT_EQ(p->entries[i].blue, 0x56);
                EXPECT_EQ(p->entries[i].dither, 7);
            }
        } else {
            // A failed load leaves the target as it was.
            EXPECT_EQ(p->entries[0].red, 1);
            EXPECT_EQ(p->entries[0].dither, 4);
        }
        palette_free(p);
    }
}

TEST_F(PaletteFile, NameWithoutExtensionAndMissingFile) {
    write("mine.zcr", lines(16));
    palette_t *p = palette_create(16, nullptr);
    // No file is called plain "mine", so success shows that the loader also tries the name with
    // .zcr added.
    EXPECT_EQ(palette_load((dir + "/mine").c_str(), p), 0);
    EXPECT_EQ(p->entries[15].blue, 0x56);
    EXPECT_EQ(palette_load((dir + "/absent").c_str(), p), -1);
    palette_free(p);
}

TEST_F(PaletteFile, LongLineDoesNotOverrun) {
    std::string text(5000, '1');
    // Sixteen good lines follow the 5000 digits, so the load cannot be failing for want of
    // entries.
    const std::string path = write("long.zcr", text + "\n" + lines(16));
    palette_t *p = palette_create(16, nullptr);
    EXPECT_EQ(palette_load(path.c_str(), p), -1);
    palette_free(p);
}

TEST_F(PaletteFile, SaveWritesHeaderAndEntries) {
    const char *names[] = {"Black", "Light Red"};
    palette_t *p = palette_create(2, names);
    palette_set_entry(p, 0, 0x00, 0x00, 0x00, 0x0);
    palette_set_entry(p, 1, 0xfe, 0x0a, 0xb3, 0xc);
    const std::string path = dir + "/saved.zcr";
    // palette_save creates this file without going through write(), so the path is listed by hand,
    // or rmdir would find the directory not empty.
    files.push_back(path);
    ASSERT_EQ(palette_save(path.c_str(), p), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The whole text is compared, which fixes the upper-case digits, two for a colour and one for
    // the dither, and the entry's name as a comment above its values.
    EXPECT_EQ(text.str(), "#\n# Zelm Palette file\n#\n"
                          "# Syntax:\n# Red Green Blue Dither\n#\n\n"
                          "# Black\n00 00 00 0\n\n"
                          "# Light Red\nFE 0A B3 C\n\n");

    // What was written reads back.
    palette_t *back = palette_create(2, nullptr);
    // The number of entries a file must have comes from the target palette, so a file of two
    // colours loads into a palette of two.
    EXPECT_EQ(palette_load(path.c_str(), back), 0);
    EXPECT_EQ(back->entries[1].red, 0xfe);
    EXPECT_EQ(back->entries[1].dither, 0xc);
    palette_free(back);

    EXPECT_EQ(palette_save((dir + "/no/such/dir.zcr").c_str(), p), -1);
    palette_free(p);
}

TEST(PaletteRecord, SetEntryBounds) {
    palette_t *p = palette_create(4, nullptr);
    EXPECT_EQ(palette_set_entry(p, 3, 1, 2, 3, 4), 0);
    // Four entries have the indices 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(palette_set_entry(p, 4, 1, 2, 3, 4), -1);
    EXPECT_EQ(palette_set_entry(nullptr, 0, 1, 2, 3, 4), -1);
    palette_free(p);
    // Freeing a null palette must do nothing.
    palette_free(nullptr);
}

} // namespace
