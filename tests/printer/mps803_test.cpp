// The ASCII and MPS-803 drivers: characters and bit images into the 480-dot line, the
// positioning commands, the character sets, clipping at the line's end, the system
// files, and page images with the palette.

#include "printer_testenv.h"

#include "gfxoutputdrv_decode.h"

namespace {

using printer_test::mps_glyph_row;
using printer_test::PrinterTest;

// Runs the MPS-803 driver on printer 0 with text output, so that a printed dot can be read back as
// a '*' in print.dump. Tests that need page images switch the output themselves.
class Mps803Test : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // The character set is written before the printers start, so that it is in place when the
        // driver looks for it.
        printer_test::write_file(tmp.file("mps803"), printer_test::mps_charset());
        start_printers();
        ASSERT_EQ(resources_set_value_string("Printer4Driver", "mps803"), 0);
        // The driver's line and flags live for the whole run: start from a clean line.
        job({15, 146, 17, 13});
        // The cleaning job has printed rows of its own; they must go, or they would come before
        // the rows of the test.
        std::remove("print.dump");
    }
    void TearDown() override {
        // A test may have changed either setting, so both are put back here before the base class
        // cleans up.
        resources_set_value_string("Printer4Driver", "ascii");
        resources_set_value_string("Printer4Output", "text");
        PrinterTest::TearDown();
    }
    // One job on printer 0; the dot rows it printed.
    std::vector<std::string> job(const std::vector<BYTE> &bytes, unsigned int secondary = 0) {
        EXPECT_EQ(driver_select_open(0, secondary), 0);
        for (BYTE b : bytes) {
            driver_select_putc(0, secondary, b);
        }
        driver_select_close(0, secondary);
        // The whole file is read, and later jobs append to it, so a test with several jobs removes
        // print.dump in between unless it wants the earlier rows too.
        return printer_test::rows_of(file("print.dump"));
    }
    // Whether the dots of character c lie at column `at` of a 7-row line (width 6 or 12).
    static bool glyph_at(const std::vector<std::string> &rows, unsigned int c, size_t at,
                         bool dbl = false) {
        // The rows are indexed without a check, so the caller must pass at least seven.
        for (unsigned int r = 0; r < 7; r++) {
            for (unsigned int col = 0; col < 6; col++) {
                // Bit 7 is the leftmost dot: column 0 reads bit 7 and column 5 reads bit 2.
                const bool ink = (mps_glyph_row(c, r) >> (7 - col)) & 1;
                for (unsigned int k = 0; k < (dbl ? 2u : 1u); k++) {
                    const size_t x = at + (dbl ? col * 2 + k : col);
                    // Dots beyond the end of a row are not compared, so a glyph cut off at the
                    // line's end can still match.
                    if (x < rows[r].size() && (rows[r][x] == '*') != ink) {
                        return false;
                    }
                }
            }
        }
        return true;
    }
    static size_t inked(const std::string &row) {
        size_t n = 0;
        for (char ch : row) {
            n += ch == '*';
        }
        return n;
    }
};

TEST_F(Mps803Test, CharacterAndCarriageReturnGiveSevenDotRowsAndThreeBlank) {
    const auto rows = job({'A', 13});
    // Seven rows of dots and three empty ones make up one line of print.
    ASSERT_EQ(rows.size(), 10u);
    for (unsigned int r = 0; r < 7; r++) {
        EXPECT_EQ(rows[r].size(), 480u);
    }
    EXPECT_TRUE(glyph_at(rows, 'A', 0));
    EXPECT_EQ(inked(rows[0].substr(6)), 0u);
    for (unsigned int r = 7; r < 10; r++) {
        EXPECT_TRUE(rows[r].empty());
    }
}

TEST_F(Mps803Test, EightyFirstCharacterPrintsTheFullLine) {
    // 80 characters of 6 dots fill the 480 columns exactly. The full line is not printed until
    // another character needs room.
    std::vector<BYTE> bytes(80, 'B');
    auto rows = job(bytes);
    EXPECT_TRUE(rows.empty());
    rows = job({'C'}); // the line is still unprinted; the next job's byte prints it
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_TRUE(glyph_at(rows, 'B', 0));
    // The last of the 80 characters starts at 79 * 6 = 474.
    EXPECT_TRUE(glyph_at(rows, 'B', 474));
}

