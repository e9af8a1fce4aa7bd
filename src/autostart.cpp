// Autostart: attaches the medium, resets the machine, and once per frame reads the
// Kernal's screen for READY. or PRESS PLAY ON TAPE to type LOAD and RUN, press PLAY, or
// restore a snapshot. Disk loads may run on the virtual drive with true drive emulation
// switched off, which the serial traps' end-of-file callback switches back on; on a
// Kernal that takes no serial traps the READY. after the LOAD line ends the load.
#include "autostart.h"

#include <libintl.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "archdep.h"
#include "attach.h"
#include "datasette.h"
#include "drive/drive.h"
#include "fileio/fileio.h"
#include "fsdevice/fsdevice.h"
#include "imagecontents/imagecontents.h"
#include "interrupt.h"
#include "kbdbuf.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "serial.h"
#include "snapshot.h"
#include "tape/tape.h"
#include "ui.h"
#include "util.h"
#include "vdrive/vdrive.h"

namespace {

enum class check_result_t { yes, no, not_yet };

// The one autostart under way.
struct autostart_state_s {
    int autostartmode = AUTOSTART_NONE;
    int autostart_enabled = 0;
    char *autostart_program_name = nullptr; // owned; null loads "*"
    unsigned int autostart_run_mode = AUTOSTART_MODE_RUN;
    int autostart_wait_for_reset = 0;
    int autostart_ignore_reset = 0;
    // "DriveTrueEmulation" when the disk load began, and whether a true drive was then
    // really on the bus (the setting with a DOS ROM loaded).
    int orig_drive_true_emulation_state = 0;
    int orig_drive_true_emulation_active = 0;
    int handle_drive_true_emulation = 0;
    // A disk load on a Kernal that takes no serial traps: no bus callback tells its end,
    // so the frame step watches for the READY. prompt after the LOAD line. True drive
    // emulation stays as it was for it: without the traps the virtual drive gains
    // nothing, and a G64 is read by the true drive alone.
    int disk_load_watches_screen = 0;
    CLOCK min_cycles = 0;
    // Kernal zero page: cursor blink switch, screen line address, cursor column, the
    // cell holding the line's last column (negative -n: fixed lines of n columns).
    int blnsw = 0;
    int pnt = 0;
    int pntr = 0;
    int lnmx = 0;
};
typedef struct autostart_state_s autostart_state_t;

autostart_state_t as;
log_t autostart_log = LOG_DEFAULT;

BYTE peek(int addr) {
    return mem_ram[static_cast<WORD>(addr)];
}

int get_true_drive_emulation_state(void) {
    int value = 0;
    if (resources_get_value("DriveTrueEmulation", &value) < 0) {
        return 0;
    }
    return value;
}

void set_true_drive_emulation_mode(int on) {
    resources_set_value("DriveTrueEmulation", on);
}

void deallocate_program_name(void) {
    lib_free(as.autostart_program_name);
    as.autostart_program_name = nullptr;
}

// Compares s, as screen codes, with the screen memory from addr on: YES, NO at the first
// character that differs, or NOT_YET when that character is still a blank.
check_result_t compare(const char *s, int addr) {
    for (int i = 0; s[i] != '\0'; i++) {
        const BYTE screen = peek(addr + i);
        if (screen != (static_cast<BYTE>(s[i]) & 0x3f)) {
            return screen == 0x20 ? check_result_t::not_yet : check_result_t::no;
        }
    }
    return check_result_t::yes;
}

// Compares s with the line above the cursor once the cursor blinks at column 0
// (blink_mode 0), or looks for a message the Kernal printed without waiting for input
// (blink_mode 1): YES when the cursor's line or any line of the screen begins with s, NO
// when the Kernal went back to its READY. prompt instead, else NOT_YET. (A Kernal need
// not leave its screen-line pointer at the message: the free one doesn't.)
check_result_t check(const char *s, int blink_mode) {
    const int screen_addr = peek(as.pnt) | (peek(as.pnt + 1) << 8);
    const int cursor_column = peek(as.pntr);
    const int line_length = as.lnmx < 0 ? -as.lnmx : peek(as.lnmx) + 1;

    if (!kbdbuf_is_empty() || kbdbuf_num_queued() > 0) {
        return check_result_t::not_yet;
    }
    if (blink_mode == 0) {
        if (cursor_column != 0 || peek(as.blnsw) != 0) {
            return check_result_t::not_yet;
        }
        return compare(s, screen_addr - line_length);
    }
    if (compare(s, screen_addr) == check_result_t::yes) {
        return check_result_t::yes;
    }
    WORD base = 0;
    BYTE rows = 0;
    BYTE columns = 0;
    mem_get_screen_parameter(&base, &rows, &columns);
    for (int row = 0; row < rows; row++) {
        if (compare(s, base + row * columns) == check_result_t::yes) {
            return check_result_t::yes;
        }
    }
    return check("READY.", 0) == check_result_t::yes ? check_result_t::no : check_result_t::not_yet;
}

void autostart_disable(void) {
    if (!as.autostart_enabled) {
        return;
    }
    as.autostartmode = AUTOSTART_ERROR;
    deallocate_program_name();
    log_error(autostart_log, "Turned off.");
}

// The end of a disk load: true drive emulation back as it was, the true drive told
// where the virtual drive left the disk.
void disk_load_finished(bool with_log) {
    if (as.handle_drive_true_emulation && !as.disk_load_watches_screen) {
        BYTE id[2] = {0, 0};
        unsigned int track = 0;
        unsigned int sector = 0;
        BYTE *buffer = nullptr;
        const bool hand_over = as.orig_drive_true_emulation_active != 0;
        if (hand_over) {
            if (with_log) {
                log_message(autostart_log, "Turning true drive emulation on.");
            }
            if (vdrive_bam_get_disk_id(8, id) < 0) {
                id[0] = id[1] = 0;
            }
            vdrive_get_last_read(&track, &sector, &buffer);
        }
        set_true_drive_emulation_mode(as.orig_drive_true_emulation_state);
        if (hand_over && drive_true_emulation_active() && drive_context[0] != nullptr) {
            drive_set_disk_memory(id, track, sector, drive_context[0]);
            drive_set_last_read(track, sector, buffer, drive_context[0]);
        }
    }
}

void disk_eof_callback(void) {
    disk_load_finished(true);
    if (as.autostartmode != AUTOSTART_NONE) {
        log_message(autostart_log, as.autostart_run_mode == AUTOSTART_MODE_LOAD
                                       ? "Program loaded."
                                       : "Starting program.");
    }
    as.autostartmode = AUTOSTART_DONE;
    machine_bus_eof_callback_set(nullptr);
}

// The first bus command after LOAD was typed: RUN waits in the keyboard buffer for the
// end of the load.
void disk_attention_callback(void) {
    machine_bus_attention_callback_set(nullptr);
    if (as.autostartmode != AUTOSTART_LOADINGDISK) {
        return;
    }
    if (as.autostart_run_mode == AUTOSTART_MODE_RUN) {
        kbdbuf_feed("RUN:\r");
    }
    machine_bus_eof_callback_set(disk_eof_callback);
}

void load_snapshot_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    if (as.autostart_program_name != nullptr &&
        machine_read_snapshot(as.autostart_program_name, 0) < 0) {
        ui_error("%s", gettext("Cannot load snapshot file."));
    }
    ui_update_menus();
}

