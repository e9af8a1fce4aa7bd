// The event history: recording of outside input against the main CPU's clock, its "EVENT"
// snapshot module with the one-second time stamps rebuilt on reading, and playback through
// the main CPU's alarm "Event". Start, stop and playback run as CPU traps, between
// instructions, with the machine in a consistent state.
#include "event.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "attach.h"
#include "clkguard.h"
#include "cmdline.h"
#include "datasette.h"
#include "interrupt.h"
#include "joystick.h"
#include "keyboard.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "maincpu.h"
#include "netplay.h"
#include "resources.h"
#include "snapshot.h"
#include "tape/tape.h"
#include "ui.h"
#include "util.h"

namespace {

// Written into the initial event of each recording and shown by playback. It describes the
// recording program, while the two module numbers below describe the file format; only the major
// one is checked on reading.
constexpr const char *event_version_text = "1.18";
constexpr BYTE EVENT_MODULE_MAJOR = 0;
constexpr BYTE EVENT_MODULE_MINOR = 0;
// Longest version text taken from a recording; event_version has one more byte for the NUL.
constexpr size_t event_version_max = 15;
// An extracted image's extension: letters and digits only, so the file stays in the
// snapshot directory.
constexpr size_t image_extension_max = 8;
// The longest history a module may describe, in rebuilt time stamps (about 12 days): a
// forged module of overflow records would otherwise expand into billions of records.
constexpr unsigned long timestamps_max = 1000000;

// The image-name map: recorded names and the files playback extracted them to.
struct event_image_list_s {
    // Each node owns both strings. mapped_filename stays null while recording, where the map only
    // tells which images are already embedded.
    char *orig_filename;
    char *mapped_filename;
    struct event_image_list_s *next;
};
typedef struct event_image_list_s event_image_list_t;

log_t event_log = LOG_DEFAULT;

// The one history, used for recording and playback alike. current is the empty record to fill
// while recording and the next event to play during playback.
event_list_state_t *event_list = nullptr;
event_image_list_t *event_image_list_base = nullptr;
unsigned int record_active = 0;
unsigned int playback_active = 0;
// Set when playback begins with a reset: the alarm for the first event is then armed by
// event_reset_ack, once the clock has restarted.
unsigned int playback_reset_ack = 0;
// The playback trap is queued but has not run; a reset before it runs (the start-up's
// own reset among them) wipes the CPU's pending traps, so it is queued again.
unsigned int playback_trap_pending = 0;
// One alarm serves two purposes: the one-second display tick while recording and the next event
// during playback.
alarm_t *event_alarm = nullptr;
// Clock of the next one-second tick. It must be moved whenever the CPU clock jumps, which the
// overflow callback and the recording of a reset do.
CLOCK next_timestamp_clk = 0;
unsigned int current_timestamp = 0;
// Length in seconds of the history last read, worked out from its rebuilt time stamps.
unsigned int playback_time = 0;
// Tick clock and seconds count at the last milestone; a clock of 0 means that none is set.
CLOCK milestone_timestamp_alarm = 0;
unsigned int milestone_timestamp = 0;
char event_version[event_version_max + 1] = "";
int image_number = 0;

char *event_start_snapshot = nullptr;
char *event_end_snapshot = nullptr;
char *event_snapshot_dir = nullptr;
int event_start_mode = EVENT_START_MODE_FILE_SAVE;
// Holds the latest result of event_snapshot_path, which owns it.
char *event_snapshot_path_str = nullptr;

// --- settings ---

int set_event_snapshot_dir(resource_value_t v, void *param) {
    (void)param;
    const char *s = reinterpret_cast<const char *>(v);
    // An empty directory is the current one, never the root.
    if (s == nullptr || s[0] == '\0') {
        s = "./";
    }
    // The directory is kept with a slash at its end, because paths are built by plain joining:
    // "rec" is stored as "rec/". The empty string was replaced above, so len - 1 cannot wrap.
    size_t len = strlen(s);
    if (s[len - 1] == '/') {
        util_string_set(&event_snapshot_dir, s);
    } else {
        char *with_slash = util_concat(s, "/", nullptr);
        util_string_set(&event_snapshot_dir, with_slash);
        lib_free(with_slash);
    }
    return 0;
}

int set_event_start_snapshot(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&event_start_snapshot, reinterpret_cast<const char *>(v));
    return 0;
}

int set_event_end_snapshot(resource_value_t v, void *param) {
    (void)param;
    util_string_set(&event_end_snapshot, reinterpret_cast<const char *>(v));
    return 0;
}

int set_event_start_mode(resource_value_t v, void *param) {
    (void)param;
    int mode = static_cast<int>(v);
    // A value out of range is refused and the current mode stays.
    if (mode < EVENT_START_MODE_FILE_SAVE || mode > EVENT_START_MODE_PLAYBACK) {
        return -1;
    }
    event_start_mode = mode;
    return 0;
}

const resource_t resources_string[] = {
    {"EventSnapshotDir", RES_STRING, reinterpret_cast<resource_value_t>("./"),
     &event_snapshot_dir, set_event_snapshot_dir, nullptr},
    {"EventStartSnapshot", RES_STRING, reinterpret_cast<resource_value_t>("start.zmx"),
     &event_start_snapshot, set_event_start_snapshot, nullptr},
    {"EventEndSnapshot", RES_STRING, reinterpret_cast<resource_value_t>("end.zmx"),
     &event_end_snapshot, set_event_end_snapshot, nullptr},
    RESOURCE_LIST_END};

const resource_t resources_int[] = {
    {"EventStartMode", RES_INTEGER, EVENT_START_MODE_FILE_SAVE, &event_start_mode,
     set_event_start_mode, nullptr},
    RESOURCE_LIST_END};

// Save a new snapshot, load one, start with a reset, overwrite the playback.
const resource_value_set_t value_sets[] = {{"EventStartMode", 0, 3, nullptr, 0},
                                           RESOURCE_VALUE_SET_END};

int cmdline_playback(const char *param, void *extra_param) {
    (void)param;
    (void)extra_param;
    // Only queues the start: the snapshots are opened later, in event_playback_start_trap.
    return event_playback_start();
}

const cmdline_option_t cmdline_options[] = {
    {"-playback", CALL_FUNCTION, 0, cmdline_playback, nullptr, nullptr, 0, nullptr,
     "Playback recorded events"},
    CMDLINE_LIST_END};

