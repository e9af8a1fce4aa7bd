// The drive part of a machine snapshot: the "DRIVE" module with the mechanism and
// rotation of units 8 and 9, then per enabled unit its CPU and chip modules, the disks
// as GCR tracks ("GCRIMAGE%i") or sector images ("IMAGE%i") and the DOS ROMs
// ("DRIVEROM%i"). Nothing read from a file is trusted: each module is read and checked
// whole before the drives take any of it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archdep.h"
#include "attach.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/iec/wd1770.h"
#include "drive/ieee/ieee.h"
#include "gcr.h"
#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "serial.h"
#include "snapshot.h"
#include "vdrive/vdrive.h"
#include "zfile.h"

namespace {

// Saves and restores the drive side of a machine snapshot. A read decodes the DRIVE module into
// plain structs, checks and applies them, then takes CPUs and chips, disks and ROMs, and enables
// the units at the end. The order of fields is the file format, so each writer and its reader must
// change together. Disks travel as GCR tracks or as sectors, depending on which controller holds
// the image. drive_snapshot_keep_disks notes the old disks before a read, and
// drive_snapshot_restore_disks puts them back from those notes.
constexpr BYTE DRIVE_SNAP_MAJOR = 1;
constexpr BYTE DRIVE_SNAP_MINOR = 0;
// Only units 8 and 9 are held as true drives.
constexpr unsigned int DRIVE_SNAP_UNITS = 2;
// The shortest track accepted from a GCRIMAGE module; GCR_MAX_TRACK_SIZE is the longest.
constexpr unsigned int GCR_MIN_TRACK_SIZE = 5000;

log_t drive_snapshot_log = LOG_DEFAULT;

log_t snap_log(void) {
    // Opened on first use, so that no init call has to come before a snapshot function.
    if (drive_snapshot_log == LOG_DEFAULT) {
        drive_snapshot_log = log_open("DriveSnapshot");
    }
    return drive_snapshot_log;
}

// The fields of one unit in the "DRIVE" module.
struct drive_snap_unit_s {
    // The members have the widths of the fields in the file, so drive_snap_check_unit judges the
    // values as they were stored.
    DWORD accum = 0;
    DWORD attach_clk = 0;
    DWORD bits_moved = 0;
    BYTE byte_ready_level = 0;
    BYTE clock_frequency = 0;
    WORD half_track = 0;
    DWORD detach_clk = 0;
    BYTE id1 = 0;
    BYTE id2 = 0;
    BYTE extend_policy = 0;
    BYTE finish_byte = 0;
    DWORD head_offset = 0;
    BYTE gcr_read = 0;
    BYTE gcr_write_value = 0;
    BYTE idling_method = 0;
    BYTE last_mode = 0;
    BYTE parallel_cable = 0;
    BYTE read_only = 0;
    DWORD rotation_last_clk = 0;
    // One of 0, 0x1000, 0x2000 and 0x3000. It reaches the drives through rotation_table_set and
    // not through drive_snap_apply_unit.
    DWORD rotation_pos = 0;
    DWORD type = 0;
    // This member and the next are stored behind the main records of both units, and
    // attach_detach_clk behind these in turn; the reader therefore makes three passes over the
    // units.
    BYTE byte_ready_edge = 0;
    BYTE byte_ready_active = 0;
    DWORD attach_detach_clk = 0;
};

struct drive_snap_s {
    // A negative number carried in an unsigned field: -1 is stored as 0xffffffff.
    DWORD video_standard = 0;
    drive_snap_unit_s unit[DRIVE_SNAP_UNITS];
};

// The part of the 32 KB ROM space ($8000-$FFFF) that holds a type's DOS.
bool drive_rom_span(unsigned int type, unsigned int *offset, unsigned int *size) {
    // Offsets count from $8000 and every span ends at $FFFF: 0x4000 with size 0x4000 is
    // $C000-$FFFF, 0x6000 with size 0x2000 is $E000-$FFFF. For an unlisted type the result is
    // false and the outputs stay as they were.
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        *offset = 0x4000;
        *size = 0x4000;
        return true;
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        *offset = 0;
        *size = 0x8000;
        return true;
    case DRIVE_TYPE_2040:
        *offset = 0x6000;
        *size = 0x2000;
        return true;
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        *offset = 0x5000;
        *size = 0x3000;
        return true;
    default:
        return false;
    }
}

// The types each unit can be restored as.
bool drive_snap_type_fits(unsigned int type, unsigned int dnr) {
    switch (type) {
    case DRIVE_TYPE_NONE:
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
    case DRIVE_TYPE_2031:
        return true;
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return true;
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        // Index 0 is unit 8. These three types are refused on unit 9, while the 8050 and 8250 pass
        // on either unit; whether a unit 9 then runs is decided by drive_snap_runs.
        return dnr == 0;
    default:
        return false;
    }
}

// Unit 9 does not run beside a dual drive on unit 8, nor as the second half of one.
bool drive_snap_runs(const drive_snap_s &snap, unsigned int dnr) {
    const unsigned int type = snap.unit[dnr].type;
    if (type == DRIVE_TYPE_NONE) {
        return false;
    }
    // Unit 8 depends on its own type alone. The answer comes from the decoded snapshot and not
    // from the live drives, so it is the same before and after the fields are applied.
    return dnr == 0 || (!drive_check_dual(type) && !drive_check_dual(snap.unit[0].type));
}

// Counts in half tracks, so 84 stands for track 42. Types that are not listed, DRIVE_TYPE_NONE
// included, may use the whole store at two half tracks per stored track.
int drive_snap_max_half_track(unsigned int type) {
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_2031:
        return 84;
    default:
        return 2 * static_cast<int>(GCR_NUM_TRACKS);
    }
}

// Tells only that the module exists. Its version and length are judged later, when
// drive_snapshot_read_rom_module opens it.
bool drive_snap_has_module(snapshot_t *s, const char *name) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return false;
    }
    snapshot_module_close(m);
    return true;
}

