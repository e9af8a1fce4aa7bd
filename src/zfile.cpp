// Compressed-file access: the list of open streams, the ways of unpacking a
// named file into a temporary file, and packing it back on close.
#include "zfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <zlib.h>

#include "archdep.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"

namespace {

struct zfile_s {
    char *tmp_name;  // absolute path of the unpacked copy, NULL for a direct open
    char *orig_name; // absolute path of the file the caller named
    int write_mode;
    FILE *stream; // NULL once closed by a zfclose whose packing failed
    FILE *fd;
    compression_type type;
    struct zfile_s *prev;
    struct zfile_s *next;
    zfile_action_t action;
    char *request_string;
};
typedef struct zfile_s zfile_t;

// An archive program: how to list and extract, and whether it reads "--" as
// the end of its options (so a member name is never taken for an option).
struct valid_archives_s {
    const char *program;
    const char *listopts;
    const char *extractopts;
    const char *extension;
    const char *search;
    bool end_of_options;
};
typedef struct valid_archives_s valid_archives_t;

constexpr valid_archives_t valid_archives[] = {
    {"unzip", "-l", "-p", ".zip", "Name", false},
    {"lha", "lv", "pq", ".lzh", nullptr, false},
    {"lha", "lv", "pq", ".lha", nullptr, false},
    {"gtar", "-tf", "-xOf", ".tar", nullptr, true},
    {"tar", "-tf", "-xOf", ".tar", nullptr, true},
    {"gtar", "-ztf", "-zxOf", ".tar.gz", nullptr, true},
    {"tar", "-ztf", "-zxOf", ".tar.gz", nullptr, true},
    {"gtar", "-ztf", "-zxOf", ".tgz", nullptr, true},
    {"tar", "-ztf", "-zxOf", ".tgz", nullptr, true},
    {"zoo", "lf1q", "xpq", ".zoo", nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, nullptr, false},
};

constexpr const char *extensions[] = {".d64", ".d71", ".d80", ".d81", ".d82", ".g64", ".g41",
                                      ".zdi", ".dsk", ".t64", ".p00", ".prg", ".lnx", ".tap"};

zfile_t *zfile_list = nullptr;
bool zinit_done = false;
log_t zlog = LOG_ERR;

void zinit(void) {
    zlog = log_open("ZFile");
    zfile_list = nullptr;
    zinit_done = true;
}

bool ends_with_nocase(const char *name, const char *ext, bool longer_required) {
    const size_t l = std::strlen(name);
    const size_t e = std::strlen(ext);
    if (longer_required ? l <= e : l < e) {
        return false;
    }
    return strcasecmp(name + l - e, ext) == 0;
}

bool is_zipcode_name(const char *name) {
    return name[0] >= '1' && name[0] <= '4' && name[1] == '!';
}

// A fresh temporary file (created exclusively), as an absolute path.
char *zfile_tmpnam(void) {
    char *rel = archdep_tmpnam();
    if (rel == nullptr) {
        log_error(zlog, "Cannot create a temporary file: %s", std::strerror(errno));
        return nullptr;
    }
    char *abs = nullptr;
    archdep_expand_path(&abs, rel);
    lib_free(rel);
    return abs;
}

void zfile_remove_tmp(char *tmp_name) {
    if (tmp_name != nullptr) {
        ioutil_remove(tmp_name);
        lib_free(tmp_name);
    }
}

int zfile_spawn(const char *program, const std::vector<const char *> &args,
                const char *stdout_redir) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const char *a : args) {
        argv.push_back(const_cast<char *>(a));
    }
    argv.push_back(nullptr);
    return archdep_spawn(program, argv.data(), stdout_redir, nullptr);
}

// A fresh temporary file that run(tmp_name) fills by a helper program; NULL (and no
// file left behind) when there is none or the program fails.
template <typename Run> char *unpack_to_tmp(Run run) {
    char *tmp_name = zfile_tmpnam();
    if (tmp_name == nullptr) {
        return nullptr;
    }
    if (run(tmp_name) != 0) {
        zfile_remove_tmp(tmp_name);
        return nullptr;
    }
    return tmp_name;
}