// The step's screen check: true once `s` stands on the screen; the Kernal's READY.
// prompt instead turns autostart off.
bool screen_shows(const char *s, int blink_mode) {
    switch (check(s, blink_mode)) {
    case check_result_t::yes:
        return true;
    case check_result_t::no:
        autostart_disable();
        return false;
    case check_result_t::not_yet:
        break;
    }
    return false;
}

void advance_hastape(void) {
    if (!screen_shows("READY.", 0)) {
        return;
    }
    log_message(autostart_log, "Loading file.");
    // The device is named: a Kernal need not default to the tape (the free one
    // loads from its last disk unit).
    const std::string cmd =
        std::string("LOAD\"") +
        (as.autostart_program_name != nullptr ? as.autostart_program_name : "") + "\",1\r";
    kbdbuf_feed(cmd.c_str());
    // A T64 image is read by the Kernal's tape traps; a TAP needs the PLAY key.
    as.autostartmode = tape_tap_attched() ? AUTOSTART_PRESSPLAYONTAPE : AUTOSTART_LOADINGTAPE;
    deallocate_program_name();
}

void advance_pressplayontape(void) {
    if (!screen_shows("PRESS PLAY ON TAPE", 1)) {
        return;
    }
    as.autostartmode = AUTOSTART_LOADINGTAPE;
    datasette_control(DATASETTE_CONTROL_START);
}

