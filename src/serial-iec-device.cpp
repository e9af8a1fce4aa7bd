// Bit-level IEC devices on units 4, 5 and 8-11: per unit a protocol engine
// that follows the C64's ATN, CLK and DATA like a real device (ATN phase with
// LISTEN/TALK and secondary, listener with EOI, talker with EOI and turnaround)
// and passes whole bytes to the serial-bus command layer. The engines advance
// only when the C64 reads or writes the lines, measuring every wait against
// the clock passed in.
#include "serial-iec-device.h"

#include <array>
#include <cstdint>

#include "clkguard.h"
#include "cmdline.h"
#include "iecbus/iecbus.h"
#include "maincpu.h"
#include "resources.h"
#include "serial.h"

namespace {

// Indexed directly by unit number, so index 8 is unit 8. All waiting is kept in these records,
// because the engines return to the caller whenever a line or a time is not yet right.
std::array<serial_iec_device_state_t, 16> iec_device{};
// Two independent reasons to run a unit: it is on while either is set, so clearing one does not
// stop a unit the other still wants.
std::array<int, 16> iec_device_enabled{};  // the "IECDevice%d" settings
std::array<int, 16> iec_device_trapless{}; // asked for by the serial layer
// Until this is set, enable and disable calls do nothing. Settings made earlier are kept in the
// arrays above and put into effect by serial_iec_device_init().
bool iec_device_initialized = false;
bool iec_device_guard_added = false;
double serial_iec_device_cycles_per_us = 0.985248;

// The status shared with the command layer during one bus operation.
BYTE iec_device_st = 0;

void iec_device_set_st(BYTE st) {
    // Bits are gathered with OR, so several reports during one operation add up instead of
    // replacing each other.
    iec_device_st = static_cast<BYTE>(iec_device_st | st);
}

CLOCK us(double t) {
    return static_cast<CLOCK>(t * serial_iec_device_cycles_per_us + 0.5);
}

void set_lines(unsigned int unit, BYTE lines) {
    iecbus_device_write(unit, lines);
}

// The three line tests read a set bit as a released line; a clear bit means that it is being
// pulled.
bool data_high(void) {
    return (iecbus_device_read() & 0x01) != 0;
}

bool clk_high(void) {
    return (iecbus_device_read() & 0x04) != 0;
}

bool atn_high(void) {
    return (iecbus_device_read() & 0x80) != 0;
}

void clear_statuses(serial_iec_device_state_t &d) {
    for (BYTE &st : d.st) {
        st = 0;
    }
}

void iec_device_clk_overflow(CLOCK sub, void *data) {
    (void)data;
    // Timeouts are absolute clock values and must move back together with the clock. With 900
    // subtracted, 1000 becomes 100. One that would fall to or below zero becomes 0, which counts
    // as already expired.
    for (serial_iec_device_state_t &d : iec_device) {
        if (d.timeout != 0) {
            d.timeout = d.timeout > sub ? d.timeout - sub : 0;
        }
    }
}

// A bus operation with the channel's status preset, the result stored back.
template <typename Op> void with_status(serial_iec_device_state_t &d, BYTE secondary, Op op) {
    // The callback has no channel argument, so the channel's status is lent to the shared variable
    // for the call. `op` must therefore report through iec_device_set_st, and operations must not
    // be nested. The low nibble of the secondary picks the channel.
    iec_device_st = d.st[secondary & 0x0f];
    op();
    d.st[secondary & 0x0f] = iec_device_st;
}

void stop_talking(unsigned int unit, serial_iec_device_state_t &d) {
    d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_TALKER);
    d.state = 0;
    set_lines(unit, IECBUS_RELEASED);
}

