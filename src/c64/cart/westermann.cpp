// Westermann: a raw or CRT 16 KB image under its own claim.
#include "c64/cart/westermann.h"

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "util.h"

namespace {

const c64export_resource_t export_res = {"Westermann", 1, 1, 1, 0};

} // namespace

int westermann_crt_read_chip(FILE *fd, BYTE *rawcart) {
    return crt_read_chips(
        fd, rawcart,
        {.count = 1, .size = 0x4000, .load_high = 0x80, .size_high = 0x40, .by_bank = false});
}

// The raw image claims the cartridge's own record, as the CRT loader does, so that its
// detach releases what it holds.
int westermann_bin_attach(const char *filename, BYTE *rawcart) {
    if (cartridge_bin_load(filename, rawcart, 0x4000, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

int westermann_crt_attach(FILE *fd, BYTE *rawcart) {
    if (westermann_crt_read_chip(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void westermann_detach(void) {
    c64export_remove(&export_res);
}
