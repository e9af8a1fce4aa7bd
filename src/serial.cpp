// The serial-bus device table of units 0 to 15, the Kernal serial traps that
// answer LISTEN/TALK/byte transfers at the level of whole bytes, and the
// command layer between the traps and each unit's operations.
#include "serial.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "attach.h"
#include "iecbus/iecbus.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "mem.h"
#include "parallel/parallel.h"
#include "printer.h"
#include "serial-iec-device.h"
#include "traps.h"
#include "vdrive/vdrive.h"

namespace {

// LOG_DEFAULT doubles as the mark for "not opened yet": serial_init and fsdrive_init open their
// logs only in that state, and serial_shutdown puts it back, so a later init opens them again.
log_t serial_log = LOG_DEFAULT;
// Zero-page address at which serial_trap_receive leaves the byte it read. serial_trap_init
// supplies it, so it has to run before bytes are received through the traps.
WORD serial_tmpin = 0;

// The slots start zeroed, with null operation pointers. machine_bus_init must fill in the defaults
// before a command reaches a unit, because the command layer calls openf, putf, getf and closef
// without a null check.
std::array<serial_t, 16> serialdevices{};

// Trap layer.
BYTE trap_device = 0;    // last LISTEN/TALK byte under ATN
// Kept after the command that set it, since UNLISTEN (0x3f) names no channel: fsdrive_unlisten
// reads from this byte which channel is ending and whether an OPEN was in progress.
BYTE trap_secondary = 0; // last secondary, OPEN or CLOSE byte
// Makes the trap handlers decline, so the Kernal's own routine runs. bus_truedrive below carries
// the same setting to serial_iec_units_update; machine_bus_status_truedrive_set writes both.
int serial_truedrive = 0;
void (*attention_callback_func)(void) = nullptr;
void (*eof_callback_func)(void) = nullptr;
const trap_t *serial_traps = nullptr;
// Guards against adding the list twice. It also means a new list is added only after
// serial_remove_traps has cleared it.
int traps_installed = 0;

// A Kernal that takes none of the serial traps (every check byte differs) is served on
// the IEC lines instead: units 8-11 with a medium answer as bit-level devices. Like the
// traps, they stand aside while true drive emulation is on the bus.
int kernal_takes_no_traps = 0;
int bus_truedrive = 0;
// The last decision for each unit, indexed by unit number, kept so that the log message appears on
// a change to on and not at each update.
std::array<int, 16> unit_trapless{};

// Command layer: the name of the OPEN being gathered.
log_t fsdrive_log = LOG_DEFAULT;
// One buffer for the whole bus, not one per channel or unit, so only one OPEN name can be gathered
// at a time; fsdrive_open restarts it.
BYTE serial_buffer[256];
unsigned int serial_ptr = 0;

constexpr WORD kernal_st = 0x90;
// The traps find their input here, both command bytes sent under ATN and ordinary data bytes.
constexpr WORD kernal_bsour = 0x95;

// Status bits accumulate: end of file 0x40 followed by 0x80 leaves 0xc0. Nothing in this layer
// clears them; that is left to the Kernal or the program.
void serial_set_st(BYTE st) {
    mem_ram[kernal_st] = static_cast<BYTE>(mem_ram[kernal_st] | st);
}

// Units 0 to 7 get a null drive, so their operations must not rely on the first argument.
struct vdrive_s *unit_vdrive(unsigned int unit) {
    return unit > 7 ? file_system_get_vdrive(unit) : nullptr;
}

// Carries out a secondary byte: the high four bits choose the action, the low four the channel.
// For 0xf2 that is finishing the OPEN of channel 2, for 0xe2 closing it, for 0x62 preparing it for
// data. Returns the low eight bits of the operation's status, or 0 if none was run.
BYTE serialcommand(unsigned int device, BYTE secondary) {
    const unsigned int unit = device & 0x0f;
    const unsigned int channel = secondary & 0x0f;
    serial_t &p = serialdevices[unit];
    struct vdrive_s *vdrive = unit_vdrive(unit);
    int st = 0;
    if ((secondary & 0xf0) != 0x60) {
        p.nextok[channel] = 0;
    }
    switch (secondary & 0xf0) {
    case 0xe0:
        p.isopen[channel] = 0;
        st = p.closef(vdrive, channel) & 0xff;
        break;
    case 0xf0:
        // A closed channel has no OPEN pending, so there is no name to act on and the status stays
        // 0.
        if (p.isopen[channel] == 0) {
            break;
        }
        if (p.isopen[channel] == 2) {
            log_warning(fsdrive_log, "Bogus close?");
            p.closef(vdrive, channel);
        }
        p.isopen[channel] = 2;
        // The terminator always fits, because fsdrive_write stops gathering at 255 bytes and
        // leaves the last place free.
        serial_buffer[serial_ptr] = 0;
        st = p.openf(vdrive, serial_buffer, serial_ptr, channel) & 0xff;
        serial_ptr = 0;
        // A failed open leaves the channel closed in the table, yet closef still runs so that the
        // device can drop what it set up. The status returned is the one from openf, not from this
        // close.
        if (st != 0) {
            p.isopen[channel] = 0;
            p.closef(vdrive, channel);
            log_error(fsdrive_log, "Cannot open file. Status $%02x.",
                      static_cast<unsigned int>(st));
        }
        if (p.flushf != nullptr) {
            p.flushf(vdrive, channel);
        }
        break;
    case 0x60:
        // Data is wanted while the OPEN is still pending, that is, no UNLISTEN came to finish it.
        // The channel is opened without a name and the bytes gathered so far are passed on as
        // data, so they are not lost.
        if (p.isopen[channel] == 1) {
            p.isopen[channel] = 2;
            st = p.openf(vdrive, nullptr, 0, channel) & 0xff;
            for (unsigned int i = 0; i < serial_ptr; i++) {
                p.putf(vdrive, serial_buffer[i], channel);
            }
            serial_ptr = 0;
        }
        if (p.flushf != nullptr) {
            p.flushf(vdrive, channel);
        }
        break;
    default:
        log_error(fsdrive_log, "Unknown command %02X.", static_cast<unsigned int>(secondary));
        break;
    }
    return static_cast<BYTE>(st);
}

// A clear carry is how Kernal routines report success. The interrupt flag is cleared as well
// because the replaced routines end with interrupts enabled.
void clear_c_and_i(void) {
    maincpu_regs.p = static_cast<BYTE>(maincpu_regs.p & ~(P_CARRY | P_INTERRUPT));
}

// True drive emulation serves every unit but the printers 4 and 5.
bool left_to_true_drive(unsigned int unit) {
    // Callers may pass a whole LISTEN or TALK byte: 0x28 and 0x48 both reduce to unit 8, and 0x24
    // to printer 4.
    unit &= 0x0f;
    return serial_truedrive != 0 && unit != 4 && unit != 5;
}

} // namespace

