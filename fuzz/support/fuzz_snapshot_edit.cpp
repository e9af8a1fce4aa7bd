// Splitting, joining and editing snapshot files for the snapshot fuzz targets.
#include "fuzz_snapshot_edit.h"

#include "snapshot.h"

// Turns a snapshot file into a file header and a list of modules, and builds files back from such
// a list. Splitting drops each module's size field and joining computes it again, so edited data
// of a new length still gives a consistent chain. The edit script works on a base that was split
// before and leaves it unchanged: it redirects pointers to edited copies and joins through the
// same helper as the plain join. When splitting fails, the output may hold the modules read so
// far.
bool fuzz_snapshot_split(const std::vector<uint8_t> &file, fuzz_snapshot_t *out) {
    out->file_header.clear();
    out->modules.clear();
    if (file.size() < static_cast<size_t>(SNAPSHOT_FIRST_MODULE_OFFSET)) {
        return false;
    }
    out->file_header.assign(file.begin(), file.begin() + SNAPSHOT_FIRST_MODULE_OFFSET);
    size_t pos = SNAPSHOT_FIRST_MODULE_OFFSET;
    while (pos + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        const uint8_t *h = &file[pos];
        // The size is stored low byte first and counts the module header too. The top byte is
        // widened before the shift because 0x80 or more would overflow a signed int.
        const uint32_t size = h[18] | (h[19] << 8) | (h[20] << 16) | (uint32_t(h[21]) << 24);
        // A size below the header's would put the end of the data before its start, and a size of
        // 0 would keep the loop at the same position.
        if (size < static_cast<uint32_t>(SNAPSHOT_MODULE_HEADER_SIZE) || pos + size > file.size()) {
            return false;
        }
        fuzz_snapshot_t::module_s m;
        m.header.assign(h, h + 18);
        m.data.assign(h + SNAPSHOT_MODULE_HEADER_SIZE, h + size);
        out->modules.push_back(std::move(m));
        pos += size;
    }
    return !out->modules.empty();
}

namespace {

// The file from a header and modules given by pointer, in one allocation.
std::vector<uint8_t> join_modules(const std::vector<uint8_t> &file_header,
                                  const std::vector<const fuzz_snapshot_t::module_s *> &modules) {
    size_t total = file_header.size();
    for (const fuzz_snapshot_t::module_s *m : modules) {
        total += m->header.size() + 4 + m->data.size();
    }
    std::vector<uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), file_header.begin(), file_header.end());
    for (const fuzz_snapshot_t::module_s *m : modules) {
        out.insert(out.end(), m->header.begin(), m->header.end());
        const uint32_t size = static_cast<uint32_t>(m->data.size() + SNAPSHOT_MODULE_HEADER_SIZE);
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        out.insert(out.end(), m->data.begin(), m->data.end());
    }
    return out;
}

} // namespace

std::vector<uint8_t> fuzz_snapshot_join(const fuzz_snapshot_t &snapshot) {
    std::vector<const fuzz_snapshot_t::module_s *> modules;
    for (const fuzz_snapshot_t::module_s &m : snapshot.modules) {
        modules.push_back(&m);
    }
    return join_modules(snapshot.file_header, modules);
}

std::vector<uint8_t> fuzz_snapshot_apply_script(const fuzz_snapshot_t &base, const uint8_t *data,
                                                size_t size) {
    // Only the modules a record edits are copied (the disks' modules are a megabyte).
    const size_t count = base.modules.size();
    std::vector<const fuzz_snapshot_t::module_s *> modules(count);
    // Sized up front and never grown, so the pointers into it stay valid until the join.
    std::vector<fuzz_snapshot_t::module_s> copies(count);
    std::vector<bool> copied(count, false);
    for (size_t j = 0; j < count; j++) {
        modules[j] = &base.modules[j];
    }
    size_t i = 0;
    // A tail shorter than the four record bytes is ignored, and a base without modules skips the
    // loop, which avoids a modulo by zero.
    while (i + 4 <= size && count > 0) {
        const size_t index = data[i] % count;
        if (!copied[index]) {
            copies[index] = base.modules[index];
            copied[index] = true;
            modules[index] = &copies[index];
        }
        fuzz_snapshot_t::module_s &m = copies[index];
        const unsigned int op = data[i + 1] & 3;
        // The + 1 allows an offset right at the end and keeps empty data from dividing by zero.
        // With 100 data bytes, 0x2c 0x01 gives 300 % 101 = 98. Earlier cuts count, as the current
        // length is used.
        const size_t offset = (data[i + 2] | (data[i + 3] << 8)) % (m.data.size() + 1);
        i += 4;
        switch (op) {
        case 0: {
            if (i >= size) {
                break;
            }
            // Only the low four bits count: 0x1f gives 16 bytes, 0x10 gives 1.
            const size_t n = (data[i] & 15) + 1;
            i++;
            // Bytes that fall past the module's end are still consumed, so the next record starts
            // at the same place whatever the module's length.
            for (size_t k = 0; k < n && i < size; k++, i++) {
                if (offset + k < m.data.size()) {
                    m.data[offset + k] = data[i];
                }
            }
            break;
        }
        case 1:
            // The offset is at most the current length, so this never grows the data.
            m.data.resize(offset);
            break;
        case 2:
            for (size_t k = 0; k < 4 && i < size; k++, i++) {
                if (offset + k < m.data.size()) {
                    m.data[offset + k] = data[i];
                }
            }
            break;
        default:
            for (size_t k = 0; k < 2 && i < size; k++, i++) {
                // The version pair is the last two of the 18 header bytes kept by the split; the
                // name before it stays.
                m.header[16 + k] = data[i];
            }
            break;
        }
    }
    return join_modules(base.file_header, modules);
}