// "EventSnapshotDir" followed directly by the file name.
const char *event_snapshot_path(const char *snapshot_file) {
    // The previous result is freed here, so a returned pointer lasts only until the next call. A
    // caller that needs two paths at once has to copy the first, as event_playback_start_trap
    // does.
    lib_free(event_snapshot_path_str);
    event_snapshot_path_str = util_concat(event_snapshot_dir != nullptr ? event_snapshot_dir : "./",
                                          snapshot_file != nullptr ? snapshot_file : "", nullptr);
    return event_snapshot_path_str;
}

// A recorded start-snapshot name is used only when it names a file of the snapshot
// directory itself.
bool safe_snapshot_name(const char *name) {
    // The test for ".." is a plain text search, so a harmless name such as "a..b" is refused as
    // well.
    return name[0] != '\0' && strchr(name, '/') == nullptr && strstr(name, "..") == nullptr;
}

// A recording is outside input: a host path it names (relative names are taken in the
// snapshot directory) is used only when, with "..", "/" and symbolic links resolved, it
// is a plain file inside the snapshot directory. The resolved path, or empty.
std::string path_inside_snapshot_dir(const char *name) {
    const char *dir = event_snapshot_dir != nullptr ? event_snapshot_dir : "./";
    // realpath also fails for a directory that does not exist, and then no name is accepted.
    char *real_dir = realpath(dir, nullptr);
    if (real_dir == nullptr) {
        return "";
    }
    std::string base = real_dir;
    free(real_dir);
    // With the slash, a base of "/snap/" cannot match the start of "/snapshots/x".
    if (base.back() != '/') {
        base += '/';
    }
    // An absolute name is looked up as it stands, but it still has to pass the prefix test below.
    const std::string wanted = name[0] == '/' ? std::string(name) : std::string(dir) + name;
    char *real = realpath(wanted.c_str(), nullptr);
    if (real == nullptr) {
        return "";
    }
    std::string resolved = real;
    free(real);
    struct stat st;
    // The length test comes first and rules out the directory itself. The prefix is compared on
    // the resolved path, so a link inside the directory that points elsewhere fails.
    if (resolved.size() <= base.size() || resolved.compare(0, base.size(), base) != 0 ||
        stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "";
    }
    return resolved;
}

// --- lists ---

event_list_t *new_record(void) {
    // Zeroed memory gives a record without data or successor, which is what the list code takes as
    // the empty record at the end.
    return static_cast<event_list_t *>(lib_calloc(1, sizeof(event_list_t)));
}

void free_records(event_list_t *record) {
    while (record != nullptr) {
        // The successor is read before the record is freed. A null argument frees nothing, so
        // callers may pass the next pointer of the last record.
        event_list_t *next = record->next;
        lib_free(record->data);
        lib_free(record);
        record = next;
    }
}

// Frees the head node as well; image_list_add makes a new one when it is needed.
void image_list_clear(void) {
    event_image_list_t *node = event_image_list_base;
    while (node != nullptr) {
        event_image_list_t *next = node->next;
        lib_free(node->orig_filename);
        lib_free(node->mapped_filename);
        lib_free(node);
        node = next;
    }
    event_image_list_base = nullptr;
}

// A fresh map: only its empty head node.
void image_list_new(void) {
    image_list_clear();
    event_image_list_base =
        static_cast<event_image_list_t *>(lib_calloc(1, sizeof(event_image_list_t)));
}

