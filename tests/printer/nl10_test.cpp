// The NL-10 driver: pitch and margins, paper movement and page ends, downloaded
// characters, macros and quote mode, mappings, the drawing of characters, and the
// faults it must survive (no rows per line, empty bit images, margins past the page).

#include "printer_testenv.h"

#include <cstring>

#include "printerdrv/drv_nl10.h"

namespace {

using printer_test::PrinterTest;

// An output that keeps the rows a driver sends, for every printer.
struct rows_output {
    std::vector<std::string> rows[PRINTER_NUM];
    std::string row[PRINTER_NUM];
    int opens[PRINTER_NUM] = {0, 0, 0};
};
rows_output captured;

int rows_open(unsigned int prnr, output_parameter_t *p) {
    EXPECT_EQ(p->maxcol, 2432u);
    EXPECT_EQ(p->maxrow, 3172u);
    EXPECT_EQ(p->dpi_x, 300u);
    EXPECT_NE(p->palette, nullptr);
    captured.opens[prnr]++;
    return 0;
}
void rows_close(unsigned int) {}
int rows_putc(unsigned int prnr, BYTE b) {
    if (b == 10) {
        captured.rows[prnr].push_back(captured.row[prnr]);
        captured.row[prnr].clear();
    } else {
        captured.row[prnr].push_back(static_cast<char>(b));
    }
    return 0;
}
int rows_getc(unsigned int, BYTE *) {
    return 0;
}
int rows_flush(unsigned int) {
    return 0;
}

bool rows_registered = false;

constexpr unsigned int QUOTE_TABLE = 17036;

// The test ROM: identification, draft glyphs for characters 31, 65 and 66, and quote
// expansions for bytes 18 ("ZZ") and 19 (itself, then "Z").
std::vector<BYTE> nl10_rom(void) {
    std::vector<BYTE> rom(32768, 0);
    const char *id = "STAR NL-10C VER 1.1";
    std::memcpy(&rom[15484], id, 19);
    rom[15484 + 19] = 0xff;
    rom[65 * 12] = 0x0b; // rows 1-8, proportional 0-11
    rom[65 * 12 + 1] = 0xff;
    rom[66 * 12] = 0x8b; // one dot higher
    rom[66 * 12 + 1] = 0xff;
    rom[31 * 12] = 0x0b;
    rom[31 * 12 + 3] = 0x81;
    rom['Z' * 12 + 1] = 0x10;
    const auto entry = [&](unsigned int index, unsigned int offset, std::vector<BYTE> text) {
        rom[QUOTE_TABLE + 2 * index] = static_cast<BYTE>(0x80 | (offset >> 8));
        rom[QUOTE_TABLE + 2 * index + 1] = static_cast<BYTE>(offset & 0xff);
        text.push_back(0xff);
        std::copy(text.begin(), text.end(), rom.begin() + offset);
    };
    entry(18, 20000, {'Z', 'Z'});
    entry(19, 20010, {19, 'Z'});
    return rom;
}

class Nl10Test : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        if (!rows_registered) {
            static const output_select_t out = {"rows",    rows_open, rows_close,
                                                rows_putc, rows_getc, rows_flush};
            output_select_register(&out);
            rows_registered = true;
        }
        printer_test::write_file(tmp.file("nl10-cbm"), nl10_rom());
        drv_nl10_shutdown(); // every test starts with closed NL-10 printers
        start_printers();
        drv_nl10_reset();
        captured = rows_output();
        ASSERT_EQ(resources_set_value_string("Printer4Output", "rows"), 0);
        ASSERT_EQ(resources_set_value_string("Printer4Driver", "nl10"), 0);
    }
    void TearDown() override {
        resources_set_value_string("Printer4Driver", "ascii");
        PrinterTest::TearDown();
    }
    const nl10_t *st(unsigned int prnr = 0) { return drv_nl10_state(prnr); }
    void open(unsigned int secondary = 0) { ASSERT_EQ(driver_select_open(0, secondary), 0); }
    void send(const std::vector<BYTE> &bytes) {
        for (BYTE b : bytes) {
            driver_select_putc(0, 0, b);
        }
    }
    size_t rows() const { return captured.rows[0].size(); }
    // The first and last band rows with ink, or -1.
    std::pair<int, int> inked_rows(void) {
        int first = -1, last = -1;
        for (int r = 0; r < NL10_BAND_ROWS; r++) {
            const BYTE *row = drv_nl10_band_row(0, r);
            for (int x = 0; x < NL10_COLS; x++) {
                if (row[x]) {
                    if (first < 0) {
                        first = r;
                    }
                    last = r;
                    break;
                }
            }
        }
        return {first, last};
    }
};

