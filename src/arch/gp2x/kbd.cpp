// Host key names and numbers for the keymap files, and the stand-in window's key events
// on their way to the keyboard layer (press, release, the host's shift state).
#include "arch/gp2x/kbd.h"

#include <cstring>
#include <string>
#include <vector>

#include "keyboard.h"
#include "log.h"
#include "ui.h"

namespace {

// Translates between host key names and key symbol numbers, and turns window key events into
// presses and releases for the keyboard layer. An event arrives with two names for its key; the
// active keymap decides which one is looked up, and the number found is sent on. Each press that
// gets through is remembered in a shared list under the key's position. Releases are answered from
// that list and not by a new lookup, and the same list tells whether a host shift key is down.
struct keyname_s {
    const char *name;
    signed long keysym;
};

// X11 key symbols: Latin-1 characters are their own code, the other keys live at $FFxx.
// clang-format off
constexpr keyname_s keynames[] = {
    {"space", 0x20},        {"exclam", 0x21},      {"quotedbl", 0x22},     {"numbersign", 0x23},
    {"dollar", 0x24},       {"percent", 0x25},     {"ampersand", 0x26},    {"apostrophe", 0x27},
    {"parenleft", 0x28},    {"parenright", 0x29},  {"asterisk", 0x2a},     {"plus", 0x2b},
    {"comma", 0x2c},        {"minus", 0x2d},       {"period", 0x2e},       {"slash", 0x2f},
    {"0", 0x30},            {"1", 0x31},           {"2", 0x32},            {"3", 0x33},
    {"4", 0x34},            {"5", 0x35},           {"6", 0x36},            {"7", 0x37},
    {"8", 0x38},            {"9", 0x39},           {"colon", 0x3a},        {"semicolon", 0x3b},
    {"less", 0x3c},         {"equal", 0x3d},       {"greater", 0x3e},      {"question", 0x3f},
    {"at", 0x40},           {"A", 0x41},           {"B", 0x42},            {"C", 0x43},
    {"D", 0x44},            {"E", 0x45},           {"F", 0x46},            {"G", 0x47},
    {"H", 0x48},            {"I", 0x49},           {"J", 0x4a},            {"K", 0x4b},
    {"L", 0x4c},            {"M", 0x4d},           {"N", 0x4e},            {"O", 0x4f},
    {"P", 0x50},            {"Q", 0x51},           {"R", 0x52},            {"S", 0x53},
    {"T", 0x54},            {"U", 0x55},           {"V", 0x56},            {"W", 0x57},
    {"X", 0x58},            {"Y", 0x59},           {"Z", 0x5a},            {"bracketleft", 0x5b},
    {"backslash", 0x5c},    {"bracketright", 0x5d}, {"asciicircum", 0x5e}, {"underscore", 0x5f},
    {"grave", 0x60},        {"a", 0x61},           {"b", 0x62},            {"c", 0x63},
    {"d", 0x64},            {"e", 0x65},           {"f", 0x66},            {"g", 0x67},
    {"h", 0x68},            {"i", 0x69},           {"j", 0x6a},            {"k", 0x6b},
    {"l", 0x6c},            {"m", 0x6d},           {"n", 0x6e},            {"o", 0x6f},
    {"p", 0x70},            {"q", 0x71},           {"r", 0x72},            {"s", 0x73},
    {"t", 0x74},            {"u", 0x75},           {"v", 0x76},            {"w", 0x77},
    {"x", 0x78},            {"y", 0x79},           {"z", 0x7a},            {"braceleft", 0x7b},
    {"bar", 0x7c},          {"braceright", 0x7d},  {"asciitilde", 0x7e},   {"sterling", 0xa3},
    {"BackSpace", 0xff08},  {"Tab", 0xff09},       {"Return", 0xff0d},     {"Pause", 0xff13},
    {"Scroll_Lock", 0xff14}, {"Escape", 0xff1b},   {"Home", 0xff50},       {"Left", 0xff51},
    {"Up", 0xff52},         {"Right", 0xff53},     {"Down", 0xff54},       {"Prior", 0xff55},
    {"Next", 0xff56},       {"End", 0xff57},       {"Print", 0xff61},      {"Insert", 0xff63},
    {"Menu", 0xff67},       {"Num_Lock", 0xff7f},  {"KP_Enter", 0xff8d},   {"KP_Multiply", 0xffaa},
    {"KP_Add", 0xffab},     {"KP_Subtract", 0xffad}, {"KP_Decimal", 0xffae}, {"KP_Divide", 0xffaf},
    {"KP_0", 0xffb0},       {"KP_1", 0xffb1},      {"KP_2", 0xffb2},       {"KP_3", 0xffb3},
    {"KP_4", 0xffb4},       {"KP_5", 0xffb5},      {"KP_6", 0xffb6},       {"KP_7", 0xffb7},
    {"KP_8", 0xffb8},       {"KP_9", 0xffb9},      {"KP_Equal", 0xffbd},   {"F1", 0xffbe},
    {"F2", 0xffbf},         {"F3", 0xffc0},        {"F4", 0xffc1},         {"F5", 0xffc2},
    {"F6", 0xffc3},         {"F7", 0xffc4},        {"F8", 0xffc5},         {"F9", 0xffc6},
    {"F10", 0xffc7},        {"F11", 0xffc8},       {"F12", 0xffc9},        {"Shift_L", 0xffe1},
    {"Shift_R", 0xffe2},    {"Control_L", 0xffe3}, {"Control_R", 0xffe4},  {"Caps_Lock", 0xffe5},
    {"Meta_L", 0xffe7},     {"Meta_R", 0xffe8},    {"Alt_L", 0xffe9},      {"Alt_R", 0xffea},
    {"Super_L", 0xffeb},    {"Super_R", 0xffec},   {"Delete", 0xffff},
};
// clang-format on

// What a US PC keyboard types with Shift on the keys that do not type letters.
// clang-format off
constexpr const char *shifted_names[][2] = {
    {"1", "exclam"},          {"2", "at"},           {"3", "numbersign"},    {"4", "dollar"},
    {"5", "percent"},         {"6", "asciicircum"},  {"7", "ampersand"},     {"8", "asterisk"},
    {"9", "parenleft"},       {"0", "parenright"},   {"minus", "underscore"}, {"equal", "plus"},
    {"bracketleft", "braceleft"}, {"bracketright", "braceright"}, {"backslash", "bar"},
    {"semicolon", "colon"},   {"apostrophe", "quotedbl"}, {"grave", "asciitilde"},
    {"comma", "less"},        {"period", "greater"}, {"slash", "question"},
};
// clang-format on

// "KeymapIndex" of the positional keymap ("KeymapPosFile"); 0 and 1 are symbolic.
constexpr int keymap_index_positional = 2;

// A key that is down: the key by its position, and the key number its press reached.
struct held_key_s {
    // Identifies the physical key, so a release matches even if the symbol differs by then. An
    // owned copy, since the caller's string need not outlive the event.
    std::string position;
    SDWORD keynum;
};
// At most one entry per position, in the order of the presses. Keys whose name was not found never
// get in.
std::vector<held_key_s> held;

// Names the keymaps cannot use, reported once each.
std::vector<std::string> reported_names;

log_t kbd_log = LOG_DEFAULT;

// Compares positions, so it works under symbolic and positional keymaps alike. With both shift
// keys down, letting go of one still leaves the state shifted.
bool host_shift_held(void) {
    for (const auto &k : held) {
        if (k.position == "Shift_L" || k.position == "Shift_R") {
            return true;
        }
    }
    return false;
}

// Returns held.end() when the key is not down. The iterator is valid only until the list is next
// changed.
std::vector<held_key_s>::iterator find_held(const char *position) {
    auto it = held.begin();
    while (it != held.end() && it->position != position) {
        ++it;
    }
    return it;
}

} // namespace

