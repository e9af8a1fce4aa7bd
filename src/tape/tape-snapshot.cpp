// The tape unit's snapshot modules: "TAPIMAGE" carries the attached TAP file itself, "TAPE"
// the image's kind and the deck's place on it; the datasette's own module follows.
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "archdep.h"
#include "datasette.h"
#include "lib.h"
#include "log.h"
#include "snapshot.h"
#include "tape/tap.h"
#include "tape/tape-internal.h"
#include "tape/tape.h"

namespace {

constexpr BYTE TAPE_SNAP_MAJOR = 1;
constexpr BYTE TAPE_SNAP_MINOR = 0;
constexpr BYTE TAPIMAGE_SNAP_MAJOR = 1;
constexpr BYTE TAPIMAGE_SNAP_MINOR = 0;

// The file a snapshot's TAP image was written to; it lives while that image is attached.
char *temporary_image_name = nullptr;

// The image structure stays allocated after a detach, which sets its name to null, so a non-null
// name and not a non-null pointer tells that a tape is in the deck.
bool tape_attached(void) {
    return tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr;
}

// Copies the attached file byte for byte through the handle the TAP layer already holds open. The
// caller must have checked that the type is TAP, because data is cast here without a test. The
// module holds a dword with the length, then that many raw bytes, and the reader insists on
// exactly this layout.
int tape_snapshot_write_tapimage_module(snapshot_t *s) {
    tap_t *tap = static_cast<tap_t *>(tape_image_dev1->data);
    FILE *fd = tap->fd;
    if (fd == nullptr) {
        log_error(LOG_DEFAULT, "Cannot open tapfile for reading");
        return -1;
    }
    // The handle belongs to the attached image, so its position is remembered here and put back
    // after the copy, or when the module cannot be created.
    const long pos = std::ftell(fd);
    if (std::fseek(fd, 0, SEEK_END) != 0) {
        log_error(LOG_DEFAULT, "Cannot move to end of tapfile");
        return -1;
    }
    // The position at the end of the file is its full length, TAP header included, so the reader
    // can rebuild a complete file from it.
    const long length = std::ftell(fd);

    snapshot_module_t *m =
        snapshot_module_create(s, "TAPIMAGE", TAPIMAGE_SNAP_MAJOR, TAPIMAGE_SNAP_MINOR);
    if (m == nullptr) {
        std::fseek(fd, pos, SEEK_SET);
        return -1;
    }
    if (snapshot_module_write_dword(m, static_cast<DWORD>(length)) < 0) {
        log_error(LOG_DEFAULT, "Cannot write size of tap image");
    }
    int result = 0;
    if (std::fseek(fd, 0, SEEK_SET) != 0) {
        log_error(LOG_DEFAULT, "Cannot move to beginning of tapfile");
        result = -1;
    }
    BYTE buffer[256];
    for (long left = length; result == 0 && left > 0;) {
        // The last piece may be shorter: a file of 600 bytes goes out as 256, 256 and 88.
        const size_t piece = left > 256 ? 256 : static_cast<size_t>(left);
        // A short read counts as a failure, since the length already written promises more bytes
        // than would follow.
        if (std::fread(buffer, 1, piece, fd) != piece ||
            snapshot_module_write_byte_array(m, buffer, static_cast<unsigned int>(piece)) < 0) {
            log_error(LOG_DEFAULT, "Cannot write tap image");
            result = -1;
        }
        left -= static_cast<long>(piece);
    }
    std::fseek(fd, pos, SEEK_SET);
    if (snapshot_module_close(m) < 0) {
        result = -1;
    }
    return result;
}

// The TAP image in "TAPIMAGE" goes to a fresh temporary file, which is then attached.
// 1 when there was no such module, 0 when it was attached, -1 on failure.
int tape_snapshot_read_tapimage_module(snapshot_t *s) {
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, "TAPIMAGE", &major, &minor);
    if (m == nullptr) {
        return 1;
    }
    if (major > TAPIMAGE_SNAP_MAJOR ||
        (major == TAPIMAGE_SNAP_MAJOR && minor > TAPIMAGE_SNAP_MINOR)) {
        log_error(LOG_DEFAULT, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  TAPIMAGE_SNAP_MAJOR, TAPIMAGE_SNAP_MINOR);
    }
    DWORD length = 0;
    // The module's size counts its own header. A size smaller than the header gives 0 here, where
    // the unsigned subtraction would wrap to a huge number.
    const DWORD data_size = m->size >= static_cast<DWORD>(SNAPSHOT_MODULE_HEADER_SIZE)
                                ? m->size - SNAPSHOT_MODULE_HEADER_SIZE
                                : 0;
    // The stored length must account for the whole module: with 604 bytes after the header, 4 are
    // the length field and the length has to be 600. Testing for less than 4 first keeps data_size
    // - 4 from wrapping.
    if (snapshot_module_read_dword(m, &length) < 0 || data_size < 4 || length != data_size - 4) {
        log_error(LOG_DEFAULT, "Snapshot's tap image length does not match its module.");
        snapshot_module_close(m);
        return -1;
    }

