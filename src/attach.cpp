// Stand-in disk attach layer: remembers which readable image file each of
// units 8 to 11 holds, and owns the units' virtual drives, which answer the
// bus as "CBM Disk Drive" (without an image until the real attach layer).
#include "attach.h"

#include <array>

#include "cmdline.h"
#include "event.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "util.h"
#include "vdrive/vdrive.h"

namespace {

std::array<char *, 4> attached_images = {NULL, NULL, NULL, NULL};
std::array<vdrive_t *, 4> unit_vdrives = {NULL, NULL, NULL, NULL};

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

void file_system_init(void) {
    for (unsigned int unit = 8; unit <= 11; unit++) {
        vdrive_t *&vdrive = unit_vdrives[unit - 8];
        if (vdrive == NULL) {
            vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
        }
        vdrive_device_setup(vdrive, unit);
        if (vdrive_iec_attach(unit, "CBM Disk Drive") < 0) {
            log_error(LOG_DEFAULT, "Could not initialize vdrive emulation for device #%u.", unit);
        }
    }
}

void file_system_shutdown(void) {
    for (char *&name : attached_images) {
        lib_free(name);
        name = NULL;
    }
    for (vdrive_t *&vdrive : unit_vdrives) {
        if (vdrive != NULL) {
            vdrive_device_shutdown(vdrive);
            lib_free(vdrive);
            vdrive = NULL;
        }
    }
}

vdrive_t *file_system_get_vdrive(unsigned int unit) {
    if (!valid_unit(static_cast<int>(unit))) {
        log_error(LOG_DEFAULT, "Wrong unit for vdrive");
        return NULL;
    }
    return unit_vdrives[unit - 8];
}

void file_system_detach_disk_shutdown(void) {
    detach(-1);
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
