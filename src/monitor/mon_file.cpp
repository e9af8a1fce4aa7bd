// Loading, saving and verifying files on the host or units 8 to 11, block access and DOS
// commands on unit 8, and machine snapshots.
#include <cstdio>
#include <cstring>

#include "diskimage/diskimage.h"
#include "mem.h"
#include "monitor/mon_host.h"

namespace {

// One host file or one channel of a virtual drive is open within a command.
FILE *fp = nullptr;
vdrive_t *vdrive = nullptr;
// Indexed by unit minus 8 and by channel; set once a read has delivered the last byte.
bool mon_file_read_eof[4][16];

// The range test also protects the tables indexed by device - 8: a unit outside 8 to 11 never
// opens, so the callers below stop before reading from it.
vdrive_t *unit_vdrive(int device) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    if (device < 8 || device > 11 || ops->file_system_get_vdrive == nullptr) {
        return nullptr;
    }
    return ops->file_system_get_vdrive(static_cast<unsigned int>(device));
}

// Device 0 is the host, anything else a drive unit. Success leaves fp or vdrive set for the read,
// write and close calls that follow, which must use the same device and secondary. On the host,
// secondary 0 opens for reading and any other value for writing.
int mon_file_open(const char *filename, unsigned int secondary, int device) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    if (device == 0) {
        fp = mon_host_fopen(filename, secondary == 0 ? "rb" : "wb");
        return fp != nullptr ? 0 : -1;
    }
    vdrive = unit_vdrive(device);
    if (vdrive == nullptr || ops->vdrive_iec_open == nullptr) {
        vdrive = nullptr;
        return -1;
    }
    if (ops->vdrive_iec_open(vdrive, reinterpret_cast<const BYTE *>(filename),
                             static_cast<unsigned int>(strlen(filename)), secondary) != 0) {
        // Cleared on failure, so that a later read, write or close finds no drive instead of using
        // one whose channel did not open.
        vdrive = nullptr;
        return -1;
    }
    // The flag outlives the file that set it; without this reset the next file on the same channel
    // would seem to end before its first byte.
    mon_file_read_eof[device - 8][secondary & 15] = false;
    return 0;
}

// Delivers one byte and returns 0, or returns -1 at the end or on an error; the two are not told
// apart.
int mon_file_read(BYTE *data, unsigned int secondary, int device) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    if (device == 0) {
        const int c = fp != nullptr ? fgetc(fp) : EOF;
        if (c == EOF) {
            return -1;
        }
        *data = static_cast<BYTE>(c);
        return 0;
    }
    // This index is formed before vdrive is tested, so for a drive the function may be called only
    // after a successful open, which guarantees a unit from 8 to 11.
    bool &eof = mon_file_read_eof[device - 8][secondary & 15];
    if (eof || vdrive == nullptr || ops->vdrive_iec_read == nullptr) {
        return -1;
    }
    // The byte that comes with the end status is still delivered.
    eof = ops->vdrive_iec_read(vdrive, data, secondary) != 0;
    return 0;
}

int mon_file_write(BYTE data, unsigned int secondary, int device) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    if (device == 0) {
        return (fp != nullptr && fputc(data, fp) != EOF) ? 0 : -1;
    }
    if (vdrive == nullptr || ops->vdrive_iec_write == nullptr) {
        return -1;
    }
    return ops->vdrive_iec_write(vdrive, data, secondary) == 0 ? 0 : -1;
}

int mon_file_close(unsigned int secondary, int device) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    int rc = 0;
    if (device == 0) {
        // Host writes are buffered, so a full disk may not show until fclose; its result has to
        // reach the caller. Closing with nothing open succeeds.
        if (fp != nullptr && fclose(fp) != 0) {
            rc = -1;
        }
        fp = nullptr;
        return rc;
    }
    if (vdrive != nullptr && ops->vdrive_iec_close != nullptr) {
        rc = ops->vdrive_iec_close(vdrive, secondary) == 0 ? 0 : -1;
    }
    vdrive = nullptr;
    return rc;
}

