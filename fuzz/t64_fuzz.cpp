// T64 containers from outside: opened, every entry sought and read whole.
#include <cstddef>
#include <cstdint>

#include "tape/tape.h"
#include "tape_fuzz_support.h"

// Opens the input as a tape image through the scratch file and reads its entries, dropping input
// that does not open. The limits, 64 entries and 32 reads of 4096 bytes each, end the run even
// when a damaged directory or length would not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tape_fuzz_init();
    const std::string &name = tape_fuzz_write_input(data, size);
    tape_image_t *image = tape_internal_open_tape_image(name.c_str(), 1);
    if (image == nullptr) {
        return 0;
    }
    BYTE header[16];
    tape_get_header(image, header);
    BYTE buf[4096];
    for (int i = 0; i < 64 && tape_seek_to_next_file(image, 0) >= 0; i++) {
        tape_get_current_file_record(image);
        for (int n = 0; n < 32 && tape_read(image, buf, sizeof buf) > 0; n++) {
        }
    }
    tape_seek_to_file(image, 0);
    tape_internal_close_tape_image(image);
    return 0;
}