// ATN released after an ATN phase: act on what was addressed.
void atn_phase_end(unsigned int unit, serial_iec_device_state_t &d) {
    // The flag goes first, so that the steps following in the same call run in the data role
    // chosen here and no longer as ATN reception.
    d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_ATN);
    // LISTEN is 0x20 plus the unit and TALK is 0x40 plus the unit, so unit 8 reacts to 0x28 and
    // 0x48.
    if (d.primary == 0x20 + unit || d.primary == 0x40 + unit) {
        const bool listen = d.primary == 0x20 + unit;
        const BYTE secondary = d.secondary;
        // The high nibble selects the operation and the low nibble the channel: 0x62 uses channel
        // 2, 0xe2 closes it and 0xf2 opens it. If no secondary arrived the value is 0 and the
        // command layer is not called.
        switch (secondary & 0xf0) {
        case 0x60:
            with_status(d, secondary, [&] {
                if (listen) {
                    serial_iec_bus_listen(unit, secondary, iec_device_set_st);
                } else {
                    serial_iec_bus_talk(unit, secondary, iec_device_set_st);
                }
            });
            break;
        case 0xe0:
            // Opening and closing start from a clean status, so an old error on the channel does
            // not stick. The 0x60 case keeps the earlier status.
            d.st[secondary & 0x0f] = 0;
            with_status(d, secondary,
                        [&] { serial_iec_bus_close(unit, secondary, iec_device_set_st); });
            break;
        case 0xf0:
            d.st[secondary & 0x0f] = 0;
            with_status(d, secondary,
                        [&] { serial_iec_bus_open(unit, secondary, iec_device_set_st); });
            break;
        default:
            break;
        }
        if (listen) {
            d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_TALKER);
            // Only a channel with status 0 becomes a listener. It holds DATA pulled and starts in
            // state 1, waiting for the talker to pull CLK.
            if (d.st[secondary & 0x0f] == 0) {
                d.flags |= SERIAL_IEC_DEVICE_LISTENER;
                d.state = 1;
                set_lines(unit, IECBUS_DATA_PULLED);
            }
        } else {
            // The roles exclude each other. State 0 of send_step() then waits for the C64 to give
            // up CLK before the device takes it over.
            d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_LISTENER);
            d.flags |= SERIAL_IEC_DEVICE_TALKER;
            d.state = 0;
        }
    } else if (d.primary == 0x3f && (d.flags & SERIAL_IEC_DEVICE_LISTENER)) {
        // UNLISTEN carries no channel, and the start of this ATN phase cleared `secondary`, so the
        // channel comes from secondary_prev. UNTALK below works the same way.
        d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_LISTENER);
        with_status(d, d.secondary_prev,
                    [&] { serial_iec_bus_unlisten(unit, d.secondary_prev, iec_device_set_st); });
    } else if (d.primary == 0x5f && (d.flags & SERIAL_IEC_DEVICE_TALKER)) {
        with_status(d, d.secondary_prev,
                    [&] { serial_iec_bus_untalk(unit, d.secondary_prev, iec_device_set_st); });
        d.flags = static_cast<BYTE>(d.flags & ~SERIAL_IEC_DEVICE_TALKER);
    }
    // A unit left without a role must let go of the lines, or the DATA it pulled during the ATN
    // phase would block the bus for others.
    if ((d.flags & (SERIAL_IEC_DEVICE_LISTENER | SERIAL_IEC_DEVICE_TALKER)) == 0) {
        set_lines(unit, IECBUS_RELEASED);
    }
}

// The eighth bit is in and the talker pulled CLK: take the byte.
void byte_received(unsigned int unit, serial_iec_device_state_t &d) {
    // Under ATN the first byte is the primary address and the second the secondary; both were
    // zeroed when ATN began, and zero means "not received yet". Further bytes are acknowledged but
    // not stored.
    if (d.flags & SERIAL_IEC_DEVICE_ATN) {
        if (d.primary == 0) {
            d.primary = d.byte;
        } else if (d.secondary == 0) {
            d.secondary = d.byte;
        }
        // Bit 0x10 is clear in the addresses of units 0 to 15, so on 0x28 only unit 8 stays.
        // UNLISTEN 0x3f and UNTALK 0x5f have it set and are followed by every unit.
        if ((d.primary & 0x10) == 0 && (d.primary & 0x0f) != unit) {
            d.state = 22; // for another unit: ignore the rest of this ATN phase
            return;
        }
    } else {
        const BYTE secondary = d.secondary;
        const BYTE data = d.byte;
        with_status(d, secondary,
                    [&] { serial_iec_bus_write(unit, secondary, data, iec_device_set_st); });
        // Any status reported by the write means that DATA is not pulled, so the talker misses its
        // acknowledge. State 22 then lasts until the next ATN phase.
        if (d.st[secondary & 0x0f] != 0) {
            d.state = 22;
            return;
        }
    }
    // Pulling DATA acknowledges the byte; state 2 then waits for the talker to release CLK for the
    // next one.
    set_lines(unit, IECBUS_DATA_PULLED);
    d.state = 2;
}

