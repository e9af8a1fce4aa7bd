// The tune loader: reads PSID and RSID files, finds free pages for the player driver,
// relocates the driver (an o65 object) there, installs driver, tune and parameter block
// in RAM, and points the Kernal's reset at the driver through a "CBM80" entry at $8000.
#include "c64/psid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "c64/c64.h"
#include "c64/c64mem.h"
#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "machine.h"
#include "main.h"
#include "mem.h"
#include "resources.h"
#include "ui.h"
#include "vsync.h"
#include "zfile.h"

namespace {

// The driver, assembled from psiddrv.a and made into an o65 object by the build.
const BYTE psid_driver[] = {
#include "psiddrv.inc"
};

// Offsets in the driver's parameter block.
constexpr unsigned int DRV_SAVED = 3;
// Offsets 3 to 11 hold the nine bytes saved from $8000-$8008, so the tune number at 12 follows
// directly after them.
constexpr unsigned int DRV_TUNE = 12;
constexpr unsigned int DRV_SONGS = 13;
// Three words stand here in a row, load, init and play address, filling offsets 14 to 19 and
// ending just before the speed bits at 20.
constexpr unsigned int DRV_LOAD = 14;
constexpr unsigned int DRV_SPEED = 20;
constexpr unsigned int DRV_PAL = 24;

// Six bytes of magic and version, eight words and three texts of 32 bytes make 6 + 16 + 96 = 118;
// version 2 adds six bytes.
constexpr size_t PSID_V1_HEADER = 118;
constexpr size_t PSID_V2_HEADER = 124;
constexpr size_t PSID_MAX_DATA = 65536;

// The loaded tune, or null when there is none. The functions that work on the current tune test it
// first, and a failed load leaves it null.
psid_t *psid = nullptr;
// The tune asked for, counted from 1; 0 selects the file's default. It is checked against the song
// count only in psid_init_tune, because it can be set before a file is loaded.
int psid_tune = 0;
int keepenv = 0;
// The driver is in RAM: a tune change may restart the machine.
bool driver_installed = false;
// LOG_ERR doubles as the mark for a log that has not been opened yet.
log_t vlog = LOG_ERR;

void open_log() {
    if (vlog == LOG_ERR) {
        vlog = log_open("Melodex");
    }
}

// Clearing the pointer matters as much as the release, since psid_loaded and the start functions
// take a non-null pointer for a usable tune.
void drop_tune() {
    lib_free(psid);
    psid = nullptr;
}

// Header words are stored high byte first: the bytes $10 $00 give $1000.
WORD get_word(const BYTE *p) {
    return static_cast<WORD>((p[0] << 8) | p[1]);
}

// The default tune; a start song of 0 or above the count plays tune 1.
int default_tune(const psid_t *p) {
    return p->start_song >= 1 && p->start_song <= p->songs ? p->start_song : 1;
}

// Tune 1 uses bit 0, and tunes from 32 on share bit 31. A tune below 1 would give a negative shift
// count, so it is answered with 0.
int speed_bit(const psid_t *p, int tune) {
    const int bit = std::min(tune - 1, 31);
    return bit < 0 ? 0 : static_cast<int>((p->speed >> bit) & 1);
}

// The reset entry that starts the driver ("CBM80" and its vector) is written to
// $8000-$8008 at every reset, so no driver may lie on page $80.
constexpr unsigned int reset_entry_page = 0x80;

// The longest run of free pages, the first on a tie; pages 0-3, $80, $A0-$BF, $D0-$FF and
// the tune's own are taken.
void find_driver_pages(psid_t *p) {
    bool used[256] = {};
    for (unsigned int i = 0; i < 256; i++) {
        used[i] = i < 4 || i == reset_entry_page || (i >= 0xa0 && i <= 0xbf) || i >= 0xd0;
    }
    if (p->data_size > 0) {
        const unsigned int first = p->load_addr >> 8;
        // The last page comes from the address of the last byte: $1001 bytes at $1000 end at
        // $2000, so page $20 is taken too. The cap at $FF keeps the index inside the array.
        const unsigned int last = std::min(0xffu, (p->load_addr + p->data_size - 1u) >> 8);
        for (unsigned int i = first; i <= last; i++) {
            used[i] = true;
        }
    }
    // Page $FF is always marked as taken, so it can stand for "no free page" without being
    // mistaken for a result.
    int best_start = 0xff, best_len = 0;
    for (int i = 0; i < 256;) {
        if (used[i]) {
            i++;
            continue;
        }
        int j = i;
        while (j < 256 && !used[j]) {
            j++;
        }
        // Only a strictly longer run replaces the best one, which keeps the first on a tie. With a
        // tune at $1000-$1FFF the runs are $04-$0F, $20-$7F, $81-$9F and $C0-$CF, and the result
        // is page $20 with 96 pages.
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    // Both values fit a byte: the longest run possible is $04-$7F, 124 pages.
    p->start_page = static_cast<BYTE>(best_start);
    p->max_pages = static_cast<BYTE>(best_len);
}

// Pages the file gives for the driver keep clear of the reset entry's page: of the pages
// below and above it, the longer part is kept (the lower one on a tie).
void keep_off_reset_entry(psid_t *p) {
    const unsigned int first = p->start_page;
    const unsigned int end = first + p->max_pages; // one past the last page
    // Nothing changes when the file offers no page or when the range lies wholly above or below
    // page $80.
    if (first == 0xff || first > reset_entry_page || end <= reset_entry_page) {
        return;
    }
    // Start page $70 with 32 pages ends before $90: 16 pages lie below and 15 above, so $70 stays
    // with 16. Start page $7F with 8 pages has 1 below and 6 above, so the range becomes $81 with
    // 6.
    const unsigned int below = reset_entry_page - first;
    const unsigned int above = end - (reset_entry_page + 1);
    if (below >= above) {
        p->max_pages = static_cast<BYTE>(below);
    } else {
        p->start_page = static_cast<BYTE>(reset_entry_page + 1);
        p->max_pages = static_cast<BYTE>(above);
    }
}

int set_keepenv(resource_value_t v, void *param) {
    (void)param;
    keepenv = v != 0;
    return 0;
}

// The whole argument must be a number from 0 to 65535; an empty string or trailing characters are
// refused. The value is stored directly, so unlike the PSIDTune setting this path never asks for a
// reset.
int cmdline_set_tune(const char *value, void *param) {
    (void)param;
    char *end = nullptr;
    const long tune = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || tune < 0 || tune > 0xffff) {
        return -1;
    }
    psid_tune = static_cast<int>(tune);
    return 0;
}

int cmdline_set_melodex(const char *value, void *param) {
    (void)value;
    (void)param;
    melodex_mode = 1;
    return 0;
}

// PSIDTune goes through psid_ui_set_tune, so changing the setting while the driver is installed
// restarts the machine with the new tune.
const resource_t resources_int[] = {
    {"PSIDKeepEnv", RES_INTEGER, 0, &keepenv, set_keepenv, nullptr},
    {"PSIDTune", RES_INTEGER, 0, &psid_tune, psid_ui_set_tune, nullptr},
    RESOURCE_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-pal", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_PAL, nullptr,
     "Use PAL sync factor"},
    {"-ntsc", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSC, nullptr,
     "Use NTSC sync factor"},
    {"-ntscold", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSCOLD,
     nullptr, "Use old NTSC sync factor"},
    {"-melodex", CALL_FUNCTION, 0, cmdline_set_melodex, nullptr, nullptr, 0, nullptr,
     "SID player mode"},
    {"-keepenv", SET_RESOURCE, 0, nullptr, nullptr, "PSIDKeepEnv", 1, nullptr,
     "Override PSID settings for Video standard and SID model"},
    {"-tune", CALL_FUNCTION, 1, cmdline_set_tune, nullptr, nullptr, 0, "<number>",
     "Specify PSID tune <number>"},
    CMDLINE_LIST_END,
};

} // namespace

