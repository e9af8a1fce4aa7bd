// The cartridge types the core knows, one row each: a type module becomes attachable by
// adding its row here. The table is built once, at start, with the core's defaults in
// every hook a row leaves empty, so an access costs one look-up by type number.
#include <array>

#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "c64/cart/generic.h"

namespace {

const c64cart_type_t rows[] = {
    // CRT hardware type 0: the generic loader decides the effective type (-3, -2, -6).
    {.type = CARTRIDGE_CRT, .crt_attach = generic_crt_attach},
    {.type = CARTRIDGE_ULTIMAX,
     .config_setup = generic_ultimax_config_setup,
     .config_init = generic_ultimax_config_init,
     .detach = generic_ultimax_detach},
    {.type = CARTRIDGE_GENERIC_8KB,
     .bin_attach = generic_8kb_bin_attach,
     .config_setup = generic_8kb_config_setup,
     .config_init = generic_8kb_config_init,
     .detach = generic_8kb_detach},
    {.type = CARTRIDGE_GENERIC_16KB,
     .bin_attach = generic_16kb_bin_attach,
     .config_setup = generic_16kb_config_setup,
     .config_init = generic_16kb_config_init,
     .detach = generic_16kb_detach},
    // The bank-switched ROM types the core serves itself; they claim no port lines.
    {.type = CARTRIDGE_OCEAN,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_16kb_setup,
     .config_init = cartridge_banked_16kb_config_init,
     .io1_store = cartridge_ocean_io1_store,
     .romh_read = cartridge_ocean_romh_read},
    {.type = CARTRIDGE_FUNPLAY,
     .crt_attach = crt_folded_chip_attach,
     .config_setup = cartridge_common_16kb_setup,
     .config_init = cartridge_banked_16kb_config_init,
     .io1_store = cartridge_funplay_io1_store},
    {.type = CARTRIDGE_GS,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_16kb_setup,
     .config_init = cartridge_banked_8kb_config_init,
     .io1_read = cartridge_gs_io1_read,
     .io1_store = cartridge_gs_io1_store},
    {.type = CARTRIDGE_DINAMIC,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_16kb_setup,
     .config_init = cartridge_dinamic_config_init,
     .io1_read = cartridge_dinamic_io1_read},
    {.type = CARTRIDGE_MAGIC_DESK,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_8kb_setup,
     .config_init = cartridge_banked_8kb_config_init,
     .io1_store = cartridge_magicdesk_io1_store},
};

template <typename F> void fill(F *&hook, F *fallback) {
    if (hook == nullptr) {
        hook = fallback;
    }
}

// Every number gets a row (the empty port's for numbers without one) with its hooks
// complete; the Ultimax I/O area defaults to the normal I/O dispatch.
std::array<c64cart_type_t, C64CART_TYPE_COUNT> build(void) {
    std::array<c64cart_type_t, C64CART_TYPE_COUNT> table{};
    for (int n = C64CART_TYPE_FIRST; n <= C64CART_TYPE_LAST; n++) {
        table[static_cast<size_t>(n - C64CART_TYPE_FIRST)].type = n;
    }
    for (const c64cart_type_t &row : rows) {
        table[static_cast<size_t>(row.type - C64CART_TYPE_FIRST)] = row;
    }
    for (c64cart_type_t &t : table) {
        t.answers_io1 = t.io1_read != nullptr;
        t.answers_io2 = t.io2_read != nullptr;
        fill(t.io1_read, cartridge_open_bus_read);
        fill(t.io1_store, cartridge_ignore_store);
        fill(t.io2_read, cartridge_open_bus_read);
        fill(t.io2_store, cartridge_ignore_store);
        fill(t.roml_read, cartridge_default_roml_read);
        fill(t.roml_store, cartridge_default_roml_store);
        fill(t.romh_read, cartridge_default_romh_read);
        fill(t.romh_store, cartridge_ignore_store);
        fill(t.ultimax_1000_7fff_read, cartridge_open_bus_read);
        fill(t.ultimax_1000_7fff_store, cartridge_ignore_store);
        fill(t.ultimax_a000_bfff_read, cartridge_open_bus_read);
        fill(t.ultimax_a000_bfff_store, cartridge_ignore_store);
        fill(t.ultimax_c000_cfff_read, cartridge_open_bus_read);
        fill(t.ultimax_c000_cfff_store, cartridge_ignore_store);
        fill(t.ultimax_d000_dfff_read, read_bank_io);
        fill(t.ultimax_d000_dfff_store, store_bank_io);
    }
    return table;
}

} // namespace

const std::array<c64cart_type_t, C64CART_TYPE_COUNT> c64cart_types = build();
