// The datasette deck: one alarm per recorded pulse turns the TAP image into flux changes
// on CIA 1's FLAG while the motor runs in play; winding uses the same alarm at a speed
// that grows with the tape on the reel. Recording writes the C64's edges into the image.
#include "datasette.h"

#include <cmath>
#include <cstring>

#include "alarm.h"
#include "c64/c64datasette.h"
#include "clkguard.h"
#include "cmdline.h"
#include "event.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "resources.h"
#include "snapshot.h"
#include "tape/tap.h"
#include "ui.h"

namespace {

// Moves a tape position through the image's pulse data and spends the pulse lengths as CPU cycles.
// Commands set the mode and the motor line starts or ends the run; when both allow it,
// datasette_read_bit fetches a gap through the window, advances the counter and sets the alarm
// again. Recording bypasses the alarm and writes at the same position. Window index and tape
// position must move together, and the window has to be emptied when the position jumps or the
// file is written. Counters are kept in units of eight cycles.
constexpr long TAP_BUFFER_SIZE = 100000;
constexpr CLOCK MOTOR_DELAY = 32000;  // spin-up and run-down of the motor
constexpr CLOCK WIND_START = 1000;    // first winding alarm after FORWARD or REWIND
constexpr long MAX_GAP = 100000;      // longer gaps are waited out in slices
constexpr double PLAY_SPEED = 0.0476; // tape speed in play, against which winding is measured
constexpr long CYCLES_PER_SECOND_DEFAULT = 985248;

log_t datasette_log = LOG_ERR;

tap_t *current_image = nullptr;

int datasette_motor = 0;
// Clock at which a run-down ends; 0 means that none is in progress.
CLOCK motor_stop_clk = 0;
// Clock of the last recorded edge; 0 means that the next edge merely starts a measurement.
CLOCK last_write_clk = 0;

alarm_t *datasette_alarm = nullptr;
int datasette_alarm_pending = 0;

// Cycles of the current gap still to be waited out after the present slice, and cycles of it
// already scheduled. Together they tell how far into a gap the tape stands.
long datasette_long_gap_pending = 0;
long datasette_long_gap_elapsed = 0;
// 1 for forward, -1 for backward, 0 when the tape has not moved since a reset.
int datasette_last_direction = 0;
int datasette_counter_offset = 0;
// Lies outside the displayed range 0 to 999, so the first update reaches the display.
int datasette_shown_counter = -1;

// Half-wave phase for C16 images, flipped by datasette_read_gap. In version 1 the gap read in
// phase 0 is kept in fullwave_gap and returned again in phase 1.
int fullwave = 0;
long fullwave_gap = 0;

// A window of the pulse data: tap_buffer[next_tap] is the byte at the tape position.
BYTE tap_buffer[TAP_BUFFER_SIZE];
long next_tap = 0;
long last_tap = 0;

double datasette_cycles_per_second = CYCLES_PER_SECOND_DEFAULT;

int reset_datasette_with_maincpu = 1;
int datasette_zero_gap_delay = 20000;
int datasette_speed_tuning = 1;

// --- settings ---

int set_reset_datasette_with_maincpu(resource_value_t v, void *) {
    reset_datasette_with_maincpu = v ? 1 : 0;
    return 0;
}

int set_datasette_zero_gap_delay(resource_value_t v, void *) {
    // The limit is the largest value that the 24-bit length of a 4-byte record can hold.
    if (v < 0 || v > 0xffffff) {
        return -1;
    }
    datasette_zero_gap_delay = static_cast<int>(v);
    return 0;
}

int set_datasette_speed_tuning(resource_value_t v, void *) {
    if (v < 0 || v > 0xffff) {
        return -1;
    }
    datasette_speed_tuning = static_cast<int>(v);
    return 0;
}

const resource_t resources_int[] = {
    {"DatasetteResetWithCPU", RES_INTEGER, 1, &reset_datasette_with_maincpu,
     set_reset_datasette_with_maincpu, nullptr},
    {"DatasetteZeroGapDelay", RES_INTEGER, 20000, &datasette_zero_gap_delay,
     set_datasette_zero_gap_delay, nullptr},
    {"DatasetteSpeedTuning", RES_INTEGER, 1, &datasette_speed_tuning, set_datasette_speed_tuning,
     nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-dsresetwithcpu", SET_RESOURCE, 0, nullptr, nullptr, "DatasetteResetWithCPU", 1, nullptr,
     "Enable automatic Datasette-Reset"},
    {"+dsresetwithcpu", SET_RESOURCE, 0, nullptr, nullptr, "DatasetteResetWithCPU", 0, nullptr,
     "Disable automatic Datasette-Reset"},
    {"-dszerogapdelay", SET_RESOURCE, 1, nullptr, nullptr, "DatasetteZeroGapDelay", 0, "<value>",
     "Set delay in cycles for a zero in the tap"},
    {"-dsspeedtuning", SET_RESOURCE, 1, nullptr, nullptr, "DatasetteSpeedTuning", 0, "<value>",
     "Set number of cycles added to each gap in the tap"},
    CMDLINE_LIST_END};

// --- the window and the gaps ---

void empty_buffer(void) {
    next_tap = 0;
    last_tap = 0;
}

long &tape_position(void) {
    return current_image->current_file_seek_position;
}

// Loads count bytes from position start of the pulse data; count must not exceed TAP_BUFFER_SIZE.
// On success the caller has to set next_tap itself. A short read counts as a failure and leaves
// the window empty.
int fill_buffer(long start, long count) {
    if (std::fseek(current_image->fd, current_image->offset + start, SEEK_SET) != 0) {
        log_error(datasette_log, "Cannot read in tap-file.");
        empty_buffer();
        return -1;
    }
    const long got =
        static_cast<long>(std::fread(tap_buffer, 1, static_cast<size_t>(count), current_image->fd));
    if (got != count) {
        log_error(datasette_log, "Cannot read in tap-file.");
        empty_buffer();
        return -1;
    }
    last_tap = got;
    return 0;
}

// A data byte counts units of eight cycles: 48 gives 8 * 48 + 1 = 385 cycles at factor 1 and the
// default tuning. A zero byte stands for the configured delay instead.
long gap_of_byte(BYTE b, long factor) {
    return b != 0 ? 8 * factor * b + datasette_speed_tuning
                  : factor * datasette_zero_gap_delay + datasette_speed_tuning;
}

// The three bytes after the zero hold the length in cycles, low byte first: 0x88 0x13 0x00 is
// 5000. The tuning value is not added here.
long gap_of_record(const BYTE *len, long factor) {
    const long cycles = len[0] | (len[1] << 8) | (len[2] << 16);
    return factor * (cycles != 0 ? cycles : datasette_zero_gap_delay);
}

long read_gap_forward(long factor) {
    long &pos = tape_position();
    // A pulse takes up to four bytes, so the window is reloaded from the tape position while a
    // whole record might not fit in what is left.
    if (last_tap - next_tap < 4) {
        long count = current_image->size - pos;
        if (count < 0) {
            count = 0;
        }
        if (count > TAP_BUFFER_SIZE) {
            count = TAP_BUFFER_SIZE;
        }
        if (fill_buffer(pos, count) < 0) {
            return 0;
        }
        next_tap = 0;
    }
    if (next_tap >= last_tap) {
        return 0;
    }
    const BYTE b = tap_buffer[next_tap];
    // In a version 0 image a zero is a complete one-byte pulse; in later versions it opens a
    // 4-byte record.
    if (b != 0 || current_image->version == 0) {
        next_tap++;
        pos++;
        return gap_of_byte(b, factor);
    }
    // A record cut off by the end of the data counts as the end of the tape, and the position
    // stays before it.
    if (next_tap + 4 > last_tap) {
        return 0;
    }
    const long gap = gap_of_record(&tap_buffer[next_tap + 1], factor);
    next_tap += 4;
    pos += 4;
    return gap;
}

// Where the pulse ending at window index n starts, in a version 1 or 2 image. A zero four
// bytes back may open a 4-byte record or be a length byte of an earlier one; three non-zero
// bytes in a row always end at a pulse boundary, so the pulses are parsed forward from there.
long last_pulse_start(long n) {
    // With no zero four bytes back and a non-zero last byte, that byte cannot belong to a record,
    // so it is a pulse by itself.
    if ((n < 4 || tap_buffer[n - 4] != 0) && tap_buffer[n - 1] != 0) {
        return n - 1;
    }
    // If no run of three non-zero bytes turns up, parsing starts at the window's first byte.
    long boundary = 0;
    int run = 0;
    for (long i = n - 5; i >= 0; i--) {
        run = tap_buffer[i] != 0 ? run + 1 : 0;
        if (run == 3) {
            boundary = i + 3;
            break;
        }
    }
    // Steps over whole pulses until one reaches n. For the bytes 30 00 10 20 00 (hex) and n = 5,
    // the first pulse ends at index 1 and the record starting there ends at 5, so the result is 1.
    long q = boundary;
    for (;;) {
        const long len = tap_buffer[q] != 0 ? 1 : 4;
        if (q + len >= n) {
            return q;
        }
        q += len;
    }
}

long read_gap_backward(long factor) {
    long &pos = tape_position();
    // Going backward, the window is loaded with the bytes that end at the tape position, and
    // next_tap starts at its upper end.
    if (next_tap < 4) {
        long start = pos - TAP_BUFFER_SIZE;
        if (start < 0) {
            start = 0;
        }
        if (fill_buffer(start, pos - start) < 0) {
            return 0;
        }
        next_tap = pos - start;
    }
    if (next_tap <= 0) {
        return 0;
    }
    if (current_image->version == 0) {
        next_tap--;
        pos--;
        return gap_of_byte(tap_buffer[next_tap], factor);
    }
    const long q = last_pulse_start(next_tap);
    long gap;
    if (tap_buffer[q] != 0) {
        gap = gap_of_byte(tap_buffer[q], factor);
    } else if (q + 4 <= last_tap) {
        gap = gap_of_record(&tap_buffer[q + 1], factor);
    } else {
        return 0;
    }
    // Both move by the pulse's length, one or four bytes, which keeps window index and tape
    // position in step.
    pos -= next_tap - q;
    next_tap = q;
    return gap;
}

long read_gap_raw(int direction, long factor) {
    return direction > 0 ? read_gap_forward(factor) : read_gap_backward(factor);
}

// The next gap in cycles in the given direction; 0 at either end or on a read failure.
long datasette_read_gap(int direction) {
    if (current_image->system != TAP_SYSTEM_C16) {
        return read_gap_raw(direction, 1);
    }
    // C16 recordings hold half waves.
    if (current_image->version == 0) {
        return 0;
    }
    long gap;
    if (current_image->version == 1) {
        // Reading on every other call makes one stored length serve two successive half waves.
        if (!fullwave) {
            fullwave_gap = read_gap_raw(direction, 1);
        }
        gap = fullwave_gap;
    } else {
        // Each stored value is read afresh and doubled, in contrast to version 1, where it is
        // repeated.
        gap = read_gap_raw(direction, 2);
    }
    fullwave ^= 1;
    return gap;
}

// --- counter and motor ---

int counter_reading(void) {
    // cycle_counter counts units of eight cycles, hence the division by 8 to get seconds. The
    // square root makes the counter slow down as the reel fills: 0 seconds reads 0 and 60 seconds
    // reads 21.
    const double cycles = current_image->cycle_counter > 0 ? current_image->cycle_counter : 0;
    const double t = cycles / (datasette_cycles_per_second / 8.0);
    return static_cast<int>(
        0.525 * (std::sqrt(t * 1193.0354789591731 + 709839.4196788392) - 842.51968503937));
}

void datasette_update_ui_counter(bool force) {
    if (current_image == nullptr) {
        return;
    }
    // The second modulo brings negative differences back into range: a reading of 5 with an offset
    // of 12 gives -7, shown as 993.
    const int counter = ((counter_reading() - datasette_counter_offset) % 1000 + 1000) % 1000;
    current_image->counter = counter;
    if (force || counter != datasette_shown_counter) {
        datasette_shown_counter = counter;
        ui_display_tape_counter(counter);
    }
}

// A motor switched off stops once its run-down has passed.
void datasette_motor_check_stop(void) {
    // Nothing fires when the run-down ends; the code that depends on the motor calls this first to
    // bring datasette_motor up to date.
    if (motor_stop_clk != 0 && maincpu_clk >= motor_stop_clk) {
        motor_stop_clk = 0;
        datasette_motor = 0;
        ui_display_tape_motor_status(0);
    }
}

void datasette_start_motor(void) {
    std::fseek(current_image->fd, current_image->offset + tape_position(), SEEK_SET);
    // An alarm already set is kept, so the shorter start delay of a winding command is not
    // replaced by the spin-up delay.
    if (!datasette_alarm_pending) {
        alarm_set(datasette_alarm, maincpu_clk + MOTOR_DELAY);
        datasette_alarm_pending = 1;
    }
}

void datasette_alarm_stop(void) {
    alarm_unset(datasette_alarm);
    datasette_alarm_pending = 0;
}

// --- the pulse alarm ---

void datasette_read_bit(CLOCK offset, void *) {
    // The alarm is cleared first, so the early returns below leave the deck without a pending
    // alarm; the normal path sets a new one at the end.
    datasette_alarm_stop();
    if (current_image == nullptr) {
        return;
    }
    datasette_motor_check_stop();
    if (!datasette_motor) {
        return;
    }

    int direction;
    double speed = 1.0;
    switch (current_image->mode) {
    case DATASETTE_MODE_STOP:
    case DATASETTE_MODE_RECORD:
        return;
    case DATASETTE_MODE_PLAY:
        direction = 1;
        // Remaining cycles mean that a mere slice of a long gap has passed; the flux change waits
        // until the whole gap is over.
        if (datasette_long_gap_pending == 0) {
            datasette_trigger_flux_change(static_cast<unsigned int>(fullwave));
        }
        break;
    case DATASETTE_MODE_FORWARD:
    case DATASETTE_MODE_REWIND: {
        direction = current_image->mode == DATASETTE_MODE_FORWARD ? 1 : -1;
        // The amount of tape on the reel that is taking it up: what lies behind the position going
        // forward, what lies ahead of it in rewind.
        long wound = direction > 0
                         ? current_image->cycle_counter
                         : current_image->cycle_counter_total - current_image->cycle_counter;
        if (wound < 0) {
            wound = 0;
        }
        // With nothing wound yet the speed is about 0.512, so a 10000-cycle gap passes in roughly
        // 929 cycles; more tape on the reel shortens that further.
        speed = 7.619047619047619 * std::sqrt(7.59662236357528e-06 / datasette_cycles_per_second *
                                                  8.0 * static_cast<double>(wound) +
                                              0.004519884031264507);
        break;
    }
    default:
        log_error(datasette_log, "Unknown datasette mode.");
        return;
    }

    // The sum is 0 just when the two directions are opposite; after a reset last_direction is 0
    // and no turn is seen.
    if (direction + datasette_last_direction == 0) {
        // Turned round inside a gap: go back over the part already passed.
        const long gap = datasette_read_gap(direction);
        // Reading in the new direction crosses the same gap again. If 100000 of 250000 cycles had
        // passed, 100000 now lie ahead and 150000 count as elapsed, which also keeps a second turn
        // inside the gap correct.
        const long elapsed = datasette_long_gap_elapsed;
        datasette_long_gap_pending = elapsed;
        datasette_long_gap_elapsed = gap > elapsed ? gap - elapsed : 0;
    }

    long gap;
    if (datasette_long_gap_pending != 0) {
        gap = datasette_long_gap_pending;
        datasette_long_gap_pending = 0;
    } else {
        gap = datasette_read_gap(direction);
        // The end of the tape or a read failure stops the deck; no alarm is set again.
        if (gap == 0) {
            datasette_control(DATASETTE_CONTROL_STOP);
            return;
        }
        datasette_long_gap_elapsed = 0;
    }

    long step;
    // A 250000-cycle gap is spent as 100000, 100000 and 50000, and the counter advances by an
    // eighth of each slice.
    if (gap > MAX_GAP) {
        datasette_long_gap_pending = gap - MAX_GAP;
        gap = MAX_GAP;
        step = MAX_GAP / 8;
    } else {
        step = gap / 8;
    }
    datasette_long_gap_elapsed += gap;
    current_image->cycle_counter += direction > 0 ? step : -step;
    if (current_image->cycle_counter < 0) {
        current_image->cycle_counter = 0;
    }
    datasette_last_direction = direction;

    // The callback's offset shortens the wait. If it uses up the whole gap, the alarm is set for
    // the present clock instead of a wrapped value.
    const long wait = gap - static_cast<long>(offset);
    CLOCK at = maincpu_clk;
    if (wait > 0) {
        at += current_image->mode == DATASETTE_MODE_PLAY
                  ? static_cast<CLOCK>(wait)
                  : static_cast<CLOCK>(static_cast<double>(wait) * (PLAY_SPEED / speed));
    }
    alarm_set(datasette_alarm, at);
    datasette_alarm_pending = 1;
    datasette_update_ui_counter(false);
}

// --- deck reset and commands ---

void datasette_internal_reset(void) {
    if (current_image == nullptr) {
        return;
    }
    const int mode = current_image->mode;
    if (mode == DATASETTE_MODE_PLAY || mode == DATASETTE_MODE_FORWARD ||
        mode == DATASETTE_MODE_REWIND) {
        datasette_alarm_stop();
    }
    datasette_control(DATASETTE_CONTROL_STOP);
    tap_seek_start(current_image);
    current_image->current_file_seek_position = 0;
    current_image->cycle_counter = 0;
    datasette_counter_offset = 0;
    datasette_long_gap_pending = 0;
    datasette_long_gap_elapsed = 0;
    // Without this, the first movement after the reset could be taken for a turn inside a gap that
    // is no longer current.
    datasette_last_direction = 0;
    motor_stop_clk = 0;
    datasette_update_ui_counter(true);
    fullwave = 0;
}

void datasette_control_internal(int command) {
    if (current_image == nullptr) {
        return;
    }
    switch (command) {
    case DATASETTE_CONTROL_STOP:
        // A pending alarm is left alone: when it fires, datasette_read_bit finds the deck stopped
        // and does not set another.
        current_image->mode = DATASETTE_MODE_STOP;
        datasette_set_tape_sense(0);
        last_write_clk = 0;
        break;
    case DATASETTE_CONTROL_FORWARD:
    case DATASETTE_CONTROL_REWIND:
        current_image->mode =
            command == DATASETTE_CONTROL_FORWARD ? DATASETTE_MODE_FORWARD : DATASETTE_MODE_REWIND;
        // Setting the alarm and its flag before the fall-through makes datasette_start_motor keep
        // this delay.
        alarm_set(datasette_alarm, maincpu_clk + WIND_START);
        datasette_alarm_pending = 1;
        [[fallthrough]];
    case DATASETTE_CONTROL_START:
        if (command == DATASETTE_CONTROL_START) {
            current_image->mode = DATASETTE_MODE_PLAY;
        }
        datasette_set_tape_sense(1);
        last_write_clk = 0;
        datasette_motor_check_stop();
        if (datasette_motor) {
            datasette_start_motor();
        }
        break;
    case DATASETTE_CONTROL_RECORD:
        // A read-only image ignores the command and the deck stays in its former mode.
        if (!current_image->read_only) {
            current_image->mode = DATASETTE_MODE_RECORD;
            datasette_set_tape_sense(1);
            last_write_clk = 0;
        }
        break;
    case DATASETTE_CONTROL_RESET:
        datasette_internal_reset();
        // The reset stops the deck through datasette_control, which returns at once during event
        // playback, so mode and sense line are set directly here.
        current_image->mode = DATASETTE_MODE_STOP;
        datasette_set_tape_sense(0);
        last_write_clk = 0;
        break;
    case DATASETTE_CONTROL_RESET_COUNTER:
        datasette_counter_offset = counter_reading() % 1000;
        datasette_update_ui_counter(true);
        break;
    default:
        break;
    }
    ui_display_tape_control_status(current_image->mode);
    // The command may have changed the position or the direction, so the next read must load the
    // window afresh.
    empty_buffer();
}

void clk_overflow_callback(CLOCK sub, void *) {
    // Zero means unset in both clocks and must stay zero when the clock is set back.
    if (last_write_clk > 0) {
        last_write_clk -= sub;
    }
    if (motor_stop_clk > 0) {
        motor_stop_clk -= sub;
    }
}

} // namespace

