// Stand-in tape unit: remembers the attached tape image's name. The TAP/T64
// readers and the tape traps come with the storage layers.
#include "tape.h"

#include "lib.h"
#include "log.h"
#include "util.h"

namespace {

char *tape_image_name = NULL;

} // namespace

int tape_init(const tape_init_t *init) {
    (void)init;
    return 0;
}

void tape_shutdown(void) {
    lib_free(tape_image_name);
    tape_image_name = NULL;
}

int tape_image_attach(unsigned int unit, const char *name) {
    if (unit != 1 || util_check_null_string(name)) {
        return -1;
    }
    if (!util_file_exists(name)) {
        log_error(LOG_DEFAULT, "Cannot open file `%s'.", name);
        return -1;
    }
    util_string_set(&tape_image_name, name);
    return 0;
}

int tape_image_detach_internal(unsigned int unit) {
    if (unit != 1) {
        return -1;
    }
    tape_shutdown();
    return 0;
}

void tape_image_event_playback(unsigned int unit, const char *filename) {
    if (filename == NULL || filename[0] == '\0') {
        tape_image_detach_internal(unit);
    } else {
        tape_image_attach(unit, filename);
    }
}

// Without a tape image the traps leave the Kernal to do its own work.
int tape_find_header_trap(void) {
    return 0;
}

int tape_receive_trap(void) {
    return 0;
}

// No tape module is written; reading finds none to restore.
int tape_snapshot_write_module(struct snapshot_s *s, int save_image) {
    (void)s;
    (void)save_image;
    return 0;
}

int tape_snapshot_read_module(struct snapshot_s *s) {
    (void)s;
    return 0;
}