// --- command layer ---
void fsdrive_init(void) {
    if (fsdrive_log == LOG_DEFAULT) {
        fsdrive_log = log_open("FSDrive");
    }
}

// Only starts an OPEN. The device is not asked yet because the name follows as data bytes;
// serialcommand calls openf once UNLISTEN arrives.
void fsdrive_open(unsigned int device, BYTE secondary) {
    const unsigned int channel = secondary & 0x0f;
    serial_t &p = serialdevices[device & 0x0f];
    // Opening a channel again without closing it first would leave the device with the old file,
    // so that file is closed here. A merely pending open has nothing to close.
    if (p.isopen[channel] == 2) {
        p.closef(unit_vdrive(device & 0x0f), channel);
    }
    p.isopen[channel] = 1;
    serial_ptr = 0;
}

void fsdrive_close(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    st_func(serialcommand(device, secondary));
}

// Shared by LISTEN and TALK, as both only select the channel here. The status is reported before
// listenf runs, so listenf cannot change it.
void fsdrive_listentalk(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    const unsigned int unit = device & 0x0f;
    st_func(serialcommand(device, secondary));
    serial_t &p = serialdevices[unit];
    if (p.listenf != nullptr && unit > 7) {
        p.listenf(unit_vdrive(unit), secondary & 0x0f);
    }
}

