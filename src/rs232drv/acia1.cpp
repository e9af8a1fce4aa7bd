// The ACIA 6551 cartridge at I/O 1 as far as the C64 needs it today: its four registers
// with no host channel behind them, and the "Acia1" snapshot module.

#include "rs232drv/acia.h"

#include "snapshot.h"

namespace {

constexpr BYTE ACIA_STATUS_TX_EMPTY = 0x10;
constexpr int ACIA_SNAP_MAJOR = 1;
constexpr int ACIA_SNAP_MINOR = 0;

BYTE acia_cmd = 0;
BYTE acia_ctrl = 0;
BYTE acia_status = ACIA_STATUS_TX_EMPTY;

} // namespace

void acia1_init(void) {}

void acia1_reset(void) {
    acia_cmd = 0;
    acia_ctrl = 0;
    acia_status = ACIA_STATUS_TX_EMPTY;
}

// Registers: 0 data, 1 status, 2 command, 3 control.
BYTE acia1_read(WORD reg) {
    switch (reg & 3) {
    case 0:
        return 0;
    case 1:
        return acia_status;
    case 2:
        return acia_cmd;
    default:
        return acia_ctrl;
    }
}

void acia1_store(WORD reg, BYTE value) {
    switch (reg & 3) {
    case 1: // a write to the status register is a programmed reset
        acia_cmd &= 0xe0;
        acia_status = ACIA_STATUS_TX_EMPTY;
        break;
    case 2:
        acia_cmd = value;
        break;
    case 3:
        acia_ctrl = value;
        break;
    default:
        break;
    }
}

int acia1_resources_init(void) {
    return 0;
}

int acia1_cmdline_options_init(void) {
    return 0;
}

int acia1_snapshot_write_module(struct snapshot_s *s) {
    snapshot_module_t *m = snapshot_module_create(s, "Acia1", ACIA_SNAP_MAJOR, ACIA_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, acia_cmd) < 0 ||
        snapshot_module_write_byte(m, acia_ctrl) < 0 ||
        snapshot_module_write_byte(m, acia_status) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

int acia1_snapshot_read_module(struct snapshot_s *s) {
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, "Acia1", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    BYTE cmd, ctrl, status;
    if (major != ACIA_SNAP_MAJOR || snapshot_module_read_byte(m, &cmd) < 0 ||
        snapshot_module_read_byte(m, &ctrl) < 0 || snapshot_module_read_byte(m, &status) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    acia_cmd = cmd;
    acia_ctrl = ctrl;
    acia_status = status;
    return snapshot_module_close(m) < 0 ? -1 : 0;
}