    char *name = archdep_tmpnam();
    if (name == nullptr) {
        log_error(LOG_DEFAULT, "Could not create temporary filename");
        snapshot_module_close(m);
        return -1;
    }
    // The name was created exclusively; a link put in its place is not followed.
    const int fdn = open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both. If it fails, the
    // descriptor is still open and is closed separately below.
    FILE *fd = fdn >= 0 ? fdopen(fdn, "wb") : nullptr;
    if (fd == nullptr) {
        if (fdn >= 0) {
            close(fdn);
        }
        log_error(LOG_DEFAULT, "Could not create temporary file");
        log_error(LOG_DEFAULT, "filename=%s", name);
        unlink(name);
        lib_free(name);
        snapshot_module_close(m);
        return -1;
    }
    bool ok = true;
    BYTE buffer[256];
    for (DWORD left = length; ok && left > 0;) {
        const unsigned int piece = left > 256 ? 256 : static_cast<unsigned int>(left);
        ok = snapshot_module_read_byte_array(m, buffer, piece) == 0 &&
             std::fwrite(buffer, 1, piece, fd) == piece;
        left -= piece;
    }
    // fclose stands first so that it runs even after a failed copy. Its result matters too,
    // because buffered bytes may only reach the disk here, and the file has to be complete before
    // the attach opens it.
    ok = std::fclose(fd) == 0 && ok;
    snapshot_module_close(m);
    if (!ok) {
        log_error(LOG_DEFAULT, "Could not create temporary file");
        log_error(LOG_DEFAULT, "filename=%s", name);
        unlink(name);
        lib_free(name);
        return -1;
    }
    // The attach makes its own copy of the name, so this one is still owned here: it is freed on
    // failure and kept for the later unlink on success.
    if (tape_image_attach_internal(1, name) < 0) {
        unlink(name);
        lib_free(name);
        return -1;
    }
    // Set only now: the attach's own detach removes the file of an earlier snapshot.
    temporary_image_name = name;
    return 0;
}

// The order and width of these writes are the file format, and tape_snapshot_read_tap_fields must
// read the same sequence. The chain stops at the first failing write.
int tape_snapshot_write_tap_fields(snapshot_module_t *m, const tap_t *tap) {
    return snapshot_module_write_dword(m, static_cast<DWORD>(tap->size)) < 0 ||
                   snapshot_module_write_byte(m, static_cast<BYTE>(tap->version)) < 0 ||
                   snapshot_module_write_byte(m, static_cast<BYTE>(tap->system)) < 0 ||
                   snapshot_module_write_dword(
                       m, static_cast<DWORD>(tap->current_file_seek_position)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->offset)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->cycle_counter)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->cycle_counter_total)) <
                       0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->counter)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->mode)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->read_only)) < 0 ||
                   snapshot_module_write_dword(m, static_cast<DWORD>(tap->has_changed)) < 0
               ? -1
               : 0;
}