TEST_F(Mps803Test, PositioningByCharacterAndByDot) {
    // Byte 16 with digits gives a character position, 6 dots each: 10 * 6 = 60, 7 * 6 = 42, 2 * 6
    // = 12. The 'x' is used up as the end of the number; printed, it would push the 'D' to 48.
    // Bytes 27, 16 give a dot column in two bytes, high byte first: 1 * 256 + 44 = 300.
    struct {
        std::vector<BYTE> bytes;
        size_t column;
    } cases[] = {
        {{16, '1', '0', 'D', 13}, 60},
        {{16, '7', 'x', 'D', 13}, 42}, // digits up to the first non-digit
        {{27, 16, 1, 44, 'D', 13}, 300},
        {{27, 'Q', 16, '0', '2', 'D', 13}, 12}, // another byte between cancels the dot address
    };
    for (const auto &c : cases) {
        std::remove("print.dump");
        const auto rows = job(c.bytes);
        ASSERT_GE(rows.size(), 7u);
        EXPECT_TRUE(glyph_at(rows, 'D', c.column)) << c.column;
        // Nothing may be inked left of the 'D'. In the case with 'Q' that byte may leave dots in
        // the first six columns, so there the check asks just that columns 6 to 11 are blank.
        EXPECT_EQ(inked(rows[0].substr(0, c.column)) + inked(rows[1].substr(0, c.column)),
                  c.bytes[0] == 27 && c.bytes[1] == 'Q'
                      ? inked(rows[0].substr(0, 6)) + inked(rows[1].substr(0, 6))
                      : 0u)
            << c.column;
    }
}

TEST_F(Mps803Test, BitImageColumnsAndRepeats) {
    // Byte 8 starts bit images, where a byte with bit 7 set is one column. Bit 6 is the top dot
    // and bit 0 the bottom one, so 129 inks row 6 alone.
    auto rows = job({8, 129, 15, 13});
    ASSERT_GE(rows.size(), 7u);
    for (unsigned int r = 0; r < 7; r++) {
        EXPECT_EQ(rows[r][0], r == 6 ? '*' : ' ') << r;
        EXPECT_EQ(inked(rows[r]), r == 6 ? 1u : 0u);
    }
    std::remove("print.dump");
    // 26 resets the column count: the column before it is not repeated.
    rows = job({8, 0xc0, 26, 3, 255, 15, 13});
    ASSERT_GE(rows.size(), 7u);
    // 0xc0 inks the top dot of column 0, and 26, 3, 255 fills columns 1 to 4. So row 0 has five
    // dots and the other rows four.
    EXPECT_EQ(rows[0].substr(0, 6), "***** ");
    for (unsigned int r = 1; r < 7; r++) {
        EXPECT_EQ(rows[r].substr(0, 6), " **** ") << r;
    }
}

TEST_F(Mps803Test, DoubleWidthAndTheSecondCharacterSet) {
    auto rows = job({14, 'A', 15, 'A', 13});
    ASSERT_GE(rows.size(), 7u);
    EXPECT_TRUE(glyph_at(rows, 'A', 0, true));
    // The double-width 'A' takes 12 columns, so the normal one after it starts at 12.
    EXPECT_TRUE(glyph_at(rows, 'A', 12));
    std::remove("print.dump");
    // Secondary address 7 prints from the second set until byte 13.
    rows = job({'A', 13, 'A', 13}, 7);
    ASSERT_EQ(rows.size(), 20u);
    // Characters from 256 up are the second set in the test's character data.
    EXPECT_TRUE(glyph_at(rows, 256 + 'A', 0));
    // The first line of print takes rows 0 to 9, so the second starts at row 10.
    const std::vector<std::string> second(rows.begin() + 10, rows.end());
    EXPECT_TRUE(glyph_at(second, 'A', 0));
    std::remove("print.dump");
    rows = job({145, 'E', 17, 'E', 18, 'E', 146, 'E', 13});
    EXPECT_TRUE(glyph_at(rows, 256 + 'E', 0));
    EXPECT_TRUE(glyph_at(rows, 'E', 6));
    for (unsigned int r = 0; r < 7; r++) {
        for (unsigned int col = 0; col < 6; col++) {
            const bool ink = (mps_glyph_row('E', r) >> (7 - col)) & 1;
            // Reversing turns over every dot of the 6 by 7 cell, blank ones included.
            EXPECT_EQ(rows[r][12 + col] == '*', !ink); // reversed
        }
    }
    EXPECT_TRUE(glyph_at(rows, 'E', 18));
}

TEST_F(Mps803Test, DotsPastTheLineEndAreClipped) {
    // A double-width character at 474 and a repeat at 478 reach past column 479.
    auto rows = job({27, 16, 1, 218, 14, 'F', 15, 13});
    ASSERT_GE(rows.size(), 7u);
    // The address is 1 * 256 + 218 = 474, so a 12-dot character would end at 485; its last six
    // columns are dropped and the row stays 480 long.
    EXPECT_EQ(rows[0].size(), 480u);
    std::remove("print.dump");
    rows = job({27, 16, 1, 222, 8, 26, 200, 255, 15, 'G', 13});
    ASSERT_GE(rows.size(), 7u);
    for (unsigned int r = 0; r < 7; r++) {
        EXPECT_EQ(rows[r].size(), 480u);
        // The address is 1 * 256 + 222 = 478, so of the long repeat just columns 478 and 479 fit.
        // The 'G' after it must not disturb them.
        EXPECT_EQ(rows[r].substr(476), "  **") << r;
    }
}

