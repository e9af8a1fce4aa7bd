// The whole machine on the built-in ROMs and keymaps, typed on through the host keyboard
// entry of the desktop window: BASIC lines, SHIFT, the Commodore key, RESTORE, and the
// pad's text buttons.

#include <gtest/gtest.h>

#include <string>

#include "arch/gp2x/gp2x.h"
#include "arch/gp2x/kbd.h"
#include "arch/gp2x/minimal/minimal.h"
#include "c64io_testenv.h"
#include "interrupt.h"
#include "kbdbuf.h"
#include "keyboard.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

constexpr CLOCK frame_cycles = 19656; // one PAL frame

// The screen line at $0400 + 40 * row as text (letters, digits, punctuation, blanks).
std::string screen_line(int row) {
    std::string s;
    for (int col = 0; col < 40; col++) {
        const BYTE c = mem_ram[0x0400 + 40 * row + col];
        if (c >= 0x01 && c <= 0x1a) {
            s.push_back(static_cast<char>('A' + c - 1));
        } else if (c == 0x00) {
            s.push_back('@');
        } else if (c >= 0x20 && c <= 0x3f) {
            s.push_back(static_cast<char>(c));
        } else if (c == 0xa0) {
            s.push_back(' '); // the cursor, a reversed blank
        } else {
            s.push_back('.');
        }
    }
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

std::string screen_text(void) {
    std::string s;
    for (int row = 0; row < 25; row++) {
        s += screen_line(row) + "\n";
    }
    return s;
}

int nmis_taken = 0;
void count_nmi(void) {
    nmis_taken++;
}

class Typing : public ::testing::Test {
  protected:
    static bool machine_up;
    static std::string start_log;

    static void SetUpTestSuite() {
        // The ROMs and keymaps the build placed next to the program, under their own names.
        static c64io_test::scratch_dir dir;
        const std::string log = dir.file("start.log");
        machine_up = machine_testenv_start(ZELM_SYSFILE_DIR, {"-logfile", log}) == 0;
        resources_set_value_string("LogFileName", "-");
        start_log = dir.read("start.log");
        if (machine_up) {
            resources_set_value("WarpMode", 1);
            machine_testenv_run(3 * 985248);
        }
    }
    static void TearDownTestSuite() { machine_testenv_shutdown(); }

    void SetUp() override {
        ASSERT_TRUE(machine_up) << start_log;
        clear_screen();
    }
    void TearDown() override { gp2x_kbd_release_all(); }

    static void frames(int n) { machine_testenv_run(static_cast<CLOCK>(n) * frame_cycles); }

    // A key held for three frames and let go for three: long enough for the Kernal's scan
    // to see it down and then up.
    static void key(const char *symbol, const char *position = nullptr) {
        gp2x_kbd_key(symbol, position != nullptr ? position : symbol, 1);
        frames(3);
        gp2x_kbd_key(symbol, position != nullptr ? position : symbol, 0);
        frames(3);
    }
    static void shifted(const char *symbol, const char *position = nullptr) {
        gp2x_kbd_key("Shift_L", "Shift_L", 1);
        key(symbol, position);
        gp2x_kbd_key("Shift_L", "Shift_L", 0);
        frames(3);
    }
    // Types plain letters, digits and blanks, then RETURN.
    static void line(const std::string &text) {
        for (char c : text) {
            const char name[2] = {c == ' ' ? '\0' : static_cast<char>(c | 0x20), '\0'};
            key(c == ' ' ? "space" : name);
        }
        key("Return");
        frames(10);
    }
    // CLR/HOME with SHIFT clears the screen and homes the cursor.
    static void clear_screen(void) {
        shifted("Home");
        frames(5);
    }
};
bool Typing::machine_up = false;
std::string Typing::start_log;

TEST_F(Typing, TheDefaultKeymapLoadsAtStart) {
    EXPECT_NE(start_log.find("Loading keymap `" + std::string(ZELM_SYSFILE_DIR) + "/x11_sym.zbd'"),
              std::string::npos)
        << start_log;
    EXPECT_EQ(start_log.find("Cannot load keymap"), std::string::npos) << start_log;
    EXPECT_EQ(start_log.find("Could not find key"), std::string::npos) << start_log;
}

// The free BASIC has no numbers yet: PRINT 7 gets its answer line, PRINT "7" prints 7.
TEST_F(Typing, PrintSevenPrintsSeven) {
    line("PRINT 7");
    std::string text = screen_text();
    EXPECT_EQ(screen_line(0), "PRINT 7") << text;
    EXPECT_EQ(screen_line(3), "READY.") << "RETURN gave BASIC the line\n" << text;

    clear_screen();
    key("p");
    key("r");
    key("i");
    key("n");
    key("t");
    key("space");
    shifted("apostrophe"); // "
    key("7");
    shifted("apostrophe");
    key("Return");
    frames(10);
    text = screen_text();
    EXPECT_EQ(screen_line(0), "PRINT \"7\"") << text;
    EXPECT_EQ(screen_line(1), "7") << text;
    EXPECT_EQ(screen_line(3), "READY.") << text;
}

// Shift on the host types what the host key shows: Shift+9 is (, Shift+8 is *, Shift+;
// is :, Shift+2 is @, Shift+' is ", whether the C64 has them on shifted keys, on
// unshifted keys or on other keys.
TEST_F(Typing, ShiftedHostSymbolsTypeTheirCharacters) {
    key("p");
    key("r");
    key("i");
    key("n");
    key("t");
    for (const char *k : {"apostrophe", "9", "8", "semicolon", "2", "0", "apostrophe"}) {
        shifted(k);
    }
    key("Return");
    frames(10);
    const std::string text = screen_text();
    EXPECT_EQ(screen_line(0), "PRINT\"(*:@)\"") << text;
    EXPECT_EQ(screen_line(1), "(*:@)") << text;
    // Nothing stays pressed.
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(latch_keyarr[r], 0) << "row " << r;
    }
}

