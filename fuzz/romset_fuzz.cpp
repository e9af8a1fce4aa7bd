// ROM-set archives and ROM-set files from arbitrary bytes: loaded, listed and selected.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "lib.h"
#include "log.h"
#include "resources.h"
#include "romset.h"
#include "sysfile.h"
#include "util.h"

namespace {

// Writes each input to a scratch file and parses it twice, first as a ROM-set archive and then as
// a single ROM-set file. The one-time set-up gives the ROM-set code a settings registry whose
// three values land in the variables here. It also builds the file's path, so it has to run before
// the first input. Each run that gets its file open ends with the archive cleared and the file
// removed.
char *kernal_name = nullptr;
int drive8_type = 0;
int romset_kernal = 1;

// `param` is the address of the variable to fill, taken from the table entry, so the function
// isn't tied to one setting.
int set_string(resource_value_t v, void *param) {
    util_string_set(static_cast<char **>(param), reinterpret_cast<const char *>(v));
    return 0;
}

int set_int(resource_value_t v, void *param) {
    *static_cast<int *>(param) = static_cast<int>(v);
    return 0;
}

const resource_t rom_resources[] = {
    {"KernalName", RES_STRING, reinterpret_cast<resource_value_t>("kernal"), &kernal_name,
     set_string, &kernal_name},
    {"RomsetKernalName", RES_INTEGER, 1, &romset_kernal, set_int, &romset_kernal},
    {"Drive8Type", RES_INTEGER, 0, &drive8_type, set_int, &drive8_type},
    RESOURCE_LIST_END,
};

const char *rom_list[] = {"KernalName", nullptr};
char path[64];

void stop() {
    romset_resources_shutdown();
    resources_shutdown();
    sysfile_resources_shutdown();
    sysfile_shutdown();
    lib_free(kernal_name);
    kernal_name = nullptr;
    log_close_all();
}

} // namespace

// Process-wide set-up before the first input, so its allocations don't count as a leak of
// that input; freed at exit.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    FILE *devnull = fopen("/dev/null", "w");
    log_init_with_fd(devnull);
    sysfile_init("C64");
    resources_init("C64");
    sysfile_resources_init();
    romset_resources_init();
    resources_register(rom_resources);
    resources_set_defaults();
    romset_init();
    // The process id keeps parallel fuzzing processes from overwriting each other's input file.
    snprintf(path, sizeof path, "/tmp/zelm-romset-fuzz-%d", static_cast<int>(getpid()));
    atexit(stop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return 0;
    }
    fwrite(data, 1, size, f);
    fclose(f);

    romset_archive_load(path, 1);
    // The listing is returned as an allocated string that the caller has to free.
    lib_free(romset_archive_list());
    for (int i = 0; i < romset_archive_get_number(); i++) {
        romset_archive_item_select(romset_archive_get_item(i));
    }
    // Archives the current KernalName under a fixed name, then deletes it by that name, even when
    // the input held no items.
    romset_archive_item_create("made", rom_list);
    romset_archive_item_delete("made");
    romset_archive_clear();
    romset_file_load(path);
    unlink(path);
    return 0;
}
