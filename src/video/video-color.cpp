// Colour generation: the chip's colours as luminance and chroma angle, turned into
// RGB through a YCbCr model with the colour settings, or read from a palette file;
// plus the look-up tables the PAL renderers use.
#include <algorithm>
#include <cmath>
#include <memory>

#include "lib.h"
#include "main.h"
#include "palette.h"
#include "resources.h"
#include "video/video.h"

// Computes the RGB palette a canvas shows and the global tables for the PAL renderers. An update
// fills a temporary YCbCr palette, from the chip's luminance and angle entries or from a loaded
// RGB file, rebuilds the tables from it and gives the canvas a palette to own. The settings in
// video_resources feed both the tables and the calculated palette. The gamma tables copy the raw
// colour components, so video_render_setrawrgb has to run before they are built.
video_resources_t video_resources = {1000, 1000, 1000, 880, 0, 667, 500, 1};
video_canvas_t *video_current_canvas = nullptr;

SDWORD ytable[128];
SDWORD ytablel[128];
SDWORD ytableh[128];
SDWORD cbtable[128];
SDWORD crtable[128];
DWORD yuv_table[128];
// The six gamma tables are indexed by level plus 256, so levels from -256 to 511 each have an
// entry.
DWORD gamma_red[256 * 3];
DWORD gamma_grn[256 * 3];
DWORD gamma_blu[256 * 3];
DWORD gamma_red_fac[256 * 3];
DWORD gamma_grn_fac[256 * 3];
DWORD gamma_blu_fac[256 * 3];
DWORD color_red[256];
DWORD color_grn[256];
DWORD color_blu[256];

namespace {

// Luminances of the later chips; the first chips had only five levels.
video_cbm_color_t vicii_colors[16] = {
    {0.0f, -45.0f, 0, "Black"},
    {256.0f, 157.5f, 0, "White"},
    {74.0f, 112.5f, 1, "Red"},
    {163.0f, 112.5f, -1, "Cyan"},
    {92.0f, -135.0f, -1, "Purple"},
    {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},
    {199.0f, 0.0f, -1, "Yellow"},
    {92.0f, -45.0f, -1, "Orange"},
    {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},
    {74.0f, 112.5f, 0, "Dark Grey"},
    {117.0f, -135.0f, 0, "Medium Grey"},
    {199.0f, -135.0f, 1, "Light Green"},
    {117.0f, 0.0f, 1, "Light Blue"},
    {163.0f, 0.0f, 0, "Light Grey"},
};

// Angles and directions match vicii_colors entry by entry; only the luminances differ. Purple,
// Green and Medium Grey, for instance, all have 128 here and are told apart by chroma alone.
video_cbm_color_t vicii_colors_old[16] = {
    {0.0f, -45.0f, 0, "Black"},
    {256.0f, 157.5f, 0, "White"},
    {56.0f, 112.5f, 1, "Red"},
    {191.0f, 112.5f, -1, "Cyan"},
    {128.0f, -135.0f, -1, "Purple"},
    {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},
    {191.0f, 0.0f, -1, "Yellow"},
    {128.0f, -45.0f, -1, "Orange"},
    {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},
    {56.0f, 112.5f, 0, "Dark Grey"},
    {128.0f, -135.0f, 0, "Medium Grey"},
    {191.0f, -135.0f, 1, "Light Green"},
    {128.0f, 0.0f, 1, "Light Blue"},
    {191.0f, 0.0f, 0, "Light Grey"},
};

// Lets ycbcr_ptr release entries and record together on every return path of the palette update.
struct ycbcr_deleter {
    void operator()(video_ycbcr_palette_t *p) const { video_ycbcr_palette_free(p); }
};
using ycbcr_ptr = std::unique_ptr<video_ycbcr_palette_t, ycbcr_deleter>;

unsigned int clamp_byte(float value) {
    // The fraction is dropped before clamping: 254.9 gives 254, 300.0 gives 255 and -3.0 gives 0.
    const int v = static_cast<int>(value);
    return static_cast<unsigned int>(std::clamp(v, 0, 255));
}

void video_convert_cbm_to_ycbcr(const video_cbm_color_t *src, float basesat, float phase,
                                video_ycbcr_color_t *dst) {
    dst->y = src->luminance;
    // The angle is in degrees and the palette's phase turns all hues alike. Dividing by 0.493111
    // and 0.877283 undoes the U and V scaling, so cb and cr are plain blue-minus-luma and
    // red-minus-luma. Blue with saturation 48 and phase -4.5 gets cb of about 97.0 and cr of about
    // -4.3.
    const double angle = (static_cast<double>(src->angle) + phase) * M_PI / 180.0;
    dst->cb = static_cast<float>(basesat * std::cos(angle) / 0.493111);
    dst->cr = static_cast<float>(basesat * std::sin(angle) / 0.877283);
    // Direction 0 marks a grey, whose angle has no effect. A negative direction is the opposite
    // hue: Yellow shares angle 0 with Blue and gets about -97.0 and 4.3.
    if (src->direction == 0) {
        dst->cb = 0.0f;
        dst->cr = 0.0f;
    } else if (src->direction < 0) {
        dst->cb = -dst->cb;
        dst->cr = -dst->cr;
    }
}

void color_settings(float *sat, float *bri, float *con, float *gam) {
    *sat = static_cast<float>(video_resources.color_saturation) / 1000.0f;
    *bri = static_cast<float>(video_resources.color_brightness - 1000) * 0.128f;
    *con = static_cast<float>(video_resources.color_contrast) / 1000.0f;
    *gam = static_cast<float>(video_resources.color_gamma) / 1000.0f;
}

} // namespace

