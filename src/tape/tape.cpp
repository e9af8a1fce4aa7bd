// The tape unit: attaching and detaching unit 1's image, the two Kernal traps that serve
// T64 files, and the image operations that dispatch to the T64 or TAP layer.
#include "tape/tape.h"

#include <cstring>

#include "c64/c64datasette.h"
#include "datasette.h"
#include "event.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "tape/t64.h"
#include "tape/tap.h"
#include "tape/tape-internal.h"
#include "traps.h"
#include "ui.h"
#include "util.h"

// Allocated by tape_init and kept until tape_shutdown. Attaching and detaching change its
// contents, not the pointer, and a null name means an empty deck.
tape_image_t *tape_image_dev1 = nullptr;

namespace {

log_t tape_log = LOG_ERR;
bool tape_initialized = false;
// Borrowed from the init structure, not copied: the table must stay valid until tape_deinstall. An
// entry with a null func ends it.
const trap_t *tape_traps = nullptr;
tape_init_t tape_kernal; // the machine's Kernal locations

constexpr BYTE KERNAL_CMD_LOAD = 14;
constexpr BYTE TAPE_TYPE_END_OF_TAPE = 5;
constexpr BYTE ST_END_OF_FILE = 0x40;
constexpr BYTE ST_SHORT_BLOCK = 0x10;
constexpr BYTE KEY_STOP = 3;

// With no table, before tape_init or after tape_deinstall, the loop ends at once, so attach and
// detach can call this pair without asking whether traps exist.
void tape_traps_install(void) {
    for (const trap_t *t = tape_traps; t != nullptr && t->func != nullptr; t++) {
        traps_add(t);
    }
}

void tape_traps_deinstall(void) {
    for (const trap_t *t = tape_traps; t != nullptr && t->func != nullptr; t++) {
        traps_remove(t);
    }
}

// Reads a little-endian word. The second address wraps within 64 KB, so a word at 0xffff takes its
// high byte from 0x0000.
WORD ram_word(WORD addr) {
    return static_cast<WORD>(mem_ram[addr] | (mem_ram[static_cast<WORD>(addr + 1)] << 8));
}

// The traps run in place of the Kernal code, so they put irqval into the irqtmp location
// themselves. The low byte goes first: 0x1234 is stored as 0x34, 0x12. An irqtmp of 0 means there
// is no such location to fill.
void tape_restore_irq_vector(void) {
    if (tape_kernal.irqtmp != 0) {
        mem_ram[tape_kernal.irqtmp] = static_cast<BYTE>(tape_kernal.irqval & 0xff);
        mem_ram[static_cast<WORD>(tape_kernal.irqtmp + 1)] =
            static_cast<BYTE>((tape_kernal.irqval >> 8) & 0xff);
    }
}

bool tape_t64_attached(void) {
    return tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr &&
           tape_image_dev1->type == TAPE_TYPE_T64;
}

// Looks through the keys waiting in the keyboard buffer without removing any. The count comes from
// emulated memory and can hold any byte, so the scan is capped at 10 entries: a count of 200 still
// reads only 10.
bool tape_stop_pending(void) {
    const unsigned int pending = mem_ram[tape_kernal.kbd_buf_pending_addr];
    for (unsigned int i = 0; i < pending && i < 10; i++) {
        if (mem_ram[static_cast<WORD>(tape_kernal.kbd_buf_addr + i)] == KEY_STOP) {
            return true;
        }
    }
    return false;
}

void set_carry(bool on) {
    maincpu_regs.p =
        static_cast<BYTE>(on ? (maincpu_regs.p | P_CARRY) : (maincpu_regs.p & ~P_CARRY));
}

// The next used T64 entry, or NULL.
const tape_file_record_t *tape_next_t64_file(void) {
    if (!tape_t64_attached()) {
        return nullptr;
    }
    // The seek moves the image's current file, and that is how the two traps work together: the
    // header trap selects the file here, and the receive trap then reads from it through
    // tape_read.
    t64_t *t64 = static_cast<t64_t *>(tape_image_dev1->data);
    if (t64_seek_to_next_file(t64, 1) < 0) {
        return nullptr;
    }
    return t64_get_current_file_record(t64);
}

} // namespace

// --- start-up ---

