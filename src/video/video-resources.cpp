// The chip's video settings (double size and scan, scaling, full screen, palette
// file), registered with the chip's name as prefix according to its capabilities.
#include <cstddef>
#include <cstring>

#include "lib.h"
#include "resources.h"
#include "util.h"
#include "video/video.h"
#include "videoarch.h"

namespace {

// Keeps one settings record per chip and mirrors its values into the render configuration of the
// chip's canvas. video_resources_chip_init creates the record, attaches it to the canvas and
// registers the settings that the capabilities permit. The chip setters receive that record, or a
// mode record pointing to it, as param; they store the value, then refresh, resize, recolour or
// call a front-end hook. The canvas is looked up here through the owner's own pointer at each
// call, so a record follows whatever canvas that pointer holds at the time.
video_canvas_t *chip_canvas(video_resource_chip_t *rc) {
    return rc->canvas != nullptr ? *rc->canvas : nullptr;
}

int set_double_scan_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    rc->double_scan_enabled = static_cast<int>(v);
    canvas->videoconfig->doublescan = rc->double_scan_enabled;
    // Before the canvas is initialized the value is only stored in the record and the
    // configuration; there is no picture to redraw yet.
    if (canvas->initialized) {
        video_canvas_refresh_all(canvas);
    }
    video_resources_update_ui(rc);
    return 0;
}

// Works like the double-scan setter, but a change of scaling also affects the window's size, so
// the viewport is recomputed and the palette rebuilt instead of a plain refresh.
int set_hwscale_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    rc->hwscale_enabled = static_cast<int>(v);
    canvas->videoconfig->hwscale = rc->hwscale_enabled;
    if (canvas->initialized) {
        video_viewport_resize(canvas);
        video_color_update_palette(canvas);
    }
    video_resources_update_ui(rc);
    return 0;
}

int set_scale2x_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    rc->scale2x_enabled = static_cast<int>(v);
    canvas->videoconfig->scale2x = rc->scale2x_enabled;
    if (canvas->initialized) {
        video_canvas_refresh_all(canvas);
    }
    video_resources_update_ui(rc);
    return 0;
}

// Picks the render mode and the doubling flags from the chip's single or double mode, then resizes
// the window if the outcome differs from before. Doubling is decided separately for each axis, so
// a canvas may end up doubled in height only.
int set_double_size_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    video_render_config_t *config = canvas->videoconfig;
    const video_chip_cap_t *cap = rc->video_chip_cap;
    const int val = static_cast<int>(v);

    // Any nonzero value selects the double mode.
    const cap_render_t *mode = val ? &cap->double_mode : &cap->single_mode;
    config->rendermode = static_cast<int>(mode->rmode);

    // The old flags are saved because the resize test further down compares them with the new
    // ones.
    const int old_doublesizex = config->doublesizex;
    const int old_doublesizey = config->doublesizey;
    const unsigned int cw = canvas->draw_buffer->canvas_width;
    const unsigned int ch = canvas->draw_buffer->canvas_height;

    // Doubling across needs a mode at least 2 wide and a canvas within the chip's width limit. A
    // limit of 0 means no limit; with a limit set, a canvas width of 0 counts as not fitting. With
    // a limit of 400 and sizex 2, a width of 384 gives 1 and a width of 720 gives 0.
    config->doublesizex = (mode->sizex >= 2 && (cap->dsize_limit_width == 0 ||
                                                (cw != 0 && cw <= cap->dsize_limit_width)))
                              ? 1
                              : 0;
    // The same rule for the height, with its own limit.
    config->doublesizey = (mode->sizey >= 2 && (cap->dsize_limit_height == 0 ||
                                                (ch != 0 && ch <= cap->dsize_limit_height)))
                              ? 1
                              : 0;

    // An RGB 2x2 mode that cannot double across falls back to 1x2 or 1x1.
    if (config->rendermode == VIDEO_RENDER_RGB_2X2 && !config->doublesizex) {
        // The doubling flags must be settled before this choice: with doublesizey set the mode
        // becomes 1x2, otherwise 1x1.
        config->rendermode = config->doublesizey ? VIDEO_RENDER_RGB_1X2 : VIDEO_RENDER_RGB_1X1;
    }

    if ((rc->double_size_enabled != val || old_doublesizex != config->doublesizex ||
         old_doublesizey != config->doublesizey) &&
        canvas->initialized && canvas->viewport->update_canvas > 0) {
        // Reached only if the setting or one of the flags changed, the canvas is initialized and
        // the viewport accepts updates, so setting the same value again causes no resize.
        video_viewport_resize(canvas);
    }

    // Stored only now, since the test above needs the previous value to detect a change.
    rc->double_size_enabled = val;
    video_resources_update_ui(rc);
    return 0;
}

