// The trap front of the IEEE-488 bus: command and data bytes that the handshake state
// machine takes from the bus go to the units of the bus device table (virtual drive,
// host directory), and the bytes a talking unit sends come from them.
#include <cstring>

#include "attach.h"
#include "drive/drive.h"
#include "log.h"
#include "parallel/parallel.h"
#include "serial.h"

namespace {

// TrapDevice holds the whole last listen or talk byte: 0x28 means unit 8 listens, 0x48 that it
// talks. The low four bits select the unit, the high four the direction.
int TrapDevice = 0;
// This keeps the last secondary byte, with the command class in the high four bits and the channel
// in the low four.
int TrapSecondary = 0;
BYTE SerialBuffer[256];
// The count of name bytes collected stays at 255 or below, so the zero written at this index
// before an open still fits in SerialBuffer.
int SerialPtr = 0;
void (*attention_callback_func)(void) = nullptr;
void (*eof_callback_func)(void) = nullptr;

struct vdrive_s *unit_vdrive(unsigned int unit) {
    return unit >= 8 && unit <= 11 ? file_system_get_vdrive(unit) : nullptr;
}

// A unit whose true IEEE-488 drive runs answers on the bus by itself.
bool true_drive_unit(unsigned int unit) {
    // The range check also guards the array index below: units 8 to 11 map to contexts 0 to 3.
    if (unit < 8 || unit > 11 || !drive_true_emulation_active()) {
        return false;
    }
    const drive_context_t *drv = drive_context[unit - 8];
    return drv != nullptr && drv->drive->enable != 0;
}

int parallelcommand(void) {
    const unsigned int unit = static_cast<unsigned int>(TrapDevice & 0x0f);
    const unsigned int channel = static_cast<unsigned int>(TrapSecondary & 0x0f);
    serial_t *p = serial_device_get(unit);
    struct vdrive_s *vdrive = unit_vdrive(unit);
    int st = 0;
    const int cls = TrapSecondary & 0xf0;
    // Opening or closing makes a byte read ahead for the channel stale; a plain data command keeps
    // it for the next receive.
    if (cls != 0x60) {
        p->lastok[channel] = 0;
        p->nextok[channel] = 0;
    }
    switch (cls) {
    case 0xe0:
        p->isopen[channel] = 0;
        st = p->closef(vdrive, channel);
        break;
    case 0xf0:
        // isopen is 0 for a closed channel, 1 while its name is being collected and 2 once openf
        // has been called. The unlisten after the name arrives here with 1 and opens the file.
        if (p->isopen[channel] != 0) {
            if (p->isopen[channel] == 2) {
                log_warning(LOG_DEFAULT, "Bogus close?");
                p->closef(vdrive, channel);
            }
            p->isopen[channel] = 2;
            SerialBuffer[SerialPtr] = 0;
            st = p->openf(vdrive, SerialBuffer, static_cast<unsigned int>(SerialPtr), channel);
            SerialPtr = 0;
            if (st != 0) {
                p->isopen[channel] = 0;
                log_error(LOG_DEFAULT, "Cannot open file. Status $%02x.",
                          static_cast<unsigned int>(st));
            }
        }
        if (p->flushf != nullptr) {
            p->flushf(vdrive, channel);
        }
        break;
    case 0x60:
        // A channel used without an open is opened with no name, and bytes still in the buffer are
        // passed on as data.
        if (p->isopen[channel] == 0) {
            p->isopen[channel] = 2;
            st = p->openf(vdrive, nullptr, 0, channel);
            for (int i = 0; i < SerialPtr; i++) {
                p->putf(vdrive, SerialBuffer[i], channel);
            }
            SerialPtr = 0;
        }
        if (p->flushf != nullptr) {
            p->flushf(vdrive, channel);
        }
        if (st == 0 && (TrapDevice & 0xf0) == 0x40) {
            BYTE b;
            // For a talker the first byte is fetched ahead, so a read error shows in the status of
            // the command. The byte stays cached for the real receive, and the mask 0xbf removes
            // the end-of-file bit 0x40, which belongs to that later receive.
            st = parallel_trap_receivebyte(&b, 1) & 0xbf;
        }
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown command %02X.", static_cast<unsigned int>(TrapSecondary));
        break;
    }
    return st & 0xff;
}

} // namespace