// Opens an optional module of this component: none (0 to the caller) when absent, a
// refusal (-1) for another major version, a note for a newer minor one.
int drive_snap_open(snapshot_t *s, const char *name, snapshot_module_t **m) {
    BYTE major = 0;
    BYTE minor = 0;
    *m = snapshot_module_open(s, name, &major, &minor);
    if (*m == nullptr) {
        return 0;
    }
    if (major != DRIVE_SNAP_MAJOR) {
        log_error(snap_log(), "Snapshot module %s version %d.%d not supported.", name, major,
                  minor);
        // Closed and set to null here, so a caller that gets -1 has nothing left to release.
        snapshot_module_close(*m);
        *m = nullptr;
        return -1;
    }
    // A newer minor version is only noted in the log, and the fields known here are read as usual.
    if (minor != DRIVE_SNAP_MINOR) {
        log_message(snap_log(), "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                    DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    }
    return 0;
}

// --- the "DRIVE" module ---

int drive_snap_write_drive(snapshot_t *s, const DWORD *rotation_pos) {
    int standard = 0;
    resources_get_value("MachineVideoStandard", &standard);
    snapshot_module_t *m = snapshot_module_create(s, "DRIVE", DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // From here rc holds the first failure. Every loop tests it, so nothing more is written after
    // one, and the module is closed in a single place.
    int rc = snapshot_module_write_dword(m, static_cast<DWORD>(standard));
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS && rc == 0; dnr++) {
        const drive_t *d = drive_context[dnr]->drive;
        // The chain runs from left to right and stops at the first failure. Its order and widths
        // must match drive_snap_read_fields exactly, because nothing in the module marks where a
        // field begins.
        if (snapshot_module_write_dword(m, static_cast<DWORD>(d->snap_accum)) < 0 ||
            snapshot_module_write_dword(m, d->attach_clk) < 0 ||
            snapshot_module_write_dword(m, static_cast<DWORD>(d->snap_bits_moved)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->byte_ready_level)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->clock_frequency)) < 0 ||
            snapshot_module_write_word(m, static_cast<WORD>(d->current_half_track)) < 0 ||
            snapshot_module_write_dword(m, d->detach_clk) < 0 ||
            snapshot_module_write_byte(m, d->diskID1) < 0 ||
            snapshot_module_write_byte(m, d->diskID2) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->extend_image_policy)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->snap_finish_byte)) < 0 ||
            snapshot_module_write_dword(m, d->GCR_head_offset) < 0 ||
            snapshot_module_write_byte(m, d->GCR_read) < 0 ||
            snapshot_module_write_byte(m, d->GCR_write_value) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->idling_method)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->snap_last_mode)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->parallel_cable_enabled)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->read_only)) < 0 ||
            snapshot_module_write_dword(m, d->snap_rotation_last_clk) < 0 ||
            snapshot_module_write_dword(m, rotation_pos[dnr]) < 0 ||
            snapshot_module_write_dword(m, d->type) < 0) {
            rc = -1;
        }
    }
    // A separate pass: these two bytes come after the main records of both units, not inside them.
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS && rc == 0; dnr++) {
        const drive_t *d = drive_context[dnr]->drive;
        if (snapshot_module_write_byte(m, static_cast<BYTE>(d->byte_ready_edge)) < 0 ||
            snapshot_module_write_byte(m, static_cast<BYTE>(d->byte_ready_active)) < 0) {
            rc = -1;
        }
    }
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS && rc == 0; dnr++) {
        rc = snapshot_module_write_dword(m, drive_context[dnr]->drive->attach_detach_clk);
    }
    if (rc < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // A failing close makes the whole save fail, so its result is passed on.
    return snapshot_module_close(m);
}

// Only decodes. No value is judged and no drive is touched, so a module that is cut short costs
// nothing but the local struct.
int drive_snap_read_fields(snapshot_module_t *m, drive_snap_s *snap) {
    if (snapshot_module_read_dword(m, &snap->video_standard) < 0) {
        return -1;
    }
    for (drive_snap_unit_s &u : snap->unit) {
        if (snapshot_module_read_dword(m, &u.accum) < 0 ||
            snapshot_module_read_dword(m, &u.attach_clk) < 0 ||
            snapshot_module_read_dword(m, &u.bits_moved) < 0 ||
            snapshot_module_read_byte(m, &u.byte_ready_level) < 0 ||
            snapshot_module_read_byte(m, &u.clock_frequency) < 0 ||
            snapshot_module_read_word(m, &u.half_track) < 0 ||
            snapshot_module_read_dword(m, &u.detach_clk) < 0 ||
            snapshot_module_read_byte(m, &u.id1) < 0 || snapshot_module_read_byte(m, &u.id2) < 0 ||
            snapshot_module_read_byte(m, &u.extend_policy) < 0 ||
            snapshot_module_read_byte(m, &u.finish_byte) < 0 ||
            snapshot_module_read_dword(m, &u.head_offset) < 0 ||
            snapshot_module_read_byte(m, &u.gcr_read) < 0 ||
            snapshot_module_read_byte(m, &u.gcr_write_value) < 0 ||
            snapshot_module_read_byte(m, &u.idling_method) < 0 ||
            snapshot_module_read_byte(m, &u.last_mode) < 0 ||
            snapshot_module_read_byte(m, &u.parallel_cable) < 0 ||
            snapshot_module_read_byte(m, &u.read_only) < 0 ||
            snapshot_module_read_dword(m, &u.rotation_last_clk) < 0 ||
            snapshot_module_read_dword(m, &u.rotation_pos) < 0 ||
            snapshot_module_read_dword(m, &u.type) < 0) {
            return -1;
        }
    }
    for (drive_snap_unit_s &u : snap->unit) {
        if (snapshot_module_read_byte(m, &u.byte_ready_edge) < 0 ||
            snapshot_module_read_byte(m, &u.byte_ready_active) < 0) {
            return -1;
        }
    }
    for (drive_snap_unit_s &u : snap->unit) {
        if (snapshot_module_read_dword(m, &u.attach_detach_clk) < 0) {
            return -1;
        }
    }
    return 0;
}