TEST_F(Mps803Test, CharsetFileSizes) {
    struct {
        size_t size;
        bool loads;
    } cases[] = {{3584, true}, {3586, true}, {3583, false}, {3585, false}, {0, false}};
    for (const auto &c : cases) {
        std::vector<BYTE> data;
        if (c.size == 3586) {
            data = {0x00, 0x10};
        }
        const auto cs = printer_test::mps_charset();
        data.insert(data.end(), cs.begin(), cs.end());
        // Cuts or fills the data to the size under test: 3583 loses the last byte and 3585 gains
        // one. The full set is 512 characters of 7 rows, 3584 bytes; 3586 has two more in front,
        // which the loader must skip for the 'A' to match.
        data.resize(c.size, 0x5a);
        printer_test::write_file(tmp.file("mps803"), data);
        log->clear();
        drv_mps803_init();
        EXPECT_EQ(log->contains("Could not load MPS-803 charset 'mps803'."), !c.loads) << c.size;
        std::remove("print.dump");
        const auto rows = job({'A', 13});
        ASSERT_GE(rows.size(), 7u);
        EXPECT_EQ(glyph_at(rows, 'A', 0), c.loads) << c.size;
        if (!c.loads) {
            // The sizes that load come first, so blank rows here show that a failed load clears
            // the earlier set instead of keeping it.
            EXPECT_EQ(inked(rows[0]) + inked(rows[3]), 0u);
        }
    }
}

TEST_F(Mps803Test, PageImageTakesThePaletteOrStaysBlackOnWhite) {
    ASSERT_EQ(resources_set_value_string("Printer4Output", "graphics"), 0);
    // The order of the cases matters: the last two files are refused, one for a value that is not
    // hexadecimal and one for a third colour, and must leave the colours of the second case in
    // force.
    struct {
        const char *palette; // nullptr: no file
        int result;
        std::array<BYTE, 3> ink, paper;
    } cases[] = {
        {nullptr, -1, {0, 0, 0}, {255, 255, 255}},
        {"# two colours\n10 20 30 0\nf0 e0 d0 f\n", 0, {0x10, 0x20, 0x30}, {0xf0, 0xe0, 0xd0}},
        {"zz 20 30 0\n", -1, {0x10, 0x20, 0x30}, {0xf0, 0xe0, 0xd0}}, // colours kept
        {"10 20 30 0\n1 2 3 0\n4 5 6 0\n", -1, {0x10, 0x20, 0x30}, {0xf0, 0xe0, 0xd0}},
    };
    for (const auto &c : cases) {
        if (c.palette != nullptr) {
            printer_test::write_text(tmp.file("mps803.zcr"), c.palette);
        }
        log->clear();
        EXPECT_EQ(drv_mps803_init(), c.result);
        EXPECT_EQ(log->contains("Cannot load palette file `mps803.zcr'."), c.result < 0);
        ASSERT_EQ(driver_select_open(0, 0), 0);
        driver_select_putc(0, 0, 'A');
        driver_select_putc(0, 0, 13);
        // The close completes the page. Numbering starts again with the next open, so each case
        // writes print.dump01.bmp anew.
        driver_select_close(0, 0);
        gfxoutputdrv_decode::decoded_image img;
        unsigned int bpp = 0;
        ASSERT_TRUE(gfxoutputdrv_decode::decode_bmp(file("print.dump01.bmp"), &img, &bpp));
        ASSERT_EQ(img.width, 480u);
        ASSERT_EQ(img.height, 594u);
        // Ten rows by eight dots take in the glyph, two columns of paper to its right and the
        // three blank rows below it.
        for (unsigned int r = 0; r < 10; r++) {
            for (unsigned int x = 0; x < 8; x++) {
                const bool ink = r < 7 && x < 6 && ((mps_glyph_row('A', r) >> (7 - x)) & 1);
                const auto px = img.at(x, r);
                const auto &want = ink ? c.ink : c.paper;
                EXPECT_EQ(px[0], want[0]);
                EXPECT_EQ(px[1], want[1]);
                EXPECT_EQ(px[2], want[2]);
            }
        }
    }
}

TEST_F(Mps803Test, AsciiDriverPassesBytesThrough) {
    ASSERT_EQ(resources_set_value_string("Printer4Driver", "ascii"), 0);
    const auto rows = job({'H', 'i', 13, 10, 0, 255});
    const auto bytes = file("print.dump");
    // The raw bytes are compared, not the rows: 13, 10, 0 and 255 must come through unchanged,
    // with nothing added at the close.
    EXPECT_EQ(bytes, (std::vector<BYTE>{'H', 'i', 13, 10, 0, 255}));
    (void)rows;
}

} // namespace
