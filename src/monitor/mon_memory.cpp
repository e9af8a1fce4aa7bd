// Memory displays, number conversion, move, compare, fill, hunt, the text screen, the I/O
// areas, banks, the keyboard buffer and the working folder.
#include <cstdio>
#include <cstring>

#include "attach.h"
#include "charset.h"
#include "kbdbuf.h"
#include "ioutil.h"
#include "lib.h"
#include "machine.h"
#include "mem.h"
#include "monitor/mon_host.h"
#include "vdrive/vdrive.h"

namespace {

// The console the displays are laid out for.
constexpr int console_columns = 80;
constexpr int console_rows = 25;
// Digits per byte, indexed by radix type: 0 text, 1 hex, 2 decimal, 3 octal, 4 binary.
constexpr int radix_chars_per_byte[5] = {2, 2, 3, 3, 8};

// One byte more than a list may hold: the NUL after the last byte.
unsigned char data_buf[MON_DATA_BUF_SIZE];
unsigned int data_buf_len = 0;
bool data_buf_overflow = false;

// Keeps data_buf NUL-terminated after each byte. A byte that does not fit is dropped and the
// overflow remembered until mon_clear_buffer.
void add_byte(unsigned char b) {
    if (data_buf_len + 1 >= MON_DATA_BUF_SIZE) {
        data_buf_overflow = true;
        return;
    }
    data_buf[data_buf_len++] = b;
    data_buf[data_buf_len] = 0;
}

// A list that did not fit is refused whole.
bool buffer_usable(void) {
    if (data_buf_overflow) {
        mon_out("Data list too long: at most %u bytes.\n", MON_DATA_BUF_SIZE - 1);
        return false;
    }
    return true;
}

FILE *host_fopen(const char *name, const char *mode) {
    return fopen(name, mode);
}

// Without a drive there is no image, so a null drive gives null.
disk_image_t *host_vdrive_image(vdrive_t *vdrive) {
    return vdrive != nullptr ? vdrive->image : nullptr;
}

// Filled by position: the entries must stay in the order of the members of mon_host_ops_t.
const mon_host_ops_t default_ops = {
    host_fopen,
    ioutil_chdir,
    kbdbuf_feed_string,
    machine_write_snapshot,
    machine_read_snapshot,
    file_system_get_vdrive,
    vdrive_iec_open,
    vdrive_iec_read,
    vdrive_iec_write,
    vdrive_iec_close,
    vdrive_command_execute,
    host_vdrive_image,
};
// Never null, so the functions here test only the single entries before a call.
const mon_host_ops_t *host_ops = &default_ops;

char printable(BYTE b) {
    return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
}

} // namespace

// Null restores the default table. The pointer is kept and the table not copied, so it must
// outlive its use.
void mon_host_set_ops(const mon_host_ops_t *ops) {
    host_ops = ops != nullptr ? ops : &default_ops;
}

const mon_host_ops_t *mon_host_get_ops(void) {
    return host_ops;
}

const mon_host_ops_t *mon_host_default_ops(void) {
    return &default_ops;
}

// A missing entry or name gives null, just like a failed open, so one test covers all cases.
FILE *mon_host_fopen(const char *name, const char *mode) {
    return (host_ops->file_open != nullptr && name != nullptr) ? host_ops->file_open(name, mode)
                                                               : nullptr;
}

// Adds the low byte first: $1234 becomes 34 12. A negative number always takes two bytes (-1 gives
// FF FF), and bits above the lowest 16 are dropped.
void mon_add_number_to_buffer(int number) {
    add_byte(static_cast<unsigned char>(number & 0xFF));
    if (number > 0xFF || number < 0) {
        add_byte(static_cast<unsigned char>((static_cast<unsigned int>(number) >> 8) & 0xFF));
    }
}

// The string's terminator is not added to the list; null adds nothing.
void mon_add_string_to_buffer(const char *str) {
    for (const char *p = str; p != nullptr && *p != '\0'; p++) {
        add_byte(static_cast<unsigned char>(*p));
    }
}

