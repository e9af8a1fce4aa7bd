// RIOT 6532 core: ports, the prescaled interval timer kept as a reference
// clock and value, the PA7 edge detector, interrupt flags and snapshot module.
#include "core/riotcore.h"

#include "alarm.h"
#include "clkguard.h"
#include "core/chipbus.h"
#include "lib.h"
#include "snapshot.h"

static constexpr int divider[4] = {1, 8, 64, 1024};

// ---- interrupt line and timer ----

static void update_irq(riot_context_t *riot, BYTE flags) {
    const BYTE wanted = ((flags & 0x80) || ((flags & 0x40) && (riot->r_edgectrl & 0x02))) ? 1 : 0;
    const CLOCK c = *riot->clk_ptr;
    if (wanted && !riot->r_irqline) {
        riot->set_irq(riot, 1, c);
    } else if (!wanted && riot->r_irqline) {
        riot->set_irq(riot, 0, c);
    }
    riot->r_irqfl = flags;
    riot->r_irqline = wanted;
}

static BYTE riot_timer_value(const riot_context_t *riot, CLOCK x) {
    return static_cast<BYTE>(
        (riot->r_N - static_cast<int>((x - riot->r_write_clk) / riot->r_divider)) & 0xFF);
}

// Once the timer has passed zero it counts the system clock from 0xFF. The
// reference then moves on by whole 256-cycle periods, which keeps the value
// and stops it drifting far behind the clock.
static void update_timer(riot_context_t *riot, CLOCK c) {
    const bool free_count = riot->r_divider == 1 && riot->r_N == 0xFF;

    if (!free_count) {
        const CLOCK n = (c - riot->r_write_clk) / static_cast<CLOCK>(riot->r_divider);
        if (n <= static_cast<CLOCK>(riot->r_N)) {
            return;
        }
        riot->r_write_clk += static_cast<CLOCK>(riot->r_N) * static_cast<CLOCK>(riot->r_divider);
        riot->r_N = 0xFF;
        riot->r_divider = 1;
    }
    const CLOCK d = c - riot->r_write_clk;
    riot->r_write_clk += d & ~static_cast<CLOCK>(0xFF);
}

static CLOCK riot_alarm_clk(const riot_context_t *riot) {
    return riot->r_write_clk + static_cast<CLOCK>(riot->r_N) * static_cast<CLOCK>(riot->r_divider);
}

// A zero that has come and whose alarm has run raised its flag then: arming
// the alarm for it again would raise the flag right after the read that
// cleared it. A zero whose alarm is still waiting keeps it.
static void riot_arm_alarm(riot_context_t *riot) {
    const CLOCK a = riot_alarm_clk(riot);
    if (a > *riot->clk_ptr || riot->alarm->pending_idx >= 0) {
        alarm_set(riot->alarm, a);
    } else {
        alarm_unset(riot->alarm);
    }
}

// ---- lifecycle ----

void riotcore_setup_context(riot_context_t *riot) {
    riot->r_irqline = 0;
    riot->log = LOG_ERR;
    riot->read_clk = 0;
    riot->read_offset = 0;
    riot->last_read = 0;
    riot->r_edgectrl = 0;
    riot->r_irqfl = 0;
}

void riotcore_init(riot_context_t *riot, alarm_context_t *alarm_context, clk_guard_t *clk_guard,
                   unsigned int number) {
    (void)number;
    riot->log = log_open(riot->myname);

    char *name = lib_msprintf("%sT1", riot->myname);
    riot->alarm = alarm_new(alarm_context, name, riotcore_int_riot, riot);
    lib_free(name);

    if (clk_guard) {
        clk_guard_add_callback(clk_guard, riotcore_clk_overflow_callback, riot);
    }
}

void riotcore_reset(riot_context_t *riot) {
    const CLOCK c = *riot->clk_ptr;

    for (BYTE &r : riot->riot_io) {
        r = 0;
    }
    riot->read_clk = 0;
    alarm_unset(riot->alarm);
    riot->old_pa = 0xFF;
    riot->old_pb = 0xFF;
    riot->r_edgectrl = 0;
    riot->r_irqfl = 0;
    riot->r_irqline = 0;
    riot->set_irq(riot, 0, c);
    riot->r_write_clk = c;
    riot->r_N = 0xFF;
    riot->r_divider = 1;
    riot->r_irqen = 0;
    riot->reset(riot);
    riot->enabled = 1;
}

void riotcore_disable(riot_context_t *riot) {
    alarm_unset(riot->alarm);
    riot->enabled = 0;
}

void riotcore_shutdown(riot_context_t *riot) {
    if (riot->log >= 0) {
        log_close(riot->log);
    }
    lib_free(riot->prv);
    lib_free(riot->myname);
    lib_free(riot);
}