// --- start-up ---

int datasette_resources_init(void) {
    return resources_register(resources_int);
}

int datasette_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void datasette_init(void) {
    datasette_log = log_open("Datasette");
    // A repeated call keeps the existing alarm and does not register the overflow callback twice.
    if (datasette_alarm == nullptr) {
        datasette_alarm =
            alarm_new(maincpu_alarm_context, "Datasette", datasette_read_bit, nullptr);
        clk_guard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
    }
    const long cps = machine_get_cycles_per_second();
    if (cps <= 0) {
        log_error(datasette_log, "Cannot get cycles per second for this machine.");
        datasette_cycles_per_second = CYCLES_PER_SECOND_DEFAULT;
    } else {
        datasette_cycles_per_second = static_cast<double>(cps);
    }
}

void datasette_reset(void) {
    if (reset_datasette_with_maincpu) {
        datasette_internal_reset();
    }
}

// --- tape, commands and the C64's lines ---

void datasette_set_tape_image(tap_t *image) {
    if (image == nullptr && datasette_alarm != nullptr) {
        datasette_alarm_stop();
    }
    current_image = image;
    empty_buffer();
    datasette_internal_reset();
    if (image != nullptr) {
        // Measure the tape for winding and the counter.
        image->cycle_counter_total = 0;
        // Reads the whole tape once, in the same units that datasette_read_bit adds to the
        // counter. It stops at the first gap of 0, so a read failure ends the measurement too.
        for (long gap; (gap = datasette_read_gap(1)) != 0;) {
            image->cycle_counter_total += gap / 8;
        }
        // Measuring left the position at the end and, for C16 images, perhaps the phase at 1;
        // playing has to begin from the start state.
        image->current_file_seek_position = 0;
        empty_buffer();
        fullwave = 0;
    }
    ui_set_tape_status(image != nullptr ? 1 : 0);
}