// Whether the drives can run from these fields: the reason they cannot, or none.
const char *drive_snap_check_unit(snapshot_t *s, const drive_snap_s &snap, unsigned int dnr) {
    const drive_snap_unit_s &u = snap.unit[dnr];
    if (!drive_snap_type_fits(u.type, dnr)) {
        return "drive type unknown or not possible on this unit";
    }
    // ROM modules are read long after the fields have been applied, so this is the point to find
    // out that a unit would run without a DOS. A ROM carried by the snapshot is enough, and a unit
    // that stays off needs none.
    if (drive_snap_runs(snap, dnr) && machine_drive_rom_check_loaded(u.type) < 0) {
        char name[32];
        std::snprintf(name, sizeof(name), "DRIVEROM%u", dnr);
        if (!drive_snap_has_module(s, name)) {
            return "no DOS ROM for the drive type, loaded or in the snapshot";
        }
    }
    // Half track 2 is track 1. The restore uses half_track / 2 - 1 as an index into the track
    // store, so 0 or 1 would point in front of it.
    if (u.half_track < 2 || u.half_track > drive_snap_max_half_track(u.type)) {
        return "head position outside the drive's tracks";
    }
    // A first, coarse bound by the largest possible track. The real length is known only when the
    // disk is in place; drive_snapshot_read_module compares against it then.
    if (u.head_offset >= GCR_MAX_TRACK_SIZE) {
        return "head offset outside the track";
    }
    // Four tables lie 0x1000 apart, so 0, 0x1000, 0x2000 and 0x3000 pass, while 0x1800 and 0x4000
    // are refused.
    if (u.rotation_pos % 0x1000 != 0 || u.rotation_pos > 3 * 0x1000) {
        return "rotation table that does not exist";
    }
    if (u.clock_frequency != 1 && u.clock_frequency != 2) {
        return "drive clock neither 1 nor 2 MHz";
    }
    if (u.idling_method > 2 || u.extend_policy > 2) {
        return "idle method or extend policy out of range";
    }
    if (u.bits_moved > 7 || u.accum > 0xffff || u.finish_byte > 1) {
        return "rotation state outside a byte";
    }
    // The mask leaves room for bits 1 and 2 only: 0, 2, 4 and 6 pass, 1 or 8 do not.
    if (u.byte_ready_level > 1 || u.byte_ready_edge > 1 || (u.byte_ready_active & ~0x06) != 0) {
        return "byte-ready state out of range";
    }
    if (u.parallel_cable > 1 || u.read_only > 1) {
        return "switch out of range";
    }
    return nullptr;
}

// Copies without any test, so both units must have passed drive_snap_check_unit before. The type
// is not set here; drive_snap_enable_unit and drive_snap_disable_unit do that through
// drive_type_restore.
void drive_snap_apply_unit(const drive_snap_unit_s &u, drive_t *d) {
    d->snap_accum = u.accum;
    d->attach_clk = u.attach_clk;
    d->snap_bits_moved = u.bits_moved;
    d->byte_ready_level = u.byte_ready_level;
    d->clock_frequency = u.clock_frequency;
    d->current_half_track = u.half_track;
    d->detach_clk = u.detach_clk;
    d->diskID1 = u.id1;
    d->diskID2 = u.id2;
    d->extend_image_policy = u.extend_policy;
    d->snap_finish_byte = u.finish_byte;
    d->GCR_head_offset = u.head_offset;
    d->GCR_read = u.gcr_read;
    d->GCR_write_value = u.gcr_write_value;
    d->idling_method = u.idling_method;
    d->snap_last_mode = u.last_mode;
    d->read_only = u.read_only;
    d->snap_rotation_last_clk = u.rotation_last_clk;
    d->byte_ready_edge = u.byte_ready_edge;
    d->byte_ready_active = u.byte_ready_active;
    d->attach_detach_clk = u.attach_detach_clk;
}

// A unit restored as a drive of its type; it runs once the modules are read.
void drive_snap_enable_unit(drive_context_t *drv, unsigned int type) {
    drive_t *drive = drv->drive;
    const int dnr = drv->mynumber;
    drive->enable = 1;
    drivecpu_enable_update();
    drive_type_restore(drv, type);
    iecrom_setup_image(drive);
    drivemem_init(drv, type);
    driverom_initialize_traps(drive);
    // Brings the settings into line with the values the drive holds now. For index 1 the names are
    // Drive9IdleMethod and Drive9ParallelCable.
    resources_set_sprintf("Drive%iIdleMethod", drive->idling_method, dnr + 8);
    resources_set_sprintf("Drive%iParallelCable", drive->parallel_cable_enabled, dnr + 8);
    drive_set_active_led_color(type, static_cast<unsigned int>(dnr));
    // The line model counts the unit as a true drive.
    machine_bus_status_drivetype_set(
        static_cast<unsigned int>(dnr) + 8,
        static_cast<unsigned int>(drive_check_bus(type, static_cast<unsigned int>(dnr), IEC_BUS_IEC)));
}

void drive_snap_disable_unit(drive_context_t *drv) {
    // Type none also reaches a unit 9 that has a type in the snapshot but may not run beside a
    // dual drive.
    drive_type_restore(drv, DRIVE_TYPE_NONE);
    drive_disable(drv);
    machine_bus_status_drivetype_set(static_cast<unsigned int>(drv->mynumber) + 8, 0);
}

