// TPI 6525 core: ports A to C, the interrupt latches, mask, priority stack and
// active-interrupt register, the CA/CB handshake outputs and the snapshot module.
#include "core/tpicore.h"

#include "core/chipbus.h"
#include "lib.h"
#include "snapshot.h"

// The bit of each interrupt input I0 to I4.
static constexpr BYTE pow2[5] = {1, 2, 4, 8, 16};

static bool tpi_interrupt_mode(const tpi_context_t *tpi) {
    return (tpi->c_tpi[TPI_CREG] & 0x01) != 0;
}

static bool tpi_priority_mode(const tpi_context_t *tpi) {
    return (tpi->c_tpi[TPI_CREG] & 0x02) != 0;
}

// The CA and CB handshake outputs: the level kept for the snapshot and the glue's line.
static void tpi_drive_ca(tpi_context_t *tpi, BYTE level) {
    tpi->ca_state = level;
    tpi->set_ca(tpi, level);
}

static void tpi_drive_cb(tpi_context_t *tpi, BYTE level) {
    tpi->cb_state = level;
    tpi->set_cb(tpi, level);
}

static void tpi_update_int(tpi_context_t *tpi) {
    tpi->set_int(tpi->tpi_int_num, tpi->c_tpi[TPI_AIR] ? tpi->irq_line : 0);
}

static void set_latch_bit(tpi_context_t *tpi, BYTE b) {
    tpi->c_tpi[TPI_PC] |= b;

    if (!(tpi->c_tpi[TPI_DDPC] & b)) {
        return; // masked out: latched only
    }

    if (tpi_priority_mode(tpi)) {
        // Becomes active unless a higher input is latched.
        if ((tpi->c_tpi[TPI_PC] & 0x1F & ~b) < b) {
            tpi->c_tpi[TPI_AIR] = b;
            tpi->set_int(tpi->tpi_int_num, tpi->irq_line);
        }
    } else if (tpi->c_tpi[TPI_AIR] == 0) {
        tpi->c_tpi[TPI_AIR] = b;
        tpi->set_int(tpi->tpi_int_num, tpi->irq_line);
    }
    tpi->irq_stack |= b;
}

// Writing AIR in priority mode makes the highest stacked input active again.
static void pop_irq_state(tpi_context_t *tpi) {
    if (tpi_priority_mode(tpi) && tpi->irq_stack) {
        for (int i = 4; i >= 0; i--) {
            if (tpi->irq_stack & pow2[i]) {
                tpi->c_tpi[TPI_AIR] = pow2[i];
                break;
            }
        }
    }
    tpi_update_int(tpi);
}

// Reading AIR acknowledges the active input(s).
static BYTE push_irq_state(tpi_context_t *tpi) {
    const BYTE old = tpi->c_tpi[TPI_AIR];
    tpi->c_tpi[TPI_PC] &= static_cast<BYTE>(~old);
    tpi->irq_stack &= static_cast<BYTE>(~old);
    tpi->c_tpi[TPI_AIR] = 0;
    if (!tpi_priority_mode(tpi)) {
        // Everything that waited becomes active at once.
        tpi->c_tpi[TPI_AIR] = tpi->irq_stack;
        tpi->irq_stack = 0;
    }
    tpi_update_int(tpi);
    return old;
}

// ---- lifecycle ----

void tpicore_setup_context(tpi_context_t *tpi) {
    tpi->tpi_last_read = 0;
    tpi->irq_previous = 0;
    tpi->irq_stack = 0;
}

void tpicore_reset(tpi_context_t *tpi) {
    for (BYTE &r : tpi->c_tpi) {
        r = 0;
    }
    tpi->irq_previous = 0xFF;
    tpi->irq_stack = 0;
    tpi->set_int(tpi->tpi_int_num, 0);
    tpi->oldpa = 0xFF;
    tpi->oldpb = 0xFF;
    tpi->oldpc = 0xFF;
    tpi_drive_ca(tpi, 0);
    tpi_drive_cb(tpi, 0);
    tpi->reset(tpi);
}

void tpicore_shutdown(tpi_context_t *tpi) {
    lib_free(tpi->myname);
    lib_free(tpi->prv);
    lib_free(tpi);
}

// ---- registers ----