// Also lifts the overflow mark. Fill and hunt call this on every way out, so that one command's
// list does not run into the next.
void mon_clear_buffer(void) {
    data_buf_len = 0;
    data_buf[0] = 0;
    data_buf_overflow = false;
}

unsigned int mon_buffer_length(void) {
    return data_buf_len;
}

// Prints whole lines until the range is done or output is stopped, then leaves the address after
// the last line in dot_addr. An unknown radix type is shown as hex.
void mon_memory_display(int radix_type, MON_ADDR start_addr, MON_ADDR end_addr) {
    if (radix_type < 0 || radix_type > 4) {
        radix_type = 1;
    }
    int per_line;
    int default_len;
    if (radix_type == 0) {
        per_line = 40;
        default_len = 128;
    } else if (radix_type == 1) {
        // With 80 columns this is 272 / 17 = 16 bytes a line, and the default length is 9 lines,
        // 144 bytes. The mask rounds down to a multiple of 4, since hex bytes are printed in
        // groups of four.
        per_line = ((4 * console_columns - 48) / 17) & ~3;
        default_len = ((console_rows - 6) / 2) * per_line;
    } else {
        // For decimal 68 / 5 = 13, rounded down to 12 bytes a line; for binary 68 / 10 = 6,
        // rounded down to 4.
        per_line = ((console_columns - 12) / (radix_chars_per_byte[radix_type] + 2)) & ~3;
        default_len = ((console_rows - 6) / 2) * per_line;
    }
    const long len =
        mon_evaluate_address_range(&start_addr, &end_addr, false, static_cast<WORD>(default_len));
    const MEMSPACE mem = addr_memspace(start_addr);
    if (len < 0 || mem == e_invalid_space || mem == e_default_space) {
        mon_out("Invalid range.\n");
        return;
    }
    WORD loc = addr_location(start_addr);
    long shown = 0;
    // Must hold the largest per_line, the 40 of a text line; chars below needs one more for its
    // NUL. A wider console_columns raises the other line lengths as well.
    BYTE line[40];
    while (shown < len && !mon_stop_output) {
        mon_out(">%s:%04x ", mon_memspace_string[mem], loc);
        const long left = len - shown;
        const int count = left < per_line ? static_cast<int>(left) : per_line;
        // Runs over the full width even when the last line is short: the missing bytes are printed
        // as blanks, which keeps the character column aligned.
        for (int i = 0; i < per_line; i++) {
            const bool in_range = i < count;
            if (in_range || radix_type == 0) {
                line[i] = mon_get_mem_val(mem, static_cast<WORD>(loc + i));
            }
            switch (radix_type) {
            case 0:
                mon_out("%c", charset_p_toascii(line[i], 1));
                break;
            case 1:
                if ((i & 3) == 0) {
                    mon_out(" ");
                }
                in_range ? mon_out("%02x ", line[i]) : mon_out("   ");
                break;
            case 2:
                in_range ? mon_out("%3d ", line[i]) : mon_out("    ");
                break;
            case 3:
                in_range ? mon_out("%03o ", line[i]) : mon_out("    ");
                break;
            default:
                if (in_range) {
                    mon_print_bin(line[i], '1', '0');
                    mon_out(" ");
                } else {
                    mon_out("         ");
                }
                break;
            }
        }
        if (radix_type != 0) {
            char chars[41];
            for (int i = 0; i < count; i++) {
                chars[i] = printable(line[i]);
            }
            chars[count] = '\0';
            mon_out("  %s", chars);
        }
        mon_out("\n");
        // A text line always shows its 40 positions.
        const int step = radix_type == 0 ? per_line : count;
        // A text range of 128 bytes thus takes four lines and moves loc on by 160. The cast wraps
        // the address from $FFFF to $0000.
        loc = static_cast<WORD>(loc + step);
        shown += step;
    }
    dot_addr[mem] = new_addr(mem, loc);
}

