// The job-queue controller of the old IEEE drives. The disk processor is not run as a
// 6502: an alarm on the drive's clock does its start-up handshake with the DOS, then
// every 30,000 cycles serves the job slots in shared RAM at sector level against the
// attached image and writes each job's result code back.
#include <cstring>

#include "alarm.h"
#include "attach.h"
#include "clkguard.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "lib.h"
#include "log.h"
#include "snapshot.h"

// One controller per unit, but only the first two can hold an image. A dual drive runs on entry 0
// alone, and entry 1 then just keeps the image, head position and disk-change count of its second
// mechanism.
fdc_t fdc[4];

namespace {

log_t fdc_log = LOG_DEFAULT;

constexpr BYTE FDC_SNAP_MAJOR = 0;
constexpr BYTE FDC_SNAP_MINOR = 0;

// Shared-RAM offsets from the DOS's $1000.
constexpr unsigned int FDC_HANDSHAKE = 0x00;
// Fifteen slots of one byte each. Slot n has an 8-byte header at FDC_HEADERS + 8n and a 256-byte
// buffer at (n + 1) x $100; the last header ends just below FDC_ZONE_SECTORS.
constexpr unsigned int FDC_JOBS = 0x03;
constexpr unsigned int FDC_HEADERS = 0x21;
constexpr unsigned int FDC_ZONE_SECTORS = 0x99;
constexpr unsigned int FDC_WPS0 = 0xa6;
constexpr unsigned int FDC_WPS1 = 0xa7;
constexpr unsigned int FDC_DOUBLE_SIDED = 0xac;
// Zone limits, four for tracks up to 77 and four more for the tracks above.
constexpr unsigned int FDC_ZONE_TRACKS = 0xb0;

// Result codes the DOS reads back.
constexpr BYTE FDC_OK = 1;
// Result codes keep bit 7 clear, or the next pass would take the result for a new job.
constexpr BYTE FDC_FORMAT_FAILED = 5;
constexpr BYTE FDC_VERIFY_FAILED = 7;
constexpr BYTE FDC_WRITE_PROTECTED = 8;
constexpr BYTE FDC_ID_MISMATCH = 11;
constexpr BYTE FDC_NO_DRIVE = 3;
constexpr BYTE FDC_FAILED = 15;

bool is_8050_group(unsigned int type) {
    return type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250 || type == DRIVE_TYPE_1001;
}

// The name is for the log, but nullptr also serves as the refusal: attach and detach turn away an
// image type without a name here.
const char *image_format_name(unsigned int deciding_type, unsigned int image_type) {
    if (is_8050_group(deciding_type)) {
        switch (image_type) {
        case DISK_IMAGE_TYPE_D80:
            return "D80";
        case DISK_IMAGE_TYPE_D82:
            return "D82";
        default:
            return nullptr;
        }
    }
    switch (image_type) {
    case DISK_IMAGE_TYPE_ZDI:
        return "ZDI";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    default:
        return nullptr;
    }
}

// The controller type that decides for a unit: unit 8's while unit 8 is dual.
unsigned int deciding_type(unsigned int fnum) {
    if (drive_check_dual(fdc[0].drive_type)) {
        return fdc[0].drive_type;
    }
    // 0 while the unit is not one of the old drives, which makes fdc_attach_image refuse.
    return fdc[fnum].drive_type;
}

// alarm_clk repeats the alarm's time because the snapshot needs it; set both here so that they
// stay equal.
void fdc_schedule(unsigned int fnum, CLOCK clk) {
    fdc[fnum].alarm_clk = clk;
    alarm_set(fdc[fnum].fdc_alarm, clk);
}

void fdc_clk_overflow_callback(CLOCK sub, void *data) {
    fdc_t *sys = static_cast<fdc_t *>(data);
    if (sys->fdc_state != FDC_STATE_IDLE) {
        // Clamped, since an unsigned time below sub would wrap round to the far future.
        sys->alarm_clk = sys->alarm_clk > sub ? sys->alarm_clk - sub : 0;
    }
}

// Takes half-tracks, twice the track number, and does nothing for a unit without a drive context.
void fdc_head_to(unsigned int fnum, unsigned int half_track) {
    drive_context_t *drv = drive_context[fnum];
    if (drv != nullptr) {
        drive_set_half_track(static_cast<int>(half_track), drv->drive);
    }
}

// Formats by effect: the code the DOS has put in slot 0's buffer is compared with the ROM, then
// the image is filled with zeros. The target must have an image, which fdc_do_job has checked.
BYTE fdc_format(fdc_t *sys, unsigned int target, const BYTE *header) {
    const BYTE *buffer = sys->buffer;
    const BYTE *code = buffer + 0x100;
    const unsigned int type = sys->drive_type;
    bool match;
    if (is_8050_group(type)) {
        match = std::memcmp(code, sys->iprom, 0x300) == 0;
    } else if (type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040) {
        match = std::memcmp(code, sys->iprom + 0x1000, 0x200) == 0;
    } else if (type == DRIVE_TYPE_2040) {
        match = std::memcmp(code, sys->iprom + 0x2040, 0x200) == 0;
    } else {
        return FDC_FAILED;
    }
    // Only the DOS's own format routine is known: anything else is not run, and the
    // DOS must not take it for a formatted disk.
    if (!match) {
        return FDC_FAILED;
    }
    disk_image_t *image = fdc[target].image;
    if (image->read_only) {
        return FDC_WRITE_PROTECTED;
    }
    // Zone i holds the tracks above its start, searched from the last zone down. Track 20 is not
    // above 30 or 24 but is above 17, so it is in zone 1 with 20 sectors.
    static constexpr unsigned int old_zone_start[4] = {0, 17, 24, 30};
    static constexpr unsigned int old_zone_sectors[4] = {21, 20, 18, 17};
    unsigned int last_track = 35;
    if (is_8050_group(type)) {
        // The start-up handshake puts 1 here for an 8050 and 2 for the others of its group, giving
        // 77 or 154 tracks.
        last_track = buffer[FDC_DOUBLE_SIDED] <= 1 ? 77 : 154;
    }
    BYTE zeros[256];
    std::memset(zeros, 0, sizeof(zeros));
    unsigned int count = 0;
    BYTE rc = FDC_OK;
    for (unsigned int t = 1; t <= last_track && rc == FDC_OK; t++) {
        for (int i = 3; i >= 0; i--) {
            if (is_8050_group(type)) {
                if (t <= 77 ? buffer[FDC_ZONE_TRACKS + i] > t
                            : t < buffer[FDC_ZONE_TRACKS + 4 + i]) {
                    count = buffer[FDC_ZONE_SECTORS + i];
                    break;
                }
            } else if (t > old_zone_start[i]) {
                // Only the 2040 uses the fixed counts. The other old types take them from shared
                // RAM, where the order is reversed: zone 1 reads the entry at offset 2.
                count = type == DRIVE_TYPE_2040 ? old_zone_sectors[i]
                                                : buffer[FDC_ZONE_SECTORS + 3 - i];
                break;
            }
        }
        for (unsigned int s = 0; s < count; s++) {
            if (disk_image_write_sector(image, zeros, t, s) != 0) {
                log_error(LOG_DEFAULT, "Could not update T:%d S:%d on disk image.", t, s);
                rc = FDC_FORMAT_FAILED;
                break;
            }
        }
    }
    // Done after the zeroing, which would wipe the ID again. The header starts with the two ID
    // bytes that later jobs are compared with.
    file_system_bam_set_disk_id(target + 8, header);
    return rc;
}

// One job of slot n; the result code, and whether the head moves to the job's track.
BYTE fdc_do_job(unsigned int fnum, unsigned int n, BYTE job, bool *move_head,
                unsigned int *target_out) {
    fdc_t *sys = &fdc[fnum];
    BYTE *header = sys->buffer + FDC_HEADERS + 8 * n;
    BYTE *data = sys->buffer + (n + 1) * 0x100;
    // Bit 0 names the mechanism and is not part of the command: $80 and $81 are both reads, on
    // drive 0 and drive 1 of a dual unit.
    const BYTE code = job & 0xfe;
    *move_head = false;
    unsigned int target = fnum;
    if (drive_check_dual(sys->drive_type)) {
        target = job & 1;
    } else if (job & 1) {
        // A single unit has no drive 1. Like the missing-image case below, this returns with
        // move_head still false, so the head stays put.
        return FDC_NO_DRIVE;
    }
    *target_out = target;
    disk_image_t *image = fdc[target].image;
    // $D0 concerns code in the buffer, not the disk, so it is the one command accepted without an
    // image.
    if (image == nullptr && code != 0xd0) {
        return FDC_NO_DRIVE;
    }
    BYTE id[2] = {0, 0};
    const bool have_id = file_system_bam_get_disk_id(target + 8, id) == 0;
    // Without an ID from the disk nothing can match it.
    const bool id_ok = have_id && header[0] == id[0] && header[1] == id[1];
    // Copied before the command runs, since $B0 and $C0 change the header; the head move and the
    // last position below use the values the DOS gave.
    const unsigned int track = header[2];
    const unsigned int sector = header[3];
    BYTE sector_data[256];
    BYTE rc;
    *move_head = true;
    switch (code) {
    // Read. The sector goes through a local buffer, so a failed read leaves the DOS's buffer as it
    // was.
    case 0x80:
        if (!id_ok) {
            rc = FDC_ID_MISMATCH;
        } else if (disk_image_read_sector(image, sector_data, track, sector) != 0) {
            log_error(LOG_DEFAULT, "Cannot read T:%d S:%d from disk image.", track, sector);
            rc = FDC_FAILED;
        } else {
            std::memcpy(data, sector_data, 256);
            rc = FDC_OK;
        }
        break;
    // Write. The ID is compared first, so a wrong disk is reported as such even when it is
    // write-protected.
    case 0x90:
        if (!id_ok) {
            rc = FDC_ID_MISMATCH;
        } else if (image->read_only) {
            rc = FDC_WRITE_PROTECTED;
        } else if (disk_image_write_sector(image, data, track, sector) != 0) {
            log_error(LOG_DEFAULT, "Could not update T:%d S:%d on disk image.", track, sector);
            rc = FDC_FAILED;
        } else {
            rc = FDC_OK;
        }
        break;
    // Verify: reads the sector and compares it with the slot's buffer, which is not changed.
    case 0xa0:
        if (!id_ok) {
            rc = FDC_ID_MISMATCH;
        } else if (disk_image_read_sector(image, sector_data, track, sector) != 0) {
            log_error(LOG_DEFAULT, "Cannot read T:%d S:%d from disk image.", track, sector);
            rc = FDC_FAILED;
        } else {
            rc = std::memcmp(data, sector_data, 256) == 0 ? FDC_OK : FDC_VERIFY_FAILED;
        }
        break;
    // Fills in the ID found on the disk, and reports success even if there is none, in which case
    // the header's ID bytes stay.
    case 0xb0:
        if (have_id) {
            header[0] = id[0];
            header[1] = id[1];
        }
        header[3] = 1;
        rc = FDC_OK;
        break;
    // The head goes to track 1 below, whatever track the header names.
    case 0xc0:
        if (sys->drive_type == DRIVE_TYPE_2040) {
            header[2] = 18;
        }
        rc = FDC_OK;
        break;
    // Execute. The code is not run but recognised, and sends the state machine back into its
    // handshake: state 3 for the 3040 and 4040, state 1 for the 8050 group. Unknown code gives
    // FDC_FAILED. The new state takes effect at the next alarm, and the slots left in this pass
    // are still served.
    case 0xd0: {
        const BYTE *code_buffer = sys->buffer + 0x100;
        static constexpr BYTE restart[4] = {0x78, 0x6c, 0xfc, 0xff};
        rc = FDC_FAILED;
        if ((sys->drive_type == DRIVE_TYPE_3040 || sys->drive_type == DRIVE_TYPE_4040) &&
            std::memcmp(code_buffer, sys->iprom + (0xd2f8 - 0xc000), 256) == 0) {
            sys->fdc_state = 3;
            // 0 empties the slot without reporting a result.
            rc = 0;
            *move_head = false;
        } else if (is_8050_group(sys->drive_type) && std::memcmp(code_buffer, restart, 4) == 0) {
            sys->fdc_state = 1;
            rc = 0;
            *move_head = false;
        }
        break;
    }
    case 0xe0:
        rc = fdc_format(sys, target, header);
        break;
    // Checks the ID only; no sector is read.
    case 0xf0:
        rc = id_ok ? FDC_OK : FDC_ID_MISMATCH;
        break;
    // Other commands just empty the slot, though the head still moves to the header's track.
    default:
        rc = 0;
        break;
    }
    if (*move_head) {
        // Track 18 is half-track 36. The position is kept with the target, so the two mechanisms
        // of a dual unit are tracked apart.
        fdc_head_to(target, 2 * (code == 0xc0 ? 1 : track));
        fdc[target].last_track = track;
        fdc[target].last_sector = sector;
    }
    return rc;
}

void fdc_queue_pass(unsigned int fnum) {
    fdc_t *sys = &fdc[fnum];
    BYTE *buffer = sys->buffer;
    // An attach or a detach adds 2 to the count and each pass takes 1 off, so a single attach sets
    // the flag in two passes running, even if the DOS clears it in between.
    if (sys->wps_change) {
        buffer[FDC_WPS0] = 1;
        sys->wps_change--;
    }
    // Entry 1 does not serve the jobs of a dual unit, so its disk changes are passed on here.
    if (fnum == 0 && drive_check_dual(sys->drive_type) && fdc[1].wps_change) {
        buffer[FDC_WPS1] = 1;
        fdc[1].wps_change--;
    }
    for (int n = 14; n >= 0; n--) {
        const BYTE job = buffer[FDC_JOBS + n];
        // Bit 7 marks a waiting job. The result overwrites it in the same byte, which is how the
        // DOS sees that the job is done.
        if (job & 0x80) {
            bool move_head;
            unsigned int target = fnum;
            buffer[FDC_JOBS + n] =
                fdc_do_job(fnum, static_cast<unsigned int>(n), job, &move_head, &target);
        }
    }
    if (buffer[0xa1]) {
        buffer[0xa1] = 0;
    }
    if (buffer[0xa2]) {
        buffer[0xa2] = 0;
    }
}

// One step of the state machine: 1 announces the controller, 2 and 3 wait for the DOS, 4 serves
// jobs. The 2040 goes straight from 1 to 4.
void int_fdc(CLOCK offset, void *data) {
    drive_context_t *drv = static_cast<drive_context_t *>(data);
    const unsigned int fnum = static_cast<unsigned int>(drv->mynumber);
    fdc_t *sys = &fdc[fnum];
    // The time the alarm was due rather than the time it ran, so that late calls do not add up to
    // a drift.
    const CLOCK rclk = *drv->clk_ptr - offset;
    BYTE *buffer = sys->buffer;
    const bool group8050 = is_8050_group(sys->drive_type);
    const bool old40 = sys->drive_type == DRIVE_TYPE_3040 || sys->drive_type == DRIVE_TYPE_4040;
    switch (sys->fdc_state) {
    case 1:
        // Half-tracks again: the head starts on track 38 in the 8050 group and on track 18
        // otherwise.
        fdc_head_to(fnum, group8050 ? 76 : 36);
        buffer[FDC_HANDSHAKE] = group8050 ? 2 : 0x3f;
        sys->fdc_state = sys->drive_type == DRIVE_TYPE_2040 ? 4 : 2;
        fdc_schedule(fnum, rclk + 2000);
        break;
    case 2:
        // The 8050 group waits for the DOS to zero the handshake byte and answers with 1. The 3040
        // and 4040 wait for a $D0 in the first job slot, which has to be taken here because the
        // queue is not served before state 4.
        if (group8050 && buffer[FDC_HANDSHAKE] == 0) {
            buffer[FDC_HANDSHAKE] = 1;
            sys->fdc_state = 3;
        } else if (old40 && buffer[FDC_JOBS] == 0xd0) {
            buffer[FDC_JOBS] = 0;
            sys->fdc_state = 3;
        }
        fdc_schedule(fnum, rclk + 2000);
        break;
    case 3:
        // Nothing is written until the DOS has cleared the byte, or its answer would be lost; this
        // looks again every 2000 cycles.
        if (buffer[FDC_HANDSHAKE] != 0) {
            fdc_schedule(fnum, rclk + 2000);
            break;
        }
        if (group8050) {
            buffer[0x01] = 14;
            buffer[0x02] = 45;
            // fdc_format reads this byte to choose between 77 and 154 tracks.
            buffer[FDC_DOUBLE_SIDED] = sys->drive_type == DRIVE_TYPE_8050 ? 1 : 2;
            buffer[0xea] = 1;
            buffer[0xee] = 5;
            // Written last, after the values it announces.
            buffer[FDC_HANDSHAKE] = 3;
        } else {
            buffer[FDC_HANDSHAKE] = 15;
        }
        sys->fdc_state = 4;
        fdc_schedule(fnum, rclk + 10000);
        break;
    case 4:
        fdc_queue_pass(fnum);
        fdc_schedule(fnum, rclk + 30000);
        break;
    default:
        // No case, no work: the alarm stays off until a reset or a snapshot sets it again.
        alarm_unset(sys->fdc_alarm);
        break;
    }
}

} // namespace