// Finds the wanted member in an archive listing: the first candidate that is a
// Zipcode name or ends in a member extension. Returns a new string or NULL.
char *zfile_scan_listing(FILE *fd, const char *search) {
    char line[1024];
    bool found_header = search == nullptr;
    size_t column = 0;

    while (std::fgets(line, sizeof(line), fd) != nullptr) {
        size_t len = std::strlen(line);
        if (!found_header) {
            // Column where the last occurrence of the search word starts.
            const size_t sl = std::strlen(search);
            bool hit = false;
            for (size_t i = 0; i + sl <= len; i++) {
                if (strncasecmp(line + i, search, sl) == 0) {
                    column = i;
                    hit = true;
                }
            }
            if (hit) {
                found_header = true;
            }
            continue;
        }
        if (len > 0 && line[len - 1] == '\n') {
            len--;
        }
        // Every prefix from the longest down; the candidate starts at the column.
        for (size_t p = len + 1; p-- > 0;) {
            if (p < column) {
                break;
            }
            const size_t clen = p - column;
            const char *cand = line + column;
            if (clen >= 3 && is_zipcode_name(cand)) {
                return lib_stralloc(std::string(cand, clen).c_str());
            }
            for (const char *ext : extensions) {
                const size_t el = std::strlen(ext);
                if (p >= column + el && strncasecmp(line + p - el, ext, el) == 0) {
                    return lib_stralloc(std::string(cand, clen).c_str());
                }
            }
        }
    }
    return nullptr;
}

enum class try_result { none, found, refused };

// A format that is only ever unpacked: opening it for writing is refused.
char *refuse_writing(try_result *result) {
    *result = try_result::refused;
    errno = EACCES;
    return nullptr;
}

// Archives: list with each matching program, pick the member, extract it to
// standard output.
char *try_uncompress_archive(const char *name, int write_mode, try_result *result) {
    for (const valid_archives_t *row = valid_archives; row->program != nullptr; row++) {
        if (!ends_with_nocase(name, row->extension, true)) {
            continue;
        }
        char *tmp_name = zfile_tmpnam();
        if (tmp_name == nullptr) {
            return nullptr;
        }
        if (zfile_spawn(row->program, {row->listopts, name}, tmp_name) != 0) {
            zfile_remove_tmp(tmp_name);
            continue;
        }
        FILE *fd = std::fopen(tmp_name, "r");
        if (fd == nullptr) {
            zfile_remove_tmp(tmp_name);
            continue;
        }
        char *member = zfile_scan_listing(fd, row->search);
        std::fclose(fd);

        // The extraction reuses the temporary file (still ours), so no other
        // name is ever created non-exclusively.
        if (member == nullptr) {
            log_message(zlog, "No usable member in archive `%s' listed by %s.", name, row->program);
            zfile_remove_tmp(tmp_name);
            continue;
        }
        // The member name comes from the file: never let it pass for an option.
        if (member[0] == '-') {
            log_error(zlog, "Refusing archive member `%s' of `%s': the name starts with `-'.",
                      member, name);
            lib_free(member);
            zfile_remove_tmp(tmp_name);
            continue;
        }
        if (write_mode) {
            lib_free(member);
            zfile_remove_tmp(tmp_name);
            return refuse_writing(result);
        }

        // A Zipcode set is extracted as its four parts, 1! to 4!, in order.
        std::vector<const char *> extract = {row->extractopts, name};
        if (row->end_of_options) {
            extract.push_back("--");
        }
        std::string parts[4];
        if (is_zipcode_name(member)) {
            for (int i = 0; i < 4; i++) {
                parts[i] = member;
                parts[i][0] = static_cast<char>('1' + i);
                extract.push_back(parts[i].c_str());
            }
        } else {
            extract.push_back(member);
        }
        const int status = zfile_spawn(row->program, extract, tmp_name);
        lib_free(member);
        if (status != 0) {
            zfile_remove_tmp(tmp_name);
            continue;
        }
        *result = try_result::found;
        return tmp_name;
    }
    return nullptr;
}

