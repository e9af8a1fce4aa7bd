// The WD1770 at sector level: a command copies whole 512-byte sectors between the D81
// image and the transfer buffer, which the drive CPU empties or fills through the data
// register. A physical sector (1 to 10) is two image sectors; side 1 uses sectors 20-39.
#include "drive/iec/wd1770.h"

#include <array>
#include <cstring>

#include "clkguard.h"
#include "diskimage/diskimage.h"
#include "log.h"

wd1770_t wd1770[DRIVE_NUM];

namespace {

log_t wd1770_log = LOG_DEFAULT;

constexpr int SECTOR_SIZE = 512;
constexpr int SECTORS_PER_SIDE = 10;
constexpr CLOCK BUSY_CYCLES = 100;
constexpr CLOCK SPINUP_CYCLES = 50;
constexpr CLOCK DISK_CHANGE_CYCLES = 1800000;
// The last position of a data mark whose 512 bytes still fit in the buffer.
constexpr int WRITE_TRACK_LAST_MARK = 6287;

wd1770_t *wd_of(drive_context_t *drv) {
    return &wd1770[drv->mynumber];
}

CLOCK now_of(drive_context_t *drv) {
    return *drv->clk_ptr;
}

// 0 marks "idle" in the clock fields, so a command at drive clock 0 is dated 1.
CLOCK stamp(drive_context_t *drv) {
    const CLOCK c = now_of(drv);
    return c != 0 ? c : 1;
}

void wd1770_clk_overflow_callback(CLOCK sub, void *data) {
    wd1770_t *w = static_cast<wd1770_t *>(data);
    CLOCK *clocks[] = {&w->busy_clk, &w->motor_spinup_clk, &w->attach_clk};
    for (CLOCK *c : clocks) {
        if (*c != 0) {
            *c = *c > sub ? *c - sub : 1;
        }
    }
}

// --- status ---

void wd1770_status_check(drive_context_t *drv, wd1770_t *w) {
    const CLOCK now = now_of(drv);
    if (w->busy_clk != 0 && now - w->busy_clk < BUSY_CYCLES) {
        w->busy = 1;
    } else {
        w->busy_clk = 0;
        w->busy = 0;
    }
    if (w->motor_spinup_clk != 0 && now - w->motor_spinup_clk > SPINUP_CYCLES) {
        w->motor_spinup_clk = 0;
        w->motor_ready = 1;
    }
}

BYTE wd1770_status(drive_context_t *drv, wd1770_t *w) {
    wd1770_status_check(drv, w);
    int value = 0;
    if (w->type == 1) {
        value = w->busy | (w->index_count == 0 ? 0x02 : 0) | (w->track != 0 ? 0x04 : 0) |
                (w->record_not_found ? 0x10 : 0) | (w->motor_ready ? 0x20 : 0) |
                (w->wp_status ? 0x40 : 0) | (w->motor ? 0x80 : 0);
    } else if (w->type == 2 || w->type == 3) {
        value = (w->data_buffer_index >= 0 ? 0x03 : w->busy) | (w->record_not_found ? 0x10 : 0) |
                (w->wp_status ? 0x40 : 0) | (w->motor ? 0x80 : 0);
    }
    w->reg[0] = static_cast<BYTE>(value);
    return w->reg[0];
}

// --- command helpers ---

// The CRC-16 of the ID and data fields: CCITT polynomial x^16+x^12+x^5+1, one table
// entry per byte, computed at compile time.
constexpr std::array<WORD, 256> crc_table = [] {
    std::array<WORD, 256> t{};
    for (unsigned int i = 0; i < 256; i++) {
        unsigned int c = i << 8;
        for (int bit = 0; bit < 8; bit++) {
            c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        }
        t[i] = static_cast<WORD>(c);
    }
    return t;
}();

WORD crc_update(WORD crc, BYTE byte) {
    return static_cast<WORD>((crc << 8) ^ crc_table[((crc >> 8) ^ byte) & 0xff]);
}

// The six bytes of the ID field read address offers: track, side, sector, size code 2
// (512 bytes) and the CRC, high byte first. The controller presets the CRC to $FFFF and
// runs it over the three $A1 sync marks and the $FE address mark too.
void wd1770_id_field(const wd1770_t *w, BYTE *out) {
    out[0] = static_cast<BYTE>(w->track);
    out[1] = static_cast<BYTE>(w->side);
    out[2] = 1;
    out[3] = 2;
    constexpr BYTE marks[] = {0xa1, 0xa1, 0xa1, 0xfe};
    WORD crc = 0xffff;
    for (BYTE mark : marks) {
        crc = crc_update(crc, mark);
    }
    for (int i = 0; i < 4; i++) {
        crc = crc_update(crc, out[i]);
    }
    out[4] = static_cast<BYTE>(crc >> 8);
    out[5] = static_cast<BYTE>(crc & 0xff);
}

void wd1770_motor_control(drive_context_t *drv, wd1770_t *w, BYTE command) {
    if (command & 0x08) {
        if (!w->motor) {
            w->motor = 1;
            w->motor_ready = 0;
            w->motor_spinup_clk = stamp(drv);
        }
    } else {
        w->motor = 0;
        w->motor_ready = 0;
        w->motor_spinup_clk = 0;
    }
}

bool drive_has_1571_glue(const drive_t *drive) {
    return drive->type == DRIVE_TYPE_1570 || drive->type == DRIVE_TYPE_1571 ||
           drive->type == DRIVE_TYPE_1571CR;
}

// The 1581's head follows the controller. On the 1570/1571 VIA2 steps the head over
// the GCR track store: moving it from here would leave the track pointer behind, and
// a dirty track would be written back as another one.
void wd1770_update_head(drive_context_t *drv, wd1770_t *w) {
    if (!drive_has_1571_glue(drv->drive)) {
        drv->drive->current_half_track = 2 * w->track + 2;
    }
}

void wd1770_update_track_register(drive_context_t *drv, wd1770_t *w, BYTE command) {
    if (command & 0x10) {
        w->reg[1] = static_cast<BYTE>(w->track);
    }
    wd1770_update_head(drv, w);
}

void wd1770_write_protect(wd1770_t *w) {
    w->wp_status = w->image != nullptr ? static_cast<int>(w->image->read_only) : 0;
}

// The first of the two image sectors behind physical sector s on the current side.
unsigned int image_sector_of(const wd1770_t *w, int s) {
    return static_cast<unsigned int>(2 * (s - 1) + 2 * SECTORS_PER_SIDE * w->side);
}

bool physical_sector_valid(int s) {
    return s >= 1 && s <= SECTORS_PER_SIDE;
}

// Reads physical sector s of the track in the track register into `out` (512 bytes).
// A sector that is not on the disk, or whose image blocks cannot be read, is not found.
bool wd1770_sector_read(wd1770_t *w, int s, BYTE *out) {
    if (w->image == nullptr || !physical_sector_valid(s)) {
        return false;
    }
    const unsigned int track = w->reg[1] + 1U;
    const unsigned int first = image_sector_of(w, s);
    for (unsigned int half = 0; half < 2; half++) {
        if (disk_image_read_sector(w->image, out + half * 256, track, first + half) != 0) {
            log_error(wd1770_log, "Cannot read T:%d S:%d from disk image.", static_cast<int>(track),
                      static_cast<int>(first + half));
            return false;
        }
    }
    return true;
}

bool wd1770_sector_write(wd1770_t *w, int s, const BYTE *data) {
    if (w->image == nullptr || !physical_sector_valid(s)) {
        return false;
    }
    const unsigned int track = w->reg[1] + 1U;
    const unsigned int first = image_sector_of(w, s);
    for (unsigned int half = 0; half < 2; half++) {
        if (disk_image_write_sector(w->image, data + half * 256, track, first + half) != 0) {
            log_error(wd1770_log, "Cannot write T:%d S:%d to disk image.", static_cast<int>(track),
                      static_cast<int>(first + half));
            return false;
        }
    }
    return true;
}

void wd1770_buffer_empty(wd1770_t *w) {
    w->data_buffer_offset = 0;
    w->data_buffer_index = -1;
}

// Reads sector after sector into the buffer. The first sector that is not found ends
// the command with record-not-found: what came before it is handed over, nothing after.
void wd1770_read_sectors(wd1770_t *w, BYTE command) {
    wd1770_buffer_empty(w);
    const int first = w->reg[2];
    const int last = (command & 0x10) ? SECTORS_PER_SIDE : first;
    if (!physical_sector_valid(first)) {
        w->record_not_found = 1;
        return;
    }
    int length = 0;
    for (int s = first; s <= last; s++) {
        if (!wd1770_sector_read(w, s, w->data_buffer + length)) {
            w->record_not_found = 1;
            break;
        }
        length += SECTOR_SIZE;
    }
    w->data_buffer_index = length - 1;
}

// The buffer is full: store the sectors it holds. Each sector has its own 512 bytes of
// the buffer; the first that cannot be written ends the command with record-not-found.
void wd1770_complete_write_sector(wd1770_t *w, BYTE command) {
    const int first = w->reg[2];
    if (!physical_sector_valid(first)) {
        w->record_not_found = 1;
        return;
    }
    const int last = (command & 0x10) ? SECTORS_PER_SIDE : first;
    for (int s = first; s <= last; s++) {
        if (!wd1770_sector_write(w, s, w->data_buffer + (s - first) * SECTOR_SIZE)) {
            w->record_not_found = 1;
            return;
        }
    }
}

// A raw track: every data mark $FB is followed by the 512 bytes of the next sector.
void wd1770_complete_write_track(wd1770_t *w) {
    int p = 0;
    int sector = 1;
    while (sector <= SECTORS_PER_SIDE && p < WD1770_BUFFER_SIZE) {
        if (w->data_buffer[p] != 0xfb) {
            p++;
            continue;
        }
        if (p > WRITE_TRACK_LAST_MARK) {
            break;
        }
        if (!wd1770_sector_write(w, sector, w->data_buffer + p + 1)) {
            w->record_not_found = 1;
            return;
        }
        sector++;
        p += 1 + SECTOR_SIZE;
    }
}

void wd1770_complete_write(wd1770_t *w) {
    const BYTE command = static_cast<BYTE>(w->write_pending);
    if ((command & 0xe0) == 0xa0) {
        wd1770_complete_write_sector(w, command);
    } else if ((command & 0xf0) == 0xf0) {
        wd1770_complete_write_track(w);
    }
    w->write_pending = 0;
}

void wd1770_command(drive_context_t *drv, wd1770_t *w, BYTE command) {
    w->record_not_found = 0;
    if ((command & 0xf0) != 0xd0) {
        w->busy_clk = stamp(drv);
    }
    switch (command >> 4) {
    case 0x0: // restore
        w->type = 1;
        w->track = 0;
        w->reg[1] = 0;
        wd1770_update_head(drv, w);
        wd1770_motor_control(drv, w, command);
        wd1770_write_protect(w);
        break;
    case 0x1: // seek
        w->type = 1;
        // The track register takes the target; the head stops at the last track.
        w->reg[1] = w->reg[3];
        w->track = w->reg[3] > 79 ? 79 : w->reg[3];
        wd1770_update_head(drv, w);
        wd1770_motor_control(drv, w, command);
        wd1770_write_protect(w);
        break;
    case 0x2: // step
    case 0x3:
    case 0x4: // step in
    case 0x5:
    case 0x6: // step out
    case 0x7:
        w->type = 1;
        if ((command & 0xe0) == 0x40 && w->track < 79) {
            w->track++;
        } else if ((command & 0xe0) == 0x60 && w->track > 0) {
            w->track--;
        }
        wd1770_update_track_register(drv, w, command);
        wd1770_motor_control(drv, w, command);
        wd1770_write_protect(w);
        break;
    case 0x8: // read sector
    case 0x9:
        w->type = 2;
        wd1770_read_sectors(w, command);
        wd1770_motor_control(drv, w, command);
        w->wp_status = 0;
        break;
    case 0xa: // write sector
    case 0xb: {
        w->type = 2;
        const int count = (command & 0x10) ? SECTORS_PER_SIDE - w->reg[2] : 0;
        w->data_buffer_index = count * SECTOR_SIZE + SECTOR_SIZE - 1;
        w->data_buffer_offset = 0;
        w->write_pending = command;
        wd1770_motor_control(drv, w, command);
        wd1770_write_protect(w);
        break;
    }
    case 0xc: // read address
        w->type = 3;
        if (drive_has_1571_glue(drv->drive)) {
            w->record_not_found = 1;
            w->wp_status = 0;
            break;
        }
        wd1770_id_field(w, w->data_buffer);
        w->data_buffer_index = 5;
        w->data_buffer_offset = 0;
        wd1770_motor_control(drv, w, command);
        w->wp_status = 0;
        break;
    case 0xd: // force interrupt
        w->type = 1;
        w->wp_status = 0;
        w->data_buffer_index = -1;
        w->write_pending = 0;
        w->data_buffer_offset = 0;
        break;
    case 0xe: // read track
        w->type = 3;
        w->wp_status = 0;
        break;
    case 0xf: // write track
        w->type = 3;
        w->data_buffer_offset = 0;
        w->data_buffer_index = WD1770_BUFFER_SIZE - 1;
        w->write_pending = command;
        wd1770_motor_control(drv, w, command);
        wd1770_write_protect(w);
        break;
    default:
        break;
    }
}

} // namespace