void fdc_init(drive_context_t *drv) {
    const unsigned int fnum = static_cast<unsigned int>(drv->mynumber);
    fdc_t *sys = &fdc[fnum];
    // Job offsets count from here, the second page of the disk processor's RAM. Both pointers are
    // renewed at each call, so they follow a changed drive.
    sys->buffer = drv->cpud->drive_ram + 0x100;
    sys->iprom = drv->drive->rom + 0x4000;
    if (fdc_log == LOG_DEFAULT) {
        fdc_log = log_open("fdc");
    }
    // Alarm and clock callback are registered once; a second registration would move alarm_clk
    // twice at one clock overflow. fdc_shutdown clears the pointer, so a later init registers
    // again.
    if (sys->fdc_alarm == nullptr) {
        char *name = lib_msprintf("fdc%i", drv->mynumber);
        sys->fdc_alarm = alarm_new(drv->cpu->alarm_context, name, int_fdc, drv);
        lib_free(name);
        clk_guard_add_callback(drv->cpu->clk_guard, fdc_clk_overflow_callback, sys);
    }
}

void fdc_reset(unsigned int fnum, unsigned int drive_type) {
    if (fnum >= 4) {
        return;
    }
    fdc_t *sys = &fdc[fnum];
    // Remembered first, because fdc_detach_image clears realimage.
    disk_image_t *saved = sys->realimage;
    disk_image_t *saved9 = fnum == 0 ? fdc[1].realimage : nullptr;
    // The detach has to come before drive_type changes, as the image's format is judged by the
    // type still in force. Zeroing the count drops older changes; detach and attach then bring it
    // to 4.
    if (sys->image != nullptr) {
        sys->wps_change = 0;
        fdc_detach_image(sys->image, fnum + 8);
    }
    if (fnum == 0 && drive_check_dual(sys->drive_type) && fdc[1].image != nullptr) {
        fdc[1].wps_change = 0;
        fdc_detach_image(fdc[1].image, 9);
    }
    if (drive_check_old(drive_type)) {
        sys->fdc_state = 1;
        sys->drive_type = drive_type;
        if (sys->fdc_alarm != nullptr && drive_context[fnum] != nullptr) {
            // The handshake starts 20 cycles from now with state 1.
            fdc_schedule(fnum, *drive_context[fnum]->clk_ptr + 20);
        }
    } else {
        sys->drive_type = 0;
        if (sys->fdc_alarm != nullptr) {
            alarm_unset(sys->fdc_alarm);
        }
        sys->fdc_state = FDC_STATE_IDLE;
    }
    // What the unit held comes back if the new type takes it; otherwise it stays
    // remembered for a later reset.
    if (saved != nullptr) {
        // If the new type refuses the image, realimage is still set, which is what lets a later
        // reset try again.
        fdc_attach_image(saved, fnum + 8);
    }
    if (fnum == 0 && drive_check_dual(drive_type) && saved9 != nullptr) {
        fdc_attach_image(saved9, 9);
    }
}