// Opens the file of "load", "bload" and "verify" and finds where its data go.
bool open_for_reading(const char *filename, int device, MON_ADDR *start_addr, bool is_bload,
                      bool *basic) {
    *basic = false;
    if (mon_file_open(filename, 0, device) < 0) {
        mon_out("Cannot open %s.\n", filename);
        return false;
    }
    BYTE lo = 0, hi = 0;
    // Unless it is a "bload", the file starts with a two-byte address, low byte first. It is read
    // even when the caller gave an address, or those two bytes would land in memory as data. A
    // file shorter than two bytes fails here.
    if (!is_bload && (mon_file_read(&lo, 0, device) < 0 || mon_file_read(&hi, 0, device) < 0)) {
        mon_out("Cannot read %s.\n", filename);
        mon_file_close(0, device);
        return false;
    }
    if (!mon_is_valid_addr(*start_addr)) {
        if (is_bload) {
            mon_out("No LOAD address given.\n");
            mon_file_close(0, device);
            return false;
        }
        // A low byte of $01 is taken as the mark of a BASIC program, which goes to the current
        // start of BASIC text and not to the address in the file. Thus 01 08 follows the BASIC
        // start, while 00 C0 loads at $C000.
        if (lo == 0x01) {
            WORD start = 0, end = 0;
            mem_get_basic_text(&start, &end);
            *start_addr = new_addr(e_comp_space, start);
        } else {
            *start_addr = new_addr(e_comp_space, static_cast<unsigned int>(hi << 8 | lo));
        }
    } else {
        mon_evaluate_default_addr(start_addr);
    }
    *basic = !is_bload && (addr_location(*start_addr) & 0xFF) == 0x01;
    // The file stays open, positioned at its first data byte; the caller has to close it with
    // secondary 0.
    return true;
}

} // namespace

void mon_file_load(const char *filename, int device, MON_ADDR start_addr, bool is_bload) {
    bool basic = false;
    if (!open_for_reading(filename, device, &start_addr, is_bload, &basic)) {
        return;
    }
    const MEMSPACE mem = addr_memspace(start_addr);
    const WORD start = addr_location(start_addr);
    mon_out("Loading %s", filename);
    mon_out(" from %04X\n", start);
    unsigned int count = 0;
    BYTE b = 0;
    // A file of more than 64 KiB wraps; stop there rather than run forever on a stream.
    while (count < 0x10000 && mon_file_read(&b, 0, device) == 0) {
        // The cast wraps the address: from a start of $FFFF, the second byte goes to $0000.
        mon_set_mem_val(mem, static_cast<WORD>(start + count), b);
        count++;
    }
    mon_out("%x bytes\n", count);
    if (basic) {
        // The end passed on is one past the last byte: 16 bytes at $0801 give $0811.
        mem_set_basic_text(start, static_cast<WORD>(start + count));
    }
    mon_file_close(0, device);
}