// Starts behind the head, whose orig_filename is null and would break strcmp.
event_image_list_t *image_list_find(const char *orig_filename) {
    for (event_image_list_t *node = event_image_list_base != nullptr ? event_image_list_base->next
                                                                     : nullptr;
         node != nullptr; node = node->next) {
        if (strcmp(node->orig_filename, orig_filename) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Appends without looking for the name, so callers search first to avoid duplicates. The new node
// has no mapped file yet.
event_image_list_t *image_list_add(const char *orig_filename) {
    if (event_image_list_base == nullptr) {
        image_list_new();
    }
    auto *node = static_cast<event_image_list_t *>(lib_calloc(1, sizeof(event_image_list_t)));
    node->orig_filename = lib_stralloc(orig_filename);
    event_image_list_t *last = event_image_list_base;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = node;
    return node;
}

// Keeps the state structure but frees all its records, so pointers into the old history are dead
// afterwards. Afterwards base and current are the same empty record.
void event_list_new(void) {
    if (event_list == nullptr) {
        event_list = static_cast<event_list_state_t *>(lib_calloc(1, sizeof(event_list_state_t)));
    }
    event_clear_list(event_list);
    event_register_event_list(event_list);
}

// Fills the list's empty record and appends a new empty one behind it.
void store_record(event_list_state_t *list, unsigned int type, CLOCK clk, const void *data,
                  unsigned int size) {
    // The caller's bytes are copied and stay its own. Without data the size is stored as 0, so
    // size and pointer always agree. The new empty record keeps list->current non-null for the
    // next call.
    event_list_t *record = list->current;
    record->type = type;
    record->clk = clk;
    record->size = size;
    record->data = nullptr;
    if (size > 0 && data != nullptr) {
        record->data = lib_malloc(size);
        memcpy(record->data, data, size);
    } else {
        record->size = 0;
    }
    record->next = new_record();
    list->current = record->next;
}

// Puts a record in front of the list's current one (used while rebuilding time stamps).
void append_read_record(event_list_state_t *list, unsigned int type, CLOCK clk, void *data,
                        unsigned int size) {
    event_list_t *record = list->current;
    record->type = type;
    record->clk = clk;
    record->size = size;
    // Unlike store_record, this takes over the pointer: the list frees the data later and the
    // caller must not.
    record->data = data;
    record->next = new_record();
    list->current = record->next;
}

// --- the initial event ---

void initial_event_data(std::string &data, BYTE mode, const char *snapshot_name) {
    // Layout: the mode byte, for a file start the snapshot name with its NUL, then the version
    // with its NUL. With "start.zmx" that is 1 + 10 + 5 = 16 bytes, and 1 + 5 = 6 for a reset
    // start. event_playback_start_trap reads this layout back.
    data.assign(1, static_cast<char>(mode));
    if (mode == EVENT_START_MODE_FILE_SAVE) {
        data += snapshot_name != nullptr ? snapshot_name : "";
        data += '\0';
    }
    data += event_version_text;
    data += '\0';
}

// Gives the first record the mode, start snapshot name and version of this program.
void event_write_version(void) {
    event_list_t *first = event_list->base;
    // A history without an initial event gets one in front. list->current is not moved, so
    // recording still goes on at the same record.
    if (first->type != EVENT_INITIAL) {
        event_list_t *head = new_record();
        head->type = EVENT_INITIAL;
        head->clk = first->clk;
        head->next = first;
        event_list->base = head;
        std::string data;
        initial_event_data(data, EVENT_START_MODE_FILE_SAVE, event_start_snapshot);
        head->size = static_cast<unsigned int>(data.size());
        head->data = lib_malloc(data.size());
        memcpy(head->data, data.data(), data.size());
        first = head;
    }
    // Only a reset start keeps its mode. Any other, including loading or overwriting a playback,
    // is written as a file start, since playback then has to begin from the start snapshot.
    BYTE mode = first->size > 0 ? static_cast<const BYTE *>(first->data)[0] : 0;
    if (mode != EVENT_START_MODE_RESET) {
        mode = EVENT_START_MODE_FILE_SAVE;
    }
    std::string data;
    initial_event_data(data, mode, event_start_snapshot);
    // The old data is freed only now, after its mode byte has been read.
    lib_free(first->data);
    first->size = static_cast<unsigned int>(data.size());
    first->data = lib_malloc(data.size());
    memcpy(first->data, data.data(), data.size());
}

// The initial event holds the start mode; the name and the version follow from it.
void event_initial_write(void) {
    // A single mode byte is enough here: event_write_version reads it and replaces the data with
    // the full layout. The list has to be fresh, so that this record becomes its first.
    const BYTE mode = static_cast<BYTE>(event_start_mode);
    store_record(event_list, EVENT_INITIAL, maincpu_clk, &mode, 1);
    event_write_version();
}

// Walks the history to its end record, which becomes the empty record to fill next; the
// images embedded before are put in the map so that they are not embedded again.
void event_record_start_append(void) {
    // The map starts empty, as the names are collected again from the history itself.
    image_list_new();
    event_list_t *record = event_list->base;
    // Also stops at the last record when no end record is found.
    while (record->type != EVENT_LIST_END && record->next != nullptr) {
        if (record->type == EVENT_ATTACHIMAGE && record->size > 2) {
            const char *name = static_cast<const char *>(record->data) + 2;
            // The NUL is looked for within the record before the name is used as a string.
            if (memchr(name, '\0', record->size - 2) != nullptr && image_list_find(name) == nullptr) {
                image_list_add(name);
            }
        }
        record = record->next;
    }
    // Anything behind the end record is dropped, and the end record is cleared for reuse. Its data
    // has to be freed before memset wipes the pointer.
    free_records(record->next);
    lib_free(record->data);
    memset(record, 0, sizeof(*record));
    event_list->current = record;
}

// --- playback ---

void set_playback_alarm_for_current(void) {
    event_list_t *record = event_list->current;
    if (record == nullptr) {
        return;
    }
    CLOCK clk = record->clk;
    // An event recorded after a clock overflow that playback has yet to come to.
    if (maincpu_clk > 0xfffff && clk < maincpu_clk - 0xfffff && maincpu_clk_guard != nullptr) {
        clk += clk_guard_clock_sub(maincpu_clk_guard);
    }
    alarm_set(event_alarm, clk);
}

void next_current_list(void) {
    // On the last record current stays where it is, so it does not become null.
    if (event_list->current != nullptr && event_list->current->next != nullptr) {
        event_list->current = event_list->current->next;
    }
}

// The extension of a recorded image name when it is a plain one: letters and digits only.
std::string image_extension(const char *name) {
    // The dot is searched behind the last slash, so "a.d/disk" has no extension while
    // "games/disk.D64" gives "D64".
    const char *slash = strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    const char *dot = strrchr(base, '.');
    if (dot == nullptr) {
        return "";
    }
    std::string ext(dot + 1);
    // An unsuitable extension does not stop the extraction; the file is just written without one.
    if (ext.empty() || ext.size() > image_extension_max) {
        return "";
    }
    for (char c : ext) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            return "";
        }
    }
    return ext;
}

// Plays a type-10 record: extracts embedded image bytes, or finds the file extracted
// earlier for that name, and attaches it.
void playback_attach_image(const event_list_t *record) {
    // The data holds the unit, the read-only flag, the name with its NUL, then the image bytes, if
    // any.
    const BYTE *data = static_cast<const BYTE *>(record->data);
    if (record->size < 3) {
        return;
    }
    const unsigned int unit = data[0];
    const unsigned int read_only = data[1];
    const char *orig_filename = reinterpret_cast<const char *>(data + 2);
    const void *nul = memchr(orig_filename, '\0', record->size - 2);
    if (nul == nullptr) {
        return;
    }
    const size_t name_size = static_cast<size_t>(static_cast<const char *>(nul) - orig_filename) + 1;
    // Whatever follows the name is the image. A 5-letter name has a name_size of 6, so a record of
    // 174856 bytes carries 174848 bytes of image. Zero means that the image came with an earlier
    // record.
    const size_t image_size = record->size - 2 - name_size;
    const char *filename;
    if (image_size > 0) {
        std::string ext = image_extension(orig_filename);
        // Files are numbered from img0000 on; the recorded name adds only its extension.
        // event_snapshot_read_module sets the counter back, so the next playback writes over the
        // same files.
        char *numbered = lib_msprintf("img%04d%s%s", image_number++, ext.empty() ? "" : ".",
                                      ext.c_str());
        const char *path = event_snapshot_path(numbered);
        lib_free(numbered);
        // A symbolic link at that name is not followed out of the directory.
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (f == nullptr) {
            // open may have worked where fdopen failed; no stream owns the descriptor then, so it
            // is closed by hand.
            if (fd >= 0) {
                close(fd);
            }
            ui_error("Cannot create image file %s", path);
            return;
        }
        bool written = fwrite(data + 2 + name_size, 1, image_size, f) == image_size;
        // fclose stands on the left so that it runs even after a failed write. Its own result
        // counts too, as buffered bytes may be written only then.
        written = fclose(f) == 0 && written;
        if (!written) {
            ui_error("Cannot write image file %s", path);
            return;
        }
        // A name that is embedded a second time has its mapping moved to the newer file.
        event_image_list_t *node = image_list_find(orig_filename);
        if (node == nullptr) {
            node = image_list_add(orig_filename);
        }
        // path belongs to event_snapshot_path and would go with its next call, so the map's own
        // string is used from here on.
        util_string_set(&node->mapped_filename, path);
        filename = node->mapped_filename;
    } else {
        event_image_list_t *node = image_list_find(orig_filename);
        if (node == nullptr || node->mapped_filename == nullptr) {
            ui_error("Cannot find mapped name for %s", orig_filename);
            return;
        }
        filename = node->mapped_filename;
    }
    if (unit == 1) {
        tape_image_event_playback(1, filename);
    } else {
        // Set before the image is attached, so that the recorded read-only state already applies
        // to it.
        resources_set_sprintf("AttachDevice%dReadonly", static_cast<resource_value_t>(read_only),
                              static_cast<int>(unit));
        file_system_event_playback(static_cast<int>(unit), filename);
    }
}

void event_alarm_handler(CLOCK offset, void *data) {
    (void)data;
    // The alarm is taken off first; whichever branch wants another call sets it again.
    alarm_unset(event_alarm);

    // The next tick is counted from the last one and not from the current clock, so a late call
    // does not add up to a drift. No time-stamp record is stored: reading the history rebuilds
    // them.
    if (record_active) {
        ui_display_event_time(current_timestamp++, 0);
        next_timestamp_clk += static_cast<CLOCK>(machine_get_cycles_per_second());
        alarm_set(event_alarm, next_timestamp_clk);
        return;
    }
    if (!playback_active || event_list == nullptr || event_list->current == nullptr) {
        return;
    }

    event_list_t *record = event_list->current;
    // Null for records without data, so it is looked at only in cases that check the size first.
    const char *bytes = static_cast<const char *>(record->data);
    switch (record->type) {
    case EVENT_LIST_END:
        event_playback_stop();
        break;
    case EVENT_KEYBOARD_MATRIX:
        keyboard_event_playback(offset, record->data);
        break;
    case EVENT_KEYBOARD_RESTORE:
        keyboard_restore_event_playback(offset, record->data);
        break;
    case EVENT_JOYSTICK_VALUE:
        joystick_event_playback(offset, record->data);
        break;
    case EVENT_DATASETTE:
        datasette_event_playback(offset, record->data);
        break;
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE: {
        // The name is used as a C string below, so the last byte has to be its NUL; the least
        // record is a unit byte and an empty name.
        if (record->size < 2 || bytes[record->size - 1] != '\0') {
            break;
        }
        // The unit byte is signed: a negative unit detaches every drive.
        const int unit = static_cast<signed char>(bytes[0]);
        // A recording writes an empty name (a detach); a name is taken only from the
        // snapshot directory.
        std::string name;
        if (bytes[1] != '\0') {
            name = path_inside_snapshot_dir(bytes + 1);
            if (name.empty()) {
                log_error(event_log,
                          "Event of type %u at clock %u for unit %d refused: \"%s\" is not a "
                          "file inside the snapshot directory.",
                          record->type, static_cast<unsigned int>(record->clk), unit, bytes + 1);
                break;
            }
        }
        if (unit == 1) {
            tape_image_event_playback(1, name.c_str());
        } else {
            file_system_event_playback(unit, name.c_str());
        }
        break;
    }
    // current stays on this record; event_reset_ack steps past it when the reset has been taken.
    case EVENT_RESETCPU:
        machine_reset_event_playback(offset, record->data);
        break;
    case EVENT_TIMESTAMP:
        ui_display_event_time(current_timestamp++, playback_time);
        break;
    case EVENT_ATTACHIMAGE:
        playback_attach_image(record);
        break;
    case EVENT_OVERFLOW:
        break;
    default:
        log_error(event_log, "Unknow event type %i.", record->type);
        break;
    }

    // After a reset event the next clock would refer to the restarted count, so its alarm cannot
    // be set yet. playback_active is tested again because the event just played may have ended
    // playback. A refused or failed event still moves on to the next one.
    if (record->type != EVENT_LIST_END && record->type != EVENT_RESETCPU && playback_active) {
        next_current_list();
        set_playback_alarm_for_current();
    }
}

void event_clk_overflow_callback(CLOCK sub, void *data) {
    (void)data;
    // The overflow goes into the history, so that reading can move its time-stamp grid at the same
    // place.
    if (record_active) {
        event_record(EVENT_OVERFLOW, nullptr, 0);
    }
    // The tick has to move with the clock; 0 is left alone, as subtracting would wrap it.
    if (next_timestamp_clk != 0) {
        next_timestamp_clk -= sub;
    }
}

// --- the traps ---

// The end snapshot read back and the recording carried on after the history's last
// record; false, with the error shown, when the snapshot cannot be read.
bool record_on_from_end_snapshot(void) {
    if (machine_read_snapshot(event_snapshot_path(event_end_snapshot), 1) < 0) {
        ui_error("Error reading end snapshot file %s.", event_snapshot_path_str);
        return false;
    }
    // The list can still be null here, because event_snapshot_read_module returns 0 without making
    // one when the module is missing.
    if (event_list == nullptr) {
        event_list_new();
    }
    // Recording becomes active only after the list has an empty record at its end to fill.
    event_record_start_append();
    record_active = 1;
    return true;
}

// The machine's state written as the end snapshot; false, with the error shown, when
// the file cannot be created.
bool write_end_snapshot(void) {
    if (machine_write_snapshot(event_snapshot_path(event_end_snapshot), 1, 1, 1) < 0) {
        ui_error("Could not create end snapshot file %s.", event_snapshot_path_str);
        return false;
    }
    return true;
}

void event_record_start_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    switch (event_start_mode) {
    case EVENT_START_MODE_FILE_SAVE:
        // The snapshot comes before anything else changes, so a failure leaves the old history in
        // place and only takes back the recording display.
        if (machine_write_snapshot(event_snapshot_path(event_start_snapshot), 1, 1, 0) < 0) {
            ui_error("Could not create start snapshot file %s.", event_snapshot_path_str);
            ui_display_recording(0);
            return;
        }
        event_list_new();
        image_list_new();
        record_active = 1;
        event_initial_write();
        current_timestamp = 0;
        // The tick is due at once, so the display starts with second 0.
        next_timestamp_clk = maincpu_clk;
        break;
    case EVENT_START_MODE_FILE_LOAD:
        if (!record_on_from_end_snapshot()) {
            return;
        }
        // Carries on counting from the length of the history that was just read.
        current_timestamp = playback_time;
        next_timestamp_clk = maincpu_clk;
        break;
    case EVENT_START_MODE_RESET:
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
        event_list_new();
        image_list_new();
        record_active = 1;
        event_initial_write();
        current_timestamp = 0;
        // The clock restarts with the reset, so ticks are counted from 0; event_reset_ack sets the
        // alarm again after the reset. The reader also starts its grid at 0 for this mode.
        next_timestamp_clk = 0;
        break;
    case EVENT_START_MODE_PLAYBACK: {
        // Everything from the next unplayed event on is cut off, and that record becomes the empty
        // one to fill. event_record_start has made sure that a playback was running, so list and
        // current exist.
        event_list_t *current = event_list->current;
        free_records(current->next);
        lib_free(current->data);
        memset(current, 0, sizeof(*current));
        // The fresh map makes an image attached from here on be embedded in full again.
        image_list_new();
        event_write_version();
        record_active = 1;
        // current_timestamp is not reset, so the display goes on from the second playback had
        // reached.
        next_timestamp_clk = maincpu_clk;
        break;
    }
    default:
        log_error(event_log, "Unknown event start mode %i", event_start_mode);
        return;
    }
    // A milestone belongs to one recording, so a new one starts without any.
    milestone_timestamp_alarm = 0;
    milestone_timestamp = 0;
    alarm_set(event_alarm, next_timestamp_clk);
}