// Reads "DRIVE" and applies it: 0, -1 when the module is damaged or cannot be run.
// `present` tells whether there was one.
int drive_snap_read_drive(snapshot_t *s, bool *present) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "DRIVE", &major, &minor);
    *present = m != nullptr;
    // A missing module is no error: the result is 0 with `present` false, and
    // drive_snapshot_read_module then turns true emulation off.
    if (m == nullptr) {
        return 0;
    }
    if (major != DRIVE_SNAP_MAJOR) {
        log_error(snap_log(), "Snapshot module DRIVE version %d.%d not supported.", major, minor);
        snapshot_module_close(m);
        return -1;
    }
    if (minor != DRIVE_SNAP_MINOR) {
        log_message(snap_log(), "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                    DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    }
    drive_snap_s snap;
    // The module is closed whatever the result, and everything below works from the local copy
    // alone.
    const int rc = drive_snap_read_fields(m, &snap);
    snapshot_module_close(m);
    if (rc < 0) {
        log_error(snap_log(), "Snapshot module DRIVE cut short.");
        return -1;
    }

    if (!rom_loaded) {
        log_error(snap_log(), "Snapshot holds true drives, but no drive ROM is loaded.");
        return -1;
    }
    // The three video standards are -1 (PAL), -2 (NTSC) and -3 (old NTSC).
    const int standard = static_cast<int>(snap.video_standard);
    // The cast above turns the stored DWORD back into a signed number, 0xfffffffe into -2. Values
    // outside -3 to -1 are refused before machine_video_standard_restore gets to see them.
    if (standard < -3 || standard > -1) {
        log_error(snap_log(), "Snapshot module DRIVE refused: video standard %d unknown.",
                  standard);
        return -1;
    }
    // Both units are checked before the first one is applied, so a bad unit 9 leaves unit 8 as it
    // was.
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        const char *fault = drive_snap_check_unit(s, snap, dnr);
        if (fault != nullptr) {
            log_error(snap_log(), "Snapshot module DRIVE refused for unit %u: %s.", dnr + 8, fault);
            return -1;
        }
    }

    // The first step that changes anything. Tracks not yet written back go to their image now,
    // while the drives still hold the old disk and head position.
    drive_gcr_data_writeback_all();
    // Switched on before the fields are copied in, so whatever the setting's handler changes in
    // the drives is followed by the snapshot's values and not the other way round.
    if (!drive_true_emulation) {
        resources_set_value("DriveTrueEmulation", 1);
    }
    DWORD rotation_pos[DRIVE_NUM] = {};
    // The current positions are fetched first because the table covers DRIVE_NUM units: entries
    // past the two units of the snapshot are then handed back unchanged.
    rotation_table_get(rotation_pos);
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_t *drive = drive_context[dnr]->drive;
        drive_snap_apply_unit(snap.unit[dnr], drive);
        rotation_pos[dnr] = snap.unit[dnr].rotation_pos;
    }
    rotation_table_set(rotation_pos);

    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        drive_t *drive = drv->drive;
        // Half tracks 36 and 37 both give track 18, whose bytes start at 17 * GCR_MAX_TRACK_SIZE
        // in the store.
        const unsigned int t = static_cast<unsigned int>(drive->current_half_track / 2);
        drive->GCR_track_start_ptr = drive->gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE;
        drive_image_build_track(drive, t);
        const unsigned int type = snap.unit[dnr].type;
        // The side is not a field of this module. The 1570 and 1571 types keep what they have, and
        // every other type is put on side 0.
        if (type != DRIVE_TYPE_1570 && type != DRIVE_TYPE_1571 && type != DRIVE_TYPE_1571CR) {
            drive->side = 0;
        }
        // The bit rates follow the restored clock, a 1571's 2 MHz mode included.
        rotation_init_table(drive->clock_frequency == 2 ? 1 : 0, dnr);
    }
    // The machine's timing, without the reset that a change of the setting brings.
    machine_video_standard_restore(standard);

    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        // Comes after the fields, since drive_snap_enable_unit passes the restored idle method on
        // to the settings.
        if (drive_snap_runs(snap, dnr)) {
            drive_snap_enable_unit(drv, snap.unit[dnr].type);
        } else {
            drive_snap_disable_unit(drv);
        }
        // Done for both units, running or not, once the video standard, the drive clock and the
        // type are those of the snapshot.
        drivesync_factor(drv);
    }
    return 0;
}

// --- disks ---

bool drive_snap_sector_readable(int rc) {
    // fsimage_read_sector gives 66 for a sector that does not exist, which ends a track. A code
    // such as 23 arrives with the block already in the buffer, so that sector still counts as
    // readable.
    return rc >= 0 && rc != 66;
}

} // namespace

