// Splitting, joining and editing snapshot files for the snapshot fuzz targets.
#include "fuzz_snapshot_edit.h"

#include "snapshot.h"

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
        const uint32_t size = h[18] | (h[19] << 8) | (h[20] << 16) | (uint32_t(h[21]) << 24);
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

std::vector<uint8_t> fuzz_snapshot_join(const fuzz_snapshot_t &snapshot) {
    std::vector<uint8_t> out = snapshot.file_header;
    for (const fuzz_snapshot_t::module_s &m : snapshot.modules) {
        out.insert(out.end(), m.header.begin(), m.header.end());
        const uint32_t size = static_cast<uint32_t>(m.data.size() + SNAPSHOT_MODULE_HEADER_SIZE);
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    return out;
}

std::vector<uint8_t> fuzz_snapshot_apply_script(const fuzz_snapshot_t &base, const uint8_t *data,
                                                size_t size) {
    fuzz_snapshot_t edited = base;
    std::vector<fuzz_snapshot_t::module_s> &modules = edited.modules;
    size_t i = 0;
    while (i + 4 <= size && !modules.empty()) {
        fuzz_snapshot_t::module_s &m = modules[data[i] % modules.size()];
        const unsigned int op = data[i + 1] & 3;
        const size_t offset = (data[i + 2] | (data[i + 3] << 8)) % (m.data.size() + 1);
        i += 4;
        switch (op) {
        case 0: {
            if (i >= size) {
                break;
            }
            const size_t n = (data[i] & 15) + 1;
            i++;
            for (size_t k = 0; k < n && i < size; k++, i++) {
                if (offset + k < m.data.size()) {
                    m.data[offset + k] = data[i];
                }
            }
            break;
        }
        case 1:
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
                m.header[16 + k] = data[i];
            }
            break;
        }
    }
    return fuzz_snapshot_join(edited);
}