// Gzip through zlib. A damaged stream is an error of its own: the copy would
// be silently short.
char *try_uncompress_with_gzip(const char *name, try_result *result) {
    char *tmp_name = zfile_tmpnam();
    if (tmp_name == nullptr) {
        return nullptr;
    }
    FILE *out = std::fopen(tmp_name, "wb");
    if (out == nullptr) {
        zfile_remove_tmp(tmp_name);
        return nullptr;
    }
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        std::fclose(out);
        zfile_remove_tmp(tmp_name);
        return nullptr;
    }
    char buf[256];
    int len;
    bool ok = true;
    while ((len = gzread(gz, buf, sizeof(buf))) > 0) {
        if (std::fwrite(buf, 1, static_cast<size_t>(len), out) != static_cast<size_t>(len)) {
            ok = false;
            break;
        }
    }
    if (len < 0) {
        int zerr;
        const char *msg = gzerror(gz, &zerr);
        log_error(zlog, "Corrupt gzip stream in `%s': %s", name, msg != nullptr ? msg : "");
        ok = false;
    }
    const int close_rc = gzclose(gz);
    if (ok && close_rc != Z_OK) {
        log_error(zlog, "Corrupt gzip stream in `%s'.", name);
        ok = false;
    }
    if (std::fclose(out) != 0) {
        ok = false;
    }
    if (!ok) {
        zfile_remove_tmp(tmp_name);
        *result = try_result::refused;
        return nullptr;
    }
    *result = try_result::found;
    return tmp_name;
}

char *try_uncompress_with_bzip(const char *name) {
    if (!ends_with_nocase(name, ".bz2", true)) {
        return nullptr;
    }
    return unpack_to_tmp([name](const char *tmp_name) {
        return zfile_spawn("bzip2", {"-cd", name}, tmp_name);
    });
}

// The first part of a Zipcode set: 4 bytes, then 20 distinct track-1 sectors.
bool is_zipcode_file(const char *name) {
    const char *base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    if (std::strlen(base) <= 2 || base[1] != '!') {
        return false;
    }
    FILE *fd = std::fopen(name, "rb");
    if (fd == nullptr) {
        return false;
    }
    bool ok = std::fseek(fd, 4, SEEK_SET) == 0;
    bool seen[21] = {};
    BYTE buf[256];
    for (int i = 0; ok && i < 20; i++) {
        int sector = -1;
        if (zipcode_read_sector(fd, 1, &sector, buf) != 0 || sector < 0 || sector > 20 ||
            seen[sector]) {
            ok = false;
        } else {
            seen[sector] = true;
        }
    }
    std::fclose(fd);
    return ok;
}

char *try_uncompress_zipcode(const char *name, int write_mode, try_result *result) {
    if (!is_zipcode_file(name)) {
        return nullptr;
    }
    if (write_mode) {
        return refuse_writing(result);
    }
    return unpack_to_tmp([name](const char *tmp_name) {
        return zfile_spawn("zdisk", {"-zcreate", tmp_name, name}, nullptr);
    });
}

// Lynx: a BASIC stub line, three zero bytes, CR, then the directory's block
// count in decimal up to the next CR.
bool is_lynx_file(const char *name) {
    FILE *fd = std::fopen(name, "rb");
    if (fd == nullptr) {
        return false;
    }
    bool ok = std::fgetc(fd) == 0x01 && std::fgetc(fd) == 0x08;
    int zeros = 0;
    while (ok && zeros < 3) {
        const int c = std::fgetc(fd);
        if (c == EOF) {
            ok = false;
        } else {
            zeros = c == 0 ? zeros + 1 : 0;
        }
    }
    ok = ok && std::fgetc(fd) == 0x0D;
    char text[256];
    size_t n = 0;
    bool cr = false;
    while (ok && n < 254) {
        const int c = std::fgetc(fd);
        if (c == EOF) {
            ok = false;
        } else if (c == 0x0D) {
            cr = true;
            break;
        } else {
            text[n++] = static_cast<char>(c);
        }
    }
    std::fclose(fd);
    if (!ok || !cr) {
        return false;
    }
    text[n] = '\0';
    return std::atoi(text) != 0;
}