void fsdrive_unlisten(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    const unsigned int unit = device & 0x0f;
    const unsigned int channel = secondary & 0x0f;
    serial_t &p = serialdevices[unit];
    // Two cases need work at UNLISTEN. A secondary of 0xf0 to 0xff completes an OPEN whose name
    // has just ended. On channel 15 the end of the transmission ends a command, so 0x6f goes
    // through serialcommand to reach flushf. Other channels just have listenf told.
    if ((secondary & 0xf0) == 0xf0 || channel == 15) {
        st_func(serialcommand(device, secondary));
        p.nextok[channel] = 0;
    } else if (p.listenf != nullptr && unit > 7) {
        p.listenf(unit_vdrive(unit), channel);
    }
}

// TALK leaves nothing pending in this layer, so there is nothing to end and st_func is not called.
void fsdrive_untalk(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    (void)device;
    (void)secondary;
    (void)st_func;
}

void fsdrive_write(unsigned int device, BYTE secondary, BYTE data, void (*st_func)(BYTE)) {
    const unsigned int channel = secondary & 0x0f;
    serial_t &p = serialdevices[device & 0x0f];
    if (p.inuse == 0) {
        // 0x80 is device not present, and the two low bits are the Kernal's write and read
        // timeouts.
        st_func(0x83);
        return;
    }
    if (p.isopen[channel] == 1) {
        // Characters beyond 255 are dropped without an error: a name of 300 bytes reaches openf as
        // its first 255. No status is reported while a name is gathered.
        if (serial_ptr < sizeof serial_buffer - 1) {
            serial_buffer[serial_ptr++] = data;
        }
        return;
    }
    st_func(static_cast<BYTE>(p.putf(unit_vdrive(device & 0x0f), data, channel)));
}

// Reports a status on each call, unlike fsdrive_write. An unused slot needs no test of its own
// after machine_bus_init, as the default getf delivers a zero byte with status 0x80.
BYTE fsdrive_read(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    const unsigned int channel = secondary & 0x0f;
    serial_t &p = serialdevices[device & 0x0f];
    const int st = p.getf(unit_vdrive(device & 0x0f), &p.nextbyte[channel], channel);
    p.nextok[channel] = 0;
    st_func(static_cast<BYTE>(st));
    return p.nextbyte[channel];
}

// Closes channels but keeps devices attached. Pending opens (1) are closed like finished ones (2),
// and isopen is cleared before the device is called.
void fsdrive_reset(void) {
    for (unsigned int unit = 0; unit < serialdevices.size(); unit++) {
        serial_t &p = serialdevices[unit];
        if (p.inuse == 0) {
            continue;
        }
        for (unsigned int channel = 0; channel < 16; channel++) {
            if (p.isopen[channel] != 0) {
                p.isopen[channel] = 0;
                p.closef(file_system_get_vdrive(unit), channel);
            }
        }
    }
}

