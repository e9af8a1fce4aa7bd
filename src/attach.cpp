// The disk attach layer of units 8 to 11: one virtual drive per unit for its
// whole life, the device mode that decides who answers the unit on the bus,
// and the attach and detach of disk images (files or a host block device).
#include "attach.h"

#include <array>
#include <cstring>

#include "cmdline.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "event.h"
#include "fliplist.h"
#include "fsdevice/fsdevice.h"
#include "lib.h"
#include "log.h"
#include "resources.h"
#include "serial.h"
#include "ui.h"
#include "util.h"
#include "vdrive/vdrive.h"

namespace {

// Manages the images in four drive units and keeps three parties in step: the virtual drive, the
// drive emulation and the serial bus. User requests enter through the public attach and detach
// functions, which refuse during event playback; playback itself calls the internal versions
// directly. Both end in attach_disk_image and detach_disk_image_and_free, which own the image
// memory. Resource setters may run before file_system_init has created the drives, in which case
// they just record the mode for init to apply.
constexpr unsigned int first_unit = 8;
constexpr unsigned int num_units = 4;

log_t attach_log = LOG_DEFAULT;

// Allocated by file_system_init and freed by file_system_shutdown; null outside that span, which
// is why the functions below test for it.
std::array<vdrive_t *, num_units> unit_vdrives = {NULL, NULL, NULL, NULL};
// The setter accepts 0, 1 and 3, where 3 is the host block device.
std::array<int, num_units> file_system_device_enabled = {1, 1, 1, 1};
std::array<int, num_units> attach_device_readonly_enabled = {0, 0, 0, 0};

bool valid_unit(int unit) {
    return unit >= 8 && unit <= 11;
}

unsigned int index_of(unsigned int unit) {
    // Call after valid_unit: the subtraction is unsigned, so unit 7 would give a huge index
    // instead of -1.
    return unit - first_unit;
}

// Who answers the unit: the virtual drive (fs 0) or the host-directory drive.
// The host-directory drive is not built yet, so the virtual drive answers both.
int file_system_set_serial_hooks(unsigned int unit, int fs) {
    // Any nonzero fs takes the second branch. Callers that have an image to serve therefore pass
    // 0, whatever the unit's mode is.
    if (fs == 0) {
        if (vdrive_iec_attach(unit, "CBM Disk Drive") < 0) {
            log_error(attach_log, "Could not initialize vdrive emulation for device #%u.", unit);
            return -1;
        }
    } else if (fsdevice_attach(unit, "FS Drive") < 0) {
        log_error(attach_log, "Could not initialize FS drive for device #%u.", unit);
        return -1;
    }
    return 0;
}

void detach_disk_image(disk_image_t *image, vdrive_t *vdrive, unsigned int unit) {
    if (image == NULL) {
        return;
    }
    if (valid_unit(static_cast<int>(unit))) {
        // Everyone who may hold the image lets go of it before it is closed. The structure itself
        // is not freed here; that is left to the caller.
        machine_drive_image_detach(image, unit);
        drive_image_detach(image, unit);
        vdrive_detach_image(image, unit, vdrive);
    }
    disk_image_close(image);
    disk_image_media_destroy(image);
}

void detach_disk_image_and_free(disk_image_t *image, vdrive_t *vdrive, unsigned int unit) {
    if (image == NULL) {
        return;
    }
    detach_disk_image(image, vdrive, unit);
    // Clears the drive's pointer before the memory goes, but only if it still refers to this
    // image, so a different image already in place is not lost.
    if (vdrive != NULL && vdrive->image == image) {
        vdrive->image = NULL;
    }
    lib_free(image);
}

int attach_disk_image(disk_image_t **imgptr, vdrive_t *vdrive, const char *filename,
                      unsigned int unit, int devicetype) {
    // A block device needs no name, so the check applies to files alone.
    if (devicetype != 3 && util_check_null_string(filename)) {
        log_error(attach_log, "No name, cannot attach floppy image.");
        return -1;
    }
    if (!valid_unit(static_cast<int>(unit))) {
        return -1;
    }
    // The new image is prepared and opened in a local copy. Until that succeeds, neither *imgptr
    // nor the drive has been touched.
    disk_image_t new_image{};
    new_image.read_only = static_cast<unsigned int>(attach_device_readonly_enabled[index_of(unit)]);
    new_image.gcr = NULL;
    new_image.device = devicetype == 3 ? DISK_IMAGE_DEVICE_RAW : DISK_IMAGE_DEVICE_FS;
    disk_image_media_create(&new_image);
    if (devicetype == 3) {
        disk_image_rawimage_driver_name_set(&new_image);
    } else {
        // The image gets its own copy of the name, so the caller may free the string it passed.
        disk_image_fsimage_name_set(&new_image, lib_stralloc(filename));
    }
    if (disk_image_open(&new_image) < 0) {
        disk_image_media_destroy(&new_image);
        return -1;
    }
    // From here on the old image is gone, even if the new one is then refused.
    detach_disk_image_and_free(*imgptr, vdrive, unit);
    // The drives are handed a pointer that must outlive this call, so the local copy moves to the
    // heap.
    disk_image_t *image = static_cast<disk_image_t *>(lib_malloc(sizeof(disk_image_t)));
    *image = new_image;
    *imgptr = image;
    // The single & makes all three calls run, and the result is negative only if all three are: -1
    // & 0 & -1 is 0, so one taker is enough. With && the later parties might never be offered the
    // image.
    const int accepted = drive_image_attach(image, unit) & vdrive_attach_image(image, unit, vdrive) &
                         machine_drive_image_attach(image, unit);
    if (accepted < 0) {
        // A controller that remembers what it was offered must not keep this one.
        machine_drive_image_refused(image, unit);
        disk_image_close(image);
        disk_image_media_destroy(image);
        lib_free(image);
        *imgptr = NULL;
        // The refused image has just been freed, and the drive must not keep pointing at it.
        if (vdrive != NULL) {
            vdrive->image = NULL;
        }
        return -1;
    }
    return 0;
}

int file_system_attach_disk_internal(unsigned int unit, const char *filename) {
    if (!valid_unit(static_cast<int>(unit))) {
        log_error(attach_log, "Cannot attach to unit %u.", unit);
        return -1;
    }
    vdrive_t *vdrive = unit_vdrives[index_of(unit)];
    if (vdrive == NULL) {
        return -1;
    }
    // The image is opened before anything changes, so a failed attach keeps the old one.
    // A named file is opened as a file even in RAW mode (the block device is
    // the mode's own attach), so the name is never silently ignored.
    const int mode = file_system_device_enabled[index_of(unit)];
    // A local pointer is passed so that attach_disk_image can report the outcome through it: the
    // old image if opening failed, null if every party refused the new one, otherwise the new
    // image.
    disk_image_t *image = vdrive->image;
    if (attach_disk_image(&image, vdrive, filename, unit, mode == 3 ? 0 : mode) < 0) {
        vdrive->image = image;
        serial_iec_units_update();
        return -1;
    }
    vdrive->image = image;
    // An attached image is served by the virtual drive even in mode 1, so the type and hooks are
    // switched here while the stored mode stays as it was.
    serial_device_type_set(SERIAL_DEVICE_NONE, unit);
    file_system_set_serial_hooks(unit, 0);
    serial_iec_units_update();
    fliplist_set_current(unit, filename);
    ui_display_drive_current_image(unit - first_unit, filename);
    event_record_attach_image(unit, filename, image->read_only);
    return 0;
}

// Declared early because detach_unit calls it to put the unit's mode back into effect.
int set_file_system_device(resource_value_t v, void *param);

void detach_unit(unsigned int unit) {
    vdrive_t *vdrive = unit_vdrives[index_of(unit)];
    if (vdrive != NULL && vdrive->image != NULL) {
        detach_disk_image_and_free(vdrive->image, vdrive, unit);
        vdrive->image = NULL;
    } else {
        // No file, but a true drive may still turn a disk restored from a snapshot.
        drive_image_detach(NULL, unit);
    }
    // Attaching a file made the virtual drive answer the unit. With the image gone, applying the
    // stored mode again restores its own device type and hooks; in mode 3 that opens the block
    // device again.
    set_file_system_device(file_system_device_enabled[index_of(unit)],
                           reinterpret_cast<void *>(static_cast<intptr_t>(unit)));
    ui_display_drive_current_image(unit - first_unit, "");
}

void file_system_detach_disk_internal(int unit) {
    // A negative unit means all four.
    if (unit < 0) {
        for (unsigned int u = first_unit; u < first_unit + num_units; u++) {
            detach_unit(u);
        }
    } else if (valid_unit(unit)) {
        detach_unit(static_cast<unsigned int>(unit));
    } else {
        log_error(attach_log, "Cannot detach unit %i.", unit);
    }
    // The zero byte after the unit is an empty file name, which file_system_event_playback takes
    // as a detach.
    BYTE recorded[2] = {static_cast<BYTE>(unit), 0};
    event_record(EVENT_ATTACHDISK, recorded, sizeof recorded);
}

int set_file_system_device(resource_value_t v, void *param) {
    const unsigned int unit = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    const int value = static_cast<int>(v);
    if (!valid_unit(static_cast<int>(unit))) {
        return -1;
    }
    const unsigned int idx = index_of(unit);
    vdrive_t *vdrive = unit_vdrives[idx];
    const int old = file_system_device_enabled[idx];
    switch (value) {
    case 0:
    case 1:
        // Leaving block device mode drops its image, whereas a file image survives a switch
        // between 0 and 1.
        if (old == 3 && vdrive != NULL && vdrive->image != NULL) {
            detach_disk_image_and_free(vdrive->image, vdrive, unit);
            vdrive->image = NULL;
        }
        // With a file still attached, just the number is stored at the end; the new device type
        // takes effect when detach_unit applies the mode again.
        if (vdrive != NULL && vdrive->image == NULL) {
            vdrive_device_setup(vdrive, unit);
            serial_device_type_set(value == 0 ? SERIAL_DEVICE_NONE : SERIAL_DEVICE_FS, unit);
            file_system_set_serial_hooks(unit, value);
        }
        break;
    case 3:
        // Before file_system_init there is no drive, so the mode is merely stored and the block
        // device is opened later by init.
        if (vdrive != NULL) {
            if (vdrive->image != NULL) {
                detach_disk_image_and_free(vdrive->image, vdrive, unit);
                vdrive->image = NULL;
                ui_display_drive_current_image(idx, "");
                vdrive_device_setup(vdrive, unit);
            }
            // A block device that cannot be opened refuses the mode, which
            // would otherwise leave the unit without any image.
            disk_image_t *image = NULL;
            // For type 3 the name argument plays no part; the image takes its name from the raw
            // image driver.
            if (attach_disk_image(&image, vdrive, "DUMMY", unit, 3) < 0) {
                log_error(attach_log, "Cannot attach the block device to unit %u.", unit);
                file_system_set_serial_hooks(unit, 0);
                // Returns before the mode is stored, so the old number stays in force.
                return -1;
            }
            vdrive->image = image;
            file_system_set_serial_hooks(unit, 0);
            serial_device_type_set(SERIAL_DEVICE_RAW, unit);
        }
        break;
    default:
        return -1;
    }
    file_system_device_enabled[idx] = value;
    serial_iec_units_update();
    return 0;
}

int set_attach_device_readonly(resource_value_t v, void *param) {
    const unsigned int unit = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    const int value = v != 0 ? 1 : 0;
    if (!valid_unit(static_cast<int>(unit))) {
        return -1;
    }
    const unsigned int idx = index_of(unit);
    // Leaving early spares an attached disk a needless detach and attach.
    if (attach_device_readonly_enabled[idx] == value) {
        return 0;
    }
    // A name comes back for file images only. An empty unit or a block device just has the flag
    // stored, to be read at the next attach.
    const char *old_name = file_system_get_disk_name(unit);
    if (old_name == NULL) {
        attach_device_readonly_enabled[idx] = value;
        return 0;
    }
    // The name belongs to the image that the detach is about to free, so it has to be copied
    // first.
    char *name = lib_stralloc(old_name);
    file_system_detach_disk(static_cast<int>(unit));
    // The flag must change between detach and attach, because attach_disk_image reads it when it
    // opens the file again.
    attach_device_readonly_enabled[idx] = value;
    const int rc = file_system_attach_disk(unit, name);
    lib_free(name);
    return rc;
}

// Carries the unit number itself in the pointer; the setters cast it back and never dereference
// it.
#define UNIT_PARAM(u) reinterpret_cast<void *>(static_cast<intptr_t>(u))

// Array slots 0 to 3 belong to units 8 to 11. The slot in the value pointer and the unit in the
// param must agree, or a resource would show one unit and set another.
const resource_t resources[] = {
    {"AttachDevice8Readonly", RES_INTEGER, 0, &attach_device_readonly_enabled[0],
     set_attach_device_readonly, UNIT_PARAM(8)},
    {"AttachDevice9Readonly", RES_INTEGER, 0, &attach_device_readonly_enabled[1],
     set_attach_device_readonly, UNIT_PARAM(9)},
    {"AttachDevice10Readonly", RES_INTEGER, 0, &attach_device_readonly_enabled[2],
     set_attach_device_readonly, UNIT_PARAM(10)},
    {"AttachDevice11Readonly", RES_INTEGER, 0, &attach_device_readonly_enabled[3],
     set_attach_device_readonly, UNIT_PARAM(11)},
    {"FileSystemDevice8", RES_INTEGER, 1, &file_system_device_enabled[0], set_file_system_device,
     UNIT_PARAM(8)},
    {"FileSystemDevice9", RES_INTEGER, 1, &file_system_device_enabled[1], set_file_system_device,
     UNIT_PARAM(9)},
    {"FileSystemDevice10", RES_INTEGER, 1, &file_system_device_enabled[2], set_file_system_device,
     UNIT_PARAM(10)},
    {"FileSystemDevice11", RES_INTEGER, 1, &file_system_device_enabled[3], set_file_system_device,
     UNIT_PARAM(11)},
    RESOURCE_LIST_END,
};

// The unit is pasted into the strings: UNIT_OPTIONS(9) yields -device9 for FileSystemDevice9, and
// -attach9ro and -attach9rw, which set AttachDevice9Readonly to 1 and 0. There is no trailing
// comma, so uses are separated by commas like ordinary entries.
#define UNIT_OPTIONS(n)                                                                            \
    {"-device" #n, SET_RESOURCE, 1, NULL, NULL, "FileSystemDevice" #n, 0, "<Type>",               \
     "Set device type for device #" #n " (0: NONE, 1: FS, 2: REAL, 3: RAW)"},                     \
        {"-attach" #n "ro", SET_RESOURCE, 0, NULL, NULL, "AttachDevice" #n "Readonly", 1, NULL,  \
         "Attach disk image for drive #" #n " read only"},                                       \
        {"-attach" #n "rw", SET_RESOURCE, 0, NULL, NULL, "AttachDevice" #n "Readonly", 0, NULL,  \
         "Attach disk image for drive #" #n " read write (if possible)"}

const cmdline_option_t cmdline_options[] = {
    UNIT_OPTIONS(8), UNIT_OPTIONS(9), UNIT_OPTIONS(10), UNIT_OPTIONS(11), CMDLINE_LIST_END,
};

} // namespace

int file_system_resources_init(void) {
    return resources_register(resources);
}

int file_system_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void file_system_init(void) {
    // May run more than once: an open log and existing drives are reused.
    if (attach_log == LOG_DEFAULT) {
        attach_log = log_open("Attach");
    }
    for (unsigned int unit = first_unit; unit < first_unit + num_units; unit++) {
        const unsigned int idx = index_of(unit);
        // A reference, so that the allocation below lands in the array and not in a local copy.
        vdrive_t *&vdrive = unit_vdrives[idx];
        if (vdrive == NULL) {
            vdrive = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
        }
        const int mode = file_system_device_enabled[idx];
        vdrive_device_setup(vdrive, unit);
        serial_device_type_set(static_cast<unsigned int>(mode), unit);
        file_system_set_serial_hooks(unit, mode);
        // The block device of a unit in RAW mode is attached at start-up too;
        // if it cannot be opened the unit falls back to the virtual drive.
        if (mode == 3 && set_file_system_device(3, UNIT_PARAM(unit)) < 0) {
            log_error(attach_log, "RAW mode of unit %u refused.", unit);
            // Written directly instead of through the setter, whose failed call has already put
            // the virtual drive's hooks in place.
            file_system_device_enabled[idx] = 0;
            serial_device_type_set(SERIAL_DEVICE_NONE, unit);
        }
    }
    serial_iec_units_update();
}

void file_system_shutdown(void) {
    for (unsigned int idx = 0; idx < num_units; idx++) {
        vdrive_t *&vdrive = unit_vdrives[idx];
        if (vdrive != NULL) {
            // The image goes first because detaching still needs the drive. An empty unit is fine,
            // as the function returns at once for a null image.
            detach_disk_image_and_free(vdrive->image, vdrive, first_unit + idx);
            vdrive_device_shutdown(vdrive);
            lib_free(vdrive);
            vdrive = NULL;
        }
    }
    if (attach_log != LOG_DEFAULT) {
        log_close(attach_log);
        attach_log = LOG_DEFAULT;
    }
}

int file_system_bam_get_disk_id(unsigned int unit, BYTE *id) {
    return vdrive_bam_get_disk_id(unit, id);
}

int file_system_bam_set_disk_id(unsigned int unit, const BYTE *id) {
    return vdrive_bam_set_disk_id(unit, id);
}

// The caller borrows the drive and must not free it. The result is also null for a valid unit
// before init or after shutdown.
vdrive_t *file_system_get_vdrive(unsigned int unit) {
    if (!valid_unit(static_cast<int>(unit))) {
        log_error(attach_log, "Wrong unit for vdrive");
        return NULL;
    }
    return unit_vdrives[index_of(unit)];
}

// Closes the images but keeps the drives, and unlike detach_unit it does not apply the mode again,
// so no block device is reopened on the way out.
void file_system_detach_disk_shutdown(void) {
    for (unsigned int idx = 0; idx < num_units; idx++) {
        vdrive_t *vdrive = unit_vdrives[idx];
        if (vdrive != NULL && vdrive->image != NULL) {
            detach_disk_image_and_free(vdrive->image, vdrive, first_unit + idx);
            vdrive->image = NULL;
        }
    }
}

int file_system_attach_disk(unsigned int unit, const char *filename) {
    // During playback the recorded events decide what is in the drives, so outside requests are
    // turned away.
    if (event_playback_active()) {
        return -1;
    }
    return file_system_attach_disk_internal(unit, filename);
}

void file_system_detach_disk(int unit) {
    if (event_playback_active()) {
        return;
    }
    file_system_detach_disk_internal(unit);
}

void file_system_event_playback(int unit, const char *filename) {
    // A missing or empty name means detach, where a negative unit empties all four. With a name, a
    // negative unit is ignored.
    if (filename == NULL || filename[0] == '\0') {
        file_system_detach_disk_internal(unit);
    } else if (unit >= 0) {
        file_system_attach_disk_internal(static_cast<unsigned int>(unit), filename);
    }
}

const char *file_system_get_disk_name(unsigned int unit) {
    if (!valid_unit(static_cast<int>(unit))) {
        return NULL;
    }
    const vdrive_t *vdrive = unit_vdrives[index_of(unit)];
    if (vdrive == NULL || vdrive->image == NULL || vdrive->image->device != DISK_IMAGE_DEVICE_FS) {
        return NULL;
    }
    // The string belongs to the image and is gone once the disk is detached; copy it to keep it
    // longer.
    return disk_image_fsimage_name_get(vdrive->image);
}