// SHIFT with a letter gives its graphic character; the Commodore key with SHIFT switches
// to the lower-case character set, and again back.
TEST_F(Typing, ShiftAndTheCommodoreKey) {
    shifted("a");
    frames(5);
    EXPECT_EQ(mem_ram[0x0400], 0x41) << screen_text(); // shifted A: the spade graphic

    const BYTE charset = mem_read(0xd018);
    gp2x_kbd_key("Shift_L", "Shift_L", 1);
    key("Control_L"); // the Commodore key
    gp2x_kbd_key("Shift_L", "Shift_L", 0);
    frames(5);
    EXPECT_NE(mem_read(0xd018) & 0x0e, charset & 0x0e) << "character set switched";
    gp2x_kbd_key("Shift_L", "Shift_L", 1);
    key("Control_L");
    gp2x_kbd_key("Shift_L", "Shift_L", 0);
    frames(5);
    EXPECT_EQ(mem_read(0xd018) & 0x0e, charset & 0x0e) << "and back";
}

// RESTORE is an NMI of its own: each press gives one.
TEST_F(Typing, RestoreGivesAnNmiPerPress) {
    nmis_taken = 0;
    interrupt_set_nmi_trap_func(maincpu_int_status, count_nmi);
    key("Next");
    EXPECT_EQ(nmis_taken, 1);
    key("Next");
    EXPECT_EQ(nmis_taken, 2);
    interrupt_set_nmi_trap_func(maincpu_int_status, nullptr);
}

// Button 15 held for a second types its text once, ending in RETURN: BASIC takes the line
// (and answers with an error, as it is no command) instead of waiting at its end.
TEST_F(Typing, TextButtonTypesOncePerPressAndEndsWithReturn) {
    gp2x_stub_force_headless(true);
    gp2x_stub_set_pad(1ul << GP2X_BUTTON_15);
    for (int i = 0; i < 50; i++) {
        gp2x_poll_joystick();
        frames(1);
    }
    gp2x_stub_set_pad(0);
    gp2x_poll_joystick();
    frames(50);
    const std::string text = screen_text();
    EXPECT_EQ(screen_line(0), "UPPERCASE TEST") << text;
    EXPECT_EQ(text.find("UPPERCASE TEST", 1), std::string::npos) << "typed once\n" << text;
    EXPECT_NE(text.find("READY.", text.find("UPPERCASE TEST") + 14), std::string::npos)
        << "RETURN ended the line\n"
        << text;
    EXPECT_EQ(kbdbuf_num_queued(), 0);
}