// The status function is unused because an OPEN cannot fail before its name is complete; the
// result comes with the UNLISTEN.
void serial_iec_bus_open(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    (void)st_func;
    fsdrive_open(device, secondary);
}
void serial_iec_bus_close(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    fsdrive_close(device, secondary, st_func);
}
void serial_iec_bus_listen(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    fsdrive_listentalk(device, secondary, st_func);
}
void serial_iec_bus_talk(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    fsdrive_listentalk(device, secondary, st_func);
}
void serial_iec_bus_unlisten(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    fsdrive_unlisten(device, secondary, st_func);
}
void serial_iec_bus_untalk(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    fsdrive_untalk(device, secondary, st_func);
}
void serial_iec_bus_write(unsigned int device, BYTE secondary, BYTE data, void (*st_func)(BYTE)) {
    fsdrive_write(device, secondary, data, st_func);
}
BYTE serial_iec_bus_read(unsigned int device, BYTE secondary, void (*st_func)(BYTE)) {
    return fsdrive_read(device, secondary, st_func);
}
void serial_iec_bus_reset(void) {
    fsdrive_reset();
}

namespace {

// The operations of a unit without a device.
int serial_default_get(struct vdrive_s *, BYTE *data, unsigned int) {
    *data = 0;
    return 0x80;
}
int serial_default_put(struct vdrive_s *, BYTE, unsigned int) {
    return 0x80;
}
int serial_default_open(struct vdrive_s *, const BYTE *, unsigned int, unsigned int) {
    return 0x80;
}
int serial_default_close(struct vdrive_s *, unsigned int) {
    return 0x80;
}

} // namespace

// Puts the default operations in place but leaves names, channel states and device types as they
// are.
void machine_bus_init(void) {
    for (serial_t &p : serialdevices) {
        p.inuse = 0;
        p.getf = serial_default_get;
        p.putf = serial_default_put;
        p.openf = serial_default_open;
        p.closef = serial_default_close;
        p.flushf = nullptr;
        p.listenf = nullptr;
    }
    iecbus_init();
}

// The device type is not part of attaching; serial_device_type_set records it separately. Channel
// states are cleared so that the new device does not inherit open channels from the previous one.
int machine_bus_device_attach(unsigned int unit, const char *name, serial_getf_t getf,
                              serial_putf_t putf, serial_openf_t openf, serial_closef_t closef,
                              serial_flushf_t flushf, serial_listenf_t listenf) {
    if (unit >= serialdevices.size()) {
        return 1;
    }
    serial_t &p = serialdevices[unit];
    if (p.inuse != 0) {
        machine_bus_device_detach(unit);
    }
    p.getf = getf;
    p.putf = putf;
    p.openf = openf;
    p.closef = closef;
    p.flushf = flushf;
    p.listenf = listenf;
    p.inuse = 1;
    lib_free(p.name);
    // A null name is stored as an empty string, so an attached slot always has a name to show. The
    // slot owns this copy and frees it on detach.
    p.name = lib_stralloc(name != nullptr ? name : "");
    for (unsigned int i = 0; i < 16; i++) {
        p.nextok[i] = 0;
        p.isopen[i] = 0;
    }
    return 0;
}

// Detaching a free slot is accepted and returns 0, which lets serial_shutdown run over the whole
// table.
int machine_bus_device_detach(unsigned int unit) {
    if (unit >= serialdevices.size()) {
        log_error(LOG_DEFAULT, "Illegal device number %u.", unit);
        return -1;
    }
    serial_t &p = serialdevices[unit];
    if (p.inuse != 0) {
        p.inuse = 0;
        lib_free(p.name);
        p.name = nullptr;
    }
    return 0;
}

serial_t *serial_device_get(unsigned int unit) {
    return unit < serialdevices.size() ? &serialdevices[unit] : nullptr;
}

unsigned int serial_device_type_get(unsigned int unit) {
    return unit < serialdevices.size() ? serialdevices[unit].device : SERIAL_DEVICE_NONE;
}

void serial_device_type_set(unsigned int type, unsigned int unit) {
    if (unit < serialdevices.size()) {
        serialdevices[unit].device = type;
    }
}

// Answers 1 unless a unit above 7 is of type REAL or RAW. Unit 8 with type FS or NONE gives 1,
// with REAL 0, and unit 4 gives 1 whatever its type.
int serial_device_fsimage_state_get(unsigned int unit) {
    const unsigned int type = serial_device_type_get(unit);
    return unit > 7 && (type == SERIAL_DEVICE_REAL || type == SERIAL_DEVICE_RAW) ? 0 : 1;
}

