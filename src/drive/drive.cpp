// The drive units: their records, types, settings and options, switching a unit on and
// off, the head position, writing changed GCR tracks back into the disk image, the
// LED and track display and the per-frame hook.
#include "drive/drive.h"

#include <cstring>
#include <vector>

#include "cmdline.h"
#include "c64/cart/ieee488.h"
#include "diskimage/diskimage.h"
#include "drive/ieee/ieee.h"
#include "gcr.h"
#include "iecbus/iecbus.h"
#include "lib.h"
#include "log.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "serial.h"
#include "ui.h"

// Holds one context per unit, index 0 to 3 for units 8 to 11, and steers the CPU, chip, ROM and
// rotation layers through it. drive_setup_context has to run first, because the settings and
// drive_init use the records it allocates. Types may be set before the ROMs are loaded; drive_init
// then does the set-up, and later changes go through drive_set_disk_drive_type. Bytes the drive
// writes collect in the GCR track under the head, and drive_gcr_data_writeback carries them to the
// image before the head moves, when a unit is disabled, on a flush and at shutdown.
drive_context_t *drive_context[DRIVE_NUM];
CLOCK drive_clk[DRIVE_NUM];
// Gates most of the work here: while it is 0, drive_enable refuses, the frame hook runs no drive
// and a type change is only recorded for drive_init to act on.
int rom_loaded = 0;
int drive_true_emulation = 0;

static int drive_led_color[DRIVE_NUM];
static log_t drive_log = LOG_DEFAULT;
// Storage behind the "Drive%iType" resources. Code that changes a unit's type has to change this
// along with drive->type, or the setting would report a different drive from the one on the
// record.
static int drive_type_setting[DRIVE_NUM];

// --- type predicates ---

int drive_check_old(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return 1;
    default:
        return 0;
    }
}

// A 1001 belongs to the same group but has a single mechanism, so it can share the bus with a unit
// 9; the dual types cannot.
int drive_check_dual(unsigned int type) {
    return drive_check_old(type) && type != DRIVE_TYPE_1001;
}

static int drive_check_iec(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        return 1;
    default:
        return 0;
    }
}

static int drive_check_ieee(unsigned int type) {
    return type == DRIVE_TYPE_2031 || drive_check_old(type);
}

// The IEEE-488 bus is there while its interface cartridge is plugged in.
int iec_available_busses(void) {
    return IEC_BUS_IEC | (ieee488_cartridge_active() ? IEC_BUS_IEEE : 0);
}

// Both parts can change separately, so the result is sent to the bus layer again after either
// does: in drive_init once the ROMs are in, and in the setter of the option.
int drive_true_emulation_active(void) {
    return drive_true_emulation && rom_loaded;
}

// The mask holds IEC_BUS_ bits, and an empty unit fits everywhere. With mask 0x01 a 2031 gives
// 0x01 & 0x02 = 0 and is rejected, while a 1541 gives 1. A number that is no known type returns 0.
// iec_available_busses does not report the TCBM bit, so a 1551 fails against its mask.
int drive_check_bus(unsigned int type, unsigned int dnr, int mask) {
    (void)dnr;
    if (type == DRIVE_TYPE_NONE) {
        return 1;
    }
    if (drive_check_ieee(type)) {
        return (mask & IEC_BUS_IEEE) != 0;
    }
    if (drive_check_iec(type)) {
        return (mask & IEC_BUS_IEC) != 0;
    }
    if (type == DRIVE_TYPE_1551) {
        return (mask & IEC_BUS_TCBM) != 0;
    }
    return 0;
}

// Usable when either family has the type's ROM.
static int drive_rom_check_loaded(unsigned int type) {
    return (iecrom_check_loaded(type) != 0 && ieee_drive_rom_check_loaded(type) != 0) ? -1 : 0;
}

int machine_drive_rom_check_loaded(unsigned int type) {
    return drive_rom_check_loaded(type);
}

// Checks the bus, then the neighbours, then the ROM. A dual drive counts as two mechanisms: it is
// accepted as unit 8 alone and needs unit 9 empty, and once it is there units 9 to 11 are refused.
// An 8050 asked for as unit 8 beside a 1541 as unit 9 therefore returns 0. The contexts must
// exist.
int drive_check_type(unsigned int type, unsigned int dnr) {
    if (!drive_check_bus(type, dnr, iec_available_busses())) {
        return 0;
    }
    if (drive_check_dual(type)) {
        if (dnr != 0 || drive_context[1]->drive->type != DRIVE_TYPE_NONE) {
            return 0;
        }
    }
    if (dnr > 0 && drive_check_dual(drive_context[0]->drive->type)) {
        return 0;
    }
    return drive_rom_check_loaded(type) >= 0;
}

static int drive_led_color_of(unsigned int type) {
    return (type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1581) ? 1 : 0;
}

void drive_set_active_led_color(unsigned int type, unsigned int dnr) {
    if (dnr < DRIVE_NUM) {
        drive_led_color[dnr] = drive_led_color_of(type);
    }
}