int tape_init(const tape_init_t *init) {
    tape_log = log_open("Tape");
    if (tape_image_dev1 == nullptr) {
        // The zeroed structure has a null name and so starts as an empty deck. A second tape_init
        // keeps the existing structure and whatever is attached to it.
        tape_image_dev1 = static_cast<tape_image_t *>(lib_calloc(1, sizeof(tape_image_t)));
    }
    tap_init(init);
    tape_kernal = *init;
    // The table has to be set before the install, which walks it.
    tape_traps = init->trap_list;
    tape_traps_install();
    tape_initialized = true;
    return 0;
}

void tape_shutdown(void) {
    if (tape_image_dev1 != nullptr) {
        lib_free(tape_image_dev1->name);
    }
    lib_free(tape_image_dev1);
    tape_image_dev1 = nullptr;
    // Without this, the file unpacked from a snapshot would stay on disk after the program ends.
    tape_snapshot_remove_temporary_image();
}

int tape_deinstall(void) {
    if (!tape_initialized) {
        return -1;
    }
    // A T64 image can be loaded only through the traps that are about to go, so it is detached
    // with them. A TAP image stays attached.
    if (tape_t64_attached()) {
        tape_image_detach_internal(1);
    }
    tape_traps_deinstall();
    // With the table gone, a later detach of a TAP image calls tape_traps_install without putting
    // anything back.
    tape_traps = nullptr;
    tape_initialized = false;
    return 0;
}

// --- attach and detach ---

int tape_image_attach_internal(unsigned int unit, const char *name) {
    // A null structure means tape_init has not run yet.
    if (unit != 1 || util_check_null_string(name) || tape_image_dev1 == nullptr) {
        return -1;
    }
    // The new image is opened into a local first, so a file that cannot be opened leaves the
    // current tape attached.
    tape_image_t image = {};
    image.name = lib_stralloc(name);
    if (tape_image_open(&image) < 0) {
        lib_free(image.name);
        log_error(tape_log, "Cannot open file `%s'", name);
        return -1;
    }

    // The detach closes the old image and, if that was a TAP, puts the traps back. Either branch
    // below therefore starts with the traps installed. The assignment that follows hands the name
    // and data to tape_image_dev1, so the local must not be closed.
    tape_image_detach_internal(1);
    *tape_image_dev1 = image;
    ui_display_tape_current_image(tape_image_dev1->name);

    if (image.type == TAPE_TYPE_TAP) {
        tap_t *tap = static_cast<tap_t *>(image.data);
        datasette_set_tape_image(tap);
        log_message(tape_log, "TAP image '%s' attached.", name);
        log_message(tape_log, "TAP image version: %i, system: %i.", tap->version, tap->system);
        // A TAP holds pulses, which the Kernal's own tape routines have to read from the
        // datasette. The traps would bypass them and find no T64 file.
        tape_traps_deinstall();
    } else {
        log_message(tape_log, "T64 image '%s' attached.", name);
        // There are no pulses to hand over, so the datasette gets only its sense state and no
        // image.
        datasette_set_tape_sense(1);
        // A T64 image loads only through the Kernal traps; without them LOAD waits forever.
        static bool told = false;
        int virtual_devices = 1;
        // The warning appears once per run. If the resource cannot be read, nothing is said and a
        // later attach tries again.
        if (!told && resources_get_value("VirtualDevices", &virtual_devices) == 0 &&
            !virtual_devices) {
            told = true;
            log_warning(tape_log, "T64 images load through the tape traps, which need the virtual "
                                  "devices: use \"-virtualdev\" (\"VirtualDevices\" is 0).");
        }
    }
    event_record_attach_image(1, tape_image_dev1->name, tape_image_dev1->read_only);
    return 0;
}

// Detaching an empty deck succeeds with 0, so attach and the snapshot reader can call this without
// checking first. Otherwise the result is that of closing the image.
int tape_image_detach_internal(unsigned int unit) {
    if (unit != 1) {
        return -1;
    }
    if (tape_image_dev1 == nullptr || tape_image_dev1->name == nullptr) {
        return 0;
    }
    if (tape_image_dev1->type == TAPE_TYPE_T64) {
        log_message(tape_log, "Detaching T64 image `%s'.", tape_image_dev1->name);
        datasette_set_tape_sense(0);
    } else {
        log_message(tape_log, "Detaching TAP image `%s'.", tape_image_dev1->name);
        // The datasette must let go of the tap before tape_image_close disposes of it below.
        datasette_set_tape_image(nullptr);
        tape_traps_install();
    }
    const int result = tape_image_close(tape_image_dev1);
    // Comes after the close, when the image layer no longer has the temporary file open.
    tape_snapshot_remove_temporary_image();
    ui_display_tape_current_image("");
    // The recorded event is the unit number followed by an empty name, and
    // tape_image_event_playback treats an empty name as a detach.
    BYTE event_data[2] = {1, 0};
    event_record(EVENT_ATTACHTAPE, event_data, sizeof event_data);
    return result;
}

