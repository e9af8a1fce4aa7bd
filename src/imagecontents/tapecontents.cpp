// The directory of a tape image, through the tape-image layer.
#include "imagecontents/tapecontents.h"

#include <cstring>

#include "imagecontents/imagecontents.h"
#include "tape/tape.h"

// Opens a tape image, takes the listing name from its header and appends one entry for each typed
// file record found while seeking through it. The image is closed before returning, and the caller
// owns the record; a tape without files gives a record with an empty list.
image_contents_t *tapecontents_read(const char *file_name) {
    tape_image_t *image = tape_internal_open_tape_image(file_name, 1);
    if (image == nullptr) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    BYTE header[32] = {};
    tape_get_header(image, header);
    std::memcpy(contents->name, header, IMAGE_CONTENTS_NAME_LEN);
    contents->name[IMAGE_CONTENTS_NAME_LEN] = 0;
    contents->id[0] = 0;
    contents->blocks_free = -1;
    while (tape_seek_to_next_file(image, 0) >= 0) {
        const tape_file_record_t *rec = tape_get_current_file_record(image);
        if (rec == nullptr || rec->type == 0) {
            continue;
        }
        image_contents_file_list_t *entry = image_contents_file_list_append(contents);
        std::memcpy(entry->name, rec->name, IMAGE_CONTENTS_NAME_LEN);
        entry->name[IMAGE_CONTENTS_NAME_LEN] = 0;
        entry->type[0] = rec->encoding == TAPE_ENCODING_TURBOTAPE ? 'T' : ' ';
        if (rec->type == 4) {
            // Five bytes include the terminating zero, so flag, three letters, space and
            // terminator exactly fill the field.
            std::memcpy(entry->type + 1, "SEQ ", 5);
            entry->size = 0;
        } else {
            std::memcpy(entry->type + 1, "PRG ", 5);
            // Start 0x0801 and end 0x0900 differ by 255, and 255 / 254 + 1 gives 2. An end below
            // the start gives 0 instead of a wrapped, huge size.
            entry->size =
                rec->end_addr >= rec->start_addr
                    ? (static_cast<unsigned int>(rec->end_addr) - rec->start_addr) / 254 + 1
                    : 0;
        }
    }
    tape_internal_close_tape_image(image);
    return contents;
}

char *tapecontents_filename_by_number(const char *filename, unsigned int file_index) {
    return image_contents_filename_by_number(IMAGE_CONTENTS_TAPE, filename, 0, file_index);
}
