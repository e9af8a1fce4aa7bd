// The cartridge types the core knows, one row each: a type module becomes attachable by
// adding its row here. The table is built once, at start, with the core's defaults in
// every hook a row leaves empty, so an access costs one look-up by type number.
#include <array>

#include "c64/c64mem.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "c64/cart/crt.h"
#include "c64/cart/actionreplay.h"
#include "c64/cart/atomicpower.h"
#include "c64/cart/comal80.h"
#include "c64/cart/epyxfastload.h"
#include "c64/cart/expert.h"
#include "c64/cart/final_v1.h"
#include "c64/cart/final_v3.h"
#include "c64/cart/generic.h"
#include "c64/cart/ide64.h"
#include "c64/cart/ieee488.h"
#include "c64/cart/kcs.h"
#include "c64/cart/magicformel.h"
#include "c64/cart/retroreplay.h"
#include "c64/cart/rex.h"
#include "c64/cart/ross.h"
#include "c64/cart/simon.h"
#include "c64/cart/stb.h"
#include "c64/cart/supergames.h"
#include "c64/cart/supersnapshot_v4.h"
#include "c64/cart/supersnapshot_v5.h"
#include "c64/cart/warpspeed.h"
#include "c64/cart/westermann.h"
#include "c64/cart/zaxxon.h"
#include "parallel/tpi.h"