// Writes start to end, both included, preceded by the start address unless is_bsave is set. A
// range that wraps past $FFFF is refused.
void mon_file_save(const char *filename, int device, MON_ADDR start_addr, MON_ADDR end_addr,
                   bool is_bsave) {
    const long len = mon_evaluate_address_range(&start_addr, &end_addr, true, 0xFFFF);
    if (len < 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = addr_memspace(start_addr);
    const WORD start = addr_location(start_addr), end = addr_location(end_addr);
    if (start > end) {
        mon_out("Start address must be below end address.\n");
        return;
    }
    if (mon_file_open(filename, 1, device) < 0) {
        mon_out("Cannot open %s.\n", filename);
        return;
    }
    printf("Saving file `%s'...\n", filename);
    bool ok = true;
    if (!is_bsave) {
        // Low byte first, the order in which open_for_reading takes it back: $C000 is written as
        // 00 C0.
        ok = mon_file_write(static_cast<BYTE>(start & 0xFF), 1, device) == 0 &&
             mon_file_write(static_cast<BYTE>(start >> 8), 1, device) == 0;
    }
    // loc is wider than a WORD on purpose: with end at $FFFF a 16-bit counter would wrap to 0 and
    // the loop would never finish.
    for (unsigned int loc = start; ok && loc <= end; loc++) {
        ok = mon_file_write(mon_get_mem_val(mem, static_cast<WORD>(loc)), 1, device) == 0;
    }
    // Closes after a failed write too, and a failure to close counts as a failed save.
    if (mon_file_close(1, device) < 0) {
        ok = false;
    }
    if (!ok) {
        mon_out("Saving for `%s' failed.\n", filename);
    }
}

void mon_file_verify(const char *filename, int device, MON_ADDR start_addr) {
    // The address to print is worked out on a copy, because open_for_reading must still see
    // whether the user gave one; if not, it takes the place from the file.
    MON_ADDR shown = start_addr;
    mon_evaluate_default_addr(&shown);
    mon_out("Verify file %s at address $%04x\n", filename, addr_location(shown));
    bool basic = false;
    if (!open_for_reading(filename, device, &start_addr, false, &basic)) {
        return;
    }
    const MEMSPACE mem = addr_memspace(start_addr);
    const WORD start = addr_location(start_addr);
    unsigned int count = 0, differ = 0;
    BYTE b = 0;
    while (count < 0x10000 && mon_file_read(&b, 0, device) == 0) {
        const WORD loc = static_cast<WORD>(start + count);
        const BYTE m = mon_get_mem_val(mem, loc);
        if (m != b) {
            // Shows the byte in memory first, then the one in the file. Only as many bytes as the
            // file holds are compared.
            mon_out("$%04x: %02x %02x\n", loc, m, b);
            differ++;
        }
        count++;
    }
    mon_out("%u byte(s) differ.\n", differ);
    mon_file_close(0, device);
}

// op 0 reads a sector of unit 8, any other value writes one from 256 bytes of memory.
void mon_drive_block_cmd(int op, int track, int sector, MON_ADDR addr) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    vdrive_t *drive = unit_vdrive(8);
    disk_image_t *image = (drive != nullptr && ops->vdrive_get_image != nullptr)
                              ? ops->vdrive_get_image(drive)
                              : nullptr;
    if (image == nullptr) {
        mon_out("No disk attached\n");
        return;
    }
    mon_evaluate_default_addr(&addr);
    const MEMSPACE mem = addr_memspace(addr);
    const WORD loc = addr_location(addr);
    BYTE block[256];
    // Negative numbers are caught before the casts below, which would turn -1 into a huge unsigned
    // track or sector.
    const bool bad_place = track < 0 || sector < 0;
    if (op == 0) {
        if (bad_place || disk_image_read_sector(image, block, static_cast<unsigned int>(track),
                                                static_cast<unsigned int>(sector)) != 0) {
            mon_out("Error reading track %d sector %d\n", track, sector);
            return;
        }
        if (mon_is_valid_addr(addr)) {
            for (unsigned int i = 0; i < 256; i++) {
                mon_set_mem_val(mem, static_cast<WORD>(loc + i), block[i]);
            }
            mon_out("Read track %d sector %d into address $%04x\n", track, sector, loc);
            return;
        }
        // With no valid address the sector is printed instead, as 16 rows of 16 bytes. A row takes
        // 5 characters for the offset, 48 for the bytes and 4 for the gaps between groups, 57 in
        // all, so n stays inside line.
        for (unsigned int row = 0; row < 16; row++) {
            char line[80];
            size_t n = static_cast<size_t>(snprintf(line, sizeof line, ">%04x", row * 16));
            for (unsigned int i = 0; i < 16; i++) {
                n += static_cast<size_t>(snprintf(line + n, sizeof line - n, "%s %02x",
                                                  (i & 3) == 0 ? " " : "", block[row * 16 + i]));
            }
            mon_out("%s\n", line);
        }
        return;
    }
    for (unsigned int i = 0; i < 256; i++) {
        block[i] = mon_get_mem_val(mem, static_cast<WORD>(loc + i));
    }
    if (bad_place || disk_image_write_sector(image, block, static_cast<unsigned int>(track),
                                             static_cast<unsigned int>(sector)) != 0) {
        mon_out("Error writing track %d sector %d\n", track, sector);
        return;
    }
    mon_out("Write data from address $%04x to track %d sector %d\n", loc, track, sector);
}

void mon_drive_execute_disk_cmd(const char *cmd) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    vdrive_t *drive = unit_vdrive(8);
    if (drive == nullptr || ops->vdrive_command_execute == nullptr) {
        mon_out("No disk attached\n");
        return;
    }
    // The length comes from strlen, so the terminating null is not part of the command.
    ops->vdrive_command_execute(drive, reinterpret_cast<const BYTE *>(cmd),
                                static_cast<unsigned int>(strlen(cmd)));
}

void mon_dump(const char *filename) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    // A host without snapshot support gives the same message as a failed write. The zeros leave
    // ROMs and disks out of the snapshot.
    if (ops->machine_write_snapshot == nullptr ||
        ops->machine_write_snapshot(filename, 0, 0, 0) < 0) {
        mon_out("Dump to `%s' failed.\n", filename);
    }
}

void mon_undump(const char *filename) {
    const mon_host_ops_t *ops = mon_host_get_ops();
    if (ops->machine_read_snapshot == nullptr || ops->machine_read_snapshot(filename, 0) < 0) {
        mon_out("Undump from `%s' failed.\n", filename);
    }
}
