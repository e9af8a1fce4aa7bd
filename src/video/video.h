// The canvas and everything around it: frame-buffer record, viewport, render
// configuration, the chip's video settings, and colour generation.
#pragma once

#include "types.h"

// Defines the records that carry a picture from the emulated chip to the front end's window, and
// declares the functions working on them. A canvas ties together the frame buffer, the viewport,
// the render configuration and the chip's settings record. A constant capability description
// decides which settings a chip offers; the setters write the chosen values into the settings
// record and copy what drawing needs into the render configuration. The colour settings are shared
// by all chips and feed the palette generation instead.
struct geometry_s;
struct palette_s;
struct palette_entry_s;
struct video_canvas_s;

// Render modes of the software renderers.
enum {
    VIDEO_RENDER_NULL = 0,
    VIDEO_RENDER_PAL_1X1 = 1,
    VIDEO_RENDER_PAL_2X2 = 2,
    VIDEO_RENDER_RGB_1X1 = 3,
    VIDEO_RENDER_RGB_1X2 = 4,
    VIDEO_RENDER_RGB_2X2 = 5
};

// Colours of a chip as luminance and chroma angle.
struct video_cbm_color_s {
    float luminance;
    float angle;   // degrees
    int direction; // 0 no chroma, 1 as computed, -1 negated
    const char *name;
};
typedef struct video_cbm_color_s video_cbm_color_t;

// A chip's palette before any conversion; saturation and phase apply to the palette as a whole,
// while luminance and angle belong to each entry.
struct video_cbm_palette_s {
    unsigned int num_entries;
    video_cbm_color_t *entries;
    float saturation;
    float phase; // degrees
};
typedef struct video_cbm_palette_s video_cbm_palette_t;

// One colour as a brightness part and two colour-difference parts, the form between a chip's own
// colours and RGB.
struct video_ycbcr_color_s {
    float y;
    float cb;
    float cr;
};
typedef struct video_ycbcr_color_s video_ycbcr_color_t;

struct video_ycbcr_palette_s {
    unsigned int num_entries;
    video_ycbcr_color_t *entries;
};
typedef struct video_ycbcr_palette_s video_ycbcr_palette_t;

// One way to draw: how many times a pixel is repeated across and down, and the VIDEO_RENDER_ mode
// that does it. A size of 2 or more is what allows doubling on that axis.
struct cap_render_s {
    unsigned int sizex;
    unsigned int sizey;
    unsigned int rmode;
};
typedef struct cap_render_s cap_render_t;

// Sizes the device arrays here and in the settings record; the registration cuts a larger device
// count to this, so one index is valid in all of them.
constexpr int FULLSCREEN_MAXDEV = 3;

// What the front end can do in full screen. Each hook may be null: the setter then just stores the
// value and reports success.
struct cap_fullscreen_s {
    // With 0 here, no full-screen setting is registered for the chip.
    unsigned int device_num;
    const char *device_name[FULLSCREEN_MAXDEV];
    int (*enable)(struct video_canvas_s *canvas, int enable);
    int (*double_size)(struct video_canvas_s *canvas, int double_size);
    int (*double_scan)(struct video_canvas_s *canvas, int double_scan);
    // Called only when the device name really changes, with a string owned by the settings record.
    int (*device)(struct video_canvas_s *canvas, const char *device);
    // One hook per device, indexed like device_name.
    int (*mode[FULLSCREEN_MAXDEV])(struct video_canvas_s *canvas, int mode);
};
typedef struct cap_fullscreen_s cap_fullscreen_t;