// Draws memory as bitmaps x pixels wide and y rows high, one character per bit: '.' for a set bit
// and '*' for a clear one. With 24 by 21 pixels a row is 3 bytes and a block 63. x should be a
// multiple of 8, since rows are read in whole bytes.
void mon_memory_display_data(MON_ADDR start_addr, MON_ADDR end_addr, unsigned int x,
                             unsigned int y) {
    const unsigned int block = x * y / 8;
    const long len =
        mon_evaluate_address_range(&start_addr, &end_addr, false, static_cast<WORD>(block));
    const MEMSPACE mem = addr_memspace(start_addr);
    // A block of 0 bytes must be refused, because shown would never grow and the loop below not
    // end.
    if (len < 0 || mem == e_invalid_space || mem == e_default_space || block == 0) {
        mon_out("Invalid range.\n");
        return;
    }
    WORD loc = addr_location(start_addr);
    long shown = 0;
    // The range and the stop flag are tested between blocks only, so a block once begun is drawn
    // in full.
    while (shown < len && !mon_stop_output) {
        for (unsigned int row = 0; row < y; row++) {
            mon_out(">%s:%04x ", mon_memspace_string[mem], loc);
            // Room for 25 bytes in a row, so x must not exceed 200.
            char bits[25 * 8 + 1];
            size_t n = 0;
            for (unsigned int b = 0; b < x / 8; b++) {
                const BYTE v = mon_get_mem_val(mem, loc);
                for (int bit = 7; bit >= 0; bit--) {
                    bits[n++] = (v >> bit) & 1 ? '.' : '*';
                }
                loc = static_cast<WORD>(loc + 1);
            }
            bits[n] = '\0';
            mon_out("%s\n", bits);
        }
        mon_out("\n");
        shown += block;
    }
    dot_addr[mem] = new_addr(mem, loc);
}

// Prints 8 digits up to 255, 12 up to 4095 and 16 above, with a space before the low byte: $1FF
// gives "0001 11111111". A negative value counts as large and shows its lowest 16 bits.
void mon_print_bin(int val, char on, char off) {
    const unsigned int v = static_cast<unsigned int>(val);
    int bits = v >= 4096 ? 16 : v <= 255 ? 8 : 12;
    char out[20];
    size_t n = 0;
    for (int i = bits - 1; i >= 0; i--) {
        out[n++] = (v >> i) & 1 ? on : off;
        if (i == 8) {
            out[n++] = ' ';
        }
    }
    out[n] = '\0';
    mon_out("%s", out);
}

// Prints the value in decimal, hex, octal and binary. 300 gives +300, $012c, 0454 and 0001
// 00101100; the limits 256 and 512 are where two hex and three octal digits no longer suffice.
void mon_print_convert(int val) {
    mon_out("+%d\n", val);
    const unsigned int v = static_cast<unsigned int>(val);
    v < 256 ? mon_out("$%02x\n", v) : mon_out("$%04x\n", v);
    v < 512 ? mon_out("0%03o\n", v) : mon_out("0%06o\n", v);
    mon_print_bin(val, '1', '0');
    mon_out("\n");
}

namespace {

// The source range of "t" and "c" and the destination in the source's terms.
bool real_range(MON_ADDR *start_addr, MON_ADDR *end_addr, MON_ADDR *dest, long *len) {
    *len = mon_evaluate_address_range(start_addr, end_addr, true, 0xFFFF);
    // Refuses an empty range too, so the callers can rely on a length of at least 1.
    if (*len <= 0 || addr_memspace(*start_addr) == e_invalid_space) {
        mon_out("Invalid range.\n");
        return false;
    }
    mon_evaluate_default_addr(dest);
    return true;
}

} // namespace

