// CRT cartridge files: the header check, the hand-over to the hardware type's loader,
// the packet loops of the bank-switched types and the Expert's RAM writer. Every refusal
// logs one line naming the file and what is wrong with it.
#include "c64/cart/crt.h"

#include <cstdarg>
#include <cstring>
#include <memory>

#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "lib.h"
#include "log.h"

namespace {

constexpr char crt_signature[] = "C64 CARTRIDGE   ";
// sizeof counts the closing zero, hence the - 1: 13 characters and three spaces make the 16 bytes
// that are compared on reading and copied on writing.
static_assert(sizeof crt_signature - 1 == 16);

// The file crt_attach is reading, for the refusal messages, and whether a loader
// already said why it failed.
const char *crt_file_name = nullptr;
// Counts the packet headers begun since crt_attach started, across all the reader functions, and
// so gives each packet its number in the messages.
unsigned int crt_chips_read = 0;
// Set with every logged refusal; crt_attach tests it so that a failed loader does not get a
// second, misleading line.
bool crt_refused = false;

struct file_closer_s {
    void operator()(FILE *f) const { std::fclose(f); }
};
// Closes the file on every early return.
typedef std::unique_ptr<FILE, file_closer_s> crt_file_t;

void crt_log_refusal(const char *reason) {
    log_error(LOG_DEFAULT, "CRT file `%s' refused: %s.",
              crt_file_name != nullptr ? crt_file_name : "", reason);
    crt_refused = true;
}

// The packet loop of types 5, 15, 17 and 19 (folded = false: banks 0-63 at their own
// place) and of type 7 (folded: banks ((b >> 2) | (b & 1)) & 15). Packets are read up to
// the end of the file, none at all included; each holds 8 KB for ROML or ROMH.
int crt_chip_loop(FILE *fd, BYTE *rawcart, bool folded) {
    crt_chip_header_t chip;
    for (;;) {
        const int got = crt_read_chip_header(&chip, fd);
        // 0 is the normal end and becomes the success result; -1 has already been logged.
        if (got <= 0) {
            return got;
        }
        // The folded form needs no such check, as its & 15 keeps the bank within 0-15.
        if (!folded && chip.bank() > 63) {
            crt_refuse_chip(&chip, "the bank is above 63");
            return -1;
        }
        if (chip.load_high() != 0x80 && chip.load_high() != 0xa0) {
            char *reason = lib_msprintf("the load address $%02X00 is neither $8000 nor $A000",
                                        chip.load_high());
            crt_refuse_chip(&chip, reason);
            lib_free(reason);
            return -1;
        }
        // Folding example: bank 41 gives 41 >> 2 = 10, 10 | 1 = 11, so the chip goes to bank 11.
        const unsigned int bank =
            folded ? (((chip.bank() >> 2) | (chip.bank() & 1)) & 15) : chip.bank();
        // The load address plays no part in the destination: of two packets with the same
        // resulting bank, the later overwrites the earlier.
        if (crt_read_chip(rawcart + bank * C64CART_BANK_SIZE, C64CART_BANK_SIZE, &chip, fd) < 0) {
            return -1;
        }
    }
}

} // namespace

void crt_refuse(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *reason = lib_mvsprintf(format, ap);
    va_end(ap);
    crt_log_refusal(reason);
    lib_free(reason);
}

void crt_refuse_chip(const crt_chip_header_t *header, const char *reason) {
    // The reason is passed as an argument, not as the format, so a percent sign in it prints as it
    // stands.
    crt_refuse("chip packet %u (bank %u): %s", header->number, header->bank(), reason);
}

int crt_read_chip_header(crt_chip_header_t *header, FILE *fd) {
    const size_t got = std::fread(header->bytes, 1, CRT_CHIP_HEADER_SIZE, fd);
    // Only a read of no bytes at the end of the file counts as a clean end. Five stray bytes, or a
    // read error, go on to the refusal below.
    if (got == 0 && std::feof(fd)) {
        return 0;
    }
    header->number = ++crt_chips_read;
    if (got != CRT_CHIP_HEADER_SIZE) {
        crt_refuse("the file ends inside the header of chip packet %u", header->number);
        return -1;
    }
    return 1;
}

int crt_read_chip(BYTE *dest, unsigned int size, const crt_chip_header_t *header, FILE *fd) {
    // A short read leaves what was read in dest; the caller must give up on the image.
    const size_t got = std::fread(dest, 1, size, fd);
    if (got != size) {
        char *reason = lib_msprintf("the data ends after %u of %u bytes",
                                    static_cast<unsigned int>(got), size);
        crt_refuse_chip(header, reason);
        lib_free(reason);
        return -1;
    }
    return 0;
}

int crt_read_required_chip_header(crt_chip_header_t *header, FILE *fd, unsigned int needed) {
    const int got = crt_read_chip_header(header, fd);
    if (got == 0) {
        // At a clean end the counter has not moved, so it still gives the packets before this one,
        // as in "after 1 of its 4".
        crt_refuse("the file ends after %u of its %u chip packets", crt_chips_read, needed);
    }
    return got > 0 ? 0 : -1;
}