// Writes both places directly, so the unit is not enabled, its CPU not set up again and its head
// not moved, as would happen through set_drive_type.
void drive_type_restore(drive_context_t *drv, unsigned int type) {
    drv->drive->type = type;
    drive_type_setting[drv->mynumber] = static_cast<int>(type);
}

void machine_drive_reset(drive_context_t *drv) {
    iec_drive_reset(drv);
    via2d_reset(drv);
    ieee_drive_reset(drv);
}

// --- life cycle ---

void drive_setup_context(void) {
    // The records must start zeroed: a null gcr tells drive_init to create the store, and a null
    // image means no disk is attached.
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv =
            static_cast<drive_context_t *>(lib_calloc(1, sizeof(drive_context_t)));
        drive_t *drive = static_cast<drive_t *>(lib_calloc(1, sizeof(drive_t)));
        // Both pointers share one block, so CPU address $C000 is rom[0x4000] and rom_fetch[0xC000]
        // alike. The pointer leads into its own record, so a copied drive_t would need it set
        // again.
        drive->rom = drive->rom_fetch + 0x8000;
        drive->mynumber = static_cast<unsigned int>(dnr);
        drive->clk = &drive_clk[dnr];
        drive->log = LOG_DEFAULT;
        drv->mynumber = dnr;
        drv->clk_ptr = &drive_clk[dnr];
        drv->drive = drive;
        drive_context[dnr] = drv;
        // The chip and CPU layers get the context only after its clock, drive record and number
        // are filled in.
        drivecpu_setup_context(drv);
        iec_drive_setup_context(drv);
        via2d_setup_context(drv);
        ieee_drive_setup_context(drv);
    }
}

// Builds a bit mask with bit 0 for unit 8: units 8 and 10 enabled give 1 | 4 = 5. Setting the
// remembered half track to -1, which no head position can equal, makes drive_update_ui_status draw
// the track again on its next pass; the LED value is reset for the same purpose.
static void drive_enable_update_ui(void) {
    int enabled = 0;
    for (int i = 0; i < DRIVE_NUM; i++) {
        drive_t *drive = drive_context[i]->drive;
        if (drive->enable) {
            enabled |= 1 << i;
            drive->old_half_track = -1;
            drive->old_led_status = -1;
        }
    }
    if (!console_mode) {
        ui_enable_drive_status(static_cast<ui_drive_enable_t>(enabled), drive_led_color);
    }
}

int drive_init(void) {
    // A second call changes nothing, so clocks and heads of running drives are kept. After a
    // failed load rom_loaded is still 0 and a later call tries again.
    if (rom_loaded) {
        return 0;
    }
    if (drive_log == LOG_DEFAULT) {
        drive_log = log_open("Drive");
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_t *drive = drive_context[dnr]->drive;
        if (drive->log == LOG_DEFAULT) {
            char *name = lib_msprintf("Drive %i", dnr + 8);
            drive->log = log_open(name);
            lib_free(name);
        }
        drive_clk[dnr] = 0;
        drive->mynumber = static_cast<unsigned int>(dnr);
        drive->clk = &drive_clk[dnr];
    }
    // This runs while rom_loaded is still 0, so the type setters only clear and disable the units;
    // drive_disable then skips the CPU and the write-back.
    if (driverom_load_images() < 0) {
        resources_set_value("Drive8Type", DRIVE_TYPE_NONE);
        resources_set_value("Drive9Type", DRIVE_TYPE_NONE);
        return -1;
    }
    log_message(drive_log, "Finished loading ROM images.");
    // Has to be set before the calls below: drive_true_emulation_active reads it, and drive_enable
    // at the end of this function would return -1 without it.
    rom_loaded = 1;
    drivecpu_enable_update();
    machine_bus_status_truedrive_set(static_cast<unsigned int>(drive_true_emulation_active()));

    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_t *drive = drive_context[dnr]->drive;
        drive->drive_ram_expand2 = drive->drive_ram_expand4 = drive->drive_ram_expand6 = nullptr;
        drive->drive_ram_expand8 = drive->drive_ram_expanda = nullptr;
        // Types chosen earlier were stored without looking for their ROM. One that cannot run is
        // now set to none through its resource, which also clears the enable flag, so the last
        // loop does not wake that unit.
        if (!drive_check_type(drive->type, static_cast<unsigned int>(dnr))) {
            resources_set_sprintf("Drive%iType", DRIVE_TYPE_NONE, dnr + 8);
        }
        iecrom_setup_image(drive);
        ieeerom_setup_image(drive);
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_t *drive = drive_context[dnr]->drive;
        // The store is created once and kept for later calls; it must exist before the start
        // pointer below is taken from it.
        if (drive->gcr == nullptr) {
            drive->gcr = gcr_create_image();
        }
        drive->GCR_write_value = 0x55;
        drive->GCR_track_start_ptr = drive->gcr->data;
        drive->byte_ready_level = 1;
        drive->byte_ready_edge = 1;
        drive->GCR_dirty_track = 0;
        drive->GCR_current_track_size = 0;
        drive->attach_clk = drive->detach_clk = drive->attach_detach_clk = 0;
        drive->old_led_status = drive->old_half_track = 0;
        drive->side = 0;
        drive->GCR_image_loaded = 0;
        drive->read_only = 0;
        drive->clock_frequency = 1;
        rotation_reset(drive);
        drive_image_init_track_size_d64(drive);
        // Half track 36 is track 18, so the head's start pointer becomes data + 17 *
        // GCR_MAX_TRACK_SIZE.
        drive_set_half_track(36, drive);
        drive_led_color[dnr] = 0;
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        drive_t *drive = drv->drive;
        driverom_initialize_traps(drive);
        // The frequency is settled for the type first, because the next line turns it into the
        // argument of rotation_init: 2 gives 1, anything else gives 0.
        drivesync_clock_frequency(drive->type, drive);
        rotation_init(drive->clock_frequency == 2 ? 1 : 0, static_cast<unsigned int>(dnr));
        iec_drive_port_default(drv);
        drivecpu_init(drv, drive->type);
        drivesync_factor(drv);
        // A unit whose type was set before the ROMs were loaded already has its enable flag, but
        // drive_enable turned it away then. This call does the attaching and waking that were left
        // over.
        if (drive->enable) {
            drive_enable(drv);
        }
    }
    return 0;
}

