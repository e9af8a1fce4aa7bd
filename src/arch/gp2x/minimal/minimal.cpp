// The stand-in hardware kit: page ring, palette registers and pad, shown in an SDL2
// window when a display is available, or kept in memory (headless) for tests and CI.
#include "minimal.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef ZELM_HAVE_SDL2
#include <SDL.h>

#include "ui.h"
#endif

uint8_t *gp2x_screen8 = nullptr;
uint16_t gp2x_palette[512];

namespace {

constexpr int page_bytes = GP2X_SCREEN_WIDTH * GP2X_SCREEN_HEIGHT;
constexpr int window_scale = 2;

std::array<std::array<uint8_t, page_bytes>, GP2X_PAGES> pages;
int draw_page = 0;
gp2x_stub_state_t state = {0, {0, 0, 0, 0, 0, 0}, 0, 0, -1, {}, 0, false, 0};
bool force_headless = false;
gp2x_stub_key_func_t *key_func = nullptr;
gp2x_stub_release_func_t *release_func = nullptr;

// Headless pad script from the environment: "FRAME:WORD,FRAME:WORD,..." sets the pad word
// (hexadecimal or decimal) from the given emulated frame on.
struct pad_step_s {
    unsigned long frame;
    unsigned long pad;
};
std::vector<pad_step_s> pad_script;
std::string dump_path;

void parse_pad_script(const char *text) {
    pad_script.clear();
    // A script that is wrong anywhere is dropped whole.
    auto reject = [text]() {
        std::fprintf(stderr, "gp2x: ignoring malformed pad script `%s'\n", text);
        pad_script.clear();
    };
    const char *p = text;
    while (p && *p) {
        char *end = nullptr;
        unsigned long frame = std::strtoul(p, &end, 0);
        if (end == p || *end != ':') {
            reject();
            return;
        }
        p = end + 1;
        unsigned long pad = std::strtoul(p, &end, 0);
        if (end == p || (*end != ',' && *end != '\0')) {
            reject();
            return;
        }
        pad_script.push_back({frame, pad});
        p = (*end == ',') ? end + 1 : end;
    }
}

void apply_pad_script(void) {
    for (const auto &step : pad_script) {
        if (state.frames >= step.frame) {
            state.pad = step.pad;
        }
    }
}

// Colour c of the palette the display holds, as 0xRRGGBB: the hardware keeps each
// colour in two words, green and blue in the first, red in the low byte of the second.
uint32_t shown_rgb(int c) {
    const uint32_t r = state.shown_palette[2 * c + 1] & 0xff;
    const uint32_t g = state.shown_palette[2 * c] >> 8;
    const uint32_t b = state.shown_palette[2 * c] & 0xff;
    return (r << 16) | (g << 8) | b;
}

// Writes the page last shown as a binary PPM in the colours the display holds.
void dump_shown_page(void) {
    const uint8_t *page = gp2x_stub_shown_page();
    if (dump_path.empty() || page == nullptr) {
        return;
    }
    FILE *f = std::fopen(dump_path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "gp2x: cannot write screen dump `%s'\n", dump_path.c_str());
        return;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", GP2X_SCREEN_WIDTH, GP2X_SCREEN_HEIGHT);
    for (int i = 0; i < page_bytes; i++) {
        const uint32_t c = shown_rgb(page[i]);
        const uint8_t rgb[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                static_cast<uint8_t>(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

#ifdef ZELM_HAVE_SDL2
SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
unsigned long window_keys = 0;

bool window_open(void) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gp2x: no window (%s), running headless\n", SDL_GetError());
        return false;
    }
    window =
        SDL_CreateWindow("Zelm", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         GP2X_SCREEN_WIDTH * window_scale, GP2X_SCREEN_HEIGHT * window_scale, 0);
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer != nullptr) {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    GP2X_SCREEN_WIDTH, GP2X_SCREEN_HEIGHT);
    }
    if (texture == nullptr) {
        std::fprintf(stderr, "gp2x: no window (%s), running headless\n", SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
        return false;
    }
    return true;
}

// Host keys on the pad: the numeric keypad for the directions (7, 9, 1, 3 are the
// diagonals, setting both neighbours and the diagonal bit) and for fire (0 and 5), F9,
// F10, F11, Insert and Page Up for the other buttons, F12 for the monitor. No C64 key
// needs any of them.
struct pad_key_s {
    SDL_Scancode key;
    unsigned long bits;
};
constexpr unsigned long pad_bit(int b) {
    return 1ul << b;
}
constexpr unsigned long pad_up = pad_bit(GP2X_UP), pad_down = pad_bit(GP2X_DOWN);
constexpr unsigned long pad_left = pad_bit(GP2X_LEFT), pad_right = pad_bit(GP2X_RIGHT);
constexpr pad_key_s pad_keys[] = {
    {SDL_SCANCODE_KP_8, pad_up},
    {SDL_SCANCODE_KP_2, pad_down},
    {SDL_SCANCODE_KP_4, pad_left},
    {SDL_SCANCODE_KP_6, pad_right},
    {SDL_SCANCODE_KP_7, pad_up | pad_left | pad_bit(GP2X_UP_LEFT)},
    {SDL_SCANCODE_KP_9, pad_up | pad_right | pad_bit(GP2X_UP_RIGHT)},
    {SDL_SCANCODE_KP_1, pad_down | pad_left | pad_bit(GP2X_DOWN_LEFT)},
    {SDL_SCANCODE_KP_3, pad_down | pad_right | pad_bit(GP2X_DOWN_RIGHT)},
    {SDL_SCANCODE_KP_0, pad_bit(GP2X_BUTTON_13)},
    {SDL_SCANCODE_KP_5, pad_bit(GP2X_BUTTON_13)},
    {SDL_SCANCODE_F9, pad_bit(GP2X_BUTTON_10)},
    {SDL_SCANCODE_F10, pad_bit(GP2X_BUTTON_11)},
    {SDL_SCANCODE_F11, pad_bit(GP2X_BUTTON_12)},
    {SDL_SCANCODE_INSERT, pad_bit(GP2X_BUTTON_14)},
    {SDL_SCANCODE_PAGEUP, pad_bit(GP2X_BUTTON_15)},
    {SDL_SCANCODE_F12, pad_bit(GP2X_MONITOR)},
};

unsigned long window_read_keys(void) {
    const Uint8 *k = SDL_GetKeyboardState(nullptr);
    unsigned long pad = 0;
    for (const auto &p : pad_keys) {
        if (k[p.key]) {
            pad |= p.bits;
        }
    }
    // A diagonal also comes from two straight keys held together.
    if ((pad & pad_up) && (pad & pad_left)) pad |= pad_bit(GP2X_UP_LEFT);
    if ((pad & pad_up) && (pad & pad_right)) pad |= pad_bit(GP2X_UP_RIGHT);
    if ((pad & pad_down) && (pad & pad_left)) pad |= pad_bit(GP2X_DOWN_LEFT);
    if ((pad & pad_down) && (pad & pad_right)) pad |= pad_bit(GP2X_DOWN_RIGHT);
    return pad;
}

bool is_pad_key(SDL_Scancode key) {
    for (const auto &p : pad_keys) {
        if (p.key == key) {
            return true;
        }
    }
    return false;
}

// X11 key symbol names of the keys that type no character.
struct key_name_s {
    SDL_Keycode key;
    const char *name;
};
// clang-format off
constexpr key_name_s special_key_names[] = {
    {SDLK_RETURN, "Return"},      {SDLK_ESCAPE, "Escape"},        {SDLK_BACKSPACE, "BackSpace"},
    {SDLK_TAB, "Tab"},            {SDLK_CAPSLOCK, "Caps_Lock"},   {SDLK_F1, "F1"},
    {SDLK_F2, "F2"},              {SDLK_F3, "F3"},                {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},              {SDLK_F6, "F6"},                {SDLK_F7, "F7"},
    {SDLK_F8, "F8"},              {SDLK_F9, "F9"},                {SDLK_F10, "F10"},
    {SDLK_F11, "F11"},            {SDLK_F12, "F12"},              {SDLK_PRINTSCREEN, "Print"},
    {SDLK_SCROLLLOCK, "Scroll_Lock"}, {SDLK_PAUSE, "Pause"},      {SDLK_INSERT, "Insert"},
    {SDLK_HOME, "Home"},          {SDLK_PAGEUP, "Prior"},         {SDLK_DELETE, "Delete"},
    {SDLK_END, "End"},            {SDLK_PAGEDOWN, "Next"},        {SDLK_RIGHT, "Right"},
    {SDLK_LEFT, "Left"},          {SDLK_DOWN, "Down"},            {SDLK_UP, "Up"},
    {SDLK_NUMLOCKCLEAR, "Num_Lock"}, {SDLK_KP_DIVIDE, "KP_Divide"}, {SDLK_KP_MULTIPLY, "KP_Multiply"},
    {SDLK_KP_MINUS, "KP_Subtract"}, {SDLK_KP_PLUS, "KP_Add"},     {SDLK_KP_ENTER, "KP_Enter"},
    {SDLK_KP_PERIOD, "KP_Decimal"}, {SDLK_KP_EQUALS, "KP_Equal"}, {SDLK_APPLICATION, "Menu"},
    {SDLK_LCTRL, "Control_L"},    {SDLK_LSHIFT, "Shift_L"},       {SDLK_LALT, "Alt_L"},
    {SDLK_LGUI, "Super_L"},       {SDLK_RCTRL, "Control_R"},      {SDLK_RSHIFT, "Shift_R"},
    {SDLK_RALT, "Alt_R"},         {SDLK_RGUI, "Super_R"},
};
// clang-format on

// The characters a US PC keyboard types, unshifted, on the keys that type one.
struct key_char_s {
    SDL_Scancode key;
    char c;
};
constexpr key_char_s us_key_chars[] = {
    {SDL_SCANCODE_MINUS, '-'},       {SDL_SCANCODE_EQUALS, '='},
    {SDL_SCANCODE_LEFTBRACKET, '['}, {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_BACKSLASH, '\\'},  {SDL_SCANCODE_NONUSHASH, '#'},
    {SDL_SCANCODE_SEMICOLON, ';'},   {SDL_SCANCODE_APOSTROPHE, '\''},
    {SDL_SCANCODE_GRAVE, '`'},       {SDL_SCANCODE_COMMA, ','},
    {SDL_SCANCODE_PERIOD, '.'},      {SDL_SCANCODE_SLASH, '/'},
    {SDL_SCANCODE_SPACE, ' '},
};

// The key's name: the X11 name of the key symbol. Characters are their own key symbol
// value, and the keyboard layer knows their names.
const char *keycode_name(SDL_Keycode key) {
    for (const auto &n : special_key_names) {
        if (n.key == key) {
            return n.name;
        }
    }
    if (key >= 0x20 && key < 0x7f) {
        const char *name = kbd_arch_keynum_to_keyname(key);
        if (name != nullptr) {
            return name;
        }
    }
    return SDL_GetKeyName(key);
}

// The name of the key at this place on a US PC keyboard.
const char *scancode_name(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        return kbd_arch_keynum_to_keyname('a' + (key - SDL_SCANCODE_A));
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) {
        return kbd_arch_keynum_to_keyname('1' + (key - SDL_SCANCODE_1));
    }
    if (key == SDL_SCANCODE_0) {
        return kbd_arch_keynum_to_keyname('0');
    }
    for (const auto &c : us_key_chars) {
        if (c.key == key) {
            return kbd_arch_keynum_to_keyname(c.c);
        }
    }
    // Keys that type no character are the same everywhere.
    return keycode_name(SDL_GetKeyFromScancode(key));
}

void window_key(const SDL_KeyboardEvent &ev) {
    // The C64 repeats keys itself; the pad keys drive the pad.
    if (ev.repeat || key_func == nullptr || is_pad_key(ev.keysym.scancode)) {
        return;
    }
    const char *symbol = keycode_name(ev.keysym.sym);
    const char *position = scancode_name(ev.keysym.scancode);
    if (symbol == nullptr || *symbol == '\0' || position == nullptr || *position == '\0') {
        return;
    }
    key_func(symbol, position, ev.type == SDL_KEYDOWN);
}

void window_pump(void) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            // Closing the window ends the program like the exit chord.
            std::exit(0);
        } else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
            window_key(ev.key);
        } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
                   release_func != nullptr) {
            // Releases would go to another window: no key stays down.
            release_func();
        }
    }
    window_keys = window_read_keys();
}

