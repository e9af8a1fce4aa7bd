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

// One row: the address and, for each of the four columns, the same number of words.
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

const std::vector<patch_row_s> &patch_rows() {
    static const std::vector<patch_row_s> rows = {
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
    return rows;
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

    for (const patch_row_s &row : patch_rows()) {
        const std::vector<short> &words = row.columns[column];
        const size_t n = words.size();
        log_message(LOG_DEFAULT, "%.4X (%d byte%s)", row.address, static_cast<int>(n),
                    n > 1 ? "s" : "");
        for (size_t k = 0; k < n; k++) {
            if (words[k] != KEEP) {
                c64memrom_rom64_store(static_cast<WORD>(row.address + k),
                                      static_cast<BYTE>(words[k] & 0xff));
            }
        }
    }

    log_message(LOG_DEFAULT, "Patch installed.");
    return 0;
}
