// Render configuration, the renderer entry slots and the entries: which member draws for
// a render mode, the colour settings and the surface depth, and how far it reads around
// its area (so the canvas can clip the area to the frame buffer).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "log.h"
#include "video/render.h"
#include "video/video.h"

namespace {

// Chooses and runs the drawing member for an area, by render mode, colour settings and surface
// depth. video_render_clip is meant to come first: it works out which member will draw, how far
// that one reads beyond the area, and trims source and target together. video_render_main then
// checks the arguments and goes through the registered entry slots, or directly to the member for
// RGB 1x1. Clipping and drawing share the same choice functions, so a change of choice reaches
// both. The slots start out null, and a mode with an empty slot draws nothing.
video_render_func_t render_1x2_func = nullptr;
video_render_func_t render_2x2_func = nullptr;
video_render_func_t render_pal_func = nullptr;

enum class member_kind { none, plain, fake_pal, yuv_pal, scale2x };

// One decision in full: which family, whether it draws two target pixels per source pixel on both
// axes, and the double scan flag for the 2x2 members that take it.
struct member_choice_s {
    member_kind kind;
    bool doubled;
    int doublescan;
};

constexpr member_choice_s draws_nothing = {member_kind::none, false, 0};

// Members by depth: 8, 16, 24, 32 bits.
typedef void (*member_1x1_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int);
typedef void (*member_2x2_t)(const DWORD *, const BYTE *, BYTE *, unsigned int, unsigned int,
                             unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                             unsigned int, int);

constexpr member_1x1_t plain_1x1[4] = {render_08_1x1_04, render_16_1x1_04, render_24_1x1_04,
                                       render_32_1x1_04};
constexpr member_1x1_t fake_pal_1x1[4] = {render_08_1x1_08, render_16_1x1_08, render_24_1x1_08,
                                          render_32_1x1_08};
// The YUV members exist only for 16 and 32 bits; the null slots keep the index equal to
// depth_slot.
constexpr member_1x1_t yuv_pal_1x1[4] = {nullptr, render_16_1x1_pal, nullptr, render_32_1x1_pal};
constexpr member_1x1_t scale2x_2x2[4] = {render_08_scale2x, render_16_scale2x, render_24_scale2x,
                                         render_32_scale2x};
constexpr member_2x2_t plain_2x2[4] = {render_08_2x2_04, render_16_2x2_04, render_24_2x2_04,
                                       render_32_2x2_04};
constexpr member_2x2_t fake_pal_2x2[4] = {render_08_2x2_08, render_16_2x2_08, render_24_2x2_08,
                                          render_32_2x2_08};
constexpr member_2x2_t yuv_pal_2x2[4] = {nullptr, render_16_2x2_pal, nullptr, render_32_2x2_pal};

// 0 to 3 for the depths that have members, else -1.
int depth_slot(unsigned int depth) {
    switch (depth) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 24:
        return 2;
    case 32:
        return 3;
    default:
        return -1;
    }
}

// The PAL entry's choice (render modes 1 and 2).
member_choice_s pal_choice(const video_render_config_t *config, unsigned int depth) {
    const int slot = depth_slot(depth);
    // The mode fixes the size and the settings fix the family. Modes other than the two PAL ones
    // draw nothing here.
    const bool doubled = config->rendermode == VIDEO_RENDER_PAL_2X2;
    if (slot < 0 || (!doubled && config->rendermode != VIDEO_RENDER_PAL_1X1)) {
        return draws_nothing;
    }
    // Without a shade the "shaded" lines would be black anyway: gap lines instead.
    const int doublescan = video_resources.pal_scanlineshade <= 0 ? 0 : config->doublescan;
    member_kind kind = member_kind::plain;
    // Delay line emulation takes precedence over Scale2x, because its palette is indexed by colour
    // pairs. YUV also needs pal_mode 1 and a depth that has such a member; other cases fall back
    // to fake PAL.
    if (video_resources.delayloop_emulation) {
        const bool yuv = (depth == 16 || depth == 32) && video_resources.pal_mode == 1;
        kind = yuv ? member_kind::yuv_pal : member_kind::fake_pal;
    } else if (doubled && config->scale2x) {
        kind = member_kind::scale2x;
    }
    return {kind, doubled, doublescan};
}

