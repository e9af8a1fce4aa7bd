// REX: one 8 KB packet, its own claim.
#include "c64/cart/rex.h"

#include "c64/c64export.h"
#include "c64/cart/epyxfastload.h"

namespace {

const c64export_resource_t export_res = {"REX", 0, 1, 0, 0};

} // namespace

int rex_crt_attach(FILE *fd, BYTE *rawcart) {
    if (epyxfastload_crt_read_chip(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void rex_detach(void) {
    c64export_remove(&export_res);
}
