// The IEEE-488 drive family's dispatcher: each life-cycle step of the drive layer for
// the 2031's VIA1, the old drives' RIOTs and job-queue controller, and the DOS ROMs.
#include "drive/ieee/ieee.h"

#include "core/riotcore.h"
#include "core/viacore.h"
#include "drive/drive.h"
#include "lib.h"
#include "parallel/parallel.h"

// Passes each life-cycle step on to the ROM store, the chips and the job-queue controller, adding
// the order of the calls and the choice by drive type. Every unit gets the line setters and chip
// contexts of the whole family, whatever its type; reset then starts the chips its current type
// uses and disables the others. State lives in the drive context, apart from the ROM images and
// controller records, which the units share. Reset and snapshots use the chip pointers without a
// null check, so context setup has to come first and shutdown last.
int ieee_drive_resources_init(void) {
    return ieee_drive_rom_resources_init();
}

void ieee_drive_resources_shutdown(void) {
    ieee_drive_rom_shutdown();
}

int ieee_drive_cmdline_options_init(void) {
    return ieee_drive_rom_cmdline_options_init();
}

void ieee_drive_setup_context(drive_context_t *drv) {
    // Allocated on the first call only, so a repeated setup keeps the same table and just fills it
    // again.
    if (drv->func == nullptr) {
        drv->func = static_cast<drivefunc_context_s *>(lib_calloc(1, sizeof(drivefunc_context_s)));
    }
    drivefunc_context_s *f = drv->func;
    // Unit number 0 drives the bus as its own participant; every other number shares the second
    // set of setters.
    if (drv->mynumber == 0) {
        f->parallel_set_bus = parallel_drv0_set_bus;
        f->parallel_set_eoi = parallel_drv0_set_eoi;
        f->parallel_set_dav = parallel_drv0_set_dav;
        f->parallel_set_ndac = parallel_drv0_set_ndac;
        f->parallel_set_nrfd = parallel_drv0_set_nrfd;
    } else {
        f->parallel_set_bus = parallel_drv1_set_bus;
        f->parallel_set_eoi = parallel_drv1_set_eoi;
        f->parallel_set_dav = parallel_drv1_set_dav;
        f->parallel_set_ndac = parallel_drv1_set_ndac;
        f->parallel_set_nrfd = parallel_drv1_set_nrfd;
    }
    via1d2031_setup_context(drv);
    riot1_setup_context(drv);
    riot2_setup_context(drv);
}

void ieee_drive_init(drive_context_t *drv) {
    // Opens the ROM log channel first; a repeated call for the next unit finds it open and changes
    // nothing.
    ieeerom_init();
    via1d2031_init(drv);
    fdc_init(drv);
    riot1_init(drv);
    riot2_init(drv);
}

void ieee_drive_reset(drive_context_t *drv) {
    const unsigned int type = drv->drive->type;
    if (type == DRIVE_TYPE_2031) {
        viacore_reset(drv->via1d2031);
    } else {
        // A unit switched from a 2031 to another type still has its VIA, so it is disabled rather
        // than left running.
        viacore_disable(drv->via1d2031);
    }
    // Called for every type, with the type passed along, so the controller can decide for itself
    // what state to enter.
    fdc_reset(static_cast<unsigned int>(drv->mynumber), type);
    if (drive_check_old(type)) {
        riotcore_reset(drv->riot1);
        riotcore_reset(drv->riot2);
    } else {
        riotcore_disable(drv->riot1);
        riotcore_disable(drv->riot2);
    }
}

// Each chip pointer is cleared after its shutdown, so a second call skips the chips.
void ieee_drive_shutdown(drive_context_t *drv) {
    if (drv->via1d2031 != nullptr) {
        viacore_shutdown(drv->via1d2031);
        drv->via1d2031 = nullptr;
    }
    if (drv->riot1 != nullptr) {
        riotcore_shutdown(drv->riot1);
        drv->riot1 = nullptr;
    }
    if (drv->riot2 != nullptr) {
        riotcore_shutdown(drv->riot2);
        drv->riot2 = nullptr;
    }
    lib_free(drv->func);
    drv->func = nullptr;
    // The controller records belong to all units together, so they are released once, with the
    // highest unit number. Shutting units down in ascending order keeps them available until the
    // end.
    if (drv->mynumber == DRIVE_NUM - 1) {
        fdc_shutdown();
    }
}

void ieee_drive_mem_init(drive_context_t *drv, unsigned int type) {
    memieee_init(drv, type);
}

void ieee_drive_rom_load(void) {
    ieeerom_load_2031();
    ieeerom_load_2040();
    ieeerom_load_3040();
    ieeerom_load_4040();
    ieeerom_load_1001();
}

void ieee_drive_rom_setup_image(unsigned int dnr) {
    // Checks the number before indexing; an out-of-range or not yet created unit is ignored.
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr) {
        ieeerom_setup_image(drive_context[dnr]->drive);
    }
}

int ieee_drive_rom_read(unsigned int type, WORD addr, BYTE *data) {
    return ieeerom_read(type, addr, data);
}

int ieee_drive_rom_check_loaded(unsigned int type) {
    return ieeerom_check_loaded(type);
}

void ieee_drive_rom_do_checksum(unsigned int dnr) {
    (void)dnr;
}

// Writes RIOT1, RIOT2 and then the controller for an old drive, and just the VIA for a 2031; the
// read below follows the same order. The first failure ends it with -1, leaving modules already
// written in the snapshot. Any other type writes nothing and succeeds.
int ieee_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s) {
    const unsigned int type = drv->drive->type;
    if (type == DRIVE_TYPE_2031 && viacore_snapshot_write_module(drv->via1d2031, s) < 0) {
        return -1;
    }
    if (drive_check_old(type)) {
        if (riotcore_snapshot_write_module(drv->riot1, s) < 0 ||
            riotcore_snapshot_write_module(drv->riot2, s) < 0 ||
            fdc_snapshot_write_module(s, drv->mynumber) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieee_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s) {
    // The type selects which modules are expected, so it must be restored in the drive before this
    // call.
    const unsigned int type = drv->drive->type;
    if (type == DRIVE_TYPE_2031 && viacore_snapshot_read_module(drv->via1d2031, s) < 0) {
        return -1;
    }
    if (drive_check_old(type)) {
        if (riotcore_snapshot_read_module(drv->riot1, s) < 0 ||
            riotcore_snapshot_read_module(drv->riot2, s) < 0 ||
            fdc_snapshot_read_module(s, drv->mynumber) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieee_drive_image_attach(struct disk_image_s *image, unsigned int unit) {
    return fdc_attach_image(image, unit);
}

int ieee_drive_image_detach(struct disk_image_s *image, unsigned int unit) {
    return fdc_detach_image(image, unit);
}

// Both chips are told of ATN whatever the unit's type; no type check is made here.
void ieee_drive_parallel_set_atn(int state, drive_context_t *drv) {
    via1d2031_set_atn(drv, state);
    riot2_set_atn(drv, state);
}