char *try_uncompress_lynx(const char *name, int write_mode, try_result *result) {
    if (!is_lynx_file(name)) {
        return nullptr;
    }
    if (write_mode) {
        return refuse_writing(result);
    }
    return unpack_to_tmp([name](const char *tmp_name) {
        return zfile_spawn("zdisk", {"-format", "lynximage,00", "zdi", tmp_name, "-unlynx", name},
                           nullptr);
    });
}

char *try_uncompress_tzx(const char *name) {
    if (!ends_with_nocase(name, ".tzx", false)) {
        return nullptr;
    }
    return unpack_to_tmp(
        [name](const char *tmp_name) { return zfile_spawn("cassconv", {name}, tmp_name); });
}

// The ways of unpacking, in order; the first that gives a temporary file wins.
char *try_uncompress(const char *name, int write_mode, compression_type *type, try_result *result) {
    char *tmp_name;
    *result = try_result::none;
    if ((tmp_name = try_uncompress_archive(name, write_mode, result)) != nullptr ||
        *result == try_result::refused) {
        *type = COMPR_ARCHIVE;
        return tmp_name;
    }
    if (archdep_file_is_gzip(name)) {
        if ((tmp_name = try_uncompress_with_gzip(name, result)) != nullptr ||
            *result == try_result::refused) {
            *type = COMPR_GZIP;
            return tmp_name;
        }
    }
    if ((tmp_name = try_uncompress_with_bzip(name)) != nullptr) {
        *type = COMPR_BZIP;
        return tmp_name;
    }
    if ((tmp_name = try_uncompress_zipcode(name, write_mode, result)) != nullptr ||
        *result == try_result::refused) {
        *type = COMPR_ZIPCODE;
        return tmp_name;
    }
    if ((tmp_name = try_uncompress_lynx(name, write_mode, result)) != nullptr ||
        *result == try_result::refused) {
        *type = COMPR_LYNX;
        return tmp_name;
    }
    if ((tmp_name = try_uncompress_tzx(name)) != nullptr) {
        *type = COMPR_TZX;
        return tmp_name;
    }
    return nullptr;
}

void zfile_list_add(const char *tmp_name, const char *orig_name, compression_type type,
                    int write_mode, FILE *stream) {
    auto *z = static_cast<zfile_t *>(lib_calloc(1, sizeof(zfile_t)));
    z->tmp_name = tmp_name != nullptr ? lib_stralloc(tmp_name) : nullptr;
    archdep_expand_path(&z->orig_name, orig_name);
    z->write_mode = write_mode;
    z->stream = stream;
    z->fd = nullptr;
    z->type = type;
    z->action = ZFILE_KEEP;
    z->request_string = nullptr;
    z->prev = nullptr;
    z->next = zfile_list;
    if (zfile_list != nullptr) {
        zfile_list->prev = z;
    }
    zfile_list = z;
}

void zfile_list_unlink(zfile_t *z) {
    if (z->prev != nullptr) {
        z->prev->next = z->next;
    } else {
        zfile_list = z->next;
    }
    if (z->next != nullptr) {
        z->next->prev = z->prev;
    }
    lib_free(z->tmp_name);
    lib_free(z->orig_name);
    lib_free(z->request_string);
    lib_free(z);
}

int compress_with_gzip(const char *src, const char *dest) {
    FILE *in = std::fopen(src, "rb");
    if (in == nullptr) {
        return -1;
    }
    gzFile gz = gzopen(dest, "w9");
    if (gz == nullptr) {
        std::fclose(in);
        return -1;
    }
    char buf[256];
    size_t len;
    bool ok = true;
    while ((len = std::fread(buf, 1, sizeof(buf), in)) > 0) {
        if (gzwrite(gz, buf, static_cast<unsigned int>(len)) != static_cast<int>(len)) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) {
        ok = false;
    }
    std::fclose(in);
    if (gzclose(gz) != Z_OK) {
        ok = false;
    }
    return ok ? 0 : -1;
}