int fdc_attach_image(disk_image_t *image, unsigned int unit) {
    if (unit != 8 && unit != 9) {
        return -1;
    }
    const unsigned int fnum = unit - 8;
    fdc_t *sys = &fdc[fnum];
    const unsigned int type = deciding_type(fnum);
    // Set before the checks: realimage is what the unit was given, image what the controller
    // really uses.
    sys->realimage = image;
    if (type == 0 || image == nullptr) {
        return -1;
    }
    // An 8050 takes D80 and D82 but not D64, a 4040 the other way round.
    const char *name = image_format_name(type, image->type);
    if (name == nullptr) {
        return -1;
    }
    disk_image_attach_log(image, fdc_log, unit, name);
    // Added, not set, so that a change still being reported is not cut short.
    sys->wps_change += 2;
    sys->image = image;
    return 0;
}

int fdc_detach_image(disk_image_t *image, unsigned int unit) {
    if (unit != 8 && unit != 9) {
        return -1;
    }
    const unsigned int fnum = unit - 8;
    fdc_t *sys = &fdc[fnum];
    sys->realimage = nullptr;
    if (image == nullptr) {
        return -1;
    }
    const char *name = image_format_name(deciding_type(fnum), image->type);
    if (name == nullptr) {
        return -1;
    }
    // An image that is not the one in use is no error: nothing is logged or flagged, and the
    // result is still 0.
    if (sys->image == image) {
        disk_image_detach_log(image, fdc_log, unit, name);
        sys->wps_change += 2;
        sys->image = nullptr;
    }
    return 0;
}