// The positional keymap sees the key's place: Shift with the key of 2 is the C64's ",
// the keys right of 0 (the PC's minus and equal) are + and -.
TEST_F(Typing, PositionalKeymapPressesTheKeyAtThePlace) {
    ASSERT_EQ(resources_set_value("KeymapIndex", 2), 0);
    key("p");
    key("r");
    key("i");
    key("n");
    key("t");
    shifted("2"); // "
    key("a");
    key("minus"); // +
    key("b");
    key("equal"); // -
    key("c");
    shifted("2");
    key("Return");
    frames(10);
    ASSERT_EQ(resources_set_value("KeymapIndex", 0), 0);
    const std::string text = screen_text();
    EXPECT_EQ(screen_line(0), "PRINT\"A+B-C\"") << text;
    EXPECT_EQ(screen_line(1), "A+B-C") << text;
}

// Keys the keymap has no row for, and names no keymap can use, do nothing and are logged
// once each; a release without its press changes nothing.
TEST_F(Typing, UnknownAndUnmappedKeysAreLoggedOnce) {
    c64io_test::log_capture log;
    for (int i = 0; i < 3; i++) {
        key("F12");
        key("Volume Up");
    }
    gp2x_kbd_key("q", "q", 0);
    frames(3);
    const std::string text = log.text();
    const std::string unmapped = "No keymap row for host key `F12'";
    const std::string unknown = "Host key `Volume Up' has no name a keymap can use";
    ASSERT_NE(text.find(unmapped), std::string::npos) << text;
    EXPECT_EQ(text.find(unmapped, text.find(unmapped) + 1), std::string::npos) << text;
    ASSERT_NE(text.find(unknown), std::string::npos) << text;
    EXPECT_EQ(text.find(unknown, text.find(unknown) + 1), std::string::npos) << text;
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(latch_keyarr[r], 0) << "row " << r;
    }
}

// A release goes where its press went: Shift let go before the key of 2 still releases
// the @ that Shift+2 pressed; a repeated press of a key held is no second press.
TEST_F(Typing, ReleasesGoWhereThePressWent) {
    gp2x_kbd_key("Shift_L", "Shift_L", 1);
    gp2x_kbd_key("2", "2", 1);
    gp2x_kbd_key("2", "2", 1);
    frames(3);
    EXPECT_EQ(latch_keyarr[5], 1 << 6) << "@ at row 5, column 6";
    EXPECT_EQ(latch_keyarr[1], 0) << "without SHIFT";
    gp2x_kbd_key("Shift_L", "Shift_L", 0);
    gp2x_kbd_key("2", "2", 0);
    frames(3);
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(latch_keyarr[r], 0) << "row " << r;
    }
    EXPECT_EQ(mem_ram[0x0400], 0x00) << "one @\n" << screen_text();
    EXPECT_NE(mem_ram[0x0401], 0x00) << "and only one\n" << screen_text();
}

// Keys still down when the window loses the focus are let go.
TEST_F(Typing, LosingTheFocusReleasesEveryKey) {
    gp2x_kbd_key("Shift_L", "Shift_L", 1);
    gp2x_kbd_key("a", "a", 1);
    frames(3);
    EXPECT_NE(latch_keyarr[1], 0);
    gp2x_kbd_release_all();
    frames(3);
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(latch_keyarr[r], 0) << "row " << r;
        EXPECT_EQ(keyarr[r], 0) << "row " << r;
    }
}

