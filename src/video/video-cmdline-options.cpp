// The chip's video options, prefixed with the chip's name, by its capabilities.
#include <cstddef>
#include <vector>

#include "cmdline.h"
#include "lib.h"
#include "util.h"
#include "video/video.h"

namespace {

// Registers a chip's video options from constant tables. Each row holds the pieces of an option
// name and of a setting name; register_rows joins them with the chip name, and for the fullscreen
// mode with a device name, and hands the finished table over in one call.
// video_cmdline_options_chip_init selects the tables by the chip's capabilities and stops at the
// first failure.
struct video_option_row_s {
    const char *prefix;
    const char *suffix;          // of the option name
    const char *resource_suffix; // of the setting name
    int need_arg;
    // The value for a switch that takes no argument; rows with need_arg 1 leave it at 0.
    resource_value_t value;
    const char *param_name;
    const char *description;
};

// Registers the rows with built names, freeing the names afterwards.
int register_rows(const char *chipname, const char *device, const video_option_row_s *rows,
                  size_t count) {
    std::vector<char *> names;
    std::vector<cmdline_option_t> options;
    for (size_t i = 0; i < count; i++) {
        const video_option_row_s *r = &rows[i];
        // With chip name VICII and an empty device, the first dsize row yields the option
        // "-VICIIdsize" and the setting "VICIIDoubleSize". A device name lands between chip name
        // and suffix in both.
        char *name = util_concat(r->prefix, chipname, device, r->suffix, NULL);
        char *resource = util_concat(chipname, device, r->resource_suffix, NULL);
        // The option entries only point to these strings, so they are collected here and must live
        // until the register call has returned.
        names.push_back(name);
        names.push_back(resource);
        options.push_back({name, SET_RESOURCE, r->need_arg, nullptr, nullptr, resource, r->value,
                           r->param_name, r->description});
    }
    // The register call gets no count, so the end marker has to be the last element.
    options.push_back(CMDLINE_LIST_END);
    // The result is held back so that the names are freed after a failure too.
    const int result = cmdline_register_options(options.data());
    for (char *n : names) {
        lib_free(n);
    }
    return result;
}

constexpr video_option_row_s dsize_rows[] = {
    {"-", "dsize", "DoubleSize", 0, 1, nullptr, "Enable double size"},
    {"+", "dsize", "DoubleSize", 0, 0, nullptr, "Disable double size"},
};
constexpr video_option_row_s dscan_rows[] = {
    {"-", "dscan", "DoubleScan", 0, 1, nullptr, "Enable double scan"},
    {"+", "dscan", "DoubleScan", 0, 0, nullptr, "Disable double scan"},
};
constexpr video_option_row_s hwscale_rows[] = {
    {"-", "hwscale", "HwScale", 0, 1, nullptr, "Enable hardware scaling"},
    {"+", "hwscale", "HwScale", 0, 0, nullptr, "Disable hardware scaling"},
};
constexpr video_option_row_s scale2x_rows[] = {
    {"-", "scale2x", "Scale2x", 0, 1, nullptr, "Enable Scale2x"},
    {"+", "scale2x", "Scale2x", 0, 0, nullptr, "Disable Scale2x"},
};
// Both switches start with "-" and write the same setting, 0 for the internal palette and 1 for
// the external one, so there is no "+" form.
constexpr video_option_row_s palette_choice_rows[] = {
    {"-", "intpal", "ExternalPalette", 0, 0, nullptr, "Use an internal calculated palette"},
    {"-", "extpal", "ExternalPalette", 0, 1, nullptr, "Use an external palette (file)"},
};
constexpr video_option_row_s palette_file_rows[] = {
    {"-", "palette", "PaletteFile", 1, 0, "<name>", "Specify name of file of external palette"},
};
constexpr video_option_row_s fullscreen_rows[] = {
    {"-", "full", "Fullscreen", 0, 1, nullptr, "Enable fullscreen mode"},
    {"+", "full", "Fullscreen", 0, 0, nullptr, "Disable fullscreen mode"},
    {"-", "fulldevice", "FullscreenDevice", 1, 0, "<device>", "Select fullscreen device"},
    {"-", "fulldsize", "FullscreenDoubleSize", 0, 1, nullptr,
     "Enable double size in fullscreen mode"},
    {"+", "fulldsize", "FullscreenDoubleSize", 0, 0, nullptr,
     "Disable double size in fullscreen mode"},
    {"-", "fulldscan", "FullscreenDoubleScan", 0, 1, nullptr,
     "Enable double scan in fullscreen mode"},
    {"+", "fulldscan", "FullscreenDoubleScan", 0, 0, nullptr,
     "Disable double scan in fullscreen mode"},
};
constexpr video_option_row_s fullscreen_mode_rows[] = {
    {"-", "fullmode", "FullscreenMode", 1, 0, "<mode>", "Select fullscreen mode"},
};

// N is deduced from the array, so a table can gain rows without a count to maintain.
template <size_t N>
int register_table(const char *chipname, const video_option_row_s (&rows)[N],
                   const char *device = "") {
    return register_rows(chipname, device, rows, N);
}

} // namespace

// Returns -1 as soon as one table fails; tables registered before that are not taken back here.
int video_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap) {
    if (video_chip_cap->dsize_allowed && register_table(chipname, dsize_rows) < 0) {
        return -1;
    }
    if (video_chip_cap->dscan_allowed && register_table(chipname, dscan_rows) < 0) {
        return -1;
    }
    if (video_chip_cap->hwscale_allowed && register_table(chipname, hwscale_rows) < 0) {
        return -1;
    }
    if (video_chip_cap->scale2x_allowed && register_table(chipname, scale2x_rows) < 0) {
        return -1;
    }
    if (video_chip_cap->internal_palette_allowed &&
        register_table(chipname, palette_choice_rows) < 0) {
        return -1;
    }
    // No capability guards this table, so the palette file option exists even for a chip without
    // an internal palette.
    if (register_table(chipname, palette_file_rows) < 0) {
        return -1;
    }
    const cap_fullscreen_t *fs = &video_chip_cap->fullscreen;
    if (fs->device_num > 0) {
        if (register_table(chipname, fullscreen_rows) < 0) {
            return -1;
        }
        // Caps the count so that the loop stays below FULLSCREEN_MAXDEV when it indexes
        // device_name, however many devices are reported.
        const unsigned int devices = fs->device_num < static_cast<unsigned int>(FULLSCREEN_MAXDEV)
                                         ? fs->device_num
                                         : FULLSCREEN_MAXDEV;
        for (unsigned int i = 0; i < devices; i++) {
            // A device without a name adds nothing to the option name, which is then chip name and
            // suffix alone.
            const char *device = fs->device_name[i] != nullptr ? fs->device_name[i] : "";
            if (register_table(chipname, fullscreen_mode_rows, device) < 0) {
                return -1;
            }
        }
    }
    return 0;
}