// The RGB 2x2 entry's choice (render mode 5).
member_choice_s rgb_2x2_choice(const video_render_config_t *config, unsigned int depth) {
    if (depth_slot(depth) < 0) {
        return draws_nothing;
    }
    return {config->scale2x ? member_kind::scale2x : member_kind::plain, true, config->doublescan};
}

void run_member(const member_choice_s &choice, const DWORD *colortab, const BYTE *src, BYTE *trg,
                unsigned int width, unsigned int height, unsigned int xs, unsigned int ys,
                unsigned int xt, unsigned int yt, unsigned int pitchs, unsigned int pitcht,
                unsigned int depth) {
    const int slot = depth_slot(depth);
    // Guards the table lookups below, as -1 would index before their start.
    if (slot < 0) {
        return;
    }
    member_1x1_t single = nullptr;
    member_2x2_t doubled = nullptr;
    switch (choice.kind) {
    case member_kind::none:
        return;
    case member_kind::plain:
        single = plain_1x1[slot];
        doubled = plain_2x2[slot];
        break;
    case member_kind::fake_pal:
        single = fake_pal_1x1[slot];
        doubled = fake_pal_2x2[slot];
        break;
    case member_kind::yuv_pal:
        single = yuv_pal_1x1[slot];
        doubled = yuv_pal_2x2[slot];
        break;
    case member_kind::scale2x:
        // Scale2x has only a doubled form, without a double scan argument, so it is called here
        // and skips the shared call below.
        if (choice.doubled) {
            scale2x_2x2[slot](colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
        }
        return;
    }
    if (choice.doubled) {
        if (doubled != nullptr) {
            doubled(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                    choice.doublescan);
        }
    } else if (single != nullptr) {
        single(colortab, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
    }
}

// The choice video_render_main makes through the entries this system registers.
member_choice_s main_choice(const video_render_config_t *config, unsigned int depth) {
    // Must agree with what video_render_main and the registered entries really run. If the two
    // drift apart, the area is clipped for the wrong member, which may then read outside the frame
    // buffer.
    switch (config->rendermode) {
    case VIDEO_RENDER_PAL_1X1:
    case VIDEO_RENDER_PAL_2X2:
        return pal_choice(config, depth);
    case VIDEO_RENDER_RGB_1X1:
        return depth_slot(depth) < 0 ? draws_nothing
                                     : member_choice_s{member_kind::plain, false, 0};
    case VIDEO_RENDER_RGB_2X2:
        return rgb_2x2_choice(config, depth);
    default:
        return draws_nothing;
    }
}

// Source pixels a member reads around its area, and the work-line columns it needs beyond
// the shown ones (0: no work lines).
struct reach_s {
    unsigned int left;
    unsigned int right;
    unsigned int up;
    unsigned int down;
    unsigned int work_extra;
};

// Widths are in source pixels even for doubled members. A member that starts reading further out
// needs its row here enlarged as well.
reach_s member_reach(member_kind kind) {
    switch (kind) {
    case member_kind::fake_pal:
        return {1, 0, 1, 0, 0}; // the up-left neighbour
    case member_kind::scale2x:
        return {1, 1, 1, 1, 0};
    case member_kind::yuv_pal:
        return {2, 6, 1, 0, 5}; // U and V from 2 left, 5 extra columns, the line above
    default:
        return {0, 0, 0, 0, 0};
    }
}

// Clips one axis of the area: source origin s, target origin t, size in target pixels,
// `scale` target pixels per source pixel, so that the source pixels it shows, widened by
// lo and hi, stay within 0 to extent - 1 and (with a work limit) at most `work` source
// pixels are shown. False when nothing remains.
bool clip_axis(int64_t *s, int64_t *t, int64_t *size, int64_t scale, int64_t lo, int64_t hi,
               int64_t extent, int64_t work) {
    // Cuts the part left of or above the target. At scale 2 an odd origin begins with the second
    // half of a source pixel: s = 10, t = -3 and size 20 become s = 12, t = 0 and size 17. A size
    // at or below zero is caught further down.
    if (*t < 0) {
        // The pixel at target 0 starts a doubled pixel, so the new origin is even.
        *s += (-*t + (scale == 2 ? (*t & 1) : 0)) / scale;
        *size += *t;
        *t = 0;
    }
    // 1 when the area starts on the second half of a doubled pixel, so that its first source pixel
    // fills only one target pixel.
    int64_t phase = scale == 2 ? (*t & 1) : 0;
    // Moves the start inward until lo pixels lie before it, and target and size by the same
    // distance. At scale 2 with lo = 1, s = 0 and t = 5 the skip is 2 - 1 = 1, so t becomes 6 and
    // a whole pixel starts there.
    if (*s < lo) {
        const int64_t skip = scale * (lo - *s) - phase;
        *t += skip;
        *size -= skip;
        *s = lo;
        phase = 0;
    }
    // The last source pixel that still has hi pixels after it. The signed type lets it go negative
    // for a tiny or empty buffer, and the test below then rejects the area.
    const int64_t limit = extent - 1 - hi;
    if (*size <= 0 || *s > limit) {
        return false;
    }
    // Finds the last source pixel shown, then turns it back into target pixels. With extent 384,
    // hi = 6, scale 2, s = 370 and size 40, the last pixel would be 389; it is held at 377, and
    // the size becomes 2 * 8 = 16.
    int64_t last = std::min(limit, *s + (*size - 1 + phase) / scale);
    if (work > 0) {
        // Counts shown pixels only; the caller has already taken the extra columns off the limit.
        last = std::min(last, *s + work - 1);
    }
    *size = std::min(*size, scale * (last - *s + 1) - phase);
    return *size > 0;
}

} // namespace

// Leaves the mode at null, for which both clipping and drawing give up, until a real mode is set.
// Other fields of the record are not touched.
void video_render_initconfig(video_render_config_t *config) {
    config->rendermode = VIDEO_RENDER_NULL;
    config->doublescan = 0;
    std::memset(config->physical_colors, 0, sizeof(config->physical_colors));
}

// Repeats short pixels so that neighbouring positions hold the same colour: at 8 bits 0x12 becomes
// 0x1212, at 16 bits 0x1234 becomes 0x12341234. 24 bits are only masked, and other depths are
// stored as given. An index outside 0 to 255 is ignored.
void video_render_setphysicalcolor(video_render_config_t *config, int index, DWORD color,
                                   int depth) {
    if (index < 0 || index > 255) {
        return;
    }
    switch (depth) {
    case 8:
        color &= 0xff;
        color |= color << 8;
        break;
    case 16:
        color &= 0xffff;
        color |= color << 16;
        break;
    case 24:
        color &= 0xffffff;
        break;
    default:
        break;
    }
    config->physical_colors[index] = color;
}

int video_render_get_fake_pal_state(void) {
    return video_resources.delayloop_emulation;
}

void video_render_main(video_render_config_t *config, const BYTE *src, BYTE *trg, int width,
                       int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht,
                       int depth) {
    // An empty area is normal and passes silently, while bad pointers or negative values below are
    // logged.
    if (width <= 0 || height <= 0) {
        return;
    }
    // Negative values have to stop here, since the casts to unsigned below would turn them into
    // huge offsets.
    if (config == nullptr || src == nullptr || trg == nullptr || xs < 0 || ys < 0 || xt < 0 ||
        yt < 0 || pitchs < 0 || pitcht < 0 || depth < 0) {
        log_error(LOG_DEFAULT, "Render area %dx%d from %d,%d to %d,%d is invalid.", width, height,
                  xs, ys, xt, yt);
        return;
    }
    video_render_func_t func = nullptr;
    switch (config->rendermode) {
    case VIDEO_RENDER_PAL_1X1:
    case VIDEO_RENDER_PAL_2X2:
        func = render_pal_func;
        break;
    case VIDEO_RENDER_RGB_1X1:
        // RGB 1x1 has no entry slot, so it works without any init call.
        run_member(main_choice(config, static_cast<unsigned int>(depth)), config->physical_colors,
                   src, trg, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                   static_cast<unsigned int>(xs), static_cast<unsigned int>(ys),
                   static_cast<unsigned int>(xt), static_cast<unsigned int>(yt),
                   static_cast<unsigned int>(pitchs), static_cast<unsigned int>(pitcht),
                   static_cast<unsigned int>(depth));
        return;
    case VIDEO_RENDER_RGB_1X2:
        func = render_1x2_func; // none is registered in this system
        break;
    case VIDEO_RENDER_RGB_2X2:
        func = render_2x2_func;
        break;
    default:
        return;
    }
    if (func == nullptr) {
        return;
    }
    func(config, src, trg, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
         static_cast<unsigned int>(xs), static_cast<unsigned int>(ys),
         static_cast<unsigned int>(xt), static_cast<unsigned int>(yt),
         static_cast<unsigned int>(pitchs), static_cast<unsigned int>(pitcht),
         static_cast<unsigned int>(depth));
}

// Makes the choice afresh from the config, so the settings must not change between
// video_render_clip and this call, or the area no longer suits the member.
void video_render_pal_main(video_render_config_t *config, const BYTE *src, BYTE *trg,
                           unsigned int width, unsigned int height, unsigned int xs,
                           unsigned int ys, unsigned int xt, unsigned int yt, unsigned int pitchs,
                           unsigned int pitcht, unsigned int depth) {
    run_member(pal_choice(config, depth), config->physical_colors, src, trg, width, height, xs, ys,
               xt, yt, pitchs, pitcht, depth);
}

// Serves RGB 2x2 only. Unlike the PAL entry it passes on the double scan flag whatever the scan
// line shade is.
void video_render_2x2_main(video_render_config_t *config, const BYTE *src, BYTE *trg,
                           unsigned int width, unsigned int height, unsigned int xs,
                           unsigned int ys, unsigned int xt, unsigned int yt, unsigned int pitchs,
                           unsigned int pitcht, unsigned int depth) {
    run_member(rgb_2x2_choice(config, depth), config->physical_colors, src, trg, width, height, xs,
               ys, xt, yt, pitchs, pitcht, depth);
}

// Returns 0 with the trimmed area, or -1 when there is nothing to draw. The horizontal values are
// written back before the vertical axis is checked, so after -1 the area may be half changed and
// must not be used.
int video_render_clip(const video_render_config_t *config, int depth, unsigned int src_width,
                      unsigned int src_height, int *width, int *height, int *xs, int *ys, int *xt,
                      int *yt) {
    if (*width <= 0 || *height <= 0 || depth < 0) {
        return -1;
    }
    int64_t scale_x = 1;
    int64_t scale_y = 1;
    reach_s reach = {0, 0, 0, 0, 0};
    if (config->rendermode == VIDEO_RENDER_RGB_1X2) {
        scale_y = 2; // a registered 1x2 member reads only its area
    } else {
        // Uses the mode and depth that drawing will use; a depth without members ends here with
        // -1.
        const member_choice_s choice = main_choice(config, static_cast<unsigned int>(depth));
        if (choice.kind == member_kind::none) {
            return -1;
        }
        reach = member_reach(choice.kind);
        if (choice.doubled) {
            scale_x = scale_y = 2;
        }
    }
    // Wider integers keep the scaled distances from overflowing when the origins are far outside
    // the buffer.
    int64_t s = *xs, t = *xt, size = *width;
    // The work line has to hold the shown columns and the extra ones, so the extra are subtracted
    // first. Members without work lines get 0, which means no limit.
    const int64_t work =
        reach.work_extra > 0 ? int64_t{RENDER_PAL_WORK_LINE} - reach.work_extra : 0;
    if (!clip_axis(&s, &t, &size, scale_x, reach.left, reach.right, src_width, work)) {
        return -1;
    }
    *xs = static_cast<int>(s);
    *xt = static_cast<int>(t);
    *width = static_cast<int>(size);
    s = *ys;
    t = *yt;
    size = *height;
    // Work lines limit only the width, so the vertical axis passes 0.
    if (!clip_axis(&s, &t, &size, scale_y, reach.up, reach.down, src_height, 0)) {
        return -1;
    }
    *ys = static_cast<int>(s);
    *yt = static_cast<int>(t);
    *height = static_cast<int>(size);
    return 0;
}

// Has to run before the PAL modes can draw; until then video_render_main finds an empty slot and
// returns.
void video_render_pal_init(void) {
    video_render_palfunc_set(video_render_pal_main);
}

// The same step for RGB 2x2, independent of the PAL entry.
void video_render_2x2_init(void) {
    video_render_2x2func_set(video_render_2x2_main);
}

// Replaces the entry for both PAL modes; null switches them off. video_render_clip goes on
// assuming the members of pal_choice, so another entry must not read further around the area than
// those do.
void video_render_palfunc_set(video_render_func_t func) {
    render_pal_func = func;
}

void video_render_2x2func_set(video_render_func_t func) {
    render_2x2_func = func;
}

// For this mode clipping allows for two target lines per source line and no reading outside the
// area, and a registered function has to keep to that.
void video_render_1x2func_set(video_render_func_t func) {
    render_1x2_func = func;
}