void drive_reset(void) {
    // The contexts are created together and cleared together, so testing the first one covers the
    // time before set-up and after shutdown.
    if (drive_context[0] == nullptr) {
        return;
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drivecpu_reset(drive_context[dnr]);
    }
}

void drive_shutdown(void) {
    // A track written since the last step still goes into the image at exit.
    drive_gcr_data_writeback_all();
    // The GCR store, the RAM expansions and both records belong to this code and are freed here;
    // the attached disk image is not. The chips and the CPU are shut down first, while the record
    // they are given still exists.
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (drv == nullptr) {
            continue;
        }
        iec_drive_shutdown(drv);
        via2d_shutdown(drv);
        ieee_drive_shutdown(drv);
        drivecpu_shutdown(drv);
        if (drv->drive->gcr != nullptr) {
            gcr_destroy_image(drv->drive->gcr);
        }
        lib_free(drv->drive->drive_ram_expand2);
        lib_free(drv->drive->drive_ram_expand4);
        lib_free(drv->drive->drive_ram_expand6);
        lib_free(drv->drive->drive_ram_expand8);
        lib_free(drv->drive->drive_ram_expanda);
        lib_free(drv->drive);
        lib_free(drv);
        drive_context[dnr] = nullptr;
    }
    // The contexts are gone by now, so drive_setup_context must run again before another
    // drive_init.
    rom_loaded = 0;
    drivecpu_enable_update();
}

// --- enable, disable, type ---

int drive_enable(drive_context_t *drv) {
    drive_t *drive = drv->drive;
    // Returns -1 without ROMs, and 0 without doing anything when true emulation is off or the unit
    // is empty. It does not set drive->enable: callers set that flag and call
    // drivecpu_enable_update beforehand.
    if (!rom_loaded) {
        return -1;
    }
    if (!drive_true_emulation || drive->type == DRIVE_TYPE_NONE) {
        return 0;
    }
    // An image already on the record is attached again before the CPU wakes, so the drive starts
    // with its disk in place. The attach call wants the unit number, so index 0 becomes 8.
    if (drive->image != nullptr) {
        drive_image_attach(drive->image, static_cast<unsigned int>(drv->mynumber) + 8);
    }
    drivecpu_wake_up(drv);
    drive_led_color[drv->mynumber] = drive_led_color_of(drive->type);
    drive_enable_update_ui();
    return 0;
}

// The flag is cleared before drivecpu_enable_update so that the set of running units leaves this
// one out. The changed track is written now because a stopped drive makes no head step that would
// do it later. Without ROMs there is no CPU to put to sleep and both steps are skipped.
void drive_disable(drive_context_t *drv) {
    drive_t *drive = drv->drive;
    drive->enable = 0;
    drivecpu_enable_update();
    iec_drive_port_default(drv);
    if (rom_loaded) {
        drivecpu_sleep(drv);
        drive_gcr_data_writeback(drive);
    }
    drive_enable_update_ui();
}

// Switches a unit to another type while the ROMs are loaded. The refusal comes before any change,
// so after -1 the old ROM, clock and CPU set-up are still whole. The caller must leave the old
// type on the record until this returns.
int drive_set_disk_drive_type(unsigned int type, drive_context_t *drv) {
    drive_t *drive = drv->drive;
    // A type without a loaded ROM (the 1571CR always) cannot run: refuse the switch.
    if (drive_rom_check_loaded(type) < 0 || (rom_loaded && type == DRIVE_TYPE_1571CR)) {
        log_error(drive->log, "No ROM for drive type %u: the drive keeps its old set-up.", type);
        return -1;
    }
    // 0x06 means byte ready is enabled and the motor is on, so the disk is turning. Its position
    // is brought up to date before the clock frequency and the rotation tables change under it.
    if (drive->byte_ready_active == 0x06) {
        rotation_rotate_disk(drive);
    }
    drivesync_clock_frequency(type, drive);
    rotation_init(0, static_cast<unsigned int>(drv->mynumber));
    drive->side = 0;
    // The ROM and clock calls that follow receive the record and not the type, so the new type has
    // to be stored before them.
    drive->type = type;
    iecrom_setup_image(drive);
    ieeerom_setup_image(drive);
    drivesync_factor(drv);
    drive_led_color[drv->mynumber] = drive_led_color_of(type);
    drivecpu_init(drv, type);
    // The job-queue controller follows the type at once: attaching decides by it.
    fdc_reset(static_cast<unsigned int>(drv->mynumber), type);
    return 0;
}