// Describes what a chip's display supports. The "allowed" fields decide which settings get
// registered, so they must be filled in before video_resources_chip_init runs.
struct video_chip_cap_s {
    unsigned int dsize_allowed;
    unsigned int dsize_default;
    // Largest canvas size, in emulated pixels, that may still be doubled on this axis; 0 means no
    // limit.
    unsigned int dsize_limit_width;
    unsigned int dsize_limit_height;
    unsigned int dscan_allowed;
    unsigned int hwscale_allowed;
    unsigned int scale2x_allowed;
    // When 0, the external palette is always on and the chip has no "ExternalPalette" setting.
    unsigned int internal_palette_allowed;
    unsigned int palemulation_allowed;
    // The default for "PaletteFile"; null is allowed and becomes an empty string.
    const char *external_palette_name;
    cap_render_t single_mode;
    cap_render_t double_mode;
    cap_fullscreen_t fullscreen;
};
typedef struct video_chip_cap_s video_chip_cap_t;

// What the renderers read for one canvas. The settings record holds the user's wishes, and this
// holds what follows from them, so the two can differ: double size may be wanted while doublesizex
// stays 0 because the canvas is too wide.
struct video_render_config_s {
    video_chip_cap_t *cap;
    int rendermode;
    // A flag, 0 or 1, and not a factor.
    int doublesizex;
    int doublesizey;
    int doublescan;
    int hwscale;
    int scale2x;
    DWORD physical_colors[256];
    unsigned int external_palette;
    // Set again by the setter whenever the name changes, and cleared when the record is freed.
    char *external_palette_name; // borrowed from the settings record
    video_cbm_palette_t *cbm_palette;
};
typedef struct video_render_config_s video_render_config_t;

struct draw_buffer_s {
    BYTE *draw_buffer; // one palette index per pixel
    unsigned int draw_buffer_width;
    unsigned int draw_buffer_height;
    unsigned int draw_buffer_pitch;
    unsigned int canvas_width; // emulated pixels the window shows
    unsigned int canvas_height;
};

// Filled in by video_viewport_resize. On each axis either the offset or the starting position can
// be nonzero after the size comparison: a large window centres the screen, a small one shows a
// section of it.
struct viewport_s {
    // Owned by the viewport: setting a title frees the previous one, and video_viewport_title_free
    // resets it to null.
    char *title;
    unsigned int x_offset; // picture position inside a larger window
    unsigned int y_offset;
    unsigned int first_line; // first and last raster line shown
    // Counted in, so a window of 240 lines starting at 31 ends at 270.
    unsigned int last_line;
    unsigned int first_x; // first screen column shown
    int update_canvas;    // the end of frame hands changes on only when set
};
typedef struct viewport_s viewport_t;

// Lets a front end supply the frame buffer's memory itself. The allocation returns the buffer and
// its pitch through pointers, and the same pitch is needed again for clearing.
struct video_draw_buffer_callback_s {
    int (*draw_buffer_alloc)(struct video_canvas_s *canvas, BYTE **buffer, unsigned int width,
                             unsigned int height, unsigned int *pitch);
    void (*draw_buffer_free)(struct video_canvas_s *canvas, BYTE *buffer);
    void (*draw_buffer_clear)(struct video_canvas_s *canvas, BYTE *buffer, BYTE value,
                              unsigned int width, unsigned int height, unsigned int pitch);
};

struct video_resource_chip_s;

struct video_canvas_s {
    // Setters and the viewport code check this before touching the window; until it is set,
    // changes are only recorded.
    unsigned int initialized;
    unsigned int created;
    unsigned int width;
    unsigned int height;
    video_render_config_t *videoconfig;
    struct draw_buffer_s *draw_buffer;
    viewport_t *viewport;
    struct geometry_s *geometry;
    struct palette_s *palette;
    // Created by video_resources_chip_init and null again after the chip's shutdown.
    struct video_resource_chip_s *video_resource_chip;
    unsigned int depth;
    struct video_draw_buffer_callback_s *video_draw_buffer_callback;
};
typedef struct video_canvas_s video_canvas_t;

// What a front end needs for an asynchronous copy of the frame buffer.
struct canvas_refresh_s {
    BYTE *draw_buffer;
    unsigned int draw_buffer_line_size;
    unsigned int x;
    unsigned int y;
};
typedef struct canvas_refresh_s canvas_refresh_t;

