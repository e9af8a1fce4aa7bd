// Image files of the RAM expansions. A file that exists is either loaded whole or left
// exactly as it is; only a missing file is created. Write-backs go to a temporary file
// that replaces the image once complete.
#include "c64/ramimage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util.h"

namespace {

// The whole file into ram, which it must fill exactly.
bool read_exact(const char *filename, BYTE *ram, size_t size) {
    FILE *f = std::fopen(filename, "rb");
    if (f == nullptr) {
        return false;
    }
    struct stat st;
    // Type and size are tested before ram is touched. The final fgetc catches a file that has
    // grown since its size was taken.
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<unsigned long long>(st.st_size) == size &&
              std::fread(ram, 1, size, f) == size && std::fgetc(f) == EOF;
    std::fclose(f);
    return ok;
}

// write may accept only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated; other errors give up.
bool write_all(int fd, const BYTE *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A symbolic link stays a link: the file it names is replaced.
std::string resolved_target(const char *filename) {
    // realpath fails for a file that does not exist yet, and the name is then used as given.
    char *real = realpath(filename, nullptr);
    if (real == nullptr) {
        return filename;
    }
    std::string target = real;
    std::free(real);
    return target;
}

int write_replacing(const char *filename, const BYTE *ram, size_t size) {
    const std::string target = resolved_target(filename);
    // The temporary file sits beside the target, so rename stays within one directory and can
    // replace the image in one step.
    std::string tmp = target + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    // mkstemp creates a file only its owner can use, so the mode of the old image is carried over.
    if (stat(target.c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
    } else {
        // The umask can only be read by setting it, so it is put back at once. A new image gets
        // the usual mode: 0666 with a mask of 022 gives 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    bool ok = write_all(fd, ram, size);
    // close can report a late write error, so it counts towards success and comes before the
    // rename.
    if (close(fd) != 0) {
        ok = false;
    }
    // On failure only the temporary file is removed; the old image is untouched.
    if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

} // namespace

int ramimage_load(log_t log, const char *unit, const char *filename, BYTE *ram, size_t size) {
    struct stat st;
    // Only ENOENT counts as missing. A file that cannot be examined for another reason is treated
    // as existing and is therefore not replaced.
    const bool missing = stat(filename, &st) != 0 && errno == ENOENT;
    if (!missing) {
        if (read_exact(filename, ram, size)) {
            log_message(log, "Reading %s image %s.", unit, filename);
            return RAMIMAGE_LOADED;
        }
        // A failed read may have filled part of the RAM, so the unit starts from zeros instead.
        std::memset(ram, 0, size);
        log_error(log, "Reading %s image %s failed.", unit, filename);
        log_error(log,
                  "The image must be a file of %lu bytes; it stays as it is and the unit "
                  "runs without it.",
                  static_cast<unsigned long>(size));
        return RAMIMAGE_KEPT;
    }
    // The new file receives the current contents of ram, so the caller must have filled it
    // beforehand.
    if (write_replacing(filename, ram, size) < 0) {
        log_error(log, "Creating %s image %s failed.", unit, filename);
        return RAMIMAGE_FAILED;
    }
    log_message(log, "Creating %s image %s.", unit, filename);
    return RAMIMAGE_CREATED;
}

int ramimage_save(log_t log, const char *unit, const char *filename, const BYTE *ram, size_t size) {
    if (write_replacing(filename, ram, size) < 0) {
        log_error(log, "Writing %s image %s failed.", unit, filename);
        return -1;
    }
    log_message(log, "Writing %s image %s.", unit, filename);
    return 0;
}

// Switches the unit off without calling deactivate, so nothing is written back and the step cannot
// be refused.
void ramimage_switch_off(const ramimage_unit_s &unit) {
    unit.release_ram();
    if (*unit.enabled) {
        c64export_remove(unit.export_res);
        *unit.enabled = 0;
        // The enabled flag is cleared first because a memory-map rebuild set off by the lines may
        // look at it.
        if (unit.lines != nullptr) {
            unit.lines(0);
        }
    }
}

int ramimage_set_enabled(const ramimage_unit_s &unit, resource_value_t v) {
    const int val = v ? 1 : 0;
    if (val == *unit.enabled) {
        return 0;
    }
    if (val) {
        // The query comes before activation, so a refused unit neither reads nor creates an image.
        if (c64export_query(unit.export_res) < 0) {
            return -1;
        }
        // RAM that is already there is kept, so its contents are not replaced from the file.
        if (*unit.ram == nullptr && unit.activate() < 0) {
            unit.release_ram();
            return -1;
        }
        if (c64export_add(unit.export_res) < 0) {
            unit.release_ram();
            return -1;
        }
    } else {
        // When the write-back fails, the unit stays enabled with its export entry and flag
        // unchanged.
        if (unit.deactivate() < 0) {
            return -1;
        }
        c64export_remove(unit.export_res);
    }
    *unit.enabled = val;
    if (unit.lines != nullptr) {
        unit.lines(val);
    }
    return 0;
}

int ramimage_set_size(const ramimage_unit_s &unit, resource_value_t v, int *size_kb,
                      unsigned int *size, bool (*known)(long kb), log_t log, const char *name) {
    const long kb = static_cast<long>(v);
    if (kb == *size_kb) {
        return 0;
    }
    if (!known(kb)) {
        log_error(log, "Unknown %s size %ld.", name, kb);
        return -1;
    }
    // Both values change together inside the callback, which leaves the moment to ramimage_change.
    // 128 KB becomes 131,072 bytes.
    return ramimage_change(unit, [&] {
        *size_kb = static_cast<int>(kb);
        *size = static_cast<unsigned int>(kb) << 10;
    });
}

int ramimage_set_filename(const ramimage_unit_s &unit, char **filename, resource_value_t v) {
    const char *name = reinterpret_cast<const char *>(v);
    if (name == nullptr) {
        name = "";
    }
    // A name that is still null never counts as equal, so even an empty first value gets stored.
    if (*filename != nullptr && std::strcmp(name, *filename) == 0) {
        return 0;
    }
    return ramimage_change(unit, [&] { util_string_set(filename, name); });
}