// Setter of "Drive%iType", with the unit's index passed in param. It fits the type to the buses,
// applies the dual drive rule, records the type and enables the unit; with the ROMs loaded it then
// sets up the hardware through drive_set_disk_drive_type. It can return 0 after storing another
// type than the one asked for.
static int set_drive_type(resource_value_t v, void *param) {
    const unsigned int dnr = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    if (dnr >= DRIVE_NUM) {
        return -1;
    }
    unsigned int type = static_cast<unsigned int>(v);
    const int busses = iec_available_busses();
    if (!drive_check_bus(type, dnr, busses)) {
        // Without the IEEE cartridge a request for an 8050 meets mask 0x01, fails and becomes a
        // 1541. An unknown number goes the same way, since drive_check_bus returns 0 for it.
        type = (busses & IEC_BUS_IEC)    ? DRIVE_TYPE_1541
               : (busses & IEC_BUS_IEEE) ? DRIVE_TYPE_2031
                                         : DRIVE_TYPE_NONE;
    }
    drive_context_t *drv = drive_context[dnr];
    drive_t *drive = drv->drive;
    if (dnr == 0) {
        if (drive_check_dual(type)) {
            log_warning(drive->log, "Dual disk drive disables second emulated drive");
            // The recursion goes one level deep: it is for unit 9 with type none, which is not
            // dual. Unit 9 is emptied before unit 8 takes the new type.
            set_drive_type(DRIVE_TYPE_NONE, reinterpret_cast<void *>(static_cast<intptr_t>(1)));
        }
    } else if (drive_context[0]->drive->enable && drive_check_dual(drive_context[0]->drive->type)) {
        // While an enabled dual drive is unit 8, whatever is asked for on units 9 to 11 ends as
        // none, and the setter still reports success.
        log_warning(drive->log, "Dual disk drive disables second emulated drive");
        drive->type = DRIVE_TYPE_NONE;
        drive_type_setting[dnr] = 0;
        drive_disable(drv);
        machine_bus_status_drivetype_set(dnr + 8, 0);
        return 0;
    }
    switch (type) {
    case DRIVE_TYPE_NONE:
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        break;
    default:
        return -1;
    }
    if (type == DRIVE_TYPE_NONE) {
        drive->type = DRIVE_TYPE_NONE;
        drive_type_setting[dnr] = 0;
        drive_disable(drv);
        machine_bus_status_drivetype_set(dnr + 8, 0);
        fdc_reset(dnr, DRIVE_TYPE_NONE);
        return 0;
    }
    // The line model counts the unit as a true drive once true emulation is on.
    machine_bus_status_drivetype_set(
        dnr + 8, static_cast<unsigned int>(drive_check_bus(type, dnr, IEC_BUS_IEC)));
    // Half track 76 is track 38 and half track 36 is track 18. Setting the same type again leaves
    // the head where it is.
    if (type != drive->type) {
        const bool ieee_old =
            type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250;
        drive->current_half_track = ieee_old ? 76 : 36;
    }
    const unsigned int old_type = drive->type;
    drive->type = type;
    drive_type_setting[dnr] = static_cast<int>(type);
    // The flag goes first, as drive_enable does not set it. Before the ROMs are loaded that call
    // returns -1, which is ignored because drive_init repeats it.
    if (drive_true_emulation) {
        drive->enable = 1;
        drivecpu_enable_update();
        drive_enable(drv);
    }
    if (rom_loaded) {
        // Before the ROMs are loaded drive_init sets everything up itself.
        drive->type = old_type;
        // The old type is put back for this call so that the disk is turned up to now under the
        // type it was running as. If the switch is refused, the record still takes the new number
        // and stays in step with the setting, while the hardware set-up remains that of the old
        // type.
        if (drive_set_disk_drive_type(type, drv) < 0) {
            drive->type = type;
        }
        driverom_initialize_traps(drive);
    }
    return 0;
}

// --- head ---

void drive_current_track_size_set(drive_t *dptr) {
    // Half tracks 36 and 37 both give track 18, entry 17 of the size table. A size of zero, one
    // above the maximum or a track outside the store is replaced by GCR_EMPTY_TRACK_SIZE, so code
    // that divides by the size or wraps at it does not meet zero.
    const unsigned int t = static_cast<unsigned int>(dptr->current_half_track / 2);
    dptr->GCR_current_track_size = (dptr->gcr != nullptr && t >= 1 && t <= GCR_NUM_TRACKS)
                                       ? dptr->gcr->track_size[t - 1]
                                       : GCR_EMPTY_TRACK_SIZE;
    if (dptr->GCR_current_track_size == 0 || dptr->GCR_current_track_size > GCR_MAX_TRACK_SIZE) {
        dptr->GCR_current_track_size = GCR_EMPTY_TRACK_SIZE;
    }
}