// Storage of one chip's video settings.
struct video_resource_chip_s {
    // Points to the owner's canvas pointer, not to the canvas, so the setters pick up the current
    // one.
    video_canvas_t **canvas;
    video_chip_cap_t *video_chip_cap;
    int double_scan_enabled;
    int double_size_enabled;
    int hwscale_enabled;
    int scale2x_enabled;
    int fullscreen_enabled;
    // Owned by this record and freed at the chip's shutdown, like external_palette_name.
    char *fullscreen_device;
    int fullscreen_double_size_enabled;
    int fullscreen_double_scan_enabled;
    // One mode number per device, written through the matching video_resource_chip_mode_s record.
    int fullscreen_mode[FULLSCREEN_MAXDEV];
    int external_palette_enabled;
    char *external_palette_name;
};
typedef struct video_resource_chip_s video_resource_chip_t;

// Passed as the setter's parameter for a device's mode setting, so that one function can serve
// every device.
struct video_resource_chip_mode_s {
    video_resource_chip_t *resource_chip;
    unsigned int device;
};
typedef struct video_resource_chip_mode_s video_resource_chip_mode_t;

// Colour settings, 0 to 2000 with 1000 neutral (PAL ones 0 to 1000).
struct video_resources_s {
    int color_saturation;
    int color_contrast;
    int color_brightness;
    int color_gamma;
    // Goes back to its former value if the palette cannot be rebuilt with the new one.
    int delayloop_emulation; // "PALEmulation"
    int pal_scanlineshade;
    int pal_blur;
    int pal_mode;
};
typedef struct video_resources_s video_resources_t;

// A single record for the whole program, so a change here is not tied to one chip.
extern video_resources_t video_resources;

// video-canvas.cpp
video_canvas_t *video_canvas_init(void);
void video_canvas_shutdown(video_canvas_t *canvas);
void video_canvas_create_set(video_canvas_t *canvas);
void video_canvas_refresh_all(video_canvas_t *canvas);
int video_canvas_palette_set(video_canvas_t *canvas, struct palette_s *palette);
void video_canvas_redraw_size(video_canvas_t *canvas, unsigned int width, unsigned int height);
void video_canvas_render(video_canvas_t *canvas, BYTE *trg, int width, int height, int xs, int ys,
                         int xt, int yt, int pitcht, int depth);

// video-viewport.cpp
void video_viewport_get(video_canvas_t *canvas, viewport_t **viewport,
                        struct geometry_s **geometry);
// Call again after the canvas size or scaling changes; it resizes the window, unless in console or
// melodex mode, and then refreshes the whole picture.
void video_viewport_resize(video_canvas_t *canvas);
void video_viewport_title_set(video_canvas_t *canvas, const char *title);
void video_viewport_title_free(viewport_t *viewport);

// video-resources.cpp, video-cmdline-options.cpp: the chip's video settings and options
int video_resources_init(void);
void video_resources_shutdown(void);
// Returns -1 if a registration fails, with the record already attached to the canvas.
int video_resources_chip_init(const char *chipname, video_canvas_t **canvas,
                              video_chip_cap_t *video_chip_cap);
void video_resources_chip_shutdown(video_canvas_t *canvas);
int video_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap);
void video_resources_update_ui(video_resource_chip_t *video_resource_chip);