int tape_image_attach(unsigned int unit, const char *name) {
    // While a recording plays back, its own events decide what is in the deck. They arrive through
    // tape_image_event_playback, which calls the internal functions and so passes this check by.
    if (event_playback_active()) {
        return -1;
    }
    return tape_image_attach_internal(unit, name);
}

int tape_image_detach(unsigned int unit) {
    if (event_playback_active()) {
        return -1;
    }
    return tape_image_detach_internal(unit);
}

void tape_image_event_playback(unsigned int unit, const char *filename) {
    if (util_check_null_string(filename)) {
        tape_image_detach_internal(unit);
    } else {
        tape_image_attach_internal(unit, filename);
    }
}

int tape_tap_attched(void) {
    return tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr &&
           tape_image_dev1->type == TAPE_TYPE_TAP;
}

// Null for an empty deck. The string belongs to the attached image and is freed by the next
// detach, so callers must not keep it.
const char *tape_get_file_name(void) {
    return tape_image_dev1 != nullptr ? tape_image_dev1->name : nullptr;
}

// --- Kernal traps ---

// Replaces the Kernal's search for a file header: the next T64 file's header goes to the
// cassette buffer, or "end of tape" when there is none.
int tape_find_header_trap(void) {
    // The configured address holds a pointer to the cassette buffer, not the buffer itself, which
    // is one difference from the plus4 variant.
    const WORD buffer = ram_word(tape_kernal.buffer_pointer_addr);
    const tape_file_record_t *rec = tape_next_t64_file();
    if (rec != nullptr) {
        // The header is the type byte, the start and end addresses with the low byte first, then
        // 16 name bytes from offset 5. A start of 0x0801 puts 0x01 at offset 1 and 0x08 at offset
        // 2.
        mem_ram[buffer] = static_cast<BYTE>(machine_tape_type_default());
        mem_ram[static_cast<WORD>(buffer + 1)] = static_cast<BYTE>(rec->start_addr & 0xff);
        mem_ram[static_cast<WORD>(buffer + 2)] = static_cast<BYTE>(rec->start_addr >> 8);
        mem_ram[static_cast<WORD>(buffer + 3)] = static_cast<BYTE>(rec->end_addr & 0xff);
        mem_ram[static_cast<WORD>(buffer + 4)] = static_cast<BYTE>(rec->end_addr >> 8);
        for (unsigned int i = 0; i < 16; i++) {
            mem_ram[static_cast<WORD>(buffer + 5 + i)] = rec->name[i];
        }
    } else {
        mem_ram[buffer] = TAPE_TYPE_END_OF_TAPE;
    }
    mem_ram[tape_kernal.st_addr] = 0;
    mem_ram[tape_kernal.verify_flag_addr] = 0;
    tape_restore_irq_vector();
    // Carry reports a waiting STOP key, so the search can be broken off even though the trap
    // itself takes no emulated time to find a file.
    set_carry(tape_stop_pending());
    maincpu_regs.z = 0; // Z set
    return 1;
}

// Replaces the Kernal's block read: the current T64 file goes to memory in one step.
int tape_receive_trap(void) {
    const WORD start = ram_word(tape_kernal.stal_addr);
    const WORD end = ram_word(tape_kernal.eal_addr);
    BYTE st;
    if (maincpu_regs.x == KERNAL_CMD_LOAD) {
        // The copy stays inside the 64 KB of RAM.
        size_t length = static_cast<WORD>(end - start);
        // The length is a 16-bit difference, so an end below the start wraps: 0xfff0 to 0x0010
        // gives 0x20. Since 0xfff0 + 0x20 passes 0x10000, the length is cut to 0x10, up to the
        // last byte of RAM.
        if (start + length > 0x10000) {
            length = 0x10000 - start;
        }
        const int got =
            tape_t64_attached() ? tape_read(tape_image_dev1, mem_ram + start, length) : -1;
        // Without a T64 image got is -1, which matches no length, not even 0, so that case ends as
        // a short block as well.
        if (got == static_cast<int>(length)) {
            st = ST_END_OF_FILE;
        } else {
            log_warning(tape_log, "Unexpected end of tape: file may be truncated.");
            st = ST_SHORT_BLOCK;
        }
    } else {
        log_error(tape_log, "Kernal command %x not supported.", maincpu_regs.x);
        st = ST_END_OF_FILE;
    }
    tape_restore_irq_vector();
    // The bits are added to the status, which the header trap has set to 0, so anything flagged in
    // between is kept.
    mem_ram[tape_kernal.st_addr] |= st;
    // Clears carry and the interrupt disable flag, so the emulated CPU goes on with interrupts
    // enabled. A short read shows up only in the status byte.
    maincpu_regs.p = static_cast<BYTE>(maincpu_regs.p & ~(P_CARRY | P_INTERRUPT));
    return 1;
}

