// TAP recordings from outside: the decoder walks every file it finds, and the datasette
// measures the tape, winds it to the end and rewinds it back over every pulse.
#include <cstddef>
#include <cstdint>

#include "datasette.h"
#include "tape/tap.h"
#include "tape/tape.h"
#include "tape_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tape_fuzz_init();
    const std::string &name = tape_fuzz_write_input(data, size);
    tape_image_t *image = tape_internal_open_tape_image(name.c_str(), 1);
    if (image == nullptr) {
        return 0;
    }
    BYTE buf[4096];
    for (int i = 0; i < 16 && tape_seek_to_next_file(image, 0) >= 0; i++) {
        tape_get_current_file_record(image);
        while (tape_read(image, buf, sizeof buf) > 0) {
        }
    }
    if (image->type == TAPE_TYPE_TAP) {
        tap_t *tap = static_cast<tap_t *>(image->data);
        datasette_set_tape_image(tap);
        datasette_set_motor(1);
        datasette_control(DATASETTE_CONTROL_FORWARD);
        tape_fuzz_run_alarms(4000);
        datasette_control(DATASETTE_CONTROL_REWIND);
        tape_fuzz_run_alarms(4000);
        datasette_set_tape_image(nullptr);
    }
    tape_internal_close_tape_image(image);
    return 0;
}