// --- loading ---
WORD psid_extract_word(const BYTE **buf) {
    // The caller's pointer moves on by two bytes, so successive calls walk through the header in
    // file order. There is no bounds check here; the caller must have made sure of the length.
    const WORD w = get_word(*buf);
    *buf += 2;
    return w;
}

const psid_t *psid_loaded(void) {
    return psid;
}

// Replaces the current tune with the one in the buffer and returns 0, or returns -1 with no tune
// loaded at all. The old tune is gone even when the new one is refused.
int psid_load_buffer(const BYTE *buf, size_t size) {
    open_log();
    drop_tune();
    // The block starts zeroed, so a version 1 file, which has no flags or driver pages, ends up
    // with flags 0 and start page 0 and gets its pages from find_driver_pages.
    psid = static_cast<psid_t *>(lib_calloc(1, sizeof(psid_t)));

    // The length test comes first because the magic and the version word take up the first six
    // bytes.
    if (size < 6 || (std::memcmp(buf, "PSID", 4) != 0 && std::memcmp(buf, "RSID", 4) != 0)) {
        drop_tune();
        return -1;
    }
    psid->version = get_word(buf + 4);
    if (psid->version != 1 && psid->version != 2) {
        log_error(vlog, "Unknown PSID version number: %d.", psid->version);
        drop_tune();
        return -1;
    }
    const size_t header = psid->version == 1 ? PSID_V1_HEADER : PSID_V2_HEADER;
    // This one test covers every header read below, as psid_extract_word does not check the
    // length.
    if (size < header) {
        log_error(vlog, "Reading PSID header.");
        drop_tune();
        return -1;
    }

    const BYTE *p = buf + 6;
    psid->data_offset = psid_extract_word(&p);
    psid->load_addr = psid_extract_word(&p);
    psid->init_addr = psid_extract_word(&p);
    psid->play_addr = psid_extract_word(&p);
    psid->songs = psid_extract_word(&p);
    psid->start_song = psid_extract_word(&p);
    // The high word of the speed bits comes first; the cast widens it before the shift.
    psid->speed = static_cast<DWORD>(psid_extract_word(&p)) << 16;
    psid->speed |= psid_extract_word(&p);
    // A text may fill all 32 bytes without a terminator. The last byte is overwritten with 0, so
    // at most 31 characters remain and the texts can be printed as C strings.
    for (BYTE *text : {psid->name, psid->author, psid->copyright}) {
        std::memcpy(text, p, 32);
        text[31] = 0;
        p += 32;
    }
    if (psid->version == 2) {
        psid->flags = psid_extract_word(&p);
        psid->start_page = *p++;
        psid->max_pages = *p++;
        psid->reserved = psid_extract_word(&p);
    }
    psid->frames_played = 0;

    if (psid->flags & 1) {
        log_error(vlog, "SIDPLAYER MUS files not supported.");
        drop_tune();
        return -1;
    }

    size_t rest = size - header;
    // A load address of 0 means that the data begins with the real one, low byte first, unlike the
    // header words: $00 $10 gives $1000. These two bytes are not part of the tune, so they are
    // taken off the length.
    if (psid->load_addr == 0) {
        if (rest < 2) {
            log_error(vlog, "Reading PSID load address.");
            drop_tune();
            return -1;
        }
        psid->load_addr = static_cast<WORD>(p[0] | (p[1] << 8));
        p += 2;
        rest -= 2;
    }
    // This has to follow the step above, or an init address of 0 would copy a load address that is
    // still 0.
    if (psid->init_addr == 0) {
        psid->init_addr = psid->load_addr;
    }
    // data_size is a 16-bit field, so 65,535 is the most it can hold; 65,536 would be stored as 0.
    if (rest > PSID_MAX_DATA - 1) {
        // 65,536 bytes or more: the data cannot fit the C64's memory next to the driver.
        log_error(vlog, "More than 64K PSID data.");
        drop_tune();
        return -1;
    }
    std::memcpy(psid->data, p, rest);
    psid->data_size = static_cast<WORD>(rest);

    // Start page 0 leaves the choice to the loader, which needs the final load address and data
    // size for it. Any other value is the file's own choice and is only trimmed around page $80.
    if (psid->start_page == 0) {
        find_driver_pages(psid);
    } else {
        keep_off_reset_entry(psid);
    }
    // A file can itself give $FF to say that no page is free, so this test serves both branches.
    // Fewer than two pages are refused as well.
    if (psid->start_page == 0xff || psid->max_pages < 2) {
        log_error(vlog, "No space for driver.");
        drop_tune();
        return -1;
    }
    return 0;
}