// Drops each pointer to the image, for all units, without a log line or a disk change for the DOS.
void fdc_image_refused(disk_image_t *image) {
    for (fdc_t &sys : fdc) {
        if (sys.realimage == image) {
            sys.realimage = nullptr;
        }
        if (sys.image == image) {
            sys.image = nullptr;
        }
    }
}

void fdc_shutdown(void) {
    for (fdc_t &sys : fdc) {
        sys.fdc_alarm = nullptr; // destroyed with the drive's alarm context
        // The images are only let go of, not freed.
        sys.image = sys.realimage = nullptr;
        sys.fdc_state = FDC_STATE_IDLE;
        sys.drive_type = 0;
        sys.wps_change = 0;
    }
}

// --- snapshot ---

int fdc_snapshot_write_module(snapshot_t *s, int fnum) {
    if (fnum < 0 || fnum >= 4) {
        return -1;
    }
    fdc_t *sys = &fdc[fnum];
    // An idle controller writes no module and counts as success; fdc_snapshot_read_module gives -1
    // when the module is missing.
    if (sys->fdc_state == FDC_STATE_IDLE) {
        return 0;
    }
    char *name = lib_msprintf("FDC%i", fnum);
    snapshot_module_t *m = snapshot_module_create(s, name, FDC_SNAP_MAJOR, FDC_SNAP_MINOR);
    lib_free(name);
    if (m == nullptr) {
        return -1;
    }
    const CLOCK now = drive_context[fnum] != nullptr ? *drive_context[fnum]->clk_ptr : 0;
    // The alarm is stored as the distance from the drive clock, so it can be set against another
    // clock value on restore: due in 12,000 cycles is written as 12000. The 1 is the number of
    // track and sector pairs that follow.
    if (snapshot_module_write_byte(m, static_cast<BYTE>(sys->fdc_state)) < 0 ||
        snapshot_module_write_dword(m, static_cast<DWORD>(sys->alarm_clk - now)) < 0 ||
        snapshot_module_write_byte(m, 1) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(sys->last_track)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(sys->last_sector)) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int fdc_snapshot_read_module(snapshot_t *s, int fnum) {
    if (fnum < 0 || fnum >= 4) {
        return -1;
    }
    fdc_t *sys = &fdc[fnum];
    char *name = lib_msprintf("FDC%i", fnum);
    BYTE vmajor = 0, vminor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &vmajor, &vminor);
    if (m == nullptr) {
        log_message(fdc_log, "Could not find snapshot module %s", name);
        lib_free(name);
        return -1;
    }
    lib_free(name);
    // Only the major number decides; a higher minor one is accepted.
    if (vmajor > FDC_SNAP_MAJOR) {
        log_error(fdc_log, "Snapshot module version (%d.%d) newer than %d.%d.", vmajor, vminor,
                  FDC_SNAP_MAJOR, FDC_SNAP_MINOR);
        snapshot_module_close(m);
        return -1;
    }
    BYTE state = 0, count = 0, track = 0, sector = 0;
    DWORD delta = 0;
    // A state beyond the known ones is refused before it can reach int_fdc.
    if (snapshot_module_read_byte(m, &state) < 0 || state > FDC_STATE_RUNNING ||
        snapshot_module_read_dword(m, &delta) < 0 || snapshot_module_read_byte(m, &count) < 0 ||
        snapshot_module_read_byte(m, &track) < 0 || snapshot_module_read_byte(m, &sector) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // Skips a second track and sector pair, which is read but not used.
    if (count > 1) {
        BYTE ignored[2];
        if (snapshot_module_read_byte_array(m, ignored, 2) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    // Checked whole: only now does anything change.
    sys->fdc_state = state;
    sys->last_track = track;
    sys->last_sector = sector;
    if (drive_context[fnum] != nullptr && sys->fdc_alarm != nullptr) {
        // Type and images are not in the module, so they must be set up separately. If the
        // restored state has no case in int_fdc, the alarm runs once and switches itself off.
        fdc_schedule(static_cast<unsigned int>(fnum), *drive_context[fnum]->clk_ptr + delta);
    }
    return snapshot_module_close(m);
}