// ---- registers ----

void riotcore_store(riot_context_t *riot, WORD addr, BYTE byte) {
    chipbus_rmw_first_write(riot, addr, riot->last_read, riotcore_store);

    const CLOCK c = *riot->clk_ptr;

    if (!(addr & 0x04)) {
        const int reg = addr & 0x03;
        riot->riot_io[reg] = byte;
        if (reg < 2) {
            const BYTE value = static_cast<BYTE>(riot->riot_io[0] | ~riot->riot_io[1]);
            riot->store_pra(riot, value);
            riot->old_pa = value;
        } else {
            const BYTE value = static_cast<BYTE>(riot->riot_io[2] | ~riot->riot_io[3]);
            riot->store_prb(riot, value);
            riot->old_pb = value;
        }
        return;
    }

    if (addr & 0x10) {
        // Timer write: address bits 1-0 pick the prescaler, bit 3 the interrupt.
        BYTE flags = riot->r_irqfl & 0x7F;
        riot->r_divider = divider[addr & 0x03];
        riot->r_write_clk = c;
        riot->r_irqen = (addr & 0x08) ? 1 : 0;
        if (byte) {
            riot->r_N = byte - 1;
            if (riot->r_irqen) {
                alarm_set(riot->alarm, c + static_cast<CLOCK>(riot->r_divider) * (byte - 1u));
            }
        } else {
            // 0 is already the zero: the flag comes at once, no alarm is due.
            riot->r_N = 0xFF;
            riot->r_divider = 1;
            if (riot->r_irqen) {
                flags |= 0x80;
            }
            alarm_unset(riot->alarm);
        }
        update_irq(riot, flags);
        if (!riot->r_irqen) {
            alarm_unset(riot->alarm);
        }
        return;
    }

    // Edge-detect control: the address carries the setting, the data is ignored.
    riot->r_edgectrl = addr & 0x03;
    update_irq(riot, riot->r_irqfl);
}

BYTE riotcore_read(riot_context_t *riot, WORD addr) {
    addr &= 0x1F;
    const CLOCK rclk = chipbus_read_clock(riot);
    BYTE value;

    if (!(addr & 0x04)) {
        switch (addr & 0x03) {
        case 0:
            value = riot->read_pra(riot);
            break;
        case 1:
            value = riot->riot_io[1];
            break;
        case 2:
            value = riot->read_prb(riot);
            break;
        default:
            value = riot->riot_io[3];
            break;
        }
    } else if (!(addr & 0x01)) {
        update_irq(riot, riot->r_irqfl & 0x7F);
        update_timer(riot, *riot->clk_ptr);
        riot->r_irqen = (addr & 0x08) ? 1 : 0;
        if (riot->r_irqen) {
            riot_arm_alarm(riot);
        } else {
            alarm_unset(riot->alarm);
        }
        value = riot_timer_value(riot, rclk);
    } else {
        value = riot->r_irqfl;
        if (riot->r_irqen) {
            update_timer(riot, *riot->clk_ptr);
            riot_arm_alarm(riot);
        }
        update_irq(riot, riot->r_irqfl & 0xBF);
    }

    riot->last_read = value;
    return value;
}

// What a read at the current clock would return, without its effects: the timer
// reference, the interrupt flags and enable and the read clock stay as they are.
BYTE riotcore_peek(riot_context_t *riot, WORD addr) {
    addr &= 0x1F;
    const CLOCK c = *riot->clk_ptr;
    if (!(addr & 0x04)) {
        switch (addr & 0x03) {
        case 0:
            return riot->read_pra(riot);
        case 2:
            return riot->read_prb(riot);
        default:
            return riot->riot_io[addr & 0x03];
        }
    }
    riot_context_t t = *riot;
    update_timer(&t, c);
    if (!(addr & 0x01)) {
        return riot_timer_value(&t, c);
    }
    // The flags as a read finds them: the zero's alarm sets the timer flag when it runs.
    return riot->r_irqfl;
}

void riotcore_signal(riot_context_t *riot, int sig, int type) {
    (void)sig;
    BYTE flags = riot->r_irqfl & 0xBF;
    const bool rising = (riot->r_edgectrl & 0x01) != 0;
    if ((type == 0 && !rising) || (type == 1 && rising)) {
        flags |= 0x40;
    }
    update_irq(riot, flags);
}

// ---- alarm and clock guard ----

void riotcore_int_riot(CLOCK offset, void *data) {
    (void)offset;
    riot_context_t *riot = static_cast<riot_context_t *>(data);
    alarm_unset(riot->alarm);
    update_irq(riot, riot->r_irqfl | 0x80);
}

