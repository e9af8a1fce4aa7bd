// The chip settings and command-line options: engine, model, filters, the
// second chip and its window, and the Quarn engine's sampling parameters.
#include <algorithm>

#include "c64/c64export.h"
#include "cmdline.h"
#include "machine.h"
#include "resources.h"
#include "sid/sid.h"
#include "sound.h"

namespace {

// These statics hold the current values of the settings. The table below gives the resource code
// their addresses, and the setters store into them. Their initial values match the defaults in
// that table, so change both together.
int sid_engine_setting = 1;
int sid_filters_enabled = 1;
int sid_model = 0;
int sid_quarn_sampling = 0;
int sid_quarn_passband = 90;
int sid_quarn_gain = 97;

// The second chip in I/O-1 or I/O-2 must find the area free of cartridges.
int check_sid_stereo_conflict(unsigned int address) {
    // The claim starts with no area requested, and one flag is set from the window's start
    // address: 0xDE00 asks for I/O-1, 0xDF20 for I/O-2.
    c64export_resource_t claim = {"STEREO_SID", 0, 0, 0, 0};
    if (address >= 0xDE00 && address <= 0xDEFF) {
        claim.use_io1 = 1;
    } else if (address >= 0xDF00 && address <= 0xDFFF) {
        claim.use_io2 = 1;
    } else {
        // A window outside both I/O areas, such as one at 0xD420, needs no query.
        return 0;
    }
    // The flag is up only during the query and drops before the result is looked at, so a conflict
    // cannot leave it set.
    checking_sid_stereo = 1;
    const int rc = c64export_query(&claim);
    checking_sid_stereo = 0;
    return rc < 0 ? -1 : 0;
}

int set_sid_engine(resource_value_t v, void * /*param*/) {
    const int engine = static_cast<int>(v);
    // The unsigned cast lets one comparison refuse negative numbers too: -1 becomes a huge value
    // above 1.
    if (static_cast<unsigned int>(engine) > 1) {
        return -1;
    }
    // This switches the bus functions at once, but the engine's function table is copied only when
    // a chip is next opened, hence sound_state_changed below.
    sid_engine_set(engine);
    sid_engine_setting = engine;
    sound_state_changed = 1;
    return 0;
}

int set_sid_filters(resource_value_t v, void * /*param*/) {
    sid_filters_enabled = static_cast<int>(v);
    sid_state_changed = 1;
    return 0;
}

int set_sid_model(resource_value_t v, void * /*param*/) {
    sid_model = static_cast<int>(v);
    sid_state_changed = 1;
    return 0;
}

int set_sid_stereo(resource_value_t v, void * /*param*/) {
    const int val = static_cast<int>(v);
    // The check runs before anything is stored, so a refused request leaves the second chip as it
    // was.
    if (val == 1 && check_sid_stereo_conflict(sid_stereo_address_start) < 0) {
        return -1;
    }
    sid_stereo = val;
    // The channel count depends on this setting, so the change is flagged for the sound core and
    // not just for the chip.
    sound_state_changed = 1;
    return 0;
}

int set_sid_quarn_sampling(resource_value_t v, void * /*param*/) {
    sid_quarn_sampling = static_cast<int>(v);
    sid_state_changed = 1;
    return 0;
}

int set_sid_quarn_passband(resource_value_t v, void * /*param*/) {
    // Values out of range are pulled in rather than refused: 95 is stored as 90 and -5 as 0.
    sid_quarn_passband = std::clamp(static_cast<int>(v), 0, 90);
    sid_state_changed = 1;
    return 0;
}

int set_sid_quarn_gain(resource_value_t v, void * /*param*/) {
    // Clamped in the same way: 80 becomes 90 and 120 becomes 100.
    sid_quarn_gain = std::clamp(static_cast<int>(v), 90, 100);
    sid_state_changed = 1;
    return 0;
}

// 0 Kemlo, 1 Quarn; 0 6581, 1 8580, 2 8580 with digi boost; the four sampling methods.
const resource_value_set_t value_sets[] = {
    {"SidEngine", 0, 1, nullptr, 0},
    {"SidModel", 0, 2, nullptr, 0},
    {"SidQuarnSampling", 0, 3, nullptr, 0},
    RESOURCE_VALUE_SET_END,
};

const resource_t resources_int[] = {
    {"SidEngine", RES_INTEGER, 1, &sid_engine_setting, set_sid_engine, nullptr},
    {"SidFilters", RES_INTEGER, 1, &sid_filters_enabled, set_sid_filters, nullptr},
    {"SidModel", RES_INTEGER, 0, &sid_model, set_sid_model, nullptr},
    {"SidStereo", RES_INTEGER, 0, &sid_stereo, set_sid_stereo, nullptr},
    {"SidQuarnSampling", RES_INTEGER, 0, &sid_quarn_sampling, set_sid_quarn_sampling, nullptr},
    {"SidQuarnPassband", RES_INTEGER, 90, &sid_quarn_passband, set_sid_quarn_passband, nullptr},
    {"SidQuarnGain", RES_INTEGER, 97, &sid_quarn_gain, set_sid_quarn_gain, nullptr},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-sidengine", SET_RESOURCE, 1, nullptr, nullptr, "SidEngine", 0, "<engine>",
     "Specify SID engine (0: Kemlo, 1: Quarn)"},
    {"-sidstereo", SET_RESOURCE, 0, nullptr, nullptr, "SidStereo", 1, nullptr, "Enable second SID"},
    {"-sidstereoaddress", SET_RESOURCE, 1, nullptr, nullptr, "SidStereoAddressStart", 0,
     "<base address>", "Specify base address for 2nd SID"},
    {"-sidmodel", SET_RESOURCE, 1, nullptr, nullptr, "SidModel", 0, "<model>",
     "Specify SID model (0: 6581, 1: 8580, 2: 8580 + digi boost)"},
    {"-sidfilters", SET_RESOURCE, 0, nullptr, nullptr, "SidFilters", 1, nullptr,
     "Emulate SID filters"},
    {"+sidfilters", SET_RESOURCE, 0, nullptr, nullptr, "SidFilters", 0, nullptr,
     "Do not emulate SID filters"},
    {"-quarnsamp", SET_RESOURCE, 1, nullptr, nullptr, "SidQuarnSampling", 0, "<method>",
     "Quarn sampling method (0: fast, 1: interpolating, 2: resampling, 3: fast resampling)"},
    {"-quarnpass", SET_RESOURCE, 1, nullptr, nullptr, "SidQuarnPassband", 0, "<percent>",
     "Quarn resampling passband in percentage of total bandwidth (0 - 90)"},
    {"-quarngain", SET_RESOURCE, 1, nullptr, nullptr, "SidQuarnGain", 0, "<percent>",
     "Quarn gain in percent (90 - 100)"},
    CMDLINE_LIST_END,
};

} // namespace

int sid_resources_init(void) {
    // The value sets refer to resources by name, so the resources are registered first, and a
    // failure there skips the sets.
    if (resources_register(resources_int) < 0) {
        return -1;
    }
    return resources_register_value_sets(value_sets);
}

int sid_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

int sid_set_sid_stereo_address(int address) {
    const unsigned int adr = static_cast<unsigned int>(address);
    // With the second chip off, the cartridge check is left to set_sid_stereo, which makes it when
    // the chip is enabled.
    if (sid_stereo && check_sid_stereo_conflict(adr) < 0) {
        return -1;
    }
    if (machine_sid2_check_range(adr) < 0) {
        return -1;
    }
    sid_stereo_address_start = adr;
    // The end is exclusive: start 0xDE00 gives end 0xDE20, so the window covers the 32 registers
    // 0xDE00 to 0xDE1F.
    sid_stereo_address_end = adr + 0x20;
    return 0;
}