TEST_F(Nl10Test, EightyPicaCharactersFillTheLine) {
    open();
    EXPECT_EQ(st()->pos_x, 16);
    send(std::vector<BYTE>(80, 'A'));
    EXPECT_EQ(st()->pos_x, 2416);
    EXPECT_EQ(st()->line_nr, 1);
    send({'A'});
    EXPECT_EQ(st()->line_nr, 2);
    EXPECT_EQ(st()->pos_x, 16 + 30);
    EXPECT_EQ(rows(), 2u + 48u);
    // Double width: 60 dots, by escape or by byte 14.
    send({13, 27, 'W', 1, 'A'});
    EXPECT_EQ(st()->pos_x, 16 + 60);
    send({27, 'W', '0', 'A', 14, 'A'});
    EXPECT_EQ(st()->pos_x, 16 + 60 + 30 + 60);
    // Positioning by column and by dot.
    send({16, '1', '0'});
    EXPECT_EQ(st()->pos_x, 316);
    send({27, 16, 1, 0});
    EXPECT_EQ(st()->pos_x, 5 * 256 + 16);
    send({27, 16, 2, 0});
    EXPECT_EQ(st()->pos_x, 2411);
}

TEST_F(Nl10Test, PaperMovesInStepsAndPagesEnd) {
    open();
    send({27, 'J', 216});
    EXPECT_EQ(rows(), 2u + 288u);
    EXPECT_EQ(st()->linespace, 36);
    EXPECT_EQ(st()->line_nr, 2);
    send({12});
    EXPECT_EQ(rows(), 3172u);
    EXPECT_EQ(st()->line_nr, 1);
    EXPECT_EQ(st()->pos_y_pix, 0);

    // Bottom margin 6: the first byte at line 61 ejects the page.
    send({27, 'N', 6});
    send(std::vector<BYTE>(59, 10));
    EXPECT_EQ(st()->line_nr, 60);
    send({'A'});
    EXPECT_EQ(rows(), 3172u + 2u + 59u * 48u);
    send({10, 'A'});
    EXPECT_EQ(rows(), 2u * 3172u);
    EXPECT_EQ(st()->line_nr, 1);
}