void tpicore_store(tpi_context_t *tpi, WORD addr, BYTE byte) {
    addr &= 0x07;

    chipbus_rmw_first_write(tpi, addr, tpi->tpi_last_read, tpicore_store);

    BYTE *r = tpi->c_tpi;

    switch (addr) {
    case TPI_PA:
    case TPI_DDPA:
        r[addr] = byte;
        tpi->oldpa = static_cast<BYTE>(r[TPI_PA] | ~r[TPI_DDPA]);
        tpi->store_pa(tpi, tpi->oldpa);
        break;
    case TPI_PB:
    case TPI_DDPB:
        r[addr] = byte;
        tpi->oldpb = static_cast<BYTE>(r[TPI_PB] | ~r[TPI_DDPB]);
        tpi->store_pb(tpi, tpi->oldpb);
        // CB handshake or pulse mode: a PB write lowers CB; pulse mode raises it at once.
        if (!(r[TPI_CREG] & 0x80)) {
            tpi_drive_cb(tpi, 0);
            if ((r[TPI_CREG] & 0xC0) == 0x40) {
                tpi_drive_cb(tpi, 1);
            }
        }
        break;
    case TPI_PC:
        if (tpi_interrupt_mode(tpi)) {
            r[TPI_PC] &= byte; // a 0 bit clears that latch
            break;
        }
        r[TPI_PC] = byte;
        tpi->oldpc = static_cast<BYTE>(r[TPI_PC] | ~r[TPI_DDPC]);
        tpi->store_pc(tpi, tpi->oldpc);
        break;
    case TPI_DDPC:
        if (tpi_interrupt_mode(tpi)) {
            // The mask: inputs already latched and now unmasked are raised.
            r[TPI_DDPC] = byte;
            for (int i = 4; i >= 0; i--) {
                if (r[TPI_PC] & r[TPI_DDPC] & pow2[i]) {
                    set_latch_bit(tpi, pow2[i]);
                }
            }
            break;
        }
        r[TPI_DDPC] = byte;
        tpi->oldpc = static_cast<BYTE>(r[TPI_PC] | ~r[TPI_DDPC]);
        tpi->store_pc(tpi, tpi->oldpc);
        break;
    case TPI_CREG:
        r[TPI_CREG] = byte;
        if (byte & 0x20) {
            tpi_drive_ca(tpi, (byte & 0x10) ? 1 : 0);
        } else if (byte & 0x10) {
            tpi_drive_ca(tpi, 1);
        }
        if (byte & 0x80) {
            tpi_drive_cb(tpi, (byte & 0x40) ? 1 : 0);
        } else if (byte & 0x40) {
            tpi_drive_cb(tpi, 1);
        }
        break;
    case TPI_AIR:
        pop_irq_state(tpi);
        break;
    default:
        break;
    }
}

BYTE tpicore_read(tpi_context_t *tpi, WORD addr) {
    addr &= 0x07;
    const BYTE *r = tpi->c_tpi;
    BYTE value;

    switch (addr) {
    case TPI_PA:
        value = tpi->read_pa(tpi);
        // CA handshake or pulse mode: a PA read lowers CA; pulse mode raises it at once.
        if (!(r[TPI_CREG] & 0x20)) {
            tpi_drive_ca(tpi, 0);
            if ((r[TPI_CREG] & 0x30) == 0x10) {
                tpi_drive_ca(tpi, 1);
            }
        }
        break;
    case TPI_PB:
        value = tpi->read_pb(tpi);
        break;
    case TPI_PC:
        if (tpi_interrupt_mode(tpi)) {
            value = static_cast<BYTE>(0xC0 | (r[TPI_AIR] ? 0x20 : 0) | (r[TPI_PC] & 0x1F));
        } else {
            value = tpi->read_pc(tpi);
        }
        break;
    case TPI_AIR:
        value = push_irq_state(tpi);
        break;
    default:
        value = r[addr];
        break;
    }

    tpi->tpi_last_read = value;
    return value;
}

// What a read would return, without its effects: no CA handshake, no interrupt popped.
BYTE tpicore_peek(tpi_context_t *tpi, WORD addr) {
    addr &= 0x07;
    const BYTE *r = tpi->c_tpi;
    switch (addr) {
    case TPI_PA:
        return tpi->read_pa(tpi);
    case TPI_PB:
        return tpi->read_pb(tpi);
    case TPI_PC:
        if (tpi_interrupt_mode(tpi)) {
            return static_cast<BYTE>(0xC0 | (r[TPI_AIR] ? 0x20 : 0) | (r[TPI_PC] & 0x1F));
        }
        return tpi->read_pc(tpi);
    default:
        return r[addr];
    }
}

