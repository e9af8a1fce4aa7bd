// The IEEE-488 cartridge's TPI: the glue between the 6525 core's ports and the bus
// lines. Port A bit 0 makes the C64 a device (it leaves ATN alone), bit 1 makes it the
// talker (it drives the data, DAV and EOI; otherwise NRFD and NDAC).
#include "parallel/tpi.h"

#include "c64/c64.h"
#include "c64/c64mem.h"
#include "core/tpicore.h"
#include "drive/drive.h"
#include "lib.h"
#include "maincpu.h"
#include "parallel/parallel.h"

namespace {

// Turns the C64's port writes into the PARALLEL_CPU share of the bus lines and turns the bus back
// into port reads. The core reaches these functions through the pointers that tpi_setup_context
// installs. Port A writes set ieee_is_dev and ieee_is_out, which then decide what port B drives
// and which lines a read shows. Port levels are active low like the bus, so a 0 bit pulls a line.
constexpr BYTE CPU_CLR = static_cast<BYTE>(~PARALLEL_CPU);

// After a port A write both hold the masked bit itself, so ieee_is_out is then 0 or 2; test it for
// non-zero, not for 1.
int ieee_is_dev = 1;
int ieee_is_out = 1;
BYTE last_pa = 0xff;
bool last_pa_valid = false;

tpi_context_t *tpi_ctx(void) {
    return machine_context.tpi1;
}

void set_line(void (*set)(BYTE), void (*clr)(BYTE), bool pulled) {
    if (pulled) {
        set(PARALLEL_CPU);
    } else {
        clr(CPU_CLR);
    }
}

// For example, 0x22 selects talking as controller: bit 4 clear pulls DAV, bit 5 set releases EOI,
// and bit 3 clear pulls ATN.
void apply_pa(tpi_context_t *tpi, BYTE byte, bool restore) {
    ieee_is_dev = byte & 0x01;
    ieee_is_out = byte & 0x02;
    // A change of direction must also put port B's byte on the bus or take it off, and this
    // happens before DAV can announce it.
    parallel_cpu_set_bus(ieee_is_out ? tpi->oldpb : 0xff);
    if (ieee_is_out) {
        parallel_clr_ndac(CPU_CLR);
        parallel_clr_nrfd(CPU_CLR);
        set_line(parallel_set_dav, parallel_clr_dav, !(byte & 0x10));
        set_line(parallel_set_eoi, parallel_clr_eoi, !(byte & 0x20));
    } else {
        set_line(parallel_set_nrfd, parallel_clr_nrfd, !(byte & 0x80));
        set_line(parallel_set_ndac, parallel_clr_ndac, !(byte & 0x40));
        parallel_clr_dav(CPU_CLR);
        parallel_clr_eoi(CPU_CLR);
    }
    const bool atn = !ieee_is_dev && !(byte & 0x08);
    if (restore) {
        // A restored ATN must not look like a new command, so it bypasses the edge handling.
        if (atn) {
            parallel_restore_set_atn(PARALLEL_CPU);
        } else {
            parallel_restore_clr_atn(CPU_CLR);
        }
    } else {
        parallel_cpu_set_atn(atn ? 1 : 0);
    }
}

void store_pa(tpi_context_t *tpi, BYTE byte) {
    // A repeated value would change no line, so it is skipped; reset clears last_pa_valid so that
    // the next write is applied even if it is equal.
    if (last_pa_valid && byte == last_pa) {
        return;
    }
    last_pa = byte;
    last_pa_valid = true;
    // The drives see each line change at the cycle the C64 makes it.
    drivecpu_execute_all(maincpu_clk);
    apply_pa(tpi, byte, false);
}

void undump_pa(tpi_context_t *tpi, BYTE byte) {
    last_pa = byte;
    last_pa_valid = true;
    apply_pa(tpi, byte, true);
}

// While listening the byte stays off the bus; apply_pa puts tpi->oldpb there when talking is
// switched on.
void store_pb(tpi_context_t *, BYTE byte) {
    drivecpu_execute_all(maincpu_clk);
    parallel_cpu_set_bus(ieee_is_out ? byte : 0xff);
}

void undump_pb(tpi_context_t *, BYTE byte) {
    parallel_cpu_set_bus(ieee_is_out ? byte : 0xff);
}

void store_pc(tpi_context_t *, BYTE byte) {
    mem_set_exrom((byte & 0x08) ? 0 : 1);
}

void undump_pc(tpi_context_t *, BYTE) {}

// Shows just the lines the C64 does not drive in its current direction; the rest read as 1. Bits
// set in the direction register return the stored port value instead: with NRFD pulled while
// talking, direction 0x0F and port 0x02 read as 0x72.
BYTE read_pa(tpi_context_t *tpi) {
    drivecpu_execute_all(maincpu_clk);
    BYTE v = 0xff;
    if (ieee_is_out) {
        if (parallel_nrfd) {
            v &= 0x7f;
        }
        if (parallel_ndac) {
            v &= 0xbf;
        }
    } else {
        if (parallel_eoi) {
            v &= 0xdf;
        }
        if (parallel_dav) {
            v &= 0xef;
        }
    }
    // ATN is an input only in the device role, since otherwise the C64 itself drives it.
    if (ieee_is_dev && parallel_atn) {
        v &= 0xf7;
    }
    const BYTE ddr = tpi->c_tpi[TPI_DDPA];
    return static_cast<BYTE>((v & ~ddr) | (tpi->c_tpi[TPI_PA] & ddr));
}

BYTE read_pb(tpi_context_t *tpi) {
    drivecpu_execute_all(maincpu_clk);
    const BYTE v = ieee_is_out ? 0xff : parallel_bus;
    const BYTE ddr = tpi->c_tpi[TPI_DDPB];
    return static_cast<BYTE>((v & ~ddr) | (tpi->c_tpi[TPI_PB] & ddr));
}

// Nothing drives port C from outside, so its input bits read as 1.
BYTE read_pc(tpi_context_t *tpi) {
    const BYTE ddr = tpi->c_tpi[TPI_DDPC];
    return static_cast<BYTE>(~ddr | (tpi->c_tpi[TPI_PC] & ddr));
}

// Releases the C64's share of every line while leaving the pulls of other participants in place.
void reset(tpi_context_t *) {
    parallel_cpu_set_atn(0);
    parallel_clr_ndac(CPU_CLR);
    parallel_clr_nrfd(CPU_CLR);
    parallel_clr_dav(CPU_CLR);
    parallel_clr_eoi(CPU_CLR);
    parallel_cpu_set_bus(0xff);
    ieee_is_out = 1;
    ieee_is_dev = 1;
    last_pa_valid = false;
}

// The interrupt and the CA and CB outputs are not connected on the cartridge.
void set_ca(tpi_context_t *, int) {}
void set_cb(tpi_context_t *, int) {}
void set_int(unsigned int, int) {}
void restore_int(unsigned int, int) {}

} // namespace

