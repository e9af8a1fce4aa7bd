// The command line: the input's NUL-separated parts are the arguments, parsed
// against options that set integer and string settings or call a function.
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fuzz_machine.h"
#include "resources.h"
#include "util.h"

namespace {

// Backing storage for the three settings in the table below. It outlives a single input, so each
// run ends by restoring the defaults.
int speed = 0;
int warp = 0;
char *name = nullptr;

int set_speed(resource_value_t v, void *) {
    // A negative value is refused before the store, so the previous speed stays in place.
    if (static_cast<int>(v) < 0) {
        return -1;
    }
    speed = static_cast<int>(v);
    return 0;
}

int set_warp(resource_value_t v, void *) {
    warp = static_cast<int>(v);
    return 0;
}

int set_name(resource_value_t v, void *) {
    return util_string_set(&name, reinterpret_cast<const char *>(v));
}

int take_text(const char *value, void *) {
    // Null and empty text are both refused; accepted text is not kept, so these options leave no
    // state behind.
    return value != nullptr && value[0] != '\0' ? 0 : -1;
}

const resource_t settings[] = {
    {"Speed", RES_INTEGER, 100, &speed, set_speed, nullptr},
    {"WarpMode", RES_INTEGER, 0, &warp, set_warp, nullptr},
    {"Name", RES_STRING, reinterpret_cast<resource_value_t>(""), &name, set_name, nullptr},
    RESOURCE_LIST_END,
};

// The number after a setting's name is the value for options that take no argument: -warp stores
// 1, +warp stores 0.
const cmdline_option_t options[] = {
    {"-speed", SET_RESOURCE, 1, nullptr, nullptr, "Speed", 0, "<percent>", "Speed"},
    {"-warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 1, nullptr, "Warp on"},
    {"+warp", SET_RESOURCE, 0, nullptr, nullptr, "WarpMode", 0, nullptr, "Warp off"},
    {"-name", SET_RESOURCE, 1, nullptr, nullptr, "Name", 0, "<name>", "Name"},
    {"-keybuf", CALL_FUNCTION, 1, take_text, nullptr, nullptr, 0, "<string>", "Text"},
    {"-autostart", CALL_FUNCTION, 1, take_text, nullptr, nullptr, 0, "<name>", "Image"},
    {"-autoload", CALL_FUNCTION, 1, take_text, nullptr, nullptr, 0, "<name>", "Image"},
    CMDLINE_LIST_END,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    resources_init("C64");
    resources_register(settings);
    resources_set_defaults();
    cmdline_init();
    cmdline_register_options(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Argument 0 is the program name, so input bytes start at argument 1. The bytes "-name", NUL,
    // "x" give zelm, -name, x.
    std::vector<std::string> args = {"zelm"};
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last part needs no closing NUL. Empty input or a trailing NUL therefore adds an empty
    // argument.
    args.push_back(current);
    // The cap of 64 includes the program name.
    if (args.size() > 64) {
        args.resize(64);
    }
    // These pointers reach into the strings of args, which must not be resized or changed from
    // here until the check is done.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // The result is ignored, so the check below also runs after a refused command line.
    cmdline_parse(&argc, argv.data());
    // What is left are the arguments that are not options, in order.
    for (int i = 1; i < argc; i++) {
        if (argv[i] == nullptr) {
            __builtin_trap();
        }
    }
    resources_set_defaults();
    return 0;
}