// One step of the listener (also under ATN); false when it waits.
bool receive_step(unsigned int unit, serial_iec_device_state_t &d, CLOCK clock) {
    // States 0 to 2 wait for the talker, 3 for the first bit or EOI, 4 and 5 answer EOI, 6 to 20
    // collect bits, 21 completes the byte and 22 ignores the bus. Each step handles one change,
    // and true asks iec_device_exec_unit() to try the next at once.
    const BYTE s = d.state;
    switch (s) {
    case 0:
        // After ATN falls the unit waits out the 100 us set in iec_device_exec_unit(), giving the
        // C64 time to take CLK.
        if (clock < d.timeout) {
            return false;
        }
        d.state = 1;
        return true;
    case 1:
        if (clk_high()) {
            return false;
        }
        d.state = 2;
        return true;
    case 2:
        if (!clk_high()) {
            return false;
        }
        set_lines(unit, IECBUS_RELEASED); // ready for data
        d.timeout = clock + us(200);
        d.state = 3;
        return true;
    case 3:
        // CLK pulled before the timeout is the normal start of a byte. This is tested before the
        // EOI timeout, so a late call that already finds CLK pulled does not take it for EOI.
        if (!clk_high()) {
            d.state = 6;
            return true;
        }
        // EOI is not looked for under ATN. Otherwise DATA is pulled for 60 us as the answer, and
        // the byte itself follows as usual.
        if ((d.flags & SERIAL_IEC_DEVICE_ATN) == 0 && clock >= d.timeout) {
            // The talker held CLK released for 200 us: the last byte follows.
            set_lines(unit, IECBUS_DATA_PULLED);
            d.timeout = clock + us(60);
            d.state = 4;
            return true;
        }
        return false;
    case 4:
        if (clock < d.timeout) {
            return false;
        }
        set_lines(unit, IECBUS_RELEASED);
        d.state = 5;
        return true;
    case 5:
        if (clk_high()) {
            return false;
        }
        d.state = 6;
        return true;
    case 21:
        if (clk_high()) {
            return false;
        }
        byte_received(unit, d);
        return true;
    case 22:
        return false;
    default:
        // Even states sample DATA once CLK is released, odd ones wait for CLK to be pulled again.
        // The lowest bit comes first: state 6 reads bit 0, state 10 bit 2 and state 20 bit 7.
        if (s >= 6 && s <= 20) {
            if ((s & 1) == 0) {
                if (!clk_high()) {
                    return false;
                }
                const BYTE bit = static_cast<BYTE>(1u << ((s - 6) / 2));
                // The bit is set or cleared explicitly because `byte` still holds the previous
                // byte.
                d.byte = static_cast<BYTE>(data_high() ? (d.byte | bit) : (d.byte & ~bit));
            } else if (clk_high()) {
                return false;
            }
            d.state++;
            return true;
        }
        d.state = 22;
        return false;
    }
}

// The listener is ready: CLK pulled with DATA released starts the byte, and the
// first bit follows one bit time later, so that a listener that confirms DATA
// high after its release sees it before the bits begin.
void start_bits(unsigned int unit, serial_iec_device_state_t &d, CLOCK clock) {
    set_lines(unit, IECBUS_CLK_PULLED);
    d.timeout = clock + us(60);
    d.state = 6;
}