// Shift+8, Shift+2 and Shift+; press C64 keys without SHIFT (* @ :), so SHIFT is let go for
// them. Whatever the order and the spacing of the host's Shift and key events, and wherever
// in the Kernal's 1/60 s scan they fall, the scan sees the intended key with the intended
// shift: each case is typed at 20 points spread over a scan period.
TEST_F(Typing, DeshiftedKeysTypeTheirCharacterWhateverTheEventOrderAndTiming) {
    struct {
        const char *key;
        BYTE screen_code;
    } keys[] = {{"8", '*'}, {"2", 0x00}, {"semicolon", ':'}};
    enum order_e { key_up_first, shift_up_first };
    constexpr int phases = 20;
    constexpr CLOCK scan_period = 16421; // the Kernal's CIA 1 timer on PAL
    for (const auto &k : keys) {
        for (order_e order : {key_up_first, shift_up_first}) {
            // The gaps after Shift goes down, while the key is held, and between the two
            // releases: the same moment (0) or a frame.
            for (int gaps = 0; gaps < 8; gaps++) {
                const CLOCK g1 = (gaps & 1) ? frame_cycles : 0;
                const CLOCK g2 = (gaps & 2) ? frame_cycles : 0;
                const CLOCK g3 = (gaps & 4) ? frame_cycles : 0;
                for (int p = 0; p < phases; p++) {
                    machine_testenv_run(1 + scan_period * static_cast<CLOCK>(p) / phases);
                    gp2x_kbd_key("Shift_L", "Shift_L", 1);
                    machine_testenv_run(g1 + 1);
                    gp2x_kbd_key(k.key, k.key, 1);
                    machine_testenv_run(g2 + 1);
                    if (order == key_up_first) {
                        gp2x_kbd_key(k.key, k.key, 0);
                    } else {
                        gp2x_kbd_key("Shift_L", "Shift_L", 0);
                    }
                    machine_testenv_run(g3 + 1);
                    if (order == key_up_first) {
                        gp2x_kbd_key("Shift_L", "Shift_L", 0);
                    } else {
                        gp2x_kbd_key(k.key, k.key, 0);
                    }
                    frames(4);
                }
                std::string want, got;
                for (int p = 0; p < phases; p++) {
                    want.push_back(static_cast<char>(k.screen_code));
                    got.push_back(static_cast<char>(mem_ram[0x0400 + p]));
                }
                EXPECT_EQ(got, want)
                    << "Shift+" << k.key << (order == key_up_first ? ", key" : ", Shift")
                    << " let go first, gaps " << g1 << "/" << g2 << "/" << g3 << "\n"
                    << screen_text();
                // Then only blanks (the cursor is a reversed one).
                EXPECT_EQ(mem_ram[0x0400 + phases] & 0x7f, 0x20) << "one character per press\n"
                                                                 << screen_text();
                clear_screen();
            }
        }
    }
}

// The shift key pressed after the key: the C64 sees the key without SHIFT first, as the
// host typed it, and then SHIFT with it (no second character).
TEST_F(Typing, ShiftAfterTheKeyTypesTheUnshiftedKey) {
    for (const CLOCK gap : {CLOCK{1}, frame_cycles}) {
        for (int p = 0; p < 10; p++) {
            machine_testenv_run(1 + 1642 * static_cast<CLOCK>(p));
            gp2x_kbd_key("8", "8", 1);
            machine_testenv_run(gap);
            gp2x_kbd_key("Shift_L", "Shift_L", 1);
            machine_testenv_run(gap);
            gp2x_kbd_key("8", "8", 0);
            gp2x_kbd_key("Shift_L", "Shift_L", 0);
            frames(4);
        }
        EXPECT_EQ(screen_line(0), "8888888888") << "gap " << gap << "\n" << screen_text();
        clear_screen();
    }
}

// A press let go before the Kernal scanned it is held until a whole scan has seen it: a
// tap of a few milliseconds, or within one emulated instant, types its letter; taps of
// one key in a row stay separate.
TEST_F(Typing, ShortPressesAreSeenAndStaySeparate) {
    const CLOCK taps[] = {1, 5000, 15000, 25000};
    for (const CLOCK held : taps) {
        for (int p = 0; p < 10; p++) {
            machine_testenv_run(1 + 1642 * static_cast<CLOCK>(p));
            gp2x_kbd_key("a", "a", 1);
            machine_testenv_run(held);
            gp2x_kbd_key("a", "a", 0);
            frames(3);
        }
        EXPECT_EQ(screen_line(0), "AAAAAAAAAA") << "held " << held << " cycles\n" << screen_text();
        clear_screen();
    }
    // Three taps of one key within one instant are three presses, and a word typed
    // without pauses keeps its letters.
    for (int i = 0; i < 3; i++) {
        gp2x_kbd_key("b", "b", 1);
        gp2x_kbd_key("b", "b", 0);
    }
    for (const char *c : {"c", "a", "b"}) {
        gp2x_kbd_key(c, c, 1);
        gp2x_kbd_key(c, c, 0);
    }
    frames(20);
    EXPECT_EQ(screen_line(0), "BBBCAB") << screen_text();
}

} // namespace
