// The PNG image writer (libpng): 8-bit RGBA, opaque. Every function that calls into
// libpng sets its own recovery point, so a libpng error always returns to a live frame.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "gfxoutputdrv/gfxoutput.h"
#include "lib.h"
#include "log.h"
#include "screenshot.h"
#include "util.h"

namespace {

// The record holds libpng's pointers as void *, which lets gfxoutput.h do without png.h. This and
// info_of give them their type back, null included.
png_structp png_of(gfxoutputdrv_data_t *sdata) {
    return static_cast<png_structp>(sdata->png_ptr);
}

png_infop info_of(gfxoutputdrv_data_t *sdata) {
    return static_cast<png_infop>(sdata->info_ptr);
}

// Releases everything of an open file; the file is closed without checking, for the
// failure paths.
void pngdrv_data_free(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    if (sdata == nullptr) {
        return;
    }
    // Each part is tested because pngdrv_open can fail at several steps, and the zeroed record
    // leaves null whatever was not reached. pngdrv_close clears png_ptr and fd as it releases
    // them, so neither is released twice.
    if (sdata->png_ptr != nullptr) {
        png_structp png_ptr = png_of(sdata);
        png_infop info_ptr = info_of(sdata);
        png_destroy_write_struct(&png_ptr, info_ptr != nullptr ? &info_ptr : nullptr);
    }
    if (sdata->fd != nullptr) {
        fclose(sdata->fd);
    }
    lib_free(sdata->ext_filename);
    lib_free(sdata->data);
    lib_free(sdata);
    screenshot->gfxoutputdrv_data = nullptr;
}

// The message is logged before pngdrv_data_free releases the file name it prints. The result is -1
// in every case, so callers return it directly.
int pngdrv_fail(screenshot_t *screenshot, const char *what) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    log_error(LOG_DEFAULT, "PNG: %s `%s'.", what,
              sdata != nullptr && sdata->ext_filename != nullptr ? sdata->ext_filename : "");
    pngdrv_data_free(screenshot);
    return -1;
}

// The libpng calls of opening a file, under their own recovery point. Nothing that
// lives past a longjmp is changed between setjmp and the calls.
int pngdrv_open_png(screenshot_t *screenshot, gfxoutputdrv_data_t *sdata) {
    png_structp png_ptr = png_of(sdata);
    png_infop info_ptr = info_of(sdata);
    // setjmp first answers 0; a libpng error in the calls below comes back here with a nonzero
    // value. Cleaning up is left to pngdrv_open.
    if (setjmp(png_jmpbuf(png_ptr))) {
        return -1;
    }
    png_init_io(png_ptr, sdata->fd);
    png_set_compression_level(png_ptr, 9);
    png_set_IHDR(png_ptr, info_ptr, screenshot->width, screenshot->height, 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The header is written from info_ptr, so png_set_IHDR has to come first, and rows can only
    // follow it.
    png_write_info(png_ptr, info_ptr);
    // The converter's fourth byte is 0; stored inverted it reads as opaque.
    png_set_invert_alpha(png_ptr);
    return 0;
}

int pngdrv_write_row(gfxoutputdrv_data_t *sdata) {
    png_structp png_ptr = png_of(sdata);
    if (setjmp(png_jmpbuf(png_ptr))) {
        return -1;
    }
    png_write_row(png_ptr, sdata->data);
    return 0;
}

int pngdrv_write_end(gfxoutputdrv_data_t *sdata) {
    png_structp png_ptr = png_of(sdata);
    if (setjmp(png_jmpbuf(png_ptr))) {
        return -1;
    }
    png_write_end(png_ptr, info_of(sdata));
    return 0;
}

int pngdrv_open(screenshot_t *screenshot, const char *filename) {
    // This check and the next run before anything is allocated, so they return without
    // pngdrv_fail.
    if (screenshot->palette == nullptr) {
        log_error(LOG_DEFAULT, "PNG: no palette given.");
        return -1;
    }
    if (screenshot->width == 0 || screenshot->height == 0) {
        log_error(LOG_DEFAULT, "PNG: empty image.");
        return -1;
    }

    auto *sdata = static_cast<gfxoutputdrv_data_t *>(lib_calloc(1, sizeof(gfxoutputdrv_data_t)));
    // Attached to the screenshot at once, because pngdrv_fail finds what it has to release through
    // it.
    screenshot->gfxoutputdrv_data = sdata;

    png_structp png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_ptr == nullptr) {
        return pngdrv_fail(screenshot, "cannot start libpng for");
    }
    // Stored before the next step, so that a failure there still destroys it.
    sdata->png_ptr = png_ptr;
    png_infop info_ptr = png_create_info_struct(png_ptr);
    if (info_ptr == nullptr) {
        return pngdrv_fail(screenshot, "cannot start libpng for");
    }
    sdata->info_ptr = info_ptr;

    sdata->ext_filename = util_add_extension_const(filename, png_drv.default_extension);
    // Created only after both libpng records exist; a failed libpng start therefore leaves an
    // existing file of that name as it was.
    sdata->fd = fopen(sdata->ext_filename, "wb");
    if (sdata->fd == nullptr) {
        return pngdrv_fail(screenshot, "cannot create");
    }

    // Four bytes a pixel: a width of 384 takes 1536 bytes.
    sdata->data = static_cast<BYTE *>(lib_malloc(4 * static_cast<size_t>(screenshot->width)));
    sdata->line = 0;

    if (pngdrv_open_png(screenshot, sdata) < 0) {
        return pngdrv_fail(screenshot, "cannot write to");
    }
    return 0;
}