// The hook that switches the display runs only on an initialized canvas. Before that the wish is
// just recorded, and the result is 0.
int set_fullscreen_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    rc->fullscreen_enabled = static_cast<int>(v);
    if (canvas->initialized && rc->video_chip_cap->fullscreen.enable != nullptr) {
        return rc->video_chip_cap->fullscreen.enable(canvas, rc->fullscreen_enabled);
    }
    return 0;
}

// A front end without a hook for this still gets the value stored, and that counts as success. A
// hook installed here must accept a canvas that is not initialized yet, as only
// set_fullscreen_enabled looks at that flag.
int set_fullscreen_double_size_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    rc->fullscreen_double_size_enabled = static_cast<int>(v);
    if (rc->video_chip_cap->fullscreen.double_size == nullptr) {
        return 0;
    }
    return rc->video_chip_cap->fullscreen.double_size(chip_canvas(rc),
                                                      rc->fullscreen_double_size_enabled);
}

int set_fullscreen_double_scan_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    rc->fullscreen_double_scan_enabled = static_cast<int>(v);
    if (rc->video_chip_cap->fullscreen.double_scan == nullptr) {
        return 0;
    }
    return rc->video_chip_cap->fullscreen.double_scan(chip_canvas(rc),
                                                      rc->fullscreen_double_scan_enabled);
}

int set_fullscreen_device(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    // A nonzero result means the name is the same as the stored one, so the hook is not called
    // again for a device already chosen.
    if (util_string_set(&rc->fullscreen_device, reinterpret_cast<const char *>(v)) != 0) {
        return 0; // unchanged
    }
    if (rc->video_chip_cap->fullscreen.device == nullptr) {
        return 0;
    }
    // The hook gets the record's own string, not the caller's, which need not outlive this call.
    return rc->video_chip_cap->fullscreen.device(chip_canvas(rc), rc->fullscreen_device);
}

// Serves the mode settings of all devices. Its param is a small record naming both the chip and
// the device, because the setter could not otherwise tell which device's setting was changed:
// device 1 writes fullscreen_mode[1] and calls the hook mode[1].
int set_fullscreen_mode(resource_value_t v, void *param) {
    auto *mode = static_cast<video_resource_chip_mode_t *>(param);
    video_resource_chip_t *rc = mode->resource_chip;
    const unsigned int device = mode->device;
    rc->fullscreen_mode[device] = static_cast<int>(v);
    if (rc->video_chip_cap->fullscreen.mode[device] == nullptr) {
        return 0;
    }
    return rc->video_chip_cap->fullscreen.mode[device](chip_canvas(rc),
                                                       rc->fullscreen_mode[device]);
}

// A palette that cannot be made leaves the setting as it was, so the stored value
// never claims a palette the canvas does not show.
int set_palette_file_name(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    // The old name is copied first, because the next call replaces the stored string and a failed
    // rebuild needs it back.
    char *old_name =
        rc->external_palette_name != nullptr ? lib_stralloc(rc->external_palette_name) : nullptr;
    util_string_set(&rc->external_palette_name, reinterpret_cast<const char *>(v));
    // The configuration only borrows this pointer, so it must be set again after each change of
    // the string and before the palette is rebuilt from the canvas. Without this it could point to
    // freed memory.
    canvas->videoconfig->external_palette_name = rc->external_palette_name;
    const int result = video_color_update_palette(canvas);
    if (result < 0 && old_name != nullptr) {
        util_string_set(&rc->external_palette_name, old_name);
        // Putting the old name back replaced the string once more, so the borrowed pointer has to
        // follow again.
        canvas->videoconfig->external_palette_name = rc->external_palette_name;
    }
    lib_free(old_name);
    return result;
}