int compress_with_bzip(const char *src, const char *dest) {
    return zfile_spawn("bzip2", {"-c", src}, dest) == 0 ? 0 : -1;
}

// Packs the temporary file back into the named file, keeping a backup until
// the packing has succeeded.
int zfile_compress(const char *src, const char *dest, compression_type type) {
    if (type != COMPR_GZIP && type != COMPR_BZIP) {
        // The other formats are only ever unpacked.
        const char *kind = type == COMPR_ARCHIVE   ? "archive"
                           : type == COMPR_ZIPCODE ? "zipcode"
                           : type == COMPR_LYNX    ? "lynx"
                           : type == COMPR_TZX     ? "tzx"
                                                   : nullptr;
        if (kind != nullptr) {
            log_message(zlog, "compress: trying to compress %s-file.", kind);
        } else {
            log_message(zlog, "compress: unknown compression type");
        }
        errno = EBADF;
        return -1;
    }

    if (ioutil_access(dest, IOUTIL_ACCESS_W_OK) != 0) {
        errno = EBADF;
        return -1;
    }
    char *backup = nullptr;
    if (ioutil_access(dest, IOUTIL_ACCESS_R_OK) == 0) {
        backup = archdep_make_backup_filename(dest);
        if (ioutil_rename(dest, backup) < 0) {
            log_error(zlog, "Could not make pre-compression backup.");
            lib_free(backup);
            return -1;
        }
    }
    const int rc =
        type == COMPR_GZIP ? compress_with_gzip(src, dest) : compress_with_bzip(src, dest);
    if (rc < 0) {
        if (backup != nullptr && ioutil_rename(backup, dest) < 0) {
            log_error(zlog, "Could not restore backup file after failed compression.");
        }
        lib_free(backup);
        errno = EBADF;
        return -1;
    }
    if (backup != nullptr && ioutil_remove(backup) < 0) {
        log_error(zlog, "Warning: could not remove backup file.");
    }
    lib_free(backup);
    return 0;
}

} // namespace

FILE *zfopen(const char *name, const char *mode) {
    if (!zinit_done) {
        zinit();
    }
    if (name == nullptr || *name == '\0' || mode == nullptr) {
        return nullptr;
    }
    int write_mode = 0;
    if (std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr) {
        // Only existing, writable files are opened for writing.
        if (ioutil_access(name, IOUTIL_ACCESS_W_OK) != 0) {
            return nullptr;
        }
        write_mode = 1;
    }

    compression_type type = COMPR_NONE;
    try_result result = try_result::none;
    char *tmp_name = try_uncompress(name, write_mode, &type, &result);
    if (tmp_name == nullptr) {
        if (result == try_result::refused) {
            return nullptr;
        }
        FILE *stream = std::fopen(name, mode);
        if (stream == nullptr) {
            return nullptr;
        }
        zfile_list_add(nullptr, name, COMPR_NONE, write_mode, stream);
        return stream;
    }

    FILE *stream = std::fopen(tmp_name, mode);
    if (stream == nullptr) {
        zfile_remove_tmp(tmp_name);
        return nullptr;
    }
    zfile_list_add(tmp_name, name, type, write_mode, stream);
    lib_free(tmp_name);
    return stream;
}

