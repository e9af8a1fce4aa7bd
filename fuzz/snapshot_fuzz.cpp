// Whole-machine snapshots read by the started machine, which then runs a frame.
// An input that starts with the snapshot file's magic is a whole file; any other input
// is a compact edit script applied to a snapshot of the started machine, so that
// mutations land on the modules' fields instead of in 64 KB of RAM:
//   records of [module][op][offset lo][offset hi] and then, by op & 3:
//   0: a count byte n (1-16) and n bytes written at the offset of the module's data;
//   1: the module's data cut at the offset;
//   2: a DWORD (4 bytes, low first) written at the offset;
//   3: a version byte pair (major, minor) for the module's header.
// The module number and the offset are taken modulo what the snapshot has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "machine.h"
#include "maincpu.h"
#include "snapshot.h"

namespace {

struct module_s {
    std::vector<uint8_t> header; // name, major, minor (the size is rebuilt)
    std::vector<uint8_t> data;
};

std::vector<uint8_t> base_file;
std::vector<uint8_t> file_header;
std::vector<module_s> base_modules;

bool split_modules(const std::vector<uint8_t> &file) {
    if (file.size() < static_cast<size_t>(SNAPSHOT_FIRST_MODULE_OFFSET)) {
        return false;
    }
    file_header.assign(file.begin(), file.begin() + SNAPSHOT_FIRST_MODULE_OFFSET);
    size_t pos = SNAPSHOT_FIRST_MODULE_OFFSET;
    while (pos + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        const uint8_t *h = &file[pos];
        const uint32_t size = h[18] | (h[19] << 8) | (h[20] << 16) | (uint32_t(h[21]) << 24);
        if (size < static_cast<uint32_t>(SNAPSHOT_MODULE_HEADER_SIZE) || pos + size > file.size()) {
            return false;
        }
        module_s m;
        m.header.assign(h, h + 18);
        m.data.assign(h + SNAPSHOT_MODULE_HEADER_SIZE, h + size);
        base_modules.push_back(std::move(m));
        pos += size;
    }
    return !base_modules.empty();
}

std::vector<uint8_t> join_modules(const std::vector<module_s> &modules) {
    std::vector<uint8_t> out = file_header;
    for (const module_s &m : modules) {
        out.insert(out.end(), m.header.begin(), m.header.end());
        const uint32_t size = static_cast<uint32_t>(m.data.size() + SNAPSHOT_MODULE_HEADER_SIZE);
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    return out;
}

std::vector<uint8_t> apply_script(const uint8_t *data, size_t size) {
    std::vector<module_s> modules = base_modules;
    size_t i = 0;
    while (i + 4 <= size) {
        module_s &m = modules[data[i] % modules.size()];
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
    return join_modules(modules);
}

} // namespace

// The machine starts before the first input, so its lasting allocations are no leak.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_machine_start()) {
        return 0;
    }
    const std::string base = fuzz_scratch_dir() + "/base.zsn";
    if (machine_write_snapshot(base.c_str(), 1, 0, 0) == 0) {
        base_file = fuzz_read_file(base);
        if (!split_modules(base_file)) {
            base_file.clear();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (base_file.empty()) {
        return 0;
    }
    // Every input starts from the same machine.
    const std::string base = fuzz_write_file("base.zsn", base_file);
    if (machine_read_snapshot(base.c_str(), 0) < 0) {
        return 0;
    }

    const bool whole = size >= static_cast<size_t>(SNAPSHOT_MAGIC_LEN) &&
                       std::memcmp(data, snapshot_magic_string, SNAPSHOT_MAGIC_LEN) == 0;
    const std::string path = whole ? fuzz_write_file("input.zsn", data, size)
                                   : fuzz_write_file("input.zsn", apply_script(data, size));
    if (machine_read_snapshot(path.c_str(), 0) < 0) {
        // Refused: the machine resets from whatever part was read. Its clock starts
        // again at 6 then, far behind the run's stop alarm, so the run goes on from
        // the base machine instead (which also drops the reset request).
        if (machine_read_snapshot(base.c_str(), 0) < 0) {
            std::abort();
        }
    }
    // A frame and a half: every alarm the load scheduled falls due at least once.
    fuzz_machine_run(30000);
    return 0;
}
