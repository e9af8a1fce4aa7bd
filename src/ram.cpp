// The power-up RAM pattern: a start value inverted every "RAMInitValueInvert" bytes and
// again every "RAMInitPatternInvert" bytes (factory: 64 bytes $00, 64 bytes $FF, ...).

#include "ram.h"

#include <cstdio>
#include <string>

#include "cmdline.h"
#include "resources.h"

namespace {

// Fills memory with a repeating pattern of bytes and describes the same pattern as text. Three
// integers hold the settings, which the resource setters change, and the command-line options set
// those resources by name. Both the fill and the listing start from the start value and step
// through next_value, so they agree as long as the settings stay the same. A changed setting shows
// in memory only at the next ram_init.
int start_value = 0;
int value_invert = 64;
int pattern_invert = 0;

int set_start_value(resource_value_t v, void *param) {
    (void)param;
    const long value = static_cast<long>(v);
    // Clamped rather than rejected: 300 becomes 255 and -1 becomes 0, so the later cast to BYTE
    // loses nothing.
    start_value = value < 0 ? 0 : (value > 255 ? 255 : static_cast<int>(value));
    return 0;
}

int set_value_invert(resource_value_t v, void *param) {
    (void)param;
    // Taken unchecked; next_value treats zero or less as no inversion.
    value_invert = static_cast<int>(v);
    return 0;
}

int set_pattern_invert(resource_value_t v, void *param) {
    (void)param;
    pattern_invert = static_cast<int>(v);
    return 0;
}

const resource_t resources[] = {
    {"RAMInitStartValue", RES_INTEGER, 0, &start_value, set_start_value, nullptr},
    {"RAMInitValueInvert", RES_INTEGER, 64, &value_invert, set_value_invert, nullptr},
    {"RAMInitPatternInvert", RES_INTEGER, 0, &pattern_invert, set_pattern_invert, nullptr},
    RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-raminitstartvalue", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitStartValue", 0, "<value>",
     "Set the value for the very first RAM address after powerup"},
    {"-raminitvalueinvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitValueInvert", 0,
     "<num of bytes>", "Length of memory block initialized with the same value"},
    {"-raminitpatterninvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitPatternInvert", 0,
     "<num of bytes>", "Length of memory block initialized with the same pattern"},
    CMDLINE_LIST_END};

// The value after position i, given the value at i.
BYTE next_value(BYTE v, unsigned int i) {
    // Testing i + 1 makes the flip land on the first byte of the next block: with 64, i = 63 turns
    // 00 into ff for byte 64.
    if (value_invert > 0 && (i + 1) % static_cast<unsigned int>(value_invert) == 0) {
        v ^= 0xff;
    }
    // Where both intervals end together the two flips cancel: with 64 and 128, byte 128 stays ff
    // like byte 127.
    if (pattern_invert > 0 && (i + 1) % static_cast<unsigned int>(pattern_invert) == 0) {
        v ^= 0xff;
    }
    return v;
}

// Outlives the call that fills it, because ram_init_print_pattern returns a pointer into it; the
// next call overwrites the text.
std::string pattern_text;

} // namespace

int ram_resources_init(void) {
    return resources_register(resources);
}

int ram_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void ram_init(BYTE *memory, unsigned int size) {
    BYTE v = static_cast<BYTE>(start_value);
    for (unsigned int i = 0; i < size; i++) {
        memory[i] = v;
        v = next_value(v, i);
    }
}

const char *ram_init_print_pattern(void) {
    pattern_text.clear();
    BYTE v = static_cast<BYTE>(start_value);
    const long vi = value_invert;
    const long pi = pattern_invert;
    bool last_written = false;
    char buf[32];
    // Covers two blocks of the longer interval; with neither above zero the text stays empty.
    for (long offset = 0; offset < 2 * vi || offset < 2 * pi; offset += 8) {
        const bool shown = offset == 0 || offset == vi || offset == pi || offset == vi + pi;
        std::string values;
        for (int k = 0; k < 8; k++) {
            snprintf(buf, sizeof(buf), " %02x", v);
            values += buf;
            // Advances in skipped rows too, or later rows would show wrong values.
            v = next_value(v, static_cast<unsigned int>(offset + k));
        }
        if (shown) {
            snprintf(buf, sizeof(buf), "%04lx ", static_cast<unsigned long>(offset));
            pattern_text += buf;
            pattern_text += values;
            pattern_text += "\n";
            last_written = true;
        } else if (last_written) {
            pattern_text += "...\n";
            last_written = false;
        }
    }
    if (last_written) {
        pattern_text += "...\n";
    }
    return pattern_text.c_str();
}
