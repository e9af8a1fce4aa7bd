// The disk turning under the head: elapsed drive cycles become bits passed at the
// zone's bit rate (one table lookup per 4095 cycles), whole bytes are read or written
// at the head, SYNC runs are detected and byte ready is raised. Nothing happens
// between accesses: whoever looks at the disk rotates it up to the drive clock first.
#include "drive/drive.h"
#include "gcr.h"

namespace {

// What a number of cycles adds: whole bits, and the rest in 1/65536 of a bit. At 250,000 bits per
// million cycles, 10 cycles are 2.5 bits, stored as bits 2 and accum 32768.
struct rotation_table_s {
    unsigned long bits;
    unsigned long accum;
};

// State of one unit between rotations. bits_moved and accum hold what has passed since the last
// whole byte, up to rotation_last_clk; shifter also counts bits that are not committed yet.
// last_mode is 0 for writing, and finish_byte asks for one more byte in that mode before the
// drive's current mode is taken over.
struct rotation_s {
    rotation_table_s *rotation_table_ptr;
    rotation_table_s rotation_table[4][0x1000];
    unsigned long bits_moved;
    unsigned long accum;
    unsigned long shifter;
    int finish_byte;
    int last_mode;
    CLOCK rotation_last_clk;
    // The clock the tables were built for: 0 none yet, 1 the 1 MHz clock, 2 the 2 MHz one.
    int table_rate;
};

rotation_s rotation[DRIVE_NUM];

// Bits per million drive cycles for zones 0 to 3. The second row, for the 2 MHz clock, is half the
// first because a cycle lasts half as long.
const double rotation_rate[2][4] = {{250000.0, 266667.0, 285714.0, 307692.0},
                                    {125000.0, 133333.0, 142857.0, 153846.0}};

// Wraps at the end of the track. The track size must not be 0, which rotation_rotate_disk rules
// out first.
MOS6510_INLINE unsigned int head_advance(const drive_t *d, unsigned int by) {
    return static_cast<unsigned int>((d->GCR_head_offset + by) % d->GCR_current_track_size);
}

MOS6510_INLINE BYTE *head_ptr(drive_t *d) {
    return d->GCR_track_start_ptr + d->GCR_head_offset;
}

} // namespace

void rotation_init_table(int freq, unsigned int dnr) {
    rotation_s &r = rotation[dnr & 3];
    const int f = freq ? 1 : 0;
    // The tables depend on the clock alone; every snapshot read asks for them again,
    // mostly for the clock they were built for.
    if (r.table_rate != f + 1) {
        for (int zone = 0; zone < 4; zone++) {
            for (unsigned int n = 0; n < 0x1000; n++) {
                const double v = n * rotation_rate[f][zone] / 1000000.0;
                // Truncation keeps accum below 65536, so adding an entry to a fraction carries at
                // most one bit.
                const unsigned long bits = static_cast<unsigned long>(v);
                r.rotation_table[zone][n].bits = bits;
                r.rotation_table[zone][n].accum =
                    static_cast<unsigned long>((v - static_cast<double>(bits)) * 65536.0);
            }
        }
        r.table_rate = f + 1;
    }
    // Zone 0 is only the starting choice: a zone already selected survives a rebuild, as the
    // tables are refilled in place.
    if (r.rotation_table_ptr == nullptr) {
        r.rotation_table_ptr = r.rotation_table[0];
    }
}

void rotation_init(int freq, unsigned int dnr) {
    rotation_init_table(freq, dnr);
    rotation[dnr & 3].bits_moved = 0;
    rotation[dnr & 3].accum = 0;
}

// The rotation state travels in the drive records for snapshots; the table is named
// by its position, zone x 4096 entries.
void rotation_table_get(DWORD *rotation_table_ptr) {
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] == nullptr) {
            continue;
        }
        const rotation_s &r = rotation[dnr];
        drive_t *drive = drive_context[dnr]->drive;
        rotation_table_ptr[dnr] = 0;
        for (DWORD zone = 0; zone < 4; zone++) {
            if (r.rotation_table_ptr == r.rotation_table[zone]) {
                rotation_table_ptr[dnr] = zone * 0x1000;
            }
        }
        drive->snap_bits_moved = r.bits_moved;
        drive->snap_accum = r.accum;
        drive->snap_finish_byte = r.finish_byte;
        drive->snap_last_mode = r.last_mode;
        drive->snap_rotation_last_clk = r.rotation_last_clk;
    }
}

