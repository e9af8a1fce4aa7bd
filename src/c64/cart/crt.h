// CRT cartridge files: the 64-byte file header, the CHIP packets that follow it, the
// packet loops the bank-switched types share, and the Expert cartridge's RAM writer.
#pragma once

#include <cstdio>

#include "types.h"

constexpr unsigned int CRT_HEADER_SIZE = 0x40;
constexpr unsigned int CRT_CHIP_HEADER_SIZE = 0x10;

// One CHIP packet header as read, and its position in the file (1 for the first).
struct crt_chip_header_s {
    BYTE bytes[CRT_CHIP_HEADER_SIZE];
    unsigned int number;
    // The fields the loaders read: the low byte of the bank, the high bytes of the
    // load address and of the data size.
    unsigned int bank(void) const { return bytes[0x0b]; }
    unsigned int load_high(void) const { return bytes[0x0c]; }
    unsigned int size_high(void) const { return bytes[0x0e]; }
};
typedef struct crt_chip_header_s crt_chip_header_t;

// 0 on success, -1 on any failure (logged with the file and the reason). Sets crttype.
int crt_attach(const char *filename, BYTE *rawcart);
int crt_save_expert(const char *filename);

// The packet loops of the bank-switched types: 8 KB chips at $8000 or $A000 up to the
// end of the file, at bank x 8 KB (types 5, 15, 17, 19; banks up to 63) or at the bank
// folded to ((b >> 2) | (b & 1)) & 15 (type 7). They claim nothing.
int crt_common_chip_attach(FILE *fd, BYTE *rawcart);
int crt_folded_chip_attach(FILE *fd, BYTE *rawcart);

// --- for the type loaders, while crt_attach runs ---
// The packet rules most type loaders share: `count` packets (0: every packet up to the
// end of the file, none included; otherwise exactly that many, later ones not read),
// each with a bank of at most max_bank, `size` data bytes stored at bank x size (at 0
// when by_bank is false), and, where given (not -1), a required load-address high byte
// and size high byte.
struct crt_chip_rules_s {
    unsigned int count;
    unsigned int max_bank = 0xff;
    unsigned int size = 0x2000;
    int load_high = -1;
    int size_high = -1;
    bool by_bank = true;
};
typedef struct crt_chip_rules_s crt_chip_rules_t;
// 0, or -1 with the refusal logged. *read_count (when given) gets the packets read.
int crt_read_chips(FILE *fd, BYTE *rawcart, const crt_chip_rules_t &rules,
                   unsigned int *read_count = nullptr);
// The next packet header, which must be there: 0, or -1 logged ("packet n is missing").
int crt_read_required_chip_header(crt_chip_header_t *header, FILE *fd, unsigned int needed);

// Reads the next packet header: 1 read, 0 at the end of the file, -1 when the file ends
// inside the header (logged).
int crt_read_chip_header(crt_chip_header_t *header, FILE *fd);
// Reads `size` data bytes of the packet into dest: 0, or -1 when the file is short
// (logged).
int crt_read_chip(BYTE *dest, unsigned int size, const crt_chip_header_t *header, FILE *fd);
// Logs why the file is refused: one line with the file name and the reason.
void crt_refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for a packet, naming its number and bank.
void crt_refuse_chip(const crt_chip_header_t *header, const char *reason);