// READY. after the LOAD line: the load has ended; RUN follows unless only a load was asked for.
void finish_load_at_ready(void) {
    if (as.autostart_run_mode == AUTOSTART_MODE_LOAD) {
        log_message(autostart_log, "Program loaded.");
    } else {
        log_message(autostart_log, "Starting program.");
        kbdbuf_feed("RUN\r");
    }
    as.autostartmode = AUTOSTART_DONE;
}

void advance_loadingtape(void) {
    if (!screen_shows("READY.", 0)) {
        return;
    }
    finish_load_at_ready();
}

void advance_hasdisk(void) {
    // Recorded before the answer: a failed attempt restores it too.
    as.orig_drive_true_emulation_state = get_true_drive_emulation_state();
    if (!screen_shows("READY.", 0)) {
        return;
    }
    log_message(autostart_log, "Loading program '%s'",
                as.autostart_program_name != nullptr ? as.autostart_program_name : "*");
    as.orig_drive_true_emulation_active = drive_true_emulation_active();
    bool traps = true;
    const bool trapless = serial_kernal_takes_no_traps() != 0;
    if (as.handle_drive_true_emulation) {
        int virtual_devices = 0;
        resources_get_value("VirtualDevices", &virtual_devices);
        if (virtual_devices) {
            // Without the traps whoever answers the unit loads: the true drive if on,
            // else the IEC device.
            if (!trapless) {
                if (as.orig_drive_true_emulation_active) {
                    log_message(autostart_log, "Turning true drive emulation off.");
                }
                set_true_drive_emulation_mode(0);
            }
        } else {
            if (!as.orig_drive_true_emulation_active) {
                log_message(autostart_log, "Turning true drive emulation on.");
            }
            set_true_drive_emulation_mode(1);
            traps = false;
        }
    }
    const std::string cmd =
        std::string("LOAD\"") +
        (as.autostart_program_name != nullptr ? as.autostart_program_name : "*") + "\",8,1\r";
    kbdbuf_feed(cmd.c_str());
    if (traps && trapless) {
        as.autostartmode = AUTOSTART_LOADINGDISK;
        as.disk_load_watches_screen = 1;
    } else if (traps) {
        as.autostartmode = AUTOSTART_LOADINGDISK;
        machine_bus_attention_callback_set(disk_attention_callback);
    } else {
        if (as.autostart_run_mode == AUTOSTART_MODE_RUN) {
            kbdbuf_feed("RUN\r");
        }
        as.autostartmode = AUTOSTART_DONE;
    }
    deallocate_program_name();
}

// The load through the IEC lines ended once READY. stands under the LOAD line.
void advance_loadingdisk(void) {
    if (!as.disk_load_watches_screen || !screen_shows("READY.", 0)) {
        return;
    }
    as.disk_load_watches_screen = 0;
    finish_load_at_ready();
}

