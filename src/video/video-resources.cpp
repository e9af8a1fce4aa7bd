// The chip's video settings: double size and scan, scaling, palette file.
#include "video/video.h"
#include "videoarch.h"

int video_resources_init(void)
{
    return video_arch_resources_init();
}

void video_resources_shutdown(void)
{
    video_arch_resources_shutdown();
}

int video_resources_chip_init(const char *chipname, video_canvas_t **canvas,
                              video_chip_cap_t *video_chip_cap)
{
    (void)chipname;
    (void)canvas;
    (void)video_chip_cap;
    return 0;
}

void video_resources_chip_shutdown(video_canvas_t *canvas)
{
    (void)canvas;
}

int video_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap)
{
    (void)chipname;
    (void)video_chip_cap;
    return 0;
}

void video_resources_update_ui(video_resource_chip_t *video_resource_chip)
{
    (void)video_resource_chip;
}
