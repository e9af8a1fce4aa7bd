// The graphics output: a dot-matrix driver's rows of characters ("*" ink, anything
// else paper) become pixel rows of BMP page images, numbered 01, 02, ... after the
// printer's text device name. A page file that cannot be created is logged; its rows
// are dropped and the next row tries again.

#include <cstring>
#include <vector>

#include "gfxoutputdrv/gfxoutput.h"
#include "lib.h"
#include "log.h"
#include "palette.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "screenshot.h"

namespace {

// Collects characters into one row buffer per printer and hands each finished row to the BMP
// driver. Opening a job only prepares the name and the page size; the first line feed creates the
// page file. Each line feed then writes the buffer through convert_line, which the BMP driver
// calls back for pixels, and blanks it again. A page closes itself once its height is reached, and
// the next line feed starts another. A null filename means no job is open, while isopen tells
// whether a page file is.
struct output_gfx_s {
    gfxoutputdrv_t *gfxoutputdrv;
    screenshot_t screenshot;
    std::vector<char> line;
    char *filename;
    int isopen;
    unsigned int line_pos;
    unsigned int line_no;
};
typedef struct output_gfx_s output_gfx_t;

output_gfx_t output_gfx[PRINTER_NUM];
// Tells convert_line whose row to read, since the callback receives only the screenshot. It has to
// be set before each write to the BMP driver.
unsigned int current_prnr = 0;
palette_t *default_palette = nullptr; // black ink on white paper
log_t gfx_log = LOG_ERR;

void convert_line(screenshot_t *screenshot, BYTE *data, unsigned int line, unsigned int mode) {
    (void)line;
    const output_gfx_t &o = output_gfx[current_prnr];
    // Limits the copy to the shorter of page width and row buffer, so neither is overrun.
    const unsigned int width = screenshot->width < o.line.size()
                                   ? screenshot->width
                                   : static_cast<unsigned int>(o.line.size());
    switch (mode) {
    case SCREENSHOT_MODE_PALETTE:
        for (unsigned int i = 0; i < width; i++) {
            data[i] = o.line[i] == '*' ? 0 : 1;
        }
        break;
    case SCREENSHOT_MODE_RGB32:
        for (unsigned int i = 0; i < width; i++) {
            // Ink is palette entry 0 and paper entry 1, so a palette supplied by the driver must
            // keep that order. Each pixel takes four bytes.
            const palette_entry_t &e = screenshot->palette->entries[o.line[i] == '*' ? 0 : 1];
            data[i * 4] = e.red;
            data[i * 4 + 1] = e.green;
            data[i * 4 + 2] = e.blue;
            data[i * 4 + 3] = 0;
        }
        break;
    default:
        log_error(LOG_ERR, "Invalid mode %i.", mode);
        break;
    }
}

palette_t *black_on_white(void) {
    if (default_palette == nullptr) {
        static const char *names[] = {"Black", "White"};
        default_palette = palette_create(2, names);
        palette_set_entry(default_palette, 0, 0, 0, 0, 0);
        palette_set_entry(default_palette, 1, 255, 255, 255, 0);
    }
    return default_palette;
}

// Advances the two digits at the end of the name in place, with a carry: "prngfx09" first becomes
// "prngfx0:", then "prngfx10".
void next_page_name(char *stem) {
    const size_t len = std::strlen(stem);
    if (len < 2) {
        return;
    }
    stem[len - 1]++;
    if (stem[len - 1] > '9') {
        stem[len - 1] = '0';
        stem[len - 2]++;
    }
}

// Without an open page the row is just cleared, which is how rows are dropped after a failed page
// start.
void write_row(unsigned int prnr) {
    output_gfx_t &o = output_gfx[prnr];
    if (o.isopen) {
        current_prnr = prnr;
        o.gfxoutputdrv->write(&o.screenshot);
    }
    std::fill(o.line.begin(), o.line.end(), ' ');
    o.line_pos = 0;
    if (o.isopen) {
        o.line_no++;
        // With a height of 3, the third row raises line_no to 3 and closes the page at once, so a
        // full page needs no further call.
        if (o.line_no >= o.screenshot.height) {
            o.gfxoutputdrv->close(&o.screenshot);
            o.isopen = 0;
        }
    }
}

// Starts the next page file; a failure is logged and the row goes nowhere.
void open_page(unsigned int prnr) {
    output_gfx_t &o = output_gfx[prnr];
    // The number advances before the open, so a job named with "00" starts at 01. A failed attempt
    // uses up its number too.
    next_page_name(o.filename);
    if (o.gfxoutputdrv->open(&o.screenshot, o.filename) < 0) {
        log_error(gfx_log, "Cannot create page file `%s'; the row is dropped.", o.filename);
        return;
    }
    o.isopen = 1;
    o.line_no = 0;
    o.line_pos = 0;
}

int output_graphics_open(unsigned int prnr, output_parameter_t *param) {
    if (prnr >= PRINTER_NUM || param == nullptr) {
        return -1;
    }
    output_gfx_t &o = output_gfx[prnr];
    o.gfxoutputdrv = gfxoutput_get_driver("BMP");
    if (o.gfxoutputdrv == nullptr) {
        return -1;
    }
    // This must precede the clearing of the screenshot below, which the open page still needs for
    // its close.
    if (o.isopen) { // an unfinished page of an earlier job ends first
        o.gfxoutputdrv->close(&o.screenshot);
        o.isopen = 0;
    }
    static const char *const device_settings[PRINTER_NUM] = {
        "Printer4TextDevice", "Printer5TextDevice", "PrinterUserportTextDevice"};
    int device = 0;
    resources_get_value(device_settings[prnr], &device);
    const char *name = nullptr;
    // The setting counts from 0 but the resource names from 1, so a value of 0 reads
    // PrinterTextDevice1. Without a usable name, "prngfx" is used.
    if (resources_get_sprintf("PrinterTextDevice%d", &name, device + 1) < 0) {
        name = nullptr;
    }
    lib_free(o.filename);
    o.filename = lib_msprintf("%s00", (name != nullptr && name[0] != '\0') ? name : "prngfx");

    std::memset(&o.screenshot, 0, sizeof(o.screenshot));
    o.screenshot.width = param->maxcol;
    o.screenshot.height = param->maxrow;
    o.screenshot.dpi_x = param->dpi_x;
    o.screenshot.dpi_y = param->dpi_y;
    o.screenshot.palette = param->palette != nullptr ? param->palette : black_on_white();
    o.screenshot.y_offset = 0;
    o.screenshot.convert_line = convert_line;
    // At least one column is kept even for a zero width, because output_graphics_putc stores into
    // the buffer without checking for an empty one.
    o.line.assign(param->maxcol > 0 ? param->maxcol : 1, ' ');
    o.isopen = 0;
    o.line_pos = 0;
    o.line_no = 0;
    return 0;
}

void output_graphics_close(unsigned int prnr) {
    if (prnr >= PRINTER_NUM) {
        return;
    }
    output_gfx_t &o = output_gfx[prnr];
    // Writes the pending row and then blank rows until write_row closes the page, so the image
    // gets its full height. Characters still waiting with no page open are not written.
    if (o.isopen) {
        write_row(prnr);
        while (o.isopen) {
            write_row(prnr);
        }
    }
    lib_free(o.filename);
    o.filename = nullptr;
}

int output_graphics_putc(unsigned int prnr, BYTE b) {
    if (prnr >= PRINTER_NUM || output_gfx[prnr].filename == nullptr) {
        return -1;
    }
    output_gfx_t &o = output_gfx[prnr];
    if (b != 10) {
        o.line[o.line_pos] = static_cast<char>(b);
        // The position stops at the last column, so surplus characters overwrite it: with three
        // columns, "abcd" leaves "abd".
        if (o.line_pos + 1 < o.line.size()) {
            o.line_pos++;
        }
        return 0;
    }
    // Pages are created only when a row is complete, so a job without a line feed leaves no file.
    if (!o.isopen) {
        open_page(prnr);
    }
    write_row(prnr);
    return 0;
}

int output_graphics_getc(unsigned int prnr, BYTE *b) {
    (void)prnr;
    (void)b;
    return 0;
}

int output_graphics_flush(unsigned int prnr) {
    (void)prnr;
    return 0;
}

} // namespace