// Returns 0 or -1. The old tune is dropped before the file is opened, so a missing file also
// leaves no tune loaded.
int psid_load_file(const char *filename) {
    open_log();
    drop_tune();
    if (filename == nullptr) {
        return -1;
    }
    // The owner closes the file through zfclose on every way out, the failing ones included.
    std::unique_ptr<FILE, int (*)(FILE *)> f(zfopen(filename, "rb"), zfclose);
    if (!f) {
        return -1;
    }
    // One byte more than the largest file shows a file that is too long.
    const size_t limit = PSID_V2_HEADER + 2 + PSID_MAX_DATA + 1;
    std::vector<BYTE> buf(limit);
    // A count below the limit is the normal case, so only ferror tells a read error from the end
    // of the file. Whether the bytes make a complete tune is left to psid_load_buffer.
    const size_t got = std::fread(buf.data(), 1, limit, f.get());
    if (std::ferror(f.get())) {
        log_error(vlog, "Reading PSID data.");
        return -1;
    }
    return psid_load_buffer(buf.data(), got);
}

// --- o65 relocation ---
namespace {

// A cursor over the image that refuses to step outside it.
struct o65_cursor_t {
    BYTE *img;
    size_t size;
    size_t pos;
    // Once false it stays false, since have() then refuses every further read. A caller can
    // therefore do several steps and test it once at the end.
    bool ok;