// Puts the head on a half track, limited to 2 to 84 or 2 to 140 by type, and points the read
// position at that track's data. Odd half tracks share the data of the whole track below. It does
// not save a changed track, so callers such as drive_move_head write back first.
void drive_set_half_track(int num, drive_t *dptr) {
    switch (dptr->type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_2031:
        if (num > 84) {
            num = 84;
        }
        break;
    default:
        // Every other type ends at track 70: the store holds no more.
        if (num > 140) {
            num = 140;
        }
        break;
    }
    if (num < 2) {
        num = 2;
    }
    const unsigned int t = static_cast<unsigned int>(num / 2);
    dptr->current_half_track = num;
    if (dptr->gcr == nullptr) {
        dptr->GCR_track_start_ptr = nullptr;
        dptr->GCR_current_track_size = GCR_EMPTY_TRACK_SIZE;
        dptr->GCR_head_offset = 0;
        return;
    }
    dptr->GCR_track_start_ptr = dptr->gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE;
    // A track still waiting to be converted gets its GCR here, before its size is taken and before
    // the head can read it.
    drive_image_build_track(dptr, t);
    const unsigned int old_size = dptr->GCR_current_track_size;
    drive_current_track_size_set(dptr);
    if (old_size != 0) {
        // Keeps the head at the same angle when track lengths differ: offset 3000 on a track of
        // 6000 bytes becomes 3000 * 8000 / 6000 = 4000 on one of 8000, half way round in both.
        dptr->GCR_head_offset =
            static_cast<unsigned int>(static_cast<unsigned long long>(dptr->GCR_head_offset) *
                                      dptr->GCR_current_track_size / old_size);
    } else {
        dptr->GCR_head_offset = 0;
    }
    // An old offset at or beyond the old size scales to a place outside the new track, so the head
    // then starts at its beginning.
    if (dptr->GCR_head_offset >= dptr->GCR_current_track_size) {
        dptr->GCR_head_offset = 0;
    }
}

// The write-back comes first because it takes the track number, address and size from the head
// position; after the move the changed bytes would be filed under the wrong track. On a 1571, half
// track 71 lies between side one, ending at 70, and side two, starting at 72, so a single step
// from either is ignored.
void drive_move_head(int step, drive_t *drive) {
    drive_gcr_data_writeback(drive);
    if ((drive->type == DRIVE_TYPE_1571 || drive->type == DRIVE_TYPE_1571CR) &&
        drive->current_half_track + step == 71) {
        return;
    }
    drive_set_half_track(drive->current_half_track + step, drive);
}

// --- write-back ---

void drive_extend_disk_image(drive_t *drive) {
    BYTE buffer[256];
    std::memset(buffer, 0, sizeof(buffer));
    // The count is raised first, so the image already includes tracks 36 to 40 when their empty
    // sectors are written. A failed sector is logged and the rest are still tried.
    drive->image->tracks = 40;
    for (unsigned int track = 36; track <= 40; track++) {
        const unsigned int n = disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track);
        for (unsigned int sector = 0; sector < n; sector++) {
            if (disk_image_write_sector(drive->image, buffer, track, sector) < 0) {
                log_error(drive->log, "Could not update T:%u S:%u.", track, sector);
            }
        }
    }
}

// A header's 10 GCR bytes start 5 bytes before `after` (where gcr_find_sector_header points):
// its checksum must match the sector, track and ID bytes it covers.
static bool drive_header_checksum_ok(const BYTE *after, const BYTE *start, unsigned int size) {
    const size_t at = static_cast<size_t>(after - start);
    BYTE raw[10];
    for (size_t i = 0; i < 10; i++) {
        // The track is a ring, so the ten bytes may run across its end. With at = 2 and size =
        // 7000 they start at 6997 and go on from 6999 to 0. Adding size before subtracting 5 keeps
        // the unsigned sum from dropping below zero.
        raw[i] = start[(at + size - 5 + i) % size];
    }
    BYTE header[8];
    gcr_convert_GCR_to_4bytes(raw, header);
    gcr_convert_GCR_to_4bytes(raw + 5, header + 4);
    return header[1] == (header[2] ^ header[3] ^ header[4] ^ header[5]);
}

