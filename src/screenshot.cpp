// Screenshots: describes the current frame and hands it to a named image writer; a
// writer that can record gets every frame until the recording is stopped.
#include "screenshot.h"

#include <cstring>
#include <vector>

#include "gfxoutputdrv/gfxoutput.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "palette.h"
#include "ui.h"
#include "video/render.h"
#include "video/video.h"

namespace {

// LOG_ERR doubles as the "not opened yet" mark that screenshot_init() tests before opening the
// log.
log_t screenshot_log = LOG_ERR;

// A non-null driver is what "recording" means to the rest of the code. The canvas is set along
// with it in screenshot_save() and is where screenshot_record() takes each further frame from.
gfxoutputdrv_t *recording_driver = nullptr;
struct video_canvas_s *recording_canvas = nullptr;

// The flag and canvas are noted by screenshot_prepare_reopen(). The two names are heap copies
// owned here, taken when a recording starts and released through reopen_forget().
int reopen = 0;
char *reopen_recording_drivername = nullptr;
char *reopen_filename = nullptr;
struct video_canvas_s *reopen_recording_canvas = nullptr;

void reopen_forget(void) {
    lib_free(reopen_recording_drivername);
    lib_free(reopen_filename);
    // Nulling the pointers keeps a second call from freeing the same blocks again, and marks for
    // screenshot_try_reopen() that there is nothing to reopen.
    reopen_recording_drivername = nullptr;
    reopen_filename = nullptr;
}

} // namespace

int screenshot_init(void) {
    // The log is opened on the first call only; the recording state below is reset on every call,
    // without calling a writer's close hook.
    if (screenshot_log == LOG_ERR) {
        screenshot_log = log_open("Screenshot");
    }
    recording_driver = nullptr;
    recording_canvas = nullptr;
    reopen = 0;
    reopen_forget();
    reopen_recording_canvas = nullptr;
    return 0;
}

// Writers reach this through convert_line, one image line at a time. The caller provides `data`:
// width bytes in palette mode, width * 4 bytes in RGB32 mode. On a bad line, frame or mode an
// error is logged and `data` stays unwritten.
void screenshot_line_data(screenshot_t *screenshot, BYTE *data, unsigned int line,
                          unsigned int mode) {
    // Lines are counted from 0, so `height` itself is already past the image.
    if (line >= screenshot->height) {
        log_error(screenshot_log, "Invalild line `%i' request.", static_cast<int>(line));
        return;
    }
    if (screenshot->draw_buffer == nullptr || screenshot->palette == nullptr ||
        screenshot->palette->num_entries == 0 || screenshot->color_map == nullptr) {
        log_error(screenshot_log, "No frame to convert.");
        return;
    }

    const size_t row = static_cast<size_t>(screenshot->size_height) * (line + screenshot->y_offset);
    const BYTE *line_base = screenshot->draw_buffer + row * screenshot->draw_buffer_line_size;
    const palette_entry_t *entries = screenshot->palette->entries;
    const unsigned int num_entries = screenshot->palette->num_entries;

    // The frame-buffer values of the line. With PAL emulation the palette holds 16 x 16
    // colour pairs: a pixel is the pair it forms with its up-left neighbour (the fake-PAL
    // member over an identity table), or with itself where there is no neighbour.
    std::vector<BYTE> values(screenshot->width);
    const bool pairs = video_render_get_fake_pal_state() && num_entries >= 256;
    // The renderer reads the pixel above and to the left, so row 0 and column 0 must take the
    // other branch or it would read outside the buffer. It also steps by single pixels, hence the
    // test for repeat factors of 1.
    if (pairs && screenshot->size_width == 1 && screenshot->size_height == 1 && row > 0 &&
        screenshot->x_offset > 0) {
        render_08_1x1_08(render_identity_08.data(), screenshot->draw_buffer, values.data(),
                         screenshot->width, 1, screenshot->x_offset, static_cast<unsigned int>(row),
                         0, 0, screenshot->draw_buffer_line_size, screenshot->width);
    } else {
        for (unsigned int i = 0; i < screenshot->width; i++) {
            const BYTE v = line_base[i * screenshot->size_width + screenshot->x_offset];
            // Multiplying by 17 puts the same colour in both nibbles, the pair of a pixel with
            // itself: colour 5 becomes 85, which is 0x55.
            values[i] = pairs ? static_cast<BYTE>((v & 15) * 17) : v;
        }
    }

    switch (mode) {
    case SCREENSHOT_MODE_PALETTE:
        for (unsigned int i = 0; i < screenshot->width; i++) {
            data[i] = screenshot->color_map[values[i]];
        }
        break;
    case SCREENSHOT_MODE_RGB32:
        for (unsigned int i = 0; i < screenshot->width; i++) {
            unsigned int index = screenshot->color_map[values[i]];
            // A mapped value beyond the palette falls back to entry 0, so `entries` is not read
            // past its end.
            if (index >= num_entries) {
                index = 0;
            }
            data[i * 4] = entries[index].red;
            data[i * 4 + 1] = entries[index].green;
            data[i * 4 + 2] = entries[index].blue;
            data[i * 4 + 3] = 0;
        }
        break;
    default:
        log_error(screenshot_log, "Invalid mode %i.", static_cast<int>(mode));
        break;
    }
}

