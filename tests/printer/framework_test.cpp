// The printer framework and outputs: units 4 and 5 through the bus device table, the
// user-port strobe, driver and output selection, text device files and page images.

#include <filesystem>

#include "printer_testenv.h"

#include "gfxoutputdrv_decode.h"
#include "serial.h"

namespace {

using printer_test::PrinterTest;

// The bus operations of a unit, as the Kernal traps reach them.
struct unit_ops {
    // The table entry is looked up once, when the object is made, and the calls below go straight
    // through its function pointers, so the unit must be one the device table knows.
    serial_t *s;
    explicit unit_ops(unsigned int unit) : s(serial_device_get(unit)) {}
    // No file name is given, so the secondary address is all that the printer's open gets to go
    // by.
    int open(unsigned int sa) { return s->openf(nullptr, nullptr, 0, sa); }
    int write(BYTE b, unsigned int sa) { return s->putf(nullptr, b, sa); }
    int read(BYTE *b, unsigned int sa) { return s->getf(nullptr, b, sa); }
    int close(unsigned int sa) { return s->closef(nullptr, sa); }
};

// Building from the iterator range keeps zero bytes and the full length, so a comparison also
// notices extra bytes at the end.
std::string as_text(const std::vector<BYTE> &v) {
    return std::string(v.begin(), v.end());
}

TEST_F(PrinterTest, SerialUnitsOpenWriteCloseThroughTheDeviceTable) {
    start_printers();
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    ASSERT_EQ(resources_set_value("Printer5", 1), 0);
    serial_t *s4 = serial_device_get(4);
    ASSERT_NE(s4, nullptr);
    EXPECT_TRUE(s4->inuse);
    EXPECT_STREQ(s4->name, "Printer #4 device");
    EXPECT_EQ(s4->listenf, nullptr);

    unit_ops u4(4), u5(5);
    // A write to the closed unit 4 opens it first and prints.
    EXPECT_EQ(u4.write('H', 0), 0);
    EXPECT_TRUE(log->contains("Auto-opening printer #4."));
    EXPECT_EQ(u4.write('I', 0), 0);
    BYTE b = 0x55;
    // A read returns status 0x80 and leaves the caller's byte alone; b is preset to 0x55 so that
    // an overwritten byte would show.
    EXPECT_EQ(u4.read(&b, 0), 0x80);
    EXPECT_EQ(b, 0x55);

    // A second open of unit 5 is ignored with a message and succeeds.
    EXPECT_EQ(u5.open(0), 0);
    EXPECT_EQ(u5.open(0), 0);
    EXPECT_TRUE(log->contains("Open printer #5 while still open - ignoring."));
    EXPECT_EQ(u5.write('!', 0), 0);

    // The shared "print.dump" stays open until the last printer closes.
    EXPECT_EQ(u4.close(0), 0);
    EXPECT_EQ(u5.write('?', 0), 0);
    EXPECT_EQ(u5.close(0), 0);
    // Closing twice is not an error for the caller: the second close also returns 0 and leaves
    // nothing but a log message.
    EXPECT_EQ(u5.close(0), 0);
    EXPECT_TRUE(log->contains("Close printer #5 while being closed - ignoring."));
    // The file holds the bytes of both units in the order they were written: "HI" from unit 4, '!'
    // from unit 5, and '?' from unit 5 after unit 4 had closed.
    EXPECT_EQ(as_text(file("print.dump")), "HI!?");

    // A later job in the same run appends.
    EXPECT_EQ(u4.write('X', 0), 0);
    EXPECT_EQ(u4.close(0), 0);
    EXPECT_EQ(as_text(file("print.dump")), "HI!?X");

    // Detaching frees the unit.
    ASSERT_EQ(resources_set_value("Printer4", 0), 0);
    EXPECT_FALSE(serial_device_get(4)->inuse);
}

// A refused setting returns a negative value and keeps the one before it. Names are matched by
// case: "MPS803" and "Text" are refused here, while other tests set "mps803" and "text".
TEST_F(PrinterTest, SettingsRefuseUnknownNamesAndValues) {
    start_printers();
    const char *name = nullptr;
    EXPECT_LT(resources_set_value_string("Printer4Driver", "MPS803"), 0);
    resources_get_value("Printer4Driver", &name);
    EXPECT_STREQ(name, "ascii");
    EXPECT_LT(resources_set_value_string("Printer4Output", "Text"), 0);
    EXPECT_LT(resources_set_value("Printer4", 2), 0);
    // Preset to a value the setting cannot have, so a lookup that stores nothing would fail the
    // check for 0.
    int v = -1;
    resources_get_value("Printer4", &v);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(serial_device_get(4)->inuse);
    EXPECT_LT(resources_set_value("Printer4TextDevice", 3), 0);
    EXPECT_EQ(resources_set_value_string("Printer5Driver", "nl10"), 0);
    EXPECT_EQ(resources_set_value_string("Printer5Driver", "ascii"), 0);
}

TEST_F(PrinterTest, DriverChangeOnAnOpenPrinterWaitsForItsClose) {
    start_printers();
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    unit_ops u4(4);
    ASSERT_EQ(u4.open(0), 0);
    ASSERT_EQ(u4.write('A', 0), 0);
    // Still the ASCII driver and the text output until the close.
    ASSERT_EQ(resources_set_value_string("Printer4Driver", "mps803"), 0);
    ASSERT_EQ(resources_set_value_string("Printer4Output", "graphics"), 0);
    ASSERT_EQ(u4.write('B', 0), 0);
    ASSERT_EQ(u4.close(0), 0);
    // The 'B' was written after both settings had changed, yet it lands in the text file as a
    // plain byte, next to the 'A'.
    EXPECT_EQ(as_text(file("print.dump")), "AB");
    // The next job uses the MPS-803 and page images.
    ASSERT_EQ(u4.write('A', 0), 0);
    // The MPS-803 driver collects dots in a line and prints it at byte 13. Without this byte the
    // 'A' would stay in that line past the close and no page would be made.
    ASSERT_EQ(u4.write(13, 0), 0);
    ASSERT_EQ(u4.close(0), 0);
    EXPECT_FALSE(file("print.dump01.bmp").empty());
    resources_set_value_string("Printer4Driver", "ascii");
    resources_set_value_string("Printer4Output", "text");
}

// Kept at namespace level because the callback is a plain function that carries no state of its
// own; a test sets it to 0 before it counts.
unsigned int busy_pulses = 0;
void count_busy(unsigned int b) {
    // Only a nonzero busy value counts, so a call that takes the signal back to 0 does not count
    // as a second pulse.
    if (b) {
        busy_pulses++;
    }
}

TEST_F(PrinterTest, UserPortPrintsOncePerFallingStrobe) {
    start_printers();
    printer_userport_init(count_busy);
    busy_pulses = 0;
    // The strobe is raised while the printer is still off. The level is kept, so the first write
    // of 0 below is already a falling edge.
    printer_userport_write_strobe(4);
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    printer_userport_write_data('Q');
    printer_userport_write_strobe(0);
    printer_userport_write_strobe(0); // held low: nothing more
    printer_userport_write_data('R');
    // The strobe is still low from 'Q', so 'R' just waits on the data lines. Raising it prints
    // nothing either; the next drop to 0 prints 'R' as the second byte.
    printer_userport_write_strobe(0);
    printer_userport_write_strobe(4);
    printer_userport_write_strobe(0);
    EXPECT_EQ(busy_pulses, 2u);
    // Off: edges are remembered but print nothing.
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    printer_userport_write_strobe(4);
    printer_userport_write_strobe(0);
    EXPECT_EQ(as_text(file("print.dump")), "QR");
    // Takes the callback out again, so later tests do not count into busy_pulses.
    printer_userport_init(nullptr);
}

// The user-port printer opens its output at the first byte it prints, with the settings
// in force then, whatever order they were given in.
TEST_F(PrinterTest, UserPortOutputIsOpenedAtTheFirstByteByTheSettingThen) {
    start_printers();
    printer_userport_write_strobe(4);
    // The printer is switched on before its file is named, on purpose: an output opened at this
    // point would go to "print.dump", which must not exist at the end of this part.
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    ASSERT_EQ(resources_set_value_string("PrinterTextDevice1", tmp.file("f.txt").c_str()), 0);
    printer_userport_write_data('F');
    printer_userport_write_strobe(0);
    printer_userport_write_strobe(4);
    // Switching the printer off closes its text file, so the byte can be read back on the next
    // line.
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(as_text(file("f.txt")), "F");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("print.dump")));

    // Switched off and on, with another file named while it was closed.
    ASSERT_EQ(resources_set_value("PrinterUserport", 1), 0);
    ASSERT_EQ(resources_set_value_string("PrinterTextDevice1", tmp.file("g.txt").c_str()), 0);
    printer_userport_write_data('G');
    printer_userport_write_strobe(0);
    printer_userport_write_strobe(4);
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(as_text(file("g.txt")), "G");
    // The first file must still hold just its own byte: the second session has neither added to it
    // nor emptied it.
    EXPECT_EQ(as_text(file("f.txt")), "F");
    resources_set_value_string("PrinterTextDevice1", "print.dump");
}

