// The NL-10 driver's entry points; the driver is not registered yet.
#include "printerdrv/printerdrv.h"
int drv_nl10_init_resources(void) { return 0; }
int drv_nl10_init(void) { return 0; }
void drv_nl10_reset(void) {}
void drv_nl10_shutdown(void) {}
