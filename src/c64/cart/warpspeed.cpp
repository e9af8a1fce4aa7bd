// Warpspeed: a raw or CRT 16 KB image under its own claim.
#include "c64/cart/warpspeed.h"

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/westermann.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Warpspeed", 1, 1, 1, 0};

} // namespace

// The raw image claims the cartridge's own record, as the CRT loader does.
int warpspeed_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x4000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int warpspeed_crt_attach(FILE *fd, BYTE *rawcart) {
    if (westermann_crt_read_chip(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void warpspeed_detach(void) {
    c64export_remove(&export_res);
}
