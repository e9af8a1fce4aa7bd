// The ASCII printer driver: the C64's bytes pass to the output unchanged.

#include "log.h"
#include "printerdrv/printerdrv.h"

namespace {

// Forwards each driver call to the selected output for the same printer, ignoring the secondary
// address and leaving the bytes unconverted.
log_t drv_ascii_log = LOG_ERR;

int drv_ascii_open(unsigned int prnr, unsigned int secondary) {
    (void)secondary;
    // This lives on the stack, so its address is valid only until output_select_open returns.
    output_parameter_t param = {480, 594, 100, 100, nullptr};
    return output_select_open(prnr, &param);
}

void drv_ascii_close(unsigned int prnr, unsigned int secondary) {
    (void)secondary;
    output_select_close(prnr);
}

int drv_ascii_putc(unsigned int prnr, unsigned int secondary, BYTE b) {
    (void)secondary;
    // Any non-negative result from the output becomes 0, so callers see just 0 or -1.
    if (output_select_putc(prnr, b) < 0) {
        return -1;
    }
    return 0;
}

int drv_ascii_getc(unsigned int prnr, unsigned int secondary, BYTE *b) {
    (void)secondary;
    return output_select_getc(prnr, b);
}

int drv_ascii_flush(unsigned int prnr, unsigned int secondary) {
    (void)secondary;
    return output_select_flush(prnr);
}

// Reports success without sending anything to the output.
int drv_ascii_formfeed(unsigned int prnr) {
    (void)prnr;
    return 0;
}

} // namespace

int drv_ascii_init_resources(void) {
    // Static storage keeps the registered pointer valid after this function returns.
    static const driver_select_t driver = {"ascii",           drv_ascii_open, drv_ascii_close,
                                           drv_ascii_putc,    drv_ascii_getc, drv_ascii_flush,
                                           drv_ascii_formfeed};
    driver_select_register(&driver);
    return 0;
}

void drv_ascii_init(void) {
    drv_ascii_log = log_open("Drv-Ascii");
}