void advance_hassnapshot(void) {
    if (!screen_shows("READY.", 0)) {
        return;
    }
    log_message(autostart_log, "Restoring snapshot.");
    interrupt_maincpu_trigger_trap(load_snapshot_trap, nullptr);
    as.autostartmode = AUTOSTART_DONE;
}

// Resets into `mode`; the frame step acts once the Kernal had its three seconds.
void reboot_for_autostart(const char *program_name, int mode, unsigned int runmode) {
    if (!as.autostart_enabled) {
        return;
    }
    log_message(autostart_log, "Resetting the machine to autostart '%s'",
                program_name != nullptr && program_name[0] != '\0' ? program_name : "*");
    mem_powerup();
    as.autostart_ignore_reset = 1;
    // The copy is made first: program_name may be the held name itself.
    char *name =
        program_name != nullptr && program_name[0] != '\0' ? lib_stralloc(program_name) : nullptr;
    deallocate_program_name();
    as.autostart_program_name = name;
    // A disk load still under way gives true drive emulation back first, and its
    // callbacks must not act on this autostart.
    if (as.autostartmode == AUTOSTART_LOADINGDISK) {
        disk_load_finished(false);
    }
    as.disk_load_watches_screen = 0;
    machine_bus_attention_callback_set(nullptr);
    machine_bus_eof_callback_set(nullptr);
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    as.autostartmode = mode;
    as.autostart_run_mode = runmode;
    as.autostart_wait_for_reset = 1;
}

// A program is a P00 container of a PRG file, or a raw file named *.prg; either holds
// at least a load address.
bool is_program_file(fileio_info_t *finfo, const char *file_name) {
    if (finfo->format == FILEIO_FORMAT_P00) {
        if (finfo->type != FILEIO_TYPE_PRG) {
            return false;
        }
    } else {
        const size_t len = std::strlen(file_name);
        if (len < 4 || strcasecmp(file_name + len - 4, ".prg") != 0) {
            return false;
        }
    }
    BYTE load_address[2];
    return fileio_read(finfo, load_address, sizeof load_address) == sizeof load_address;
}

} // namespace

int autostart_init(CLOCK min_cycles, int handle_drive_true_emulation, int blnsw, int pnt, int pntr,
                   int lnmx) {
    as.blnsw = blnsw;
    as.pnt = pnt;
    as.pntr = pntr;
    as.lnmx = lnmx;
    if (autostart_log == LOG_DEFAULT) {
        autostart_log = log_open("AUTOSTART");
        if (autostart_log == LOG_ERR) {
            autostart_log = LOG_DEFAULT;
            return -1;
        }
    }
    as.min_cycles = min_cycles;
    as.handle_drive_true_emulation = handle_drive_true_emulation;
    as.autostart_enabled = min_cycles != 0 ? 1 : 0;
    return 0;
}

void autostart_shutdown(void) {
    deallocate_program_name();
    machine_bus_attention_callback_set(nullptr);
    machine_bus_eof_callback_set(nullptr);
    as.autostartmode = AUTOSTART_NONE;
    as.autostart_enabled = 0;
    if (autostart_log != LOG_DEFAULT) {
        log_close(autostart_log);
        autostart_log = LOG_DEFAULT;
    }
}

void autostart_advance(void) {
    if (!as.autostart_enabled) {
        return;
    }
    if (maincpu_clk < as.min_cycles) {
        as.autostart_wait_for_reset = 0;
        return;
    }
    if (as.autostart_wait_for_reset) {
        return;
    }
    const int handled = as.autostartmode;
    switch (as.autostartmode) {
    case AUTOSTART_HASTAPE:
        advance_hastape();
        break;
    case AUTOSTART_PRESSPLAYONTAPE:
        advance_pressplayontape();
        break;
    case AUTOSTART_LOADINGTAPE:
        advance_loadingtape();
        break;
    case AUTOSTART_HASDISK:
        advance_hasdisk();
        break;
    case AUTOSTART_LOADINGDISK:
        advance_loadingdisk();
        break;
    case AUTOSTART_HASSNAPSHOT:
        advance_hassnapshot();
        break;
    default:
        return;
    }
    // Only a disk attempt has recorded the setting it would restore.
    if (as.autostartmode == AUTOSTART_ERROR && handled == AUTOSTART_HASDISK &&
        as.handle_drive_true_emulation) {
        log_message(autostart_log, "Now turning true drive emulation %s.",
                    as.orig_drive_true_emulation_state ? "on" : "off");
        set_true_drive_emulation_mode(as.orig_drive_true_emulation_state);
    }
}