int serial_device_realdevice_state_get(unsigned int unit) {
    return unit > 7 && serial_device_type_get(unit) == SERIAL_DEVICE_REAL ? 1 : 0;
}

int machine_bus_device_fsimage_state_get(unsigned int unit) {
    return serial_device_fsimage_state_get(unit);
}

int machine_bus_device_realdevice_state_get(unsigned int unit) {
    return serial_device_realdevice_state_get(unit);
}

int serial_install_traps(void) {
    if (traps_installed == 0 && serial_traps != nullptr) {
        for (const trap_t *p = serial_traps; p->func != nullptr; p++) {
            traps_add(p);
        }
        traps_installed = 1;
    }
    // Runs even if the traps were already in place, so each call also compares them with the
    // current Kernal again.
    serial_traps_check_kernal();
    return 0;
}

// One matching trap is enough to keep the trap route; the result is 1 only if none match. With no
// traps installed or an empty list it is 0, because then nothing has been compared.
void serial_traps_check_kernal(void) {
    int none = 0;
    if (traps_installed != 0 && serial_traps != nullptr && serial_traps->func != nullptr) {
        none = 1;
        for (const trap_t *p = serial_traps; p->func != nullptr; p++) {
            if (traps_check(p)) {
                none = 0;
            }
        }
    }
    kernal_takes_no_traps = none;
    serial_iec_units_update();
}

int serial_kernal_takes_no_traps(void) {
    return kernal_takes_no_traps;
}

// Safe to repeat: it works out each unit afresh from the Kernal result, the medium and true drive
// emulation. With an image in unit 8 and a Kernal without matching traps, unit 8 is on; switching
// true drive emulation on turns it off at the next call.
void serial_iec_units_update(void) {
    for (unsigned int unit = 8; unit <= 11; unit++) {
        const vdrive_t *vdrive = file_system_get_vdrive(unit);
        // Either a disk image in the unit's drive or an attached host directory counts. The type
        // alone is not enough, as it can stay set after a detach.
        const bool medium =
            (vdrive != nullptr && vdrive->image != nullptr) ||
            (serialdevices[unit].inuse != 0 && serialdevices[unit].device == SERIAL_DEVICE_FS);
        const int on = kernal_takes_no_traps != 0 && medium && bus_truedrive == 0 ? 1 : 0;
        if (on && !unit_trapless[unit]) {
            log_message(serial_log, "Kernal takes no serial traps: unit %u answers on the IEC bus",
                        unit);
        }
        unit_trapless[unit] = on;
        serial_iec_device_trapless_set(unit, on);
    }
}

int serial_remove_traps(void) {
    if (traps_installed != 0 && serial_traps != nullptr) {
        for (const trap_t *p = serial_traps; p->func != nullptr; p++) {
            traps_remove(p);
        }
        traps_installed = 0;
    }
    return 0;
}

int serial_init(const struct trap_s *trap_list) {
    if (serial_log == LOG_DEFAULT) {
        serial_log = log_open("Serial");
    }
    // The old traps must go while serial_traps still points to their list, since removal walks
    // that list. The pointer is kept, so the caller's list must stay valid as long as it is in
    // use.
    serial_remove_traps();
    serial_traps = trap_list;
    serial_install_traps();
    return printer_serial_late_init() < 0 ? -1 : 0;
}

int serial_trap_init(WORD tmpin) {
    serial_iec_device_init();
    serial_tmpin = tmpin;
    return 0;
}

void serial_iec_bus_init(void) {
    fsdrive_init();
}

void serial_traps_reset(void) {
    fsdrive_reset();
    serial_iec_device_reset();
}