void datasette_control(int command) {
    // During playback, commands arrive through datasette_event_playback, which calls the internal
    // function directly and so neither gets blocked here nor records itself again.
    if (event_playback_active()) {
        return;
    }
    event_record(EVENT_DATASETTE, &command, sizeof command);
    datasette_control_internal(command);
}

void datasette_event_playback(CLOCK offset, void *data) {
    (void)offset;
    if (data == nullptr) {
        return;
    }
    int command;
    std::memcpy(&command, data, sizeof command);
    datasette_control_internal(command);
}

void datasette_set_motor(int flag) {
    if (current_image == nullptr) {
        return;
    }
    if (flag) {
        // A run-down that is already over must stop the motor first, so that switching on brings a
        // new spin-up. One still in progress is simply cancelled and the tape keeps moving.
        datasette_motor_check_stop();
        motor_stop_clk = 0;
        if (!datasette_motor) {
            last_write_clk = 0;
            datasette_start_motor();
            datasette_motor = 1;
            ui_display_tape_motor_status(1);
        }
    } else if (datasette_motor && motor_stop_clk == 0) {
        motor_stop_clk = maincpu_clk + MOTOR_DELAY;
        // A sum that wraps to 0 would read as no run-down, so 1 is used.
        if (motor_stop_clk == 0) {
            motor_stop_clk = 1;
        }
    }
}