void kbd_arch_init(void) {
    kbd_log = log_open("HostKeys");
    // Forgets the keys without sending releases, unlike gp2x_kbd_release_all. The names already
    // reported are kept, so initialising again does not repeat their warnings.
    held.clear();
}

// The match is exact and case matters: "a" gives 0x61 and "A" gives 0x41. Every number in the
// table is positive, so -1 can only mean a null or unknown name.
signed long kbd_arch_keyname_to_keynum(const char *keyname) {
    if (keyname == nullptr) {
        return -1;
    }
    for (const auto &k : keynames) {
        if (std::strcmp(k.name, keyname) == 0) {
            return k.keysym;
        }
    }
    return -1;
}

// The inverse lookup, also used by the window code to name character keys. The result is a string
// constant that the caller must not free; nullptr means that the number is not in the table.
const char *kbd_arch_keynum_to_keyname(signed long keynum) {
    for (const auto &k : keynames) {
        if (k.keysym == keynum) {
            return k.name;
        }
    }
    return nullptr;
}

// Letters are not in the table and give nullptr, which makes gp2x_kbd_key fall back to the plain
// symbol: Shift and "a" stays "a", with the shift key sent as a key of its own.
const char *gp2x_kbd_shifted_name(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto &s : shifted_names) {
        if (std::strcmp(s[0], name) == 0) {
            return s[1];
        }
    }
    return nullptr;
}

