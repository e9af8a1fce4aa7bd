// VIC-II command-line options, after the chip-prefixed raster and video options.
#include "vicii/viciitypes.h"

#include "cmdline.h"
#include "raster/raster.h"

namespace {

// Registers the chip's switches with the emulator's command line, each one tied to a named
// resource. The table pairs a "-" and a "+" spelling that store a fixed 1 or 0, while the four
// palette options take their value from the next argument. The init function adds the shared
// raster options first, then this table, and reports failure to its caller.
const cmdline_option_t cmdline_options[] = {
    {"-VICIIchecksb", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSbColl", 1, nullptr,
     "Enable sprite-background collision registers"},
    {"+VICIIchecksb", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSbColl", 0, nullptr,
     "Disable sprite-background collision registers"},
    {"-VICIIcheckss", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSsColl", 1, nullptr,
     "Enable sprite-sprite collision registers"},
    {"+VICIIcheckss", SET_RESOURCE, 0, nullptr, nullptr, "VICIICheckSsColl", 0, nullptr,
     "Disable sprite-sprite collision registers"},
    {"-newluminance", SET_RESOURCE, 0, nullptr, nullptr, "VICIINewLuminances", 1, nullptr,
     "Use new luminances"},
    {"+newluminance", SET_RESOURCE, 0, nullptr, nullptr, "VICIINewLuminances", 0, nullptr,
     "Use old luminances"},
    {"-saturation", SET_RESOURCE, 1, nullptr, nullptr, "ColorSaturation", 0, "<0-2000>",
     "Set saturation of internal calculated palette [1000]"},
    {"-contrast", SET_RESOURCE, 1, nullptr, nullptr, "ColorContrast", 0, "<0-2000>",
     "Set contrast of internal calculated palette [1000]"},
    {"-brightness", SET_RESOURCE, 1, nullptr, nullptr, "ColorBrightness", 0, "<0-2000>",
     "Set brightness of internal calculated palette [1000]"},
    {"-gamma", SET_RESOURCE, 1, nullptr, nullptr, "ColorGamma", 0, "<0-2000>",
     "Set gamma of internal calculated palette [880]"},
    CMDLINE_LIST_END};

} // namespace

// The shared options depend on vicii.video_chip_cap, so that field has to be set before this call.
int vicii_cmdline_options_init(void) {
    // A negative result ends the set-up here, and the table above is then not registered.
    if (raster_cmdline_options_chip_init("VICII", vicii.video_chip_cap) < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}
