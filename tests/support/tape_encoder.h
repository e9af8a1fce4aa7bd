// A small tape encoder for the tests: pulse streams in the Kernal's own format and in the
// turbotape format, TAP files around them, and T64 containers.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace tape_encoder {

typedef std::vector<BYTE> bytes_t;

// Pulse lengths in units of 8 cycles, inside the decoder's windows.
constexpr BYTE CBM_SHORT = 0x30;
constexpr BYTE CBM_MEDIUM = 0x42;
constexpr BYTE CBM_LONG = 0x56;
constexpr BYTE TT_SHORT = 0x1a;
constexpr BYTE TT_LONG = 0x28;

// What a Kernal-format file looks like on tape.
struct cbm_options_s {
    int header_pilot = 1500;
    int data_pilot = 1200;
    int gap = 60;       // short pulses before the second copy of a block
    int trailer = 60;   // short pulses after it
    int bad_copy1 = -1; // index of a block byte written with a wrong parity in copy 1
    int bad_copy2 = -1; // ... in copy 2 (of the data block, or of every data-file block)
};
typedef struct cbm_options_s cbm_options_t;

// One Kernal byte (marker, 8 bits, parity); a bad parity makes it unreadable.
void cbm_byte(bytes_t &p, BYTE value, bool bad_parity = false);
// A block written twice, each copy with its count-down and end marker.
void cbm_block(bytes_t &p, const bytes_t &data, const cbm_options_t &o, int pilot,
               bool with_bad_bytes);
// The 192-byte header block (without its checksum).
bytes_t cbm_header(BYTE type, WORD start, WORD end, const std::string &name);
// A program file: header and data block.
bytes_t cbm_program(WORD start, const bytes_t &data, const std::string &name,
                    const cbm_options_t &o = cbm_options_t{}, BYTE type = 3);
// A data file (header type 4) whose blocks carry 191 bytes each.
bytes_t cbm_data_file(const bytes_t &data, const std::string &name,
                      const cbm_options_t &o = cbm_options_t{});

// One turbotape byte, most significant bit first.
void tt_byte(bytes_t &p, BYTE value);
// A turbotape program: pilot bytes, header block and data block with its checksum.
bytes_t tt_program(WORD start, const bytes_t &data, const std::string &name, int pilot_bytes = 256);

// A TAP file of the given version around the pulses.
bytes_t tap_file(const bytes_t &pulses, BYTE version = 1, BYTE system = 0);

// A T64 container.
struct t64_entry_s {
    BYTE entry_type = 1;
    WORD start = 0x0801;
    std::string name;
    bytes_t data;
    long offset = -1; // data offset; -1 places the data after the directory
    long end = -1;    // end address; -1 gives start + size
};
typedef struct t64_entry_s t64_entry_t;
bytes_t t64_file(const std::vector<t64_entry_t> &entries, int num_entries = -1, int num_used = -1,
                 const std::string &magic = "C64 tape image file");

// n bytes of a fixed pseudo-random pattern.
bytes_t pattern(size_t n, unsigned int seed = 1);

} // namespace tape_encoder