namespace {

// Rows are found by their type number, not by their place here, so their order carries no meaning;
// if two rows named the same type, the later one would replace the earlier one whole. A hook that
// a row omits is null, which build() takes as "not named". A row names its own peek where running
// the read hook would have an effect: expert_io1_read can switch the memory map, so the Expert's
// io1_peek just returns 0. The lambdas capture nothing, which is what lets them convert to plain
// function pointers.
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
     .io1_store = cartridge_gs_io1_store,
     .io1_peek = cartridge_open_bus_peek},
    {.type = CARTRIDGE_DINAMIC,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_16kb_setup,
     .config_init = cartridge_dinamic_config_init,
     .io1_read = cartridge_dinamic_io1_read,
     .io1_peek = cartridge_open_bus_peek},
    {.type = CARTRIDGE_MAGIC_DESK,
     .crt_attach = crt_common_chip_attach,
     .config_setup = cartridge_common_8kb_setup,
     .config_init = cartridge_banked_8kb_config_init,
     .io1_store = cartridge_magicdesk_io1_store},

    // The freezers.
    {.type = CARTRIDGE_ACTION_REPLAY,
     .bin_attach = actionreplay_bin_attach,
     .crt_attach = actionreplay_crt_attach,
     .config_setup = actionreplay_config_setup,
     .config_init = actionreplay_config_init,
     .reset = actionreplay_reset,
     .freeze = actionreplay_freeze,
     .detach = actionreplay_detach,
     .io1_store = actionreplay_io1_store,
     .io2_read = actionreplay_io2_read,
     .io2_store = actionreplay_io2_store},
    {.type = CARTRIDGE_ATOMIC_POWER,
     .bin_attach = atomicpower_bin_attach,
     .crt_attach = atomicpower_crt_attach,
     .config_setup = atomicpower_config_setup,
     .config_init = atomicpower_config_init,
     .freeze = atomicpower_freeze,
     .detach = atomicpower_detach,
     .io1_store = atomicpower_io1_store,
     .io2_read = atomicpower_io2_read,
     .io2_store = atomicpower_io2_store,
     .romh_read = atomicpower_romh_read,
     .ultimax_a000_bfff_read = atomicpower_a000_bfff_read,
     .ultimax_a000_bfff_store = atomicpower_a000_bfff_store},
    {.type = CARTRIDGE_FINAL_I,
     .crt_attach = final_v1_crt_attach,
     .config_setup = final_v1_config_setup,
     .config_init = final_v1_config_init,
     .freeze = final_v1_freeze,
     .detach = final_v1_detach,
     .io1_read = final_v1_io1_read,
     .io1_store = final_v1_io1_store,
     .io2_read = final_v1_io2_read,
     .io2_store = final_v1_io2_store,
     .io1_peek = [](WORD addr) -> BYTE { return roml_banks[0x1e00 + (addr & 0xff)]; },
     .io2_peek = [](WORD addr) -> BYTE { return roml_banks[0x1f00 + (addr & 0xff)]; }},
    {.type = CARTRIDGE_FINAL_III,
     .crt_attach = final_v3_crt_attach,
     .config_setup = final_v3_config_setup,
     .config_init = final_v3_config_init,
     .freeze = final_v3_freeze,
     .detach = final_v3_detach,
     .io1_read = final_v3_io1_read,
     .io2_read = final_v3_io2_read,
     .io2_store = final_v3_io2_store},
    {.type = CARTRIDGE_SUPER_SNAPSHOT,
     .bin_attach = supersnapshot_v4_bin_attach,
     .config_setup = supersnapshot_v4_config_setup,
     .config_init = supersnapshot_v4_config_init,
     .freeze = supersnapshot_v4_freeze,
     .detach = supersnapshot_v4_detach,
     .io1_read = supersnapshot_v4_io1_read,
     .io1_store = supersnapshot_v4_io1_store,
     .io2_read = supersnapshot_v4_io2_read,
     .io2_store = supersnapshot_v4_io2_store},
    {.type = CARTRIDGE_SUPER_SNAPSHOT_V5,
     .bin_attach = supersnapshot_v5_bin_attach,
     .crt_attach = supersnapshot_v5_crt_attach,
     .config_setup = supersnapshot_v5_config_setup,
     .config_init = supersnapshot_v5_config_init,
     .freeze = supersnapshot_v5_freeze,
     .detach = supersnapshot_v5_detach,
     .io1_read = supersnapshot_v5_io1_read,
     .io1_store = supersnapshot_v5_io1_store,
     .roml_read = supersnapshot_v5_roml_read,
     .roml_store = supersnapshot_v5_roml_store},
    {.type = CARTRIDGE_RETRO_REPLAY,
     .bin_attach = retroreplay_bin_attach,
     .config_setup = retroreplay_config_setup,
     .config_init = retroreplay_config_init,
     .reset = retroreplay_reset,
     .freeze = retroreplay_freeze,
     .freeze_allowed = retroreplay_freeze_allowed,
     .detach = retroreplay_detach,
     .io1_read = retroreplay_io1_read,
     .io1_store = retroreplay_io1_store,
     .io2_read = retroreplay_io2_read,
     .io2_store = retroreplay_io2_store,
     .io2_peek = retroreplay_io2_peek,
     .roml_read = retroreplay_roml_read,
     .roml_store = retroreplay_roml_store},
    // The Expert's freeze comes from the RESTORE key's NMI, not the button.
    {.type = CARTRIDGE_EXPERT,
     .bin_attach = expert_bin_attach,
     .crt_attach = expert_crt_attach,
     .config_setup = expert_config_setup,
     .config_init = expert_config_init,
     .detach = expert_detach,
     .mode_changed = expert_mode_changed,
     .io1_read = expert_io1_read,
     .io1_store = expert_io1_store,
     .io1_peek = [](WORD) -> BYTE { return 0; },
     .roml_read = expert_roml_read,
     .roml_store = expert_roml_store,
     .romh_read = expert_romh_read},

    // The utility cartridges.
    {.type = CARTRIDGE_IEEE488,
     .bin_attach = ieee488_bin_attach,
     .config_setup = generic_8kb_config_setup,
     .config_init = generic_8kb_config_init,
     .io2_read = ieee488_io2_read,
     .io2_store = ieee488_io2_store,
     .io2_peek = [](WORD addr) -> BYTE { return tpi_peek(addr & 7); }},
    {.type = CARTRIDGE_KCS_POWER,
     .crt_attach = kcs_crt_attach,
     .config_setup = kcs_config_setup,
     .config_init = kcs_config_init,
     .freeze = kcs_freeze,
     .detach = kcs_detach,
     .io1_read = kcs_io1_read,
     .io1_store = kcs_io1_store,
     .io2_read = kcs_io2_read,
     .io2_store = kcs_io2_store,
     .io1_peek = [](WORD addr) -> BYTE { return roml_banks[0x1e00 + (addr & 0xff)]; },
     .io2_peek = [](WORD addr) -> BYTE { return export_ram0[0x1f00 + (addr & 0xff)]; }},
    {.type = CARTRIDGE_SIMONS_BASIC,
     .crt_attach = simon_crt_attach,
     .config_setup = generic_16kb_config_setup,
     .config_init = generic_16kb_config_init,
     .detach = simon_detach,
     .io1_read = cartridge_simon_io1_read,
     .io1_store = cartridge_simon_io1_store,
     .io1_peek = cartridge_open_bus_peek},
    {.type = CARTRIDGE_SUPER_GAMES,
     .crt_attach = supergames_crt_attach,
     .config_setup = supergames_config_setup,
     .config_init = supergames_config_init,
     .detach = supergames_detach,
     .io2_store = supergames_io2_store},
    {.type = CARTRIDGE_EPYX_FASTLOAD,
     .bin_attach = epyxfastload_bin_attach,
     .crt_attach = epyxfastload_crt_attach,
     .config_setup = epyxfastload_config_setup,
     .config_init = epyxfastload_config_init,
     .detach = epyxfastload_detach,
     .io2_read = epyxfastload_io2_read,
     .io2_peek = [](WORD addr) -> BYTE { return roml_banks[0x1f00 + (addr & 0xff)]; }},
    {.type = CARTRIDGE_WESTERMANN,
     .bin_attach = westermann_bin_attach,
     .crt_attach = westermann_crt_attach,
     .config_setup = generic_16kb_config_setup,
     .config_init = generic_16kb_config_init,
     .detach = westermann_detach,
     .io2_read = cartridge_westermann_io2_read,
     .io2_peek = cartridge_open_bus_peek},
    {.type = CARTRIDGE_REX,
     .crt_attach = rex_crt_attach,
     .config_setup = generic_8kb_config_setup,
     .config_init = generic_8kb_config_init,
     .detach = rex_detach,
     .io2_read = cartridge_rex_io2_read,
     .io2_peek = [](WORD) -> BYTE { return 0; }},
    {.type = CARTRIDGE_MAGIC_FORMEL,
     .crt_attach = magicformel_crt_attach,
     .config_setup = magicformel_config_setup,
     .config_init = magicformel_config_init,
     .detach = magicformel_detach,
     .io1_read = magicformel_io1_read,
     .io1_store = magicformel_io1_store,
     .io2_store = magicformel_io2_store,
     .roml_read = magicformel_roml_read,
     .roml_store = magicformel_roml_store,
     .romh_store = magicformel_romh_store,
     .ultimax_1000_7fff_read = magicformel_1000_7fff_read,
     .ultimax_1000_7fff_store = magicformel_1000_7fff_store,
     .ultimax_a000_bfff_read = magicformel_a000_bfff_read,
     .ultimax_a000_bfff_store = magicformel_a000_bfff_store,
     .ultimax_c000_cfff_read = magicformel_c000_cfff_read,
     .ultimax_c000_cfff_store = magicformel_c000_cfff_store,
     .ultimax_d000_dfff_read = magicformel_d000_dfff_read,
     .ultimax_d000_dfff_store = magicformel_d000_dfff_store},
    {.type = CARTRIDGE_WARPSPEED,
     .bin_attach = warpspeed_bin_attach,
     .crt_attach = warpspeed_crt_attach,
     .config_setup = generic_16kb_config_setup,
     .config_init = generic_16kb_config_init,
     .detach = warpspeed_detach,
     .io1_read = cartridge_warpspeed_io1_read,
     .io1_store = cartridge_warpspeed_io1_store,
     .io2_read = cartridge_warpspeed_io2_read,
     .io2_store = cartridge_warpspeed_io2_store},
    {.type = CARTRIDGE_ZAXXON,
     .crt_attach = zaxxon_crt_attach,
     .config_setup = zaxxon_config_setup,
     .config_init = zaxxon_config_init,
     .detach = zaxxon_detach,
     .roml_read = zaxxon_roml_read,
     .roml_peek = [](WORD addr) -> BYTE { return roml_banks[addr & 0x1fff]; }},
    {.type = CARTRIDGE_COMAL80,
     .crt_attach = comal80_crt_attach,
     .config_setup = comal80_config_setup,
     .config_init = comal80_config_init,
     .detach = comal80_detach,
     .io1_store = comal80_io1_store},
    {.type = CARTRIDGE_STRUCTURED_BASIC,
     .bin_attach = stb_bin_attach,
     .crt_attach = stb_crt_attach,
     .config_setup = stb_config_setup,
     .config_init = stb_config_init,
     .detach = stb_detach,
     .io1_read = stb_io1_read,
     .io1_store = stb_io1_store,
     .io1_peek = [](WORD) -> BYTE { return 0; }},
    {.type = CARTRIDGE_ROSS,
     .crt_attach = ross_crt_attach,
     .config_setup = ross_config_setup,
     .config_init = ross_config_init,
     .detach = ross_detach,
     .io1_read = ross_io1_read,
     .io2_read = ross_io2_read,
     .io1_peek = [](WORD) -> BYTE { return 0; },
     .io2_peek = [](WORD) -> BYTE { return 0; }},
    {.type = CARTRIDGE_IDE64,
     .bin_attach = ide64_bin_attach,
     .config_setup = ide64_config_setup,
     .config_init = ide64_config_init,
     .detach = ide64_detach,
     .io1_read = ide64_io1_read,
     .io1_store = ide64_io1_store,
     .io1_peek = ide64_io1_peek,
     .roml_read = ide64_roml_read,
     .romh_read = ide64_romh_read,
     .ultimax_1000_7fff_read = ide64_ram_read,
     .ultimax_1000_7fff_store = ide64_ram_store,
     .ultimax_a000_bfff_read = ide64_romh_read,
     .ultimax_c000_cfff_read = ide64_ram_read,
     .ultimax_c000_cfff_store = ide64_ram_store},
};