TEST_F(Nl10Test, DownloadedCharactersSurviveEscapeResetButNotAMachineReset) {
    open();
    std::vector<BYTE> def = {27, '&', 0, 'A', 'B', 0x0b, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    def.insert(def.end(), {0x1b, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // 'B' with faults
    send(def);
    EXPECT_EQ(st()->esc_ctr, 0);
    EXPECT_EQ(st()->char_ram[33 * 12], 0x0b);
    EXPECT_EQ(st()->char_ram[33 * 12 + 1], 0x80);
    EXPECT_EQ(st()->char_ram[34 * 12], 0x1b);
    EXPECT_EQ(st()->char_ram[34 * 12 + 2], 0x00); // the dot repeated in the next column
    EXPECT_TRUE(log->contains("Illegal dot col=2, row=1"));
    send({27, '%', 1, 0, 'A'});
    EXPECT_EQ(inked_rows(), std::make_pair(4, 6)); // one dot in the top row
    send({27, 64});
    EXPECT_EQ(st()->mode, 0);
    EXPECT_EQ(st()->char_ram[33 * 12 + 1], 0x80);
    drv_nl10_reset();
    EXPECT_EQ(st()->char_ram[33 * 12 + 1], 0x00);
}

TEST_F(Nl10Test, MacrosPlayOnceAndDoNotNest) {
    open();
    send({27, '+', 0, 'A', 'A', 30});
    EXPECT_EQ(st()->esc_ctr, 0);
    EXPECT_EQ(st()->col_nr, 0);
    send({27, '+', 1, 'x'});
    EXPECT_EQ(st()->col_nr, 2);
    EXPECT_EQ(st()->pos_x, 16 + 60);
    // A macro that plays the macro: the inner play does nothing.
    send({27, '+', 0, 'A', 27, '+', 1, 'y', 30});
    send({27, '+', 1, 'x'});
    EXPECT_EQ(st()->col_nr, 3);
    // Quote mode: byte 18 prints its expansion; byte 19's expansion holds 19 itself.
    send({'"', 18});
    EXPECT_EQ(st()->col_nr, 6);
    EXPECT_EQ(st()->mode & 0x8000, 0);
    send({19});
    EXPECT_EQ(st()->col_nr, 7);
    send({13, 18});
    EXPECT_NE(st()->mode & 0x8000, 0);
}

TEST_F(Nl10Test, ReopenedPrinterContinuesItsPage) {
    open();
    send({'A', 13});
    driver_select_close(0, 0);
    open();
    send({'A', 13});
    driver_select_close(0, 0);
    EXPECT_EQ(captured.opens[0], 1);
    EXPECT_EQ(st()->line_nr, 3);
    EXPECT_EQ(driver_select_formfeed(0), 0);
    EXPECT_EQ(rows(), 3172u);
}

TEST_F(Nl10Test, MappingsNationalSetsAndSlashedZero) {
    open(0);
    EXPECT_EQ(st()->mapping[65], 65);
    open(7);
    EXPECT_EQ(st()->mapping[65], 97);
    send({27, ']', 1});
    EXPECT_EQ(st()->mapping[65], 65);
    send({27, ']', 0, 145});
    EXPECT_EQ(st()->mapping[65], 65);
    send({27, 'R', 2});
    EXPECT_EQ(st()->mapping[64], 16);
    send({27, 'R', 9});
    EXPECT_TRUE(log->contains("does not exist"));
    EXPECT_EQ(st()->mapping_intl_id, 2);
    EXPECT_EQ(st()->mapping[64], 16);
    send({27, 'R', 0, 27, '~', 1});
    EXPECT_EQ(st()->mapping[48], 31);
    send({'0'});
    const BYTE *top = drv_nl10_band_row(0, 4);
    EXPECT_EQ(top[16 + 5], 1); // character 31's column 2, top dot (pica: column 2 at +5)
}

TEST_F(Nl10Test, DraftRowsFollowTheHeader) {
    open();
    send({'A'});
    EXPECT_EQ(inked_rows(), std::make_pair(4, 34));
    send({13});
    captured = rows_output();
    send({12, 'B'});
    EXPECT_EQ(inked_rows(), std::make_pair(0, 30));
}

TEST_F(Nl10Test, FaultsThatMustNotHangOrDivide) {
    open();
    // No rows per line with a bottom margin.
    send({27, '3', 0, 27, 'N', 6, 10, 10, 'A'});
    EXPECT_EQ(rows(), 0u);
    // A bit image of count 0 is no bit image.
    send({27, '2', 27, 'K', 0, 0, 'A'});
    EXPECT_EQ(st()->gfx_mode, 0);
    EXPECT_EQ(st()->col_nr, 2);
    // A top margin past the page's last line feeds to that line and stops there.
    const unsigned long pages = st()->pages;
    send({27, 'O', 27, 'r', 200, 'A'});
    EXPECT_EQ(st()->pages, pages);
    EXPECT_GE(st()->line_nr, 60);
    send({27, 'O', 12});
    EXPECT_EQ(st()->pages, pages + 1);
    // So does a vertical tab to a stop past the page's end.
    const size_t before = rows();
    send({27, 'B', 100, 200, 0, 11});
    EXPECT_EQ(st()->vtabs[0], 100);
    EXPECT_EQ(st()->vtabs[1], 200);
    EXPECT_EQ(st()->vtabs[2], 0);
    EXPECT_EQ(rows() - before, 2u + 65u * 48u);
    EXPECT_EQ(st()->pages, pages + 1);
    // At the last line the stop stays out of reach; a form feed still ejects.
    send({11});
    EXPECT_EQ(st()->pages, pages + 1);
    send({12});
    EXPECT_EQ(st()->pages, pages + 2);
    // Margins far right: dots are clipped, one line per byte.
    send({27, 'l', 255, 27, 'h', 2, 'A', 'A'});
    EXPECT_EQ(st()->esc_ctr, 0);
}

TEST_F(Nl10Test, RomFileSizesAndIdentification) {
    struct {
        size_t size;
        bool loads;
        bool valid;
    } cases[] = {{32768, true, true},
                 {32770, true, true},
                 {32767, false, false},
                 {32769, false, false},
                 {32768, true, false}};
    for (const auto &c : cases) {
        std::vector<BYTE> data;
        if (c.size == 32770) {
            data = {0, 0x80};
        }
        auto rom = nl10_rom();
        if (!c.valid && c.loads) {
            rom[15484] = 'X';
        }
        data.insert(data.end(), rom.begin(), rom.end());
        data.resize(c.size, 0);
        printer_test::write_file(tmp.file("nl10-cbm"), data);
        log->clear();
        const int result = drv_nl10_init();
        EXPECT_EQ(log->contains("Could not load NL-10 ROM file 'nl10-cbm'."), !c.loads) << c.size;
        EXPECT_EQ(log->contains("Invalid NL-10 ROM file."), c.loads && !c.valid) << c.size;
        EXPECT_EQ(result, c.loads ? -1 : -1) << "no palette file: start-up reports it";
        drv_nl10_reset();
        open();
        send({'A'});
        EXPECT_EQ(inked_rows().first, c.loads ? 4 : -1) << c.size;
        send({13});
    }
}

TEST_F(Nl10Test, UserPortPrinterHasItsOwnState) {
    ASSERT_EQ(resources_set_value_string("PrinterUserportOutput", "rows"), 0);
    ASSERT_EQ(resources_set_value_string("PrinterUserportDriver", "nl10"), 0);
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    printer_userport_init(nullptr);
    printer_userport_write_strobe(4);
    printer_userport_write_data('A');
    printer_userport_write_strobe(0);
    EXPECT_EQ(st(2)->col_nr, 1);
    EXPECT_EQ(st(0)->col_nr, 0);
    resources_set_value("PrinterUserport", 0);
    resources_set_value_string("PrinterUserportDriver", "ascii");
    resources_set_value_string("PrinterUserportOutput", "text");
}

} // namespace

namespace {

// A printer that leaves the NL-10 ends its page; the next driver opens the output anew.
TEST_F(Nl10Test, LeavingTheDriverEndsItsPage) {
    // Printer 1, which no other test leaves open.
    ASSERT_EQ(resources_set_value_string("Printer5Output", "rows"), 0);
    ASSERT_EQ(resources_set_value_string("Printer5Driver", "nl10"), 0);
    ASSERT_EQ(driver_select_open(1, 0), 0);
    driver_select_putc(1, 0, 'A');
    driver_select_close(1, 0);
    EXPECT_EQ(st(1)->isopen, 1);
    ASSERT_EQ(resources_set_value_string("Printer5Driver", "mps803"), 0);
    EXPECT_EQ(st(1)->isopen, 0);
    ASSERT_EQ(resources_set_value_string("Printer5Driver", "nl10"), 0);
    ASSERT_EQ(driver_select_open(1, 0), 0);
    driver_select_close(1, 0);
    EXPECT_EQ(captured.opens[1], 2);
    EXPECT_EQ(st(1)->pos_y_pix, 0);
    resources_set_value_string("Printer5Driver", "ascii");
    resources_set_value_string("Printer5Output", "text");
}

} // namespace
