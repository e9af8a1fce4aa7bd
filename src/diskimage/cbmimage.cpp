// Blank media of every kind: tape images by the tape layer, disk images by
// the disk-image layer.
#include "diskimage/cbmimage.h"

#include "diskimage/diskimage.h"
#include "log.h"
#include "tape/tape.h"

namespace {

constexpr unsigned int cbmimage_type_tape = 1531;

} // namespace

int cbmimage_create_image(const char *name, unsigned int type) {
    if (type == cbmimage_type_tape) {
        // Blank tapes come from the tape layer.
        return tape_image_create(name);
    }
    return disk_image_fsimage_create(name, type);
}
