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
#endif

uint8_t *gp2x_screen8 = nullptr;
uint16_t gp2x_palette[512];

namespace {

constexpr int page_bytes = GP2X_SCREEN_WIDTH * GP2X_SCREEN_HEIGHT;
constexpr int window_scale = 2;

std::array<std::array<uint8_t, page_bytes>, GP2X_PAGES> pages;
int draw_page = 0;
gp2x_stub_state_t state = {0, {0, 0, 0, 0, 0, 0}, 0, 0, -1, {}, 0, false};
bool force_headless = false;

// Headless pad script from the environment: "FLIP:WORD,FLIP:WORD,..." sets the pad word
// (hexadecimal or decimal) from the given flip count on.
struct pad_step_s {
    unsigned long flip;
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
        unsigned long flip = std::strtoul(p, &end, 0);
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
        pad_script.push_back({flip, pad});
        p = (*end == ',') ? end + 1 : end;
    }
}

void apply_pad_script(void) {
    for (const auto &step : pad_script) {
        if (state.flips >= step.flip) {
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

// Host keys on the pad: arrows for the directions (a diagonal sets both neighbours and the
// diagonal bit), Q W T Left-Ctrl Space U for buttons 10 to 15.
unsigned long window_read_keys(void) {
    const Uint8 *k = SDL_GetKeyboardState(nullptr);
    const bool up = k[SDL_SCANCODE_UP], down = k[SDL_SCANCODE_DOWN];
    const bool left = k[SDL_SCANCODE_LEFT], right = k[SDL_SCANCODE_RIGHT];
    unsigned long pad = 0;
    if (up) pad |= 1ul << GP2X_UP;
    if (down) pad |= 1ul << GP2X_DOWN;
    if (left) pad |= 1ul << GP2X_LEFT;
    if (right) pad |= 1ul << GP2X_RIGHT;
    if (up && left) pad |= 1ul << GP2X_UP_LEFT;
    if (up && right) pad |= 1ul << GP2X_UP_RIGHT;
    if (down && left) pad |= 1ul << GP2X_DOWN_LEFT;
    if (down && right) pad |= 1ul << GP2X_DOWN_RIGHT;
    if (k[SDL_SCANCODE_Q]) pad |= 1ul << GP2X_BUTTON_10;
    if (k[SDL_SCANCODE_W]) pad |= 1ul << GP2X_BUTTON_11;
    if (k[SDL_SCANCODE_T]) pad |= 1ul << GP2X_BUTTON_12;
    if (k[SDL_SCANCODE_LCTRL]) pad |= 1ul << GP2X_BUTTON_13;
    if (k[SDL_SCANCODE_SPACE]) pad |= 1ul << GP2X_BUTTON_14;
    if (k[SDL_SCANCODE_U]) pad |= 1ul << GP2X_BUTTON_15;
    return pad;
}

void window_pump(void) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            // Closing the window ends the program like the exit chord.
            std::exit(0);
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
    apply_pad_script();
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
    state = gp2x_stub_state_t{0, {0, 0, 0, 0, 0, 0}, 0, 0, -1, {}, 0, windowed};
    std::memset(gp2x_palette, 0, sizeof gp2x_palette);
    pad_script.clear();
    draw_page = 0;
    gp2x_screen8 = nullptr;
}