int zfclose(FILE *stream) {
    if (!zinit_done) {
        errno = EBADF;
        return -1;
    }
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    zfile_t *z = zfile_list;
    while (z != nullptr && z->stream != stream) {
        z = z->next;
    }
    if (z == nullptr) {
        return std::fclose(stream);
    }

    if (std::fclose(stream) != 0) {
        z->stream = nullptr;
        return -1;
    }
    z->stream = nullptr;

    if (z->tmp_name != nullptr) {
        // On a failed packing the record and the unpacked copy stay, so what
        // was written is not lost.
        if (z->write_mode && zfile_compress(z->tmp_name, z->orig_name, z->type) < 0) {
            return -1;
        }
        if (ioutil_remove(z->tmp_name) < 0) {
            log_error(zlog, "Cannot unlink `%s': %s", z->tmp_name, std::strerror(errno));
        }
    }
    if (z->action == ZFILE_REQUEST || z->action == ZFILE_DEL) {
        if (ioutil_remove(z->orig_name) < 0) {
            log_error(zlog, "Cannot unlink `%s': %s", z->orig_name, std::strerror(errno));
        }
    }
    zfile_list_unlink(z);
    return 0;
}

int zfile_close_action(const char *filename, zfile_action_t action, const char *request_str) {
    if (filename == nullptr) {
        return -1;
    }
    char *fullname = nullptr;
    archdep_expand_path(&fullname, filename);
    zfile_t *z = zfile_list;
    while (z != nullptr && std::strcmp(z->orig_name, fullname) != 0) {
        z = z->next;
    }
    lib_free(fullname);
    if (z == nullptr) {
        return -1;
    }
    z->action = action;
    lib_free(z->request_string);
    z->request_string = request_str != nullptr ? lib_stralloc(request_str) : nullptr;
    return 0;
}

// At exit every still-open stream is closed through zfclose, so a writable
// compressed image is packed back instead of losing its changes.
void zfile_shutdown(void) {
    while (zfile_list != nullptr) {
        zfile_t *z = zfile_list;
        if (z->stream != nullptr && zfclose(z->stream) == 0) {
            continue;
        }
        if (z->tmp_name != nullptr && z->write_mode) {
            log_warning(zlog, "Changes to `%s' are kept in `%s'.", z->orig_name, z->tmp_name);
        }
        zfile_list_unlink(z);
    }
    // The log channels close at shutdown: a later use opens "ZFile" again.
    zinit_done = false;
    zlog = LOG_ERR;
}

// One sector record: track byte (bits 0-5 track, bit 7 run-length encoded,
// bit 6 filled), sector byte, data. Results: 0 success; -1 header missing or
// another track; -2 length or marker missing; -3 encoded data short; 1 a run's
// count or value missing; -4 fill byte missing; -5 plain data short; -6 runs
// that expand past the 256-byte sector (a damaged record).
int zipcode_read_sector(FILE *zip_fd, int track, int *sector, BYTE *buf) {
    const int trk = std::fgetc(zip_fd);
    const int sec = std::fgetc(zip_fd);
    if (trk == EOF || sec == EOF) {
        return -1;
    }
    *sector = sec;
    if ((trk & 0x3F) != track) {
        return -1;
    }

    if (trk & 0x80) {
        const int length = std::fgetc(zip_fd);
        const int marker = std::fgetc(zip_fd);
        if (length == EOF || marker == EOF) {
            return -2;
        }
        size_t pos = 0;
        bool overflow = false;
        for (int i = 0; i < length; i++) {
            const int c = std::fgetc(zip_fd);
            if (c == EOF) {
                return -3;
            }
            if (c != marker) {
                if (pos < 256) {
                    buf[pos++] = static_cast<BYTE>(c);
                } else {
                    overflow = true;
                }
                continue;
            }
            const int count = std::fgetc(zip_fd);
            const int value = std::fgetc(zip_fd);
            if (count == EOF || value == EOF) {
                return 1;
            }
            i += 2;
            for (int r = 0; r < count; r++) {
                if (pos < 256) {
                    buf[pos++] = static_cast<BYTE>(value);
                } else {
                    overflow = true;
                }
            }
        }
        return overflow ? -6 : 0;
    }
    if (trk & 0x40) {
        const int fill = std::fgetc(zip_fd);
        if (fill == EOF) {
            return -4;
        }
        std::memset(buf, fill, 256);
        return 0;
    }
    if (std::fread(buf, 1, 256, zip_fd) != 256) {
        return -5;
    }
    return 0;
}