void serial_shutdown(void) {
    serial_iec_device_shutdown();
    for (unsigned int unit = 0; unit < serialdevices.size(); unit++) {
        machine_bus_device_detach(unit);
    }
    // Forgets the Kernal result and the decisions per unit, so after a new start a unit that
    // answers on the bus is logged again.
    kernal_takes_no_traps = 0;
    unit_trapless.fill(0);
    if (fsdrive_log != LOG_DEFAULT) {
        log_close(fsdrive_log);
        fsdrive_log = LOG_DEFAULT;
    }
    if (serial_log != LOG_DEFAULT) {
        log_close(serial_log);
        serial_log = LOG_DEFAULT;
    }
}

int serial_resources_init(void) {
    return serial_iec_device_resources_init();
}

int serial_cmdline_options_init(void) {
    return serial_iec_device_cmdline_options_init();
}

void serial_trap_eof_callback_set(void (*func)(void)) {
    eof_callback_func = func;
}

void serial_trap_attention_callback_set(void (*func)(void)) {
    attention_callback_func = func;
}

void serial_trap_truedrive_set(unsigned int flag) {
    serial_truedrive = flag != 0 ? 1 : 0;
}

// Handles one byte sent under ATN. Opening "A" on unit 8, channel 2 comes as 0x28 (LISTEN), 0xf2
// (OPEN), the name byte through serial_trap_send, then 0x3f (UNLISTEN), which performs the open.
// Returns 0 to let the Kernal routine run, 1 when the work is done.
int serial_trap_attention(void) {
    const BYTE b = mem_ram[kernal_bsour];
    const BYTE cls = static_cast<BYTE>(b & 0xf0);
    // LISTEN and TALK name their own unit, so they are judged by it; trap_device still holds the
    // previous one. Other bytes, including 0x3f and 0x5f, whose high halves are 0x30 and 0x50,
    // belong to the unit addressed before.
    if (cls == 0x20 || cls == 0x40) {
        if (left_to_true_drive(b)) {
            return 0;
        }
    } else if (left_to_true_drive(trap_device)) {
        return 0;
    }
    if (b == 0x3f) {
        serial_iec_bus_unlisten(trap_device, trap_secondary, serial_set_st);
    } else if (b == 0x5f) {
        serial_iec_bus_untalk(trap_device, trap_secondary, serial_set_st);
    } else if (cls == 0x20 || cls == 0x40) {
        trap_device = b;
    } else if (cls == 0x60) {
        trap_secondary = b;
        // A secondary of 0x60 to 0x6f is the same for both directions; the preceding LISTEN or
        // TALK byte decides.
        if ((trap_device & 0xf0) == 0x20) {
            serial_iec_bus_listen(trap_device, b, serial_set_st);
        } else if ((trap_device & 0xf0) == 0x40) {
            serial_iec_bus_talk(trap_device, b, serial_set_st);
        }
    } else if (cls == 0xe0) {
        trap_secondary = b;
        serial_iec_bus_close(trap_device, b, serial_set_st);
    } else if (cls == 0xf0) {
        trap_secondary = b;
        serial_iec_bus_open(trap_device, b, serial_set_st);
    }
    // LISTEN and TALK only store the unit, so this is where an absent device is reported for them.
    if (serialdevices[trap_device & 0x0f].inuse == 0) {
        serial_set_st(0x80);
    }
    clear_c_and_i();
    if (attention_callback_func != nullptr) {
        attention_callback_func();
    }
    return 1;
}

// Whether the byte is part of a name or data for the device is decided in fsdrive_write from the
// channel's state.
int serial_trap_send(void) {
    if (left_to_true_drive(trap_device)) {
        return 0;
    }
    serial_iec_bus_write(trap_device, trap_secondary, mem_ram[kernal_bsour], serial_set_st);
    clear_c_and_i();
    return 1;
}

