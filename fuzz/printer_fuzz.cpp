// Byte streams into the dot-matrix printer drivers (MPS-803 and NL-10) on each of the
// three printers, through an output that counts rows: no row longer than the page, and
// no byte feeding more paper than a played macro's worth of pages.
// Input: byte 0 picks the printer (bits 0-1), the driver (bit 2) and the secondary
// address (bit 3: 7); the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_machine.h"
#include "gfxoutputdrv/gfxoutput.h"
#include "log.h"
#include "printer.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"

namespace {

unsigned int maxcol[PRINTER_NUM];
unsigned int maxrow[PRINTER_NUM];
unsigned int col[PRINTER_NUM];
unsigned long rows[PRINTER_NUM];

int count_open(unsigned int prnr, output_parameter_t *p) {
    if (prnr >= PRINTER_NUM) {
        std::abort();
    }
    maxcol[prnr] = p->maxcol;
    maxrow[prnr] = p->maxrow;
    col[prnr] = 0;
    return 0;
}
void count_close(unsigned int) {}
int count_putc(unsigned int prnr, BYTE b) {
    if (b == 10) {
        rows[prnr]++;
        col[prnr] = 0;
    } else if (++col[prnr] > maxcol[prnr]) {
        std::abort(); // a row wider than the page
    }
    return 0;
}
int count_getc(unsigned int, BYTE *) {
    return 0;
}
int count_flush(unsigned int) {
    return 0;
}

void cleanup(void) {
    printer_shutdown();
    printer_resources_shutdown();
    gfxoutput_shutdown();
    resources_shutdown();
    log_close_all();
}

// A character ROM with varied glyphs, the identification and a few quote expansions.
std::vector<uint8_t> nl10_rom(void) {
    std::vector<uint8_t> rom(32768);
    uint32_t x = 12345;
    for (auto &b : rom) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    std::memcpy(&rom[15484], "STAR NL-10C VER 1.1\xff", 20);
    for (unsigned int i = 0; i < 64; i++) {
        const unsigned int offset = (i % 3 == 0) ? 0 : 20000 + i * 8;
        rom[17036 + 2 * i] = static_cast<uint8_t>(offset >> 8);
        rom[17036 + 2 * i + 1] = static_cast<uint8_t>(offset & 0xff);
        if (offset != 0) {
            rom[offset + 3] = 0xff;
        }
    }
    return rom;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    fuzz_sysfile_init();
    gfxoutput_early_init();
    printer_resources_init();
    static const output_select_t count = {"count",    count_open, count_close,
                                          count_putc, count_getc, count_flush};
    output_select_register(&count);
    resources_set_defaults();
    resources_set_value_string("Directory", fuzz_scratch_dir().c_str());
    fuzz_write_file("nl10-cbm", nl10_rom());
    std::vector<uint8_t> charset(512 * 7);
    for (size_t i = 0; i < charset.size(); i++) {
        charset[i] = static_cast<uint8_t>(i * 37) & 0xfc;
    }
    fuzz_write_file("mps803", charset);
    printer_init();
    resources_set_value_string("Printer4Output", "count");
    resources_set_value_string("Printer5Output", "count");
    resources_set_value_string("PrinterUserportOutput", "count");
    atexit(cleanup);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const unsigned int prnr = data[0] % 3;
    const char *driver = (data[0] & 4) ? "nl10" : "mps803";
    const unsigned int secondary = (data[0] & 8) ? 7 : 0;
    static const char *const settings[PRINTER_NUM] = {"Printer4Driver", "Printer5Driver",
                                                      "PrinterUserportDriver"};
    resources_set_value_string(settings[prnr], driver);
    printer_reset();
    if (driver_select_open(prnr, secondary) < 0) {
        return 0;
    }
    for (size_t i = 1; i < size; i++) {
        const unsigned long before = rows[prnr];
        driver_select_putc(prnr, secondary, data[i]);
        // A played macro holds at most 16 bytes, each (or each byte of a quote expansion inside it)
        // ejecting at most two pages.
        if (maxrow[prnr] != 0 && rows[prnr] - before > 100ul * maxrow[prnr]) {
            std::abort();
        }
    }
    driver_select_close(prnr, secondary);
    return 0;
}