// Each rising edge of the write line in RECORD ends a pulse: its length goes to the tape.
void datasette_toggle_write_bit(int write_bit) {
    if (current_image == nullptr || current_image->mode != DATASETTE_MODE_RECORD || !write_bit) {
        return;
    }
    if (!datasette_motor || (motor_stop_clk != 0 && maincpu_clk >= motor_stop_clk)) {
        return;
    }
    // The first edge after a command or motor start has no predecessor to measure from, so nothing
    // is written for it.
    if (last_write_clk == 0) {
        last_write_clk = maincpu_clk != 0 ? maincpu_clk : 1;
        return;
    }
    const CLOCK dt = maincpu_clk - last_write_clk;
    // Updated before the check for short pulses: a dropped pulse's time is not added to the next
    // one.
    last_write_clk = maincpu_clk;
    // Shorter pulses would write a 0 byte, which a version 1 or 2 image reads as the start
    // of a 4-byte length.
    if (dt < 8) {
        return;
    }
    BYTE data[4];
    size_t len;
    long step;
    // 2046 / 8 is 255, the largest data byte. A pulse of 400 cycles is stored as 50; the remainder
    // of the division is lost.
    if (dt <= 2046) {
        data[0] = static_cast<BYTE>(dt / 8);
        len = 1;
        step = static_cast<long>(dt / 8);
    } else {
        data[0] = 0;
        len = 1;
        step = static_cast<long>(dt / 8);
        // 5000 cycles become 00 88 13 00 (hex), with a counter step of 625. A version 0 image gets
        // the zero byte alone, so the length itself is not kept.
        if (current_image->version >= 1) {
            data[1] = static_cast<BYTE>(dt & 0xff);
            data[2] = static_cast<BYTE>((dt >> 8) & 0xff);
            data[3] = static_cast<BYTE>((dt >> 16) & 0xff);
            len = 4;
            // Uses the 24 bits that were stored, so the counter agrees with what a later read
            // returns.
            step = static_cast<long>((dt & 0xffffff) / 8);
        }
    }
    long &pos = tape_position();
    // The stream is shared with fill_buffer, and C requires a positioning call between reading and
    // writing. After a failure the tape position stays where it was.
    if (std::fseek(current_image->fd, current_image->offset + pos, SEEK_SET) != 0 ||
        std::fwrite(data, 1, len, current_image->fd) != len) {
        log_error(datasette_log, "Cannot write to the tap-file.");
        datasette_control(DATASETTE_CONTROL_STOP);
        return;
    }
    // The window may still hold the bytes just overwritten.
    empty_buffer();
    pos += static_cast<long>(len);
    // Recording over existing data leaves the size as it is; running past the end extends the
    // image, and the total below follows the counter likewise.
    if (pos > current_image->size) {
        current_image->size = pos;
    }
    current_image->cycle_counter += step;
    if (current_image->cycle_counter > current_image->cycle_counter_total) {
        current_image->cycle_counter_total = current_image->cycle_counter;
    }
    current_image->has_changed = 1;
    datasette_update_ui_counter(false);
}

