// The REU: its registers, the four transfer kinds with one stolen cycle per byte (two
// for a swap), its interrupt, the settings and the image file of its RAM.
#include "c64/reu.h"

#include <array>
#include <cstring>
#include <vector>

#include "c64/c64export.h"
#include "c64/c64mem.h"
#include "c64/ramimage.h"
#include "cmdline.h"
#include "interrupt.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "snapshot.h"
#include "util.h"
#include "vicii/vicii.h"

// The enabled setting's own storage: the unit descriptor and the resource table both point at it.
// Being enabled does not promise RAM, so reu_dma tests reu_ram as well.
int reu_enabled = 0;
BYTE *reu_ram = nullptr;
unsigned int reu_size = 0;
int reu_size_kb = 0;

namespace {

enum {
    REU_REG_STATUS = 0,
    REU_REG_COMMAND = 1,
    REU_REG_BASEADDR_LOW = 2,
    REU_REG_BASEADDR_HIGH = 3,
    REU_REG_RAMADDR_LOW = 4,
    REU_REG_RAMADDR_HIGH = 5,
    REU_REG_RAMBANK = 6,
    REU_REG_BLOCKLEN_LOW = 7,
    REU_REG_BLOCKLEN_HIGH = 8,
    REU_REG_INTERRUPT = 9,
    REU_REG_ADDRCONTROL = 10,
};

enum {
    REU_STATUS_INT_PENDING = 0x80,
    REU_STATUS_END_OF_BLOCK = 0x40,
    REU_STATUS_VERIFY_ERROR = 0x20,
    REU_STATUS_SIZE = 0x10,
    REU_COMMAND_EXECUTE = 0x80,
    REU_COMMAND_AUTOLOAD = 0x20,
    REU_COMMAND_IMMEDIATE = 0x10,
    REU_INT_ENABLE = 0x80,
    REU_INT_END_OF_BLOCK = 0x40,
    REU_INT_VERIFY_ERROR = 0x20,
    REU_FIX_C64 = 0x80,
    REU_FIX_REU = 0x40,
};

// Accepted sizes in KB. Each must be a power of two of at least 128, because reu_transfer wraps
// addresses with reu_size - 1 and bank numbers with the count of 64 KB banks less one.
constexpr std::array<int, 8> reu_sizes = {128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// Registers 0-10 have a meaning. Stores to 11-15 are kept here too, and go into the snapshot, but
// reu_read answers 0xff for them.
BYTE reu[16];
// The low bytes as last written by the program. A transfer moves the registers on but not these,
// and a write to a high byte copies its shadow back into the low register. After $C000 has
// advanced to $C080, writing $C0 to the high byte alone gives $C000 again.
BYTE reu_baseaddr_low_shadow = 0;
BYTE reu_ramaddr_low_shadow = 0;
BYTE reu_blocklen_low_shadow = 0;
bool delay = false;       // a transfer waits for a store to $FF00
bool dma_running = false; // a transfer is in progress: stores it makes start nothing
bool image_bound = false; // the RAM came from or made its image file: it is written back

log_t reu_log = LOG_DEFAULT;
// Stays -1 until reu_init obtains a number. The code that touches the interrupt line checks for
// this first.
int reu_int_num = -1;
// Heap string owned by this unit, released in reu_resources_shutdown.
char *reu_filename = nullptr;
// Owns the memory that reu_ram points into, so whatever resizes or clears it must set reu_ram
// again.
std::vector<BYTE> reu_ram_block;

const c64export_resource_t export_res = {"REU", 0, 1, 0, 0};

bool size_known(long kb) {
    for (int s : reu_sizes) {
        if (s == kb) {
            return true;
        }
    }
    return false;
}

void reu_set_irq(int value) {
    // Settings and register accesses may come before reu_init or without a CPU interrupt status.
    // The status register is then still kept, just without a line to drive.
    if (reu_int_num >= 0 && maincpu_int_status != nullptr) {
        interrupt_set_irq(maincpu_int_status, reu_int_num, value, maincpu_clk);
    }
}

// One byte's cycle: the CPU stays halted while the VIC-II and every due alarm go on.
inline void reu_cycle(void) {
    // The cycle is stolen first, so that the alarms run against the advanced clock and a byte read
    // after this call sees their effects.
    dma_maincpu_steal_cycles(maincpu_clk, 1, 0);
    machine_handle_pending_alarms(0);
}

// Writes the end state of a transfer back into the registers, so that the next command continues
// where this one stopped. With autoload the registers stay as programmed and the same transfer can
// be repeated.
void reu_dma_update_regs(WORD host_addr, unsigned int reu_addr, unsigned int len) {
    if (reu[REU_REG_COMMAND] & REU_COMMAND_AUTOLOAD) {
        return;
    }
    // A fixed address never moved, so its registers already hold the right value.
    if (!(reu[REU_REG_ADDRCONTROL] & REU_FIX_C64)) {
        reu[REU_REG_BASEADDR_LOW] = static_cast<BYTE>(host_addr & 0xff);
        reu[REU_REG_BASEADDR_HIGH] = static_cast<BYTE>(host_addr >> 8);
    }
    // reu_addr is not wrapped to the RAM size here. A 512 KB unit that ends on its last byte
    // stores $80000, bank 8, and the next transfer masks that bank back to 0.
    if (!(reu[REU_REG_ADDRCONTROL] & REU_FIX_REU)) {
        reu[REU_REG_RAMADDR_LOW] = static_cast<BYTE>(reu_addr & 0xff);
        reu[REU_REG_RAMADDR_HIGH] = static_cast<BYTE>((reu_addr >> 8) & 0xff);
        reu[REU_REG_RAMBANK] = static_cast<BYTE>((reu_addr >> 16) & 0xff);
    }
    reu[REU_REG_BLOCKLEN_LOW] = static_cast<BYTE>(len & 0xff);
    reu[REU_REG_BLOCKLEN_HIGH] = static_cast<BYTE>((len >> 8) & 0xff);
}

// The bytes from here on a transfer may move in one run: in none of their cycles does a
// VIC-II event fall due (a bad line, a sprite fetch, the line's drawing), so nothing looks
// at the bus until the run ends, and the C64 side stays on one page. A byte takes
// `cycles_per_byte` cycles (2 for a swap).
unsigned int reu_quiet_run(WORD host, WORD host_step, unsigned int len,
                           unsigned int cycles_per_byte) {
    const CLOCK due = machine_pending_alarms_clk();
    // Not even one byte fits before the event, or the event is overdue. The zero sends the caller
    // to its single-byte path, which runs the pending alarms.
    if (due <= maincpu_clk + cycles_per_byte || due < maincpu_clk) {
        return 0;
    }
    // After each cycle the clock must stay below the event: bytes * cycles < due - clk.
    unsigned int run = (due - maincpu_clk - 1) / cycles_per_byte;
    if (run > len) {
        run = len;
    }
    // The callers look up the page's handler once per run, so a run must not cross into a page
    // that may be mapped differently. From $12F0 at most 16 bytes remain. A fixed address never
    // leaves its page and needs no limit.
    if (host_step != 0 && run > 0x100u - (host & 0xff)) {
        run = 0x100u - (host & 0xff);
    }
    return run;
}

// Pages the run may use: reads that only return the RAM, stores that only write it
// (seen by the VIC-II at the store's clock), no I/O and no processor port.
bool reu_page_plain_read(WORD host) {
    return _mem_read_tab_ptr[host >> 8] == ram_read;
}
bool reu_page_plain_store(WORD host) {
    const store_func_ptr_t f = _mem_write_tab_ptr[host >> 8];
    return f == ram_store || f == vicii_mem_vbank_store || f == vicii_mem_vbank_39xx_store ||
           f == vicii_mem_vbank_3fxx_store;
}

// Runs the whole transfer described by the registers before returning. The command's low two bits
// choose the direction, then the status, address and length registers and the interrupt are
// brought up to date. It needs reu_ram to be set, which reu_dma checks.
void reu_transfer(void) {
    WORD host = static_cast<WORD>(reu[REU_REG_BASEADDR_LOW] | (reu[REU_REG_BASEADDR_HIGH] << 8));
    // Banks beyond the RAM wrap around: 512 KB has 8 banks, the mask is 7, and bank 9 becomes bank
    // 1.
    const unsigned int bank_mask = reu_size / 0x10000 - 1;
    unsigned int r = reu[REU_REG_RAMADDR_LOW] | (reu[REU_REG_RAMADDR_HIGH] << 8) |
                     ((reu[REU_REG_RAMBANK] & bank_mask) << 16);
    unsigned int len = reu[REU_REG_BLOCKLEN_LOW] | (reu[REU_REG_BLOCKLEN_HIGH] << 8);
    // A length of 0 stands for the full 64 KB, which the 16-bit register cannot express.
    if (len == 0) {
        len = 0x10000;
    }
    const WORD host_step = (reu[REU_REG_ADDRCONTROL] & REU_FIX_C64) ? 0 : 1;
    const unsigned int reu_step = (reu[REU_REG_ADDRCONTROL] & REU_FIX_REU) ? 0 : 1;
    // Applied at each access rather than to r itself, so that r can run past the end while the
    // bytes wrap: with 512 KB, r = $80000 reaches byte 0.
    const unsigned int mask = reu_size - 1;
    BYTE *const ram = reu_ram;
    bool verify_error = false;

    // Each kind moves runs of bytes where nothing can see the bus between them, with the
    // cycles of a run stolen in one call; any other byte goes one cycle at a time with
    // the VIC-II's due events run after each.
    dma_running = true;
    switch (reu[REU_REG_COMMAND] & 3) {
    case 0: // stash
        while (len > 0) {
            unsigned int run = reu_quiet_run(host, host_step, len, 1);
            // The page's handler is examined afresh for each run, since the address may have
            // entered another page and events between runs may have changed the mapping.
            if (run > 0 && reu_page_plain_read(host)) {
                dma_maincpu_steal_cycle_run(run);
                len -= run;
                for (; run > 0; run--) {
                    // Reading mem_ram directly is equivalent here only because the page's read
                    // handler was found to be ram_read.
                    ram[r & mask] = mem_ram[host];
                    host = static_cast<WORD>(host + host_step);
                    r += reu_step;
                }
                continue;
            }
            // The slow path serves I/O, ROM and other special pages, and bytes whose cycle meets a
            // VIC-II event. The byte is read after the events of its cycle have run.
            reu_cycle();
            ram[r & mask] = mem_read(host);
            host = static_cast<WORD>(host + host_step);
            r += reu_step;
            len--;
        }
        break;
    case 1: // fetch
        while (len > 0) {
            unsigned int run = reu_quiet_run(host, host_step, len, 1);
            if (run > 0 && reu_page_plain_store(host)) {
                // Each store at the clock of its own cycle, as the VIC-II sees it.
                const CLOCK start = maincpu_clk;
                const store_func_ptr_t store = _mem_write_tab_ptr[host >> 8];
                dma_maincpu_steal_cycle_run(run);
                len -= run;
                // The last store happens at start + run, so the clock ends where the stolen cycles
                // put it and needs no correction afterwards.
                for (CLOCK at = start + 1; run > 0; run--, at++) {
                    maincpu_clk = at;
                    store(host, ram[r & mask]);
                    host = static_cast<WORD>(host + host_step);
                    r += reu_step;
                }
                continue;
            }
            // The steps of reu_cycle are written out here because the store has to fall between
            // them: after its cycle has passed, but before the events due at that clock are
            // handled.
            dma_maincpu_steal_cycles(maincpu_clk, 1, 0);
            mem_store(host, ram[r & mask]);
            machine_handle_pending_alarms(0);
            host = static_cast<WORD>(host + host_step);
            r += reu_step;
            len--;
        }
        break;
    case 2: // swap
        while (len > 0) {
            unsigned int run = reu_quiet_run(host, host_step, len, 2);
            if (run > 0 && reu_page_plain_read(host) && reu_page_plain_store(host)) {
                const CLOCK start = maincpu_clk;
                // Two cycles per byte, with the store in the first of them. From clock 100, a run
                // of 3 stores at 101, 103 and 105 and ends at 106.
                const CLOCK end = start + 2 * run;
                const store_func_ptr_t store = _mem_write_tab_ptr[host >> 8];
                dma_maincpu_steal_cycle_run(2 * run);
                len -= run;
                for (CLOCK at = start + 1; run > 0; run--, at += 2) {
                    const BYTE from_reu = ram[r & mask];
                    ram[r & mask] = mem_ram[host];
                    maincpu_clk = at;
                    store(host, from_reu);
                    host = static_cast<WORD>(host + host_step);
                    r += reu_step;
                }
                // The loop leaves the clock at the last store, one cycle short of the end of the
                // run.
                maincpu_clk = end;
                continue;
            }
            // Both bytes must be held before either side is written. The store lies between the
            // two cycles, which matches the timing of the fast path above.
            const BYTE from_reu = ram[r & mask];
            reu_cycle();
            const BYTE from_c64 = mem_read(host);
            ram[r & mask] = from_c64;
            mem_store(host, from_reu);
            reu_cycle();
            host = static_cast<WORD>(host + host_step);
            r += reu_step;
            len--;
        }
        break;
    default: // verify
        // Only verify clears the old result bits first, so that a mismatch left from an earlier
        // command is not taken for one of its own.
        reu[REU_REG_STATUS] &=
            static_cast<BYTE>(~(REU_STATUS_END_OF_BLOCK | REU_STATUS_VERIFY_ERROR));
        while (len > 0) {
            bool differ;
            const unsigned int run = reu_quiet_run(host, host_step, len, 1);
            if (run > 0 && reu_page_plain_read(host)) {
                // Up to and with the first byte that differs.
                unsigned int n = 0;
                do {
                    differ = ram[r & mask] != mem_ram[host];
                    host = static_cast<WORD>(host + host_step);
                    r += reu_step;
                    n++;
                } while (!differ && n < run);
                // Only the bytes actually compared cost cycles: if the third byte of a run of 9
                // differs, 3 cycles are stolen and len drops by 3.
                dma_maincpu_steal_cycle_run(n);
                len -= n;
            } else {
                reu_cycle();
                const BYTE from_reu = ram[r & mask];
                const BYTE from_c64 = mem_read(host);
                host = static_cast<WORD>(host + host_step);
                r += reu_step;
                len--;
                differ = from_reu != from_c64;
            }
            // The addresses have already moved past the differing byte and len counts only what
            // follows it. If the third of 16 bytes differs, the length register will show 13.
            if (differ) {
                verify_error = true;
                reu[REU_REG_STATUS] |= REU_STATUS_VERIFY_ERROR;
                // The interrupt needs both the master enable and the verify bit. The error bit in
                // the status register is set regardless, so a program can poll for it.
                if ((reu[REU_REG_INTERRUPT] & (REU_INT_ENABLE | REU_INT_VERIFY_ERROR)) ==
                    (REU_INT_ENABLE | REU_INT_VERIFY_ERROR)) {
                    reu[REU_REG_STATUS] |= REU_STATUS_INT_PENDING | REU_STATUS_VERIFY_ERROR;
                    reu_set_irq(1);
                }
                // Leaves the byte loop only. The common ending below still writes back the
                // registers.
                break;
            }
        }
        break;
    }
    dma_running = false;

    // A transfer that ran to its end leaves 1 in the length registers, not 0, unless autoload
    // keeps the programmed length.
    if (!verify_error) {
        reu[REU_REG_STATUS] |= REU_STATUS_END_OF_BLOCK;
        len = 1;
    }
    // The REU address is cut to 24 bits, the width of its three registers.
    reu_dma_update_regs(host, r & 0xffffff, len);
    // The execute bit goes off once the work is done, while the transfer kind and option bits stay
    // readable.
    reu[REU_REG_COMMAND] &= static_cast<BYTE>(~REU_COMMAND_EXECUTE);
    if ((reu[REU_REG_INTERRUPT] & (REU_INT_ENABLE | REU_INT_END_OF_BLOCK)) ==
        (REU_INT_ENABLE | REU_INT_END_OF_BLOCK)) {
        reu[REU_REG_STATUS] |= REU_STATUS_INT_PENDING;
        reu_set_irq(1);
    }
}

// --- the RAM and its image ---
void reu_release_ram(void) {
    reu_ram_block.clear();
    // clear() alone keeps the capacity, which can be 16 MB, so the vector is asked to give it back
    // as well.
    reu_ram_block.shrink_to_fit();
    reu_ram = nullptr;
    // Without this, a later RAM block that no file filled could be written over the image.
    image_bound = false;
}

// --- settings ---
const ramimage_unit_s unit = {&reu_enabled,   &export_res,     &reu_ram, reu_activate,
                              reu_deactivate, reu_release_ram, nullptr};

int set_reu_enabled(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_enabled(unit, v);
}

int set_reu_size(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_size(unit, v, &reu_size_kb, &reu_size, size_known, reu_log, "REU");
}

int set_reu_filename(resource_value_t v, void *param) {
    (void)param;
    return ramimage_set_filename(unit, &reu_filename, v);
}

// Integer settings point straight at the variables above. Changes go through the setters, which
// move the RAM and its image along with the value.
const resource_t resources[] = {{"REU", RES_INTEGER, 0, &reu_enabled, set_reu_enabled, nullptr},
                                {"REUsize", RES_INTEGER, 512, &reu_size_kb, set_reu_size, nullptr},
                                {"REUfilename", RES_STRING, reinterpret_cast<resource_value_t>(""),
                                 &reu_filename, set_reu_filename, nullptr},
                                RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-reu", SET_RESOURCE, 0, nullptr, nullptr, "REU", 1, nullptr, "Enable the RAM expansion unit"},
    {"+reu", SET_RESOURCE, 0, nullptr, nullptr, "REU", 0, nullptr,
     "Disable the RAM expansion unit"},
    {"-reuimage", SET_RESOURCE, 1, nullptr, nullptr, "REUfilename", 0, "<name>",
     "Specify name of REU image"},
    {"-reusize", SET_RESOURCE, 1, nullptr, nullptr, "REUsize", 0, "<size in KB>",
     "Size of the RAM expansion unit"},
    CMDLINE_LIST_END};

// The reader refuses a different major number and ignores the minor one, so a change to the
// module's layout needs a new major number.
constexpr BYTE SNAP_MAJOR = 0;
constexpr BYTE SNAP_MINOR = 0;
const char snap_module_name[] = "REU1764";

} // namespace

// --- settings, options, life cycle ---
int reu_resources_init(void) {
    return resources_register(resources);
}

void reu_resources_shutdown(void) {
    lib_free(reu_filename);
    reu_filename = nullptr;
}

int reu_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void reu_init(void) {
    reu_log = log_open("REU");
    // The interrupt number is requested once, and a repeated call keeps the one already held.
    if (reu_int_num < 0 && maincpu_int_status != nullptr) {
        reu_int_num = static_cast<int>(interrupt_cpu_status_int_new(maincpu_int_status, "REU"));
    }
}

// Puts the registers into their power-up state and forgets a transfer waiting for $FF00. The
// contents of the expansion RAM are untouched.
void reu_reset(void) {
    std::memset(reu, 0, sizeof reu);
    reu_baseaddr_low_shadow = 0;
    reu_ramaddr_low_shadow = 0;
    reu_blocklen_low_shadow = 0;
    delay = false;
    // The size bit tells programs only whether there are 256 KB or more: it is clear for 128 KB
    // and set for every other size.
    if (reu_size >= (256u << 10)) {
        reu[REU_REG_STATUS] = REU_STATUS_SIZE;
    }
    // With this bit set, a command starts at once. A program must clear it to have the transfer
    // wait for a store to $FF00.
    reu[REU_REG_COMMAND] = REU_COMMAND_IMMEDIATE;
    reu[REU_REG_BLOCKLEN_LOW] = 0xff;
    reu[REU_REG_BLOCKLEN_HIGH] = 0xff;
}

void reu_shutdown(void) {
    reu_deactivate();
}

// Fresh RAM of the current size, filled from the image file when there is one.
int reu_activate(void) {
    // Before a size has been set there is nothing to allocate. This counts as success, with
    // reu_ram left as it is.
    if (reu_size == 0) {
        return 0;
    }
    // assign() zeroes the block and may move it, so the pointer is fetched again on the next line.
    reu_ram_block.assign(reu_size, 0);
    reu_ram = reu_ram_block.data();
    image_bound = false;
    log_message(reu_log, "%dKB unit installed.", reu_size_kb);
    if (ramimage_has_name(reu_filename)) {
        switch (ramimage_load(reu_log, "REU", reu_filename, reu_ram, reu_size)) {
        case RAMIMAGE_LOADED:
            image_bound = true;
            reu_reset();
            return 0;
        case RAMIMAGE_CREATED:
            image_bound = true;
            return 0;
        // The file stays unbound, so reu_deactivate will not overwrite an image that could not be
        // loaded.
        case RAMIMAGE_KEPT:
            reu_reset();
            return 0;
        // The RAM block is still allocated at this point. The caller gets rid of it by switching
        // the unit off, as ramimage_change does.
        default:
            return -1;
        }
    }
    reu_reset();
    return 0;
}

int reu_deactivate(void) {
    // Makes a second call harmless, as when reu_shutdown follows the unit's being switched off.
    if (reu_ram == nullptr) {
        return 0;
    }
    // When the image cannot be written, the RAM is kept and -1 returned. ramimage_change then
    // stops before changing the size or name, and the contents are not lost.
    if (image_bound && ramimage_has_name(reu_filename) &&
        ramimage_save(reu_log, "REU", reu_filename, reu_ram, reu_size) < 0) {
        return -1;
    }
    reu_release_ram();
    return 0;
}

// --- registers ---
BYTE reu_read(WORD addr) {
    addr &= 15;
    switch (addr) {
    case REU_REG_STATUS: {
        // Reading the status acknowledges the interrupt, so the value is saved before the three
        // event bits are cleared. The size bit survives: a read giving $D0 is followed by one
        // giving $10.
        const BYTE value = reu[REU_REG_STATUS];
        reu[REU_REG_STATUS] &= static_cast<BYTE>(
            ~(REU_STATUS_INT_PENDING | REU_STATUS_END_OF_BLOCK | REU_STATUS_VERIFY_ERROR));
        reu_set_irq(0);
        return value;
    }
    case REU_REG_RAMBANK:
        // Only the low three bits can be read back, so bank 2 reads as $FA. The full value stays
        // in reu[], and reu_transfer uses its higher bits when the RAM exceeds 512 KB.
        return reu[addr] | 0xf8;
    case REU_REG_INTERRUPT:
        // The five bits without a function read as ones: $C0 comes back as $DF.
        return reu[addr] | 0x1f;
    case REU_REG_ADDRCONTROL:
        return reu[addr] | 0x3f;
    default:
        return addr > REU_REG_ADDRCONTROL ? 0xff : reu[addr];
    }
}

// What a read would return, without clearing the status bits or the interrupt.
BYTE reu_peek(WORD addr) {
    addr &= 15;
    // Status is the one register whose read has side effects, so the others can share reu_read.
    return addr == REU_REG_STATUS ? reu[REU_REG_STATUS] : reu_read(addr);
}

void reu_store(WORD addr, BYTE value) {
    addr &= 15;
    switch (addr) {
    // The status register is read-only, and the value is dropped.
    case REU_REG_STATUS:
        break;
    case REU_REG_COMMAND:
        // The command has to be in the register before reu_dma is called, because reu_transfer
        // takes its kind and options from there. An immediate transfer is complete when the call
        // returns.
        reu[addr] = value;
        if (value & REU_COMMAND_EXECUTE) {
            reu_dma(value & REU_COMMAND_IMMEDIATE);
        }
        break;
    case REU_REG_BASEADDR_LOW:
        reu[addr] = reu_baseaddr_low_shadow = value;
        break;
    // Loading the low byte from its shadow undoes any advance made by the last transfer. A program
    // that wants a different low byte can write the two in either order.
    case REU_REG_BASEADDR_HIGH:
        reu[addr] = value;
        reu[REU_REG_BASEADDR_LOW] = reu_baseaddr_low_shadow;
        break;
    case REU_REG_RAMADDR_LOW:
        reu[addr] = reu_ramaddr_low_shadow = value;
        break;
    case REU_REG_RAMADDR_HIGH:
        reu[addr] = value;
        reu[REU_REG_RAMADDR_LOW] = reu_ramaddr_low_shadow;
        break;
    case REU_REG_BLOCKLEN_LOW:
        reu[addr] = reu_blocklen_low_shadow = value;
        break;
    case REU_REG_BLOCKLEN_HIGH:
        reu[addr] = value;
        reu[REU_REG_BLOCKLEN_LOW] = reu_blocklen_low_shadow;
        break;
    default:
        reu[addr] = value;
        break;
    }
}

// A store the transfer itself makes (to $DF01 or $FF00 through its C64 side) starts
// nothing: the unit is busy.
void reu_dma(int immed) {
    if (!reu_enabled || reu_ram == nullptr || dma_running) {
        return;
    }
    // The transfer is only armed. It will use the registers as they stand at the store to $FF00,
    // so they can still be changed until then.
    if (immed == 0) {
        delay = true;
        return;
    }
    // An ordinary store to $FF00 with nothing armed.
    if (immed == -1 && !delay) {
        return;
    }
    // Disarmed before the transfer starts, so one command gives one transfer. An immediate command
    // also cancels one that was still waiting.
    delay = false;
    reu_transfer();
}

// --- snapshot ---
int reu_write_snapshot_module(snapshot_t *s) {
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The order is the module's format: size in KB, the 16 register bytes, then the RAM.
    // reu_read_snapshot_module reads them in the same order and needs the size first to know how
    // much RAM follows.
    if (snapshot_module_write_dword(m, static_cast<DWORD>(reu_size_kb)) < 0 ||
        snapshot_module_write_byte_array(m, reu, sizeof reu) < 0 ||
        snapshot_module_write_byte_array(m, reu_ram, reu_size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // A failing close counts as a failed write too.
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

// Everything is read and checked before the unit changes.
int reu_read_snapshot_module(snapshot_t *s) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_module_t *m =
        snapshot_module_open(s, snap_module_name, &major_version, &minor_version);
    if (m == nullptr) {
        return 0; // the memory module's reader has switched the unit off
    }
    if (major_version != SNAP_MAJOR) {
        log_error(reu_log, "Major version %d not valid; should be %d.", major_version, SNAP_MAJOR);
        snapshot_module_close(m);
        return -1;
    }
    DWORD size_kb;
    if (snapshot_module_read_dword(m, &size_kb) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Checked before the buffer is allocated, so a damaged size field cannot ask for more than 16
    // MB.
    if (!size_known(static_cast<long>(size_kb))) {
        log_error(reu_log, "Size %ld in snapshot not supported.", static_cast<long>(size_kb));
        snapshot_module_close(m);
        return -1;
    }
    BYTE regs[16];
    std::vector<BYTE> ram(static_cast<size_t>(size_kb) << 10);
    if (snapshot_module_read_byte_array(m, regs, sizeof regs) < 0 ||
        snapshot_module_read_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // An enabled unit already holds the expansion port, so only a disabled one has to ask whether
    // it can have it.
    if (!reu_enabled && c64export_query(&export_res) < 0) {
        return -1;
    }
    // The size is set before the unit is enabled, so that activation allocates the right amount at
    // once. Enabling may also load the image file, whose contents are replaced below.
    if (resources_set_value("REUsize", static_cast<int>(size_kb)) < 0 ||
        resources_set_value("REU", 1) < 0 || reu_ram == nullptr) {
        return -1;
    }
    // Copied only after the settings, because activation can reset the registers and refills the
    // RAM. If an image file is bound, the snapshot's RAM is what will be written to it when the
    // unit is deactivated.
    std::memcpy(reu, regs, sizeof reu);
    std::memcpy(reu_ram, ram.data(), ram.size());
    delay = false;
    if (reu_int_num >= 0 && maincpu_int_status != nullptr) {
        // The interrupt line is not stored separately: it follows from the pending bit in the
        // restored status register.
        interrupt_restore_irq(maincpu_int_status, reu_int_num,
                              (reu[REU_REG_STATUS] & REU_STATUS_INT_PENDING) ? 1 : 0);
    }
    return 0;
}