// One step of the talker; false when it waits.
bool send_step(unsigned int unit, serial_iec_device_state_t &d, CLOCK clock) {
    // State 0 is the turnaround, 1 and 3 offer a byte, 4 and 5 handle EOI, 6 to 21 send bits and
    // 22 to 25 wait for the acknowledge. State 22 thus means something different here than in
    // receive_step().
    const BYTE s = d.state;
    const unsigned int channel = d.secondary & 0x0f;
    switch (s) {
    case 0:
        if (!clk_high()) {
            return false;
        }
        // From here the device drives CLK and no longer holds DATA, which becomes the listener's
        // line. CLK stays pulled for up to 80 us.
        set_lines(unit, IECBUS_CLK_PULLED);
        d.timeout = clock + us(80);
        d.state = 1;
        return true;
    case 1:
        // Ready to send once the turnaround is over, or at once when the
        // listener is already waiting.
        if (clock < d.timeout && !data_high()) {
            return false;
        }
        set_lines(unit, IECBUS_RELEASED);
        d.state = 3;
        return true;
    case 3: {
        if (!data_high()) {
            return false;
        }
        // The byte is fetched only when the listener has released DATA, so nothing is taken from
        // the channel before it is wanted.
        const BYTE secondary = d.secondary;
        with_status(d, secondary,
                    [&] { d.byte = serial_iec_bus_read(unit, secondary, iec_device_set_st); });
        const BYTE st = d.st[channel];
        if (st == 0) {
            start_bits(unit, d, clock);
        } else if (st == 0x40) {
            // The byte just read is still valid and is the last one. CLK stays released until the
            // listener pulls DATA and releases it again, and only then does state 5 send the bits.
            d.state = 4; // end of data: wait for the listener's acknowledge
        } else {
            // With any other status no byte goes out; releasing both lines ends the talker role.
            stop_talking(unit, d);
            return false;
        }
        return true;
    }
    case 4:
        if (data_high()) {
            return false;
        }
        d.state = 5;
        return true;
    case 5:
        if (!data_high()) {
            return false;
        }
        start_bits(unit, d, clock);
        return true;
    case 22:
        if (clock < d.timeout) {
            return false;
        }
        // The eighth bit has been held long enough. CLK is pulled and DATA left to the listener,
        // which has 1000 us to pull it as acknowledge.
        set_lines(unit, IECBUS_CLK_PULLED);
        d.timeout = clock + us(1000);
        d.state = 23;
        return true;
    case 23:
        if (!data_high()) {
            // The end-of-data status was kept through the whole byte so that it can be recognised
            // here. It is cleared once the last byte is acknowledged, and the device stops
            // talking.
            if (d.st[channel] == 0x40) {
                d.st[channel] = 0;
                stop_talking(unit, d);
                return false;
            }
            // A timeout equal to the current clock is already over, so state 1 offers the next
            // byte without another turnaround wait.
            d.timeout = clock;
            d.state = 1;
            return true;
        }
        if (clock < d.timeout) {
            return false;
        }
        // No acknowledge within 1 ms: let go and wait for the listener.
        set_lines(unit, IECBUS_RELEASED);
        d.timeout = clock + us(100);
        d.state = 24;
        return true;
    case 24:
        if (clock < d.timeout) {
            return false;
        }
        // After 100 us CLK is pulled again, and state 25 waits without limit for DATA to be
        // pulled. The byte already sent is not repeated.
        set_lines(unit, IECBUS_CLK_PULLED);
        d.state = 25;
        return true;
    case 25:
        if (data_high()) {
            return false;
        }
        d.timeout = clock;
        d.state = 1;
        return true;
    default:
        if (s >= 6 && s <= 21) {
            if (clock < d.timeout) {
                return false;
            }
            // Even states put out a bit with CLK pulled, lowest bit first; a 1 leaves DATA
            // released and a 0 pulls it. For 0x41, state 6 pulls CLK only and state 8 pulls both
            // lines.
            if ((s & 1) == 0) {
                const bool bit = (d.byte >> ((s - 6) / 2)) & 1;
                set_lines(unit, bit ? IECBUS_CLK_PULLED : IECBUS_BOTH_PULLED);
            } else {
                // CLK is released so that the listener can sample. DATA is read back and kept as
                // it is, since changing it now would spoil the bit.
                set_lines(unit, data_high() ? IECBUS_RELEASED : IECBUS_DATA_PULLED);
            }
            // The wait counts from the current call and not from the old deadline, so a late call
            // lengthens the phase instead of skipping one. Two phases of 60 us make at least 120
            // us per bit.
            d.timeout = clock + us(60);
            d.state++;
            return true;
        }
        stop_talking(unit, d);
        return false;
    }
}