int pngdrv_write(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    // line counts the rows written and is also the next row to convert. With a height of 200, rows
    // 0 to 199 are accepted and a further call is refused.
    if (sdata == nullptr || sdata->line >= screenshot->height) {
        return -1;
    }
    // A byte the converter leaves alone is then 0, which in the alpha position is stored as 255.
    std::memset(sdata->data, 0, 4 * static_cast<size_t>(screenshot->width));
    screenshot->convert_line(screenshot, sdata->data, sdata->line, SCREENSHOT_MODE_RGB32);
    // A failed row is not counted and nothing is released here. line stays below height, which
    // makes pngdrv_close fail and clean up.
    if (pngdrv_write_row(sdata) < 0) {
        return -1;
    }
    sdata->line++;
    return 0;
}

int pngdrv_close(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    if (sdata == nullptr) {
        return -1;
    }
    int result = 0;
    // The order of the tests matters: the end of the PNG is written only if all rows were, and
    // libpng is not asked to finish a short image.
    if (sdata->line != screenshot->height || pngdrv_write_end(sdata) < 0) {
        result = -1;
    }
    png_structp png_ptr = png_of(sdata);
    png_infop info_ptr = info_of(sdata);
    png_destroy_write_struct(&png_ptr, &info_ptr);
    sdata->png_ptr = nullptr;
    sdata->info_ptr = nullptr;

    FILE *fd = sdata->fd;
    sdata->fd = nullptr;
    // Buffered bytes may reach the disk only now, so a full disk can first show here. fd is
    // cleared beforehand because the stream is gone even if fclose fails.
    if (fclose(fd) != 0) {
        result = -1;
    }
    if (result < 0) {
        return pngdrv_fail(screenshot, "cannot write to");
    }
    pngdrv_data_free(screenshot);
    return 0;
}

int pngdrv_save(screenshot_t *screenshot, const char *filename) {
    if (pngdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    for (unsigned int i = 0; i < screenshot->height; i++) {
        if (pngdrv_write(screenshot) < 0) {
            break; // the close below reports the short image
        }
    }
    // Close is needed after a failed write too, as it releases the record that pngdrv_write leaves
    // in place.
    return pngdrv_close(screenshot) < 0 ? -1 : 0;
}

} // namespace

// The last field, record, is null: this writer offers no such operation.
gfxoutputdrv_t png_drv = {"PNG",        "PNG screenshot", "png",       pngdrv_open,
                          pngdrv_close, pngdrv_write,     pngdrv_save, nullptr};

void gfxoutput_init_png(void) {
    gfxoutput_register(&png_drv);
}
