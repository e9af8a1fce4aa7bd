// Blank media of every kind: tape images by the tape layer, disk images by
// the disk-image layer.
#include "diskimage/cbmimage.h"

#include "diskimage/diskimage.h"
#include "log.h"

namespace {

constexpr unsigned int cbmimage_type_tape = 1531;

} // namespace

int cbmimage_create_image(const char *name, unsigned int type) {
    if (type == cbmimage_type_tape) {
        // Blank tapes come from the tape layer: call tape_image_create (name,
        // type) here once it exists; until then no tape image can be made.
        log_error(LOG_DEFAULT, "Cannot create tape image `%s': tape images are not available.",
                  name != nullptr ? name : "");
        return -1;
    }
    return disk_image_fsimage_create(name, type);
}
