// The tests' tape encoder (see tape_encoder.h).
#include "tape_encoder.h"

#include <algorithm>

namespace tape_encoder {

namespace {

// Least significant byte first, n bytes in all: 0x0801 with n = 2 gives 01 08. Higher bits of v
// are dropped.
void le(bytes_t &out, unsigned long v, int n) {
    for (int i = 0; i < n; i++) {
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
}

void shorts(bytes_t &p, int n) {
    p.insert(p.end(), static_cast<size_t>(n), CBM_SHORT);
}

// Each bit is a pair of pulses whose order carries the value, so a 0 and a 1 take the same time on
// tape.
void cbm_bit(bytes_t &p, int bit) {
    if (bit) {
        p.push_back(CBM_MEDIUM);
        p.push_back(CBM_SHORT);
    } else {
        p.push_back(CBM_SHORT);
        p.push_back(CBM_MEDIUM);
    }
}

// `bad` counts from the first byte of `block`, after the count-down; -1 matches no index, so every
// parity is right. With countdown_bit 0x80 the count-down runs from 0x89 to 0x81, with 0 from 0x09
// to 0x01.
void cbm_copy(bytes_t &p, const bytes_t &block, BYTE countdown_bit, int bad) {
    for (int k = 9; k >= 1; k--) {
        cbm_byte(p, static_cast<BYTE>(k | countdown_bit));
    }
    for (size_t i = 0; i < block.size(); i++) {
        cbm_byte(p, block[i], static_cast<int>(i) == bad);
    }
    p.push_back(CBM_LONG); // end-of-data marker
    p.push_back(CBM_SHORT);
}

// Always adds 16 bytes: longer names are cut, shorter ones filled up with `pad`.
void name16(bytes_t &out, const std::string &name, BYTE pad) {
    for (size_t i = 0; i < 16; i++) {
        out.push_back(i < name.size() ? static_cast<BYTE>(name[i]) : pad);
    }
}

} // namespace

void cbm_byte(bytes_t &p, BYTE value, bool bad_parity) {
    p.push_back(CBM_LONG);
    p.push_back(CBM_MEDIUM);
    // Starting at 1 gives odd parity: 0x03 has two ones, so the parity bit is 1; 0x01 gets 0.
    int parity = 1;
    for (int bit = 0; bit < 8; bit++) {
        const int b = (value >> bit) & 1;
        cbm_bit(p, b);
        parity ^= b;
    }
    cbm_bit(p, bad_parity ? parity ^ 1 : parity);
}

void cbm_block(bytes_t &p, const bytes_t &data, const cbm_options_t &o, int pilot,
               bool with_bad_bytes) {
    bytes_t block = data;
    BYTE sum = 0;
    for (BYTE b : data) {
        sum ^= b;
    }
    // The checksum is part of the block in both copies, so a bad index equal to data.size() hits
    // it.
    block.push_back(sum);
    shorts(p, pilot);
    cbm_copy(p, block, 0x80, with_bad_bytes ? o.bad_copy1 : -1);
    shorts(p, o.gap);
    cbm_copy(p, block, 0x00, with_bad_bytes ? o.bad_copy2 : -1);
    shorts(p, o.trailer);
}

bytes_t cbm_header(BYTE type, WORD start, WORD end, const std::string &name) {
    bytes_t h;
    h.push_back(type);
    le(h, start, 2);
    le(h, end, 2);
    name16(h, name, 0x20);
    // The fields above take 21 bytes; spaces fill the rest.
    h.resize(192, 0x20);
    return h;
}

bytes_t cbm_program(WORD start, const bytes_t &data, const std::string &name,
                    const cbm_options_t &o, BYTE type) {
    bytes_t p;
    // The end address is exclusive: 10 bytes at 0x0801 give 0x080b.
    const WORD end = static_cast<WORD>(start + data.size());
    cbm_block(p, cbm_header(type, start, end, name), o, o.header_pilot, false);
    cbm_block(p, data, o, o.data_pilot, true);
    return p;
}

bytes_t cbm_data_file(const bytes_t &data, const std::string &name, const cbm_options_t &o) {
    bytes_t p;
    cbm_block(p, cbm_header(4, 0x033c, 0x03fc, name), o, o.header_pilot, false);
    // With its leading 2 each block has 192 bytes. For 200 bytes of data the second block holds 9
    // of them and 182 zeros; empty data leaves just the header.
    for (size_t at = 0; at < data.size(); at += 191) {
        bytes_t block;
        block.push_back(2);
        for (size_t i = at; i < at + 191; i++) {
            block.push_back(i < data.size() ? data[i] : 0);
        }
        cbm_block(p, block, o, o.data_pilot, true);
    }
    return p;
}

void tt_byte(bytes_t &p, BYTE value) {
    for (int bit = 7; bit >= 0; bit--) {
        p.push_back((value >> bit) & 1 ? TT_LONG : TT_SHORT);
    }
}

bytes_t tt_program(WORD start, const bytes_t &data, const std::string &name, int pilot_bytes) {
    bytes_t p;
    // Unlike in cbm_program, the end address is inclusive: 10 bytes at 0x0801 give 0x080a.
    const WORD end = static_cast<WORD>(start + data.size() - 1);
    // Lead-in of both blocks: pilot bytes of 2, the count-down from 9 to 1, then the marker, 1 for
    // the header and 0 for the data.
    auto block_start = [&](BYTE marker) {
        for (int i = 0; i < pilot_bytes; i++) {
            tt_byte(p, 2);
        }
        for (int k = 9; k >= 1; k--) {
            tt_byte(p, static_cast<BYTE>(k));
        }
        tt_byte(p, marker);
    };
    block_start(1);
    bytes_t header;
    le(header, start, 2);
    le(header, end, 2);
    header.push_back(0);
    name16(header, name, 0x20);
    header.resize(193, 0x20);
    for (BYTE b : header) {
        tt_byte(p, b);
    }
    // The data block's pilot follows the header directly.
    block_start(0);
    // The checksum covers the data bytes alone, not the header.
    BYTE sum = 0;
    for (BYTE b : data) {
        tt_byte(p, b);
        sum ^= b;
    }
    tt_byte(p, sum);
    p.insert(p.end(), 200, CBM_SHORT);
    return p;
}

bytes_t tap_file(const bytes_t &pulses, BYTE version, BYTE system) {
    bytes_t f = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', version, system, 0, 0};
    le(f, pulses.size(), 4);
    f.insert(f.end(), pulses.begin(), pulses.end());
    return f;
}

bytes_t t64_file(const std::vector<t64_entry_t> &entries, int num_entries, int num_used,
                 const std::string &magic) {
    const int n = num_entries >= 0 ? num_entries : static_cast<int>(entries.size());
    const int used = num_used >= 0 ? num_used : static_cast<int>(entries.size());
    bytes_t f(magic.begin(), magic.end());
    f.resize(32, 0);
    le(f, 0x0100, 2);
    le(f, static_cast<unsigned long>(n), 2);
    le(f, static_cast<unsigned long>(used), 2);
    le(f, 0, 2);
    name16(f, "TEST TAPE", 0x20);
    f.resize(64, 0x20);
    // The larger count keeps the data clear of the directory even when num_entries differs from
    // the real number: 30 declared for one entry puts the data at 64 + 960 = 1024.
    const size_t dir_entries = std::max<size_t>(static_cast<size_t>(n), entries.size());
    size_t data_at = 64 + 32 * dir_entries;
    for (const t64_entry_t &e : entries) {
        f.push_back(e.entry_type);
        f.push_back(0x82);
        le(f, e.start, 2);
        le(f, e.end >= 0 ? static_cast<unsigned long>(e.end) : e.start + e.data.size(), 2);
        le(f, 0, 2);
        le(f, e.offset >= 0 ? static_cast<unsigned long>(e.offset) : data_at, 4);
        le(f, 0, 4);
        name16(f, e.name, 0x20);
        // Advances for entries with an explicit offset too, as their data is still appended in
        // order below.
        data_at += e.data.size();
    }
    // Directory slots declared beyond the given entries become zeros.
    f.resize(64 + 32 * dir_entries, 0);
    for (const t64_entry_t &e : entries) {
        f.insert(f.end(), e.data.begin(), e.data.end());
    }
    return f;
}

bytes_t pattern(size_t n, unsigned int seed) {
    bytes_t out(n);
    unsigned int x = seed * 2654435761u + 12345u;
    for (BYTE &b : out) {
        x = x * 1103515245u + 12345u;
        // Taken from bits 16 to 23, since the low bits of such a generator repeat after few steps.
        b = static_cast<BYTE>(x >> 16);
    }
    return out;
}

} // namespace tape_encoder
