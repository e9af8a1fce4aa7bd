// The settings file: read into a registry of integer and string settings whose set
// functions accept, refuse and range-check, then written out and read back.
#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "resources.h"
#include "util.h"

namespace {

int speed = 0;
int flag = 0;
char *name = nullptr;

int set_speed(resource_value_t v, void *) {
    const int n = static_cast<int>(v);
    if (n < 0 || n > 1000) {
        return -1;
    }
    speed = n;
    return 0;
}

int set_flag(resource_value_t v, void *) {
    flag = static_cast<int>(v) != 0;
    return 0;
}

int set_name(resource_value_t v, void *) {
    const char *text = reinterpret_cast<const char *>(v);
    if (text != nullptr && text[0] == '!') {
        return -1;
    }
    return util_string_set(&name, text);
}

const resource_t settings[] = {
    {"Speed", RES_INTEGER, 100, &speed, set_speed, nullptr},
    {"Flag", RES_INTEGER, 0, &flag, set_flag, nullptr},
    {"Name", RES_STRING, reinterpret_cast<resource_value_t>("zelm"), &name, set_name, nullptr},
    RESOURCE_LIST_END,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    resources_init("C64");
    resources_register(settings);
    resources_set_defaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_write_file("zelmrc", data, size);
    resources_load(path.c_str());
    // What was taken must survive a save and a second read.
    const std::string saved = fuzz_scratch_dir() + "/saved";
    if (resources_save(saved.c_str()) == 0) {
        resources_load(saved.c_str());
    }
    resources_set_defaults();
    return 0;
}
