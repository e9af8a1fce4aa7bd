// What the video core needs of the front end: the window (canvas) operations, the
// palette upload, the front end's own video settings and the full-screen capability.
#pragma once

struct video_canvas_s;
struct palette_s;
struct cap_fullscreen_s;

int video_init(void);
void video_shutdown(void);
int video_init_cmdline_options(void);
int video_arch_resources_init(void);
void video_arch_resources_shutdown(void);

void video_arch_canvas_init(struct video_canvas_s *canvas);
struct video_canvas_s *video_canvas_create(struct video_canvas_s *canvas, unsigned int *width,
                                           unsigned int *height, int mapped);
int video_canvas_set_palette(struct video_canvas_s *canvas, struct palette_s *palette);
void video_canvas_refresh(struct video_canvas_s *canvas, unsigned int xs, unsigned int ys,
                          unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
void video_canvas_resize(struct video_canvas_s *canvas, unsigned int width, unsigned int height);
void video_canvas_destroy(struct video_canvas_s *canvas);

void fullscreen_capability(struct cap_fullscreen_s *cap_fullscreen);