void autostart_reset(void) {
    if (as.autostart_enabled && !as.autostart_ignore_reset) {
        if (as.autostartmode != AUTOSTART_NONE && as.autostartmode != AUTOSTART_ERROR) {
            const int old = as.autostartmode;
            as.autostartmode = AUTOSTART_NONE;
            machine_bus_attention_callback_set(nullptr);
            machine_bus_eof_callback_set(nullptr);
            // Only a load under way on the virtual drive has switched true drive
            // emulation.
            if (old == AUTOSTART_LOADINGDISK) {
                disk_load_finished(false);
            }
            as.disk_load_watches_screen = 0;
            deallocate_program_name();
            log_message(autostart_log, "Turned off.");
        }
    }
    as.autostart_ignore_reset = 0;
}

int autostart_disk(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode) {
    if (file_name == nullptr || !as.autostart_enabled) {
        return -1;
    }
    char *name = nullptr;
    if (program_name == nullptr && program_number > 0) {
        name = image_contents_filename_by_number(IMAGE_CONTENTS_DISK, file_name, 8, program_number);
    } else {
        name = lib_stralloc(program_name != nullptr ? program_name : "*");
    }
    if (name != nullptr) {
        char *shifted_space = std::strchr(name, '\xa0');
        if (shifted_space != nullptr) {
            *shifted_space = '\0';
        }
        if (file_system_attach_disk(8, file_name) >= 0) {
            log_message(autostart_log, "Attached file `%s' as a disk image.", file_name);
            reboot_for_autostart(name, AUTOSTART_HASDISK, runmode);
            lib_free(name);
            return 0;
        }
    }
    as.autostartmode = AUTOSTART_ERROR;
    deallocate_program_name();
    lib_free(name);
    return -1;
}

int autostart_tape(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode) {
    if (file_name == nullptr || !as.autostart_enabled) {
        return -1;
    }
    char *name = nullptr;
    if (program_name == nullptr && program_number > 0) {
        name = image_contents_filename_by_number(IMAGE_CONTENTS_TAPE, file_name, 1, program_number);
    } else {
        name = lib_stralloc(program_name != nullptr ? program_name : "");
    }
    if (tape_image_attach(1, file_name) < 0) {
        as.autostartmode = AUTOSTART_ERROR;
        deallocate_program_name();
        lib_free(name);
        return -1;
    }
    log_message(autostart_log, "Attached file `%s' as a tape image.", file_name);
    if (tape_tap_attched()) {
        if (program_number > 0) {
            // A TAP's files are found by position; the Kernal loads the next one.
            tape_seek_to_file(tape_image_dev1, program_number - 1);
            lib_free(name);
            name = nullptr;
        } else {
            tape_seek_start(tape_image_dev1);
        }
    }
    reboot_for_autostart(name, AUTOSTART_HASTAPE, runmode);
    lib_free(name);
    return 0;
}

int autostart_snapshot(const char *file_name, const char *program_name) {
    (void)program_name;
    if (file_name == nullptr || !as.autostart_enabled) {
        return -1;
    }
    deallocate_program_name();
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_t *snap = snapshot_open(file_name, &major, &minor, "C64");
    if (snap == nullptr) {
        as.autostartmode = AUTOSTART_ERROR;
        return -1;
    }
    log_message(autostart_log, "Loading snapshot file `%s'.", file_name);
    snapshot_close(snap);
    reboot_for_autostart(file_name, AUTOSTART_HASSNAPSHOT, AUTOSTART_MODE_RUN);
    return 0;
}

