// Turning a known Kernal into revision 0, 3, 67 (SX-64) or 100 (4064/Educator 64)
// from a table of the bytes in which the revisions differ.
#include "c64/patchrom.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "c64/c64memrom.h"
#include "log.h"

namespace {

constexpr int PATCH_COLUMNS = 4; // revisions 0, 3, 67 and 100

// A table word that leaves the image's byte as it is: used where a revision's own
// bytes are not part of this table (only the low byte of other words is written).
constexpr short KEEP = -1;

// One row: n, the address, then n words for each of the four columns.
struct patch_row_s {
    WORD address;
    std::vector<short> columns[PATCH_COLUMNS];
};

std::vector<short> keep(int n) {
    return std::vector<short>(static_cast<size_t>(n), KEEP);
}

std::vector<short> text(const char *s) {
    std::vector<short> v;
    for (; *s != '\0'; s++) {
        v.push_back(static_cast<short>(static_cast<unsigned char>(*s)));
    }
    return v;
}

// Flattens the rows into n, address, column 0 .. column 3, ..., 0.
std::vector<short> build_patch_bytes() {
    const std::vector<patch_row_s> rows = {
        {0xe42d, {{0x20, 0x1e, 0xab}, {0x20, 0x1e, 0xab}, {0x20, 0x1e, 0xab}, {0x4c, 0x41, 0xe4}}},
        {0xe477, {keep(54), keep(54), keep(54), keep(54)}},
        {0xe4c8, {keep(21), keep(21), keep(21), keep(21)}},
        {0xe535, {{0x0e}, {0x0e}, {0x06}, {0x01}}},
        {0xe57c, {keep(30), keep(30), keep(30), keep(30)}},
        {0xe5ef, {{0x09}, {0x09}, {0x0f}, {0x09}}},
        {0xe5f4, {{0xe6, 0xec}, {0xe6, 0xec}, {0xd7, 0xf0}, {0xe6, 0xec}}},
        {0xe622, {{0xed, 0xe6}, {0x91, 0xe5}, {0x91, 0xe5}, {0x91, 0xe5}}},
        {0xea07, {keep(12), keep(12), keep(12), keep(12)}},
        {0xecd9,
         {{0x0e, 0x06, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
          {0x0e, 0x06, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
          {0x03, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
          {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
        {0xef94, {{0x85, 0xa9, 0x60}, {0x4c, 0xd3, 0xe4}, {0x4c, 0xd4, 0xe4}, {0x85, 0xa9, 0x60}}},
        // The tape prompt; the SX-64 has no tape and types a disk load and RUN instead.
        {0xf0d8,
         {text("\rPRESS PLAY ON "), text("\rPRESS PLAY ON "), text("LOAD\":*\",8\rRUN\r"),
          text("\rPRESS PLAY ON ")}},
        {0xf387, {{0x03}, {0x03}, {0x08}, {0x03}}},
        {0xf4b7, {{0x7b}, {0x7b}, {0xf7}, {0x7b}}},
        {0xf5f9, {{0x5f}, {0x5f}, {0xf7}, {0x5f}}},
        {0xf81f, {{0x2f}, {0x2f}, {0x2f}, {0x2b}}},
        {0xf82c, {{0x2f}, {0x2f}, {0x2f}, {0x2b}}},
        {0xff80, {{0x00}, {0x03}, {0x43}, {0x64}}},
        {0xfff8, {{0x42, 0x59}, {0x42, 0x59}, {0x42, 0x59}, {0x00, 0x00}}},
    };

    std::vector<short> flat;
    for (const patch_row_s &row : rows) {
        flat.push_back(static_cast<short>(row.columns[0].size()));
        flat.push_back(static_cast<short>(row.address));
        for (const std::vector<short> &column : row.columns) {
            flat.insert(flat.end(), column.begin(), column.end());
        }
    }
    flat.push_back(0);
    return flat;
}

const std::vector<short> &patch_bytes() {
    static const std::vector<short> table = build_patch_bytes();
    return table;
}

bool all_digits(const char *s) {
    for (; *s != '\0'; s++) {
        if (!std::isdigit(static_cast<unsigned char>(*s))) {
            return false;
        }
    }
    return true;
}

} // namespace

int patch_rom(const char *str) {
    if (str == nullptr || *str == '\0') {
        return 0;
    }

    long rev;
    if (all_digits(str)) {
        rev = std::strtol(str, nullptr, 10);
    } else if (strcasecmp(str, "sx") == 0) {
        rev = 67;
    } else {
        log_error(LOG_DEFAULT, "Invalid ROM revision `%s'.", str);
        return -1;
    }

    int curr = c64memrom_rom64_read(0xff80);
    if (rev == curr) {
        log_warning(LOG_DEFAULT, "ROM not patched: Already revision #%d.", curr);
        return 0;
    }

    if (rev < 0) {
        rev = 0;
    }
    int column;
    switch (rev) {
    case 0:
        column = 0;
        break;
    case 3:
        column = 1;
        break;
    case 67:
        column = 2;
        break;
    case 100:
    case 4064:
        column = 3;
        break;
    default:
        log_error(LOG_DEFAULT, "Cannot patch ROM to revision #%ld.", rev);
        return -1;
    }

    log_message(LOG_DEFAULT, "Installing ROM patch for revision #%ld:", rev);

    const std::vector<short> &table = patch_bytes();
    size_t i = 0;
    while (i < table.size() && table[i] > 0) {
        int n = table[i];
        WORD addr = static_cast<WORD>(table[i + 1]);
        log_message(LOG_DEFAULT, "%.4X (%d byte%s)", addr, n, n > 1 ? "s" : "");
        const size_t first = i + 2 + static_cast<size_t>(column * n);
        for (int k = 0; k < n; k++) {
            short word = table[first + static_cast<size_t>(k)];
            if (word != KEEP) {
                c64memrom_rom64_store(static_cast<WORD>(addr + k), static_cast<BYTE>(word & 0xff));
            }
        }
        i += 2 + static_cast<size_t>(PATCH_COLUMNS * n);
    }

    log_message(LOG_DEFAULT, "Patch installed.");
    return 0;
}
