// The system files of the dot-matrix drivers: character ROMs and their palette.

#include <cstdio>
#include <vector>

#include "lib.h"
#include "log.h"
#include "palette.h"
#include "printerdrv/printerdrv.h"
#include "sysfile.h"
#include "util.h"

// Reads through a buffer, so a failed seek or short read leaves dest untouched.
int printerdrv_load_sysfile(const char *name, BYTE *dest, unsigned int size) {
    char *path = nullptr;
    FILE *f = sysfile_open(name, &path, "rb");
    if (f == nullptr) {
        return -1;
    }
    const size_t length = util_file_length(f);
    int result = -1;
    // For a size of 4096, a file of 4096 bytes is read from offset 0 and one of 4098 from offset
    // 2.
    if (length == size || length == size + 2) {
        std::vector<BYTE> buf(size);
        if (fseek(f, length == size ? 0 : 2, SEEK_SET) == 0 &&
            fread(buf.data(), 1, size, f) == size) {
            std::copy(buf.begin(), buf.end(), dest);
            result = 0;
        }
    } else {
        log_error(LOG_DEFAULT, "`%s' has %lu bytes; %u expected.", path,
                  static_cast<unsigned long>(length), size);
    }
    fclose(f);
    lib_free(path);
    return result;
}

int printerdrv_palette_make(palette_t **palette, log_t log) {
    // A palette from an earlier call is kept and only loaded again.
    if (*palette == nullptr) {
        static const char *names[] = {"Black", "White"};
        *palette = palette_create(2, names);
        if (*palette == nullptr) {
            return -1;
        }
        // Set before loading, so the caller has usable colours even when the file fails and -1 is
        // returned.
        palette_set_entry(*palette, 0, 0, 0, 0, 0);
        palette_set_entry(*palette, 1, 255, 255, 255, 0);
    }
    static const char *const file_name = "mps803.zcr";
    if (palette_load(file_name, *palette) < 0) {
        log_error(log, "Cannot load palette file `%s'.", file_name);
        return -1;
    }
    return 0;
}