void iec_device_exec_unit(unsigned int unit, serial_iec_device_state_t &d, CLOCK clock) {
    // Changes of ATN are handled before any step, because they override whatever transfer was
    // going on. The ATN flag remembers the last level seen, so each change is acted on once.
    const bool atn = !atn_high();
    if (atn && (d.flags & SERIAL_IEC_DEVICE_ATN) == 0) {
        d.flags |= SERIAL_IEC_DEVICE_ATN;
        // The channel must be saved before it is cleared, as UNLISTEN and UNTALK need it at the
        // end of this phase.
        d.secondary_prev = d.secondary;
        d.secondary = 0;
        d.primary = 0;
        d.state = 0;
        d.timeout = clock + us(100);
        // Every enabled unit pulls DATA at once, which tells the C64 that a device is present
        // before any address has been sent.
        set_lines(unit, IECBUS_DATA_PULLED);
    } else if (!atn && (d.flags & SERIAL_IEC_DEVICE_ATN)) {
        atn_phase_end(unit, d);
    }
    // A step that changed nothing on the far side can be followed at once by
    // the next; a handful of steps covers every chain.
    for (int n = 0; n < 8; n++) {
        bool moved;
        // While ATN is active a talker receives as well. Its TALKER flag is kept, so that an
        // UNTALK can still find it.
        if ((d.flags & SERIAL_IEC_DEVICE_ATN) || (d.flags & SERIAL_IEC_DEVICE_LISTENER)) {
            moved = receive_step(unit, d, clock);
        } else if (d.flags & SERIAL_IEC_DEVICE_TALKER) {
            moved = send_step(unit, d, clock);
        } else {
            moved = false;
        }
        if (!moved) {
            break;
        }
    }
}

// These are the units that have a setting; the serial layer's own request is limited to 8 to 11.
bool unit_has_setting(unsigned int unit) {
    return unit == 4 || unit == 5 || (unit >= 8 && unit <= 11);
}

// Engine and bus follow the setting and the serial layer's request together.
void iec_device_apply(unsigned int unit) {
    const int on = iec_device_enabled[unit] || iec_device_trapless[unit];
    if (on) {
        serial_iec_device_enable(unit);
    } else {
        serial_iec_device_disable(unit);
    }
    // The bus is told the combined result, so its view of the unit matches the engine even when
    // only one of the two reasons is set.
    iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit, static_cast<unsigned int>(on));
}

int set_iec_device_enable(resource_value_t v, void *param) {
    // The unit number travels inside the pointer-sized parameter that IEC_DEVICE_RESOURCE fills
    // in; it is not an address and must not be dereferenced.
    const unsigned int unit = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    if (!unit_has_setting(unit)) {
        return -1;
    }
    iec_device_enabled[unit] = v != 0 ? 1 : 0;
    iec_device_apply(unit);
    return 0;
}

// The argument must be a plain number, since it is also turned into text: 8 gives the name
// "IECDevice8".
#define IEC_DEVICE_RESOURCE(u)                                                                     \
    {                                                                                              \
        "IECDevice" #u, RES_INTEGER, 0, &iec_device_enabled[u], set_iec_device_enable,             \
            reinterpret_cast<void *>(static_cast<intptr_t>(u))                                     \
    }

// Expands to two entries, where "-iecdevice8" sets the resource to 1 and "+iecdevice8" sets it to
// 0.
#define IEC_DEVICE_OPTIONS(u)                                                                      \
    {"-iecdevice" #u,                                                                              \
     SET_RESOURCE,                                                                                 \
     0,                                                                                            \
     nullptr,                                                                                      \
     nullptr,                                                                                      \
     "IECDevice" #u,                                                                               \
     1,                                                                                            \
     nullptr,                                                                                      \
     "Enable IEC device emulation for device #" #u},                                               \
    {                                                                                              \
        "+iecdevice" #u, SET_RESOURCE, 0, nullptr, nullptr, "IECDevice" #u, 0, nullptr,            \
            "Disable IEC device emulation for device #" #u                                         \
    }

} // namespace

int serial_iec_device_resources_init(void) {
    const resource_t resources[] = {IEC_DEVICE_RESOURCE(4),  IEC_DEVICE_RESOURCE(5),
                                    IEC_DEVICE_RESOURCE(8),  IEC_DEVICE_RESOURCE(9),
                                    IEC_DEVICE_RESOURCE(10), IEC_DEVICE_RESOURCE(11),
                                    RESOURCE_LIST_END};
    return resources_register(resources);
}

int serial_iec_device_cmdline_options_init(void) {
    const cmdline_option_t options[] = {IEC_DEVICE_OPTIONS(4),  IEC_DEVICE_OPTIONS(5),
                                        IEC_DEVICE_OPTIONS(8),  IEC_DEVICE_OPTIONS(9),
                                        IEC_DEVICE_OPTIONS(10), IEC_DEVICE_OPTIONS(11),
                                        CMDLINE_LIST_END};
    return cmdline_register_options(options);
}