int drive_snapshot_write_gcrimage_module(snapshot_t *s, unsigned int dnr) {
    // Tracks may still be pending, that is, not yet built from the image. All of them are built
    // first, or the module would hold whatever the store contained in their place.
    drive_image_build_all_tracks(drive_context[dnr]->drive);
    const gcr_t *gcr = drive_context[dnr]->drive->gcr;
    char name[32];
    std::snprintf(name, sizeof(name), "GCRIMAGE%u", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    DWORD sizes[GCR_NUM_TRACKS];
    // The sizes are copied into DWORDs, so the width in the file does not depend on the type used
    // by gcr_t.
    for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
        sizes[i] = gcr->track_size[i];
    }
    if (snapshot_module_write_byte_array(m, gcr->data, sizeof(gcr->data)) < 0 ||
        snapshot_module_write_byte_array(m, gcr->speed_zone, sizeof(gcr->speed_zone)) < 0 ||
        snapshot_module_write_dword_array(m, sizes, GCR_NUM_TRACKS) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int drive_snapshot_read_gcrimage_module(snapshot_t *s, unsigned int dnr) {
    char name[32];
    std::snprintf(name, sizeof(name), "GCRIMAGE%u", dnr);
    snapshot_module_t *m = nullptr;
    if (drive_snap_open(s, name, &m) < 0) {
        return -1;
    }
    // No such module means that the snapshot says nothing about GCR tracks for this unit; its
    // store is left alone.
    if (m == nullptr) {
        return 0;
    }
    drive_t *drive = drive_context[dnr]->drive;
    gcr_t *gcr = drive->gcr;
    // The tracks are checked before any of them replaces the unit's: 1.1 MB of buffers
    // that stay allocated from one read to the next.
    static std::vector<BYTE> data;
    static std::vector<BYTE> zones;
    data.resize(sizeof(gcr->data));
    zones.resize(sizeof(gcr->speed_zone));
    DWORD sizes[GCR_NUM_TRACKS];
    if (snapshot_module_read_byte_array(m, data.data(), static_cast<unsigned int>(data.size())) <
            0 ||
        snapshot_module_read_byte_array(m, zones.data(), static_cast<unsigned int>(zones.size())) <
            0 ||
        snapshot_module_read_dword_array(m, sizes, GCR_NUM_TRACKS) < 0) {
        log_error(snap_log(), "Snapshot module %s cut short.", name);
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
        // Every track is checked, also those the head may never reach, because the sizes later
        // bound the positions within the data.
        if (sizes[i] < GCR_MIN_TRACK_SIZE || sizes[i] > GCR_MAX_TRACK_SIZE) {
            log_error(snap_log(), "Snapshot module %s refused: track %u holds %u bytes.", name,
                      i + 1, static_cast<unsigned int>(sizes[i]));
            return -1;
        }
    }
    // The 555 KB of zones are checked 64 at a time (all bits but the low two of every
    // byte); the bad one is looked for only when there is one.
    uint64_t high_bits = 0;
    size_t at = 0;
    for (; at + 64 <= zones.size(); at += 64) {
        uint64_t words[8];
        // Copied into aligned words, since the bytes of the vector may not be read directly
        // through a uint64_t pointer.
        std::memcpy(words, zones.data() + at, sizeof(words));
        for (const uint64_t word : words) {
            // ORing keeps every bit that was seen anywhere. Zones 0 to 3 use the low two bits
            // only; a zone of 4 sets bit 2, which the mask of 0xfc bytes then catches.
            high_bits |= word;
        }
    }
    // Takes the bytes left over when the size is no multiple of 64. They fall into the lowest byte
    // of high_bits, which the same mask covers.
    for (; at < zones.size(); at++) {
        high_bits |= zones[at];
    }
    if ((high_bits & 0xfcfcfcfcfcfcfcfcull) != 0) {
        for (const BYTE zone : zones) {
            if (zone > 3) {
                log_error(snap_log(), "Snapshot module %s refused: speed zone %u.", name, zone);
                return -1;
            }
        }
    }
    // The last moment at which the old tracks can be saved for drive_snapshot_restore_disks. It
    // stands after all checks, so a refused module does not cost the copy.
    drive_snapshot_keep_tracks(drive);
    std::memcpy(gcr->data, data.data(), data.size());
    std::memcpy(gcr->speed_zone, zones.data(), zones.size());
    // A mark left standing would say that a track has yet to be built from an image, although the
    // snapshot's bytes are already in its place.
    std::memset(drive->GCR_track_pending, 0, sizeof(drive->GCR_track_pending));
    for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
        gcr->track_size[i] = sizes[i];
    }
    // The drive now turns the snapshot's disk. The image file still attached to the
    // unit holds another disk: the drive lets go of it, so that nothing of the restored
    // disk is ever written into it.
    if (drive->image != nullptr) {
        // The link is cut in both directions: the image no longer points to this store, and the
        // drive no longer points to the image.
        drive->image->gcr = nullptr;
        drive->image = nullptr;
    }
    // The store counts as loaded even without an image behind it, and nothing in it counts as
    // changed since.
    drive->GCR_image_loaded = 1;
    drive->GCR_dirty_track = 0;
    drive->GCR_unsaved_logged = 0;
    return 0;
}

int drive_snapshot_write_image_module(snapshot_t *s, unsigned int dnr) {
    disk_image_t *image = machine_drive_image_get(dnr);
    // A unit without a sector image simply gets no module, which the reader takes as nothing to
    // do.
    if (image == nullptr) {
        return 0;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "IMAGE%u", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The type stands first because the reader derives the size of the disk from it.
    int rc = snapshot_module_write_word(m, static_cast<WORD>(image->type));
    BYTE block[256];
    // No geometry is stored. Sectors are read upwards from 0 until one does not exist, which moves
    // on to the next track; a track on which even sector 0 cannot be read ends the disk. The
    // reader finds the same order again by the same walk.
    for (unsigned int track = 1; rc == 0; track++) {
        unsigned int sector = 0;
        while (rc == 0 &&
               drive_snap_sector_readable(disk_image_read_sector(image, block, track, sector))) {
            rc = snapshot_module_write_byte_array(m, block, sizeof(block));
            sector++;
        }
        if (sector == 0) {
            break;
        }
    }
    if (rc < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int drive_snapshot_read_image_module(snapshot_t *s, unsigned int dnr) {
    char name[32];
    std::snprintf(name, sizeof(name), "IMAGE%u", dnr);
    snapshot_module_t *m = nullptr;
    if (drive_snap_open(s, name, &m) < 0) {
        return -1;
    }
    if (m == nullptr) {
        return 0;
    }
    WORD type = 0;
    if (snapshot_module_read_word(m, &type) < 0) {
        log_error(snap_log(), "Snapshot module %s cut short.", name);
        snapshot_module_close(m);
        return -1;
    }
    unsigned long size = 0;
    bool fits = false;
    // Unit 9's disk of a dual drive on unit 8 is that drive's second one.
    const unsigned int unit8_type = drive_context[0]->drive->type;
    const unsigned int drive_type =
        dnr == 1 && drive_check_dual(unit8_type) ? unit8_type : drive_context[dnr]->drive->type;
    switch (type) {
    case DISK_IMAGE_TYPE_D80:
        // The full file size of each format in bytes: 2083 * 256 = 533248 here, 4166 * 256 =
        // 1066496 for the D82 and 3200 * 256 = 819200 for the D81.
        size = 533248;
        // Of the types that drive_check_old accepts, the 2040, 3040 and 4040 are taken out again
        // and cannot receive a D80.
        fits = drive_check_old(drive_type) && drive_type != DRIVE_TYPE_2040 &&
               drive_type != DRIVE_TYPE_3040 && drive_type != DRIVE_TYPE_4040;
        break;
    case DISK_IMAGE_TYPE_D82:
        size = 1066496;
        fits = drive_type == DRIVE_TYPE_1001 || drive_type == DRIVE_TYPE_8050 ||
               drive_type == DRIVE_TYPE_8250;
        break;
    case DISK_IMAGE_TYPE_D81:
        size = 819200;
        fits = drive_type == DRIVE_TYPE_1581;
        break;
    default:
        log_error(snap_log(), "Snapshot of disk image unknown (type %d)", type);
        snapshot_module_close(m);
        return -1;
    }
    if (!fits) {
        log_error(snap_log(), "Snapshot module %s refused: a type %d image in a drive %u.", name,
                  type, drive_type);
        snapshot_module_close(m);
        return -1;
    }
    // The blocks are taken whole before anything is created: a cut or oversized module
    // leaves no file behind.
    const unsigned long left = snapshot_module_bytes_left(m);
    // Fewer blocks than the format holds are accepted, because the writer stops at the first track
    // it cannot read. Only whole blocks, and no more than the disk has room for, may follow.
    if (left % 256 != 0 || left > size) {
        log_error(snap_log(), "Snapshot module %s refused: %lu bytes of blocks.", name, left);
        snapshot_module_close(m);
        return -1;
    }
    std::vector<BYTE> blocks(left);
    if (left > 0 &&
        snapshot_module_read_byte_array(m, blocks.data(), static_cast<unsigned int>(left)) < 0) {
        log_error(snap_log(), "Snapshot module %s cut short.", name);
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);

    // archdep_tmpnam has created the file; it is used as it is, never made again by name.
    char *filename = archdep_tmpnam();
    if (filename == nullptr) {
        log_error(snap_log(), "Could not create temporary filename");
        return -1;
    }
    FILE *f = std::fopen(filename, "r+b");
    if (f == nullptr) {
        log_error(snap_log(), "Could not create temporary file");
        log_error(snap_log(), "filename=%s", filename);
        ioutil_remove(filename);
        lib_free(filename);
        return -1;
    }
    // One byte written at the last position gives the file its exact length, for a D81 at offset
    // 819199. The length matters because fsimage_probe recognises these formats by nothing else.
    const bool sized = std::fseek(f, static_cast<long>(size - 1), SEEK_SET) == 0 &&
                       std::fputc(0, f) != EOF;
    // The close stands first in the condition so that it runs even when sizing failed; it can also
    // report a write error that fputc left in the buffer.
    if (std::fclose(f) != 0 || !sized) {
        log_error(snap_log(), "Could not create large temporary file");
        ioutil_remove(filename);
        lib_free(filename);
        return -1;
    }
    const unsigned int unit = dnr + 8;
    // Up to this point every failure removes the file again. Once attached it stays, as the unit's
    // disk is now this file.
    if (file_system_attach_disk(unit, filename) < 0) {
        log_error(snap_log(), "Invalid Disk Image");
        ioutil_remove(filename);
        lib_free(filename);
        return -1;
    }
    char *request = lib_msprintf("Disk image unit #%u imported from snapshot", unit);
    // Registers a question under the file's name for the time when it is closed; the text tells
    // the user which unit the temporary disk belongs to.
    zfile_close_action(filename, ZFILE_REQUEST, request);
    lib_free(request);
    lib_free(filename);

    vdrive_t *vdrive = file_system_get_vdrive(unit);
    disk_image_t *image = vdrive != nullptr ? vdrive->image : nullptr;
    size_t at = 0;
    // The same walk as in drive_snapshot_write_image_module, with refused writes marking the end
    // of a track. It ends when all blocks are placed or when a track does not take even its sector
    // 0.
    for (unsigned int track = 1; image != nullptr && at < blocks.size(); track++) {
        unsigned int sector = 0;
        while (at < blocks.size() &&
               disk_image_write_sector(image, blocks.data() + at, track, sector) >= 0) {
            // Moves on only after a successful write, so the block refused at the end of one track
            // is offered again as sector 0 of the next.
            at += 256;
            sector++;
        }
        if (sector == 0) {
            break;
        }
    }
    // The attach saw an empty file. The BAM is read again now that the blocks of the snapshot are
    // on the disk.
    vdrive_bam_reread_bam(unit);
    return 0;
}

int drive_snapshot_read_rom_module(snapshot_t *s, unsigned int dnr) {
    char name[32];
    std::snprintf(name, sizeof(name), "DRIVEROM%u", dnr);
    snapshot_module_t *m = nullptr;
    if (drive_snap_open(s, name, &m) < 0) {
        return -1;
    }
    if (m == nullptr) {
        return 0;
    }
    drive_t *drive = drive_context[dnr]->drive;
    unsigned int offset = 0;
    unsigned int size = 0;
    // The span follows from the type that the DRIVE module restored, so the ROM modules must be
    // read after it.
    if (!drive_rom_span(drive->type, &offset, &size)) {
        log_error(snap_log(), "Snapshot module %s: no ROM for drive type %u.", name, drive->type);
        snapshot_module_close(m);
        return -1;
    }
    // Read into a buffer first: a module that is cut short must not leave half a ROM in the drive.
    std::vector<BYTE> rom(size);
    if (snapshot_module_read_byte_array(m, rom.data(), size) < 0) {
        log_error(snap_log(), "Snapshot module %s cut short.", name);
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    std::memcpy(drive->rom + offset, rom.data(), size);
    if (drive->type == DRIVE_TYPE_1541) {
        iecrom_do_1541_checksum();
    }
    return 0;
}

static int drive_snapshot_write_rom_module(snapshot_t *s, unsigned int dnr) {
    const drive_t *drive = drive_context[dnr]->drive;
    unsigned int offset = 0;
    unsigned int size = 0;
    // Uses the same table as the reader, so both agree on offset and length without storing
    // either. A unit with no type has no ROM to save and fails here, but
    // drive_snapshot_write_module asks for enabled units only.
    if (!drive_rom_span(drive->type, &offset, &size)) {
        log_error(snap_log(), "No ROM of drive type %u to save.", drive->type);
        return -1;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "DRIVEROM%u", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, DRIVE_SNAP_MAJOR, DRIVE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte_array(m, drive->rom + offset, size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// --- the chips of a unit, by family ---

int machine_drive_snapshot_write(drive_context_t *drv, snapshot_t *s) {
    // The reader below must open the chip groups in step with this writer; the first failure ends
    // either of them.
    if (iec_drive_snapshot_write(drv, s) < 0 || via2d_snapshot_write_module(drv, s) < 0 ||
        ieee_drive_snapshot_write(drv, s) < 0) {
        return -1;
    }
    return 0;
}

int machine_drive_snapshot_read(drive_context_t *drv, snapshot_t *s) {
    if (iec_drive_snapshot_read(drv, s) < 0 || via2d_snapshot_read_module(drv, s) < 0 ||
        ieee_drive_snapshot_read(drv, s) < 0) {
        return -1;
    }
    return 0;
}

// A 1581's D81 is the WD1770's; a D80 or D82 is the job-queue controller's (unit 9's
// that of the second drive when unit 8 is a dual drive).
disk_image_t *machine_drive_image_get(unsigned int dnr) {
    if (dnr >= DRIVE_NUM || drive_context[dnr] == nullptr) {
        return nullptr;
    }
    if (drive_context[dnr]->drive->type == DRIVE_TYPE_1581) {
        return wd1770[dnr].image;
    }
    // Only the first two units have a controller entry to look at. Any image there other than a
    // D80 or D82 gives null, which lets drive_snapshot_write_module fall back on the GCR tracks.
    disk_image_t *image = dnr < 2 ? fdc[dnr].image : nullptr;
    if (image != nullptr &&
        (image->type == DISK_IMAGE_TYPE_D80 || image->type == DISK_IMAGE_TYPE_D82)) {
        return image;
    }
    return nullptr;
}

void machine_drive_snapshot_restored(drive_context_t *drv) {
    // The counterpart of wd1770_snapshot_keep in drive_snapshot_read_module, which calls it after
    // a failed chip read as well.
    wd1770_snapshot_restored(drv);
}

// --- the disks before a read ---

namespace {

// A unit's disk as it was before a snapshot read: the GCR tracks, the image the drive
// turned and the file the attach layer held.
struct drive_snap_kept_disk_s {
    // The tracks, copied only once the read is about to replace them.
    bool tracks_kept = false;
    // The raw bytes of the whole gcr_t, so data, speed zones and track sizes are saved and put
    // back together.
    std::vector<BYTE> gcr;
    BYTE pending[GCR_NUM_TRACKS] = {};
    disk_image_t *image = nullptr;
    // Used only to tell by comparison whether another image has been attached since; it is never
    // followed, because the image may be gone by then.
    disk_image_t *attached = nullptr;
    std::string file;
    int loaded = 0;
    int read_only = 0;
    BYTE id1 = 0;
    BYTE id2 = 0;
};

drive_snap_kept_disk_s drive_snap_kept[DRIVE_SNAP_UNITS];
// True between keeping the disks and restoring or releasing them. Outside that span
// drive_snapshot_keep_tracks does nothing.
bool drive_snap_disks_kept = false;

} // namespace

void drive_snapshot_keep_disks(void) {
    drive_snap_disks_kept = true;
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_snap_kept_disk_s &k = drive_snap_kept[dnr];
        const drive_t *d = drive_context[dnr]->drive;
        // Only the flag is reset. Bytes of an earlier copy may still lie in the vector, but they
        // count for nothing until the flag is set again.
        k.tracks_kept = false;
        k.image = d->image;
        vdrive_t *vdrive = file_system_get_vdrive(dnr + 8);
        k.attached = vdrive != nullptr ? vdrive->image : nullptr;
        const char *name = file_system_get_disk_name(dnr + 8);
        // A copy of the text, so the name is still there when the attach layer has moved on to
        // another disk.
        k.file = name != nullptr ? name : "";
        k.loaded = d->GCR_image_loaded;
        k.read_only = d->read_only;
        k.id1 = d->diskID1;
        k.id2 = d->diskID2;
    }
}

// Most reads leave a unit's disk alone: its 1.1 MB of tracks are copied only when
// something is about to replace them, once per read.
void drive_snapshot_keep_tracks(const drive_t *drive) {
    const unsigned int dnr = drive->mynumber;
    if (!drive_snap_disks_kept || dnr >= DRIVE_SNAP_UNITS || drive->gcr == nullptr) {
        return;
    }
    drive_snap_kept_disk_s &k = drive_snap_kept[dnr];
    // A second call within the same read would save tracks that the snapshot has already replaced,
    // and the real ones would be lost.
    if (k.tracks_kept) {
        return;
    }
    const BYTE *raw = reinterpret_cast<const BYTE *>(drive->gcr);
    k.gcr.assign(raw, raw + sizeof(gcr_t));
    std::memcpy(k.pending, drive->GCR_track_pending, sizeof(k.pending));
    k.tracks_kept = true;
}

void drive_snapshot_restore_disks(void) {
    if (!drive_snap_disks_kept) {
        return;
    }
    // What the files attached again below replace is not kept again.
    drive_snap_disks_kept = false;
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_snap_kept_disk_s &k = drive_snap_kept[dnr];
        drive_t *d = drive_context[dnr]->drive;
        const unsigned int unit = dnr + 8;
        vdrive_t *vdrive = file_system_get_vdrive(unit);
        const char *name = file_system_get_disk_name(unit);
        // Pointer and name are both compared, since a new image may have been allocated at the
        // address of the old one.
        if (vdrive != nullptr &&
            (vdrive->image != k.attached || k.file != (name != nullptr ? name : ""))) {
            // An imported image took the unit: the file from before comes back.
            if (!k.file.empty() && k.attached != nullptr) {
                file_system_attach_disk(unit, k.file.c_str());
            } else {
                file_system_detach_disk(static_cast<int>(unit));
            }
            // Attaching made a new image object, so the kept pointers are replaced by the present
            // ones.
            k.attached = vdrive->image;
            k.image = d->image;
            // With an image on the drive the attach has done the work, and with nothing loaded
            // before there is nothing to bring back. What remains is a disk that lived in the
            // store alone, as after an earlier snapshot; its tracks have to be copied back below.
            if (k.image != nullptr || !k.loaded) {
                continue;
            }
        }
        // Tracks never replaced are as they were, and so is the rest of the disk.
        if (d->gcr == nullptr || !k.tracks_kept || k.gcr.size() != sizeof(gcr_t)) {
            continue;
        }
        std::memcpy(d->gcr, k.gcr.data(), sizeof(gcr_t));
        std::memcpy(d->GCR_track_pending, k.pending, sizeof(k.pending));
        d->image = k.image;
        if (k.image != nullptr) {
            // Ties image and store together again, which drive_snapshot_read_gcrimage_module had
            // undone.
            k.image->gcr = d->gcr;
        }
        d->GCR_image_loaded = k.loaded;
        // The restored tracks match what was there before the read, so none of them is marked as
        // waiting to be written.
        d->GCR_dirty_track = 0;
        d->read_only = k.read_only;
        d->diskID1 = k.id1;
        d->diskID2 = k.id2;
        drive_current_track_size_set(d);
        // The head may stand past the end of a shorter track, for example at byte 7000 of a
        // 6250-byte one. It then starts again at 0 so that it does not point outside the track.
        if (d->GCR_head_offset >= d->GCR_current_track_size) {
            d->GCR_head_offset = 0;
        }
    }
}

void drive_snapshot_release_disks(void) {
    drive_snap_disks_kept = false;
    for (drive_snap_kept_disk_s &k : drive_snap_kept) {
        // The 1.1 MB copy keeps its storage for the next read.
        std::vector<BYTE> gcr = std::move(k.gcr);
        // Clearing drops the contents but not the capacity. The vector is moved out first because
        // resetting the record would give the storage away, and it is handed back afterwards.
        gcr.clear();
        k = drive_snap_kept_disk_s();
        k.gcr = std::move(gcr);
    }
}

// --- the whole drive part ---

int drive_snapshot_write_module(snapshot_t *s, int save_disks, int save_roms) {
    const bool active = drive_true_emulation_active() != 0;
    // With true emulation running, units 8 and 9 are covered by the modules below, so the virtual
    // drives are saved from unit 10 on; otherwise they start at 8.
    if (vdrive_snapshot_module_write(s, active ? 10 : 8) < 0) {
        return -1;
    }
    if (!active) {
        return 0;
    }
    // Changed tracks reach their images before anything is saved, so image file and snapshot show
    // the same disk.
    drive_gcr_data_writeback_all();
    DWORD rotation_pos[DRIVE_NUM] = {};
    rotation_table_get(rotation_pos);
    if (drive_snap_write_drive(s, rotation_pos) < 0) {
        return -1;
    }
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        // Only enabled units get CPU and chip modules. The reader relies on the same rule through
        // the enable flag restored from the DRIVE module.
        if (drv->drive->enable && (drivecpu_snapshot_write_module(drv, s) < 0 ||
                                   machine_drive_snapshot_write(drv, s) < 0)) {
            return -1;
        }
    }
    if (save_disks) {
        for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
            // A controller's own image (a 1581's D81, a D80 or D82) is saved as sectors,
            // whatever the GCR store of the unit held before its type changed.
            const drive_t *d = drive_context[dnr]->drive;
            // GCR tracks are chosen only when the unit is no 1581, no controller holds a D80 or
            // D82, and the store is loaded. In all other cases the sector writer is called, which
            // writes nothing for a unit without an image.
            const int rc = d->type != DRIVE_TYPE_1581 && machine_drive_image_get(dnr) == nullptr &&
                                   d->GCR_image_loaded
                               ? drive_snapshot_write_gcrimage_module(s, dnr)
                               : drive_snapshot_write_image_module(s, dnr);
            if (rc < 0) {
                return -1;
            }
        }
    }
    if (save_roms) {
        for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
            if (drive_context[dnr]->drive->enable && drive_snapshot_write_rom_module(s, dnr) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

int drive_snapshot_read_module(snapshot_t *s) {
    bool present = false;
    // Comes first because everything after it depends on the restored types and enable flags. A
    // refusal by its checks leaves the drives unchanged.
    if (drive_snap_read_drive(s, &present) < 0) {
        return -1;
    }
    if (!present) {
        // Without drive ROMs true emulation cannot run either way: the setting stays.
        if (rom_loaded && drive_true_emulation) {
            resources_set_value("DriveTrueEmulation", 0);
        }
        return 0;
    }

    // The parallel cable's drive side starts released.
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        parallel_cable_drive_write(0xff, 0, dnr);
    }
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        if (!drv->drive->enable) {
            continue;
        }
        // Reading the CPU resets the unit's chips; the WD1770 keeps its own state.
        wd1770_snapshot_keep(drv);
        // The result is kept instead of returned at once, so the WD1770 state set aside above is
        // also put back when a module is bad.
        const int rc = drivecpu_snapshot_read_module(drv, s) < 0 ||
                               machine_drive_snapshot_read(drv, s) < 0
                           ? -1
                           : 0;
        machine_drive_snapshot_restored(drv);
        if (rc < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        // Sectors come before tracks: reading an image module attaches a disk to the unit, and
        // tracks read afterwards are not touched by that attach.
        if (drive_snapshot_read_image_module(s, dnr) < 0 ||
            drive_snapshot_read_gcrimage_module(s, dnr) < 0) {
            return -1;
        }
    }
    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        // The ROMs go in after the CPUs and disks but before drive_enable, so the units are
        // enabled with the snapshot's DOS in place.
        if (drive_snapshot_read_rom_module(s, dnr) < 0) {
            return -1;
        }
    }

    for (unsigned int dnr = 0; dnr < DRIVE_SNAP_UNITS; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        drive_t *drive = drv->drive;
        // The size was last worked out for the disk before the read; the GCRIMAGE module may have
        // brought another length for this track.
        drive_current_track_size_set(drive);
        // The track under the head comes from the store as restored: the head must lie
        // inside it.
        if (drive->GCR_head_offset >= drive->GCR_current_track_size) {
            log_error(snap_log(), "Snapshot refused: unit %u's head at byte %u of a %u-byte track.",
                      dnr + 8, drive->GCR_head_offset, drive->GCR_current_track_size);
            return -1;
        }
        // A unit without a type has no drive to enable. Its head was still checked above, as the
        // rest of the fields were.
        if (drive->type == DRIVE_TYPE_NONE) {
            continue;
        }
        // Enabling would attach the unit's image again, rebuilding the tracks and dating
        // a fresh attach: the store already holds the disk, and the head and the
        // write-protect windows are the snapshot's.
        disk_image_t *image = drive->image;
        drive->image = nullptr;
        drive_enable(drv);
        drive->image = image;
        interrupt_restore_finish(drv->cpu->int_status);
    }
    iec_update_ports();
    drive_update_ui_status();
    // Read last, when the true emulation setting is that of the snapshot, so the first unit
    // follows the same split as in the writer: 10 with true drives, 8 without.
    return vdrive_snapshot_module_read(s, drive_true_emulation ? 10 : 8) < 0 ? -1 : 0;
}