// The same two traps for a Kernal that keeps the header at the buffer address itself and
// the file type at $F8.
int tape_find_header_trap_plus4(void) {
    const WORD buffer = tape_kernal.buffer_pointer_addr;
    const tape_file_record_t *rec = tape_next_t64_file();
    if (rec != nullptr) {
        // The type is stored apart from the header, so each header field sits one byte lower than
        // in tape_find_header_trap: the start address at offset 0 and the name at offset 4.
        mem_ram[0xf8] = static_cast<BYTE>(machine_tape_type_default());
        mem_ram[buffer] = static_cast<BYTE>(rec->start_addr & 0xff);
        mem_ram[static_cast<WORD>(buffer + 1)] = static_cast<BYTE>(rec->start_addr >> 8);
        mem_ram[static_cast<WORD>(buffer + 2)] = static_cast<BYTE>(rec->end_addr & 0xff);
        mem_ram[static_cast<WORD>(buffer + 3)] = static_cast<BYTE>(rec->end_addr >> 8);
        for (unsigned int i = 0; i < 16; i++) {
            mem_ram[static_cast<WORD>(buffer + 4 + i)] = rec->name[i];
        }
    } else {
        mem_ram[0xf8] = TAPE_TYPE_END_OF_TAPE;
    }
    mem_ram[0xb6] = 0x33;
    mem_ram[0xb7] = 0x03;
    mem_ram[tape_kernal.st_addr] = 0;
    mem_ram[tape_kernal.verify_flag_addr] = 0;
    set_carry(tape_stop_pending());
    // The z field holds a value whose being zero stands for the flag, so storing 0 sets Z.
    maincpu_regs.z = 0;
    return 1;
}

int tape_receive_trap_plus4(void) {
    const WORD start = ram_word(tape_kernal.stal_addr);
    const WORD end = ram_word(tape_kernal.eal_addr);
    // Unlike tape_receive_trap, this one does not look at X for a command and treats each call as
    // a load. Length, wrap and cut-off work the same way.
    size_t length = static_cast<WORD>(end - start);
    if (start + length > 0x10000) {
        length = 0x10000 - start;
    }
    const int got = tape_t64_attached() ? tape_read(tape_image_dev1, mem_ram + start, length) : -1;
    BYTE st = ST_END_OF_FILE;
    if (got != static_cast<int>(length)) {
        log_warning(tape_log, "Unexpected end of tape: file may be truncated.");
        st = ST_SHORT_BLOCK;
    }
    mem_ram[tape_kernal.st_addr] |= st;
    maincpu_regs.p = static_cast<BYTE>(maincpu_regs.p & ~(P_CARRY | P_INTERRUPT));
    return 1;
}

// --- image access ---

int tape_image_open(tape_image_t *tape_image) {
    // The formats are told apart by trying them, T64 first and then TAP. On failure the name is
    // left alone and remains the caller's to free.
    unsigned int read_only = tape_image->read_only;
    t64_t *t64 = t64_open(tape_image->name, &read_only);
    if (t64 != nullptr) {
        // A T64 image is marked read-only whatever the caller asked for. For a TAP the value
        // handed back by tap_open decides.
        tape_image->read_only = 1;
        tape_image->type = TAPE_TYPE_T64;
        tape_image->data = t64;
        return 0;
    }
    // t64_open was given the variable's address, so the caller's wish is loaded again before the
    // second attempt.
    read_only = tape_image->read_only;
    tap_t *tap = tap_open(tape_image->name, &read_only);
    if (tap != nullptr) {
        tape_image->read_only = read_only;
        tape_image->type = TAPE_TYPE_TAP;
        tape_image->data = tap;
        return 0;
    }
    return -1;
}