// Sector (track, sector) decoded from the current track into `data`, its header found at
// `offset` (NULL: none): false, with one line on the unit's log, when its header or data
// block is missing or fails its checksum.
static bool drive_decode_sector(drive_t *drive, unsigned int track, unsigned int sector,
                                BYTE *offset, BYTE *data) {
    BYTE *start = drive->GCR_track_start_ptr;
    const unsigned int size = drive->GCR_current_track_size;
    if (offset == nullptr) {
        log_error(drive->log, "Could not find header of T:%u S:%u.", track, sector);
        return false;
    }
    if (!drive_header_checksum_ok(offset, start, size)) {
        log_error(drive->log, "Bad header checksum of T:%u S:%u.", track, sector);
        return false;
    }
    offset = gcr_find_sector_data(offset, start, size);
    if (offset == nullptr) {
        log_error(drive->log, "Could not find data sync of T:%u S:%u.", track, sector);
        return false;
    }
    // The decoded block is the id byte 0x07, then 256 data bytes, then their XOR checksum at index
    // 257. The caller's buffer is filled only after both checks pass.
    BYTE buffer[GCR_DATA_BLOCK_SIZE];
    gcr_convert_GCR_to_sector(buffer, offset, start, size);
    if (buffer[0] != 0x07) {
        log_error(drive->log, "Could not find data block id of T:%u S:%u.", track, sector);
        return false;
    }
    BYTE sum = 0;
    for (unsigned int i = 1; i <= 256; i++) {
        sum ^= buffer[i];
    }
    if (sum != buffer[257]) {
        log_error(drive->log, "Bad data checksum of T:%u S:%u.", track, sector);
        return false;
    }
    std::memcpy(data, buffer + 1, 256);
    return true;
}

// The sectors of the current track that decode and differ from the image go into it. All
// are decoded before the first is written; when a write fails, the sectors already written
// get their old contents back, so the image is never left half-updated.
static void drive_writeback_sectors(drive_t *drive, disk_image_t *image, unsigned int track,
                                    unsigned int max_sector) {
    // Keeps both versions of a sector: the one to write, and the one that undoes the write if a
    // later sector fails.
    struct changed_s {
        unsigned int sector;
        BYTE now[256];
        BYTE before[256];
    };
    std::vector<changed_s> changed;
    changed.reserve(max_sector);
    // The headers of all the track's sectors, found in one scan of it.
    std::vector<BYTE *> headers(max_sector);
    gcr_find_sector_headers(track, max_sector, drive->GCR_track_start_ptr,
                            drive->GCR_current_track_size, headers.data());
    for (unsigned int sector = 0; sector < max_sector; sector++) {
        changed_s c;
        c.sector = sector;
        // A sector that does not decode is left as it is in the image, and the other sectors of
        // the track still go in.
        if (!drive_decode_sector(drive, track, sector, headers[sector], c.now)) {
            continue;
        }
        const int rc = disk_image_read_sector(image, c.before, track, sector);
        // Giving up here leaves the image untouched, because writing starts only after this loop.
        // Code 74 is accepted when the image carries error_info; other positive codes go on to the
        // comparison.
        if (rc < 0 || rc == 66 || (rc == 74 && image->error_info == nullptr)) {
            log_error(drive->log, "Could not update T:%u S:%u.", track, sector);
            return;
        }
        if (std::memcmp(c.before, c.now, 256) != 0) {
            changed.push_back(c);
        }
    }
    for (size_t i = 0; i < changed.size(); i++) {
        if (disk_image_write_sector(image, changed[i].now, track, changed[i].sector) < 0) {
            log_error(drive->log, "Could not update T:%u S:%u.", track, changed[i].sector);
            // Undoes backwards from the sector before the failed one: a failure at index 2
            // restores 1 and then 0, and a failure at index 0 restores nothing.
            while (i-- > 0) {
                disk_image_write_sector(image, changed[i].before, track, changed[i].sector);
            }
            return;
        }
    }
}

// Saves the track under the head if it was changed: a G64 takes the raw GCR, the sector formats
// take the decoded sectors. It must run while the head position, start pointer and size still
// describe that track. Without an image, a change or a GCR store it writes nothing.
void drive_gcr_data_writeback(drive_t *drive) {
    disk_image_t *image = drive->image;
    if (image == nullptr && drive->GCR_dirty_track && drive->GCR_image_loaded &&
        !drive->GCR_unsaved_logged) {
        // GCR tracks restored from a snapshot have no image file behind them.
        log_warning(drive->log, "The disk was restored from a snapshot without its image file: "
                                "what the drive writes is not saved.");
        drive->GCR_unsaved_logged = 1;
    }
    if (image == nullptr || !drive->GCR_dirty_track || drive->gcr == nullptr) {
        return;
    }
    const unsigned int track = static_cast<unsigned int>(drive->current_half_track / 2);
    unsigned int max_sector = 0;
    if (image->type == DISK_IMAGE_TYPE_G64) {
        if (disk_image_write_track(image, track, drive->GCR_current_track_size,
                                   drive->gcr->speed_zone, drive->GCR_track_start_ptr) < 0) {
            log_error(drive->log, "Could not update track %u.", track);
        }
        drive->GCR_dirty_track = 0;
        return;
    }
    if (image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_ZDI) {
        if (track > 40) {
            return;
        }
        max_sector = disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track);
        if (track > image->tracks) {
            // Reached when the head is on a track from 36 to 40 that the image does not have yet.
            // Policy 1 asks, but only while ask_extend_disk_image is 1; a refusal sets it to 0, so
            // the dialog does not come back at each write. Policies 0 and 2 set it to 1 again. On
            // the paths that return, the track stays marked as changed.
            switch (drive->extend_image_policy) {
            case 1:
                if (drive->ask_extend_disk_image != 1) {
                    return;
                }
                if (ui_extend_image_dialog() == 0) {
                    drive->ask_extend_disk_image = 0;
                    return;
                }
                drive_extend_disk_image(drive);
                break;
            case 2:
                drive->ask_extend_disk_image = 1;
                drive_extend_disk_image(drive);
                break;
            default:
                drive->ask_extend_disk_image = 1;
                return;
            }
        }
    } else if (image->type == DISK_IMAGE_TYPE_D71) {
        if (track > 70) {
            return;
        }
        max_sector = disk_image_sector_per_track(DISK_IMAGE_TYPE_D71, track);
    }
    // Cleared before the sectors are tried, so a track that fails is not tried again until the
    // drive writes to it. Image types not handled above arrive with max_sector 0, and for them no
    // sector is written.
    drive->GCR_dirty_track = 0;
    drive_writeback_sectors(drive, image, track, max_sector);
}