void mon_memory_move(MON_ADDR start_addr, MON_ADDR end_addr, MON_ADDR dest) {
    long len = 0;
    if (!real_range(&start_addr, &end_addr, &dest, &len)) {
        return;
    }
    // Read only now, because real_range completes the addresses through its pointers.
    const MEMSPACE src_mem = addr_memspace(start_addr), dst_mem = addr_memspace(dest);
    const WORD src = addr_location(start_addr), dst = addr_location(dest);
    // The whole source is read before anything is written, so the ranges may overlap either way.
    // Moving $1000-$10FF to $1001 directly would spread the first byte over the entire
    // destination.
    BYTE *copy = static_cast<BYTE *>(lib_malloc(static_cast<size_t>(len)));
    for (long i = 0; i < len; i++) {
        copy[i] = mon_get_mem_val(src_mem, static_cast<WORD>(src + i));
    }
    for (long i = 0; i < len; i++) {
        mon_set_mem_val(dst_mem, static_cast<WORD>(dst + i), copy[i]);
    }
    lib_free(copy);
}

// Prints a line for each differing pair: source address, destination address, source byte,
// destination byte. Equal ranges print nothing.
void mon_memory_compare(MON_ADDR start_addr, MON_ADDR end_addr, MON_ADDR dest) {
    long len = 0;
    if (!real_range(&start_addr, &end_addr, &dest, &len)) {
        return;
    }
    const MEMSPACE src_mem = addr_memspace(start_addr), dst_mem = addr_memspace(dest);
    const WORD src = addr_location(start_addr), dst = addr_location(dest);
    for (long i = 0; i < len && !mon_stop_output; i++) {
        const WORD s = static_cast<WORD>(src + i), d = static_cast<WORD>(dst + i);
        const BYTE a = mon_get_mem_val(src_mem, s), b = mon_get_mem_val(dst_mem, d);
        if (a != b) {
            mon_out("$%04x $%04x: %02x %02x\n", s, d, a, b);
        }
    }
}

// Writes the list collected in data_buf, not the data argument, over the range.
void mon_memory_fill(MON_ADDR start_addr, MON_ADDR end_addr, const unsigned char *data) {
    (void)data;
    if (!buffer_usable()) {
        mon_clear_buffer();
        return;
    }
    // Without data there is nothing to write, and the remainder below would divide by zero.
    if (data_buf_len == 0) {
        mon_clear_buffer();
        return;
    }
    const long len =
        mon_evaluate_address_range(&start_addr, &end_addr, false, static_cast<WORD>(data_buf_len));
    const MEMSPACE mem = addr_memspace(start_addr);
    if (len < 0 || mem == e_invalid_space || mem == e_default_space) {
        mon_out("Invalid start address\n");
        mon_clear_buffer();
        return;
    }
    const WORD loc = addr_location(start_addr);
    for (long i = 0; i < len; i++) {
        // The list repeats to the end of the range and is cut there: 01 02 over five bytes writes
        // 01 02 01 02 01.
        mon_set_mem_val(mem, static_cast<WORD>(loc + i), data_buf[i % data_buf_len]);
    }
    mon_clear_buffer();
}

// Prints the address of every place in the range where the list in data_buf occurs; matches may
// overlap. The data argument is not used.
void mon_memory_hunt(MON_ADDR start_addr, MON_ADDR end_addr, const unsigned char *data) {
    (void)data;
    if (!buffer_usable()) {
        mon_clear_buffer();
        return;
    }
    const long len = mon_evaluate_address_range(&start_addr, &end_addr, true, 0);
    // A range shorter than the list cannot contain it, and an empty list would leave n - 1 below
    // without meaning.
    if (len < 0 || len < static_cast<long>(data_buf_len) || data_buf_len == 0) {
        mon_out("Invalid range.\n");
        mon_clear_buffer();
        return;
    }
    const MEMSPACE mem = addr_memspace(start_addr);
    const WORD loc = addr_location(start_addr);
    // A window of the data's length slides over the range; each byte is read once.
    BYTE window[MON_DATA_BUF_SIZE];
    const unsigned int n = data_buf_len;
    // Loads all but the last byte of the first window; the main loop adds that one. For a list of
    // 3 bytes, two are read here and the loop starts at i = 2, where a match is reported at loc +
    // 2 - 2.
    for (unsigned int i = 0; i + 1 < n; i++) {
        window[i] = mon_get_mem_val(mem, static_cast<WORD>(loc + i));
    }
    for (long i = n - 1; i < len && !mon_stop_output; i++) {
        window[n - 1] = mon_get_mem_val(mem, static_cast<WORD>(loc + i));
        if (memcmp(window, data_buf, n) == 0) {
            mon_out("%04x\n", static_cast<WORD>(loc + i - (n - 1)));
        }
        memmove(window, window + 1, n - 1);
    }
    mon_clear_buffer();
}