    // Comparing n with size first keeps the subtraction from wrapping: with 3 bytes and n = 5,
    // size - n would be a huge number.
    bool have(size_t n) const { return ok && n <= size && pos <= size - n; }
    // Past the end this returns 0, which is also a valid byte, so a caller that depends on the
    // value must look at ok.
    int byte() {
        if (!have(1)) {
            ok = false;
            return 0;
        }
        return img[pos++];
    }
    unsigned int word() {
        // Two separate statements fix the order of the reads, low byte first.
        const int lo = byte();
        const int hi = byte();
        return static_cast<unsigned int>(lo | (hi << 8));
    }
    void skip(size_t n) {
        if (!have(n)) {
            ok = false;
            return;
        }
        pos += n;
    }
    // The name ends at its zero byte. A name that runs off the image ends the loop too, because
    // byte() then clears ok.
    void skip_name() {
        while (ok && byte() != 0) {
        }
    }
};

// Displacement of a segment: only the text segment (2) moves.
int segment_displacement(int segment, int text_disp) {
    return segment == 2 ? text_disp : 0;
}

// Applies one relocation table to the segment at `seg` of `seg_len` bytes.
bool relocate_segment(o65_cursor_t &c, BYTE *seg, size_t seg_len, int text_disp) {
    // Starting one before the segment lets a distance of 1 name its first byte, as 0 is reserved
    // for the end of the table.
    long pos = -1;
    for (;;) {
        const int b = c.byte();
        if (!c.ok) {
            return false;
        }
        if (b == 0) {
            return true;
        }
        // 255 only moves the position and has no type byte. The bytes 255, 10 lead to -1 + 254 +
        // 10 = 263.
        if (b == 255) {
            pos += 254;
            continue;
        }
        pos += b;
        const int type_byte = c.byte();
        if (!c.ok) {
            return false;
        }
        const int type = type_byte & 0xe0;
        const int segment = type_byte & 7;
        const int disp = segment_displacement(segment, text_disp);
        const size_t at = static_cast<size_t>(pos);
        // A full address occupies two bytes in the segment, a high or low half one. Other types
        // change nothing, so they need no room.
        const size_t need = type == 0x80 ? 2 : (type == 0x40 || type == 0x20) ? 1 : 0;
        // Testing the position before subtracting keeps the unsigned difference from wrapping.
        if (need > 0 && (at >= seg_len || seg_len - at < need)) {
            return false;
        }
        // With a displacement of $1000, the stored address $1003 becomes $2003.
        if (type == 0x80) {
            const int w = (seg[at] | (seg[at + 1] << 8)) + disp;
            seg[at] = static_cast<BYTE>(w & 0xff);
            seg[at + 1] = static_cast<BYTE>((w >> 8) & 0xff);
        } else if (type == 0x40) {
            // The high byte alone cannot tell whether the addition carries, so the table supplies
            // the matching low byte.
            if (!c.have(1)) {
                return false;
            }
            // A reference into the image: the new low byte is written back, so the table stays in
            // step with the moved code.
            BYTE &low = c.img[c.pos++];
            // High byte $10 with low byte $F0 and displacement $0020 gives $1110, so the high byte
            // becomes $11.
            const int full = (seg[at] << 8) + low + disp;
            seg[at] = static_cast<BYTE>((full >> 8) & 0xff);
            low = static_cast<BYTE>(full & 0xff);
        } else if (type == 0x20) {
            // The carry is dropped here; it is accounted for in the entry for the high byte.
            seg[at] = static_cast<BYTE>((seg[at] + disp) & 0xff);
        }
        // Without this skip the two extra bytes would be read as the next distance and type.
        if (segment == 0) {
            c.skip(2); // number of the undefined reference
        }
    }
}

} // namespace

