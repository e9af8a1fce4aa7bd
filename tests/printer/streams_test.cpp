// Hostile byte streams into both dot-matrix drivers on all three printers: every
// command cut at each of its parameters, counts of 0 and 65535, and random bytes.
// Rows never pass the page's width (the sanitizers watch the line and the band), and
// no interpreted byte ejects more than one NL-10 page.

#include "printer_testenv.h"

#include <random>

#include "printerdrv/drv_nl10.h"

namespace {

using printer_test::PrinterTest;

// Filled by count_open and count_putc and indexed by printer number: the widest row allowed, the
// pixels so far in the current row, and a flag shared by the three printers that stays set until
// run clears it.
unsigned int maxcol[PRINTER_NUM];
unsigned int col[PRINTER_NUM];
bool too_wide = false;

// The width limit comes from the driver's own output parameters, so one output can check both
// drivers although their pages differ in width.
int count_open(unsigned int prnr, output_parameter_t *p) {
    maxcol[prnr] = p->maxcol;
    col[prnr] = 0;
    return 0;
}
void count_close(unsigned int) {}
int count_putc(unsigned int prnr, BYTE b) {
    // Byte 10 ends a row and is not counted as a pixel. With maxcol 2432, the 2432nd pixel byte
    // still passes and the 2433rd sets too_wide.
    if (b == 10) {
        col[prnr] = 0;
    } else if (++col[prnr] > maxcol[prnr]) {
        too_wide = true;
    }
    return 0;
}
int count_getc(unsigned int, BYTE *) {
    return 0;
}
int count_flush(unsigned int) {
    return 0;
}

class StreamsTest : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // SetUp runs before each test, but the output may be registered only once per process. The
        // static description also outlives the fixture.
        static bool registered = false;
        if (!registered) {
            static const output_select_t out = {"count",    count_open, count_close,
                                                count_putc, count_getc, count_flush};
            output_select_register(&out);
            registered = true;
        }
        // The ROM is noise from a fixed seed, so glyph headers and tables hold arbitrary values,
        // yet a failure can be repeated.
        std::vector<BYTE> rom(32768);
        std::mt19937 gen(7);
        for (auto &b : rom) {
            b = static_cast<BYTE>(gen());
        }
        // These 128 bytes are 64 two-byte entries, high byte first: i = 0 gives 0x4e20 and i = 126
        // gives 0x5520.
        for (unsigned int i = 0; i < 128; i++) { // short quote expansions
            rom[17036 + i] = (i % 2 == 0) ? static_cast<BYTE>(0x4e + i / 16) : 0x20;
        }
        // 0xff ends an expansion. With one in every fourth byte, a text starting at a multiple of
        // four has at most three bytes, where pure noise could run on for long.
        for (unsigned int at = 0x4e20; at < 0x5800; at += 4) {
            rom[at + 3] = 0xff;
        }
        printer_test::write_file(tmp.file("nl10-cbm"), rom);
        printer_test::write_file(tmp.file("mps803"), printer_test::mps_charset());
        start_printers();
        for (const char *s : {"Printer4Output", "Printer5Output", "PrinterUserportOutput"}) {
            ASSERT_EQ(resources_set_value_string(s, "count"), 0);
        }
    }
    void TearDown() override {
        // The drivers go back first: leaving the NL-10 ends its open page, and that should still
        // happen while the counting output is selected.
        for (const char *s : {"Printer4Driver", "Printer5Driver", "PrinterUserportDriver"}) {
            resources_set_value_string(s, "ascii");
        }
        for (const char *s : {"Printer4Output", "Printer5Output", "PrinterUserportOutput"}) {
            resources_set_value_string(s, "text");
        }
        PrinterTest::TearDown();
    }
    // One job of `bytes` on every printer with the driver.
    void run(const char *driver, const std::vector<BYTE> &bytes, const std::string &what) {
        static const char *const settings[PRINTER_NUM] = {"Printer4Driver", "Printer5Driver",
                                                          "PrinterUserportDriver"};
        for (unsigned int prnr = 0; prnr < PRINTER_NUM; prnr++) {
            // A failing ASSERT leaves only this function, not the calling test, so the remaining
            // commands still run.
            ASSERT_EQ(resources_set_value_string(settings[prnr], driver), 0);
            ASSERT_EQ(driver_select_open(prnr, 0), 0);
            // Cleared after the driver change and the open, so rows from an earlier job's page end
            // do not count. It is checked after the close, so rows written by the close do.
            too_wide = false;
            for (BYTE b : bytes) {
                // The count is taken anew before each byte, so a long job may eject many pages as
                // long as no single byte ejects two.
                const unsigned long pages = drv_nl10_state(prnr)->pages;
                driver_select_putc(prnr, 0, b);
                ASSERT_LE(drv_nl10_state(prnr)->pages, pages + 1) << what << " byte " << int(b);
            }
            driver_select_close(prnr, 0);
            ASSERT_FALSE(too_wide) << driver << " " << what;
        }
    }
};