void riotcore_clk_overflow_callback(CLOCK sub, void *data) {
    riot_context_t *riot = static_cast<riot_context_t *>(data);
    if (!riot->enabled) {
        return;
    }
    // Called after the clock was reduced: catch up in the old frame first.
    update_timer(riot, *riot->clk_ptr + sub);
    riot->r_write_clk -= sub;
    riot->read_clk = riot->read_clk > sub ? riot->read_clk - sub : 0;
}

// ---- snapshot: named after the chip, version 0.0, 12 bytes ----

int riotcore_snapshot_write_module(riot_context_t *riot, snapshot_t *s) {
    update_timer(riot, *riot->clk_ptr);

    snapshot_module_t *m =
        snapshot_module_create(s, riot->myname, RIOT_DUMP_VER_MAJOR, RIOT_DUMP_VER_MINOR);
    if (m == nullptr) {
        return -1;
    }

    const CLOCK c = *riot->clk_ptr;
    // The phase within one prescaler period; it fits the word whole.
    const WORD phase =
        static_cast<WORD>((c - riot->r_write_clk) % static_cast<CLOCK>(riot->r_divider));

    if (snapshot_module_write_byte_array(m, riot->riot_io, 4) < 0 ||
        snapshot_module_write_byte(m, riot->r_edgectrl) < 0 ||
        snapshot_module_write_byte(
            m, static_cast<BYTE>(riot->r_irqfl | (riot->r_irqline ? 1 : 0))) < 0 ||
        snapshot_module_write_byte(m, riot_timer_value(riot, c)) < 0 ||
        snapshot_module_write_word(m, static_cast<WORD>(riot->r_divider)) < 0 ||
        snapshot_module_write_word(m, phase) < 0 ||
        snapshot_module_write_byte(m, riot->r_irqen ? 1 : 0) < 0) {
        snapshot_module_close(m);
        return -1;
    }

    return snapshot_module_close(m);
}

int riotcore_snapshot_read_module(riot_context_t *riot, snapshot_t *s) {
    BYTE vmajor = 0;
    BYTE vminor = 0;
    const CLOCK c = *riot->clk_ptr;

    snapshot_module_t *m = snapshot_module_open(s, riot->myname, &vmajor, &vminor);
    if (m == nullptr) {
        log_message(riot->log, "Could not find snapshot module %s", riot->myname);
        return -1;
    }
    if (vmajor != RIOT_DUMP_VER_MAJOR) {
        log_error(riot->log, "Snapshot module version (%d.%d) newer than %d.%d.", vmajor, vminor,
                  RIOT_DUMP_VER_MAJOR, RIOT_DUMP_VER_MINOR);
        snapshot_module_close(m);
        return -1;
    }

    alarm_unset(riot->alarm);

    BYTE b = 0;
    WORD div = 0;
    WORD phase = 0;
    BYTE timer = 0;
    BYTE irqen = 0;

    snapshot_module_read_byte_array(m, riot->riot_io, 4);
    riot->old_pa = static_cast<BYTE>(riot->riot_io[0] | ~riot->riot_io[1]);
    riot->undump_pra(riot, riot->old_pa);
    riot->old_pb = static_cast<BYTE>(riot->riot_io[2] | ~riot->riot_io[3]);
    riot->undump_prb(riot, riot->old_pb);

    snapshot_module_read_byte(m, &riot->r_edgectrl);
    if (snapshot_module_read_byte(m, &b) == 0) {
        if (b & 0x01) {
            riot->r_irqline = 1;
            riot->restore_irq(riot, 1);
        } else {
            riot->r_irqline = 0;
        }
        riot->r_irqfl = b & 0xC0;
    }

    if (snapshot_module_read_byte(m, &timer) < 0 || snapshot_module_read_word(m, &div) < 0 ||
        snapshot_module_read_word(m, &phase) < 0 || snapshot_module_read_byte(m, &irqen) < 0) {
        log_error(riot->log, "Snapshot module %s is too short.", riot->myname);
        snapshot_module_close(m);
        return -1;
    }
    // The prescaler divides: only the four settings of the chip are accepted.
    if ((div != 1 && div != 8 && div != 64 && div != 1024) || phase >= div) {
        log_error(riot->log, "Invalid timer prescaler %u (phase %u) in snapshot module %s.",
                  static_cast<unsigned int>(div), static_cast<unsigned int>(phase), riot->myname);
        snapshot_module_close(m);
        return -1;
    }

    riot->r_N = timer;
    riot->r_divider = div;
    riot->r_write_clk = c - phase;
    riot->r_irqen = irqen ? 1 : 0;
    if (riot->r_irqen) {
        riot_arm_alarm(riot);
    }

    const int rc = snapshot_module_close(m);
    riot->read_clk = 0;
    return rc < 0 ? -1 : 0;
}