// Moves the text segment of an o65 image to addr, in place, and returns 1, or 0 on failure. On
// success *buf points at the text inside the caller's block and *fsize is its length, so the
// caller must keep its own pointer to the block. On failure both stay as they were, but the image
// may be partly changed. The minimum of 26 bytes is the fixed header: 8 bytes and nine words.
int reloc65(BYTE **buf, int *fsize, int addr) {
    if (buf == nullptr || *buf == nullptr || fsize == nullptr || *fsize < 26) {
        return 0;
    }
    o65_cursor_t c = {*buf, static_cast<size_t>(*fsize), 0, true};
    static const BYTE magic[5] = {0x01, 0x00, 'o', '6', '5'};
    if (std::memcmp(c.img, magic, sizeof magic) != 0) {
        return 0;
    }
    const unsigned int mode = c.img[6] | (c.img[7] << 8);
    if (mode & 0x2000) { // 32-bit sizes
        return 0;
    }
    if (mode & 0x4000) { // page-wise relocation
        return 0;
    }
    c.pos = 8;
    const unsigned int tbase = c.word();
    const unsigned int tlen = c.word();
    // The read only moves the cursor on: references to data keep their addresses because that
    // segment is not displaced.
    c.word(); // data base
    const unsigned int dlen = c.word();
    c.skip(8); // bss and zero page, base and length; stack size
    c.skip(2);
    for (;;) { // options: a length byte counting itself, 0 ends the list
        const int len = c.byte();
        if (!c.ok) {
            return 0;
        }
        if (len == 0) {
            break;
        }
        // The length byte has been read already, so a length of 3 leaves two bytes to skip.
        c.skip(static_cast<size_t>(len - 1));
    }
    // Negative when the code moves down: from $1000 to $0400 it is -$0C00. The masks on the
    // results keep the 16-bit sums right.
    const int text_disp = addr - static_cast<int>(tbase);

    // The tables follow both segments, so the segment positions are noted while passing. The skips
    // also prove that the segments lie within the image before anything is written to them.
    const size_t text_at = c.pos;
    c.skip(tlen);
    const size_t data_at = c.pos;
    c.skip(dlen);
    unsigned int undefined = c.word();
    while (c.ok && undefined-- > 0) {
        c.skip_name();
    }
    // The text table comes directly before the data table and both share the cursor, so the order
    // of these calls is fixed.
    if (!c.ok || !relocate_segment(c, c.img + text_at, tlen, text_disp) ||
        !relocate_segment(c, c.img + data_at, dlen, text_disp)) {
        return 0;
    }
    unsigned int exported = c.word();
    while (c.ok && exported-- > 0) {
        c.skip_name();
        const int segment = c.byte();
        if (!c.have(2)) {
            return 0;
        }
        // Exported addresses in the text segment move along with it; those of other segments are
        // written back unchanged.
        const int v =
            (c.img[c.pos] | (c.img[c.pos + 1] << 8)) + segment_displacement(segment, text_disp);
        c.img[c.pos] = static_cast<BYTE>(v & 0xff);
        c.img[c.pos + 1] = static_cast<BYTE>((v >> 8) & 0xff);
        c.pos += 2;
    }
    if (!c.ok) {
        return 0;
    }
    // The header now names the new base, so the displacement of a later relocation would be
    // counted from there.
    c.img[8] = static_cast<BYTE>(addr & 0xff);
    c.img[9] = static_cast<BYTE>((addr >> 8) & 0xff);
    *buf = c.img + text_at;
    *fsize = static_cast<int>(tlen);
    return 1;
}

// The object is constant and shared. reloc65 writes into its image, so it needs a copy.
const BYTE *psid_driver_object(size_t *size) {
    *size = sizeof psid_driver;
    return psid_driver;
}