// --- lifecycle ---

void wd1770d_init(drive_context_t *drv) {
    if (wd1770_log == LOG_DEFAULT) {
        wd1770_log = log_open("WD1770");
    }
    wd_of(drv)->data_buffer_index = -1;
    if (drv->cpu->clk_guard != nullptr) {
        clk_guard_add_callback(drv->cpu->clk_guard, wd1770_clk_overflow_callback, wd_of(drv));
    }
}

void wd1770d_reset(drive_context_t *drv) {
    wd1770_t *w = wd_of(drv);
    w->track = 20;
    w->type = 1;
    w->data_buffer_index = -1;
    w->busy_clk = 0;
    w->motor_spinup_clk = 0;
    w->data_buffer_offset = 0;
    w->wp_status = 0;
    w->motor = 0;
    w->motor_ready = 0;
    w->index_count = 0;
    w->write_pending = 0;
    w->record_not_found = 0;
    std::memset(w->reg, 0, sizeof(w->reg));
}

// The controller has no snapshot module: a restore keeps its state through the chip
// reset that reading the drive CPU brings, except what it was transferring, which
// belonged to the machine before the restore.
static wd1770_t wd1770_kept[DRIVE_NUM];

void wd1770_snapshot_keep(drive_context_t *drv) {
    wd1770_kept[drv->mynumber] = *wd_of(drv);
}