TEST_F(PrinterTest, FailingUserPortOpenIsLoggedOnceAndRetriedAtTheNextByte) {
    start_printers();
    printer_userport_init(count_busy);
    busy_pulses = 0;
    printer_userport_write_strobe(4);
    resources_set_value_string("PrinterTextDevice1", tmp.file("no/such/dir/print.dump").c_str());
    // Switching on succeeds and logs nothing although the directory does not exist, because the
    // file is not touched before a byte is printed.
    EXPECT_EQ(resources_set_value("PrinterUserport", 1), 0);
    int on = -1;
    resources_get_value("PrinterUserport", &on);
    EXPECT_EQ(on, 1);
    EXPECT_FALSE(log->contains("Couldn't open the userport printer."));
    // The strobe is high when the loop starts and is raised again after each byte, so both 'X' and
    // 'Y' get a falling edge and so an attempt to print.
    for (BYTE b : {'X', 'Y'}) {
        printer_userport_write_data(b);
        printer_userport_write_strobe(0);
        printer_userport_write_strobe(4);
    }
    const std::string text = log->text();
    // The first and the last match being at the same place rules out a second message. It would
    // also hold with no message at all, as both searches then give npos, which is why the next
    // check is needed.
    EXPECT_EQ(text.find("Couldn't open the userport printer."),
              text.rfind("Couldn't open the userport printer."))
        << text;
    EXPECT_NE(text.find("Couldn't open the userport printer."), std::string::npos);
    EXPECT_EQ(busy_pulses, 0u) << "nothing printed";

    // A file that can be opened: the next byte is printed.
    resources_set_value_string("PrinterTextDevice1", "print.dump");
    // The new name is picked up without switching the printer off and on. The file then holds "Z"
    // alone: 'X' and 'Y' were lost, not saved up for later.
    printer_userport_write_data('Z');
    printer_userport_write_strobe(0);
    printer_userport_write_strobe(4);
    ASSERT_EQ(resources_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(as_text(file("print.dump")), "Z");
    EXPECT_EQ(busy_pulses, 1u);
    printer_userport_init(nullptr);
}

TEST_F(PrinterTest, TextDeviceNamedWithAPipeIsAPlainFile) {
    start_printers();
    // Text devices are counted from 0, so 1 selects the second one. Its name is not set here, so
    // the "|lpr" below is the name it starts with.
    ASSERT_EQ(resources_set_value("Printer4TextDevice", 1), 0);
    ASSERT_EQ(resources_set_value("Printer4", 1), 0);
    unit_ops u4(4);
    ASSERT_EQ(u4.write('Z', 0), 0);
    ASSERT_EQ(u4.close(0), 0);
    EXPECT_EQ(as_text(file("|lpr")), "Z");
    resources_set_value("Printer4TextDevice", 0);
}

// Three rows into the graphics output of a 594-row page give one page at close.
TEST_F(PrinterTest, GraphicsOutputPadsThePageAndNumbersPages) {
    start_printers();
    ASSERT_EQ(resources_set_value_string("Printer4Output", "graphics"), 0);
    // A page 8 dots wide and 594 rows high. This test calls the output directly, without a driver,
    // so it has to supply the page size itself.
    output_parameter_t param = {8, 594, 100, 100, nullptr};
    ASSERT_EQ(output_select_open(0, &param), 0);
    for (const char *row : {"*  *", "****", "*"}) {
        for (const char *p = row; *p; p++) {
            output_select_putc(0, static_cast<BYTE>(*p));
        }
        // Byte 10 ends a row; the dots not given, such as the last seven of "*", become paper.
        output_select_putc(0, 10);
    }
    output_select_close(0);
    gfxoutputdrv_decode::decoded_image img;
    unsigned int bpp = 0;
    ASSERT_TRUE(gfxoutputdrv_decode::decode_bmp(file("print.dump01.bmp"), &img, &bpp));
    ASSERT_EQ(img.width, 8u);
    ASSERT_EQ(img.height, 594u);
    const char *expect[] = {"*  *    ", "****    ", "*       "};
    for (unsigned int y = 0; y < 594; y++) {
        for (unsigned int x = 0; x < 8; x++) {
            // The test for y < 3 must come first, since expect has just three entries.
            const bool ink = y < 3 && expect[y][x] == '*';
            EXPECT_EQ(img.at(x, y)[0], ink ? 0 : 255) << x << "," << y;
        }
    }

    // Ten one-row pages: the tenth is "10".
    param.maxrow = 1;
    ASSERT_EQ(output_select_open(0, &param), 0);
    for (int i = 0; i < 10; i++) {
        output_select_putc(0, '*');
        output_select_putc(0, 10);
    }
    output_select_close(0);
    EXPECT_FALSE(file("print.dump09.bmp").empty());
    EXPECT_FALSE(file("print.dump10.bmp").empty());
    EXPECT_TRUE(file("print.dump11.bmp").empty());
    resources_set_value_string("Printer4Output", "text");
}

TEST_F(PrinterTest, PageFileThatCannotBeCreatedDropsItsRowsAndRetries) {
    start_printers();
    ASSERT_EQ(resources_set_value_string("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resources_set_value_string("PrinterTextDevice1", "sub/page"), 0);
    output_parameter_t param = {4, 2, 100, 100, nullptr};
    ASSERT_EQ(output_select_open(0, &param), 0);
    output_select_putc(0, '*');
    output_select_putc(0, 10); // "sub/page01" cannot be made
    EXPECT_TRUE(log->contains("Cannot create page file"));
    // The directory is made between the two rows, so the first page file cannot be created and the
    // second can. The failed page still uses up its number, which makes the next one 02.
    ASSERT_EQ(mkdir(tmp.file("sub").c_str(), 0700), 0);
    output_select_putc(0, '*');
    output_select_putc(0, 10); // "sub/page02"
    output_select_close(0);
    gfxoutputdrv_decode::decoded_image img;
    unsigned int bpp = 0;
    ASSERT_TRUE(gfxoutputdrv_decode::decode_bmp(file("sub/page02.bmp"), &img, &bpp));
    EXPECT_EQ(img.height, 2u);
    // Row 0 is the '*' sent after the directory was made, and row 1 is padding added at the close.
    // Had the dropped row been kept, both rows would start with ink.
    EXPECT_EQ(img.at(0, 0)[0], 0);
    EXPECT_EQ(img.at(0, 1)[0], 255);
    resources_set_value_string("Printer4Output", "text");
    resources_set_value_string("PrinterTextDevice1", "print.dump");
}

} // namespace
