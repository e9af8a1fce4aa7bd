// Autostart's recognition of whatever file it is handed: arbitrary bytes under the name
// of a disk image, a tape image, a snapshot, a program file or an unknown kind, with a
// program number that picks a directory entry; a file that is taken is attached and the
// machine runs on into autostart's reset.
//
// The first input byte chooses: bits 0-2 the file name (d64, g64, tap, t64, zmx, prg,
// p00, xyz), bits 3-6 the program number (0: none), bit 7 load-only mode.
#include <cstdint>
#include <string>
#include <vector>

#include "attach.h"
#include "autostart.h"
#include "fuzz_machine.h"
#include "tape/tape.h"

namespace {

const char *const names[8] = {"in.d64", "in.g64", "in.tap", "in.t64",
                              "in.zmx", "in.prg", "in.p00", "in.xyz"};

bool machine_ready = false;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    machine_ready = fuzz_machine_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!machine_ready || size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::string path = fuzz_write_file(names[mode & 7], data + 1, size - 1);
    const unsigned int number = (mode >> 3) & 0x0f;
    const unsigned int runmode = (mode & 0x80) ? AUTOSTART_MODE_LOAD : AUTOSTART_MODE_RUN;
    if (autostart_autodetect(path.c_str(), nullptr, number, runmode) == 0) {
        fuzz_machine_run(2000);
    }
    file_system_detach_disk(8);
    tape_image_detach(1);
    return 0;
}
