// The colour settings: saturation, contrast, brightness, gamma and the PAL emulation.
#include <algorithm>

#include "resources.h"
#include "video/video.h"

namespace {

// Limits an incoming number to the range 0 to max, stores it through target and rebuilds the
// palette of video_current_canvas; the outcome of that rebuild becomes the setter's result.
// Out-of-range input is pulled in, not refused: with a max of 2000, 2500 is stored as 2000 and -5
// as 0. The table at the end ties each setting's name to its default, its field in video_resources
// and its setter, and video_resources_pal_init hands that table to the registry.
int set_clamped(int *target, resource_value_t v, int max) {
    *target = std::clamp(static_cast<int>(v), 0, max);
    return video_color_update_palette(video_current_canvas);
}

int set_color_saturation(resource_value_t v, void *) {
    return set_clamped(&video_resources.color_saturation, v, 2000);
}

int set_color_contrast(resource_value_t v, void *) {
    return set_clamped(&video_resources.color_contrast, v, 2000);
}

int set_color_brightness(resource_value_t v, void *) {
    return set_clamped(&video_resources.color_brightness, v, 2000);
}

int set_color_gamma(resource_value_t v, void *) {
    return set_clamped(&video_resources.color_gamma, v, 2000);
}

// The new value has to be in place before the rebuild, because video_color_update_palette is given
// only the canvas and no setting. If the rebuild fails, the old value is put back and -1 is
// returned.
int set_delayloop_emulation(resource_value_t v, void *) {
    const int old = video_resources.delayloop_emulation;
    video_resources.delayloop_emulation = static_cast<int>(v);
    if (video_color_update_palette(video_current_canvas) < 0) {
        video_resources.delayloop_emulation = old;
        return -1;
    }
    return 0;
}

int set_pal_scanlineshade(resource_value_t v, void *) {
    return set_clamped(&video_resources.pal_scanlineshade, v, 1000);
}

int set_pal_blur(resource_value_t v, void *) {
    return set_clamped(&video_resources.pal_blur, v, 1000);
}

int set_pal_mode(resource_value_t v, void *) {
    video_resources.pal_mode = static_cast<int>(v);
    return 0;
}

const resource_t resources_pal[] = {
    {"ColorSaturation", RES_INTEGER, 1000, &video_resources.color_saturation, set_color_saturation,
     nullptr},
    {"ColorContrast", RES_INTEGER, 1000, &video_resources.color_contrast, set_color_contrast,
     nullptr},
    {"ColorBrightness", RES_INTEGER, 1000, &video_resources.color_brightness, set_color_brightness,
     nullptr},
    {"ColorGamma", RES_INTEGER, 880, &video_resources.color_gamma, set_color_gamma, nullptr},
    {"PALEmulation", RES_INTEGER, 0, &video_resources.delayloop_emulation, set_delayloop_emulation,
     nullptr},
    {"PALScanLineShade", RES_INTEGER, 667, &video_resources.pal_scanlineshade,
     set_pal_scanlineshade, nullptr},
    {"PALBlur", RES_INTEGER, 500, &video_resources.pal_blur, set_pal_blur, nullptr},
    {"PALMode", RES_INTEGER, 1, &video_resources.pal_mode, set_pal_mode, nullptr},
    RESOURCE_LIST_END,
};

} // namespace

int video_resources_pal_init(void) {
    return resources_register(resources_pal);
}