// ---- interrupt inputs ----

// The active edge of I3 (I4) ends a CA (CB) handshake.
static void tpi_latch_edge_input(tpi_context_t *tpi, int bit) {
    set_latch_bit(tpi, pow2[bit]);
    const BYTE cr = tpi->c_tpi[TPI_CREG];
    if (bit == 3 && (cr & 0x30) == 0) {
        tpi_drive_ca(tpi, 1);
    }
    if (bit == 4 && (cr & 0xC0) == 0) {
        tpi_drive_cb(tpi, 1);
    }
}

void tpicore_set_int(tpi_context_t *tpi, int bit, int state) {
    if (bit < 0 || bit > 4) {
        return;
    }
    const BYTE b = pow2[bit];
    // CR bits 2 and 3: I3 and I4 latch on release when set, on assertion when clear.
    const bool on_release = bit >= 3 && (tpi->c_tpi[TPI_CREG] & (bit == 3 ? 0x04 : 0x08));

    if (state) {
        if (!(tpi->irq_previous & b)) {
            return;
        }
        if (bit >= 3) {
            if (!on_release) {
                tpi_latch_edge_input(tpi, bit);
            }
        } else {
            set_latch_bit(tpi, b);
        }
        tpi->irq_previous &= static_cast<BYTE>(~b);
    } else {
        if (tpi->irq_previous & b) {
            return;
        }
        if (on_release) {
            tpi_latch_edge_input(tpi, bit);
        }
        tpi->irq_previous |= b;
    }
}

void tpicore_restore_int(tpi_context_t *tpi, int bit, int state) {
    if (bit < 0 || bit > 4) {
        return;
    }
    if (state) {
        tpi->irq_previous &= static_cast<BYTE>(~pow2[bit]);
    } else {
        tpi->irq_previous |= pow2[bit];
    }
}

// ---- snapshot: named after the chip, version 1.0, 10 bytes ----

int tpicore_snapshot_write_module(tpi_context_t *tpi, snapshot_t *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, tpi->myname, TPI_DUMP_VER_MAJOR, TPI_DUMP_VER_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte_array(m, tpi->c_tpi, 8) < 0 ||
        snapshot_module_write_byte(m, tpi->irq_stack) < 0 ||
        snapshot_module_write_byte(
            m, static_cast<BYTE>((tpi->ca_state ? 0x80 : 0) | (tpi->cb_state ? 0x40 : 0))) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int tpicore_snapshot_read_module(tpi_context_t *tpi, snapshot_t *s) {
    BYTE vmajor = 0;
    BYTE vminor = 0;

    tpi->restore_int(tpi->tpi_int_num, 0);

    snapshot_module_t *m = snapshot_module_open(s, tpi->myname, &vmajor, &vminor);
    if (m == nullptr) {
        return -1;
    }
    if (vmajor != TPI_DUMP_VER_MAJOR) {
        log_error(tpi->log, "Snapshot module version (%d.%d) newer than %d.%d.", vmajor, vminor,
                  TPI_DUMP_VER_MAJOR, TPI_DUMP_VER_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    BYTE *r = tpi->c_tpi;
    BYTE b = 0;
    snapshot_module_read_byte_array(m, r, 8);
    snapshot_module_read_byte(m, &tpi->irq_stack);
    if (snapshot_module_read_byte(m, &b) == 0) {
        tpi->ca_state = (b & 0x80) ? 1 : 0;
        tpi->cb_state = (b & 0x40) ? 1 : 0;
    }

    tpi->oldpa = static_cast<BYTE>(r[TPI_PA] | ~r[TPI_DDPA]);
    tpi->undump_pa(tpi, tpi->oldpa);
    tpi->oldpb = static_cast<BYTE>(r[TPI_PB] | ~r[TPI_DDPB]);
    tpi->undump_pb(tpi, tpi->oldpb);
    if (!tpi_interrupt_mode(tpi)) {
        tpi->oldpc = static_cast<BYTE>(r[TPI_PC] | ~r[TPI_DDPC]);
        tpi->undump_pc(tpi, tpi->oldpc);
    }

    tpi->set_ca(tpi, tpi->ca_state);
    tpi->set_cb(tpi, tpi->cb_state);
    tpi->restore_int(tpi->tpi_int_num, r[TPI_AIR] ? tpi->irq_line : 0);

    return snapshot_module_close(m) < 0 ? -1 : 0;
}
