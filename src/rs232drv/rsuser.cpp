// User-port RS-232. The transmit line (CIA 2 PA2) is sampled in the middle of each bit
// after a start bit and the samples are framed into bytes; bytes shifted out of CIA 1's
// serial port are framed the same way. A byte from the device is presented as a start
// bit on FLAG, then bit by bit on PB0 over one character time, then in CIA 2's serial
// data register. Everything runs on the main CPU's clock with the alarm "RSUser".

#include "rs232drv/rsuser.h"

#include <array>

#include "alarm.h"
#include "clkguard.h"
#include "cmdline.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"
#include "rs232drv/rs232.h"
#include "rs232drv/rs232drv.h"

int rsuser_enabled = 0;

namespace {

// Character time while the user-port RS-232 is off.
constexpr int RSUSER_CHAR_TICKS_OFF = 21111;
constexpr int RSUSER_BAUD_MIN = 1;
constexpr int RSUSER_BAUD_MAX = 115200;
// Above this speed the transmit line is not sampled and PB4 reads 0.
constexpr int RSUSER_BAUD_SAMPLED_MAX = 2400;

// Reverses the 8 bits of every byte: data bits go least significant first on the line.
constexpr std::array<BYTE, 256> make_code(void) {
    std::array<BYTE, 256> t{};
    for (unsigned int i = 0; i < 256; i++) {
        unsigned int r = 0;
        for (unsigned int bit = 0; bit < 8; bit++) {
            if (i & (1u << bit)) {
                r |= 0x80u >> bit;
            }
        }
        t[i] = static_cast<BYTE>(r);
    }
    return t;
}
constexpr std::array<BYTE, 256> code = make_code();

long cycles_per_sec = 1000000;
int char_clk_ticks = RSUSER_CHAR_TICKS_OFF;
int bit_clk_ticks = RSUSER_CHAR_TICKS_OFF / 10;

// transmit
BYTE txbit = 1;
CLOCK clk_start_tx = 0;  // start of the character being sampled
CLOCK clk_start_bit = 0; // the next sample
DWORD buf = 0xffffffffu; // samples, the newest in bit 0
unsigned int valid = 0;  // newest bits of buf waiting to be framed

// receive
int rxstate = 0; // 1 while a byte is being presented
BYTE rxdata = 0;
CLOCK clk_start_rx = 0;

int dtr = 4;
int rts = 2;
int fd = -1;
int rsuser_device = 0;
int rsuser_baudrate = 300;

alarm_t *rsuser_alarm = nullptr;
rsuser_start_bit_t start_bit_trigger = nullptr;
rsuser_byte_received_t byte_rx_func = nullptr;
clk_guard_t *clk_guard_registered = nullptr;

void calculate_rs232_timing(void) {
    if (rsuser_enabled) {
        char_clk_ticks = static_cast<int>(static_cast<double>(cycles_per_sec) * 10.0 /
                                          static_cast<double>(rsuser_baudrate));
    } else {
        char_clk_ticks = RSUSER_CHAR_TICKS_OFF;
    }
    // A character lasts at least 10 cycles, so no sample or alarm is 0 cycles apart.
    if (char_clk_ticks < 10) {
        char_clk_ticks = 10;
    }
    bit_clk_ticks = static_cast<int>(static_cast<double>(char_clk_ticks) / 10.0);
}

void alarm_at(CLOCK clk) {
    if (rsuser_alarm != nullptr) {
        alarm_set(rsuser_alarm, clk);
    }
}

void alarm_stop(void) {
    if (rsuser_alarm != nullptr) {
        alarm_unset(rsuser_alarm);
    }
}

void channel_close(void) {
    if (fd >= 0) {
        rs232drv_close(fd);
        fd = -1;
    }
}

// Sampling and receiving start afresh, and so does the transmit shift state: bits of a
// frame cut by a reset or a re-open must not be framed with the next channel's bits.
void clear_line_state(void) {
    clk_start_bit = 0;
    rxstate = 0;
    clk_start_rx = 0;
    clk_start_tx = 0;
    buf = 0xffffffffu;
    valid = 0;
}

// One frame at most: skips idle bits, then takes start bit, 8 data bits and stop bit.
void frame_search(void) {
    // The sampler never leaves more than 17 bits waiting; the cap keeps every shift
    // below inside the 32 bits of buf whatever the line did.
    if (valid > 32) {
        valid = 32;
    }
    if (valid < 10) {
        return;
    }
    while (buf & (1u << (valid - 1))) {
        valid--;
        if (valid <= 9) {
            return;
        }
    }
    if (!(buf & (1u << (valid - 10)))) {
        log_message(LOG_DEFAULT, "Frame error!");
    } else {
        const BYTE byte = static_cast<BYTE>((buf >> (valid - 9)) & 0xff);
        if (fd >= 0) {
            rs232drv_putc(fd, code[byte]);
        }
    }
    valid -= 10;
}

void sample_bit(void) {
    buf = (buf << 1) | (txbit ? 1u : 0u);
    valid++;
    if (valid >= 10) {
        frame_search();
    }
}

// The end of the sampled character: ten samples, start bit to stop bit. The next start
// edge comes half a bit after the stop bit's sample, so the window must be over by then
// or a character sent right after the stop bit would be missed.
CLOCK tx_window_end(void) {
    return clk_start_tx + 10 * static_cast<CLOCK>(bit_clk_ticks);
}

// Takes the samples due up to `clk`, all with the level the line has held since its
// last change.
void check_tx_start(CLOCK clk) {
    if (clk_start_bit == 0 || clk_start_bit > clk) {
        return;
    }
    do {
        if (clk_start_bit >= tx_window_end()) {
            clk_start_bit = 0;
            clk_start_tx = 0;
            return;
        }
        sample_bit();
        clk_start_bit += static_cast<CLOCK>(bit_clk_ticks);
    } while (clk_start_bit < clk);
    if (clk_start_bit >= tx_window_end()) {
        clk_start_bit = 0;
        clk_start_tx = 0;
    }
}

void int_rsuser(CLOCK offset, void *data) {
    (void)data;
    const CLOCK rclk = maincpu_clk - offset;
    check_tx_start(maincpu_clk);
    if (rxstate == 0) {
        BYTE b;
        if (fd >= 0 && rs232drv_getc(fd, &b) > 0) {
            rxdata = b;
            rxstate = 1;
            if (start_bit_trigger != nullptr) {
                start_bit_trigger();
            }
            clk_start_rx = rclk;
        }
        alarm_at(maincpu_clk + static_cast<CLOCK>(char_clk_ticks));
    } else {
        if (byte_rx_func != nullptr) {
            byte_rx_func(code[rxdata]);
        }
        rxstate = 0;
        clk_start_rx = 0;
        alarm_at(maincpu_clk + static_cast<CLOCK>(char_clk_ticks / 8));
    }
}

void clk_overflow_callback(CLOCK sub, void *data) {
    (void)data;
    if (clk_start_tx) {
        clk_start_tx -= sub;
    }
    if (clk_start_rx) {
        clk_start_rx -= sub;
    }
    if (clk_start_bit) {
        clk_start_bit -= sub;
    }
}

// The receive line: idle high, then start bit, data bits from bit 0 up and stop bit,
// one bit time each from the start of the presented byte.
int rx_line(void) {
    if (clk_start_rx == 0) {
        return 1;
    }
    const unsigned int n = (maincpu_clk - clk_start_rx) / static_cast<CLOCK>(bit_clk_ticks);
    if (n == 0) {
        return 0;
    }
    if (n <= 8) {
        return (rxdata >> (n - 1)) & 1;
    }
    return 1;
}

int set_enabled(resource_value_t v, void *param) {
    (void)param;
    const int newval = v ? 1 : 0;
    // An open channel is closed either way: switching on starts with none.
    channel_close();
    if (newval) {
        dtr = 4;
        rts = 2;
    } else {
        alarm_stop();
    }
    rsuser_enabled = newval;
    calculate_rs232_timing();
    return 0;
}

int set_baudrate(resource_value_t v, void *param) {
    (void)param;
    if (v < RSUSER_BAUD_MIN || v > RSUSER_BAUD_MAX) {
        log_error(LOG_DEFAULT, "RS232 userport: baud rate %ld outside %d-%d refused.",
                  static_cast<long>(v), RSUSER_BAUD_MIN, RSUSER_BAUD_MAX);
        return -1;
    }
    rsuser_baudrate = static_cast<int>(v);
    calculate_rs232_timing();
    return 0;
}

int set_device(resource_value_t v, void *param) {
    (void)param;
    if (v < 0 || v >= RS232_NUM_DEVICES) {
        log_error(LOG_DEFAULT, "RS232 userport: device %ld outside 0-%d refused.",
                  static_cast<long>(v), RS232_NUM_DEVICES - 1);
        return -1;
    }
    rsuser_device = static_cast<int>(v);
    if (fd >= 0) {
        channel_close();
        fd = rs232drv_open(rsuser_device);
    }
    return 0;
}

const resource_t resources[] = {
    {"RsUserEnable", RES_INTEGER, 0, &rsuser_enabled, set_enabled, nullptr},
    {"RsUserBaud", RES_INTEGER, 300, &rsuser_baudrate, set_baudrate, nullptr},
    {"RsUserDev", RES_INTEGER, 0, &rsuser_device, set_device, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 1, nullptr,
     "Enable RS232 userport emulation"},
    {"+rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 0, nullptr,
     "Disable RS232 userport emulation"},
    {"-rsuserbaud", SET_RESOURCE, 1, nullptr, nullptr, "RsUserBaud", 0, "<baud>",
     "Set the baud rate of the RS232 userport emulation."},
    {"-rsuserdev", SET_RESOURCE, 1, nullptr, nullptr, "RsUserDev", 0, "<0-3>",
     "Specify Zelm RS232 device for userport"},
    CMDLINE_LIST_END};

} // namespace