// video-color.cpp: colour generation
extern video_canvas_t *video_current_canvas;
extern video_cbm_palette_t vicii_palette;
extern video_cbm_palette_t vicii_palette_old;
// Per palette index (128 entries); 32 bits, as Y * 256 reaches 65536 and ytableh 16.8 M.
extern SDWORD ytable[128];
extern SDWORD ytablel[128];
extern SDWORD ytableh[128];
extern SDWORD cbtable[128];
extern SDWORD crtable[128];
extern DWORD yuv_table[128];
extern DWORD gamma_red[256 * 3];
extern DWORD gamma_grn[256 * 3];
extern DWORD gamma_blu[256 * 3];
extern DWORD gamma_red_fac[256 * 3];
extern DWORD gamma_grn_fac[256 * 3];
extern DWORD gamma_blu_fac[256 * 3];
extern DWORD color_red[256];
extern DWORD color_grn[256];
extern DWORD color_blu[256];

int vicii_color_update_palette(video_canvas_t *canvas);
// Setters treat a negative result as failure and use it to decide whether to restore the old
// value.
int video_color_update_palette(video_canvas_t *canvas);
void video_color_palette_internal(video_canvas_t *canvas, video_cbm_palette_t *cbm_palette);
void video_color_set_canvas(video_canvas_t *canvas);
void video_color_palette_free(struct palette_s *palette);
video_ycbcr_palette_t *video_ycbcr_palette_create(unsigned int num_entries);
void video_ycbcr_palette_free(video_ycbcr_palette_t *p);
void video_calc_gammatable(void);
void video_calc_ycbcrtable(video_ycbcr_palette_t *p);
struct palette_s *video_calc_palette(video_ycbcr_palette_t *p);
void video_convert_ycbcr_to_rgb(video_ycbcr_color_t *src, float sat, float bri, float con,
                                float gam, struct palette_entry_s *dst);
void video_convert_rgb_to_ycbcr(const struct palette_entry_s *src, video_ycbcr_color_t *dst);
float video_gamma(float value, float gamma, float bri, float con);
void video_render_setrawrgb(unsigned int index, DWORD r, DWORD g, DWORD b);
void video_render_initraw(void);

// video-resources-pal.cpp: the colour settings
int video_resources_pal_init(void);

// video-render.cpp: render configuration and renderer entry slots
typedef void (*video_render_func_t)(video_render_config_t *config, const BYTE *src, BYTE *trg,
                                    unsigned int width, unsigned int height, unsigned int xs,
                                    unsigned int ys, unsigned int xt, unsigned int yt,
                                    unsigned int pitchs, unsigned int pitcht, unsigned int depth);
// Call before setting a mode, capabilities or flags of one's own in the configuration.
void video_render_initconfig(video_render_config_t *config);
void video_render_setphysicalcolor(video_render_config_t *config, int index, DWORD color,
                                   int depth);
int video_render_get_fake_pal_state(void);
void video_render_main(video_render_config_t *config, const BYTE *src, BYTE *trg, int width,
                       int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht,
                       int depth);
void video_render_pal_main(video_render_config_t *config, const BYTE *src, BYTE *trg,
                           unsigned int width, unsigned int height, unsigned int xs,
                           unsigned int ys, unsigned int xt, unsigned int yt, unsigned int pitchs,
                           unsigned int pitcht, unsigned int depth);
void video_render_2x2_main(video_render_config_t *config, const BYTE *src, BYTE *trg,
                           unsigned int width, unsigned int height, unsigned int xs,
                           unsigned int ys, unsigned int xt, unsigned int yt, unsigned int pitchs,
                           unsigned int pitcht, unsigned int depth);
// Clips an area of the frame buffer (src_width x src_height pixels) so that the member
// video_render_main would pick for this configuration and depth reads only inside it:
// negative origins and the pixels a member reads around its area are cut off, and the
// PAL work lines bound the width. 0 when something is left to draw, else -1.
int video_render_clip(const video_render_config_t *config, int depth, unsigned int src_width,
                      unsigned int src_height, int *width, int *height, int *xs, int *ys, int *xt,
                      int *yt);
void video_render_pal_init(void);
void video_render_2x2_init(void);
void video_render_palfunc_set(video_render_func_t func);
void video_render_2x2func_set(video_render_func_t func);
void video_render_1x2func_set(video_render_func_t func);