void event_record_stop_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    // event_record_stop has already put the end event in the history, so the snapshot holds it.
    // record_active is cleared only after the file has been written.
    if (!write_end_snapshot()) {
        return;
    }
    record_active = 0;
}

void event_record_set_milestone_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    if (!write_end_snapshot()) {
        return;
    }
    // The tick and the count are saved together with the snapshot, so that a return to the
    // milestone shows the same second again.
    milestone_timestamp_alarm = next_timestamp_clk;
    milestone_timestamp = current_timestamp;
}

void event_record_reset_milestone_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    // Recording is off while the snapshot loads, so that events the loading causes are not
    // recorded; record_on_from_end_snapshot turns it on again.
    record_active = 0;
    if (!record_on_from_end_snapshot()) {
        return;
    }
    // Without a milestone the tick and the seconds count stay as they are.
    if (milestone_timestamp_alarm > 0) {
        alarm_set(event_alarm, milestone_timestamp_alarm);
        next_timestamp_clk = milestone_timestamp_alarm;
        current_timestamp = milestone_timestamp;
    }
}

// Stops at len, at 15 characters or at a NUL, whichever comes first, so the text needs no NUL of
// its own and event_version always gets one.
void copy_version(const char *text, size_t len) {
    size_t n = 0;
    while (n < len && n < event_version_max && text[n] != '\0') {
        n++;
    }
    memcpy(event_version, text, n);
    event_version[n] = '\0';
}