int output_graphics_init_resources(void) {
    // Static, so the registered pointer stays valid after this function returns.
    static const output_select_t output_graphics = {
        "graphics",           output_graphics_open, output_graphics_close,
        output_graphics_putc, output_graphics_getc, output_graphics_flush};
    output_select_register(&output_graphics);
    return 0;
}

int output_graphics_init_cmdline_options(void) {
    return 0;
}

void output_graphics_init(void) {
    gfx_log = log_open("Printer Graphics");
    for (auto &o : output_gfx) {
        lib_free(o.filename);
        o.filename = nullptr;
        o.line.clear();
        o.line_pos = 0;
    }
}

void output_graphics_reset(void) {}

void output_graphics_shutdown(void) {
    for (unsigned int prnr = 0; prnr < PRINTER_NUM; prnr++) {
        output_gfx_t &o = output_gfx[prnr];
        // Ends an open page as it stands, without the blank rows that output_graphics_close adds.
        if (o.isopen) {
            o.gfxoutputdrv->close(&o.screenshot);
            o.isopen = 0;
        }
        lib_free(o.filename);
        o.filename = nullptr;
        o.line.clear();
        o.line.shrink_to_fit();
    }
    // Freed after the pages are closed, since their screenshots may point to this shared palette.
    // Resetting the pointer lets black_on_white build it anew.
    palette_free(default_palette);
    default_palette = nullptr;
}