// Everything is read into locals and checked before the first store, so a snapshot that is refused
// leaves the attached tap unchanged.
int tape_snapshot_read_tap_fields(snapshot_module_t *m, tap_t *tap) {
    DWORD size, position, offset, cycle_counter, cycle_counter_total, counter, mode, read_only,
        has_changed;
    BYTE version, system;
    if (snapshot_module_read_dword(m, &size) < 0 || snapshot_module_read_byte(m, &version) < 0 ||
        snapshot_module_read_byte(m, &system) < 0 || snapshot_module_read_dword(m, &position) < 0 ||
        snapshot_module_read_dword(m, &offset) < 0 ||
        snapshot_module_read_dword(m, &cycle_counter) < 0 ||
        snapshot_module_read_dword(m, &cycle_counter_total) < 0 ||
        snapshot_module_read_dword(m, &counter) < 0 || snapshot_module_read_dword(m, &mode) < 0 ||
        snapshot_module_read_dword(m, &read_only) < 0 ||
        snapshot_module_read_dword(m, &has_changed) < 0) {
        log_error(LOG_DEFAULT, "Cannot read the tape snapshot.");
        return -1;
    }
    // These four values describe the image and are only compared, not restored: a position saved
    // for one tape means nothing on a tape of another size or layout.
    if (size != static_cast<DWORD>(tap->size) || version != tap->version || system != tap->system ||
        offset != static_cast<DWORD>(tap->offset)) {
        log_error(LOG_DEFAULT, "Tape snapshot does not match the attached TAP image.");
        return -1;
    }
    // The values are unsigned, so one upper bound also catches negative ones: a saved -1 arrives
    // as 0xffffffff. A position equal to size is accepted and means the end of the pulse data.
    // Record mode is refused when the attached image is read-only, whatever the snapshot's own
    // flag says.
    if (position > size || mode > DATASETTE_MODE_RECORD || counter > 999 ||
        cycle_counter > 0x7fffffff || cycle_counter_total > 0x7fffffff || has_changed > 1 ||
        read_only > 1 || (mode == DATASETTE_MODE_RECORD && tap->read_only)) {
        log_error(LOG_DEFAULT, "Tape snapshot holds values out of range.");
        return -1;
    }
    tap->current_file_seek_position = static_cast<long>(position);
    tap->cycle_counter = static_cast<long>(cycle_counter);
    tap->cycle_counter_total = static_cast<long>(cycle_counter_total);
    tap->counter = static_cast<int>(counter);
    tap->mode = static_cast<int>(mode);
    // The flag is merged rather than overwritten: if the attached tap has already changed, a 0 in
    // the snapshot does not clear that.
    tap->has_changed = tap->has_changed || has_changed;
    return 0;
}

} // namespace

// Called from every detach of an attached image and from shutdown. It does nothing when no
// snapshot image is in use, and resetting the pointer lets it be called repeatedly.
void tape_snapshot_remove_temporary_image(void) {
    if (temporary_image_name != nullptr) {
        unlink(temporary_image_name);
        lib_free(temporary_image_name);
        temporary_image_name = nullptr;
    }
}

// An empty deck writes no module at all, not even the datasette's, and the reader takes a missing
// "TAPE" module to mean just that.
int tape_snapshot_write_module(snapshot_t *s, int save_image) {
    if (!tape_attached()) {
        return 0;
    }
    // The image travels along only on request and only for TAP. For a T64 image, or without
    // save_image, a matching tape has to be attached already when the snapshot is read.
    if (save_image && tape_image_dev1->type == TAPE_TYPE_TAP &&
        tape_snapshot_write_tapimage_module(s) < 0) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, "TAPE", TAPE_SNAP_MAJOR, TAPE_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The type byte tells the reader whether TAP fields follow, so it has to come before them.
    if (snapshot_module_write_byte(m, static_cast<BYTE>(tape_image_dev1->read_only)) < 0 ||
        snapshot_module_write_byte(m, static_cast<BYTE>(tape_image_dev1->type)) < 0 ||
        (tape_image_dev1->type == TAPE_TYPE_TAP &&
         tape_snapshot_write_tap_fields(m, static_cast<const tap_t *>(tape_image_dev1->data)) <
             0)) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return datasette_write_snapshot(s);
}

// The image goes in first because the fields in "TAPE" are checked against the attached tap and
// stored in it. A result of 1, no image in the snapshot, is no error: the tape already in the deck
// is then used.
int tape_snapshot_read_module(snapshot_t *s) {
    if (tape_snapshot_read_tapimage_module(s) < 0) {
        return -1;
    }
    BYTE major, minor;
    snapshot_module_t *m = snapshot_module_open(s, "TAPE", &major, &minor);
    // The deck was empty when the snapshot was written, so it is emptied now. The datasette's
    // module is not looked for, as the writer leaves it out in this case.
    if (m == nullptr) {
        tape_image_detach_internal(1);
        return 0;
    }
    BYTE read_only, type;
    if (snapshot_module_read_byte(m, &read_only) < 0 || snapshot_module_read_byte(m, &type) < 0) {
        log_error(LOG_DEFAULT, "Cannot read the tape snapshot.");
        snapshot_module_close(m);
        return -1;
    }
    // This has to precede the cast of data below, which is valid only if the attached image really
    // has the type named in the snapshot.
    if (!tape_attached() || type != tape_image_dev1->type) {
        log_error(LOG_DEFAULT, "No tape image attached or type not correct.");
        snapshot_module_close(m);
        return -1;
    }
    if (type == TAPE_TYPE_TAP &&
        tape_snapshot_read_tap_fields(m, static_cast<tap_t *>(tape_image_dev1->data)) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // The datasette's module comes last, when the tap's position, counters and mode are already in
    // place.
    return datasette_read_snapshot(s);
}