// Every command with its parameters; each is sent cut after every byte, and whole
// with parameters 0 and 255 (counts of 0 and 65535).
const std::vector<std::vector<BYTE>> nl10_commands = {
    {8, 0x81, 0xff},
    {9, 0x80, 0xc0},
    {11},
    {12},
    {14},
    {15},
    {16, '9', '9'},
    {26, 255, 0xff},
    {27, 16, 1, 223},
    {27, 18, 0x81},
    {27, '!', 0xff},
    {27, '%', 1, 0},
    {27, '&', 0, 32, 127, 0x7f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    {27, '*', 5, 0xff, 0xff},
    {27, '+', 0, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12},
    {27, '+', 1, 0},
    {27, '3', 255, 10},
    {27, 'A', 255, 10},
    {27, 'B', 1, 2, 3, 0, 11},
    {27, 'C', 0, 5},
    {27, 'D', 1, 200, 0, 27, ']', 1, 9},
    {27, 'J', 255},
    {27, 'K', 0xff, 0xff},
    {27, 'L', 0, 0, 'A'},
    {27, 'N', 255, 'A'},
    {27, 'Q', 255, 'A'},
    {27, 'R', 255},
    {27, 'S', 1, 'A'},
    {27, 'Y', 1, 0, 0xff},
    {27, 'Z', 2, 0, 0xff, 0xff},
    {27, 'h', 4, 'A', 'A'},
    {27, 'l', 255, 'A', 'A'},
    {27, 'p', 1, 'A'},
    {27, 'r', 255, 'A'},
    {27, 'x', 1, 27, 'S', 0, 'A', 27, 'h', 6, 'A'},
    {27, '~', 1, '0'},
    {27, ':', 0, 0, 0},
    {27, 64},
    {27, 255},
    {'"', 5, 130, 13},
};
// Laid out like nl10_commands. The 'A' in several entries prints a character after a mode or
// position change, when a row would be most likely to grow too wide.
const std::vector<std::vector<BYTE>> mps_commands = {
    {16, '9', '9', 'A'},
    {27, 16, 255, 255, 'A'},
    {8, 26, 255, 255, 15},
    {8, 26, 0, 0xff, 14},
    {14, 18, 'A', 146, 15},
    {145, 'A', 17, 'A'},
    {10, 13},
};

TEST_F(StreamsTest, CommandsCutAtEveryParameter) {
    for (const char *driver : {"nl10", "mps803"}) {
        // The name is turned into a std::string because == on two char pointers would compare
        // addresses.
        const auto &commands = std::string(driver) == "nl10" ? nl10_commands : mps_commands;
        for (const auto &cmd : commands) {
            // The last cut is the whole command. For {27, 'J', 255}, the first run sends 27, 'A',
            // 13, so the 'A' meant as text becomes the command byte.
            for (size_t cut = 1; cut <= cmd.size(); cut++) {
                std::vector<BYTE> bytes(cmd.begin(), cmd.begin() + cut);
                bytes.insert(bytes.end(), {'A', 13});
                run(driver, bytes,
                    "command " + std::to_string(cmd[0]) + "/" +
                        std::to_string(cmd.size() > 1 ? cmd[1] : 0) + " cut " +
                        std::to_string(cut));
            }
            for (BYTE fill : {0x00, 0xff}) {
                // Longer commands keep two bytes, so {27, 'K', ...} gets the count 0 or 65535 from
                // the fill. Commands of one or two bytes keep only the first: {27, 64} becomes 27
                // and four fill bytes, which makes the fill itself the command byte.
                std::vector<BYTE> bytes(cmd.begin(), cmd.begin() + (cmd.size() > 2 ? 2 : 1));
                bytes.insert(bytes.end(), 4, fill);
                bytes.insert(bytes.end(), {'A', 13});
                run(driver, bytes, "filled " + std::to_string(fill));
            }
        }
    }
}

TEST_F(StreamsTest, RandomBytes) {
    // The generator is seeded once and runs on through the rounds, so each round has different
    // bytes but every test run has the same ones. Even rounds go to the NL-10, odd ones to the
    // mps803.
    std::mt19937 gen(1234);
    for (int round = 0; round < 6; round++) {
        std::vector<BYTE> bytes(3000);
        for (auto &b : bytes) {
            b = static_cast<BYTE>(gen());
        }
        run(round % 2 ? "mps803" : "nl10", bytes, "random round " + std::to_string(round));
    }
    // The NL-10 rounds fed paper.
    EXPECT_GT(drv_nl10_state(0)->pages, 0u);
}

} // namespace