// --- snapshot ---

namespace {

constexpr BYTE SNAP_MAJOR = 1;
constexpr BYTE SNAP_MINOR = 0;
const char snap_module_name[] = "DATASETTE";

// The largest distance of a pending alarm from the clock: a motor spin-up, or a 100000-cycle
// slice at the slowest winding speed.
constexpr long ALARM_RANGE_MAX = 1000000;

} // namespace

int datasette_write_snapshot(snapshot_t *s) {
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The alarm's own table says whether and when it is due.
    const bool pending = datasette_alarm->pending_idx >= 0;
    const DWORD alarm_clk =
        pending ? datasette_alarm->context->pending_alarms[datasette_alarm->pending_idx].clk
                : CLOCK_MAX;
    // The order and widths here must match the reads in datasette_read_snapshot. A direction of -1
    // is stored as byte 0xff.
    if (snapshot_module_write_byte(m, static_cast<BYTE>(datasette_motor)) < 0 ||
        snapshot_module_write_dword(m, last_write_clk) < 0 ||
        snapshot_module_write_dword(m, motor_stop_clk) < 0 ||
        snapshot_module_write_byte(m, pending ? 1 : 0) < 0 ||
        snapshot_module_write_dword(m, alarm_clk) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(datasette_long_gap_pending)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(datasette_long_gap_elapsed)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(datasette_last_direction)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(datasette_counter_offset)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(reset_datasette_with_maincpu)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(datasette_zero_gap_delay)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(datasette_speed_tuning)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(fullwave)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(fullwave_gap)) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int datasette_read_snapshot(snapshot_t *s) {
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name, &major, &minor);
    // A snapshot without this module is accepted and leaves the deck as it stands.
    if (m == nullptr) {
        return 0;
    }
    BYTE motor, pending, direction, reset_with_cpu, wave;
    DWORD write_clk, stop_clk, alarm_clk, gap_pending, gap_elapsed, counter_offset, zero_gap,
        tuning, wave_gap;
    const bool read_ok = snapshot_module_read_byte(m, &motor) == 0 &&
                         snapshot_module_read_dword(m, &write_clk) == 0 &&
                         snapshot_module_read_dword(m, &stop_clk) == 0 &&
                         snapshot_module_read_byte(m, &pending) == 0 &&
                         snapshot_module_read_dword(m, &alarm_clk) == 0 &&
                         snapshot_module_read_dword(m, &gap_pending) == 0 &&
                         snapshot_module_read_dword(m, &gap_elapsed) == 0 &&
                         snapshot_module_read_byte(m, &direction) == 0 &&
                         snapshot_module_read_dword(m, &counter_offset) == 0 &&
                         snapshot_module_read_byte(m, &reset_with_cpu) == 0 &&
                         snapshot_module_read_dword(m, &zero_gap) == 0 &&
                         snapshot_module_read_dword(m, &tuning) == 0 &&
                         snapshot_module_read_byte(m, &wave) == 0 &&
                         snapshot_module_read_dword(m, &wave_gap) == 0;
    snapshot_module_close(m);
    if (!read_ok) {
        log_error(datasette_log, "Cannot read the datasette snapshot.");
        return -1;
    }

    // Every value must be one the deck can reach.
    const int last_direction = static_cast<SIGNED_CHAR>(direction);
    // The signed 32-bit difference also gives a small distance when one of the clocks has wrapped.
    // These checks need maincpu_clk to hold the snapshot's clock already.
    const long alarm_distance = static_cast<int32_t>(alarm_clk - maincpu_clk);
    const bool sound =
        motor <= 1 && pending <= 1 && wave <= 1 && reset_with_cpu <= 1 &&
        (last_direction >= -1 && last_direction <= 1) && counter_offset < 1000 &&
        gap_pending <= 0xffffff && gap_elapsed <= 0xffffff && zero_gap <= 0xffffff &&
        tuning <= 0xffff && wave_gap <= 2 * 0xffffffL && write_clk <= maincpu_clk &&
        (stop_clk == 0 || stop_clk <= maincpu_clk || stop_clk - maincpu_clk <= MOTOR_DELAY) &&
        (!pending || (alarm_distance >= -ALARM_RANGE_MAX && alarm_distance <= ALARM_RANGE_MAX));
    // Checked before the first assignment, so rejected values reach neither the deck's variables
    // nor the settings; an attached tape is stopped.
    if (!sound) {
        log_error(datasette_log, "Datasette snapshot holds values out of range.");
        if (current_image != nullptr) {
            datasette_alarm_stop();
            current_image->mode = DATASETTE_MODE_STOP;
            datasette_set_tape_sense(0);
        }
        return -1;
    }

    datasette_motor = motor;
    last_write_clk = write_clk;
    motor_stop_clk = stop_clk;
    // A run-down that ended before the snapshot but was not yet looked at stops the motor now.
    datasette_motor_check_stop();
    datasette_long_gap_pending = static_cast<long>(gap_pending);
    datasette_long_gap_elapsed = static_cast<long>(gap_elapsed);
    datasette_last_direction = last_direction;
    datasette_counter_offset = static_cast<int>(counter_offset);
    resources_set_value("DatasetteResetWithCPU", reset_with_cpu);
    resources_set_value("DatasetteZeroGapDelay", static_cast<resource_value_t>(zero_gap));
    resources_set_value("DatasetteSpeedTuning", static_cast<resource_value_t>(tuning));
    fullwave = wave;
    fullwave_gap = static_cast<long>(wave_gap);

    // An alarm from before the load must not remain when the snapshot has none pending.
    datasette_alarm_stop();
    if (pending) {
        alarm_set(datasette_alarm, alarm_clk);
        datasette_alarm_pending = 1;
    }

    ui_set_tape_status(current_image != nullptr ? 1 : 0);
    if (current_image != nullptr) {
        datasette_update_ui_counter(true);
        ui_display_tape_motor_status(datasette_motor);
        ui_display_tape_control_status(current_image->mode);
        if (current_image->mode != DATASETTE_MODE_STOP) {
            datasette_set_tape_sense(1);
        }
    }
    // Buffered bytes belong to the state before the load; the next read starts from the image's
    // current position.
    empty_buffer();
    return 0;
}