int parallel_trap_attention(int b) {
    b &= 0xff;
    if (parallel_debug) {
        log_message(LOG_DEFAULT, "ParallelAttention(%02x).", static_cast<unsigned int>(b));
    }
    int cls = b & 0xf0;
    if (cls == 0x20 || cls == 0x40) {
        TrapDevice = b;
    }
    // A true drive answers for itself, so the device table is left alone; the selection is still
    // dropped on unlisten or untalk.
    if (true_drive_unit(static_cast<unsigned int>(TrapDevice & 0x0f))) {
        if (b == 0x3f || b == 0x5f) {
            TrapDevice = TrapSecondary = 0;
        }
        return 0x83;
    }
    const unsigned int unit = static_cast<unsigned int>(TrapDevice & 0x0f);
    serial_t *p = serial_device_get(unit);
    int st = 0;
    // Opening file 2 on unit 8 sends 0x28, 0xf2, the name and 0x3f. The name is complete only at
    // the unlisten, so the open runs here. Channel 15 is included so that its text is flushed to
    // the unit once it has all arrived.
    if (b == 0x3f && ((TrapSecondary & 0xf0) == 0xf0 || (TrapSecondary & 0x0f) == 0x0f)) {
        st = parallelcommand();
        cls = 0x30;
    } else {
        switch (cls) {
        case 0x60:
        case 0xe0:
            TrapSecondary = b;
            st |= parallelcommand();
            break;
        case 0xf0: {
            TrapSecondary = b;
            const unsigned int channel = static_cast<unsigned int>(b & 0x0f);
            if (p->isopen[channel] == 2) {
                p->isopen[channel] = 0;
                p->closef(unit_vdrive(unit), channel);
            }
            p->isopen[channel] = 1;
            // A new name starts at the front of the buffer; without this it would be appended to
            // leftovers.
            SerialPtr = 0;
            break;
        }
        default:
            break;
        }
    }
    if (!p->inuse) {
        // Bit 0x80 is the status for a device that is not present.
        st |= 0x80;
    }
    if ((cls == 0x20 || cls == 0x30 || cls == 0x40 || cls == 0x60 || cls == 0xe0 || cls == 0xf0) &&
        unit > 7 && p->listenf != nullptr) {
        p->listenf(unit_vdrive(unit), static_cast<unsigned int>(TrapSecondary & 0x0f));
    }
    // The selection is cleared after listenf has been given the channel, and before the device
    // byte goes into the result, so an unlisten or untalk returns 0 there.
    if (b == 0x3f || b == 0x5f) {
        TrapSecondary = 0;
        TrapDevice = 0;
    }
    if (attention_callback_func != nullptr) {
        attention_callback_func();
    }
    return st | (TrapDevice << 8);
}

int parallel_trap_sendbyte(BYTE data) {
    const unsigned int unit = static_cast<unsigned int>(TrapDevice & 0x0f);
    const unsigned int channel = static_cast<unsigned int>(TrapSecondary & 0x0f);
    if (true_drive_unit(unit)) {
        return 0x83;
    }
    serial_t *p = serial_device_get(unit);
    int st;
    if (p->inuse) {
        // While the name is being collected, bytes go to the buffer instead of the unit; in any
        // other state they are written to the channel at once.
        if (p->isopen[channel] == 1) {
            if (parallel_debug) {
                log_message(LOG_DEFAULT, "SerialSendByte[%2d] = %02x.", SerialPtr, data);
            }
            // The name buffer keeps room for its terminating zero: at most 255 bytes.
            if (SerialPtr < 255) {
                SerialBuffer[SerialPtr++] = data;
            }
            st = 0;
        } else {
            st = p->putf(unit_vdrive(unit), data, channel);
        }
    } else {
        st = 0x83;
    }
    return st | (TrapDevice << 8);
}

int parallel_trap_receivebyte(BYTE *data, int fake) {
    const unsigned int unit = static_cast<unsigned int>(TrapDevice & 0x0f);
    const unsigned int channel = static_cast<unsigned int>(TrapSecondary & 0x0f);
    if (true_drive_unit(unit)) {
        return 0x83;
    }
    serial_t *p = serial_device_get(unit);
    // getf runs only when no byte is cached. A call with fake set leaves the byte cached, so the
    // next real call returns the same byte and status and then releases it.
    if (!p->lastok[channel]) {
        p->lastst[channel] = p->getf(unit_vdrive(unit), &p->lastbyte[channel], channel);
        p->lastok[channel] = 1;
    }
    *data = p->lastbyte[channel];
    if (!fake) {
        p->lastok[channel] = 0;
    }
    const int st = p->lastst[channel];
    if (parallel_debug) {
        log_message(LOG_DEFAULT,
                    "receive: sa=%02x lastb = %02x (data=%02x), ok=%s, st=%04x, nextb = %02x, "
                    "ok=%s, st=%04x.",
                    static_cast<unsigned int>(TrapSecondary), p->lastbyte[channel], *data,
                    p->lastok[channel] ? "ok" : "no", static_cast<unsigned int>(st),
                    p->nextbyte[channel], p->nextok[channel] ? "ok" : "no",
                    static_cast<unsigned int>(p->nextst[channel]));
    }
    // Bit 0x40 marks the last byte of a file.
    if ((st & 0x40) && eof_callback_func != nullptr) {
        eof_callback_func();
    }
    return st | (TrapDevice << 8);
}

void parallel_trap_eof_callback_set(void (*func)(void)) {
    eof_callback_func = func;
}

void parallel_trap_attention_callback_set(void (*func)(void)) {
    attention_callback_func = func;
}

void parallel_trap_reset(void) {
    // This clears the selection and the name buffer; the callbacks stay installed.
    TrapDevice = TrapSecondary = 0;
    SerialPtr = 0;
    std::memset(SerialBuffer, 0, sizeof(SerialBuffer));
}