// F is deduced from both arguments, so a fallback with another signature, such as a store function
// offered for a read hook, does not compile. The hook is passed as a reference to the pointer, so
// the assignment lands in the table row itself. A hook that is already set keeps its value.
template <typename F> void fill(F *&hook, F *fallback) {
    if (hook == nullptr) {
        hook = fallback;
    }
}

// Every number gets a row (the empty port's for numbers without one) with its hooks
// complete; the Ultimax I/O area defaults to the normal I/O dispatch.
std::array<c64cart_type_t, C64CART_TYPE_COUNT> build(void) {
    // The braces matter: without them the pointers of a slot that gets no row would be
    // indeterminate, and fill() could not tell them from named hooks.
    std::array<c64cart_type_t, C64CART_TYPE_COUNT> table{};
    // The upper bound is included, so LAST - FIRST + 1 slots are stamped. Type numbers can be
    // negative, hence the subtraction: C64CART_TYPE_FIRST itself lands in slot 0, and the type n
    // above it in slot n - FIRST.
    for (int n = C64CART_TYPE_FIRST; n <= C64CART_TYPE_LAST; n++) {
        // The stamp goes in before the rows are copied, so a number without a row still reports
        // itself; otherwise those slots would all share one zero type number.
        table[static_cast<size_t>(n - C64CART_TYPE_FIRST)].type = n;
    }
    // This pass has to follow the stamping and precede the defaults: a row copied in later would
    // bring its null hooks back.
    for (const c64cart_type_t &row : rows) {
        // The whole struct is copied, nothing is merged. The type in the row equals the stamp it
        // overwrites, as the slot is worked out from it. Each row's type must lie between FIRST
        // and LAST, since this index is not range-checked.
        table[static_cast<size_t>(row.type - C64CART_TYPE_FIRST)] = row;
    }
    // The loop takes each slot by reference, so the defaults stay in the table. The order inside
    // matters: first the flags, then the I/O peeks, then the I/O reads, because the first two
    // depend on whether a read hook was named.
    for (c64cart_type_t &t : table) {
        // Taken while an unnamed read is still null; after the fills below it would be true for
        // all types. Only the read counts: Ocean names just io1_store, so it takes writes there
        // and yet has answers_io1 false.
        t.answers_io1 = t.io1_read != nullptr;
        // The two areas are judged apart: the Epyx FastLoad names only io2_read, so it gets
        // answers_io2 true and answers_io1 false, while Ross, with both reads, gets both flags.
        t.answers_io2 = t.io2_read != nullptr;
        // An unnamed peek becomes the type's own read hook, so a type whose read switches banks or
        // modes must name a peek, or looking at a byte would switch too. This has to run before
        // io1_read is filled: otherwise a type without a read would get cartridge_open_bus_read as
        // its peek instead of cartridge_open_bus_peek.
        fill(t.io1_peek, t.io1_read != nullptr ? t.io1_read : cartridge_open_bus_peek);
        // The same rule for I/O 2. Action Replay names no io2_peek and so gets
        // actionreplay_io2_read. The Epyx FastLoad names one: a peek at $DF38 returns
        // roml_banks[0x1f38] without the change to CMODE_RAM that its read makes there.
        fill(t.io2_peek, t.io2_read != nullptr ? t.io2_read : cartridge_open_bus_peek);
        // From here on io1_read no longer tells whether the type named one; answers_io1 keeps
        // that. Comal-80, which names only a store, reads as open bus here.
        fill(t.io1_read, cartridge_open_bus_read);
        // Reads and stores are completed independently: Dinamic names a read and no store, so its
        // writes to I/O 1 end here.
        fill(t.io1_store, cartridge_ignore_store);
        fill(t.io2_read, cartridge_open_bus_read);
        fill(t.io2_store, cartridge_ignore_store);
        // Unlike the I/O areas, ROML falls back to the core's own reader, so a type that only
        // selects banks, such as Magic Desk, needs no hook for it.
        fill(t.roml_read, cartridge_default_roml_read);
        // This must follow the line above: with roml_read still null, the peek would stay null as
        // well. Zaxxon names a peek of its own, which masks the address to 8 KB: $9234 & $1FFF =
        // $1234.
        fill(t.roml_peek, t.roml_read);
        // The Expert replaces this one so that writes reach its RAM in roml_banks.
        fill(t.roml_store, cartridge_default_roml_store);
        // Ocean, Atomic Power, the Expert and IDE64 bring their own ROMH reader; the other rows
        // share the core's.
        fill(t.romh_read, cartridge_default_romh_read);
        // ROMH writes are ignored by default, whereas ROML has a default store function of its
        // own. Magic Formel's is the only row that names this hook.
        fill(t.romh_store, cartridge_ignore_store);
        // The ultimax hooks are named for the address range they cover. Magic Formel and IDE64
        // fill $1000-$7FFF; for the other types reads there give open bus.
        fill(t.ultimax_1000_7fff_read, cartridge_open_bus_read);
        fill(t.ultimax_1000_7fff_store, cartridge_ignore_store);
        fill(t.ultimax_a000_bfff_read, cartridge_open_bus_read);
        // IDE64 names the read for $A000-$BFFF but not the store, so its writes to that range get
        // this default, while its reads go to ide64_romh_read.
        fill(t.ultimax_a000_bfff_store, cartridge_ignore_store);
        // IDE64 serves this range with the same ide64_ram_read and ide64_ram_store that it names
        // for $1000-$7FFF.
        fill(t.ultimax_c000_cfff_read, cartridge_open_bus_read);
        fill(t.ultimax_c000_cfff_store, cartridge_ignore_store);
        // Open bus would be the wrong default here: the chip registers and both cartridge I/O
        // pages, $DE00 and $DF00, lie in this range. Magic Formel alone takes it over.
        fill(t.ultimax_d000_dfff_read, read_bank_io);
        fill(t.ultimax_d000_dfff_store, store_bank_io);
    }
    // The hooks for attach, setup, init, reset, freeze, freeze_allowed, detach and mode_changed
    // get no default, so they are still null where a row leaves them out. Code that calls one must
    // test it first, as crt_attach does with row.crt_attach.
    return table;
}

} // namespace

// build() runs during static initialisation, so the initialiser of a global in another source file
// must not rely on this table: the order between files is not fixed. After that it is constant,
// and a lookup subtracts C64CART_TYPE_FIRST from the type number.
const std::array<c64cart_type_t, C64CART_TYPE_COUNT> c64cart_types = build();