void window_show(const uint8_t *page) {
    std::array<uint32_t, 256> rgb;
    for (int c = 0; c < 256; c++) {
        rgb[c] = 0xff000000u | shown_rgb(c);
    }
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < GP2X_SCREEN_HEIGHT; y++) {
            auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * pitch);
            for (int x = 0; x < GP2X_SCREEN_WIDTH; x++) {
                row[x] = rgb[page[y * GP2X_SCREEN_WIDTH + x]];
            }
        }
        SDL_UnlockTexture(texture);
    }
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    window_pump();
}
#endif

} // namespace

void gp2x_init(int ticks_per_second, int bpp, int rate, int bits, int stereo, int hz) {
    const int args[6] = {ticks_per_second, bpp, rate, bits, stereo, hz};
    std::memcpy(state.init_args, args, sizeof args);
    state.init_calls++;
    for (auto &p : pages) {
        p.fill(0);
    }
    draw_page = 0;
    gp2x_screen8 = pages[0].data();

    const char *env = std::getenv("ZELM_HEADLESS");
    const bool headless = force_headless || (env != nullptr && *env != '\0' && *env != '0');
#ifdef ZELM_HAVE_SDL2
    if (!headless && window == nullptr) {
        state.windowed = window_open();
    }
#else
    (void)headless;
#endif
    if (const char *script = std::getenv("ZELM_GP2X_PAD")) {
        parse_pad_script(script);
    }
    if (const char *dump = std::getenv("ZELM_GP2X_DUMP")) {
        dump_path = dump;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(dump_shown_page);
        }
    }
}