int rsuser_resources_init(void) {
    return resources_register(resources);
}

int rsuser_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void rsuser_init(long cycles_per_sec_arg, rsuser_start_bit_t start_bit,
                 rsuser_byte_received_t byte_received) {
    if (maincpu_alarm_context != nullptr &&
        (rsuser_alarm == nullptr || rsuser_alarm->context != maincpu_alarm_context)) {
        rsuser_alarm = alarm_new(maincpu_alarm_context, "RSUser", int_rsuser, nullptr);
    }
    if (maincpu_clk_guard != nullptr && clk_guard_registered != maincpu_clk_guard) {
        clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
        clk_guard_registered = maincpu_clk_guard;
    }
    if (cycles_per_sec_arg > 0) {
        cycles_per_sec = cycles_per_sec_arg;
    }
    calculate_rs232_timing();
    start_bit_trigger = start_bit;
    byte_rx_func = byte_received;
    dtr = 4;
    rts = 2;
    clear_line_state();
    fd = -1;
}

void rsuser_reset(void) {
    clear_line_state();
    channel_close();
    alarm_stop();
}

void rsuser_write_ctrl(BYTE b) {
    const int new_dtr = b & 4;
    if (rsuser_enabled && dtr && !new_dtr) {
        // A falling DTR edge (re)opens the device; a channel still open is closed first.
        clear_line_state();
        channel_close();
        fd = rs232drv_open(rsuser_device);
        alarm_at(maincpu_clk + static_cast<CLOCK>(char_clk_ticks / 8));
    }
    dtr = new_dtr;
    rts = b & 2;
}

BYTE rsuser_read_ctrl(void) {
    BYTE b = 0x40;
    if (rsuser_baudrate <= RSUSER_BAUD_SAMPLED_MAX) {
        b |= 0x10;
    }
    return static_cast<BYTE>(b | rx_line());
}

void rsuser_set_tx_bit(int b) {
    if (fd < 0 || rsuser_baudrate > RSUSER_BAUD_SAMPLED_MAX) {
        clk_start_tx = 0;
        return;
    }
    check_tx_start(maincpu_clk);
    txbit = b ? 1 : 0;
    if (clk_start_tx == 0 && !b) {
        // A start bit: the first sample is taken in its middle.
        clk_start_tx = maincpu_clk + static_cast<CLOCK>(bit_clk_ticks / 2);
        clk_start_bit = clk_start_tx;
    }
}

void rsuser_tx_byte(BYTE b) {
    buf = (buf << 8) | b;
    valid += 8;
    frame_search();
}