int autostart_prg(const char *file_name, unsigned int runmode) {
    if (file_name == nullptr || !as.autostart_enabled) {
        return -1;
    }
    fileio_info_t *finfo =
        fileio_open(file_name, nullptr, FILEIO_FORMAT_RAW | FILEIO_FORMAT_P00,
                    FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, FILEIO_TYPE_PRG);
    if (finfo == nullptr) {
        log_error(autostart_log, "Cannot open `%s'.", file_name);
        as.autostartmode = AUTOSTART_ERROR;
        deallocate_program_name();
        return -1;
    }
    if (!is_program_file(finfo, file_name)) {
        log_error(autostart_log, "`%s' is neither a PRG file nor a P00 program.", file_name);
        fileio_close(finfo);
        as.autostartmode = AUTOSTART_ERROR;
        deallocate_program_name();
        return -1;
    }
    char *directory = nullptr;
    char *name = nullptr;
    util_fname_split(file_name, &directory, &name);
    char *path = nullptr;
    if (directory == nullptr || directory[0] == '\0') {
        archdep_expand_path(&path, directory == nullptr ? "." : (file_name[0] == '/' ? "/" : "."));
    } else {
        archdep_expand_path(&path, directory);
    }
    fsdevice_set_directory(path, 8);
    lib_free(path);
    lib_free(directory);
    lib_free(name);
    set_true_drive_emulation_mode(0);
    resources_set_value("VirtualDevices", 1);
    resources_set_value("FSDevice8ConvertP00", 1);
    file_system_detach_disk(8);
    ui_update_menus();
    reboot_for_autostart(reinterpret_cast<const char *>(finfo->name), AUTOSTART_HASDISK, runmode);
    fileio_close(finfo);
    log_message(autostart_log, "Preparing to load PRG file `%s'.", file_name);
    return 0;
}

int autostart_autodetect(const char *file_name, const char *program_name,
                         unsigned int program_number, unsigned int runmode) {
    if (file_name == nullptr) {
        return -1;
    }
    if (!as.autostart_enabled) {
        log_error(autostart_log, "Autostart is not available on this setup.");
        return -1;
    }
    log_message(autostart_log, "Autodetecting image type of `%s'.", file_name);
    if (autostart_disk(file_name, program_name, program_number, runmode) == 0) {
        log_message(autostart_log, "`%s' recognized as disk image.", file_name);
        return 0;
    }
    if (autostart_tape(file_name, program_name, program_number, runmode) == 0) {
        log_message(autostart_log, "`%s' recognized as tape image.", file_name);
        return 0;
    }
    if (autostart_snapshot(file_name, program_name) == 0) {
        log_message(autostart_log, "`%s' recognized as snapshot image.", file_name);
        return 0;
    }
    if (autostart_prg(file_name, runmode) == 0) {
        log_message(autostart_log, "`%s' recognized as program/p00 file.", file_name);
        return 0;
    }
    log_error(autostart_log, "`%s' is not a valid file.", file_name);
    return -1;
}

int autostart_device(int num) {
    if (!as.autostart_enabled || as.autostart_program_name != nullptr) {
        return -1;
    }
    switch (num) {
    case 1:
        reboot_for_autostart(nullptr, AUTOSTART_HASTAPE, AUTOSTART_MODE_RUN);
        return 0;
    case 8:
        reboot_for_autostart(nullptr, AUTOSTART_HASDISK, AUTOSTART_MODE_RUN);
        return 0;
    default:
        return -1;
    }
}

const char *autostart_program_name(void) {
    return as.autostart_program_name;
}

int autostart_state(void) {
    return as.autostartmode;
}
