// Ross: a file with one 16 KB packet shows it in both banks.
#include "c64/cart/ross.h"

#include <cstring>

#include "c64/c64export.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"

namespace {

// Loads 16 KB packets for banks 0 and 1, claims the port, and lets plain reads of the I/O areas
// change the mapping; such a read returns 0.
const c64export_resource_t export_res = {"Ross", 1, 1, 1, 1};

} // namespace

int ross_crt_attach(FILE *fd, BYTE *rawcart) {
    unsigned int packets = 0;
    if (crt_read_chips(fd, rawcart, {.count = 0, .max_bank = 1, .size = 0x4000}, &packets) < 0) {
        return -1;
    }
    // A read of I/O 1 can still select bank 1, which the file did not fill, so the copy makes both
    // banks alike.
    if (packets == 1) {
        std::memcpy(rawcart + 0x4000, rawcart, 0x4000);
    }
    return c64export_add(&export_res);
}

void ross_config_setup(BYTE *rawcart) {
    cartridge_split_16kb_banks(rawcart, 2);
    cartridge_mode_set(CMODE_8KGAME, CMODE_READ);
}

void ross_config_init(void) {
    cartridge_mode_set(CMODE_16KGAME, CMODE_READ);
}

void ross_detach(void) {
    c64export_remove(&export_res);
}

BYTE ross_io1_read(WORD addr) {
    (void)addr;
    cartridge_romlbank_set(1);
    cartridge_romhbank_set(1);
    return 0;
}

// Both lines released; the bank stays.
BYTE ross_io2_read(WORD addr) {
    (void)addr;
    // The mode byte carries the bank as well, so the current one is put back into it; CMODE_RAM
    // alone would select bank 0.
    cartridge_mode_set(static_cast<BYTE>(CMODE_RAM | ((roml_bank & 3) << CMODE_BANK_SHIFT)),
                       CMODE_READ);
    return 0;
}