void gp2x_video_flip(void) {
    state.shown_page = draw_page;
    draw_page = (draw_page + 1) % GP2X_PAGES;
    gp2x_screen8 = pages[draw_page].data();
    state.flips++;
#ifdef ZELM_HAVE_SDL2
    if (state.windowed) {
        window_show(pages[state.shown_page].data());
    }
#endif
}

void gp2x_video_setpalette(void) {
    std::memcpy(state.shown_palette, gp2x_palette, sizeof state.shown_palette);
    state.palette_uploads++;
}

unsigned long gp2x_joystick_read(void) {
#ifdef ZELM_HAVE_SDL2
    if (state.windowed) {
        window_pump();
        return window_keys;
    }
#endif
    return state.pad;
}

void gp2x_stub_frame(void) {
    state.frames++;
    apply_pad_script();
#ifdef ZELM_HAVE_SDL2
    if (state.windowed) {
        window_pump();
    }
#endif
}

void gp2x_stub_pump_events(void) {
#ifdef ZELM_HAVE_SDL2
    if (state.windowed) {
        window_pump();
    }
#endif
}

void gp2x_stub_set_key_handlers(gp2x_stub_key_func_t *key, gp2x_stub_release_func_t *release_all) {
    key_func = key;
    release_func = release_all;
}

gp2x_stub_state_t *gp2x_stub_state(void) {
    return &state;
}

uint8_t *gp2x_stub_page(int i) {
    return (i >= 0 && i < GP2X_PAGES) ? pages[i].data() : nullptr;
}

const uint8_t *gp2x_stub_shown_page(void) {
    return state.shown_page < 0 ? nullptr : pages[state.shown_page].data();
}

void gp2x_stub_set_pad(unsigned long pad) {
    state.pad = pad;
}

void gp2x_stub_force_headless(bool headless) {
    force_headless = headless;
}

void gp2x_stub_reset(void) {
    const bool windowed = state.windowed;
    state = gp2x_stub_state_t{0, {0, 0, 0, 0, 0, 0}, 0, 0, -1, {}, 0, windowed, 0};
    std::memset(gp2x_palette, 0, sizeof gp2x_palette);
    pad_script.clear();
    draw_page = 0;
    gp2x_screen8 = nullptr;
}