video_cbm_palette_t vicii_palette = {16, vicii_colors, 48.0f, -4.5f};
video_cbm_palette_t vicii_palette_old = {16, vicii_colors_old, 48.0f, -4.5f};

// The caller owns the result and releases it with video_ycbcr_palette_free. Entries start zeroed,
// and a count of 0 still allocates one so that the pointer is usable.
video_ycbcr_palette_t *video_ycbcr_palette_create(unsigned int num_entries) {
    auto *p = static_cast<video_ycbcr_palette_t *>(lib_malloc(sizeof(video_ycbcr_palette_t)));
    p->num_entries = num_entries;
    p->entries = static_cast<video_ycbcr_color_t *>(
        lib_calloc(num_entries > 0 ? num_entries : 1, sizeof(video_ycbcr_color_t)));
    return p;
}

void video_ycbcr_palette_free(video_ycbcr_palette_t *p) {
    if (p == nullptr) {
        return;
    }
    lib_free(p->entries);
    lib_free(p);
}

float video_gamma(float value, float gamma, float bri, float con) {
    const double x = (static_cast<double>(value) + bri) * con;
    // Brightness can push the level below zero, where a power with a fractional exponent is
    // undefined, so such levels become black first.
    if (x <= 0.0) {
        return 0.0f;
    }
    // Scales the curve so that 255 maps to 255 for any gamma. With neutral brightness and contrast
    // and gamma 0.88, 128 rises to about 139.
    const double factor = std::pow(255.0, 1.0 - gamma);
    const double result = factor * std::pow(x, static_cast<double>(gamma));
    return result < 0.0 ? 0.0f : static_cast<float>(result);
}

void video_convert_ycbcr_to_rgb(video_ycbcr_color_t *src, float sat, float bri, float con,
                                float gam, palette_entry_t *dst) {
    const float y = src->y;
    const float cb = src->cb * sat;
    const float cr = src->cr * sat;
    const float red = y + cr;
    const float blue = y + cb;
    // Solves the luma equation of video_convert_rgb_to_ycbcr for green: 0.1145 / 0.5866 is about
    // 0.1952 and 0.2989 / 0.5866 about 0.5095.
    const float green = y - (0.19519264f * cb) - (0.5095466f * cr);

    dst->red = static_cast<unsigned char>(clamp_byte(video_gamma(red, gam, bri, con)));
    dst->green = static_cast<unsigned char>(clamp_byte(video_gamma(green, gam, bri, con)));
    dst->blue = static_cast<unsigned char>(clamp_byte(video_gamma(blue, gam, bri, con)));
    dst->dither = 0;
    dst->name = nullptr;
}

// The differences use the unrounded luma and are then cut towards zero. Pure red (255, 0, 0) has
// luma 76.2 and is stored as y 76, cb -76 and cr 178.
void video_convert_rgb_to_ycbcr(const palette_entry_t *src, video_ycbcr_color_t *dst) {
    const float y = 0.2989f * src->red + 0.5866f * src->green + 0.1145f * src->blue;
    const int yi = std::clamp(static_cast<int>(y), 0, 255);
    dst->y = static_cast<float>(yi);
    dst->cb = static_cast<float>(static_cast<int>(src->blue - y));
    dst->cr = static_cast<float>(static_cast<int>(src->red - y));
}

