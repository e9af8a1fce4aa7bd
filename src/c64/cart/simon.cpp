// Simon's Basic: the KCS Power's two packets, its own claim.
#include "c64/cart/simon.h"

#include "c64/c64export.h"
#include "c64/cart/kcs.h"

namespace {

const c64export_resource_t export_res = {"Simon's Basic", 1, 1, 1, 1};

} // namespace

int simon_crt_attach(FILE *fd, BYTE *rawcart) {
    if (kcs_crt_read_chips(fd, rawcart) < 0) {
        return -1;
    }
    return c64export_add(&export_res);
}

void simon_detach(void) {
    c64export_remove(&export_res);
}
