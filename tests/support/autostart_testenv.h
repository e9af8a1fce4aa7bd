// Helpers of the autostart machine tests: a BASIC program that prints HELLO, the text
// screen as strings, runs of whole frames that stop at a reset (the clock starts again
// there), and what is waiting to be typed.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "interrupt.h"
#include "kbdbuf.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "tape_encoder.h"

namespace autostart_testenv {

using tape_encoder::bytes_t;

constexpr CLOCK min_cycles = 2955744;
constexpr CLOCK frame = 19656;

inline const std::string open_dir = std::string(ZELM_SHARED_DIR) + "/roms/open";

// 10 PRINT "HELLO", tokenised at $0801 (without the load address).
inline const bytes_t hello_basic = {0x0f, 0x08, 0x0a, 0x00, 0x99, 0x20, 0x22, 0x48,
                                    0x45, 0x4c, 0x4c, 0x4f, 0x22, 0x00, 0x00, 0x00};

// A TAP of the program as the Kernal writes it, with pilots of a real recording's length.
inline bytes_t hello_tap() {
    tape_encoder::cbm_options_t o;
    o.header_pilot = 10000;
    o.data_pilot = 5000;
    return tape_encoder::tap_file(tape_encoder::cbm_program(0x0801, hello_basic, "HELLO", o));
}

inline bytes_t with_load_address(const bytes_t &data) {
    bytes_t prg(data.size() + 2);
    prg[0] = 0x01;
    prg[1] = 0x08;
    std::copy(data.begin(), data.end(), prg.begin() + 2);
    return prg;
}

// The text screen at $0400, one string per row without trailing blanks; letters, digits
// and punctuation as themselves, other screen codes as '.'.
inline std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; row++) {
        std::string text;
        for (int col = 0; col < 40; col++) {
            const BYTE c = mem_ram[0x0400 + row * 40 + col] & 0x7f;
            text.push_back(c >= 1 && c <= 26
                               ? static_cast<char>('A' + c - 1)
                               : (c >= 0x20 && c < 0x40 ? static_cast<char>(c) : '.'));
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        rows.push_back(text);
    }
    return rows;
}

inline std::string screen() {
    std::string s;
    for (const auto &r : screen_rows()) {
        s += r + "\n";
    }
    return s;
}

inline bool has_row(const std::string &text) {
    for (const auto &r : screen_rows()) {
        if (r == text) {
            return true;
        }
    }
    return false;
}

// Text queued for typing or waiting in the Kernal's keyboard buffer.
inline bool typed_ahead() {
    return kbdbuf_num_queued() > 0 || !kbdbuf_is_empty();
}

inline int setting(const char *name) {
    int value = -1;
    resources_get_value(name, &value);
    return value;
}

// Runs frame by frame until done() holds or `seconds` of emulated time have passed. A
// reset starts the clock again from 6: the run stops there, so that the next one counts
// from the reset (the reset also clears the hook, so it is set before every run).
inline bool run_until(const std::function<bool()> &done, double seconds) {
    const CLOCK limit = static_cast<CLOCK>(seconds * 985248);
    for (CLOCK run = 0; run < limit; run += frame) {
        if (done()) {
            return true;
        }
        interrupt_set_reset_trap_func(maincpu_int_status, maincpu_mainloop_stop);
        machine_testenv_run(frame);
    }
    return done();
}

inline void run_frames(int n) {
    for (int i = 0; i < n; i++) {
        interrupt_set_reset_trap_func(maincpu_int_status, maincpu_mainloop_stop);
        machine_testenv_run(frame);
    }
}

// Starts the machine on the free ROMs with `options` after them, warp on and one frame
// run; `*started` tells whether it did (without the free ROMs it does not).
inline void start_on_open_roms(const std::vector<std::string> &options, bool *started) {
    struct stat st;
    for (const char *rom : {"/kernal_generic.rom", "/basic_generic.rom", "/chargen_openroms.rom"}) {
        if (stat((open_dir + rom).c_str(), &st) != 0) {
            return;
        }
    }
    std::vector<std::string> args = {"-kernal",  "kernal_generic.rom",
                                     "-basic",   "basic_generic.rom",
                                     "-chargen", "chargen_openroms.rom"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(machine_testenv_start(open_dir, args), 0);
    resources_set_value("WarpMode", 1);
    run_frames(1);
    *started = true;
}

// The original Kernal's first three bytes at each of the five serial traps: what the
// trap check reads to tell that a Kernal takes the traps.
struct serial_trap_check_s {
    WORD address;
    BYTE check[3];
};
inline constexpr serial_trap_check_s serial_trap_checks[] = {{0xed24, {0x20, 0x97, 0xee}},
                                                             {0xed36, {0x78, 0x20, 0x8e}},
                                                             {0xed40, {0x78, 0x20, 0x97}},
                                                             {0xee13, {0x78, 0xa9, 0x00}},
                                                             {0xeea9, {0xad, 0x00, 0xdd}}};

} // namespace autostart_testenv