// Reads color_red, color_grn and color_blu as they are now; raw colours set later show up only
// after another call.
void video_calc_gammatable(void) {
    float sat, bri, con, gam;
    color_settings(&sat, &bri, &con, &gam);
    const float scan = static_cast<float>(video_resources.pal_scanlineshade) / 1000.0f;
    for (int i = 0; i < 256 * 3; i++) {
        const float v = video_gamma(static_cast<float>(i - 256), gam, bri, con);
        // video_gamma never returns a negative value, so the unsigned cast holds and only the top
        // needs a limit. With neutral settings, gamma 1 and shade 667, level 200 at index 456
        // takes raw colour 200, and 133 for the shaded line.
        const unsigned int plain = std::min(static_cast<unsigned int>(v), 255u);
        const unsigned int shaded = std::min(static_cast<unsigned int>(scan * v), 255u);
        gamma_red[i] = color_red[plain];
        gamma_grn[i] = color_grn[plain];
        gamma_blu[i] = color_blu[plain];
        gamma_red_fac[i] = color_red[shaded];
        gamma_grn_fac[i] = color_grn[shaded];
        gamma_blu_fac[i] = color_blu[shaded];
    }
}

void video_calc_ycbcrtable(video_ycbcr_palette_t *p) {
    // Turns the blur setting into a neighbour weight out of 256. A setting of 500 gives 32, so
    // ytablel holds 32 times y and ytableh 192 times y; two neighbours and the centre add up to
    // 256 at any blur.
    const int blur = video_resources.pal_blur * 64 / 1000;
    const float sat = static_cast<float>(video_resources.color_saturation) * 0.256f;
    // The tables have 128 entries, so colours beyond that are left out of them.
    const unsigned int n = std::min(p->num_entries, 128u);
    for (unsigned int i = 0; i < n; i++) {
        const video_ycbcr_color_t *c = &p->entries[i];
        const int y = static_cast<int>(c->y * 256.0f);
        ytablel[i] = static_cast<SDWORD>(blur * y);
        ytable[i] = static_cast<SDWORD>(y);
        ytableh[i] = static_cast<SDWORD>((256 - 2 * blur) * y);
        cbtable[i] = static_cast<SDWORD>(static_cast<int>(sat * c->cb));
        crtable[i] = static_cast<SDWORD>(static_cast<int>(sat * c->cr));

        // Scaling by 255/256 keeps the top luminance inside a byte: 256 becomes 255, where it
        // would otherwise wrap to 0 in the mask. U and V are centred on 128, and the three are
        // packed as Y, U, V from bit 16 down. The saturation setting is not applied here.
        const DWORD yy = static_cast<DWORD>(c->y * 255.0f / 256.0f + 0.5f) & 0xff;
        const DWORD u =
            static_cast<DWORD>(static_cast<int>(c->cb * 0.493111f * 255.0f / 256.0f + 128.5f)) &
            0xff;
        const DWORD v =
            static_cast<DWORD>(static_cast<int>(c->cr * 0.877283f * 255.0f / 256.0f + 128.5f)) &
            0xff;
        yuv_table[i] = (yy << 16) | (u << 8) | v;
    }
}

// Returns a new palette that the caller owns. Its length is either the number of colours or that
// number squared, so users of the indices must follow the same delay line setting.
palette_t *video_calc_palette(video_ycbcr_palette_t *p) {
    float sat, bri, con, gam;
    color_settings(&sat, &bri, &con, &gam);

    // Pairs are made only for up to 16 colours, which keeps the result within 256 entries.
    if (!video_resources.delayloop_emulation || p->num_entries > 16) {
        palette_t *prgb = palette_create(p->num_entries, nullptr);
        for (unsigned int i = 0; i < p->num_entries; i++) {
            video_convert_ycbcr_to_rgb(&p->entries[i], sat, bri, con, gam, &prgb->entries[i]);
        }
        return prgb;
    }

    // PAL delay line: entry (i, j) has the luma of j and the mean chroma of i and j.
    const unsigned int n = p->num_entries;
    palette_t *prgb = palette_create(n * n, nullptr);
    for (unsigned int i = 0; i < n; i++) {
        for (unsigned int j = 0; j < n; j++) {
            video_ycbcr_color_t mixed;
            mixed.y = p->entries[j].y;
            mixed.cb = (p->entries[i].cb + p->entries[j].cb) * 0.5f;
            mixed.cr = (p->entries[i].cr + p->entries[j].cr) * 0.5f;
            // The first colour of the pair selects the row: with 16 colours, i = 2 and j = 6 land
            // in entry 38.
            video_convert_ycbcr_to_rgb(&mixed, sat, bri, con, gam, &prgb->entries[i * n + j]);
        }
    }
    return prgb;
}