int crt_read_chips(FILE *fd, BYTE *rawcart, const crt_chip_rules_t &rules,
                   unsigned int *read_count) {
    crt_chip_header_t chip;
    unsigned int n = 0;
    // With a count of 0 only the end of the file stops the loop, through the break below.
    for (; rules.count == 0 || n < rules.count; n++) {
        if (rules.count == 0) {
            const int got = crt_read_chip_header(&chip, fd);
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
        } else if (crt_read_required_chip_header(&chip, fd, rules.count) < 0) {
            return -1;
        }
        if (chip.bank() > rules.max_bank) {
            char *reason = lib_msprintf("the bank is above %u", rules.max_bank);
            crt_refuse_chip(&chip, reason);
            lib_free(reason);
            return -1;
        }
        // A negative rule means no check, and testing for it first keeps the cast from turning -1
        // into a huge number.
        if (rules.load_high >= 0 &&
            chip.load_high() != static_cast<unsigned int>(rules.load_high)) {
            char *reason = lib_msprintf("the load address $%02X00 is not $%02X00", chip.load_high(),
                                        static_cast<unsigned int>(rules.load_high));
            crt_refuse_chip(&chip, reason);
            lib_free(reason);
            return -1;
        }
        if (rules.size_high >= 0 &&
            chip.size_high() != static_cast<unsigned int>(rules.size_high)) {
            char *reason = lib_msprintf("the size $%02X00 is not $%02X00", chip.size_high(),
                                        static_cast<unsigned int>(rules.size_high));
            crt_refuse_chip(&chip, reason);
            lib_free(reason);
            return -1;
        }
        // Bank 3 with the default size goes to 3 * $2000 = $6000. Without by_bank each packet
        // lands at 0.
        const unsigned int at = rules.by_bank ? chip.bank() * rules.size : 0;
        // Checked before reading, since max_bank defaults to 255, which alone would allow offsets
        // up to almost 2 MB.
        if (at + rules.size > C64CART_IMAGE_LIMIT) {
            crt_refuse_chip(&chip, "the bank lies outside the cartridge");
            return -1;
        }
        if (crt_read_chip(rawcart + at, rules.size, &chip, fd) < 0) {
            return -1;
        }
    }
    // Reached only on success; after a refusal the caller's variable is unchanged.
    if (read_count != nullptr) {
        *read_count = n;
    }
    return 0;
}

int crt_common_chip_attach(FILE *fd, BYTE *rawcart) {
    return crt_chip_loop(fd, rawcart, false);
}

int crt_folded_chip_attach(FILE *fd, BYTE *rawcart) {
    return crt_chip_loop(fd, rawcart, true);
}

int crt_attach(const char *filename, BYTE *rawcart) {
    crt_file_name = filename;
    crt_chips_read = 0;
    crt_refused = false;
    // The name is borrowed from the caller, so the destructor drops the pointer on every way out
    // of crt_attach.
    struct name_reset_s {
        ~name_reset_s() { crt_file_name = nullptr; }
    } name_reset;

    crt_file_t fd(std::fopen(filename, "rb"));
    if (fd == nullptr) {
        crt_refuse("the file cannot be opened");
        return -1;
    }
    BYTE header[CRT_HEADER_SIZE];
    if (std::fread(header, 1, sizeof header, fd.get()) != sizeof header) {
        crt_refuse("the file is shorter than its 64-byte header");
        return -1;
    }
    if (std::memcmp(header, crt_signature, 16) != 0) {
        crt_refuse("no \"C64 CARTRIDGE   \" signature");
        return -1;
    }
    // The header length field is not read: the packets start at offset 64.
    const int type = header[0x16] * 256 + header[0x17];

    // A CRT of another hardware type goes first.
    if (c64cart_type == CARTRIDGE_CRT && crttype != type) {
        // This runs while crttype still holds the old type. A file refused before this point
        // leaves the attached cartridge in place.
        cartridge_detach_image();
    }
    crttype = type;
    // Two unsigned bytes cannot give a negative number, so the upper bound is enough to keep the
    // row look-up in range.
    if (type > C64CART_TYPE_LAST) {
        crt_refuse("hardware type %d is unknown", type);
        return -1;
    }
    const c64cart_type_t &row = c64cart_type_row(type);
    // Null for numbers without a row and for types with only a raw loader, such as IDE64.
    if (row.crt_attach == nullptr) {
        crt_refuse("hardware type %d is not supported", type);
        return -1;
    }
    if (row.crt_attach(fd.get(), rawcart) < 0) {
        // A loader that failed on its claim has had the conflict reported, not the file.
        if (!crt_refused) {
            crt_refuse("the cartridge's port lines are in use");
        }
        return -1;
    }
    return 0;
}

int crt_save_expert(const char *filename) {
    crt_file_t fd(std::fopen(filename, "wb"));
    if (fd == nullptr) {
        return -1;
    }
    BYTE header[CRT_HEADER_SIZE] = {};
    std::memcpy(header, crt_signature, 16);
    header[0x13] = 0x40; // header length $00000040
    header[0x14] = 0x01; // version 1.0
    header[0x17] = CARTRIDGE_EXPERT;
    header[0x18] = 1; // EXROM
    header[0x19] = 1; // GAME
    std::memcpy(header + 0x20, "Expert Cartridge", 16);
    // Packet length $2010 is this 16-byte header plus $2000 data bytes; then bank 0, load address
    // $8000, size $2000. It is the single packet that expert_crt_attach reads back.
    const BYTE chip[CRT_CHIP_HEADER_SIZE] = {'C',  'H',  'I',  'P',  0x00, 0x00, 0x20, 0x10,
                                             0x00, 0x02, 0x00, 0x00, 0x80, 0x00, 0x20, 0x00};
    const bool ok = std::fwrite(header, 1, sizeof header, fd.get()) == sizeof header &&
                    std::fwrite(chip, 1, sizeof chip, fd.get()) == sizeof chip &&
                    std::fwrite(roml_banks, 1, C64CART_BANK_SIZE, fd.get()) == C64CART_BANK_SIZE;
    // Buffered data may be written only at the close, so its result has to be tested; the deleter
    // would discard it. release() also prevents a second close.
    FILE *f = fd.release();
    const bool closed = std::fclose(f) == 0;
    return ok && closed ? 0 : -1;
}