int serial_trap_receive(void) {
    if (left_to_true_drive(trap_device)) {
        return 0;
    }
    const BYTE data = serial_iec_bus_read(trap_device, trap_secondary, serial_set_st);
    mem_ram[serial_tmpin] = data; // zero page: always RAM
    // Bit 0x40 is end of file. The accumulated status is tested, not just that of this byte.
    if ((mem_ram[kernal_st] & 0x40) != 0 && eof_callback_func != nullptr) {
        eof_callback_func();
    }
    maincpu_regs.a = data;
    // The flags are kept as result values, not as bits of p: both take the byte itself, so that a
    // zero byte reads as zero and one of 0x80 or more as negative.
    maincpu_regs.n = data;
    maincpu_regs.z = data;
    clear_c_and_i();
    return 1;
}

// Answers the wait for the bus at once. A, n and z are set as if 1 had been loaded: not negative,
// not zero. Carry is left as it was.
int serial_trap_ready(void) {
    if (left_to_true_drive(trap_device)) {
        return 0;
    }
    maincpu_regs.a = 1;
    maincpu_regs.n = 0;
    maincpu_regs.z = 1;
    maincpu_regs.p = static_cast<BYTE>(maincpu_regs.p & ~P_INTERRUPT);
    return 1;
}

// The IEEE-488 bus's handshake state machine serves the virtual devices while they
// are on.
void machine_bus_status_virtualdevices_set(unsigned int enable) {
    iecbus_status_set(IECBUS_STATUS_VIRTUALDEVICES, 0, enable);
    parallel_bus_enable(enable != 0);
}

void machine_bus_status_truedrive_set(unsigned int enable) {
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, enable);
    serial_trap_truedrive_set(enable);
    // Has to be set before the update below, which reads it to decide whether units 8 to 11 may
    // answer on the bus.
    bus_truedrive = enable != 0 ? 1 : 0;
    serial_iec_units_update();
}

void machine_bus_status_drivetype_set(unsigned int unit, unsigned int enable) {
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, unit, enable);
}

void machine_bus_eof_callback_set(void (*func)(void)) {
    serial_trap_eof_callback_set(func);
}

void machine_bus_attention_callback_set(void (*func)(void)) {
    serial_trap_attention_callback_set(func);
}

// --- library: byte-level access to a unit through the command layer ---
namespace {

// Remembers the direction the library last chose, so that consecutive reads or writes do not
// repeat TALK or LISTEN. At most one of the two is set, because reading ends a listen first and
// writing ends a talk first.
int serial_iec_listen = 0;
int serial_iec_talk = 0;
BYTE serial_iec_st = 0;

// Replaces the status where serial_set_st adds to it, so library callers see the latest report
// alone.
void serial_iec_set_st(BYTE st) {
    serial_iec_st = st;
}

} // namespace

int serial_iec_open(unsigned int unit, unsigned int secondary, const char *name,
                    unsigned int length) {
    const BYTE sa = static_cast<BYTE>(secondary);
    serial_iec_bus_open(unit, sa, serial_iec_set_st);
    for (unsigned int i = 0; i < length; i++) {
        serial_iec_bus_write(unit, sa, static_cast<BYTE>(name[i]), serial_iec_set_st);
    }
    serial_iec_bus_unlisten(unit, sa, serial_iec_set_st);
    return 0;
}

int serial_iec_close(unsigned int unit, unsigned int secondary) {
    const BYTE sa = static_cast<BYTE>(secondary);
    if (serial_iec_listen != 0) {
        serial_iec_bus_unlisten(unit, sa, serial_iec_set_st);
        serial_iec_listen = 0;
    }
    if (serial_iec_talk != 0) {
        serial_iec_bus_untalk(unit, sa, serial_iec_set_st);
        serial_iec_talk = 0;
    }
    serial_iec_bus_close(unit, sa, serial_iec_set_st);
    return 0;
}