// The positions must be whole tables (0, 4096, 8192 or 12288); the snapshot reader
// has checked them.
void rotation_table_set(const DWORD *rotation_table_ptr) {
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] == nullptr) {
            continue;
        }
        rotation_s &r = rotation[dnr];
        const drive_t *drive = drive_context[dnr]->drive;
        r.rotation_table_ptr = r.rotation_table[(rotation_table_ptr[dnr] / 0x1000) & 3];
        r.bits_moved = drive->snap_bits_moved;
        r.accum = drive->snap_accum;
        r.finish_byte = drive->snap_finish_byte;
        r.last_mode = drive->snap_last_mode;
        r.rotation_last_clk = drive->snap_rotation_last_clk;
        // shifter is not in the drive records; with no uncommitted bits it equals bits_moved.
        r.shifter = r.bits_moved;
    }
}

void rotation_table_entry(unsigned int dnr, unsigned int zone, unsigned int n, unsigned long *bits,
                          unsigned long *accum) {
    const rotation_table_s &e = rotation[dnr & 3].rotation_table[zone & 3][n & 0xfff];
    *bits = e.bits;
    *accum = e.accum;
}

void rotation_reset(drive_t *drive) {
    rotation_s &r = rotation[drive->mynumber & 3];
    r.rotation_table_ptr = r.rotation_table[0];
    r.accum = 0;
    r.bits_moved = 0;
    r.finish_byte = 0;
    r.last_mode = 1;
    // Counting starts now, or the next rotation would also turn the disk by the time before the
    // reset.
    r.rotation_last_clk = *drive->clk;
}

void rotation_speed_zone_set(unsigned int zone, unsigned int dnr) {
    rotation[dnr & 3].rotation_table_ptr = rotation[dnr & 3].rotation_table[zone & 3];
}

// Only marks the change: the next rotation of at least 8 bits finishes one byte in the old mode,
// then takes read_write_mode.
void rotation_change_mode(unsigned int dnr) {
    rotation[dnr & 3].finish_byte = 1;
}

// When the drive clock is set back by sub, the reference moves with it, so the elapsed time stays
// the same.
void rotation_overflow_callback(CLOCK sub, unsigned int dnr) {
    rotation[dnr & 3].rotation_last_clk -= sub;
}

void rotation_rotate_disk(drive_t *dptr) {
    rotation_s &r = rotation[dptr->mynumber & 3];
    if (dptr->GCR_track_start_ptr == nullptr || dptr->GCR_current_track_size == 0) {
        return;
    }
    CLOCK delta = *dptr->clk - r.rotation_last_clk;
    unsigned long bits = 0;
    unsigned long accum = r.accum;
    // In zone 0 at 1 MHz, 10,000 cycles split into 4095, 4095 and 1810. The whole bits are 1023 +
    // 1023 + 452, and the fractions .75, .75 and .5 carry twice, which gives exactly 2500.
    while (delta != 0) {
        const CLOCK n = delta > 0xfff ? 0xfff : delta;
        const rotation_table_s &e = r.rotation_table_ptr[n];
        delta -= n;
        bits += e.bits;
        accum += e.accum;
        if (accum > 0xffff) {
            accum -= 0x10000;
            bits++;
        }
    }
    const unsigned long total = r.bits_moved + bits;
    // Set even when nothing is committed, so that rotation_sync_found can count the bits of the
    // next byte that have already passed.
    r.shifter = total;
    if (total < 8) {
        // Nothing is committed, the fraction neither: the next call counts the same
        // cycles again from the same clock.
        return;
    }
    r.bits_moved = total;
    r.accum = accum;
    r.rotation_last_clk = *dptr->clk;

    // At least 8 bits are there, so taking 8 away cannot go below zero. Writing stores at the head
    // and then moves on; reading moves first and takes the byte it arrives at.
    if (r.finish_byte) {
        if (r.last_mode == 0) {
            dptr->GCR_dirty_track = 1;
            *head_ptr(dptr) = dptr->GCR_write_value;
            dptr->GCR_head_offset = head_advance(dptr, 1);
        } else {
            dptr->GCR_head_offset = head_advance(dptr, 1);
            dptr->GCR_read = *head_ptr(dptr);
        }
        r.bits_moved -= 8;
        r.finish_byte = 0;
        r.last_mode = dptr->read_write_mode;
    }
    if (r.last_mode != 0) {
        // Bytes passed between two accesses are skipped: 27 bits move the head 3 bytes, leave 3
        // bits over and read only the last byte.
        dptr->GCR_head_offset = head_advance(dptr, static_cast<unsigned int>(r.bits_moved / 8));
        r.bits_moved &= 7;
        dptr->GCR_read = *head_ptr(dptr);
    } else {
        dptr->GCR_dirty_track = 1;
        // Each byte passed gets the same value, so the disk has to be rotated before
        // GCR_write_value changes, as store_pra does.
        while (r.bits_moved > 7) {
            *head_ptr(dptr) = dptr->GCR_write_value;
            dptr->GCR_head_offset = head_advance(dptr, 1);
            r.bits_moved -= 8;
        }
    }
    r.shifter = r.bits_moved;
    // The sync line is active low: nonzero means no SYNC, and only then is byte ready raised.
    if (rotation_sync_found(dptr)) {
        dptr->byte_ready_edge = 1;
        dptr->byte_ready_level = 1;
    }
}

