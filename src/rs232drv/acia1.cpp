// The ACIA 6551 cartridge at I/O 1. A tick alarm at the rate the control register
// selects sends a byte written to the data register and takes one byte from the
// RS-232 device into the receive register; receiving and transmitting can raise the
// request on the line "Acia1Irq" chooses. The "Acia1" snapshot module is at the end.

#include "rs232drv/acia.h"

#include <array>

#include "alarm.h"
#include "c64/c64.h"
#include "clkguard.h"
#include "cmdline.h"
#include "core/chipbus.h"
#include "interrupt.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "resources.h"
#include "rs232drv/rs232.h"
#include "rs232drv/rs232drv.h"
#include "snapshot.h"

namespace {

constexpr BYTE ACIA_SR_OVERRUN = 0x04;
constexpr BYTE ACIA_SR_RX_FULL = 0x08;
constexpr BYTE ACIA_SR_TX_EMPTY = 0x10;
constexpr BYTE ACIA_SR_IRQ = 0x80;

constexpr BYTE ACIA_CMD_DTR = 0x01;
constexpr BYTE ACIA_CMD_RX_IRQ_OFF = 0x02;
constexpr BYTE ACIA_CMD_TX_MASK = 0x0c;
constexpr BYTE ACIA_CMD_TX_IRQ = 0x04;
constexpr BYTE ACIA_CMD_KEPT_BY_RESET = 0xe0;

constexpr int ACIA_SNAP_MAJOR = 1;
constexpr int ACIA_SNAP_MINOR = 0;
// The longest tick (10 bits per second) on the slowest clock is about 102300 cycles; a
// stored alarm offset far beyond that is not a snapshot of this ACIA.
constexpr DWORD ACIA_SNAP_MAX_ALARM_OFFSET = 200000;

// Bits per second by control register bits 0-3.
constexpr std::array<double, 16> acia_baud_table = {
    10, 50, 75, 109.92, 134.58, 150, 300, 600, 1200, 1800, 2400, 3600, 4800, 7200, 9600, 19200};

// "Acia1Irq" 0, 1, 2: no line, IRQ, NMI.
constexpr std::array<int, 3> acia_irq_table = {IK_NONE, IK_IRQ, IK_NMI};

struct acia_s {
    BYTE txdata = 0;
    BYTE rxdata = 0;
    BYTE status = ACIA_SR_TX_EMPTY; // bit 7 lives in irq
    BYTE cmd = 0;
    BYTE ctrl = 0;
    int intx = 0; // 0 idle, 2 a byte waits for the next tick, 1 a byte went at the last
    int irq = 0;
    int acia_irq = IK_NMI;
    int acia_irq_res = 2;
    int acia_device = 0;
    int fd = -1;
    int acia_ticks = 1;
    alarm_t *acia_alarm = nullptr;
    CLOCK acia_alarm_clk = 0;
    int alarm_active = 0;
    int acia_int_num = -1;
    BYTE acia_last_read = 0;
    // The read-modify-write signal and clock of the CPU the ACIA sits on.
    int *rmw_flag = &maincpu_rmw_flag;
    CLOCK *clk_ptr = &maincpu_clk;
};
typedef struct acia_s acia_t;

acia_t acia;
log_t acia_log = LOG_ERR;
interrupt_cpu_status_t *acia_int_status = nullptr;
clk_guard_t *clk_guard_registered = nullptr;

void acia_set_line(int kind, int value) {
    if (kind == IK_NMI) {
        interrupt_set_nmi(maincpu_int_status, acia.acia_int_num, value, maincpu_clk);
    } else if (kind == IK_IRQ) {
        interrupt_set_irq(maincpu_int_status, acia.acia_int_num, value, maincpu_clk);
    }
}

void acia_raise(void) {
    acia.irq = 1;
    acia_set_line(acia.acia_irq, 1);
}

void acia_drop(void) {
    acia_set_line(acia.acia_irq, 0);
    acia.irq = 0;
}

void acia_alarm_set(CLOCK clk) {
    if (acia.acia_alarm == nullptr) {
        return;
    }
    alarm_set(acia.acia_alarm, clk);
    acia.acia_alarm_clk = clk;
    acia.alarm_active = 1;
}

void acia_alarm_stop(void) {
    if (acia.acia_alarm != nullptr) {
        alarm_unset(acia.acia_alarm);
    }
    acia.alarm_active = 0;
}

void acia_channel_close(void) {
    if (acia.fd >= 0) {
        rs232drv_close(acia.fd);
        acia.fd = -1;
    }
}

void acia_set_ticks(void) {
    long cycles = machine_get_cycles_per_second();
    if (cycles <= 0) {
        cycles = C64_PAL_CYCLES_PER_SEC;
    }
    const int ticks =
        static_cast<int>(static_cast<double>(cycles) / acia_baud_table[acia.ctrl & 0x0f]);
    acia.acia_ticks = ticks > 0 ? ticks : 1;
}

// With DTR set a channel is open (or its open failed); clear DTR closes it.
void acia_apply_dtr(void) {
    if (!(acia.cmd & ACIA_CMD_DTR) && acia.fd >= 0) {
        acia_channel_close();
        acia_alarm_stop();
    } else if ((acia.cmd & ACIA_CMD_DTR) && acia.fd < 0) {
        acia.fd = rs232drv_open(acia.acia_device);
        acia_alarm_set(maincpu_clk + static_cast<CLOCK>(acia.acia_ticks));
    }
}

void acia_tick(CLOCK offset, void *data) {
    (void)offset;
    (void)data;
    if (acia.intx == 2 && acia.fd >= 0) {
        rs232drv_putc(acia.fd, acia.txdata);
    }
    if (acia.intx) {
        acia.intx--;
    }
    bool received_irq = false;
    if (acia.fd >= 0 && !(acia.status & ACIA_SR_RX_FULL)) {
        BYTE b;
        if (rs232drv_getc(acia.fd, &b) > 0) {
            acia.rxdata = b;
            acia.status |= ACIA_SR_RX_FULL;
            if (!(acia.cmd & ACIA_CMD_RX_IRQ_OFF)) {
                acia_raise();
                received_irq = true;
            }
        }
    }
    if (!received_irq && (acia.cmd & ACIA_CMD_TX_MASK) == ACIA_CMD_TX_IRQ) {
        acia_raise();
    }
    acia.status |= ACIA_SR_TX_EMPTY;
    acia_alarm_set(maincpu_clk + static_cast<CLOCK>(acia.acia_ticks));
}

void clk_overflow_callback(CLOCK sub, void *data) {
    (void)data;
    if (acia.alarm_active) {
        acia.acia_alarm_clk -= sub;
    }
}

BYTE acia_register(WORD reg) {
    switch (reg & 3) {
    case 0:
        return acia.rxdata;
    case 1:
        return static_cast<BYTE>(acia.status | (acia.irq ? ACIA_SR_IRQ : 0));
    case 2:
        return acia.cmd;
    default:
        return acia.ctrl;
    }
}

void acia_store_register(acia_t *a, WORD reg, BYTE value) {
    switch (reg & 3) {
    case 0:
        a->txdata = value;
        if (a->cmd & ACIA_CMD_DTR) {
            if (a->intx == 0) {
                acia_alarm_set(maincpu_clk + 1);
                a->intx = 2;
            } else if (a->intx == 1) {
                a->intx = 2;
            }
            // with 2 the waiting byte is simply replaced
        }
        a->status &= static_cast<BYTE>(~ACIA_SR_TX_EMPTY);
        break;
    case 1: // a programmed reset; the control register is kept
        acia_channel_close();
        a->status &= static_cast<BYTE>(~ACIA_SR_OVERRUN);
        a->cmd &= ACIA_CMD_KEPT_BY_RESET;
        a->intx = 0;
        acia_drop();
        acia_alarm_stop();
        break;
    case 2:
        a->cmd = value;
        acia_apply_dtr();
        break;
    default:
        a->ctrl = value;
        acia_set_ticks();
        break;
    }
}

int set_acia_device(resource_value_t v, void *param) {
    (void)param;
    if (v < 0 || v >= RS232_NUM_DEVICES) {
        log_error(acia_log, "ACIA: device %ld outside 0-%d refused.", static_cast<long>(v),
                  RS232_NUM_DEVICES - 1);
        return -1;
    }
    if (acia.fd >= 0) {
        log_error(acia_log, "Device open, change effective only after close!");
    }
    acia.acia_device = static_cast<int>(v);
    return 0;
}

int set_acia_irq(resource_value_t v, void *param) {
    (void)param;
    if (v < 0 || v > 2) {
        return -1;
    }
    const int kind = acia_irq_table[static_cast<size_t>(v)];
    if (kind != acia.acia_irq) {
        acia_set_line(acia.acia_irq, 0);
        if (acia.irq) {
            acia_set_line(kind, 1);
        }
    }
    acia.acia_irq = kind;
    acia.acia_irq_res = static_cast<int>(v);
    return 0;
}

const resource_t resources[] = {
    {"Acia1Dev", RES_INTEGER, 0, &acia.acia_device, set_acia_device, nullptr},
    {"Acia1Irq", RES_INTEGER, 2, &acia.acia_irq_res, set_acia_irq, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {{"-myaciadev", SET_RESOURCE, 1, nullptr, nullptr,
                                             "Acia1Dev", 0, "<0-3>",
                                             "Specify RS232 device this ACIA should work on"},
                                            CMDLINE_LIST_END};

} // namespace

int acia1_resources_init(void) {
    return resources_register(resources);
}

int acia1_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void acia1_init(void) {
    if (maincpu_int_status != nullptr && acia_int_status != maincpu_int_status) {
        acia.acia_int_num =
            static_cast<int>(interrupt_cpu_status_int_new(maincpu_int_status, "Acia1"));
        acia_int_status = maincpu_int_status;
    }
    if (maincpu_alarm_context != nullptr &&
        (acia.acia_alarm == nullptr || acia.acia_alarm->context != maincpu_alarm_context)) {
        acia.acia_alarm = alarm_new(maincpu_alarm_context, "Acia1", acia_tick, nullptr);
        acia.alarm_active = 0;
    }
    if (maincpu_clk_guard != nullptr && clk_guard_registered != maincpu_clk_guard) {
        clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
        clk_guard_registered = maincpu_clk_guard;
    }
    if (acia_log == LOG_ERR) {
        acia_log = log_open("Acia1");
    }
}

void acia1_reset(void) {
    acia.cmd = 0;
    acia.ctrl = 0;
    acia_set_ticks();
    acia.status = ACIA_SR_TX_EMPTY;
    acia.intx = 0;
    acia_channel_close();
    acia_alarm_stop();
    acia_drop();
}

BYTE acia1_read(WORD reg) {
    const BYTE value = acia_register(reg);
    switch (reg & 3) {
    case 0:
        acia.status &= static_cast<BYTE>(~ACIA_SR_RX_FULL);
        break;
    case 1:
        acia_drop();
        break;
    default:
        break;
    }
    acia.acia_last_read = value;
    return value;
}

BYTE acia1_peek(WORD reg) {
    return acia_register(reg);
}

void acia1_store(WORD reg, BYTE value) {
    chipbus_rmw_first_write(&acia, reg, acia.acia_last_read, acia_store_register);
    acia_store_register(&acia, reg, value);
}

// --- snapshot ---
// "Acia1" 1.0: txdata, rxdata, status with bit 7 the request, cmd, ctrl, intx (bytes),
// then the cycles until the next tick, 0 when the alarm is stopped (dword).

int acia1_snapshot_write_module(struct snapshot_s *s) {
    snapshot_module_t *m = snapshot_module_create(s, "Acia1", ACIA_SNAP_MAJOR, ACIA_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    DWORD offset = 0;
    if (acia.alarm_active) {
        // A tick due now or overdue still runs after the restore.
        const SDWORD left = static_cast<SDWORD>(acia.acia_alarm_clk - maincpu_clk);
        offset = left > 0 ? static_cast<DWORD>(left) : 1;
    }
    if (snapshot_module_write_byte(m, acia.txdata) < 0 ||
        snapshot_module_write_byte(m, acia.rxdata) < 0 ||
        snapshot_module_write_byte(m, acia_register(1)) < 0 ||
        snapshot_module_write_byte(m, acia.cmd) < 0 ||
        snapshot_module_write_byte(m, acia.ctrl) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(acia.intx)) < 0 ||
        snapshot_module_write_dword(m, offset) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

// The whole module is read and checked before anything changes: a short or damaged
// module leaves the ACIA as it was.
int acia1_snapshot_read_module(struct snapshot_s *s) {
    BYTE major;
    BYTE minor;
    snapshot_module_t *m = snapshot_module_open(s, "Acia1", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (major != ACIA_SNAP_MAJOR) {
        log_error(acia_log, "Snapshot module version %d.%d not supported.", major, minor);
        snapshot_module_close(m);
        return -1;
    }
    BYTE txdata, rxdata, status, cmd, ctrl, intx;
    DWORD offset;
    if (snapshot_module_read_byte(m, &txdata) < 0 || snapshot_module_read_byte(m, &rxdata) < 0 ||
        snapshot_module_read_byte(m, &status) < 0 || snapshot_module_read_byte(m, &cmd) < 0 ||
        snapshot_module_read_byte(m, &ctrl) < 0 || snapshot_module_read_byte(m, &intx) < 0 ||
        snapshot_module_read_dword(m, &offset) < 0) {
        log_error(acia_log, "Snapshot module is too short.");
        snapshot_module_close(m);
        return -1;
    }
    if (intx > 2) {
        log_error(acia_log, "Snapshot module: transmit state %d is not 0-2.", intx);
        snapshot_module_close(m);
        return -1;
    }
    if (offset > ACIA_SNAP_MAX_ALARM_OFFSET) {
        log_error(acia_log, "Snapshot module: next tick in %lu cycles is out of range.",
                  static_cast<unsigned long>(offset));
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    acia_alarm_stop();
    interrupt_set_int(maincpu_int_status, acia.acia_int_num, 0, maincpu_clk);
    acia.txdata = txdata;
    acia.rxdata = rxdata;
    acia.status = static_cast<BYTE>(status & ~ACIA_SR_IRQ);
    acia.irq = 0;
    if (status & ACIA_SR_IRQ) {
        acia_raise();
    }
    acia.cmd = cmd;
    acia_apply_dtr();
    acia.ctrl = ctrl;
    acia_set_ticks();
    acia.intx = intx;
    // Opening the device set the alarm a tick ahead; the stored clock decides.
    acia_alarm_stop();
    if (offset != 0) {
        acia_alarm_set(maincpu_clk + offset);
    }
    return 0;
}