int serial_iec_read(unsigned int unit, unsigned int secondary, BYTE *data) {
    const BYTE sa = static_cast<BYTE>(secondary);
    if (serial_iec_listen != 0) {
        serial_iec_bus_unlisten(unit, sa, serial_iec_set_st);
        serial_iec_listen = 0;
    }
    if (serial_iec_talk == 0) {
        serial_iec_bus_talk(unit | 0x40, sa, serial_iec_set_st);
        serial_iec_talk = 1;
    }
    serial_iec_st = 0;
    *data = serial_iec_bus_read(unit, sa, serial_iec_set_st);
    return serial_iec_st;
}

int serial_iec_write(unsigned int unit, unsigned int secondary, BYTE data) {
    const BYTE sa = static_cast<BYTE>(secondary);
    if (serial_iec_talk != 0) {
        serial_iec_bus_untalk(unit, sa, serial_iec_set_st);
        serial_iec_talk = 0;
    }
    if (serial_iec_listen == 0) {
        serial_iec_bus_listen(unit | 0x20, sa, serial_iec_set_st);
        serial_iec_listen = 1;
    }
    // Needed because fsdrive_write reports nothing while a name is being gathered; without this an
    // older status would be returned.
    serial_iec_st = 0;
    serial_iec_bus_write(unit, sa, data, serial_iec_set_st);
    return serial_iec_st;
}

int serial_iec_flush(unsigned int unit, unsigned int secondary) {
    (void)unit;
    (void)secondary;
    return 0;
}

// The status is checked after the byte is stored, since the last byte arrives together with end of
// file. At least one byte is therefore returned: a unit with no device gives a single zero byte
// and length 1.
int serial_iec_lib_directory(unsigned int unit, const char *pattern, BYTE **buf) {
    const char *name = pattern != nullptr ? pattern : "";
    serial_iec_open(unit, 0, name, static_cast<unsigned int>(std::strlen(name)));
    BYTE *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    for (;;) {
        BYTE byte = 0;
        const int st = serial_iec_read(unit, 0, &byte);
        if (length == capacity) {
            // Doubles from 256, so 300 bytes take a buffer of 512; the 64 KB limit is itself
            // reached by doubling and is never exceeded.
            capacity = capacity == 0 ? 256 : capacity * 2;
            data = static_cast<BYTE *>(lib_realloc(data, capacity));
        }
        data[length++] = byte;
        // A device that never reports the end stops at 64 KB, the most a listing can load.
        if (st != 0 || length >= 0x10000) {
            break;
        }
    }
    serial_iec_close(unit, 0);
    *buf = data;
    return static_cast<int>(length);
}

int serial_iec_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                               BYTE *buf) {
    // Large enough for the biggest numbers: 7 characters of text, two numbers of up to 10 digits,
    // a space and the terminator make 29.
    char command[32];
    std::snprintf(command, sizeof command, "U1 2 0 %u %u", track, sector);
    serial_iec_open(unit, 2, "#", 1);
    serial_iec_open(unit, 15, command, static_cast<unsigned int>(std::strlen(command)));
    for (unsigned int i = 0; i < 256; i++) {
        serial_iec_read(unit, 2, &buf[i]);
    }
    serial_iec_close(unit, 15);
    serial_iec_close(unit, 2);
    return 0;
}

int serial_iec_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                                BYTE *buf) {
    (void)unit;
    (void)track;
    (void)sector;
    (void)buf;
    return 0;
}

int machine_bus_lib_directory(unsigned int unit, const char *pattern, BYTE **buf) {
    return serial_iec_lib_directory(unit, pattern, buf);
}

int machine_bus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                                BYTE *buf) {
    return serial_iec_lib_read_sector(unit, track, sector, buf);
}

int machine_bus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                                 BYTE *buf) {
    return serial_iec_lib_write_sector(unit, track, sector, buf);
}

// There is no link to a real drive on a host cable.
int serial_realdevice_enable(void) {
    return -1;
}

void serial_realdevice_disable(void) {}
