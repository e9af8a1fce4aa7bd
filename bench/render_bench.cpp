// Cost of each software renderer on the booted PAL frame (the 384 x 272 shown area), at
// the BASIC prompt and on a busy screen of random characters in random colours, next to
// the cost of emulating one frame. Counters: us_per_frame and the share of a PAL frame's
// 20 ms (share_of_20ms_pct).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "mem.h"
#include "palette.h"
#include "raster/raster.h"
#include "resources.h"
#include "sysfile.h"
#include "vicii/vicii.h"
#include "video/render.h"
#include "video/video.h"

namespace {

using bench_machine::pal_cycles_per_second;
using bench_machine::run_cycles;

// 312 raster lines of 63 cycles, 19,656 in all.
constexpr CLOCK pal_cycles_per_frame = 312 * 63;

// The machine at the BASIC prompt; 0 when it runs.
int boot(void) {
    if (bench_machine::boot_to_prompt(std::string(ZELM_SHARED_DIR) + "/roms/open") < 0) {
        return -1;
    }
    // Host colours as 32-bit RGB, for the PAL members' gamma tables.
    for (unsigned int i = 0; i < 256; i++) {
        // Each table gets its own byte position: entry $12 becomes $120000 for red, $1200 for
        // green and $12 for blue.
        video_render_setrawrgb(i, i << 16, i << 8, i);
    }
    video_render_initraw();
    return 0;
}

// The static result means the machine boots at most once, on the first benchmark that asks, and a
// failed boot is remembered rather than tried again.
int booted(void) {
    static const int result = boot();
    return result;
}

// The frame buffer at the prompt, and after filling the screen with random characters in
// random colours (one frame drawn).
struct frame_copy_s {
    std::vector<BYTE> buffer;
    unsigned int pitch = 0;
    unsigned int xs = 0;
    unsigned int ys = 0;
    unsigned int width = 0;
    unsigned int height = 0;
};

// Copies the whole draw buffer, so the renderers read a still picture whatever the emulation draws
// later. xs and ys locate the first shown pixel within it, past the offscreen border and the lines
// above the viewport.
frame_copy_s take_frame(void) {
    const video_canvas_t *canvas = vicii_get_canvas();
    const struct draw_buffer_s *db = canvas->draw_buffer;
    frame_copy_s f;
    f.buffer.assign(db->draw_buffer, db->draw_buffer + static_cast<size_t>(db->draw_buffer_width) *
                                                           db->draw_buffer_height);
    f.pitch = db->draw_buffer_width;
    f.xs = canvas->viewport->first_x + canvas->geometry->extra_offscreen_border_left;
    f.ys = canvas->viewport->first_line;
    f.width = db->canvas_width;
    f.height = db->canvas_height;
    return f;
}

// Both pictures are taken on the first call, whichever one is asked for, because filling the
// screen destroys the prompt. The machine must have booted before this is called.
const frame_copy_s &frame(bool busy) {
    static frame_copy_s prompt, full;
    static bool taken = false;
    if (!taken) {
        taken = true;
        prompt = take_frame();
        std::mt19937 rng(64);
        // 1000 cells are the 40 x 25 text screen. Colour RAM holds four bits per cell, hence the
        // mask, and the fixed seed gives the same screen on every run.
        for (unsigned int i = 0; i < 1000; i++) {
            mem_ram[0x0400 + i] = static_cast<BYTE>(rng());
            mem_color_ram[i] = static_cast<BYTE>(rng() & 15);
        }
        // The first frame may start partway down the old picture; running two guarantees one drawn
        // entirely from the new characters.
        run_cycles(2 * pal_cycles_per_frame);
        full = take_frame();
    }
    return busy ? full : prompt;
}

typedef void (*member_1x1_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int);
typedef void (*member_2x2_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int, int);

// Exactly one of single and doubled is set, and BM_Render calls that one. The depth must match the
// pixel format the renderer writes, since the target pitch and the packed colours are both derived
// from it.
struct member_s {
    const char *name;
    unsigned int depth;
    member_1x1_t single;
    member_2x2_t doubled;
};

const member_s members[] = {
    {"render_08_1x1_04", 8, render_08_1x1_04, nullptr},
    {"render_16_1x1_04", 16, render_16_1x1_04, nullptr},
    {"render_24_1x1_04", 24, render_24_1x1_04, nullptr},
    {"render_32_1x1_04", 32, render_32_1x1_04, nullptr},
    {"render_08_1x1_08", 8, render_08_1x1_08, nullptr},
    {"render_16_1x1_08", 16, render_16_1x1_08, nullptr},
    {"render_24_1x1_08", 24, render_24_1x1_08, nullptr},
    {"render_32_1x1_08", 32, render_32_1x1_08, nullptr},
    {"render_16_1x1_pal", 16, render_16_1x1_pal, nullptr},
    {"render_32_1x1_pal", 32, render_32_1x1_pal, nullptr},
    {"render_08_2x2_04", 8, nullptr, render_08_2x2_04},
    {"render_16_2x2_04", 16, nullptr, render_16_2x2_04},
    {"render_24_2x2_04", 24, nullptr, render_24_2x2_04},
    {"render_32_2x2_04", 32, nullptr, render_32_2x2_04},
    {"render_08_2x2_08", 8, nullptr, render_08_2x2_08},
    {"render_16_2x2_08", 16, nullptr, render_16_2x2_08},
    {"render_24_2x2_08", 24, nullptr, render_24_2x2_08},
    {"render_32_2x2_08", 32, nullptr, render_32_2x2_08},
    {"render_16_2x2_pal", 16, nullptr, render_16_2x2_pal},
    {"render_32_2x2_pal", 32, nullptr, render_32_2x2_pal},
    {"render_08_scale2x", 8, render_08_scale2x, nullptr},
    {"render_16_scale2x", 16, render_16_scale2x, nullptr},
    {"render_24_scale2x", 24, render_24_scale2x, nullptr},
    {"render_32_scale2x", 32, render_32_scale2x, nullptr},
};

// An inverted rate gives elapsed time divided by iterations and by the constant. At 500
// microseconds a frame, 5e-4 / 1e-6 reads 500 and 5e-4 / 2e-4 reads 2.5, the percentage of 20 ms.
void frame_counters(benchmark::State &state) {
    // Seconds per iteration in microseconds, and as a percentage of 20 ms.
    state.counters["us_per_frame"] = benchmark::Counter(
        1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["share_of_20ms_pct"] = benchmark::Counter(
        2e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Render(benchmark::State &state, const member_s *m, bool busy) {
    if (booted() < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    const frame_copy_s &f = frame(busy);
    // The scale2x renderers double the picture but share the 1x1 signature, so they are recognised
    // by address. Another one added to the table must be added here as well, or its target would
    // be sized for a single-size picture.
    const bool two = m->doubled != nullptr || m->single == render_08_scale2x ||
                     m->single == render_16_scale2x || m->single == render_24_scale2x ||
                     m->single == render_32_scale2x;
    const unsigned int w = f.width * (two ? 2 : 1), h = f.height * (two ? 2 : 1);
    // Bytes per target line: a 384 x 272 picture doubled at 24 bits gives 768 * 24 / 8 = 2304, and
    // a target of 2304 * 544 bytes.
    const unsigned int pitch = w * m->depth / 8;
    std::vector<BYTE> target(static_cast<size_t>(pitch) * h);
    video_render_config_t config = {};
    const palette_t *palette = vicii_get_canvas()->palette;
    std::mt19937 rng(1);
    for (int i = 0; i < 256; i++) {
        // A number is drawn for every index, even where the palette replaces it, so the colours
        // past the palette's end don't depend on its size. Frame buffer bytes can index all 256
        // entries.
        DWORD c = rng();
        if (palette != nullptr && static_cast<unsigned int>(i) < palette->num_entries) {
            const palette_entry_t &e = palette->entries[i];
            c = (e.red << 16) | (e.green << 8) | e.blue;
        }
        video_render_setphysicalcolor(&config, i, c, static_cast<int>(m->depth));
    }
    for (auto _ : state) {
        // Width and height are those of the target, already doubled where needed, while xs, ys and
        // f.pitch refer to the source copy.
        if (m->doubled != nullptr) {
            m->doubled(config.physical_colors, f.buffer.data(), target.data(), w, h, f.xs, f.ys, 0,
                       0, f.pitch, pitch, 1);
        } else {
            m->single(config.physical_colors, f.buffer.data(), target.data(), w, h, f.xs, f.ys, 0,
                      0, f.pitch, pitch);
        }
        // Together these two make the compiler treat the target as read, so the rendering can't be
        // dropped as unused work.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    frame_counters(state);
}

// One PAL frame of emulation at the prompt, with the factory settings.
void BM_EmulateFrame(benchmark::State &state) {
    if (booted() < 0) {
        state.SkipWithError("the free replacement ROMs are not in the shared directory");
        return;
    }
    for (auto _ : state) {
        run_cycles(pal_cycles_per_frame);
    }
    frame_counters(state);
}

// The host is shared: the fastest of the repetitions is the figure to read.
double fastest(const std::vector<double> &v) {
    // An empty list gives 0, as min_element would return the end iterator, which must not be
    // dereferenced.
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Registered ahead of the renderers, so in the library's default order it measures the prompt
// before frame() fills the screen with random characters.
BENCHMARK(BM_EmulateFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest);

// Initialising this constant runs the lambda before main, which registers each renderer once per
// picture: 24 members make 48 benchmarks. The loop takes m by reference because &m is used long
// after the loop ends and must point into the static table, not at a copy.
const bool registered = [] {
    for (const bool busy : {false, true}) {
        for (const member_s &m : members) {
            benchmark::RegisterBenchmark(
                (std::string(m.name) + (busy ? "/busy" : "/prompt")).c_str(), BM_Render, &m, busy)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.1)
                ->Repetitions(3)
                ->ComputeStatistics("min", fastest);
        }
    }
    return true;
}();

} // namespace
