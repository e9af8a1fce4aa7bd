// Stand-in disk-image layer: opens its log channel; no image formats yet.
#include "diskimage/diskimage.h"

#include "log.h"

namespace {

log_t disk_image_log = LOG_DEFAULT;

} // namespace

void disk_image_init(void) {
    if (disk_image_log == LOG_DEFAULT) {
        disk_image_log = log_open("Disk Access");
    }
}

int disk_image_resources_init(void) {
    return 0;
}

int disk_image_cmdline_options_init(void) {
    return 0;
}

void disk_image_resources_shutdown(void) {}
