// The printer layers below the C64's interfaces: driver and output selection per
// printer, the outputs (text files, page images) and the drivers (ASCII, MPS-803,
// NL-10). Printer numbers: 0 unit 4, 1 unit 5, 2 the user port.
#pragma once

#include "log.h"
#include "types.h"

struct palette_s;

constexpr unsigned int PRINTER_NUM = 3;
constexpr unsigned int PRINTER_USERPORT = 2;

struct driver_select_s {
    const char *drv_name;
    int (*drv_open)(unsigned int prnr, unsigned int secondary);
    void (*drv_close)(unsigned int prnr, unsigned int secondary);
    int (*drv_putc)(unsigned int prnr, unsigned int secondary, BYTE b);
    int (*drv_getc)(unsigned int prnr, unsigned int secondary, BYTE *b);
    int (*drv_flush)(unsigned int prnr, unsigned int secondary);
    int (*drv_formfeed)(unsigned int prnr);
};
typedef struct driver_select_s driver_select_t;

struct output_parameter_s {
    unsigned int maxcol;
    unsigned int maxrow;
    unsigned int dpi_x;
    unsigned int dpi_y;
    struct palette_s *palette;
};
typedef struct output_parameter_s output_parameter_t;

struct output_select_s {
    const char *output_name;
    int (*output_open)(unsigned int prnr, output_parameter_t *output_parameter);
    void (*output_close)(unsigned int prnr);
    int (*output_putc)(unsigned int prnr, BYTE b);
    int (*output_getc)(unsigned int prnr, BYTE *b);
    int (*output_flush)(unsigned int prnr);
};
typedef struct output_select_s output_select_t;

// driver selection
void driver_select_init(void);
int driver_select_init_resources(void);
int driver_select_init_cmdline_options(void);
void driver_select_shutdown(void);
void driver_select_resources_shutdown(void);
void driver_select_register(const driver_select_t *driver_select);
int driver_select_open(unsigned int prnr, unsigned int secondary);
void driver_select_close(unsigned int prnr, unsigned int secondary);
int driver_select_putc(unsigned int prnr, unsigned int secondary, BYTE b);
int driver_select_getc(unsigned int prnr, unsigned int secondary, BYTE *b);
int driver_select_flush(unsigned int prnr, unsigned int secondary);
int driver_select_formfeed(unsigned int prnr);

// output selection
void output_select_init(void);
int output_select_init_resources(void);
int output_select_init_cmdline_options(void);
void output_select_shutdown(void);
void output_select_resources_shutdown(void);
void output_select_register(const output_select_t *output_select);
int output_select_open(unsigned int prnr, output_parameter_t *output_parameter);
void output_select_close(unsigned int prnr);
int output_select_putc(unsigned int prnr, BYTE b);
int output_select_getc(unsigned int prnr, BYTE *b);
int output_select_flush(unsigned int prnr);

// outputs
int output_graphics_init_resources(void);
int output_graphics_init_cmdline_options(void);
void output_graphics_init(void);
void output_graphics_reset(void);
void output_graphics_shutdown(void);
int output_text_init_resources(void);
int output_text_init_cmdline_options(void);
void output_text_init(void);
void output_text_reset(void);
void output_text_shutdown(void);
void output_text_resources_shutdown(void);

// drivers
int drv_ascii_init_resources(void);
void drv_ascii_init(void);
int drv_mps803_init_resources(void);
int drv_mps803_init(void);
void drv_mps803_shutdown(void);
int drv_nl10_init_resources(void);
int drv_nl10_init(void);
void drv_nl10_reset(void);
void drv_nl10_shutdown(void);
// Ends printer prnr's page and closes its output (the printer leaves the driver).
void drv_nl10_release(unsigned int prnr);

// serial interface (printers 0 and 1)
int interface_serial_init_resources(void);
int interface_serial_init_cmdline_options(void);
void interface_serial_init(void);
int interface_serial_late_init(void);
void interface_serial_shutdown(void);
int interface_serial_close(unsigned int unit);
// The printer-level operations behind units 4 and 5 (also reached by tests).
int interface_serial_open(unsigned int prnr, unsigned int secondary);
int interface_serial_write(unsigned int prnr, BYTE b, unsigned int secondary);
int interface_serial_read(unsigned int prnr, BYTE *b, unsigned int secondary);
int interface_serial_close_prnr(unsigned int prnr, unsigned int secondary);
void interface_serial_flush(unsigned int prnr, unsigned int secondary);

// Reads the system file `name` into dest: it must hold exactly `size` bytes, or two
// more (a load address, skipped). Returns 0, or -1 with nothing changed in dest.
int printerdrv_load_sysfile(const char *name, BYTE *dest, unsigned int size);
// The two-entry palette of the dot-matrix drivers, black ink on white paper, then
// loaded from "mps803.zcr"; -1 (colours kept) when the file cannot be loaded.
int printerdrv_palette_make(struct palette_s **palette, log_t log);