void serial_iec_device_init(void) {
    // The overflow callback is added once, however often this runs; a second one would subtract
    // from every timeout twice.
    if (!iec_device_guard_added && maincpu_clk_guard != nullptr) {
        clk_guard_add_callback(maincpu_clk_guard, iec_device_clk_overflow, nullptr);
        iec_device_guard_added = true;
    }
    for (unsigned int unit = 0; unit < iec_device.size(); unit++) {
        // Clearing `enabled` makes the later enable call do its full set-up, as it returns early
        // for a unit that is already on.
        iec_device[unit].enabled = 0;
        set_lines(unit, IECBUS_RELEASED);
    }
    // This has to come before the second loop, because serial_iec_device_enable() ignores calls
    // until it is set.
    iec_device_initialized = true;
    for (unsigned int unit = 0; unit < iec_device.size(); unit++) {
        if (iec_device_enabled[unit] || iec_device_trapless[unit]) {
            serial_iec_device_enable(unit);
        }
    }
}

void serial_iec_device_shutdown(void) {
    for (unsigned int unit = 0; unit < iec_device.size(); unit++) {
        // Requests from the serial layer end here and the bus status falls back to the user's
        // setting, which is kept for the next start.
        if (iec_device_trapless[unit]) {
            iec_device_trapless[unit] = 0;
            iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit,
                              static_cast<unsigned int>(iec_device_enabled[unit]));
        }
    }
    iec_device_initialized = false;
    // The next init has to register the overflow callback again.
    iec_device_guard_added = false;
}

void serial_iec_device_enable(unsigned int unit) {
    if (!iec_device_initialized || unit >= iec_device.size()) {
        return;
    }
    serial_iec_device_state_t &d = iec_device[unit];
    // Enabling a running unit changes nothing, so repeated requests do not disturb a transfer in
    // progress.
    if (d.enabled) {
        return;
    }
    d.enabled = 1;
    d.timeout = 0;
    // With no role and no ATN flag the unit does nothing until the next ATN, which sets the state
    // and the addresses; they need no reset here.
    d.flags = 0;
    clear_statuses(d);
}

void serial_iec_device_disable(unsigned int unit) {
    if (!iec_device_initialized || unit >= iec_device.size()) {
        return;
    }
    serial_iec_device_state_t &d = iec_device[unit];
    if (!d.enabled) {
        return;
    }
    // The lines must be released now, since serial_iec_device_exec() skips disabled units and
    // nothing would free them later.
    set_lines(unit, IECBUS_RELEASED);
    d.enabled = 0;
    d.timeout = 0;
}

void serial_iec_device_trapless_set(unsigned int unit, int on) {
    if (unit < 8 || unit > 11) {
        return;
    }
    const int value = on ? 1 : 0;
    // An unchanged request returns early, so the engine and the bus status are left alone.
    if (iec_device_trapless[unit] == value) {
        return;
    }
    iec_device_trapless[unit] = value;
    iec_device_apply(unit);
}

int serial_iec_device_answers(unsigned int unit) {
    return unit < iec_device.size() && iec_device[unit].enabled ? 1 : 0;
}

void serial_iec_device_reset(void) {
    for (unsigned int unit = 0; unit < iec_device.size(); unit++) {
        serial_iec_device_state_t &d = iec_device[unit];
        // Only running units are reset, and they stay enabled; a transfer under way is dropped
        // along with its channel statuses.
        if (!d.enabled) {
            continue;
        }
        set_lines(unit, IECBUS_RELEASED);
        d.flags = 0;
        d.timeout = 0;
        clear_statuses(d);
    }
}

void serial_iec_device_set_machine_parameter(long cycles_per_sec) {
    // For example, 985248 cycles per second give 0.985248 per microsecond. Zero or negative rates
    // are ignored, and timeouts already running are not converted.
    if (cycles_per_sec > 0) {
        serial_iec_device_cycles_per_us = static_cast<double>(cycles_per_sec) / 1000000.0;
    }
}

// The clock must be on the same scale as the stored timeouts. A long gap between calls does not
// lose states, because each unit continues from where it stopped.
void serial_iec_device_exec(CLOCK clock) {
    for (unsigned int unit = 0; unit < iec_device.size(); unit++) {
        serial_iec_device_state_t &d = iec_device[unit];
        if (d.enabled) {
            iec_device_exec_unit(unit, d, clock);
        }
    }
}

const serial_iec_device_state_t *serial_iec_device_state_get(unsigned int unit) {
    // The pointer leads to the live record, so its contents change with later calls. Units from 16
    // up give null.
    return unit < iec_device.size() ? &iec_device[unit] : nullptr;
}
