// The expansion port with no cartridge attached: both lines released, the ROM areas
// reading the (empty) first banks and the Ultimax holes open.
#include "c64/cart/c64cart.h"

#include "c64/c64mem.h"
#include "c64/cart/c64cartmem.h"
#include "vicii/vicii.h"

export_t export_ = {0, 0};
int mem_cartridge_type = -1;

BYTE roml_banks[C64CART_ROML_SIZE];
BYTE romh_banks[C64CART_ROMH_SIZE];
BYTE export_ram0[C64CART_RAM_SIZE];
int roml_bank = 0;
int romh_bank = 0;
int export_ram = 0;
unsigned int cart_ultimax_phi1 = 0;
unsigned int cart_ultimax_phi2 = 0;

// An open expansion bus answers with what the VIC-II left on the data lines.
static BYTE cart_open_bus(void) {
    return vicii_read_phi1();
}

int cartridge_resources_init(void) {
    return 0;
}

void cartridge_resources_shutdown(void) {}

int cartridge_cmdline_options_init(void) {
    return 0;
}

void cartridge_init(void) {}

void cartridge_reset(void) {}

// With no cartridge the lines stay released; the configuration is already current.
void cartridge_init_config(void) {}

void cartridge_detach_image(void) {
    mem_cartridge_type = -1;
}

BYTE cartridge_read_io1(WORD addr) {
    (void)addr;
    return cart_open_bus();
}

void cartridge_store_io1(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE cartridge_read_io2(WORD addr) {
    (void)addr;
    return cart_open_bus();
}

void cartridge_store_io2(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE roml_read(WORD addr) {
    if (export_ram) {
        return export_ram0[addr & 0x1fff];
    }
    return roml_banks[(static_cast<unsigned int>(roml_bank) & 0x3f) * 0x2000u + (addr & 0x1fff)];
}

void roml_store(WORD addr, BYTE value) {
    if (export_ram) {
        export_ram0[addr & 0x1fff] = value;
    }
}

BYTE romh_read(WORD addr) {
    return romh_banks[(static_cast<unsigned int>(romh_bank) & 0x0f) * 0x2000u + (addr & 0x1fff)];
}

void romh_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE ultimax_1000_7fff_read(WORD addr) {
    (void)addr;
    return cart_open_bus();
}

void ultimax_1000_7fff_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE ultimax_a000_bfff_read(WORD addr) {
    (void)addr;
    return cart_open_bus();
}

void ultimax_a000_bfff_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE ultimax_c000_cfff_read(WORD addr) {
    (void)addr;
    return cart_open_bus();
}

void ultimax_c000_cfff_store(WORD addr, BYTE value) {
    (void)addr;
    (void)value;
}

BYTE ultimax_d000_dfff_read(WORD addr) {
    return read_bank_io(addr);
}

void ultimax_d000_dfff_store(WORD addr, BYTE value) {
    store_bank_io(addr, value);
}
