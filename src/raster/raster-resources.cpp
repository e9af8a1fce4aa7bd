// The chip-prefixed video-cache setting and its two options.
#include <cstddef>

#include "cmdline.h"
#include "lib.h"
#include "raster/raster.h"
#include "resources.h"
#include "util.h"
#include "video/video.h"

namespace {

// Ties a chip's video-cache setting to its raster, as a registered resource and as a pair of
// command-line options that set this resource. raster_resources_chip_init allocates the record
// holding the value and hands it to the resource as its parameter, so each change arrives here and
// goes on to raster_enable_cache. The record must live as long as the resource can be set.
int set_video_cache_enabled(resource_value_t v, void *param) {
    auto *rc = static_cast<raster_resource_chip_t *>(param);
    const int value = static_cast<int>(v);
    // A negative value keeps the stored setting but still applies it: with 1 stored, -1 enables
    // the cache again and forces a repaint.
    if (value >= 0) {
        rc->video_cache_enabled = value;
    }
    raster_enable_cache(rc->raster, rc->video_cache_enabled);
    return 0;
}

} // namespace

int raster_resources_chip_init(const char *chipname, raster_t *raster,
                               video_chip_cap_t *video_chip_cap) {
    auto *rc = static_cast<raster_resource_chip_t *>(lib_calloc(1, sizeof(raster_resource_chip_t)));
    rc->raster = raster;
    // Attached before anything can fail, so raster_resources_chip_shutdown can free the record
    // after an error too.
    raster->raster_resource_chip = rc;

    char *name = util_concat(chipname, "VideoCache", NULL);
    const resource_t resources[] = {
        {name, RES_INTEGER, 1, &rc->video_cache_enabled, set_video_cache_enabled, rc},
        RESOURCE_LIST_END,
    };

    // raster_init refuses a raster without a canvas, so this function has to run before it.
    raster->canvas = video_canvas_init();

    const int result = resources_register(resources);
    lib_free(name);
    if (result < 0) {
        return -1;
    }
    return video_resources_chip_init(chipname, &raster->canvas, video_chip_cap) < 0 ? -1 : 0;
}

void raster_resources_chip_shutdown(raster_t *raster) {
    // The canvas must still exist for the video settings to be released, which is why
    // raster_shutdown calls this before destroying it.
    if (raster->canvas != nullptr) {
        video_resources_chip_shutdown(raster->canvas);
    }
    lib_free(raster->raster_resource_chip);
    raster->raster_resource_chip = nullptr;
}

// Minus turns the cache on and plus turns it off. For the chip name "Chip" the options are
// "-Chipvcache" and "+Chipvcache", both acting on "ChipVideoCache", which must match the name
// built in raster_resources_chip_init.
int raster_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap) {
    char *on_name = util_concat("-", chipname, "vcache", NULL);
    char *off_name = util_concat("+", chipname, "vcache", NULL);
    char *resource = util_concat(chipname, "VideoCache", NULL);
    const cmdline_option_t options[] = {
        {on_name, SET_RESOURCE, 0, nullptr, nullptr, resource, 1, nullptr,
         "Enable the video cache"},
        {off_name, SET_RESOURCE, 0, nullptr, nullptr, resource, 0, nullptr,
         "Disable the video cache"},
        CMDLINE_LIST_END,
    };
    const int result = cmdline_register_options(options);
    lib_free(on_name);
    lib_free(off_name);
    lib_free(resource);
    if (result < 0) {
        return -1;
    }
    return video_cmdline_options_chip_init(chipname, video_chip_cap) < 0 ? -1 : 0;
}
