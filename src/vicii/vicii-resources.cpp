// VIC-II settings: the collision switches and the luminance table, after the
// chip-prefixed raster and video settings.
#include "vicii/viciitypes.h"

#include "raster/raster.h"
#include "resources.h"
#include "video/video.h"
#include "videoarch.h"

// Keeps the collision and luminance settings and connects them to the resource system, whose
// setters store new values in this structure. Initialization describes the video capabilities
// first, passes them to the shared raster registration, and adds the local settings only when that
// has succeeded.
vicii_resources_t vicii_resources;

namespace {

// Has to last as long as the program, because vicii keeps a pointer to it.
video_chip_cap_t video_chip_cap;

int set_sprite_sprite_collisions_enabled(resource_value_t v, void *) {
    vicii_resources.sprite_sprite_collisions_enabled = static_cast<int>(v);
    return 0;
}

int set_sprite_background_collisions_enabled(resource_value_t v, void *) {
    vicii_resources.sprite_background_collisions_enabled = static_cast<int>(v);
    return 0;
}

// The value is stored before the palette is rebuilt from it, and a failed rebuild is reported to
// the caller with the new value already in place.
int set_new_luminances(resource_value_t v, void *) {
    vicii_resources.new_luminances = static_cast<int>(v);
    return vicii_color_update_palette(vicii.raster.canvas);
}

// Each entry starts from a factory value of 1, and the list must finish with the end marker.
const resource_t resources_int[] = {
    {"VICIICheckSsColl", RES_INTEGER, 1, &vicii_resources.sprite_sprite_collisions_enabled,
     set_sprite_sprite_collisions_enabled, nullptr},
    {"VICIICheckSbColl", RES_INTEGER, 1, &vicii_resources.sprite_background_collisions_enabled,
     set_sprite_background_collisions_enabled, nullptr},
    {"VICIINewLuminances", RES_INTEGER, 1, &vicii_resources.new_luminances, set_new_luminances,
     nullptr},
    RESOURCE_LIST_END};

void fill_video_chip_cap(void) {
    video_chip_cap.dsize_allowed = 1;
    video_chip_cap.dsize_default = 0;
    video_chip_cap.dsize_limit_width = 0;
    video_chip_cap.dsize_limit_height = 0;
    video_chip_cap.dscan_allowed = 1;
    video_chip_cap.hwscale_allowed = 1;
    video_chip_cap.scale2x_allowed = 1;
    video_chip_cap.internal_palette_allowed = 1;
    video_chip_cap.palemulation_allowed = 1;
    video_chip_cap.external_palette_name = "default";
    video_chip_cap.single_mode = {1, 1, VIDEO_RENDER_PAL_1X1};
    video_chip_cap.double_mode = {2, 2, VIDEO_RENDER_PAL_2X2};
    fullscreen_capability(&video_chip_cap.fullscreen);
}

} // namespace

int vicii_resources_init(void) {
    // Filled before the registration below, which receives the structure.
    fill_video_chip_cap();
    vicii.video_chip_cap = &video_chip_cap;

    if (raster_resources_chip_init("VICII", &vicii.raster, &video_chip_cap) < 0) {
        return -1;
    }
    return resources_register(resources_int);
}