// --- driver and tune start ---
void psid_init_driver(void) {
    // Sets up the machine, driver and tune in RAM, and must run before psid_init_tune, which fills
    // in the tune number and the saved bytes inside the driver. Running it afterwards would
    // overwrite both.
    if (psid == nullptr) {
        return;
    }
    int sync = MACHINE_SYNC_PAL;
    resources_get_value("MachineVideoStandard", &sync);
    // Bits 2-3 of the flags choose the video standard and bits 4-5 the SID model; 0 and 3 leave
    // the setting alone. Flags of $0014 give 1 for both, so PAL and SidModel 0. With keepenv set,
    // the user's settings stay.
    if (!keepenv) {
        const int video = (psid->flags >> 2) & 3;
        if (video == 1) {
            // The local copy is changed along with the setting because the driver's PAL byte is
            // derived from it below.
            sync = MACHINE_SYNC_PAL;
            resources_set_value("MachineVideoStandard", MACHINE_SYNC_PAL);
        } else if (video == 2) {
            sync = MACHINE_SYNC_NTSC;
            resources_set_value("MachineVideoStandard", MACHINE_SYNC_NTSC);
        }
        const int model = (psid->flags >> 4) & 3;
        if (model == 1) {
            resources_set_value("SidModel", 0);
        } else if (model == 2) {
            resources_set_value("SidModel", 1);
        }
    }

    // The low 2 KB are cleared before anything is copied, since driver pages can begin at $0400
    // and a tune may load there too.
    for (unsigned int addr = 0; addr < 0x800; addr++) {
        ram_store(static_cast<WORD>(addr), 0);
    }

    const unsigned int driver = psid->start_page << 8;
    // The relocation works on a fresh copy, so the original can be moved to a different page for
    // the next tune. text points into this vector, which must live until the copy loop is done.
    std::vector<BYTE> object(psid_driver, psid_driver + sizeof psid_driver);
    BYTE *text = object.data();
    int text_size = static_cast<int>(object.size());
    if (!reloc65(&text, &text_size, static_cast<int>(driver))) {
        // The tune is gone; nothing of it may be installed.
        log_error(vlog, "Relocation.");
        psid_set_tune(-1);
        return;
    }
    for (int i = 0; i < text_size; i++) {
        ram_store(static_cast<WORD>(driver + i), text[i]);
    }
    for (unsigned int i = 0; i < psid->data_size; i++) {
        ram_store(static_cast<WORD>(psid->load_addr + i), psid->data[i]);
    }

    // The parameter block lies inside the driver's text, so it is filled in after the text has
    // been copied.
    const WORD words[3] = {psid->load_addr, psid->init_addr, psid->play_addr};
    ram_store(static_cast<WORD>(driver + DRV_TUNE), 0);
    ram_store(static_cast<WORD>(driver + DRV_SONGS), static_cast<BYTE>(psid->songs & 0xff));
    for (unsigned int i = 0; i < 3; i++) {
        // The words are stored low byte first, the 6502's order; the play address lands at offsets
        // 18 and 19.
        ram_store(static_cast<WORD>(driver + DRV_LOAD + 2 * i), static_cast<BYTE>(words[i]));
        ram_store(static_cast<WORD>(driver + DRV_LOAD + 2 * i + 1),
                  static_cast<BYTE>(words[i] >> 8));
    }
    // Low byte first, so byte i serves tunes 8i + 1 to 8i + 8. Tune 10 uses bit 9, which is bit 1
    // of the second byte.
    for (unsigned int i = 0; i < 4; i++) {
        ram_store(static_cast<WORD>(driver + DRV_SPEED + i),
                  static_cast<BYTE>(psid->speed >> (8 * i)));
    }
    // Both NTSC standards give 0.
    ram_store(static_cast<WORD>(driver + DRV_PAL), sync == MACHINE_SYNC_PAL ? 1 : 0);
    driver_installed = true;
}

