// The host RS-232 device layer as far as the C64 needs it today: start-up, reset and
// registration entry points with no host channels behind them.

#include "rs232drv/rs232drv.h"

int rs232drv_init(void) {
    return 0;
}

void rs232drv_reset(void) {}

int rs232drv_resources_init(void) {
    return 0;
}

int rs232drv_cmdline_options_init(void) {
    return 0;
}

void rs232drv_resources_shutdown(void) {}
