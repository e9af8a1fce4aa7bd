// The host-directory drive: a host directory answers as disk unit 8 to 11,
// with plain files or P00 containers, a "$" listing in BASIC form, the first
// file of a tape image read as a file, and a small command channel.
//
// Confinement: each unit's root is its "FSDevice%dDir" setting, made absolute
// when set; each unit keeps its own current directory inside that root. Every
// host path is resolved against the current directory and, after "..", "/" and
// symbolic links, must lie inside the root; otherwise the request gets 62 and
// nothing is touched. The process's working directory never changes.
#include "fsdevice/fsdevice.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "attach.h"
#include "cbmdos.h"
#include "charset.h"
#include "cmdline.h"
#include "fileio/fileio.h"
#include "fileio/p00.h"
#include "ioutil.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "resources.h"
#include "serial.h"
#include "tape/tape.h"
#include "util.h"
#include "vdrive/vdrive.h"

namespace {

// Units 8 to 11 sit at index 0 to 3 of fs_units, so unit 10 is fs_units[2]. fs_unit makes this
// conversion and rejects other numbers.
constexpr unsigned int FS_UNITS = 4;
constexpr unsigned int FS_FIRST_UNIT = 8;
// Bounds the directory setting, the status text and the command buffer alike, so a change here
// moves the limits in set_fsdevice_dir, cmdline_fsdirectory and fs_command_byte together.
constexpr size_t FS_BUFSIZE = 1024;
constexpr size_t FS_HEADER_PATH_MAX = 255; // a longer path is cut in the listing header

constexpr int FS_IPE_BAD_NAME = 33; // a pattern where a single name is needed
// The mode decides which transfers a channel accepts: fsdevice_read serves READ and DIRECTORY, and
// fsdevice_write serves WRITE and APPEND. A transfer that doesn't fit the mode gets SERIAL_ERROR.
constexpr unsigned int FS_MODE_WRITE = 0;
constexpr unsigned int FS_MODE_READ = 1;
constexpr unsigned int FS_MODE_APPEND = 2;
constexpr unsigned int FS_MODE_DIRECTORY = 3;

// The state of one channel. An open channel has exactly one of info, tape and ioutil_dir set; all
// three null means closed, which is what fsdevice_open tests before it reuses the channel. The
// name field does double duty: it holds a listing line or the two start address bytes of a tape
// file.
struct fs_buffer_info_t {
    fileio_info_t *info = nullptr;
    ioutil_dir_t *ioutil_dir = nullptr;
    tape_image_t *tape = nullptr;
    unsigned int mode = FS_MODE_READ;
    std::string dir;       // the directory being listed
    std::string name;      // the listing line being delivered
    size_t buflen = 0;     // bytes left in that line (or of a tape file's start address)
    size_t bufp = 0;       // next byte
    bool eof = false;      // the listing is finished
    unsigned int type = 0; // C64 file type from the OPEN name
    BYTE buffered = 0;     // one byte read ahead
    bool isbuffered = false;
    // Set when the read-ahead found nothing more, in which case the byte in buffered is not valid
    // data.
    bool iseof = false;
    std::string fs_dirmask;     // listing pattern (PETSCII)
    std::string replace_tmp;    // "@" writes: the temporary host name ...
    std::string replace_target; // ... that replaces this one at close
};

// Settings and running state of one unit. The root stays empty until fs_unit or set_fsdevice_dir
// fills it, and cwd is set along with it, so code that needs paths should get the unit through
// fs_unit rather than from the array.
struct fs_unit_t {
    // settings
    char *dir = nullptr;
    int convert_p00 = 1;
    int save_p00 = 1;
    int hide_cbm = 0;
    // state
    std::string root; // absolute
    // Names from the computer are resolved against this directory. Only fs_cd moves it within the
    // root, after checking the new place; a change of root sets it back to the root.
    std::string cwd;  // absolute, inside root
    fs_buffer_info_t channels[16];
    // The status message waiting on channel 15: elen is its length and eptr the next byte to send.
    // After a memory read it holds raw bytes instead of text.
    BYTE errorl[FS_BUFSIZE] = {};
    size_t elen = 0;
    size_t eptr = 0;
    // The code of the pending message. While it is a real error, fs_error drops later errors, so
    // the computer reads the first one that happened.
    int last_code = 0;
    // Command bytes gather here, cptr of them, until fsdevice_flush has the command executed.
    BYTE cmdbuf[FS_BUFSIZE] = {};
    size_t cptr = 0;
};

fs_unit_t fs_units[FS_UNITS];
log_t fs_log_channel = LOG_ERR;

// The drive's log channel, opened at its first message (the log starts after
// the settings are registered).
log_t fs_log(void) {
    // LOG_ERR doubles as the "not opened yet" mark, so a failed log_open is tried again at the
    // next message.
    if (fs_log_channel == LOG_ERR) {
        fs_log_channel = log_open("FSDevice");
    }
    return fs_log_channel;
}

std::string fs_absolute(const char *dir);

// Turns a unit number into its state, or null for a number outside 8 to 11. The first call
// resolves the directory setting, so a caller that gets a unit can rely on root and cwd being
// filled.
fs_unit_t *fs_unit(unsigned int unit) {
    if (unit < FS_FIRST_UNIT || unit >= FS_FIRST_UNIT + FS_UNITS) {
        return nullptr;
    }
    fs_unit_t *u = &fs_units[unit - FS_FIRST_UNIT];
    if (u->root.empty()) {
        u->root = fs_absolute(u->dir);
        u->cwd = u->root;
    }
    return u;
}

unsigned int fs_unit_of(const vdrive_t *vdrive) {
    // Zero is no valid unit here, so a missing vdrive ends in the null result of fs_unit, and the
    // callers need no test of their own.
    return vdrive != nullptr ? vdrive->unit : 0;
}

// A mask of the formats a read may find. With the default settings both bits are set; hiding plain
// files takes away the RAW bit, and that alone removes them from listings, reads, scratch and
// rename.
unsigned int fs_read_format(const fs_unit_t *u) {
    unsigned int format = 0;
    if (u->convert_p00) {
        format |= FILEIO_FORMAT_P00;
    }
    if (!u->hide_cbm) {
        format |= FILEIO_FORMAT_RAW;
    }
    return format;
}

unsigned int fs_write_format(const fs_unit_t *u) {
    // Unlike the read mask this is a single format, because a new file has to be written in one
    // definite way.
    return u->save_p00 ? FILEIO_FORMAT_P00 : FILEIO_FORMAT_RAW;
}

// --- paths ---

std::string fs_absolute(const char *dir) {
    // A null or empty setting means the process's current directory. An existing directory comes
    // back with its links resolved; one that doesn't exist is only made absolute as text, so a
    // root may be set before its directory is created.
    std::string d = dir != nullptr && dir[0] != '\0' ? dir : ".";
    char *real = realpath(d.c_str(), nullptr);
    if (real != nullptr) {
        std::string r = real;
        std::free(real);
        return r;
    }
    if (d[0] != '/') {
        char *cwd = ioutil_current_dir();
        d = std::string(cwd) + "/" + d;
        lib_free(cwd);
    }
    // fs_inside expects the separator right after the root's text, so a trailing slash must go:
    // "/data/disks//" becomes "/data/disks". The size test keeps a lone "/" intact.
    while (d.size() > 1 && d.back() == '/') {
        d.pop_back();
    }
    return d;
}

// A comparison of text alone, so both paths must already be canonical; it can't see through ".."
// or links. With root "/a/disk", "/a/disk/x" passes, while "/a/disk2" fails because the character
// at index 7 is "2" and not a slash.
bool fs_inside(const std::string &root, const std::string &path) {
    // The general test would look for a slash at index 1, which "/tmp" doesn't have, so the host's
    // top directory needs its own rule.
    if (root == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The canonical form of a path whose last component may not exist yet.
bool fs_canonical(const std::string &path, std::string &out) {
    // An existing path is resolved whole. For a missing one the parent is resolved and the last
    // component put back: "/d/sub/../new" gives parent "/d" and result "/d/new". If the parent is
    // missing too, the result is false, so just one new level can be named at a time.
    char *real = realpath(path.c_str(), nullptr);
    if (real != nullptr) {
        out = real;
        std::free(real);
        return true;
    }
    // Only ENOENT can mean a name that is yet to be created. Other failures, such as a loop of
    // links or a directory that can't be searched, leave the real location unknown and count as a
    // refusal. errno must be read before another call changes it.
    if (errno != ENOENT) {
        return false;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string base = path.substr(slash + 1);
    // The last component is appended as text without being resolved, so it has to pass the host
    // name check first.
    if (!fileio_host_name_safe(base.c_str())) {
        return false;
    }
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    real = realpath(parent.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    // A parent of "/" already ends in the separator; adding another would give "//new" and spoil
    // later text comparisons.
    out = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + base;
    std::free(real);
    return true;
}

// A host path (relative to the unit's current directory) resolved inside the
// root; a refusal is logged and gives false.
bool fs_resolve(unsigned int unit, fs_unit_t *u, const std::string &name, std::string &out) {
    // An empty name stands for the current directory. Listings without a directory name and fs_rd
    // without a parent part depend on this; fs_md and fs_rd reject an empty argument before they
    // get here.
    if (name.empty()) {
        out = u->cwd;
        return true;
    }
    // fs_canonical must run before fs_inside, since it fills the path that is then compared. When
    // the result is false, out may still hold the refused path, so callers must not use it.
    if (name[0] != '/' && name.size() < PATH_MAX && fs_canonical(u->cwd + "/" + name, out) &&
        fs_inside(u->root, out)) {
        return true;
    }
    log_warning(fs_log(), "Unit %u: `%s' lies outside the unit's directory, refused.", unit,
                name.c_str());
    return false;
}

// A C64 file name as the one host directory entry it names (ASCII), checked to
// stay inside the root; false (logged) otherwise.
bool fs_file_allowed(unsigned int unit, fs_unit_t *u, const char *petscii_name) {
    // The conversion works in place, so it is done on a copy and the caller keeps its PETSCII
    // name.
    char *ascii = lib_stralloc(petscii_name);
    charset_petconvstring(reinterpret_cast<BYTE *>(ascii), CONVERT_TO_ASCII);
    std::string resolved;
    bool ok = true;
    if (std::strchr(ascii, '/') != nullptr) {
        log_warning(fs_log(), "Unit %u: `%s' refused: a file name holds no \"/\".", unit, ascii);
        ok = false;
    } else if (std::strcmp(ascii, ".") == 0 || std::strcmp(ascii, "..") == 0) {
        log_warning(fs_log(), "Unit %u: `%s' refused: it names a directory, not a file.", unit,
                    ascii);
        ok = false;
    } else if (std::strpbrk(ascii, "*?") == nullptr && ascii[0] != '\0') {
        // Reached only by a plain name. A pattern or an empty name stands for no single entry that
        // could be resolved; fsdevice_open therefore checks the file a pattern led to once it is
        // open.
        ok = fs_resolve(unit, u, ascii, resolved);
    }
    lib_free(ascii);
    return ok;
}

// Whether an open host file lies inside the root (a symbolic link may lead out).
bool fs_open_file_allowed(unsigned int unit, fs_unit_t *u, const fileio_info_t *info) {
    // The name check before opening isn't enough: a pattern picks its file later, and a P00
    // container may have a host name unlike its C64 name. This test uses the host name that was
    // really opened, taken relative to the current directory, and refuses when there is no such
    // name.
    if (info == nullptr || info->rawfile == nullptr || info->rawfile->name == nullptr) {
        return false;
    }
    std::string resolved;
    return fs_resolve(unit, u, info->rawfile->name, resolved);
}

// --- messages ---

void fs_error(unsigned int unit, int code) {
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr) {
        return;
    }
    // The first error stays until it is read or a new command runs: with 81 pending, a following
    // 33 is dropped. CBMDOS_IPE_OK passes and wipes the pending error, and the version message
    // doesn't block anything.
    if (code != CBMDOS_IPE_OK && u->last_code != 0 && u->last_code != CBMDOS_IPE_DOS_VERSION) {
        return;
    }
    u->last_code = code;
    // After a memory read errorl and elen describe raw bytes, so no text may be written over them.
    if (code != CBMDOS_IPE_MEMORY_READ) {
        const char *text = code == CBMDOS_IPE_DOS_VERSION
                               ? "ZELM FS DRIVER V2.0"
                               : cbmdos_errortext(static_cast<unsigned int>(code));
        // Track and sector are fixed at 00, as a host directory has neither. Code 33 gives "33,",
        // its text, then ",00,00" and a carriage return; elen leaves out the terminating zero,
        // which is not sent.
        const int n = std::snprintf(reinterpret_cast<char *>(u->errorl), FS_BUFSIZE,
                                    "%02d,%s,00,00\r", code, text);
        u->elen = n > 0 ? static_cast<size_t>(n) : 0;
        if (code != CBMDOS_IPE_OK && code != CBMDOS_IPE_DOS_VERSION) {
            log_message(LOG_DEFAULT, "Fsdevice: ERR = %02d, %s", code, text);
        }
    }
    // Whatever was partly read before, the next read of channel 15 starts at the first byte.
    u->eptr = 0;
}

// --- settings ---

int set_fsdevice_dir(resource_value_t v, void *param) {
    // The registered parameter is the unit number itself cast to a pointer, not an address, so it
    // must never be dereferenced.
    fs_unit_t *u = fs_unit(static_cast<unsigned int>(reinterpret_cast<intptr_t>(param)));
    const char *name = reinterpret_cast<const char *>(v);
    if (u == nullptr) {
        return -1;
    }
    if (name != nullptr && std::strlen(name) >= FS_BUFSIZE) {
        log_error(fs_log(), "Directory name too long.");
        return -1;
    }
    // The absolute form is also stored back as the setting, so a later change of the process's
    // working directory can't move the root.
    const std::string root = fs_absolute(name != nullptr ? name : "");
    util_string_set(&u->dir, root.c_str());
    u->root = root;
    // The old current directory may lie outside the new root, so it is reset to keep the rule that
    // cwd is inside root.
    u->cwd = root;
    return 0;
}

int set_fsdevice_convert_p00(resource_value_t v, void *param) {
    fs_unit_t *u = fs_unit(static_cast<unsigned int>(reinterpret_cast<intptr_t>(param)));
    if (u == nullptr) {
        return -1;
    }
    u->convert_p00 = v != 0;
    return 0;
}

int set_fsdevice_save_p00(resource_value_t v, void *param) {
    fs_unit_t *u = fs_unit(static_cast<unsigned int>(reinterpret_cast<intptr_t>(param)));
    if (u == nullptr) {
        return -1;
    }
    u->save_p00 = v != 0;
    return 0;
}

int set_fsdevice_hide_cbm_files(resource_value_t v, void *param) {
    fs_unit_t *u = fs_unit(static_cast<unsigned int>(reinterpret_cast<intptr_t>(param)));
    if (u == nullptr) {
        return -1;
    }
    // Hiding plain files while containers aren't read either would leave fs_read_format with no
    // format at all. ConvertP00 must therefore be on before HideCBMFiles is switched on.
    if (v != 0 && !u->convert_p00) {
        return -1;
    }
    u->hide_cbm = v != 0;
    return 0;
}

int cmdline_fsdirectory(const char *param, void *extra_param) {
    const unsigned int unit = static_cast<unsigned int>(reinterpret_cast<intptr_t>(extra_param));
    // At most 1022 characters pass; with the slash added below that makes 1023, the longest name
    // set_fsdevice_dir accepts. fs_absolute takes the slash off again.
    if (param == nullptr || std::strlen(param) > FS_BUFSIZE - 2) {
        log_error(fs_log(), "Directory name for unit %u too long.", unit);
        return -1;
    }
    const std::string dir = std::string(param) + "/";
    return resources_set_sprintf("FSDevice%uDir", reinterpret_cast<resource_value_t>(dir.c_str()),
                                 unit);
}

// The second index is the setting: 0 directory, 1 ConvertP00, 2 SaveP00, 3 HideCBMFiles. The
// longest name, such as "FSDevice10HideCBMFiles", needs 23 bytes with its zero and fits in 32.
char fs_names[FS_UNITS][4][32];
char fs_options[FS_UNITS][16];
char fs_descriptions[FS_UNITS][64];

// --- listing ---

// The listing pattern: an empty one matches everything, "?" one character,
// "*" skips up to the pattern's next character (a final "*" needs a rest).
bool fs_match(const char *pattern, const char *name) {
    // Walks both strings once and never goes back. "GA*E" matches "GAME": G and A agree, the star
    // skips M, and E ends both. "GAME*" doesn't match "GAME", since nothing is left for the star.
    if (*pattern == '\0') {
        return true;
    }
    for (;;) {
        if (*pattern == '\0') {
            return *name == '\0';
        }
        if (*pattern == '*') {
            pattern++;
            if (*pattern == '\0') {
                return *name != '\0';
            }
            while (*name != '\0' && *name != *pattern) {
                name++;
            }
            if (*name == '\0') {
                return false;
            }
            // The character found is not consumed here; the next pass compares it as an ordinary
            // one and moves both pointers on.
            continue;
        }
        if (*name == '\0') {
            return false;
        }
        if (*pattern != '?' && *pattern != *name) {
            return false;
        }
        pattern++;
        name++;
    }
}

// Starts a BASIC line: two link bytes, then the line number, low byte first. The link is a
// placeholder that only has to be nonzero, because BASIC works out the real links after loading.
// Number 300 is sent as 0x2c, 0x01.
void fs_line_start(std::string &line, unsigned int number) {
    line.push_back(1);
    line.push_back(1);
    line.push_back(static_cast<char>(number & 0xff));
    line.push_back(static_cast<char>(number >> 8));
}

// The next listing line of an open directory; false when the entries are done.
bool fs_next_entry(fs_unit_t *u, fs_buffer_info_t *p) {
    for (;;) {
        const char *entry = ioutil_readdir(p->ioutil_dir);
        if (entry == nullptr) {
            return false;
        }
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) {
            continue;
        }
        const std::string host = p->dir + "/" + entry;
        struct stat st;
        // stat follows links, so a dangling link fails here and a link to a directory is listed as
        // a directory.
        if (stat(host.c_str(), &st) != 0) {
            continue;
        }
        // A symbolic link leading out of the root is not listed (nor read).
        std::string real;
        if (!fs_canonical(host, real) || !fs_inside(u->root, real)) {
            continue;
        }
        const bool isdir = S_ISDIR(st.st_mode);
        std::string cbmname;
        unsigned int type = FILEIO_TYPE_PRG;
        if (isdir) {
            char *n = lib_stralloc(entry);
            charset_petconvstring(reinterpret_cast<BYTE *>(n), CONVERT_TO_PETSCII);
            cbmname = n;
            lib_free(n);
        } else {
            // The file is opened just to learn its C64 name and type, which a P00 container keeps
            // inside. A plain file fails to open when such files are hidden, and so drops out of
            // the listing.
            fileio_info_t *info =
                fileio_open(entry, p->dir.c_str(), fs_read_format(u),
                            FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, FILEIO_TYPE_PRG);
            if (info == nullptr) {
                continue;
            }
            cbmname = reinterpret_cast<const char *>(info->name);
            if (info->format == FILEIO_FORMAT_P00) {
                type = info->type;
            }
            fileio_close(info);
        }
        // The padding below computes 16 minus this length in unsigned arithmetic, so a longer name
        // would wrap to a huge count. The pattern is compared with the shortened name as well.
        if (cbmname.size() > 16) {
            cbmname.resize(16);
        }
        if (!fs_match(p->fs_dirmask.c_str(), cbmname.c_str())) {
            continue;
        }
        const unsigned long long size = static_cast<unsigned long long>(st.st_size);
        // A disk block carries 254 data bytes and a started block counts whole: 0 bytes give 0,
        // 254 give 1 and 255 give 2. The size is that of the host file, a container's header
        // included.
        unsigned long long blocks = (size + 253) / 254;
        // The block count travels as a 16-bit BASIC line number, so larger files show the highest
        // value it can hold.
        if (blocks > 65535) {
            blocks = 65535;
        }
        std::string &line = p->name;
        line.clear();
        fs_line_start(line, static_cast<unsigned int>(blocks));
        const size_t text_start = line.size();
        // LIST prints the line number without leading spaces, so shorter numbers get more blanks
        // to line up the quotes: 7 gets three, 42 two, 300 one and 1000 none.
        line.append(blocks < 10 ? 3 : blocks < 100 ? 2 : blocks <= 999 ? 1 : 0, ' ');
        line.push_back('"');
        line.append(cbmname);
        line.push_back('"');
        line.append(16 - cbmname.size(), ' ');
        if (isdir) {
            line.append(" DIR");
        } else {
            // An empty file is marked with a star. Either character keeps the type in the same
            // column as " DIR".
            line.push_back(blocks == 0 ? '*' : ' ');
            const char *tname = cbmdos_filetype_get(type);
            line.append(tname != nullptr ? tname : "PRG");
        }
        // The mark stands for an entry this process may not write to.
        if (access(host.c_str(), W_OK) != 0) {
            line.push_back('<');
        }
        // The four link and number bytes don't count towards the 27 columns. A directory of 5
        // blocks has 3 + 18 + 4 = 25 characters of text and gets two more blanks.
        while (line.size() - text_start < 27) {
            line.push_back(' ');
        }
        line.push_back('\0');
        return true;
    }
}

// Puts the next line into p->name, or the closing line once the entries run out. Either way the
// line isn't empty, which fs_read_listing needs, as it takes a byte right after this call.
void fs_listing_next_line(fs_unit_t *u, fs_buffer_info_t *p) {
    if (p->ioutil_dir != nullptr && fs_next_entry(u, p)) {
        p->buflen = p->name.size();
        p->bufp = 0;
        return;
    }
    std::string &line = p->name;
    line.clear();
    fs_line_start(line, 0);
    line.append("BLOCKS FREE.");
    line.append(13, ' ');
    // The first zero ends the line's text; the next two form a null link, which tells BASIC that
    // the program ends. The free block count shown is a fixed 0.
    line.push_back('\0');
    line.push_back('\0');
    line.push_back('\0');
    p->buflen = line.size();
    p->bufp = 0;
    // Set while the closing line is still to be sent, so that its last byte can carry SERIAL_EOF.
    p->eof = true;
}

int fs_open_listing(unsigned int unit, fs_unit_t *u, fs_buffer_info_t *p, const char *parsed) {
    std::string petscii = parsed;
    std::string dirname;
    // A name with a wildcard filters the current directory, while a plain name is taken as the
    // directory to list in full. "$GA*" thus lists matching entries here, and "$SUB" lists
    // everything in SUB.
    if (petscii.find_first_of("*?") != std::string::npos) {
        p->fs_dirmask = petscii;
    } else {
        char *ascii = lib_stralloc(parsed);
        charset_petconvstring(reinterpret_cast<BYTE *>(ascii), CONVERT_TO_ASCII);
        dirname = ascii;
        lib_free(ascii);
        p->fs_dirmask.clear();
    }
    std::string resolved;
    if (!fs_resolve(unit, u, dirname, resolved)) {
        fs_error(unit, CBMDOS_IPE_NOT_FOUND);
        return SERIAL_ERROR;
    }
    p->ioutil_dir = ioutil_opendir(resolved.c_str());
    if (p->ioutil_dir == nullptr) {
        std::string lower = dirname;
        for (char &c : lower) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        // Host names may be case-sensitive, so a name with capitals gets a second try in lower
        // case. That spelling can lead somewhere else and so goes through fs_resolve again.
        if (lower != dirname && fs_resolve(unit, u, lower, resolved)) {
            p->ioutil_dir = ioutil_opendir(resolved.c_str());
        }
    }
    if (p->ioutil_dir == nullptr) {
        fs_error(unit, CBMDOS_IPE_NOT_FOUND);
        return SERIAL_ERROR;
    }
    p->dir = resolved;
    p->mode = FS_MODE_DIRECTORY;
    p->eof = false;

    // The header: load address, link, line 0, reverse on, the path in quotes.
    std::string shown = resolved.size() > u->root.size() ? resolved.substr(u->root.size()) : "/";
    // The header shows the path below the root: with root "/data", "/data/games" appears as
    // "/games". Under root "/" cutting one character would lose the leading slash, so the whole
    // path is used.
    if (u->root == "/") {
        shown = resolved;
    }
    if (shown.size() > FS_HEADER_PATH_MAX) {
        shown.resize(FS_HEADER_PATH_MAX);
    }
    char *pet = lib_stralloc(shown.c_str());
    charset_petconvstring(reinterpret_cast<BYTE *>(pet), CONVERT_TO_PETSCII);
    shown = pet;
    lib_free(pet);
    std::string &line = p->name;
    line.clear();
    // The load address, low byte first, is 0x0401. It comes once, before the first line, because
    // the listing is delivered like a program file.
    line.push_back(1);
    line.push_back(4);
    fs_line_start(line, 0);
    line.push_back(0x12);
    line.push_back('"');
    line.append(shown);
    if (shown.size() < 16) {
        line.append(16 - shown.size(), ' ');
    }
    line.append("\" ZELM ");
    line.push_back('\0');
    // The header is left as the current line, so fs_read_listing sends it before it asks for the
    // first entry.
    p->buflen = line.size();
    p->bufp = 0;
    return SERIAL_OK;
}

// Delivers one byte per call and builds a new line only when the current one is used up.
// SERIAL_EOF comes together with the last byte of the closing line; reads after that return a
// filler byte with SERIAL_EOF.
int fs_read_listing(fs_unit_t *u, fs_buffer_info_t *p, BYTE *data) {
    if (p->buflen == 0) {
        if (p->eof) {
            *data = 0xc7;
            return SERIAL_EOF;
        }
        fs_listing_next_line(u, p);
    }
    *data = static_cast<BYTE>(p->name[p->bufp++]);
    p->buflen--;
    if (p->buflen == 0 && p->eof) {
        return SERIAL_EOF;
    }
    return SERIAL_OK;
}

// --- files ---

bool fs_has_extension(const char *name, const char *ext) {
    const size_t n = std::strlen(name);
    const size_t e = std::strlen(ext);
    // The name must be longer than the extension, so ".t64" by itself is not a tape image. Upper
    // and lower case count as equal.
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

// A tape image named like the file opens its first file; 1 when it did.
bool fs_open_tape(unsigned int unit, fs_unit_t *u, fs_buffer_info_t *p, const char *petscii) {
    char *ascii = lib_stralloc(petscii);
    charset_petconvstring(reinterpret_cast<BYTE *>(ascii), CONVERT_TO_ASCII);
    const bool tape_name = fs_has_extension(ascii, ".t64") || fs_has_extension(ascii, ".tap");
    std::string resolved;
    bool ok = false;
    // The cheap name tests come first, so other files cause no path lookup or log message here.
    // The channel is changed only on success; after a false result the caller can open the same
    // name as an ordinary file.
    if (tape_name && std::strchr(ascii, '/') == nullptr && fs_resolve(unit, u, ascii, resolved) &&
        access(resolved.c_str(), R_OK) == 0) {
        tape_image_t *tape = tape_internal_open_tape_image(resolved.c_str(), 1);
        if (tape != nullptr) {
            const tape_file_record_t *rec = nullptr;
            // Records of type 0 are skipped. Clearing rec at the end of each pass makes it null if
            // the tape runs out without a usable file.
            while (tape_seek_to_next_file(tape, 0) >= 0) {
                rec = tape_get_current_file_record(tape);
                if (rec != nullptr && rec->type != 0) {
                    break;
                }
                rec = nullptr;
            }
            if (rec != nullptr) {
                p->tape = tape;
                // A program file begins with its load address, but a tape keeps that in the file
                // record, so the two bytes are supplied ahead of the data: 0x0801 becomes 0x01,
                // 0x08. A record of type 4 gets none, as buflen is then 0.
                p->name.assign(1, static_cast<char>(rec->start_addr & 0xff));
                p->name.push_back(static_cast<char>(rec->start_addr >> 8));
                p->buflen = rec->type == 4 ? 0 : 2;
                p->bufp = 0;
                ok = true;
            } else {
                tape_internal_close_tape_image(tape);
            }
        }
    }
    lib_free(ascii);
    return ok;
}

// One byte from the channel's file or tape: false at the end or on an error.
bool fs_read_one(fs_buffer_info_t *p, BYTE *out, bool *error) {
    // Hides where the bytes come from. For a tape, the start address is used up before tape_read
    // is called, and a tape failure looks like the end of the file; only a host file can set the
    // error flag.
    if (p->tape != nullptr) {
        if (p->buflen > 0) {
            *out = static_cast<BYTE>(p->name[p->bufp++]);
            p->buflen--;
            return true;
        }
        return tape_read(p->tape, out, 1) == 1; // -1 at the end of the file
    }
    if (fileio_read(p->info, out, 1) == 1) {
        return true;
    }
    if (fileio_ferror(p->info)) {
        *error = true;
    }
    return false;
}

// SERIAL_EOF has to accompany the last byte, so the channel stays one byte ahead. For a file "AB"
// the first call reads A, then B, and returns A with SERIAL_OK; the second finds no more and
// returns B with SERIAL_EOF. An empty file gives a filler byte with SERIAL_EOF at once.
int fs_read_file(fs_buffer_info_t *p, BYTE *data) {
    bool error = false;
    if (!p->isbuffered) {
        p->iseof = !fs_read_one(p, &p->buffered, &error);
        p->isbuffered = true;
        if (error) {
            return SERIAL_ERROR;
        }
    }
    if (p->iseof) {
        *data = 0xc7;
        return SERIAL_EOF;
    }
    *data = p->buffered;
    p->iseof = !fs_read_one(p, &p->buffered, &error);
    if (error) {
        return SERIAL_ERROR;
    }
    return p->iseof ? SERIAL_EOF : SERIAL_OK;
}

// Only forgets the handles, it doesn't close them. Whatever the channel holds must be closed
// beforehand.
void fs_reset_channel(fs_buffer_info_t *p) {
    *p = fs_buffer_info_t();
}

// First finds out whether the file exists, by C64 name among containers or by host name for plain
// files. A new name is created directly; an existing one needs replace and is written to a
// temporary file, which fsdevice_close puts in place.
int fs_open_write(unsigned int unit, fs_unit_t *u, fs_buffer_info_t *p, const char *name,
                  bool replace) {
    const unsigned int format = fs_write_format(u);
    const unsigned int type = p->type != 0 ? p->type : FILEIO_TYPE_PRG;
    std::string target;
    if (format == FILEIO_FORMAT_P00) {
        char *found = p00_file_find(name, u->cwd.c_str());
        if (found != nullptr) {
            target = found;
            lib_free(found);
        }
    } else {
        char *ascii = lib_stralloc(name);
        charset_petconvstring(reinterpret_cast<BYTE *>(ascii), CONVERT_TO_ASCII);
        std::string resolved;
        if (access((u->cwd + "/" + ascii).c_str(), F_OK) == 0 ||
            (fs_canonical(u->cwd + "/" + ascii, resolved) && access(resolved.c_str(), F_OK) == 0)) {
            target = ascii;
        }
        lib_free(ascii);
    }
    // Without "@" an existing file is never overwritten. With "@" but no existing file, the write
    // goes on as an ordinary new file.
    if (!target.empty() && !replace) {
        fs_error(unit, CBMDOS_IPE_FILE_EXISTS);
        return SERIAL_ERROR;
    }
    if (!target.empty()) {
        // "@": the new data go to a fresh host file that replaces the old one at close.
        std::string tmpname;
        // Each process uses its own names and tries up to 100 of them, for example
        // ".zelm-save-1234-0" and then ".zelm-save-1234-1", until one opens.
        for (int n = 0; n < 100 && tmpname.empty(); n++) {
            char buf[40];
            std::snprintf(buf, sizeof buf, ".zelm-save-%ld-%d", static_cast<long>(getpid()), n);
            p->info = fileio_open(buf, u->cwd.c_str(), FILEIO_FORMAT_RAW,
                                  FILEIO_COMMAND_WRITE | FILEIO_COMMAND_FSNAME, type);
            if (p->info != nullptr) {
                tmpname = buf;
            }
        }
        if (p->info == nullptr) {
            fs_error(unit, CBMDOS_IPE_FILE_EXISTS);
            return SERIAL_ERROR;
        }
        // The temporary file was opened as RAW to get exactly that host name, so the container
        // header must be written by hand. It carries the wanted C64 name, up to 16 bytes with
        // zeros behind.
        if (format == FILEIO_FORMAT_P00) {
            BYTE cbmname[P00_HDR_NAME_LEN] = {};
            for (unsigned int i = 0; i < 16 && name[i] != '\0'; i++) {
                cbmname[i] = static_cast<BYTE>(name[i]);
            }
            if (p00_write_header(p->info->rawfile, cbmname, 0) != 0) {
                // The temporary file is closed and removed before the error is reported, so a
                // failed start leaves the old file in place and no handle in the channel.
                fileio_close(p->info);
                p->info = nullptr;
                rawfile_remove(tmpname.c_str(), u->cwd.c_str());
                fs_error(unit, CBMDOS_IPE_WRITE_ERROR);
                return SERIAL_ERROR;
            }
        }
        // These two names tell fsdevice_close to finish a replacement; an empty replace_tmp marks
        // an ordinary write.
        p->replace_tmp = tmpname;
        p->replace_target = target;
    } else {
        p->info = fileio_open(name, u->cwd.c_str(), format, FILEIO_COMMAND_WRITE, type);
        if (p->info == nullptr) {
            fs_error(unit, CBMDOS_IPE_FILE_EXISTS);
            return SERIAL_ERROR;
        }
    }
    p->mode = FS_MODE_WRITE;
    fs_error(unit, CBMDOS_IPE_OK);
    return SERIAL_OK;
}

// --- commands ---

int fs_errno_code(int err, int not_found, int exists, int other) {
    // Missing permission gives 81 for each command that uses this; the caller picks the codes for
    // the other cases. fs_rd passes 80 for all three, while fs_md tells a missing parent from an
    // existing name.
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return 81;
    case ENOENT:
    case ENOTDIR:
        return not_found;
    case EEXIST:
        return exists;
    default:
        return other;
    }
}

int fs_cd(unsigned int unit, fs_unit_t *u, const std::string &arg) {
    std::string resolved;
    if (!fs_resolve(unit, u, arg, resolved)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    // Without search permission no name inside the directory could be resolved later, so such a
    // directory is refused and the unit stays where it was.
    if (access(resolved.c_str(), X_OK) != 0) {
        return 81;
    }
    u->cwd = resolved;
    return CBMDOS_IPE_OK;
}

int fs_md(unsigned int unit, fs_unit_t *u, const std::string &arg) {
    std::string resolved;
    // This must come before fs_resolve, which would turn an empty argument into the current
    // directory.
    if (arg.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    if (!fs_resolve(unit, u, arg, resolved)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    if (ioutil_mkdir(resolved.c_str(), 0770) == 0) {
        return CBMDOS_IPE_OK;
    }
    return fs_errno_code(errno, CBMDOS_IPE_NOT_FOUND, CBMDOS_IPE_FILE_EXISTS, CBMDOS_IPE_INVAL);
}

int fs_rd(unsigned int unit, fs_unit_t *u, const std::string &arg) {
    std::string resolved;
    if (arg.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    // The entry itself is removed: a symbolic link is resolved only up to its parent.
    const size_t slash = arg.rfind('/');
    const std::string base = slash == std::string::npos ? arg : arg.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "" : arg.substr(0, slash);
    if (!fileio_host_name_safe(base.c_str()) || !fs_resolve(unit, u, parent, resolved)) {
        // fs_resolve logs its own refusals, so the message below is needed only when the last
        // component was the part rejected.
        if (fileio_host_name_safe(base.c_str())) {
            return CBMDOS_IPE_NOT_FOUND;
        }
        log_warning(fs_log(), "Unit %u: `%s' lies outside the unit's directory, refused.", unit,
                    arg.c_str());
        return CBMDOS_IPE_NOT_FOUND;
    }
    resolved += "/" + base;
    // The arguments are swapped compared with the other calls: this asks whether the current
    // directory lies inside the one to be removed. With the current directory at "/d/a/b",
    // removing "/d/a" is refused.
    if (fs_inside(resolved, u->cwd)) {
        return CBMDOS_IPE_NOT_FOUND; // the current directory and those above it stay
    }
    if (std::remove(resolved.c_str()) == 0) {
        return CBMDOS_IPE_OK;
    }
    return fs_errno_code(errno, 80, 80, 80);
}

// Takes the name in PETSCII, since it is compared with C64 names, and lets patterns through.
// Success is also a status message, CBMDOS_IPE_DELETED, not plain OK.
int fs_scratch(unsigned int unit, fs_unit_t *u, const char *name) {
    if (name[0] == '\0') {
        return CBMDOS_IPE_SYNTAX;
    }
    if (!fs_file_allowed(unit, u, name)) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    switch (fileio_scratch(name, u->cwd.c_str(), fs_read_format(u))) {
    case FILEIO_FILE_SCRATCHED:
        return CBMDOS_IPE_DELETED;
    case FILEIO_FILE_PERMISSION:
        return 81;
    case FILEIO_FILE_OK:
        return CBMDOS_IPE_OK;
    default:
        return CBMDOS_IPE_NOT_FOUND;
    }
}

int fs_rename(unsigned int unit, fs_unit_t *u, const std::string &arg) {
    const size_t eq = arg.find('=');
    // The form is new=old, and both sides must be present: "B=A" gives dst "B" and src "A". Both
    // are checked below, because the new name becomes a host name too.
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
        return CBMDOS_IPE_SYNTAX;
    }
    const std::string dst = arg.substr(0, eq);
    const std::string src = arg.substr(eq + 1);
    if (!fs_file_allowed(unit, u, dst.c_str()) || !fs_file_allowed(unit, u, src.c_str())) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    switch (fileio_rename(src.c_str(), dst.c_str(), u->cwd.c_str(), fs_read_format(u))) {
    case FILEIO_FILE_OK:
        return CBMDOS_IPE_OK;
    case FILEIO_FILE_EXISTS:
        return CBMDOS_IPE_FILE_EXISTS;
    case FILEIO_FILE_PERMISSION:
        return 81;
    default:
        return CBMDOS_IPE_NOT_FOUND;
    }
}

// Runs the collected command and posts its result. The text is kept twice with equal offsets: the
// ASCII copy serves for keywords and host paths, the raw one for C64 file names and binary
// arguments. A command that no branch accepts keeps the syntax error set at the start.
void fs_execute(vdrive_t *vdrive, unsigned int unit, fs_unit_t *u) {
    size_t len = u->cptr;
    while (len > 0 && u->cmdbuf[len - 1] == '\r') {
        len--;
    }
    const std::string raw(reinterpret_cast<const char *>(u->cmdbuf), len);
    std::string ascii;
    for (char c : raw) {
        ascii.push_back(static_cast<char>(charset_p_toascii(static_cast<BYTE>(c), 0)));
    }
    size_t start = 0;
    while (start < ascii.size() && ascii[start] == ' ') {
        start++;
    }
    const std::string cmd = ascii.substr(start);
    // Each byte was converted to one character, so a position found in cmd, such as that of the
    // colon, is valid in raw_cmd as well.
    const std::string raw_cmd = raw.substr(start);
    const size_t colon = cmd.find(':');
    const std::string arg = colon != std::string::npos ? cmd.substr(colon + 1) : "";
    const std::string raw_arg = colon != std::string::npos ? raw_cmd.substr(colon + 1) : "";
    int code = CBMDOS_IPE_SYNTAX;

    // Compared in the raw text because binary bytes follow the keyword, and conversion would alter
    // them.
    if (raw_cmd.compare(0, 3, "M-R") == 0) {
        if (vdrive != nullptr) {
            vdrive_command_memory_read(vdrive, reinterpret_cast<const BYTE *>(raw_cmd.data()),
                                       static_cast<unsigned int>(raw_cmd.size()));
            // mem_length is one less than the number of bytes, so 0 stands for a single byte.
            const size_t n = static_cast<size_t>(vdrive->mem_length) + 1;
            std::memcpy(u->errorl, vdrive->mem_buf, n < sizeof vdrive->mem_buf ? n : 256);
            u->elen = n;
            code = CBMDOS_IPE_MEMORY_READ;
        }
    } else if (raw_cmd == std::string("CD\x5f")) {
        // The byte 0x5f is the PETSCII left arrow, used here for "one directory up". At the root,
        // fs_resolve refuses the step and the unit stays there.
        code = fs_cd(unit, u, "..");
    } else if (cmd.compare(0, 3, "cd:") == 0) {
        code = fs_cd(unit, u, arg);
    } else if (cmd.size() > 1 && cmd[0] == '/') {
        const std::string a = colon != std::string::npos ? arg : cmd.substr(1);
        const size_t comma = a.find(',');
        if (comma == std::string::npos) {
            code = fs_cd(unit, u, a);
        } else {
            const std::string rest = a.substr(comma + 1);
            // A slash command changes directory unless a suffix follows: after the first comma
            // come four bytes, another comma and "c", which asks for a new directory. Any other
            // suffix is a syntax error.
            if (rest.size() == 6 && rest[4] == ',' && (rest[5] == 'c' || rest[5] == 'C')) {
                code = fs_md(unit, u, a.substr(0, comma));
            }
        }
    } else if (cmd.compare(0, 3, "md:") == 0) {
        code = fs_md(unit, u, arg);
    } else if (cmd.compare(0, 3, "rd:") == 0) {
        code = fs_rd(unit, u, arg);
    } else if (cmd == "ui") {
        code = CBMDOS_IPE_DOS_VERSION;
    } else if (!cmd.empty() && cmd[0] == 's' && colon != std::string::npos &&
               cmd.find_first_of(" ,=") >= colon) {
        // The part before the colon may be a drive number or a longer word, as in "s0:NAME" or
        // "scratch:NAME", but may hold no blank, comma or equals sign. If none of these occurs at
        // all, npos also counts as lying past the colon.
        code = fs_scratch(unit, u, raw_arg.c_str());
    } else if (!cmd.empty() && cmd[0] == 'r' && cmd.compare(0, 2, "rd") != 0 &&
               colon != std::string::npos) {
        code = fs_rename(unit, u, raw_arg);
    }
    if (code == CBMDOS_IPE_MEMORY_READ) {
        // Set directly because fs_error would return early if an older error were pending, leaving
        // the read position where it was.
        u->last_code = code;
        u->eptr = 0;
    } else {
        u->last_code = 0; // a command's result always shows
        fs_error(unit, code);
    }
    u->cptr = 0;
}

int fs_command_byte(unsigned int unit, fs_unit_t *u, BYTE data) {
    // At most 1023 bytes are kept. Further ones are refused with an error, and cptr stays inside
    // the buffer.
    if (u->cptr >= FS_BUFSIZE - 1) {
        fs_error(unit, CBMDOS_IPE_LONG_LINE);
        return SERIAL_ERROR;
    }
    u->cmdbuf[u->cptr++] = data;
    return SERIAL_OK;
}

} // namespace

// --- interface ---

void fsdevice_error(vdrive_t *vdrive, int code) {
    fs_error(fs_unit_of(vdrive), code);
}

// Looks at the pending code without clearing it; -1 means the unit number is not one of these
// drives.
int fsdevice_error_code(unsigned int unit) {
    fs_unit_t *u = fs_unit(unit);
    return u != nullptr ? u->last_code : -1;
}

int fsdevice_error_get_byte(vdrive_t *vdrive, BYTE *data) {
    const unsigned int unit = fs_unit_of(vdrive);
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr) {
        return SERIAL_ERROR;
    }
    // Nothing has been composed yet, so the OK message is made now; the read below needs at least
    // one byte.
    if (u->elen == 0) {
        fs_error(unit, CBMDOS_IPE_OK);
    }
    if (u->eptr >= u->elen) {
        u->eptr = 0;
    }
    *data = u->errorl[u->eptr++];
    // The last byte goes out with SERIAL_EOF and the message counts as read, so the next read
    // starts an OK message. The byte was copied to data first, since fs_error rewrites the buffer.
    if (u->eptr >= u->elen) {
        u->last_code = 0;
        fs_error(unit, CBMDOS_IPE_OK);
        return SERIAL_EOF;
    }
    return SERIAL_OK;
}

int fsdevice_open(vdrive_t *vdrive, const BYTE *name, unsigned int length, unsigned int secondary) {
    const unsigned int unit = fs_unit_of(vdrive);
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr || secondary > 15) {
        return SERIAL_ERROR;
    }
    fs_buffer_info_t *p = &u->channels[secondary];
    // An open channel is refused and left untouched; resetting it here would lose its handle.
    if (p->info != nullptr || p->tape != nullptr || p->ioutil_dir != nullptr) {
        return SERIAL_ERROR;
    }
    if (secondary == 15) {
        int st = SERIAL_OK;
        for (unsigned int i = 0; i < length; i++) {
            // The name of an OPEN on channel 15 is a command. It is only stored here, just like
            // bytes written later, and runs at fsdevice_flush.
            st = fs_command_byte(unit, u, name[i]);
        }
        return st;
    }
    fs_reset_channel(p);
    cbmdos_cmd_parse_t cmd{};
    cmd.cmd = name;
    cmd.cmdlength = length;
    cmd.secondary = secondary;
    // The parser allocates parsecmd, so it is freed on the failure path as well as after the copy
    // below.
    if (cbmdos_command_parse(&cmd) != CBMDOS_IPE_OK) {
        lib_free(cmd.parsecmd);
        return SERIAL_ERROR;
    }
    const std::string parsed = cmd.parsecmd;
    lib_free(cmd.parsecmd);
    p->type = cmd.filetype;
    p->mode = cmd.readmode == CBMDOS_FAM_WRITE    ? FS_MODE_WRITE
              : cmd.readmode == CBMDOS_FAM_APPEND ? FS_MODE_APPEND
                                                  : FS_MODE_READ;
    if (length > 0 && name[0] == '$') {
        // A listing is delivered only on secondary address 0 and only for reading.
        if (secondary != 0 || p->mode != FS_MODE_READ) {
            fs_error(unit, CBMDOS_IPE_NOT_WRITE);
            return SERIAL_ERROR;
        }
        return fs_open_listing(unit, u, p, parsed.c_str());
    }
    if (parsed.empty()) {
        fs_error(unit, CBMDOS_IPE_NO_NAME);
        return SERIAL_ERROR;
    }
    const bool wildcard = parsed.find_first_of("*?") != std::string::npos;
    // A pattern can pick an existing file to read, but gives no definite name to write or append
    // to.
    if (wildcard && p->mode != FS_MODE_READ) {
        fs_error(unit, FS_IPE_BAD_NAME);
        return SERIAL_ERROR;
    }
    // This check comes before the branches below, so no write, append, tape or read starts with a
    // name that was refused.
    if (!fs_file_allowed(unit, u, parsed.c_str())) {
        fs_error(unit, CBMDOS_IPE_NOT_FOUND);
        return SERIAL_ERROR;
    }
    if (p->mode == FS_MODE_WRITE) {
        return fs_open_write(unit, u, p, parsed.c_str(), length > 0 && name[0] == '@');
    }
    if (p->mode == FS_MODE_APPEND) {
        // Only an existing file is appended to.
        fileio_info_t *probe = fileio_open(parsed.c_str(), u->cwd.c_str(), fs_read_format(u),
                                           FILEIO_COMMAND_READ, p->type);
        // The file is opened for reading first, so its real location is known before it is opened
        // in a way that could change it.
        const bool exists = probe != nullptr && fs_open_file_allowed(unit, u, probe);
        fileio_close(probe);
        if (exists) {
            p->info = fileio_open(parsed.c_str(), u->cwd.c_str(), fs_read_format(u),
                                  FILEIO_COMMAND_APPEND_READ, p->type);
        }
        if (p->info == nullptr) {
            fs_error(unit, CBMDOS_IPE_NOT_FOUND);
            return SERIAL_ERROR;
        }
        fs_error(unit, CBMDOS_IPE_OK);
        return SERIAL_OK;
    }
    // Tape images are tried first, so a ".t64" name yields the first file inside. An image without
    // a usable file is then opened as an ordinary host file.
    if (fs_open_tape(unit, u, p, parsed.c_str())) {
        fs_error(unit, CBMDOS_IPE_OK);
        return SERIAL_OK;
    }
    p->info = fileio_open(parsed.c_str(), u->cwd.c_str(), fs_read_format(u), FILEIO_COMMAND_READ,
                          p->type);
    // Needed although the name was checked above: only now is it known which host file a pattern
    // or a container name led to.
    if (p->info != nullptr && !fs_open_file_allowed(unit, u, p->info)) {
        fileio_close(p->info);
        p->info = nullptr;
    }
    if (p->info == nullptr) {
        fs_error(unit, CBMDOS_IPE_NOT_FOUND);
        return SERIAL_ERROR;
    }
    fs_error(unit, CBMDOS_IPE_OK);
    return SERIAL_OK;
}

int fsdevice_read(vdrive_t *vdrive, BYTE *data, unsigned int secondary) {
    fs_unit_t *u = fs_unit(fs_unit_of(vdrive));
    if (u == nullptr || secondary > 15) {
        return SERIAL_ERROR;
    }
    if (secondary == 15) {
        return fsdevice_error_get_byte(vdrive, data);
    }
    fs_buffer_info_t *p = &u->channels[secondary];
    // The open handle is tested along with the mode because a closed channel is back in READ mode,
    // so the mode alone doesn't show that anything is open.
    if (p->mode == FS_MODE_DIRECTORY && p->ioutil_dir != nullptr) {
        return fs_read_listing(u, p, data);
    }
    if (p->mode == FS_MODE_READ && (p->info != nullptr || p->tape != nullptr)) {
        return fs_read_file(p, data);
    }
    return SERIAL_ERROR;
}

int fsdevice_write(vdrive_t *vdrive, BYTE data, unsigned int secondary) {
    const unsigned int unit = fs_unit_of(vdrive);
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr || secondary > 15) {
        return SERIAL_ERROR;
    }
    if (secondary == 15) {
        return fs_command_byte(unit, u, data);
    }
    fs_buffer_info_t *p = &u->channels[secondary];
    if ((p->mode == FS_MODE_WRITE || p->mode == FS_MODE_APPEND) && p->info != nullptr) {
        return fileio_write(p->info, &data, 1) == 1 ? SERIAL_OK : SERIAL_ERROR;
    }
    return SERIAL_ERROR;
}

int fsdevice_close(vdrive_t *vdrive, unsigned int secondary) {
    const unsigned int unit = fs_unit_of(vdrive);
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr || secondary > 15) {
        return SERIAL_ERROR;
    }
    if (secondary == 15) {
        fs_error(unit, CBMDOS_IPE_OK);
        return SERIAL_OK;
    }
    fs_buffer_info_t *p = &u->channels[secondary];
    int st = SERIAL_OK;
    if (p->info != nullptr) {
        // Buffered data is forced out before the file is closed, so a full disk shows up while the
        // old file of an "@" write still exists.
        bool ok = !fileio_ferror(p->info) && std::fflush(p->info->rawfile->fd) == 0;
        fileio_close(p->info);
        p->info = nullptr;
        // An "@" write takes effect only here: the temporary file is renamed over the target once
        // its data went out without error. If either step fails it is removed instead.
        if (!p->replace_tmp.empty()) {
            const char *cwd = u->cwd.c_str();
            if (!ok || rawfile_rename(p->replace_tmp.c_str(), p->replace_target.c_str(), cwd) !=
                           FILEIO_FILE_OK) {
                rawfile_remove(p->replace_tmp.c_str(), cwd); // the old file stays as it was
                fs_error(unit, CBMDOS_IPE_WRITE_ERROR);
                st = SERIAL_ERROR;
            }
        }
    } else if (p->tape != nullptr) {
        tape_internal_close_tape_image(p->tape);
        p->tape = nullptr;
    } else if (p->ioutil_dir != nullptr) {
        ioutil_closedir(p->ioutil_dir);
        p->ioutil_dir = nullptr;
    } else {
        st = SERIAL_ERROR;
    }
    fs_reset_channel(p);
    return st;
}

void fsdevice_flush(vdrive_t *vdrive, unsigned int secondary) {
    const unsigned int unit = fs_unit_of(vdrive);
    fs_unit_t *u = fs_unit(unit);
    // Only channel 15 has something to run, and an empty buffer means no command arrived, so a
    // flush then leaves the pending message alone.
    if (u == nullptr || secondary != 15 || u->cptr == 0) {
        return;
    }
    fs_execute(vdrive, unit, u);
}

void fsdevice_set_directory(const char *name, unsigned int unit) {
    if (fs_unit(unit) == nullptr) {
        log_message(LOG_DEFAULT, "Invalid unit number %u.", unit);
        return;
    }
    // Goes through the setting rather than the fields, so that set_fsdevice_dir makes the path
    // absolute and resets the current directory.
    resources_set_sprintf("FSDevice%uDir", reinterpret_cast<resource_value_t>(name), unit);
}

const char *fsdevice_get_path(unsigned int unit) {
    fs_unit_t *u = fs_unit(unit);
    if (u == nullptr) {
        log_error(LOG_DEFAULT, "fsdevice_get_path() called with invalid device %u.", unit);
        return nullptr;
    }
    // This is the unit's configured root, not its current directory. The string belongs to the
    // unit and may go away when the setting changes, so callers must not free or keep it.
    return u->dir;
}

const char *fsdevice_get_current_dir(unsigned int unit) {
    fs_unit_t *u = fs_unit(unit);
    // The pointer belongs to the unit's string and holds only until the next change of directory.
    return u != nullptr ? u->cwd.c_str() : nullptr;
}

int fsdevice_attach(unsigned int unit, const char *name) {
    if (fs_unit(unit) == nullptr) {
        return 1;
    }
    if (machine_bus_device_attach(unit, name, fsdevice_read, fsdevice_write, fsdevice_open,
                                  fsdevice_close, fsdevice_flush, nullptr) != 0) {
        return 1;
    }
    vdrive_t *vdrive = file_system_get_vdrive(unit);
    if (vdrive != nullptr) {
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
    }
    // A leftover error would make fs_error drop the version message, so it is cleared first.
    fs_units[unit - FS_FIRST_UNIT].last_code = 0;
    fs_error(unit, CBMDOS_IPE_DOS_VERSION);
    return 0;
}

int fsdevice_resources_init(void) {
    for (unsigned int i = 0; i < FS_UNITS; i++) {
        const unsigned int unit = FS_FIRST_UNIT + i;
        void *param = reinterpret_cast<void *>(static_cast<intptr_t>(unit));
        std::snprintf(fs_names[i][0], sizeof fs_names[i][0], "FSDevice%uDir", unit);
        std::snprintf(fs_names[i][1], sizeof fs_names[i][1], "FSDevice%uConvertP00", unit);
        std::snprintf(fs_names[i][2], sizeof fs_names[i][2], "FSDevice%uSaveP00", unit);
        std::snprintf(fs_names[i][3], sizeof fs_names[i][3], "FSDevice%uHideCBMFiles", unit);
        fs_unit_t *u = &fs_units[i];
        const resource_t string_res[] = {{fs_names[i][0], RES_STRING,
                                          reinterpret_cast<resource_value_t>("."), &u->dir,
                                          set_fsdevice_dir, param},
                                         RESOURCE_LIST_END};
        const resource_t int_res[] = {
            {fs_names[i][1], RES_INTEGER, 1, &u->convert_p00, set_fsdevice_convert_p00, param},
            {fs_names[i][2], RES_INTEGER, unit == 11 ? 0 : 1, &u->save_p00, set_fsdevice_save_p00,
             param},
            {fs_names[i][3], RES_INTEGER, 0, &u->hide_cbm, set_fsdevice_hide_cbm_files, param},
            RESOURCE_LIST_END};
        // Names must be filled in before this point. Registration stops at the first failure, and
        // units already handled stay registered.
        if (resources_register(string_res) < 0 || resources_register(int_res) < 0) {
            return -1;
        }
    }
    return 0;
}

int fsdevice_cmdline_options_init(void) {
    for (unsigned int i = 0; i < FS_UNITS; i++) {
        const unsigned int unit = FS_FIRST_UNIT + i;
        std::snprintf(fs_options[i], sizeof fs_options[i], "-fs%u", unit);
        std::snprintf(fs_descriptions[i], sizeof fs_descriptions[i],
                      "Use <name> as directory for file system device #%u", unit);
        const cmdline_option_t options[] = {{fs_options[i], CALL_FUNCTION, 1, cmdline_fsdirectory,
                                             reinterpret_cast<void *>(static_cast<intptr_t>(unit)),
                                             nullptr, 0, "<name>", fs_descriptions[i]},
                                            CMDLINE_LIST_END};
        if (cmdline_register_options(options) < 0) {
            return -1;
        }
    }
    return 0;
}

void fsdevice_resources_shutdown(void) {
    for (fs_unit_t &u : fs_units) {
        for (fs_buffer_info_t &p : u.channels) {
            fileio_close(p.info);
            if (p.tape != nullptr) {
                tape_internal_close_tape_image(p.tape);
            }
            if (p.ioutil_dir != nullptr) {
                ioutil_closedir(p.ioutil_dir);
            }
            // The handles were closed just above; clearing the channel keeps a later call from
            // using or closing them again.
            fs_reset_channel(&p);
        }
        lib_free(u.dir);
        u.dir = nullptr;
    }
}