// Reads the screen codes row by row from the computer's memory and converts each to PETSCII and
// then to ASCII for the console.
void mon_display_screen(void) {
    WORD base = 0;
    BYTE rows = 0, cols = 0;
    mem_get_screen_parameter(&base, &rows, &cols);
    for (unsigned int r = 0; r < rows && !mon_stop_output; r++) {
        for (unsigned int c = 0; c < cols; c++) {
            const BYTE code = mon_get_mem_val(e_comp_space, static_cast<WORD>(base + r * cols + c));
            mon_out("%c", charset_p_toascii(charset_screencode_to_petcii(code), 1));
        }
        mon_out("\n");
    }
}

// Shows each I/O area of the default memory space as a hex display, which also moves that space's
// dot_addr.
void mon_display_io_regs(void) {
    const monitor_interface_t *mi = mon_interfaces[default_memspace];
    if (mi == nullptr || mi->mem_ioreg_list_get == nullptr) {
        return;
    }
    mem_ioreg_list_t *list = mi->mem_ioreg_list_get(mi->context);
    for (mem_ioreg_list_t *e = list; e != nullptr && !mon_stop_output; e = e->next) {
        mon_out("%s:\n", e->name != nullptr ? e->name : "");
        mon_memory_display(1, new_addr(default_memspace, e->start),
                           new_addr(default_memspace, e->end));
    }
    // The list and its names belong to this function and are freed even when the output was
    // stopped early. next is read before its node is freed.
    while (list != nullptr) {
        mem_ioreg_list_t *next = list->next;
        lib_free(list->name);
        lib_free(list);
        list = next;
    }
}

// Without a name it lists the banks of the space; with one it makes that bank current. A failed
// lookup leaves the current bank as it was.
void mon_bank(MEMSPACE mem, const char *bankname) {
    if (mem == e_default_space) {
        mem = default_memspace;
    }
    // The limits are tested before mon_interfaces is indexed; a space outside them is reported
    // like one without banks.
    monitor_interface_t *mi =
        (mem > e_default_space && mem < e_invalid_space) ? mon_interfaces[mem] : nullptr;
    if (mi == nullptr || mi->mem_bank_list == nullptr) {
        mon_out("Banks not available in this memspace\n");
        return;
    }
    if (bankname == nullptr) {
        mon_out("Available banks (some may be equivalent to others):\n");
        for (const char **p = mi->mem_bank_list(); p != nullptr && *p != nullptr; p++) {
            mon_out("%s\t", *p);
        }
        mon_out("\n");
        return;
    }
    // A missing lookup function counts as an unknown name.
    const int bank = mi->mem_bank_from_name != nullptr ? mi->mem_bank_from_name(bankname) : -1;
    if (bank < 0) {
        mon_out("Unknown bank name `%s'\n", bankname);
        return;
    }
    mi->current_bank = bank;
}

// Without a feed entry in the table the text is dropped silently.
void mon_keyboard_feed(const char *text) {
    if (host_ops->kbdbuf_feed_string != nullptr) {
        host_ops->kbdbuf_feed_string(text);
    }
}

void mon_change_dir(const char *path) {
    // A missing entry is reported in the same way as a failed change.
    if (host_ops->chdir == nullptr || host_ops->chdir(path) < 0) {
        mon_out("Cannot change to directory `%s':\n", path);
        return;
    }
    mon_out("Changing to directory: `%s'\n", path);
}