// With a driver the frame is saved under `filename`; with a null driver it goes to the running
// recording, and the result is -1 if there is none that can record. The caller must already have
// filled in the geometry, palette and buffer.
int screenshot_save_core(screenshot_t *screenshot, gfxoutputdrv_t *drv, const char *filename) {
    // Every shown line, the last one included.
    screenshot->width = screenshot->max_width & ~3u;
    screenshot->height =
        screenshot->last_displayed_line >= screenshot->first_displayed_line
            ? screenshot->last_displayed_line - screenshot->first_displayed_line + 1
            : 0;
    screenshot->y_offset = screenshot->first_displayed_line;

    // The map starts as zeros, so values without a palette entry show as colour 0; the loop then
    // maps each existing entry to itself, up to the 256 values a byte can hold.
    screenshot->color_map = static_cast<BYTE *>(lib_calloc(256, 1));
    if (screenshot->palette != nullptr) {
        const unsigned int n =
            screenshot->palette->num_entries < 256 ? screenshot->palette->num_entries : 256;
        for (unsigned int i = 0; i < n; i++) {
            screenshot->color_map[i] = static_cast<BYTE>(i);
        }
    }
    // This must be set before the driver is called, since the writer fetches its pixels through
    // it.
    screenshot->convert_line = screenshot_line_data;

    int result = 0;
    if (drv != nullptr) {
        if (drv->save(screenshot, filename) < 0) {
            log_error(screenshot_log, "Saving failed...");
            result = -1;
        }
    } else if (recording_driver != nullptr && recording_driver->record != nullptr) {
        if (recording_driver->record(screenshot) < 0) {
            log_error(screenshot_log, "Recording failed...");
            result = -1;
        }
    } else {
        result = -1;
    }
    // The map lives only for this one save or record call, so a writer must not keep the pointer
    // for later frames.
    lib_free(screenshot->color_map);
    screenshot->color_map = nullptr;
    return result;
}

int screenshot_save(const char *drvname, const char *filename, struct video_canvas_s *canvas) {
    gfxoutputdrv_t *drv = gfxoutput_get_driver(drvname);
    if (drv == nullptr) {
        return -1;
    }
    // Only the driver that is already recording is refused. A writer without a record hook can
    // still save single pictures meanwhile and leaves the recording state alone.
    if (recording_driver == drv) {
        ui_error("Sorry. Multiple recording is not supported.");
        return -1;
    }

    screenshot_t screenshot;
    std::memset(&screenshot, 0, sizeof(screenshot));
    if (machine_screenshot(&screenshot, canvas) < 0) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }

    if (drv->record != nullptr) {
        recording_driver = drv;
        recording_canvas = canvas;
        reopen_forget();
        reopen_recording_drivername = lib_stralloc(drvname);
        reopen_filename = lib_stralloc(filename);
    }
    return screenshot_save_core(&screenshot, drv, filename);
}

// Having no recording counts as success, so this can be called for each frame without asking
// first.
int screenshot_record(void) {
    if (recording_driver == nullptr) {
        return 0;
    }
    if (recording_canvas == nullptr) {
        log_error(screenshot_log, "Canvas is unknown.");
        return -1;
    }
    screenshot_t screenshot;
    std::memset(&screenshot, 0, sizeof(screenshot));
    if (machine_screenshot(&screenshot, recording_canvas) < 0) {
        log_error(screenshot_log, "Retrieving screen geometry failed.");
        return -1;
    }
    return screenshot_save_core(&screenshot, nullptr, nullptr);
}

void screenshot_stop_recording(void) {
    if (recording_driver != nullptr && recording_driver->close != nullptr) {
        // The writer's own state was kept with the frames it recorded; no frame is passed.
        screenshot_t screenshot;
        std::memset(&screenshot, 0, sizeof(screenshot));
        recording_driver->close(&screenshot);
    }
    recording_driver = nullptr;
    recording_canvas = nullptr;
    // A stopped recording is not reopened after a snapshot either.
    reopen_forget();
}

int screenshot_is_recording(void) {
    return recording_driver != nullptr ? 1 : 0;
}

// Only the flag and the canvas are noted here; the driver and file names have been held since the
// recording began.
void screenshot_prepare_reopen(void) {
    reopen = screenshot_is_recording();
    reopen_recording_canvas = recording_canvas;
}

void screenshot_try_reopen(void) {
    if (reopen && reopen_recording_drivername != nullptr && reopen_filename != nullptr) {
        // Copies are passed because screenshot_save() may call reopen_forget(), which would free
        // the stored strings while they are still in use as its arguments.
        char *drvname = lib_stralloc(reopen_recording_drivername);
        char *filename = lib_stralloc(reopen_filename);
        screenshot_save(drvname, filename, reopen_recording_canvas);
        lib_free(drvname);
        lib_free(filename);
    }
    // The request is used up whatever the outcome; another reopen needs
    // screenshot_prepare_reopen() first.
    reopen = 0;
}
