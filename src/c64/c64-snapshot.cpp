// The whole-machine snapshot: one container with every component's module in a
// fixed order, read back in the same order.
#include "c64/c64.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "c64/c64mem.h"
#include "core/ciacore.h"
#include "drive/drive.h"
#include "event.h"
#include "interrupt.h"
#include "ioutil.h"
#include "joystick.h"
#include "keyboard.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "sid/sid.h"
#include "snapshot.h"
#include "sound.h"
#include "tape/tape.h"
#include "vicii/vicii.h"

static constexpr BYTE SNAP_MAJOR = 1;
static constexpr BYTE SNAP_MINOR = 0;

// The event mode of the snapshot being written or read: the event history's module is
// part of it only in mode 1.
static int c64_snapshot_event_mode = 0;

// The machine's modules in the order they are written and read back, each with the
// part of the machine it holds, so that a damaged file names what could not be read.
struct c64_snapshot_module_s {
    const char *what;
    int (*write)(snapshot_t *s, int save_roms, int save_disks);
    int (*read)(snapshot_t *s);
};
typedef struct c64_snapshot_module_s c64_snapshot_module_t;

static const c64_snapshot_module_t c64_snapshot_modules[] = {
    {"main CPU", [](snapshot_t *s, int, int) { return maincpu_snapshot_write_module(s); },
     maincpu_snapshot_read_module},
    {"memory",
     [](snapshot_t *s, int save_roms, int) { return c64_snapshot_write_module(s, save_roms); },
     c64_snapshot_read_module},
    {"CIA 1",
     [](snapshot_t *s, int, int) { return ciacore_snapshot_write_module(machine_context.cia1, s); },
     [](snapshot_t *s) { return ciacore_snapshot_read_module(machine_context.cia1, s); }},
    {"CIA 2",
     [](snapshot_t *s, int, int) { return ciacore_snapshot_write_module(machine_context.cia2, s); },
     [](snapshot_t *s) { return ciacore_snapshot_read_module(machine_context.cia2, s); }},
    {"SID", [](snapshot_t *s, int, int) { return sid_snapshot_write_module(s); },
     sid_snapshot_read_module},
    {"drive",
     [](snapshot_t *s, int save_roms, int save_disks) {
         return drive_snapshot_write_module(s, save_disks, save_roms);
     },
     drive_snapshot_read_module},
    {"VIC-II", [](snapshot_t *s, int, int) { return vicii_snapshot_write_module(s); },
     vicii_snapshot_read_module},
    {"event history",
     [](snapshot_t *s, int, int) { return event_snapshot_write_module(s, c64_snapshot_event_mode); },
     [](snapshot_t *s) { return event_snapshot_read_module(s, c64_snapshot_event_mode); }},
    {"tape",
     [](snapshot_t *s, int, int save_disks) { return tape_snapshot_write_module(s, save_disks); },
     tape_snapshot_read_module},
    {"keyboard", [](snapshot_t *s, int, int) { return keyboard_snapshot_write_module(s); },
     keyboard_snapshot_read_module},
    {"joystick", [](snapshot_t *s, int, int) { return joystick_snapshot_write_module(s); },
     joystick_snapshot_read_module},
};

static int c64_snapshot_write_modules(snapshot_t *s, int save_roms, int save_disks,
                                      int event_mode) {
    c64_snapshot_event_mode = event_mode;
    for (const c64_snapshot_module_t &module : c64_snapshot_modules) {
        if (module.write(s, save_roms, save_disks) < 0) {
            return -1;
        }
    }
    return 0;
}

int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode) {
    snapshot_t *s = snapshot_create(name, SNAP_MAJOR, SNAP_MINOR, machine_name);
    if (s == nullptr) {
        return -1;
    }

    sound_snapshot_prepare();
    // The drives run behind the main CPU; bring them up to its clock first.
    drivecpu_execute_all(maincpu_clk);

    if (c64_snapshot_write_modules(s, save_roms, save_disks, event_mode) < 0) {
        snapshot_close(s);
        ioutil_remove(name);
        return -1;
    }
    if (snapshot_close(s) < 0) {
        ioutil_remove(name);
        return -1;
    }
    return 0;
}

static int c64_snapshot_read_modules(const char *name, snapshot_t *s, int event_mode) {
    c64_snapshot_event_mode = event_mode;
    for (const c64_snapshot_module_t &module : c64_snapshot_modules) {
        if (module.read(s) < 0) {
            log_error(LOG_DEFAULT, "Snapshot `%s': cannot read the %s state.", name, module.what);
            return -1;
        }
    }
    return 0;
}

// The modules of an opened snapshot, then what follows a complete read.
static int c64_snapshot_read_opened(const char *name, snapshot_t *s, int event_mode) {
    vicii_snapshot_prepare();
    const int result = c64_snapshot_read_modules(name, s, event_mode);
    snapshot_close(s);
    if (result < 0) {
        return -1;
    }
    // The counts in the file are not trusted: the sources' restored lines decide.
    interrupt_restore_finish(maincpu_int_status);
    sound_snapshot_finish();
    return 0;
}

// A snapshot of the running machine in a fresh temporary file, taken before a load so
// that a file refused part-way leaves the machine as it was. Empty when none can be made.
static std::string c64_snapshot_write_rollback(void) {
    const char *dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zelm-rollback-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        return "";
    }
    close(fd);
    if (c64_snapshot_write(path.c_str(), 1, 0, 0) < 0) {
        ioutil_remove(path.c_str());
        return "";
    }
    return path;
}

static int c64_snapshot_read_rollback(const std::string &path) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_t *s = snapshot_open(path.c_str(), &major_version, &minor_version, machine_name);
    if (s == nullptr) {
        return -1;
    }
    return c64_snapshot_read_opened(path.c_str(), s, 0);
}

int c64_snapshot_read(const char *name, int event_mode) {
    BYTE major_version;
    BYTE minor_version;
    snapshot_t *s = snapshot_open(name, &major_version, &minor_version, machine_name);
    if (s == nullptr) {
        // Missing, unreadable, cut inside its header or not a snapshot of this machine.
        log_error(LOG_DEFAULT, "Snapshot `%s' cannot be opened.", name);
        return -1;
    }

    if (major_version != SNAP_MAJOR || minor_version != SNAP_MINOR) {
        log_error(LOG_DEFAULT, "Snapshot version (%d.%d) not valid: expecting %d.%d.",
                  major_version, minor_version, SNAP_MAJOR, SNAP_MINOR);
        snapshot_close(s);
        machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        return -1;
    }

    const std::string rollback = c64_snapshot_write_rollback();
    // The rollback holds no disks: the drives keep theirs aside.
    drive_snapshot_keep_disks();
    const int result = c64_snapshot_read_opened(name, s, event_mode);
    if (result < 0) {
        // Refused part-way: back to the machine from before the load, or, when that
        // cannot be had, a soft reset from the mix of old and new state.
        if (rollback.empty() || c64_snapshot_read_rollback(rollback) < 0) {
            machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        } else {
            log_message(LOG_DEFAULT, "Snapshot `%s' refused; the machine runs on as it was.", name);
        }
        drive_snapshot_restore_disks();
    }
    drive_snapshot_release_disks();
    if (!rollback.empty()) {
        ioutil_remove(rollback.c_str());
    }
    return result;
}