void wd1770_snapshot_restored(drive_context_t *drv) {
    wd1770_t *w = wd_of(drv);
    *w = wd1770_kept[drv->mynumber];
    w->data_buffer_index = -1;
    w->data_buffer_offset = 0;
    w->write_pending = 0;
    w->busy = 0;
}

void wd1770_vsync_hook(void) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] == nullptr || drive_context[dnr]->drive->type != DRIVE_TYPE_1581) {
            continue;
        }
        wd1770_t *w = &wd1770[dnr];
        w->index_count = w->index_count >= 10 ? 0 : w->index_count + 1;
    }
}

// --- registers ---

BYTE wd1770d_read(drive_context_t *drv, WORD addr) {
    wd1770_t *w = wd_of(drv);
    switch (addr & 3) {
    case 0:
        return wd1770_status(drv, w);
    case 3:
        if (w->data_buffer_index >= 0 && w->data_buffer_offset < WD1770_BUFFER_SIZE) {
            w->reg[3] = w->data_buffer[w->data_buffer_offset++];
            w->data_buffer_index--;
        }
        return w->reg[3];
    default:
        return w->reg[addr & 3];
    }
}

BYTE wd1770d_peek(drive_context_t *drv, WORD addr) {
    const wd1770_t *w = wd_of(drv);
    if ((addr & 3) == 0) {
        // The status from a copy: busy and motor-ready settle by the clock.
        wd1770_t copy = *w;
        return wd1770_status(drv, &copy);
    }
    return w->reg[addr & 3];
}