// Frees the name and clears both pointers even when the layer's close fails, which leaves the
// structure marked as an empty deck. The structure itself stays with the caller. The result is -1
// if there was no data to close.
int tape_image_close(tape_image_t *tape_image) {
    int result = -1;
    if (tape_image->data != nullptr) {
        if (tape_image->type == TAPE_TYPE_T64) {
            result = t64_close(static_cast<t64_t *>(tape_image->data));
        } else if (tape_image->type == TAPE_TYPE_TAP) {
            result = tap_close(static_cast<tap_t *>(tape_image->data));
        }
    }
    tape_image->data = nullptr;
    lib_free(tape_image->name);
    tape_image->name = nullptr;
    return result;
}

int tape_image_create(const char *name) {
    return tap_create(name);
}

void tape_get_header(tape_image_t *tape_image, BYTE *name) {
    if (tape_image->type == TAPE_TYPE_T64) {
        t64_get_header(static_cast<t64_t *>(tape_image->data), name);
    } else if (tape_image->type == TAPE_TYPE_TAP) {
        tap_get_header(static_cast<tap_t *>(tape_image->data), name);
    }
}

// Returns a copy in static storage, so the caller must not free it and the next call overwrites
// it, whichever image that call is for.
tape_file_record_t *tape_get_current_file_record(tape_image_t *tape_image) {
    static tape_file_record_t record;
    const tape_file_record_t *rec = nullptr;
    if (tape_image->type == TAPE_TYPE_T64) {
        rec = t64_get_current_file_record(static_cast<t64_t *>(tape_image->data));
    } else if (tape_image->type == TAPE_TYPE_TAP) {
        rec = tap_get_current_file_record(static_cast<tap_t *>(tape_image->data));
    }
    if (rec == nullptr) {
        return nullptr;
    }
    record = *rec;
    // The terminator lets callers print the name as a C string.
    record.name[16] = 0;
    return &record;
}

int tape_seek_start(tape_image_t *tape_image) {
    if (tape_image->type == TAPE_TYPE_T64) {
        return t64_seek_start(static_cast<t64_t *>(tape_image->data));
    }
    if (tape_image->type == TAPE_TYPE_TAP) {
        return tap_seek_start(static_cast<tap_t *>(tape_image->data));
    }
    return -1;
}

// As with the other operations here, an image of neither type gives -1.
int tape_seek_to_file(tape_image_t *tape_image, unsigned int file_number) {
    if (tape_image->type == TAPE_TYPE_T64) {
        return t64_seek_to_file(static_cast<t64_t *>(tape_image->data),
                                static_cast<int>(file_number));
    }
    if (tape_image->type == TAPE_TYPE_TAP) {
        return tap_seek_to_file(static_cast<tap_t *>(tape_image->data), file_number);
    }
    return -1;
}

int tape_seek_to_next_file(tape_image_t *tape_image, unsigned int allow_rewind) {
    if (tape_image->type == TAPE_TYPE_T64) {
        return t64_seek_to_next_file(static_cast<t64_t *>(tape_image->data), allow_rewind);
    }
    if (tape_image->type == TAPE_TYPE_TAP) {
        return tap_seek_to_next_file(static_cast<tap_t *>(tape_image->data), allow_rewind);
    }
    return -1;
}

// The receive traps compare the result with the size they asked for, and anything else, including
// -1, counts as a truncated file.
int tape_read(tape_image_t *tape_image, BYTE *buf, size_t size) {
    if (tape_image->type == TAPE_TYPE_T64) {
        return t64_read(static_cast<t64_t *>(tape_image->data), buf, size);
    }
    if (tape_image->type == TAPE_TYPE_TAP) {
        return tap_read(static_cast<tap_t *>(tape_image->data), buf, size);
    }
    return -1;
}

// Opens an image apart from unit 1: the traps, the datasette, the display and the event log are
// not touched. The caller owns the result and releases it with tape_internal_close_tape_image.
tape_image_t *tape_internal_open_tape_image(const char *name, unsigned int read_only) {
    tape_image_t *image = static_cast<tape_image_t *>(lib_calloc(1, sizeof(tape_image_t)));
    image->name = lib_stralloc(name);
    image->read_only = read_only;
    if (tape_image_open(image) < 0) {
        lib_free(image->name);
        lib_free(image);
        log_error(LOG_DEFAULT, "Cannot open file `%s'", name);
        return nullptr;
    }
    return image;
}

// The structure is freed even if closing fails, so the pointer must not be used again whatever the
// result.
int tape_internal_close_tape_image(tape_image_t *tape_image) {
    const int result = tape_image_close(tape_image);
    lib_free(tape_image);
    return result < 0 ? -1 : 0;
}