// Changes the flag in both the record and the configuration before the rebuild, which sees only
// the canvas. On failure both copies return to the old value, so they never disagree, and the
// negative result goes back to the caller.
int set_ext_palette(resource_value_t v, void *param) {
    auto *rc = static_cast<video_resource_chip_t *>(param);
    video_canvas_t *canvas = chip_canvas(rc);
    const int old_value = rc->external_palette_enabled;
    rc->external_palette_enabled = static_cast<int>(v);
    canvas->videoconfig->external_palette = static_cast<unsigned int>(rc->external_palette_enabled);
    const int result = video_color_update_palette(canvas);
    if (result < 0) {
        rc->external_palette_enabled = old_value;
        canvas->videoconfig->external_palette = static_cast<unsigned int>(old_value);
    }
    return result;
}

// Registers one row with the built name chipname + suffix.
int register_chip_resource(const char *chipname, const char *suffix, resource_type_t type,
                           resource_value_t factory, void *value_ptr, resource_set_func_t *func,
                           void *param) {
    // The built name and the row array exist only during this call, so nothing may keep a pointer
    // to either of them. The value pointer and param, by contrast, are used later by the setters
    // and must outlive the registration.
    char *name = util_concat(chipname, suffix, NULL);
    const resource_t rows[] = {
        {name, type, factory, value_ptr, func, param},
        RESOURCE_LIST_END,
    };
    const int result = resources_register(rows);
    lib_free(name);
    return result;
}

// "UseXSync": whether the desktop display waits for each drawn frame to reach the screen;
// only the VIC-II menu reads or sets it.
int use_xsync = 0;

int set_use_xsync(resource_value_t v, void *param) {
    (void)param;
    // Any nonzero value is stored as 1.
    use_xsync = v ? 1 : 0;
    return 0;
}

const resource_t resources[] = {{"UseXSync", RES_INTEGER, 0, &use_xsync, set_use_xsync, nullptr},
                                RESOURCE_LIST_END};

} // namespace

// Registers the setting common to all chips first and then the front end's own; if the first step
// fails, the second is not tried.
int video_resources_init(void) {
    if (resources_register(resources) < 0) {
        return -1;
    }
    return video_arch_resources_init();
}

void video_resources_shutdown(void) {
    video_arch_resources_shutdown();
}

