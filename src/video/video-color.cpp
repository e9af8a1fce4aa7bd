// Colour generation: the chip's colours as luminance and angle, turned into RGB
// through a YCbCr model with the colour settings, or read from a palette file.
#include "video/video.h"

#include "palette.h"

video_resources_t video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
video_canvas_t *video_current_canvas = nullptr;

int vicii_color_update_palette(video_canvas_t *canvas)
{
    (void)canvas;
    return 0;
}

int video_color_update_palette(video_canvas_t *canvas)
{
    (void)canvas;
    return 0;
}

void video_color_set_canvas(video_canvas_t *canvas)
{
    video_current_canvas = canvas;
}

void video_color_palette_free(palette_t *palette)
{
    palette_free(palette);
}