void tpi_setup_context(struct machine_context_s *machine_context) {
    tpi_context_t *tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
    machine_context->tpi1 = tpi;
    tpi->myname = lib_msprintf("TPI");
    // LOG_DEFAULT also serves as the mark for a log not yet opened, which tpi_init tests.
    tpi->log = LOG_DEFAULT;
    tpi->clk_ptr = &maincpu_clk;
    tpi->rmw_flag = &maincpu_rmw_flag;
    tpi->store_pa = store_pa;
    tpi->store_pb = store_pb;
    tpi->store_pc = store_pc;
    tpi->read_pa = read_pa;
    tpi->read_pb = read_pb;
    tpi->read_pc = read_pc;
    tpi->undump_pa = undump_pa;
    tpi->undump_pb = undump_pb;
    tpi->undump_pc = undump_pc;
    tpi->reset = reset;
    tpi->set_ca = set_ca;
    tpi->set_cb = set_cb;
    tpi->set_int = set_int;
    tpi->restore_int = restore_int;
    tpicore_setup_context(tpi);
}

void tpi_init(struct tpi_context_s *tpi_context) {
    if (tpi_context != nullptr && tpi_context->log == LOG_DEFAULT) {
        tpi_context->log = log_open(tpi_context->myname);
    }
}

BYTE tpi_read(WORD addr) {
    tpi_context_t *tpi = tpi_ctx();
    // Before tpi_setup_context has run there is no chip to ask, and the read gives 0xff.
    return tpi != nullptr ? tpicore_read(tpi, addr) : 0xff;
}

BYTE tpi_peek(WORD addr) {
    tpi_context_t *tpi = tpi_ctx();
    return tpi != nullptr ? tpicore_peek(tpi, addr) : 0xff;
}

void tpi_store(WORD addr, BYTE data) {
    tpi_context_t *tpi = tpi_ctx();
    if (tpi != nullptr) {
        tpicore_store(tpi, addr, data);
    }
}

int tpi_ieee_is_dev(void) {
    return ieee_is_dev;
}

int tpi_ieee_is_out(void) {
    return ieee_is_out;
}