// Must run after the canvas has its videoconfig, and before anything relies on the chip's
// settings. Returns -1 at the first registration that fails; the record stays attached to the
// canvas, where video_resources_chip_shutdown finds it.
int video_resources_chip_init(const char *chipname, video_canvas_t **canvas,
                              video_chip_cap_t *video_chip_cap) {
    // Zeroed memory makes the string pointers start as null and the switches as 0.
    auto *rc = static_cast<video_resource_chip_t *>(lib_calloc(1, sizeof(video_resource_chip_t)));
    (*canvas)->video_resource_chip = rc;
    rc->canvas = canvas;
    rc->video_chip_cap = video_chip_cap;

    video_render_config_t *config = (*canvas)->videoconfig;
    // The defaults have to come first, or they could overwrite the render mode, capabilities and
    // doubling flags set below.
    video_render_initconfig(config);
    config->rendermode = static_cast<int>(video_chip_cap->single_mode.rmode);
    config->cap = video_chip_cap;
    // The chip starts in its single mode, yet that mode may itself be two pixels wide or high, so
    // the flags follow its sizes and not the setting's name.
    if (video_chip_cap->single_mode.sizex > 1) {
        config->doublesizex = 1;
    }
    if (video_chip_cap->single_mode.sizey > 1) {
        config->doublesizey = 1;
    }

    // A capability that is off skips the registration through the short-circuit, so the setting
    // does not exist for that chip and this is not an error.
    if (video_chip_cap->dscan_allowed &&
        register_chip_resource(chipname, "DoubleScan", RES_INTEGER, 1, &rc->double_scan_enabled,
                               set_double_scan_enabled, rc) < 0) {
        return -1;
    }
    if (video_chip_cap->hwscale_allowed &&
        register_chip_resource(chipname, "HwScale", RES_INTEGER, 0, &rc->hwscale_enabled,
                               set_hwscale_enabled, rc) < 0) {
        return -1;
    }
    if (video_chip_cap->scale2x_allowed &&
        register_chip_resource(chipname, "Scale2x", RES_INTEGER, 0, &rc->scale2x_enabled,
                               set_scale2x_enabled, rc) < 0) {
        return -1;
    }
    if (video_chip_cap->dsize_allowed &&
        register_chip_resource(chipname, "DoubleSize", RES_INTEGER,
                               static_cast<resource_value_t>(video_chip_cap->dsize_default),
                               &rc->double_size_enabled, set_double_size_enabled, rc) < 0) {
        return -1;
    }

    const cap_fullscreen_t *fs = &video_chip_cap->fullscreen;
    // A front end that reports no full-screen devices gets none of the full-screen settings.
    if (fs->device_num > 0) {
        // The name, hook and mode arrays hold FULLSCREEN_MAXDEV entries, so a larger count is cut:
        // 5 reported devices give 3 mode settings.
        const unsigned int devices = fs->device_num < static_cast<unsigned int>(FULLSCREEN_MAXDEV)
                                         ? fs->device_num
                                         : FULLSCREEN_MAXDEV;
        if (register_chip_resource(chipname, "Fullscreen", RES_INTEGER, 0, &rc->fullscreen_enabled,
                                   set_fullscreen_enabled, rc) < 0 ||
            register_chip_resource(chipname, "FullscreenDoubleSize", RES_INTEGER, 0,
                                   &rc->fullscreen_double_size_enabled,
                                   set_fullscreen_double_size_enabled, rc) < 0 ||
            register_chip_resource(chipname, "FullscreenDoubleScan", RES_INTEGER, 0,
                                   &rc->fullscreen_double_scan_enabled,
                                   set_fullscreen_double_scan_enabled, rc) < 0 ||
            register_chip_resource(chipname, "FullscreenDevice", RES_STRING,
                                   reinterpret_cast<resource_value_t>(
                                       fs->device_name[0] != nullptr ? fs->device_name[0] : ""),
                                   &rc->fullscreen_device, set_fullscreen_device, rc) < 0) {
            return -1;
        }
        for (unsigned int i = 0; i < devices; i++) {
            // The parameter records live as long as the registry's rows.
            auto *mode = static_cast<video_resource_chip_mode_t *>(
                lib_malloc(sizeof(video_resource_chip_mode_t)));
            mode->resource_chip = rc;
            mode->device = i;
            // The device's name goes between the chip's name and the ending: chip "A" with device
            // "B" gives "ABFullscreenMode". A device without a name adds nothing, giving
            // "AFullscreenMode".
            char *suffix = util_concat(fs->device_name[i] != nullptr ? fs->device_name[i] : "",
                                       "FullscreenMode", NULL);
            const int result =
                register_chip_resource(chipname, suffix, RES_INTEGER, 0, &rc->fullscreen_mode[i],
                                       set_fullscreen_mode, mode);
            lib_free(suffix);
            if (result < 0) {
                return -1;
            }
        }
    }

    // A string setting needs a real string as its default, so a missing palette name becomes an
    // empty one.
    const char *palette_name = video_chip_cap->external_palette_name != nullptr
                                   ? video_chip_cap->external_palette_name
                                   : "";
    if (register_chip_resource(chipname, "PaletteFile", RES_STRING,
                               reinterpret_cast<resource_value_t>(palette_name),
                               &rc->external_palette_name, set_palette_file_name, rc) < 0) {
        return -1;
    }

    if (video_chip_cap->internal_palette_allowed) {
        if (register_chip_resource(chipname, "ExternalPalette", RES_INTEGER, 0,
                                   &rc->external_palette_enabled, set_ext_palette, rc) < 0) {
            return -1;
        }
    } else {
        // A chip without an internal palette has no choice to offer, so no setting is registered.
        // The flag is switched on directly in both places, because no setter will ever copy it to
        // the configuration.
        rc->external_palette_enabled = 1;
        config->external_palette = 1;
    }
    return 0;
}

// Needs the canvas and its videoconfig still alive, so it must run before they are freed. A second
// call finds no record and returns at once.
void video_resources_chip_shutdown(video_canvas_t *canvas) {
    video_resource_chip_t *rc = canvas->video_resource_chip;
    if (rc == nullptr) {
        return;
    }
    lib_free(rc->external_palette_name);
    lib_free(rc->fullscreen_device);
    lib_free(rc);
    canvas->video_resource_chip = nullptr;
    // This pointer was borrowed from the record's string freed above, so it must not be left
    // behind.
    canvas->videoconfig->external_palette_name = nullptr;
}

void video_resources_update_ui(video_resource_chip_t *video_resource_chip) {
    // A hook for desktop menus; the handheld has none.
    if (video_resource_chip->video_chip_cap->palemulation_allowed) {
        int pal_emulation = 0;
        resources_get_value("PALEmulation", &pal_emulation);
    }
}
