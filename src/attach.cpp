// Stand-in disk attach layer: remembers which readable image file each of
// units 8 to 11 holds. The disk-image layer and virtual drive replace it.
#include "attach.h"

#include <array>

#include "cmdline.h"
#include "event.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"

namespace {

std::array<char *, 4> attached_images = {NULL, NULL, NULL, NULL};

bool valid_unit(int unit) {
    return unit >= 8 && unit <= 11;
}

int attach(unsigned int unit, const char *filename) {
    if (!valid_unit(static_cast<int>(unit)) || util_check_null_string(filename)) {
        return -1;
    }
    if (!util_file_exists(filename)) {
        log_error(LOG_DEFAULT, "Cannot open file `%s'.", filename);
        return -1;
    }
    util_string_set(&attached_images[unit - 8], filename);
    return 0;
}

void detach(int unit) {
    if (unit < 0) {
        for (char *&name : attached_images) {
            lib_free(name);
            name = NULL;
        }
    } else if (valid_unit(unit)) {
        lib_free(attached_images[static_cast<size_t>(unit - 8)]);
        attached_images[static_cast<size_t>(unit - 8)] = NULL;
    }
}

} // namespace

int file_system_resources_init(void) {
    return 0;
}

int file_system_cmdline_options_init(void) {
    return 0;
}

void file_system_init(void) {}

void file_system_shutdown(void) {
    for (char *&name : attached_images) {
        lib_free(name);
        name = NULL;
    }
}

void file_system_detach_disk_shutdown(void) {
    file_system_shutdown();
}

int file_system_attach_disk(unsigned int unit, const char *filename) {
    if (event_playback_active()) {
        return -1;
    }
    if (attach(unit, filename) < 0) {
        return -1;
    }
    event_record_attach_image(unit, filename, 0);
    return 0;
}

void file_system_detach_disk(int unit) {
    BYTE recorded[2] = {static_cast<BYTE>(unit), 0};
    event_record(EVENT_ATTACHDISK, recorded, sizeof recorded);
    detach(unit);
}

void file_system_event_playback(int unit, const char *filename) {
    if (filename == NULL || filename[0] == '\0') {
        detach(unit);
    } else if (unit >= 0) {
        attach(static_cast<unsigned int>(unit), filename);
    }
}

const char *file_system_get_disk_name(unsigned int unit) {
    return valid_unit(static_cast<int>(unit)) ? attached_images[unit - 8] : NULL;
}
