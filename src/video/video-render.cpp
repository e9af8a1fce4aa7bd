// Render configuration and the renderer entry slots. On the handheld only the set-up
// runs; the front end copies palette indexes to its screen itself.
#include <cstring>

#include "video/video.h"

namespace {

video_render_func_t render_1x2_func = nullptr;
video_render_func_t render_2x2_func = nullptr;
video_render_func_t render_pal_func = nullptr;

} // namespace

void video_render_initconfig(video_render_config_t *config) {
    config->rendermode = VIDEO_RENDER_NULL;
    config->doublescan = 0;
    std::memset(config->physical_colors, 0, sizeof(config->physical_colors));
}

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
    if (width <= 0 || height <= 0) {
        return;
    }
    video_render_func_t func = nullptr;
    switch (config->rendermode) {
    case VIDEO_RENDER_PAL_1X1:
    case VIDEO_RENDER_PAL_2X2:
        func = render_pal_func;
        break;
    case VIDEO_RENDER_RGB_1X2:
        func = render_1x2_func;
        break;
    case VIDEO_RENDER_RGB_2X2:
        func = render_2x2_func;
        break;
    default:
        // The plain 1x1 renderers are not part of this build.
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

// The pixel renderers themselves are not built for the handheld; the entries exist so
// that the set-up is the same as on a desktop and draw nothing.
void video_render_pal_main(video_render_config_t *, const BYTE *, BYTE *, unsigned int,
                           unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                           unsigned int, unsigned int, unsigned int) {}

void video_render_2x2_main(video_render_config_t *, const BYTE *, BYTE *, unsigned int,
                           unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                           unsigned int, unsigned int, unsigned int) {}

void video_render_pal_init(void) {
    video_render_palfunc_set(video_render_pal_main);
}

void video_render_2x2_init(void) {
    video_render_2x2func_set(video_render_2x2_main);
}

void video_render_palfunc_set(video_render_func_t func) {
    render_pal_func = func;
}

void video_render_2x2func_set(video_render_func_t func) {
    render_2x2_func = func;
}

void video_render_1x2func_set(video_render_func_t func) {
    render_1x2_func = func;
}