void wd1770d_store(drive_context_t *drv, WORD addr, BYTE byte) {
    wd1770_t *w = wd_of(drv);
    switch (addr & 3) {
    case 0:
        wd1770_command(drv, w, byte);
        break;
    case 3:
        if (w->write_pending) {
            // Reads of the data register during a write move the same counters: the
            // offset is kept inside the buffer whatever the CPU does.
            if (w->data_buffer_offset < WD1770_BUFFER_SIZE) {
                w->data_buffer[w->data_buffer_offset++] = byte;
            }
            w->data_buffer_index--;
            if (w->data_buffer_index < 0) {
                wd1770_complete_write(w);
                wd1770_buffer_empty(w);
            }
        }
        w->reg[3] = byte;
        break;
    default:
        w->reg[addr & 3] = byte;
        break;
    }
}

// --- the disk ---

int wd1770_attach_image(disk_image_t *image, unsigned int unit) {
    if (unit < 8 || unit > 11 || image == nullptr || image->type != DISK_IMAGE_TYPE_D81 ||
        drive_context[unit - 8] == nullptr) {
        return -1;
    }
    disk_image_attach_log(image, wd1770_log, unit, "D81");
    wd1770_t *w = &wd1770[unit - 8];
    w->image = image;
    w->attach_clk = stamp(drive_context[unit - 8]);
    return 0;
}

int wd1770_detach_image(disk_image_t *image, unsigned int unit) {
    if (unit < 8 || unit > 11 || image == nullptr || image->type != DISK_IMAGE_TYPE_D81) {
        return -1;
    }
    wd1770_t *w = &wd1770[unit - 8];
    if (w->image == image) {
        disk_image_detach_log(image, wd1770_log, unit, "D81");
        w->image = nullptr;
    }
    return 0;
}

int wd1770_disk_change(drive_context_t *drv) {
    wd1770_t *w = wd_of(drv);
    if (w->image == nullptr) {
        return 1;
    }
    if (w->attach_clk == 0) {
        return 0;
    }
    if (now_of(drv) - w->attach_clk >= DISK_CHANGE_CYCLES) {
        w->attach_clk = 0;
        return 0;
    }
    return 1;
}