// Picks the tune, reports it and writes the reset entry. Driver and tune must already be in RAM,
// because the bytes at $8000-$8008 are saved from there. A number out of range falls back to the
// default: 9 in a file with 5 songs plays the start song.
void psid_init_tune(void) {
    if (psid == nullptr) {
        return;
    }
    psid->frames_played = 0;
    const unsigned int driver = psid->start_page << 8;
    log_message(vlog, "driver=$%04X, image=$%04X-$%04X, init=$%04X, play=$%04X", driver,
                psid->load_addr, (psid->load_addr + psid->data_size - 1u) & 0xffff, psid->init_addr,
                psid->play_addr);

    int sync = MACHINE_SYNC_PAL, sid_model = 0;
    resources_get_value("MachineVideoStandard", &sync);
    resources_get_value("SidModel", &sid_model);

    const int start_song = default_tune(psid);
    int tune = psid_tune == 0 ? start_song : psid_tune;
    if (tune < 1 || tune > psid->songs) {
        log_warning(vlog, "Tune out of range.");
        tune = start_song;
    }
    if (psid->flags & 2) {
        log_warning(vlog, "Image is PlaySID specific - trying anyway.");
    }

    char irq[32];
    const char *source = speed_bit(psid, tune) ? "CIA 1" : "VICII";
    // A play address of 0 means that the tune brings its own interrupt handler, so the source from
    // the speed bit is only a guess and is shown with a question mark.
    if (psid->play_addr == 0) {
        std::snprintf(irq, sizeof irq, "custom (%s ?)", source);
    } else {
        std::snprintf(irq, sizeof irq, "%s", source);
    }
    const char *name = reinterpret_cast<const char *>(psid->name);
    const char *author = reinterpret_cast<const char *>(psid->author);
    const char *copyright = reinterpret_cast<const char *>(psid->copyright);

    if (console_mode) {
        log_message(vlog, "Name: %s", name);
        log_message(vlog, "Author: %s", author);
        log_message(vlog, "Copyright: %s", copyright);
        log_message(vlog, "Using %s sync", sync == MACHINE_SYNC_PAL ? "PAL" : "NTSC");
        log_message(vlog, "Using %s emulation", sid_model ? "MOS8580" : "MOS6581");
        log_message(vlog, "Using %s interrupt", irq);
        log_message(vlog, "Playing tune %d out of %d (default=%d)", tune, psid->songs, start_song);
    } else {
        melodex_ui_display_name(name);
        melodex_ui_display_author(author);
        melodex_ui_display_copyright(copyright);
        melodex_ui_display_sync(sync);
        melodex_ui_display_sid_model(sid_model);
        melodex_ui_display_irqtype(irq);
        melodex_ui_display_tune_nr(tune);
        melodex_ui_set_default_tune(start_song);
        melodex_ui_display_nr_of_tunes(psid->songs);
        melodex_ui_display_time(0);
    }

    // The Kernal's reset finds "CBM80" at $8004 and jumps through $8000 into the driver,
    // which puts the saved bytes back.
    const BYTE entry[9] = {static_cast<BYTE>(driver & 0xff),
                           static_cast<BYTE>(driver >> 8),
                           0x00,
                           0x00,
                           0xc3,
                           0xc2,
                           0xcd,
                           0x38,
                           0x30};
    // Each byte is saved before it is overwritten, so a tune that occupies $8000-$8008 does not
    // lose its data to the entry.
    for (unsigned int i = 0; i < 9; i++) {
        ram_store(static_cast<WORD>(driver + DRV_SAVED + i), mem_ram[0x8000 + i]);
        ram_store(static_cast<WORD>(0x8000 + i), entry[i]);
    }
    ram_store(static_cast<WORD>(driver + DRV_TUNE), static_cast<BYTE>(tune));
}

// -1 unloads the tune; other values are only noted, and take effect when psid_init_tune runs next.
void psid_set_tune(int tune) {
    if (tune == -1) {
        psid_tune = 0;
        drop_tune();
        driver_installed = false;
        return;
    }
    psid_tune = tune;
}

int psid_ui_set_tune(resource_value_t tune, void *param) {
    (void)param;
    // -1 is turned into 0 before psid_set_tune sees it. From here it means the default tune and
    // never unloads the file.
    int t = static_cast<int>(tune);
    if (t == -1) {
        t = 0;
    }
    psid_tune = t;
    psid_set_tune(t);
    // Before the driver is in RAM there is nothing to restart.
    if (driver_installed) {
        vsync_suspend_speed_eval();
        machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    }
    return 0;
}

// Without a tune both the count and the default are 0; otherwise the default is at least 1.
int psid_tunes(int *default_tune_return) {
    if (psid == nullptr) {
        *default_tune_return = 0;
        return 0;
    }
    *default_tune_return = default_tune(psid);
    return psid->songs;
}

// Counts before returning, so the first call after psid_init_tune gives 1.
unsigned int psid_increment_frames(void) {
    if (psid == nullptr) {
        return 0;
    }
    return ++psid->frames_played;
}

// --- settings and options ---
int psid_init_resources(void) {
    return resources_register(resources_int);
}

int psid_init_cmdline_options(void) {
    return cmdline_register_options(cmdline_options);
}

// Clearing the flag as well keeps a later tune setting from resetting the machine for a driver
// that no longer has a tune.
void psid_shutdown(void) {
    drop_tune();
    driver_installed = false;
    psid_tune = 0;
}