void drive_gcr_data_writeback_all(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] != nullptr) {
            drive_gcr_data_writeback(drive_context[dnr]->drive);
        }
    }
}

void machine_drive_flush(void) {
    drive_gcr_data_writeback_all();
}

// --- autostart hand-over ---

static bool drive_has_1541_ram(unsigned int type) {
    return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II || type == DRIVE_TYPE_1570 ||
           type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

// Leaves the drive's RAM as if its DOS had just read the header of that sector. The addresses fit
// the 1541 family only, so other types, and a missing ID, are passed over.
void drive_set_disk_memory(const BYTE *id, unsigned int track, unsigned int sector,
                           drive_context_t *drv) {
    if (id == nullptr || !drive_has_1541_ram(drv->drive->type)) {
        return;
    }
    BYTE *ram = drv->cpud->drive_ram;
    ram[0x12] = ram[0x16] = id[0];
    ram[0x13] = ram[0x17] = id[1];
    ram[0x18] = ram[0x22] = static_cast<BYTE>(track);
    ram[0x19] = static_cast<BYTE>(sector);
}

// Saves the old track before moving the head; track 17 becomes half track 34. The head moves for
// every type, but the sector is copied to $0400 only where the RAM has the 1541 layout.
void drive_set_last_read(unsigned int track, unsigned int sector, const BYTE *buffer,
                         drive_context_t *drv) {
    (void)sector;
    drive_t *drive = drv->drive;
    drive_gcr_data_writeback(drive);
    drive_set_half_track(static_cast<int>(track * 2), drive);
    if (buffer != nullptr && drive_has_1541_ram(drive->type)) {
        std::memcpy(drv->cpud->drive_ram + 0x400, buffer, 256);
    }
}

// --- display and per-frame work ---

void drive_update_ui_status(void) {
    if (console_mode || drive_context[0] == nullptr) {
        return;
    }
    // Unit 9 is disabled beside a dual drive, yet its display line shows the second mechanism, so
    // it is let through below. The pair is numbered from 0, separate units from 8.
    const bool dual =
        drive_context[0]->drive->enable && drive_check_dual(drive_context[0]->drive->type);
    for (int i = 0; i < DRIVE_NUM; i++) {
        drive_t *drive = drive_context[i]->drive;
        if (!drive->enable && !(i == 1 && dual)) {
            continue;
        }
        // A drive that skips idle cycles is not run by the frame hook, so its LED is shown dark
        // whatever state it last had.
        const int led = drive->idling_method == DRIVE_IDLE_SKIP_CYCLES ? 0 : drive->led_status;
        if (led != drive->old_led_status) {
            drive->old_led_status = led;
            ui_display_drive_led(i, static_cast<unsigned int>(led ? 1000 : 0), 0);
        }
        if (drive->current_half_track != drive->old_half_track) {
            drive->old_half_track = drive->current_half_track;
            ui_display_drive_track(static_cast<unsigned int>(i), (i < 2 && dual) ? 0 : 8,
                                   static_cast<unsigned int>(drive->current_half_track));
        }
    }
}

// Brings each enabled drive up to the main clock once a frame, so one that nobody talks to does
// not fall far behind. Drives that skip idle cycles are left out. The display is updated even
// without ROMs.
void drive_vsync_hook(void) {
    if (drive_context[0] == nullptr) {
        return;
    }
    drive_update_ui_status();
    if (!rom_loaded) {
        return;
    }
    iec_drive_vsync_hook();
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (drv->drive->enable && drv->drive->idling_method != DRIVE_IDLE_SKIP_CYCLES) {
            drivecpu_execute(drv, maincpu_clk);
        }
    }
}

// --- settings ---