// Length of the run of 1 bits from bit 0 upward: $17 gives 3, $FF gives 8.
static unsigned int ones_low(BYTE v) {
    unsigned int n = 0;
    while (n < 8 && (v & (1u << n))) {
        n++;
    }
    return n;
}

static unsigned int ones_high(BYTE v) {
    unsigned int n = 0;
    while (n < 8 && (v & (0x80u >> n))) {
        n++;
    }
    return n;
}

// Gives bit 7 of port B: 0 in a SYNC, $80 otherwise. A SYNC is at least ten 1 bits in a row,
// looked for in the byte before the head, the one under it and the passed part of the next.
BYTE rotation_sync_found(drive_t *dptr) {
    const rotation_s &r = rotation[dptr->mynumber & 3];
    if (r.last_mode == 0 || dptr->attach_clk != 0 || dptr->GCR_track_start_ptr == nullptr ||
        dptr->GCR_current_track_size == 0) {
        return 0x80;
    }
    const unsigned int size = dptr->GCR_current_track_size;
    const unsigned int at = dptr->GCR_head_offset % size;
    const BYTE *track = dptr->GCR_track_start_ptr;
    const BYTE c = track[at];
    const BYTE p = track[at == 0 ? size - 1 : at - 1];
    const BYTE x = track[at + 1 >= size ? 0 : at + 1];
    const unsigned int run = ones_low(p) + ones_high(c);
    if (run > 9) {
        return 0;
    }
    // A run goes on through the current byte only if that is $FF. With $01 before it, run is 9; if
    // the next byte is $E0, there is no SYNC while shifter is 0, but one passed bit makes it 10.
    const unsigned int tail = c == 0xff ? run : ones_low(c);
    unsigned long next = ones_high(x);
    if (next > r.shifter) {
        next = r.shifter;
    }
    return (tail + next > 9) ? 0 : 0x80;
}

void rotation_byte_read(drive_t *dptr) {
    const CLOCK now = *dptr->clk;
    if (dptr->attach_clk != 0) {
        // During this time the head reads 0 and the disk is not rotated. The read that finds the
        // time over only clears the clock and leaves GCR_read alone.
        if (now - dptr->attach_clk < 1800000) {
            dptr->GCR_read = 0;
        } else {
            dptr->attach_clk = 0;
        }
    } else if (dptr->attach_detach_clk != 0) {
        if (now - dptr->attach_detach_clk < 1200000) {
            dptr->GCR_read = 0;
        } else {
            dptr->attach_detach_clk = 0;
        }
    } else if (dptr->byte_ready_active == 0x06) {
        // $06 means that the motor bit and the CA2 enable are both set; otherwise GCR_read keeps
        // its last value.
        rotation_rotate_disk(dptr);
    }
}