// Either name may stand in for the other when one is null; with both null the event is dropped.
// Example under a symbolic keymap: with Shift down, pressing "2" looks up "at" and sends 0x40. If
// Shift is let go first, releasing "2" still sends 0x40, because the number comes from the held
// entry. A new lookup would give 0x32 and leave 0x40 down.
void gp2x_kbd_key(const char *symbol, const char *position, int pressed) {
    if (position == nullptr) {
        position = symbol;
    }
    if (symbol == nullptr) {
        symbol = position;
    }
    if (position == nullptr) {
        return;
    }
    auto it = find_held(position);
    if (!pressed) {
        // A key whose press went nowhere has nothing to release.
        if (it != held.end()) {
            // Copied out first, because erasing the entry invalidates the iterator.
            const SDWORD keynum = it->keynum;
            held.erase(it);
            keyboard_key_released(keynum);
        }
        return;
    }
    // Already down: a second press would add a second entry for this position, and one release
    // would remove only the first of them.
    if (it != held.end()) {
        return;
    }
    const char *name = position;
    // The positional keymap takes the key by its place and needs no shifted name. Any other index
    // uses the symbol.
    if (machine_keymap_index != keymap_index_positional) {
        const char *shifted = host_shift_held() ? gp2x_kbd_shifted_name(symbol) : nullptr;
        name = shifted != nullptr ? shifted : symbol;
    }
    const signed long keynum = kbd_arch_keyname_to_keynum(name);
    // The press is not recorded, so its release later finds no entry and sends nothing. Only the
    // warning is limited to once per name; the key is ignored at each press.
    if (keynum < 0) {
        bool known = false;
        for (const auto &r : reported_names) {
            known = known || r == name;
        }
        if (!known) {
            reported_names.push_back(name);
            log_warning(kbd_log, "Host key `%s' has no name a keymap can use; ignored.", name);
        }
        return;
    }
    // Recorded under the position but with the number of the chosen name, which is what the
    // release needs.
    held.push_back({position, static_cast<SDWORD>(keynum)});
    keyboard_key_pressed(static_cast<SDWORD>(keynum));
}

void gp2x_kbd_release_all(void) {
    while (!held.empty()) {
        // Newest first. The entry is taken off before the release is sent, so the list no longer
        // counts the key as down during the call.
        const SDWORD keynum = held.back().keynum;
        held.pop_back();
        keyboard_key_released(keynum);
    }
}