void event_playback_start_trap(WORD addr, void *data) {
    (void)addr;
    (void)data;
    // The CPU takes traps before a pending reset, which would undo the start state loaded
    // here (the start-up's own reset among them): wait for the reset to be taken.
    if (maincpu_int_status->global_pending_int & IK_RESET) {
        return;
    }
    playback_trap_pending = 0;
    event_version[0] = '\0';

    BYTE major = 0;
    BYTE minor = 0;
    const char *end_path = event_snapshot_path(event_end_snapshot);
    // The end snapshot is opened only for its event module; the machine's state comes from the
    // start snapshot or a reset below.
    snapshot_t *s = snapshot_open(end_path, &major, &minor, machine_name);
    if (s == nullptr) {
        ui_error("Could not open end snapshot file %s.", end_path);
        ui_display_playback(0, nullptr);
        return;
    }
    // Makes sure of an empty list even when the file has no event module, as reading then returns
    // 0 and leaves the list alone.
    event_list_new();
    if (event_snapshot_read_module(s, 1) < 0) {
        snapshot_close(s);
        ui_error("Could not find event section in end snapshot file.");
        ui_display_playback(0, nullptr);
        return;
    }
    snapshot_close(s);

    // Reading left current at the empty end record, so it goes back to the start.
    event_list->current = event_list->base;
    event_list_t *first = event_list->current;
    const char *bytes = static_cast<const char *>(first->data);
    if (first->type == EVENT_INITIAL && first->size > 0 &&
        bytes[0] == EVENT_START_MODE_FILE_SAVE) {
        // The recorded name, with its NUL, then the version text.
        const char *name_end = static_cast<const char *>(memchr(bytes + 1, '\0', first->size - 1));
        std::string recorded_name =
            name_end != nullptr ? std::string(bytes + 1, static_cast<size_t>(name_end - bytes - 1))
                                : std::string();
        if (!safe_snapshot_name(recorded_name.c_str())) {
            if (!recorded_name.empty()) {
                log_warning(event_log, "Recorded start snapshot name `%s' refused.",
                            recorded_name.c_str());
            }
            recorded_name = event_start_snapshot != nullptr ? event_start_snapshot : "";
        }
        // Copied into a string because the next event_snapshot_path call frees its result, and the
        // error message needs both paths.
        std::string tried = event_snapshot_path(recorded_name.c_str());
        if (machine_read_snapshot(tried.c_str(), 0) < 0) {
            std::string fallback = event_snapshot_path(event_start_snapshot);
            if (machine_read_snapshot(fallback.c_str(), 0) < 0) {
                ui_error("Error reading start snapshot file. Tried %s and %s", tried.c_str(),
                         fallback.c_str());
                ui_display_playback(0, nullptr);
                return;
            }
        }
        if (name_end != nullptr) {
            // The mode byte, name and NUL are skipped: for "start.zmx" the NUL is at index 10, so
            // used is 11, and of 16 bytes the last 5 are the version.
            const size_t used = static_cast<size_t>(name_end - bytes) + 1;
            copy_version(name_end + 1, first->size - used);
        }
        next_current_list();
        set_playback_alarm_for_current();
    } else if (first->type == EVENT_INITIAL && first->size > 0 &&
               bytes[0] == EVENT_START_MODE_RESET) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
        if (first->size > 1) {
            copy_version(bytes + 1, first->size - 1);
        }
        // No alarm is set here, because the clock has yet to restart; playback_reset_ack hands
        // that over to event_reset_ack.
        next_current_list();
        playback_reset_ack = 1;
    } else {
        if (machine_read_snapshot(event_snapshot_path(event_start_snapshot), 0) < 0) {
            ui_error("Error reading start snapshot file.");
            ui_display_playback(0, nullptr);
            return;
        }
        // Without a usable initial event, the first record is itself the first one to play.
        set_playback_alarm_for_current();
    }
    current_timestamp = 0;
    // Set last, so that each failure above leaves playback off.
    playback_active = 1;
    ui_display_playback(1, event_version);
}