// Stores the pointer without taking ownership, so the chip palette must outlive its use by the
// canvas.
void video_color_palette_internal(video_canvas_t *canvas, video_cbm_palette_t *cbm_palette) {
    canvas->videoconfig->cbm_palette = cbm_palette;
}

// A missing canvas or chip palette is not an error: it returns 0 and leaves everything as it was.
// Otherwise the new palette goes to the canvas, or is freed here on failure.
int video_color_update_palette(video_canvas_t *canvas) {
    if (canvas == nullptr) {
        return 0;
    }
    const video_cbm_palette_t *cbm = canvas->videoconfig->cbm_palette;
    if (cbm == nullptr) {
        return 0;
    }

    palette_t *palette = nullptr;
    ycbcr_ptr ycbcr(video_ycbcr_palette_create(cbm->num_entries));

    if (canvas->videoconfig->external_palette) {
        palette_t *ext = palette_create(cbm->num_entries, nullptr);
        // Loading comes before any table is rebuilt, so a file that fails to load leaves the
        // tables and the canvas palette untouched. In console or melodex mode the load is skipped
        // and the palette stays as created.
        if (!console_mode && !melodex_mode &&
            palette_load(canvas->videoconfig->external_palette_name, ext) < 0) {
            palette_free(ext);
            return -1;
        }
        video_calc_gammatable();
        for (unsigned int i = 0; i < cbm->num_entries; i++) {
            video_convert_rgb_to_ycbcr(&ext->entries[i], &ycbcr->entries[i]);
        }
        video_calc_ycbcrtable(ycbcr.get());
        // The delay line needs mixed pairs, so the loaded colours are replaced by a calculated
        // palette. Without it they go to the canvas exactly as loaded, and the colour settings do
        // not alter them.
        if (video_resources.delayloop_emulation) {
            palette_free(ext);
            palette = video_calc_palette(ycbcr.get());
        } else {
            palette = ext;
        }
    } else {
        video_calc_gammatable();
        for (unsigned int i = 0; i < cbm->num_entries; i++) {
            video_convert_cbm_to_ycbcr(&cbm->entries[i], cbm->saturation, cbm->phase,
                                       &ycbcr->entries[i]);
        }
        video_calc_ycbcrtable(ycbcr.get());
        palette = video_calc_palette(ycbcr.get());
    }

    if (palette == nullptr) {
        return -1;
    }
    const int result = video_canvas_palette_set(canvas, palette);
    if (result < 0) {
        // The canvas kept its old palette; this one stays with us.
        palette_free(palette);
    }
    return result;
}

// Selects the newer luminances when the setting cannot be read, then rebuilds the palette at once.
int vicii_color_update_palette(video_canvas_t *canvas) {
    int new_luminances = 1;
    if (resources_get_value("VICIINewLuminances", &new_luminances) < 0) {
        new_luminances = 1;
    }
    video_color_palette_internal(canvas, new_luminances ? &vicii_palette : &vicii_palette_old);
    return video_color_update_palette(canvas);
}

void video_color_set_canvas(video_canvas_t *canvas) {
    video_current_canvas = canvas;
}

void video_color_palette_free(palette_t *palette) {
    palette_free(palette);
}

// The components are stored as given and later copied unchanged into the gamma tables. Call
// video_render_initraw after the last index to bring those tables up to date; indices above 255
// are ignored.
void video_render_setrawrgb(unsigned int index, DWORD r, DWORD g, DWORD b) {
    if (index > 255) {
        return;
    }
    color_red[index] = r;
    color_grn[index] = g;
    color_blu[index] = b;
}

void video_render_initraw(void) {
    video_calc_gammatable();
}
