// The keyboard matrix with its random latch delay, the host-key handlers, keymap files
// (reading, writing, selection) and the "KEYBOARD" snapshot module.

#include "keyboard.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include "alarm.h"
#include "clkguard.h"
#include "event.h"
#include "joystick.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "netplay.h"
#include "resources.h"
#include "snapshot.h"
#include "sysfile.h"
#include "ui.h"
#include "util.h"

int keyarr[KBD_ROWS];
int rev_keyarr[KBD_COLUMNS];
int latch_keyarr[KBD_ROWS];
int latch_rev_keyarr[KBD_COLUMNS];
int network_keyarr[KBD_ROWS];
int network_rev_keyarr[KBD_COLUMNS];

keyboard_conv_t joykeys[2][KBD_JOY_KEYS];
int machine_keymap_index = 0;

namespace {

constexpr int KEYC_INITIAL_ENTRIES = 150;
// One read of a keymap line holds at most this many characters, line feed included.
constexpr int KEYMAP_LINE_MAX = 998;
// Nesting limit of "!INCLUDE"; deeper includes are refused.
constexpr int KEYMAP_INCLUDE_DEPTH_MAX = 16;
constexpr unsigned int KEYBOARD_EVENT_MATRIX = 1;
constexpr unsigned int KEYBOARD_EVENT_RESTORE = 2;
constexpr unsigned int KEYBOARD_EVENT_LATCH_DELAY = 12;
constexpr int KEYBOARD_SNAP_MAJOR = 1;
constexpr int KEYBOARD_SNAP_MINOR = 0;

// Host keys pressed that no keymap row names, reported once each.
std::vector<SDWORD> unmapped_reported;

// The key table; one entry beyond keyc_num always holds the terminator (sym 0).
std::vector<keyboard_conv_t> keyconvmap;
int keyc_num = 0;
int keyc_mem = 0;

SDWORD key_ctrl_restore1 = -1;
SDWORD key_ctrl_restore2 = -1;
SDWORD key_ctrl_column4080 = -1;
SDWORD key_ctrl_caps = -1;

int kbd_lshiftrow = 0;
int kbd_lshiftcol = 0;
int kbd_rshiftrow = 0;
int kbd_rshiftcol = 0;

enum { KEY_NONE = 0, KEY_RSHIFT = 1, KEY_LSHIFT = 2 };
int vshift = KEY_NONE;

int left_shift_down = 0;
int right_shift_down = 0;
int virtual_shift_down = 0;

int key_latch_row = 0;
int key_latch_column = 0;

alarm_t *keyboard_alarm = nullptr;
unsigned int keyboard_delay = 0;

// Every state the matrix takes stays latched this long: more than the Kernal's scan period
// (1/60 s, at most 17,045 cycles) plus a whole scan, so at least one full scan sees it. A
// press let go before then is still seen, and two presses of a key stay two.
constexpr CLOCK KEYBOARD_HOLD_CYCLES = 20000;
// States to latch, oldest first, before the pending matrix: a change that would undo one
// not yet latched, and a shift change made for a key, wait for the state before them to
// have been seen. The host types far slower than they drain (50 a second); beyond this
// many, changes join the pending matrix.
constexpr size_t KEYBOARD_STAGES_MAX = 1024;
std::deque<std::array<int, KBD_ROWS>> staged;
// The clock before which the latched state must not change.
CLOCK hold_until = 0;
// The clock guard whose subtractions move hold_until.
clk_guard_t *hold_guard = nullptr;
// Host keys down whose mapping releases SHIFT: while one is, SHIFT stays released.
std::vector<SDWORD> deshifted_keys;
// The shift positions as the shift handling has put them; only these it changes again (a
// keymap without shift positions leaves them at 0/0, which is a key of its own).
bool lshift_on = false;
bool rshift_on = false;

keyboard_machine_func_t keyboard_machine_func = nullptr;
key_ctrl_column4080_func_t key_ctrl_column4080_func = nullptr;
key_ctrl_caps_func_t key_ctrl_caps_func = nullptr;

int load_keymap_ok = 0;
log_t keyboard_log = LOG_DEFAULT;

// Files being parsed, outermost first: the include stack.
std::vector<std::string> keymap_include_stack;

void keyconvmap_new(void) {
    keyc_mem = KEYC_INITIAL_ENTRIES - 1;
    keyc_num = 0;
    // A new keymap may name the keys the old one lacked.
    unmapped_reported.clear();
    keyconvmap.assign(static_cast<size_t>(keyc_mem) + 1, keyboard_conv_t{0, 0, 0, 0, nullptr});
}

void keyconvmap_ensure(void) {
    if (keyconvmap.empty()) {
        keyconvmap_new();
    }
}

void set_bit(int *arr, int idx, int bit, int value) {
    if (value) {
        arr[idx] |= 1 << bit;
    } else {
        arr[idx] &= ~(1 << bit);
    }
}

// A change reaches the latched matrix 0 to 0x3fff cycles after the host key.
unsigned int latch_delay(void) {
    return static_cast<unsigned int>(rand()) & 0x3fff;
}

void latch_schedule(CLOCK delay) {
    if (keyboard_alarm != nullptr) {
        alarm_set(keyboard_alarm, maincpu_clk + delay);
    }
}

// No host key drives a keyset joystick.
void keyboard_joykeys_unmap(void) {
    for (auto &joy : joykeys) {
        for (auto &k : joy) {
            k.sym = -1;
        }
    }
}

// The left or right shift key (KEY_LSHIFT, KEY_RSHIFT) stays down while a host key
// holds it, or holds the virtual shift that the keymap puts on that side.
bool shift_held(int side) {
    const int down = side == KEY_LSHIFT ? left_shift_down : right_shift_down;
    return down > 0 || (virtual_shift_down > 0 && vshift == side);
}

// The host key is one of the two RESTORE keys, on a machine that has one.
bool is_restore_key(SDWORD key) {
    return (key == key_ctrl_restore1 || key == key_ctrl_restore2) && machine_has_restore_key();
}

// Puts the latch on its way: to the netplay peer, or through the "Keyboard" alarm.
void keyboard_process_latch(void) {
    unsigned int delay = latch_delay();
    if (network_connected()) {
        network_event_record(KEYBOARD_EVENT_LATCH_DELAY, &delay, sizeof(delay));
        network_event_record(KEYBOARD_EVENT_MATRIX, latch_keyarr, sizeof(latch_keyarr));
    } else if (keyboard_alarm != nullptr) {
        const CLOCK at = maincpu_clk + delay;
        alarm_set(keyboard_alarm, at < hold_until ? hold_until : at);
    }
}

void keyboard_restore_key(int value) {
    if (network_connected()) {
        network_event_record(KEYBOARD_EVENT_RESTORE, &value, sizeof(value));
    } else {
        machine_set_restore_key(value);
        event_record(KEYBOARD_EVENT_RESTORE, &value, sizeof(value));
    }
}

// --- keymap parsing ---

// Like strtok: skips leading delimiters, cuts the token at the next one.
char *next_token(char **pos, const char *delims) {
    char *p = *pos;
    if (p == nullptr) {
        return nullptr;
    }
    p += strspn(p, delims);
    if (*p == '\0') {
        *pos = p;
        return nullptr;
    }
    char *end = p + strcspn(p, delims);
    if (*end != '\0') {
        *end = '\0';
        *pos = end + 1;
    } else {
        *pos = end;
    }
    return p;
}

// Reads one line without its line feed. A last line without a line feed is kept whole.
// Returns 1 for a line, 0 at the end of the file, -1 for a line longer than the buffer
// (the rest of that line is skipped).
int keymap_read_line(FILE *fp, std::string &line) {
    line.clear();
    int c;
    bool any = false;
    bool too_long = false;
    while ((c = fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() + 1 >= static_cast<size_t>(KEYMAP_LINE_MAX)) {
            too_long = true;
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) {
        return 0;
    }
    return too_long ? -1 : 1;
}

keyboard_keyname_to_keynum_t *keyname_to_keynum_func = kbd_arch_keyname_to_keynum;
keyboard_keynum_to_keyname_t *keynum_to_keyname_func = kbd_arch_keynum_to_keyname;

SDWORD keyname_to_keynum(const char *name) {
    const signed long num = keyname_to_keynum_func(name);
    return (num < -0x7fffffffL || num > 0x7fffffffL) ? -1 : static_cast<SDWORD>(num);
}

const char *keynum_to_keyname(SDWORD num) {
    return keynum_to_keyname_func(num);
}

int parse_keymap_file(const char *filename);

// A key that no row names does nothing; the first press of each is logged.
void report_unmapped_key(SDWORD key) {
    for (SDWORD k : unmapped_reported) {
        if (k == key) {
            return;
        }
    }
    unmapped_reported.push_back(key);
    const char *name = keynum_to_keyname(key);
    log_warning(keyboard_log, "No keymap row for host key `%s' (%ld); ignored.",
                name != nullptr ? name : "?", static_cast<long>(key));
}

void keyboard_keyword_clear(void) {
    keyc_num = 0;
    keyconvmap_ensure();
    keyconvmap[0].sym = 0;
    key_ctrl_restore1 = -1;
    key_ctrl_restore2 = -1;
    key_ctrl_column4080 = -1;
    key_ctrl_caps = -1;
    vshift = KEY_NONE;
    keyboard_joykeys_unmap();
}

// A decimal token as the keymap holds it; values beyond int are clamped.
int keymap_number(const char *p) {
    long v = strtol(p, nullptr, 10);
    if (v > 0x7fffffffL) {
        v = 0x7fffffffL;
    } else if (v < -0x7fffffffL) {
        v = -0x7fffffffL;
    }
    return static_cast<int>(v);
}

bool position_in_matrix(int row, int col) {
    return row >= 0 && row < KBD_ROWS && col >= 0 && col < KBD_COLUMNS;
}

void keyboard_keyword_shift(char **pos, const char *keyword, int *row, int *col) {
    int r = *row;
    int c = *col;
    const char *p = next_token(pos, " \t,");
    if (p != nullptr) {
        r = keymap_number(p);
        p = next_token(pos, " \t,");
        if (p != nullptr) {
            c = keymap_number(p);
        }
    }
    if (!position_in_matrix(r, c)) {
        log_error(keyboard_log, "Bad row/column value (%d/%d) for !%s.", r, c, keyword);
        return;
    }
    *row = r;
    *col = c;
}

void keyboard_keyword_vshift(char **pos) {
    const char *p = next_token(pos, " \t,\r");
    if (p == nullptr) {
        vshift = KEY_NONE;
    } else if (strcmp(p, "RSHIFT") == 0) {
        vshift = KEY_RSHIFT;
    } else if (strcmp(p, "LSHIFT") == 0) {
        vshift = KEY_LSHIFT;
    } else {
        vshift = KEY_NONE;
    }
}

void keyboard_keyword_undef(char **pos) {
    const char *p = next_token(pos, " \t");
    if (p == nullptr) {
        return;
    }
    const SDWORD sym = keyname_to_keynum(p);
    if (sym < 0) {
        return;
    }
    for (int i = 0; i < keyc_num; i++) {
        if (keyconvmap[i].sym == sym) {
            keyc_num--;
            keyconvmap[i] = keyconvmap[keyc_num];
            keyconvmap[keyc_num].sym = 0;
            break;
        }
    }
}

void keyboard_parse_keyword(char *line) {
    char *pos = line + 1;
    const char *key = next_token(&pos, " \t:");
    if (key == nullptr) {
        joystick_joypad_clear();
        return;
    }
    if (strcmp(key, "LSHIFT") == 0) {
        keyboard_keyword_shift(&pos, "LSHIFT", &kbd_lshiftrow, &kbd_lshiftcol);
    } else if (strcmp(key, "RSHIFT") == 0) {
        keyboard_keyword_shift(&pos, "RSHIFT", &kbd_rshiftrow, &kbd_rshiftcol);
    } else if (strcmp(key, "VSHIFT") == 0) {
        keyboard_keyword_vshift(&pos);
    } else if (strcmp(key, "CLEAR") == 0) {
        keyboard_keyword_clear();
    } else if (strcmp(key, "INCLUDE") == 0) {
        const char *name = next_token(&pos, " \t");
        if (name != nullptr) {
            parse_keymap_file(name);
        }
    } else if (strcmp(key, "UNDEF") == 0) {
        keyboard_keyword_undef(&pos);
    }
    joystick_joypad_clear();
}

void keyboard_parse_set_pos_row(SDWORD sym, int row, int col, int shift) {
    keyconvmap_ensure();
    for (int i = 0; i < keyc_num; i++) {
        if (keyconvmap[i].sym == sym && !(keyconvmap[i].shift & ALLOW_OTHER)) {
            keyconvmap[i].row = row;
            keyconvmap[i].column = col;
            keyconvmap[i].shift = shift;
            return;
        }
    }
    if (keyc_num >= keyc_mem) {
        keyc_mem += keyc_mem / 2;
        keyconvmap.resize(static_cast<size_t>(keyc_mem) + 1, keyboard_conv_t{0, 0, 0, 0, nullptr});
    }
    keyconvmap[keyc_num].sym = sym;
    keyconvmap[keyc_num].row = row;
    keyconvmap[keyc_num].column = col;
    keyconvmap[keyc_num].shift = shift;
    keyconvmap[keyc_num].comment = nullptr;
    keyc_num++;
    keyconvmap[keyc_num].sym = 0;
}

int keyboard_parse_set_neg_row(SDWORD sym, int row, int col) {
    if ((row == -1 || row == -2) && col >= 0 && col < KBD_JOY_KEYS) {
        joykeys[-row - 1][col].sym = sym;
    } else if (row == -3 && col == 0) {
        key_ctrl_restore1 = sym;
    } else if (row == -3 && col == 1) {
        key_ctrl_restore2 = sym;
    } else if (row == -4 && col == 0) {
        key_ctrl_column4080 = sym;
    } else if (row == -4 && col == 1) {
        key_ctrl_caps = sym;
    } else {
        return -1;
    }
    return 0;
}

void keyboard_parse_entry(char *line) {
    char *pos = line;
    const char *key = next_token(&pos, " \t:");
    if (key == nullptr) {
        return;
    }
    const SDWORD sym = keyname_to_keynum(key);
    if (sym < 0) {
        log_error(keyboard_log, "Could not find key `%s'!", key);
        return;
    }
    const char *p = next_token(&pos, " \t,");
    if (p == nullptr) {
        return;
    }
    const int row = keymap_number(p);
    p = next_token(&pos, " \t,");
    if (p == nullptr) {
        return;
    }
    const int col = keymap_number(p);
    p = next_token(&pos, " \t");
    if (p == nullptr && row >= 0) {
        return;
    }
    const int shift = (p != nullptr) ? keymap_number(p) : 0;

    if (row >= 0) {
        // Rows 0-15 and columns 0-7 are all the matrix arrays hold.
        if (!position_in_matrix(row, col)) {
            log_error(keyboard_log, "Bad row/column value (%d/%d) for keysym `%s'.", row, col, key);
            return;
        }
        keyboard_parse_set_pos_row(sym, row, col, shift);
    } else if (keyboard_parse_set_neg_row(sym, row, col) < 0) {
        log_error(keyboard_log, "Bad row/column value (%d/%d) for keysym `%s'.", row, col, key);
    }
}

struct file_closer {
    void operator()(FILE *fp) const { fclose(fp); }
};

int parse_keymap_file(const char *filename) {
    char *complete_path = nullptr;
    std::unique_ptr<FILE, file_closer> fp(sysfile_open(filename, &complete_path, "r"));
    if (!fp) {
        if (complete_path != nullptr) {
            lib_free(complete_path);
        }
        return -1;
    }
    std::string path(complete_path != nullptr ? complete_path : filename);
    lib_free(complete_path);
    // Compare includes by their canonical path, so "./a.zbd" and "a.zbd" are one file.
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    const std::string key = ec ? path : canonical.string();

    for (const auto &open_name : keymap_include_stack) {
        if (open_name == key) {
            log_error(keyboard_log, "Keymap `%s' includes itself; include ignored.", path.c_str());
            return -1;
        }
    }
    if (keymap_include_stack.size() >= static_cast<size_t>(KEYMAP_INCLUDE_DEPTH_MAX)) {
        log_error(keyboard_log,
                  "Keymap `%s' nested too deeply (more than %d includes); include ignored.",
                  path.c_str(), KEYMAP_INCLUDE_DEPTH_MAX);
        return -1;
    }

    log_message(keyboard_log, "Loading keymap `%s'.", path.c_str());
    keymap_include_stack.push_back(key);

    std::string line;
    int line_number = 0;
    int r;
    while ((r = keymap_read_line(fp.get(), line)) != 0) {
        line_number++;
        if (r < 0) {
            log_error(keyboard_log,
                      "Keymap `%s' line %d is longer than %d characters; line ignored.",
                      path.c_str(), line_number, KEYMAP_LINE_MAX - 1);
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The parsers cut tokens in place, inside the line's own characters.
        if (line[0] == '!') {
            keyboard_parse_keyword(line.data());
        } else {
            keyboard_parse_entry(line.data());
        }
    }

    keymap_include_stack.pop_back();
    return 0;
}

void keyboard_latch_rev_from_keyarr(const int *rows, int *rev) {
    for (int c = 0; c < KBD_COLUMNS; c++) {
        rev[c] = 0;
    }
    for (int r = 0; r < KBD_ROWS; r++) {
        for (int c = 0; c < KBD_COLUMNS; c++) {
            if (rows[r] & (1 << c)) {
                rev[c] |= 1 << r;
            }
        }
    }
}

// --- staging ---

void hold_clk_overflow(CLOCK sub, void * /*data*/) {
    hold_until = hold_until > sub ? hold_until - sub : 0;
}

// The state the pending matrix follows: the last one staged, else the latched one.
const int *staged_base(void) {
    return staged.empty() ? keyarr : staged.back().data();
}

// Queues the pending matrix as it is now, to be latched (and seen) before what follows.
void stage_pending(void) {
    if (network_connected() || staged.size() >= KEYBOARD_STAGES_MAX ||
        memcmp(staged_base(), latch_keyarr, sizeof(latch_keyarr)) == 0) {
        return;
    }
    std::array<int, KBD_ROWS> rows;
    memcpy(rows.data(), latch_keyarr, sizeof(latch_keyarr));
    staged.push_back(rows);
}

bool latch_bit(int row, int col) {
    return position_in_matrix(row, col) && (latch_keyarr[row] & (1 << col)) != 0;
}

bool is_shift_position(int row, int col) {
    return (row == kbd_lshiftrow && col == kbd_lshiftcol) ||
           (row == kbd_rshiftrow && col == kbd_rshiftcol);
}

// Whether the pending matrix differs from the state it follows only in the shift positions.
bool pending_only_shift_differs(void) {
    const int *base = staged_base();
    for (int r = 0; r < KBD_ROWS; r++) {
        int diff = base[r] ^ latch_keyarr[r];
        if (r == kbd_lshiftrow) {
            diff &= ~(1 << kbd_lshiftcol);
        }
        if (r == kbd_rshiftrow) {
            diff &= ~(1 << kbd_rshiftcol);
        }
        if (diff != 0) {
            return false;
        }
    }
    return true;
}

// A change of the pending matrix that would undo one not yet latched (a press let go, a
// release pressed again) first stages the state with that change, and so does a shift
// change while a key change waits: the key is seen with the shift state it came with.
// SHIFT alone types nothing, so shift changes with no key waiting simply join.
void pending_set(int row, int col, bool value) {
    if (!position_in_matrix(row, col) || latch_bit(row, col) == value) {
        return;
    }
    const bool undoes = (((staged_base()[row] >> col) & 1) != 0) != latch_bit(row, col);
    if (is_shift_position(row, col) ? !pending_only_shift_differs() : undoes) {
        stage_pending();
    }
    set_bit(latch_keyarr, row, col, value);
    set_bit(latch_rev_keyarr, col, row, value);
}

// A shift key's own row: a key that holds a shift side and sits at that side's position.
bool is_shift_key(const keyboard_conv_t &e) {
    return ((e.shift & LEFT_SHIFT) && e.row == kbd_lshiftrow && e.column == kbd_lshiftcol) ||
           ((e.shift & RIGHT_SHIFT) && e.row == kbd_rshiftrow && e.column == kbd_rshiftcol);
}

// The shift positions as the host keys hold them; none while a deshifted key is down.
void shift_positions_target(bool *l, bool *r) {
    const bool deshifted = !deshifted_keys.empty();
    *l = !deshifted && shift_held(KEY_LSHIFT);
    *r = !deshifted && shift_held(KEY_RSHIFT);
}

bool shift_positions_change(void) {
    bool l = false, r = false;
    shift_positions_target(&l, &r);
    return l != lshift_on || r != rshift_on;
}

void shift_positions_apply(void) {
    bool l = false, r = false;
    shift_positions_target(&l, &r);
    if (r != rshift_on) {
        pending_set(kbd_rshiftrow, kbd_rshiftcol, r);
        rshift_on = r;
    }
    if (l != lshift_on) {
        pending_set(kbd_lshiftrow, kbd_lshiftcol, l);
        lshift_on = l;
    }
}

} // namespace

// --- matrix ---

int keyboard_set_latch_keyarr(int row, int col, int value) {
    if (!position_in_matrix(row, col)) {
        return -1;
    }
    set_bit(latch_keyarr, row, col, value);
    set_bit(latch_rev_keyarr, col, row, value);
    return 0;
}

int keyboard_set_keyarr(int row, int col, int value) {
    if (keyboard_set_latch_keyarr(row, col, value) < 0) {
        return -1;
    }
    latch_schedule(latch_delay());
    return 0;
}

void keyboard_latch_matrix(CLOCK offset) {
    (void)offset;
    if (network_connected()) {
        memcpy(keyarr, network_keyarr, sizeof(keyarr));
        memcpy(rev_keyarr, network_rev_keyarr, sizeof(rev_keyarr));
    } else {
        memcpy(keyarr, latch_keyarr, sizeof(keyarr));
        memcpy(rev_keyarr, latch_rev_keyarr, sizeof(rev_keyarr));
    }
    if (keyboard_machine_func != nullptr) {
        keyboard_machine_func(keyarr);
    }
}

void keyboard_latch_handler(CLOCK offset, void *data) {
    (void)data;
    alarm_unset(keyboard_alarm);
    if (network_connected() || staged.empty()) {
        keyboard_latch_matrix(offset);
    } else {
        memcpy(keyarr, staged.front().data(), sizeof(keyarr));
        staged.pop_front();
        keyboard_latch_rev_from_keyarr(keyarr, rev_keyarr);
        if (keyboard_machine_func != nullptr) {
            keyboard_machine_func(keyarr);
        }
    }
    if (!network_connected()) {
        event_record(KEYBOARD_EVENT_MATRIX, keyarr, sizeof(keyarr));
        // The next state follows once this one has been seen (from the latch's own clock).
        hold_until = maincpu_clk - offset + KEYBOARD_HOLD_CYCLES;
        if (!staged.empty() || memcmp(keyarr, latch_keyarr, sizeof(keyarr)) != 0) {
            alarm_set(keyboard_alarm, hold_until);
        }
    }
}

void keyboard_clear_keymatrix(void) {
    staged.clear();
    deshifted_keys.clear();
    lshift_on = false;
    rshift_on = false;
    hold_until = 0;
    memset(keyarr, 0, sizeof(keyarr));
    memset(rev_keyarr, 0, sizeof(rev_keyarr));
    memset(latch_keyarr, 0, sizeof(latch_keyarr));
    memset(latch_rev_keyarr, 0, sizeof(latch_rev_keyarr));
}

void keyboard_key_clear(void) {
    if (event_playback_active()) {
        return;
    }
    keyboard_clear_keymatrix();
    joystick_clear_all();
    virtual_shift_down = 0;
    left_shift_down = 0;
    right_shift_down = 0;
    joystick_joypad_clear();
}

// --- host keys ---

void keyboard_key_pressed(SDWORD key) {
    if (event_playback_active()) {
        return;
    }
    if (is_restore_key(key)) {
        keyboard_restore_key(1);
        return;
    }
    if (key == key_ctrl_column4080) {
        if (key_ctrl_column4080_func != nullptr) {
            key_ctrl_column4080_func();
        }
        return;
    }
    if (key == key_ctrl_caps) {
        if (key_ctrl_caps_func != nullptr) {
            key_ctrl_caps_func();
        }
        return;
    }
    if (joystick_check_set(key, 1) || joystick_check_set(key, 2)) {
        return;
    }
    bool used = false;
    bool deshift = false;
    bool shift_key = false;
    for (int i = 0; i < keyc_num; i++) {
        const keyboard_conv_t &e = keyconvmap[i];
        if (e.sym != key || e.row < 0) {
            continue;
        }
        key_latch_row = e.row;
        key_latch_column = e.column;
        shift_key = is_shift_key(e);

        if (e.shift == NO_SHIFT || (e.shift & DESHIFT_SHIFT)) {
            deshift = true;
        } else {
            deshift = false;
            if (e.shift & VIRTUAL_SHIFT) {
                virtual_shift_down = 1;
            }
            if (e.shift & LEFT_SHIFT) {
                left_shift_down = 1;
            }
            if (e.shift & RIGHT_SHIFT) {
                right_shift_down = 1;
            }
        }
        used = true;
        if (!(e.shift & ALLOW_OTHER) || (left_shift_down + right_shift_down) == 0) {
            break;
        }
    }
    if (!used) {
        report_unmapped_key(key);
        return;
    }
    // A deshifted key keeps SHIFT released for its whole press, whatever the shift keys do.
    if (deshift) {
        bool known = false;
        for (SDWORD k : deshifted_keys) {
            known = known || k == key;
        }
        if (!known) {
            deshifted_keys.push_back(key);
        }
    }
    // The key's shift state comes first and is seen on its own, then the key: a scan that
    // meets the change half way never sees the key with the wrong shift.
    const bool shift_changes = shift_positions_change();
    shift_positions_apply();
    if (!shift_key && shift_changes && !latch_bit(key_latch_row, key_latch_column)) {
        stage_pending();
    }
    // A shift key's own position is the shift state itself.
    if (!shift_key) {
        pending_set(key_latch_row, key_latch_column, true);
    }
    keyboard_process_latch();
}

void keyboard_key_released(SDWORD key) {
    if (event_playback_active()) {
        return;
    }
    if (is_restore_key(key)) {
        keyboard_restore_key(0);
        return;
    }
    if (joystick_check_clr(key, 1) || joystick_check_clr(key, 2)) {
        return;
    }

    bool found = false;
    bool shift_key = false;
    for (int i = 0; i < keyc_num; i++) {
        const keyboard_conv_t &e = keyconvmap[i];
        if (e.sym != key || e.row < 0) {
            continue;
        }
        if (e.shift & VIRTUAL_SHIFT) {
            virtual_shift_down = 0;
        }
        if (e.shift & LEFT_SHIFT) {
            left_shift_down = 0;
        }
        if (e.shift & RIGHT_SHIFT) {
            right_shift_down = 0;
        }
        key_latch_row = e.row;
        key_latch_column = e.column;
        shift_key = is_shift_key(e);
        if (!shift_key) {
            pending_set(e.row, e.column, false);
        }
        found = true;
        if (!(e.shift & ALLOW_OTHER)) {
            break;
        }
    }
    if (!found) {
        return;
    }
    for (auto it = deshifted_keys.begin(); it != deshifted_keys.end(); ++it) {
        if (*it == key) {
            deshifted_keys.erase(it);
            break;
        }
    }
    // The key goes first and is seen released, then the shift state it held changes.
    if (shift_positions_change() && !shift_key) {
        stage_pending();
    }
    shift_positions_apply();
    keyboard_process_latch();
}

// --- event history and netplay ---

void keyboard_event_playback(CLOCK offset, void *data) {
    memcpy(latch_keyarr, data, sizeof(latch_keyarr));
    keyboard_latch_rev_from_keyarr(latch_keyarr, latch_rev_keyarr);
    keyboard_latch_matrix(offset);
}

void keyboard_restore_event_playback(CLOCK offset, void *data) {
    (void)offset;
    int value;
    memcpy(&value, data, sizeof(value));
    machine_set_restore_key(value);
}

void keyboard_event_delayed_playback(void *data) {
    memcpy(network_keyarr, data, sizeof(network_keyarr));
    keyboard_latch_rev_from_keyarr(network_keyarr, network_rev_keyarr);
    latch_schedule(keyboard_delay);
}

void keyboard_register_delay(unsigned int delay) {
    keyboard_delay = delay;
}

// --- registration ---

void keyboard_register_machine(keyboard_machine_func_t func) {
    keyboard_machine_func = func;
}

void keyboard_register_column4080_key(key_ctrl_column4080_func_t func) {
    key_ctrl_column4080_func = func;
}

void keyboard_register_caps_key(key_ctrl_caps_func_t func) {
    key_ctrl_caps_func = func;
}

// --- keymaps ---

int keyboard_parse_keymap(const char *filename) {
    if (filename == nullptr) {
        return -1;
    }
    keyconvmap_ensure();
    return parse_keymap_file(filename);
}

int keyboard_set_keymap_index(resource_value_t v, void *param) {
    (void)param;
    const long lindex = static_cast<long>(v);
    // The index names one of the machine's keymap settings; anything else would read
    // past the end of the name list.
    if (lindex < 0 || lindex >= machine_num_keyboard_mappings()) {
        log_error(keyboard_log, "Keymap index %ld out of range 0-%d.", lindex,
                  machine_num_keyboard_mappings() - 1);
        return -1;
    }
    const int index = static_cast<int>(lindex);
    const char *name = nullptr;
    if (resources_get_value(machine_keymap_res_name_list[index], &name) < 0) {
        return -1;
    }
    if (!load_keymap_ok) {
        machine_keymap_index = index;
        return 0;
    }
    if (name != nullptr) {
        keyboard_keyconvmap_free();
        keyconvmap_new();
        if (keyboard_parse_keymap(name) >= 0) {
            machine_keymap_index = index;
            return 0;
        }
    }
    log_error(keyboard_log, "Cannot load keymap `%s'.", name != nullptr ? name : "(null)");
    return -1;
}

int keyboard_set_keymap_file(resource_value_t v, void *param) {
    const char *name = reinterpret_cast<const char *>(v);
    const int idx = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (idx < 0 || idx >= machine_num_keyboard_mappings()) {
        return -1;
    }
    int oldindex;
    if (resources_get_value("KeymapIndex", &oldindex) < 0) {
        return -1;
    }
    if (util_string_set(&machine_keymap_file_list[idx], name)) {
        return 0;
    }
    if (oldindex == idx) {
        resources_set_value("KeymapIndex", static_cast<resource_value_t>(idx));
    }
    return 0;
}

int keyboard_keymap_dump(const char *filename) {
    if (filename == nullptr) {
        return -1;
    }
    std::unique_ptr<FILE, file_closer> fp(fopen(filename, "w"));
    if (!fp) {
        log_error(keyboard_log, "Cannot create keymap file `%s'.", filename);
        return -1;
    }
    FILE *f = fp.get();
    static const char *const header[] = {
        "# ZELM keyboard mapping file",
        "#",
        "# A Keyboard map is read in as patch to the current map.",
        "#",
        "# File format:",
        "# - comment lines start with '#'",
        "# - keyword lines start with '!keyword'",
        "# - normal line has 'keysym/scancode row column shiftflag'",
        "#",
        "# Keywords and their lines are:",
        "# '!CLEAR'               clear whole table",
        "# '!INCLUDE filename'    read file as mapping file",
        "# '!LSHIFT row col'      left shift keyboard row/column",
        "# '!RSHIFT row col'      right shift keyboard row/column",
        "# '!VSHIFT shiftkey'     virtual shift key (RSHIFT or LSHIFT)",
        "# '!UNDEF keysym'        remove keysym from table",
        "#",
        "# Shiftflag can have the values:",
        "# 0      key is not shifted for this keysym/scancode",
        "# 1      key is shifted for this keysym/scancode",
        "# 2      left shift",
        "# 4      right shift",
        "# 8      key can be shifted or not with this keysym/scancode",
        "# 16     deshift key for this keysym/scancode",
        "# 32     another definition for this keysym/scancode follows",
        "#",
        "# Negative row values:",
        "# 'keysym -1 n' joystick #1, direction n",
        "# 'keysym -2 n' joystick #2, direction n",
        "# 'keysym -3 0' first RESTORE key",
        "# 'keysym -3 1' second RESTORE key",
        "# 'keysym -4 0' 40/80 column key",
        "# 'keysym -4 1' CAPS (ASCII/DIN) key",
        "#",
    };
    for (const char *line : header) {
        fprintf(f, "%s\n", line);
    }
    fprintf(f, "\n");

    fprintf(f, "!CLEAR\n");
    fprintf(f, "!LSHIFT %d %d\n", kbd_lshiftrow, kbd_lshiftcol);
    fprintf(f, "!RSHIFT %d %d\n", kbd_rshiftrow, kbd_rshiftcol);
    if (vshift != KEY_NONE) {
        fprintf(f, "!VSHIFT %s\n", vshift == KEY_RSHIFT ? "RSHIFT" : "LSHIFT");
    }
    fprintf(f, "\n");

    // A key the host layer has no name for cannot be written; it is left out.
    auto name_of = [](SDWORD sym) -> const char * {
        const char *name = keynum_to_keyname(sym);
        if (name == nullptr) {
            log_warning(keyboard_log, "No name for host key %ld; not written to the keymap.",
                        static_cast<long>(sym));
        }
        return name;
    };

    for (int i = 0; i < keyc_num; i++) {
        const keyboard_conv_t &e = keyconvmap[i];
        const char *name = name_of(e.sym);
        if (name != nullptr) {
            fprintf(f, "%s %d %d %d\n", name, e.row, e.column, e.shift);
        }
    }
    fprintf(f, "\n");

    for (int j = 0; j < 2; j++) {
        if (joykeys[j][0].sym == -1) {
            continue;
        }
        fprintf(f, "#\n# Joystick %d\n#\n", j + 1);
        for (int d = 0; d < KBD_JOY_KEYS; d++) {
            if (joykeys[j][d].sym != -1) {
                const char *name = name_of(joykeys[j][d].sym);
                if (name != nullptr) {
                    fprintf(f, "%s -%d %d\n", name, j + 1, d);
                }
            }
        }
        fprintf(f, "\n");
    }

    if (key_ctrl_restore1 != -1 || key_ctrl_restore2 != -1) {
        fprintf(f, "#\n# Restore key mappings\n#\n");
        if (key_ctrl_restore1 != -1) {
            const char *name = name_of(key_ctrl_restore1);
            if (name != nullptr) {
                fprintf(f, "%s -3 0\n", name);
            }
        }
        if (key_ctrl_restore2 != -1) {
            const char *name = name_of(key_ctrl_restore2);
            if (name != nullptr) {
                fprintf(f, "%s -3 1\n", name);
            }
        }
        fprintf(f, "\n");
    }
    if (key_ctrl_column4080 != -1) {
        const char *name = name_of(key_ctrl_column4080);
        if (name != nullptr) {
            fprintf(f, "#\n# 40/80 column key mapping\n#\n%s -4 0\n\n", name);
        }
    }
    if (key_ctrl_caps != -1) {
        const char *name = name_of(key_ctrl_caps);
        if (name != nullptr) {
            fprintf(f, "#\n# CAPS (ASCII/DIN) key mapping\n#\n%s -4 1\n\n", name);
        }
    }

    if (ferror(f)) {
        log_error(keyboard_log, "Cannot write keymap file `%s'.", filename);
        return -1;
    }
    FILE *raw = fp.release();
    if (fclose(raw) != 0) {
        log_error(keyboard_log, "Cannot write keymap file `%s'.", filename);
        return -1;
    }
    return 0;
}

void keyboard_keyconvmap_free(void) {
    keyconvmap.clear();
    keyconvmap.shrink_to_fit();
    keyc_num = 0;
    keyc_mem = 0;
}

int keyboard_keyconvmap_count(void) {
    return keyc_num;
}

const keyboard_conv_t *keyboard_keyconvmap_entry(int index) {
    if (index < 0 || index >= keyc_num) {
        return nullptr;
    }
    return &keyconvmap[index];
}

void keyboard_get_shift_keys(int *lrow, int *lcol, int *rrow, int *rcol, int *vshift_key) {
    *lrow = kbd_lshiftrow;
    *lcol = kbd_lshiftcol;
    *rrow = kbd_rshiftrow;
    *rcol = kbd_rshiftcol;
    *vshift_key = vshift;
}

void keyboard_get_ctrl_keys(SDWORD *restore1, SDWORD *restore2, SDWORD *column4080, SDWORD *caps) {
    *restore1 = key_ctrl_restore1;
    *restore2 = key_ctrl_restore2;
    *column4080 = key_ctrl_column4080;
    *caps = key_ctrl_caps;
}

void keyboard_set_keyname_functions(keyboard_keyname_to_keynum_t *to_keynum,
                                    keyboard_keynum_to_keyname_t *to_keyname) {
    keyname_to_keynum_func = to_keynum != nullptr ? to_keynum : kbd_arch_keyname_to_keynum;
    keynum_to_keyname_func = to_keyname != nullptr ? to_keyname : kbd_arch_keynum_to_keyname;
}

// --- lifecycle ---

void keyboard_init(void) {
    keyboard_log = log_open("Keyboard");
    if (keyboard_alarm == nullptr) {
        keyboard_alarm =
            alarm_new(maincpu_alarm_context, "Keyboard", keyboard_latch_handler, nullptr);
    }
    keyboard_joykeys_unmap();
    kbd_arch_init();
    if (maincpu_clk_guard != nullptr && maincpu_clk_guard != hold_guard) {
        clk_guard_add_callback(maincpu_clk_guard, hold_clk_overflow, nullptr);
        hold_guard = maincpu_clk_guard;
    }
    load_keymap_ok = 1;
    keyboard_set_keymap_index(static_cast<resource_value_t>(machine_keymap_index), nullptr);
}

void keyboard_shutdown(void) {
    keyboard_keyconvmap_free();
}

// --- snapshot ---

int keyboard_snapshot_write_module(struct snapshot_s *s) {
    snapshot_module_t *m =
        snapshot_module_create(s, "KEYBOARD", KEYBOARD_SNAP_MAJOR, KEYBOARD_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    DWORD rows[KBD_ROWS];
    DWORD cols[KBD_COLUMNS];
    for (int i = 0; i < KBD_ROWS; i++) {
        rows[i] = static_cast<DWORD>(keyarr[i]);
    }
    for (int i = 0; i < KBD_COLUMNS; i++) {
        cols[i] = static_cast<DWORD>(rev_keyarr[i]);
    }
    if (snapshot_module_write_dword_array(m, rows, KBD_ROWS) < 0 ||
        snapshot_module_write_dword_array(m, cols, KBD_COLUMNS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return 0;
}

int keyboard_snapshot_read_module(struct snapshot_s *s) {
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, "KEYBOARD", &major, &minor);
    if (m == nullptr) {
        return 0;
    }
    DWORD rows[KBD_ROWS];
    DWORD cols[KBD_COLUMNS];
    if (snapshot_module_read_dword_array(m, rows, KBD_ROWS) < 0 ||
        snapshot_module_read_dword_array(m, cols, KBD_COLUMNS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    for (int i = 0; i < KBD_ROWS; i++) {
        keyarr[i] = static_cast<int>(rows[i]);
    }
    for (int i = 0; i < KBD_COLUMNS; i++) {
        rev_keyarr[i] = static_cast<int>(cols[i]);
    }
    // States staged before belong to the machine that was replaced; clocks start anew.
    staged.clear();
    hold_until = 0;
    return snapshot_module_close(m) < 0 ? -1 : 0;
}