// Whether a record read from a file is one that playback can take; reasons are logged.
bool record_fits(unsigned int type, unsigned int size, const BYTE *data) {
    // EVENT_SYNC_TEST is the highest type accepted; event_record_in_list uses the same limit.
    if (type > EVENT_SYNC_TEST) {
        log_warning(event_log, "Event of unknown type %u dropped.", type);
        return false;
    }
    long fixed = event_data_size(type);
    // A negative size means that the type has no fixed length, and only the checks below apply.
    // The playback functions get no size with the data, so a wrong one must be dropped here.
    if (fixed >= 0 && size != static_cast<unsigned long>(fixed)) {
        log_warning(event_log, "Event of type %u with %u bytes (not %ld) dropped.", type, size,
                    fixed);
        return false;
    }
    switch (type) {
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE:
        // A unit byte and a name with its NUL.
        if (size < 2 || memchr(data + 1, '\0', size - 1) == nullptr) {
            log_warning(event_log, "Detach event without its name dropped.");
            return false;
        }
        break;
    case EVENT_ATTACHIMAGE:
        // The size is tested first, which also keeps a null data pointer from being read.
        if (size < 3 || memchr(data + 2, '\0', size - 2) == nullptr) {
            log_warning(event_log, "Attach event without its name dropped.");
            return false;
        }
        // Unit 1 is the tape and 8 to 11 are the drives; playback puts the number straight into a
        // resource name.
        if (data[0] != 1 && (data[0] < 8 || data[0] > 11)) {
            log_warning(event_log, "Attach event for unit %u dropped.", data[0]);
            return false;
        }
        break;
    case EVENT_INITIAL:
        // event_snapshot_read_module reads the mode byte of each initial event it accepts, so an
        // empty one must not pass.
        if (size < 1) {
            log_warning(event_log, "Initial event without its mode dropped.");
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

} // namespace

// Returns the exact data size of a type, or -1 where it varies or is not checked. A change here
// also decides which records of existing snapshots are dropped on reading.
long event_data_size(unsigned int type) {
    switch (type) {
    case EVENT_LIST_END:
    case EVENT_OVERFLOW:
        return 0;
    case EVENT_KEYBOARD_MATRIX:
        return static_cast<long>(sizeof(int) * KBD_ROWS);
    case EVENT_KEYBOARD_RESTORE:
    case EVENT_DATASETTE:
    case EVENT_RESETCPU:
    case EVENT_KEYBOARD_DELAY:
    case EVENT_JOYSTICK_DELAY:
        return 4;
    case EVENT_JOYSTICK_VALUE:
        return JOYSTICK_NUM_VALUES;
    default:
        return -1;
    }
}

// --- start and settings ---

void event_init(void) {
    // Needs the main CPU's alarm context and clock guard, so both have to be there before this
    // runs.
    event_log = log_open("Event");
    event_alarm = alarm_new(maincpu_alarm_context, "Event", event_alarm_handler, nullptr);
    clk_guard_add_callback(maincpu_clk_guard, event_clk_overflow_callback, nullptr);
}

int event_resources_init(void) {
    if (resources_register(resources_string) < 0) {
        return -1;
    }
    if (resources_register(resources_int) < 0) {
        return -1;
    }
    return resources_register_value_sets(value_sets);
}

int event_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void event_shutdown(void) {
    lib_free(event_start_snapshot);
    lib_free(event_end_snapshot);
    lib_free(event_snapshot_dir);
    lib_free(event_snapshot_path_str);
    // Cleared pointers keep a second shutdown, or a path built later, from using freed strings.
    event_start_snapshot = event_end_snapshot = event_snapshot_dir = nullptr;
    event_snapshot_path_str = nullptr;
    if (event_list != nullptr) {
        // The records go first, as they are reachable only through the state structure.
        event_clear_list(event_list);
        lib_free(event_list);
        event_list = nullptr;
    }
    image_list_clear();
    record_active = playback_active = playback_reset_ack = playback_trap_pending = 0;
    // The alarm belongs to the main CPU's context, which frees it.
    event_alarm = nullptr;
}

// --- recording ---

void event_record_in_list(event_list_state_t *list, unsigned int type, void *data,
                          unsigned int size) {
    // Events are also taken without a recording while netplay is connected, because that layer
    // fills lists of its own.
    if (list == nullptr || list->current == nullptr || (!record_active && !network_connected()) ||
        type > EVENT_SYNC_TEST) {
        return;
    }
    switch (type) {
    case EVENT_RESETCPU:
        // The clock restarts after a reset: the next time stamp keeps its distance.
        next_timestamp_clk -= maincpu_clk;
        store_record(list, type, maincpu_clk, data, size);
        break;
    case EVENT_LIST_END:
    case EVENT_OVERFLOW:
        store_record(list, type, maincpu_clk, nullptr, 0);
        break;
    // These types are ignored here. Time stamps are rebuilt on reading, and images go through
    // event_record_attach_image, which builds their data.
    case EVENT_TIMESTAMP:
    case EVENT_ATTACHIMAGE:
    case EVENT_JOYSTICK_DELAY:
        break;
    default:
        store_record(list, type, maincpu_clk, data, size);
        break;
    }
}

void event_record(unsigned int type, void *data, unsigned int size) {
    event_record_in_list(event_list, type, data, size);
}

void event_record_attach_image(unsigned int unit, const char *filename, unsigned int read_only) {
    if (!record_active || event_list == nullptr || filename == nullptr) {
        return;
    }
    std::string data;
    data += static_cast<char>(unit);
    data += static_cast<char>(read_only);
    data += filename;
    data += '\0';
    // Only the first attachment of a name carries the image's bytes; a later one has just the
    // name, and playback_attach_image looks up the file extracted before.
    if (image_list_find(filename) == nullptr) {
        image_list_add(filename);
        FILE *f = fopen(filename, "rb");
        if (f == nullptr) {
            log_error(event_log, "Cannot open image file %s", filename);
        } else {
            std::string bytes;
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
                bytes.append(buf, n);
            }
            // The bytes are added only after the whole file has been read, so a part of an image
            // is never embedded.
            if (ferror(f)) {
                log_error(event_log, "Cannot load image file %s", filename);
            } else {
                data += bytes;
            }
            fclose(f);
        }
    }
    // Stored directly, as event_record drops this type. store_record copies the bytes, so the
    // local string may go.
    store_record(event_list, EVENT_ATTACHIMAGE, maincpu_clk, data.data(),
                 static_cast<unsigned int>(data.size()));
}

int event_record_start(void) {
    // Overwriting a playback needs one that is running. Stopping it leaves the list and its
    // position, where the trap then cuts the history.
    if (event_start_mode == EVENT_START_MODE_PLAYBACK) {
        if (!playback_active) {
            return -1;
        }
        event_playback_stop();
    }
    if (record_active) {
        return -1;
    }
    // Success means only that the trap is queued; a failure while writing or reading snapshots
    // shows up later as an error message.
    interrupt_maincpu_trigger_trap(event_record_start_trap, nullptr);
    ui_display_recording(1);
    return 0;
}

int event_record_stop(void) {
    if (!record_active) {
        return -1;
    }
    // Recorded while record_active is still set, and before the trap, so that the end snapshot
    // includes the end event.
    event_record(EVENT_LIST_END, nullptr, 0);
    interrupt_maincpu_trigger_trap(event_record_stop_trap, nullptr);
    ui_display_recording(0);
    alarm_unset(event_alarm);
    return 0;
}

int event_record_set_milestone(void) {
    if (!record_active) {
        return -1;
    }
    interrupt_maincpu_trigger_trap(event_record_set_milestone_trap, nullptr);
    return 0;
}

int event_record_reset_milestone(void) {
    // A milestone can be returned to only while recording.
    if (playback_active || !record_active) {
        return -1;
    }
    interrupt_maincpu_trigger_trap(event_record_reset_milestone_trap, nullptr);
    return 0;
}

int event_record_active(void) {
    return static_cast<int>(record_active);
}

// --- playback ---

int event_playback_start(void) {
    if (record_active || playback_active) {
        return -1;
    }
    // Set before the trap is queued, so that a reset in between leads to a new request and not to
    // a lost start.
    playback_trap_pending = 1;
    interrupt_maincpu_trigger_trap(event_playback_start_trap, nullptr);
    return 0;
}

// The history and its position are kept, as event_record_start goes on from them when it
// overwrites a playback. Returns -1 when nothing is playing.
int event_playback_stop(void) {
    if (!playback_active) {
        return -1;
    }
    playback_active = 0;
    alarm_unset(event_alarm);
    ui_display_playback(0, nullptr);
    return 0;
}

int event_playback_active(void) {
    return static_cast<int>(playback_active);
}

void event_reset_ack(void) {
    // Comes before the list check, because at the first start of playback there is no list yet.
    if (playback_trap_pending) {
        interrupt_maincpu_trigger_trap(event_playback_start_trap, nullptr);
    }
    if (event_list == nullptr || event_list->current == nullptr) {
        return;
    }
    // Playback that began with a reset can set its first alarm now that the clock runs from the
    // start again.
    if (playback_reset_ack) {
        playback_reset_ack = 0;
        set_playback_alarm_for_current();
    }
    // The alarm handler stopped on this record; only now does its successor's clock refer to the
    // restarted count.
    if (playback_active && event_list->current->type == EVENT_RESETCPU) {
        next_current_list();
        set_playback_alarm_for_current();
    }
    // next_timestamp_clk was already lowered when the reset was recorded, so it fits the new
    // clock.
    if (record_active) {
        alarm_set(event_alarm, next_timestamp_clk);
    }
}

// The list stays owned here and may be null. Its records are freed when a new recording or
// playback begins, so the pointer should not be kept.
const event_list_state_t *event_get_list(void) {
    return event_list;
}

unsigned int event_get_playback_time(void) {
    return playback_time;
}

// --- snapshot ---

int event_snapshot_write_module(snapshot_t *s, int event_mode) {
    // Without event mode no module is written, and that counts as success.
    if (event_mode == 0) {
        return 0;
    }
    snapshot_module_t *m =
        snapshot_module_create(s, "EVENT", EVENT_MODULE_MAJOR, EVENT_MODULE_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // With no list at all an empty module is still written.
    for (const event_list_t *record = event_list != nullptr ? event_list->base : nullptr;
         record != nullptr; record = record->next) {
        // Left out because reading rebuilds them from the clocks of the other events, which keeps
        // the file smaller.
        if (record->type == EVENT_TIMESTAMP) {
            continue;
        }
        if (snapshot_module_write_dword(m, record->type) < 0 ||
            snapshot_module_write_dword(m, record->clk) < 0 ||
            snapshot_module_write_dword(m, record->size) < 0 ||
            (record->size > 0 &&
             snapshot_module_write_byte_array(m, static_cast<const BYTE *>(record->data),
                                              record->size) < 0)) {
            snapshot_module_close(m);
            return -1;
        }
    }
    return snapshot_module_close(m);
}

int event_snapshot_read_module(snapshot_t *s, int event_mode) {
    if (event_mode == 0) {
        return 0;
    }
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "EVENT", &major, &minor);
    // A snapshot without the module is no error, and the present list is left as it was.
    if (m == nullptr) {
        return 0;
    }
    if (major != EVENT_MODULE_MAJOR) {
        log_error(event_log, "EVENT: Snapshot module version (%d.%d) not supported.", major, minor);
        snapshot_module_close(m);
        return -1;
    }
    event_list_new();
    image_list_new();
    image_number = 0;
    playback_time = 0;

    // The grid of one-second time stamps, in 64 bits so that no forged clock wraps it.
    unsigned long long next_ts = 0;
    bool grid_set = false;
    unsigned long timestamps = 0;
    // At least 1, or the loop below would never move its grid on.
    const unsigned long long cycles_per_second =
        static_cast<unsigned long long>(std::max(1L, machine_get_cycles_per_second()));
    auto insert_timestamps_before = [&](unsigned long long clk) {
        // Adds a stamp for each second that begins before clk. With the grid at 0, 1,000,000
        // cycles a second and an event at 2,500,000, stamps go in at 0, 1,000,000 and 2,000,000,
        // and the grid stands at 3,000,000. False means that the limit was passed.
        while (clk > next_ts) {
            if (++timestamps > timestamps_max) {
                return false;
            }
            append_read_record(event_list, EVENT_TIMESTAMP, static_cast<CLOCK>(next_ts), nullptr, 0);
            next_ts += cycles_per_second;
        }
        return true;
    };

    for (;;) {
        DWORD type = 0;
        DWORD clk = 0;
        DWORD size = 0;
        if (snapshot_module_read_dword(m, &type) < 0 || snapshot_module_read_dword(m, &clk) < 0 ||
            snapshot_module_read_dword(m, &size) < 0) {
            // The records read so far stay in the list, which owns them; the next event_list_new
            // frees them.
            snapshot_module_close(m);
            return -1;
        }
        // The size is checked against what the module still holds before anything is made.
        if (size > snapshot_module_bytes_left(m)) {
            log_error(event_log, "Event of %u bytes runs past the end of the history.", size);
            snapshot_module_close(m);
            return -1;
        }
        BYTE *data = nullptr;
        if (size > 0) {
            data = static_cast<BYTE *>(lib_malloc(size));
            if (snapshot_module_read_byte_array(m, data, size) < 0) {
                lib_free(data);
                snapshot_module_close(m);
                return -1;
            }
        }
        // Unusable records are skipped and reading goes on. Stored time stamps go too, or they
        // would be counted twice.
        if (type == EVENT_TIMESTAMP || !record_fits(type, size, data)) {
            lib_free(data);
            continue;
        }
        // The grid begins at the first record kept, so the clocks before the recording add no
        // seconds.
        if (!grid_set) {
            next_ts = clk;
            grid_set = true;
        }
        if (type != EVENT_INITIAL) {
            bool fits = insert_timestamps_before(clk);
            // The grid is first filled up to the clock's highest value, then lowered by what the
            // guard subtracts, so the seconds run on across the overflow.
            if (fits && type == EVENT_OVERFLOW && maincpu_clk_guard != nullptr) {
                const CLOCK sub = clk_guard_clock_sub(maincpu_clk_guard);
                fits = insert_timestamps_before(maincpu_clk_guard->clk_max_value);
                next_ts = next_ts > sub ? next_ts - sub : 0;
            }
            if (!fits) {
                log_error(event_log, "Event history longer than %lu seconds refused.",
                          timestamps_max);
                lib_free(data);
                snapshot_module_close(m);
                return -1;
            }
        } else {
            // The mode byte can be read because record_fits refuses an empty initial event. A
            // reset start counts from 0, as the recording did.
            next_ts = data[0] == EVENT_START_MODE_RESET ? 0 : clk;
        }
        // From here on the list owns data, so the error paths above must free it and nothing after
        // this may.
        append_read_record(event_list, type, clk, data, size);
        // Mirrors the recording side: with the grid at 3,000,000 and a reset at 2,500,000, the
        // next second begins at 500,000 on the restarted clock.
        if (type == EVENT_RESETCPU) {
            next_ts = next_ts > clk ? next_ts - clk : 0;
        }
        // Reading ends with the end event, even when more bytes follow in the module.
        if (type == EVENT_LIST_END) {
            break;
        }
    }
    // The first stamp marks second 0, so three stamps mean a length of 2 seconds.
    playback_time = timestamps > 0 ? static_cast<unsigned int>(timestamps - 1) : 0;
    return snapshot_module_close(m);
}

// --- lists of the netplay layer ---

void event_register_event_list(event_list_state_t *list) {
    // Overwrites the pointers without freeing, so a list already in use has to go through
    // event_clear_list first.
    list->base = new_record();
    list->current = list->base;
}

// Frees the records but not the structure, which belongs to the caller. The list needs
// event_register_event_list before it can be filled again.
void event_clear_list(event_list_state_t *list) {
    if (list == nullptr) {
        return;
    }
    free_records(list->base);
    list->base = nullptr;
    list->current = nullptr;
}

void event_playback_event_list(event_list_state_t *list) {
    if (list == nullptr) {
        return;
    }
    // Plays the whole list at once, without the alarm and without looking at the clocks. Neither
    // current nor the records are changed, so the list stays the caller's to clear.
    for (event_list_t *record = list->base; record != nullptr && record->type != EVENT_LIST_END;
         record = record->next) {
        int delay = 0;
        // The delay is copied out of the record's bytes; it stays 0 when the record is too short
        // to hold one.
        if ((record->type == EVENT_KEYBOARD_DELAY || record->type == EVENT_JOYSTICK_DELAY) &&
            record->size >= sizeof(delay)) {
            memcpy(&delay, record->data, sizeof(delay));
        }
        switch (record->type) {
        case EVENT_KEYBOARD_MATRIX:
            keyboard_event_delayed_playback(record->data);
            break;
        case EVENT_KEYBOARD_RESTORE:
            keyboard_restore_event_playback(0, record->data);
            break;
        case EVENT_JOYSTICK_VALUE:
            joystick_event_delayed_playback(record->data);
            break;
        case EVENT_DATASETTE:
            datasette_event_playback(0, record->data);
            break;
        case EVENT_RESETCPU:
            machine_reset_event_playback(0, record->data);
            break;
        case EVENT_KEYBOARD_DELAY:
            keyboard_register_delay(static_cast<unsigned int>(delay));
            break;
        case EVENT_JOYSTICK_DELAY:
            joystick_register_delay(static_cast<unsigned int>(delay));
            break;
        // Has no effect on the machine; listing it keeps it from being logged as unknown.
        case EVENT_SYNC_TEST:
            break;
        default:
            log_error(event_log, "Unknow event type %i.", record->type);
            break;
        }
    }
}

int event_network_start(void) {
    return 0;
}

int event_network_stop(void) {
    return 0;
}