static int set_drive_true_emulation(resource_value_t v, void *param) {
    (void)param;
    drive_true_emulation = v != 0 ? 1 : 0;
    // The flag is stored and reported before the contexts are looked at, so the option can be set
    // before drive_setup_context has run.
    machine_bus_status_truedrive_set(static_cast<unsigned int>(drive_true_emulation_active()));
    if (drive_context[0] == nullptr) {
        return 0;
    }
    if (drive_true_emulation) {
        // The first pass sets all the enable flags and the second wakes the units, because each
        // drive_enable sends the user interface a mask built from every unit. Empty units keep
        // their flag clear and drive_enable passes over them.
        for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
            drive_context_t *drv = drive_context[dnr];
            if (drv->drive->type != DRIVE_TYPE_NONE) {
                drv->drive->enable = 1;
                drivecpu_enable_update();
                drivecpu_reset_clk(drv);
            }
        }
        for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
            drive_enable(drive_context[dnr]);
        }
    } else {
        // Switching off also saves changed tracks, since drive_disable writes them back once the
        // ROMs are loaded.
        for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
            drive_disable(drive_context[dnr]);
        }
    }
    return 0;
}

static int set_drive_extend_image_policy(resource_value_t v, void *param) {
    const unsigned int dnr = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    // A value outside 0 to 2 is rejected and the old policy stays.
    if (v < 0 || v > 2 || dnr >= DRIVE_NUM) {
        return -1;
    }
    drive_context[dnr]->drive->extend_image_policy = static_cast<int>(v);
    return 0;
}

int drive_resources_init(void) {
    // The resource holds the address of a field inside the drive record, so drive_setup_context
    // must come first and the records must not move while the resource is in use.
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        char *name = lib_msprintf("Drive%iExtendImagePolicy", dnr + 8);
        const resource_t res[] = {
            {name, RES_INTEGER, 0, &drive_context[dnr]->drive->extend_image_policy,
             set_drive_extend_image_policy, reinterpret_cast<void *>(static_cast<intptr_t>(dnr))},
            RESOURCE_LIST_END};
        const int rc = resources_register(res);
        lib_free(name);
        if (rc < 0) {
            return -1;
        }
    }
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        char *name = lib_msprintf("Drive%iType", dnr + 8);
        // By default unit 8 is a 1541 and the other three are empty.
        const resource_t res[] = {{name, RES_INTEGER, dnr == 0 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE,
                                   &drive_type_setting[dnr], set_drive_type,
                                   reinterpret_cast<void *>(static_cast<intptr_t>(dnr))},
                                  RESOURCE_LIST_END};
        const int rc = resources_register(res);
        lib_free(name);
        if (rc < 0) {
            return -1;
        }
    }
    if (iec_drive_resources_init() < 0 || ieee_drive_resources_init() < 0) {
        return -1;
    }
    const resource_t res[] = {{"DriveTrueEmulation", RES_INTEGER, 1, &drive_true_emulation,
                               set_drive_true_emulation, nullptr},
                              RESOURCE_LIST_END};
    return resources_register(res);
}

void drive_resources_shutdown(void) {
    iec_drive_resources_shutdown();
    ieee_drive_resources_shutdown();
}

int drive_cmdline_options_init(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        char *type_opt = lib_msprintf("-drive%itype", dnr + 8);
        char *type_res = lib_msprintf("Drive%iType", dnr + 8);
        char *ext_opt = lib_msprintf("-drive%iextend", dnr + 8);
        char *ext_res = lib_msprintf("Drive%iExtendImagePolicy", dnr + 8);
        // The options only name resources, so "-drive8type 1581" sets Drive8Type and passes
        // through the same checks in set_drive_type as any other change.
        const cmdline_option_t opts[] = {
            {type_opt, SET_RESOURCE, 1, nullptr, nullptr, type_res, 0, "<type>",
             "Set drive type (0: no drive)"},
            {ext_opt, SET_RESOURCE, 1, nullptr, nullptr, ext_res, 0, "<method>",
             "Set drive 40 track extension policy (0: never, 1: ask, 2: on access)"},
            CMDLINE_LIST_END};
        const int rc = cmdline_register_options(opts);
        lib_free(type_opt);
        lib_free(type_res);
        lib_free(ext_opt);
        lib_free(ext_res);
        if (rc < 0) {
            return -1;
        }
    }
    if (iec_drive_cmdline_options_init() < 0 || ieee_drive_cmdline_options_init() < 0) {
        return -1;
    }
    // Neither option takes an argument: the minus form stores 1 and the plus form 0.
    const cmdline_option_t opts[] = {
        {"-truedrive", SET_RESOURCE, 0, nullptr, nullptr, "DriveTrueEmulation", 1, nullptr,
         "Enable hardware-level emulation of disk drives"},
        {"+truedrive", SET_RESOURCE, 0, nullptr, nullptr, "DriveTrueEmulation", 0, nullptr,
         "Disable hardware-level emulation of disk drives"},
        CMDLINE_LIST_END};
    return cmdline_register_options(opts);
}

// --- the C64 side of the lines ---

void machine_drive_stub(void) {}

// The IEC family answers from its loaded images, then the IEEE family; -1 (the virtual
// drive's M-R then reads its own filler) when neither holds the type's ROM.
int machine_drive_rom_read(unsigned int type, WORD addr, BYTE *data) {
    *data = 0;
    // The byte was preset to 0, so the caller has a defined value even when this returns -1.
    if (iec_drive_rom_read(type, addr, data) == 0) {
        return 0;
    }
    return ieee_drive_rom_read(type, addr, data);
}
