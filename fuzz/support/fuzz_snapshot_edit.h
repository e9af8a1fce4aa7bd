// Snapshot files as a list of modules, and the compact edit script of the snapshot
// fuzz targets applied to them, so that mutations land on the modules' fields:
//   records of [module][op][offset lo][offset hi] and then, by op & 3:
//   0: a count byte n (1-16) and n bytes written at the offset of the module's data;
//   1: the module's data cut at the offset;
//   2: a DWORD (4 bytes, low first) written at the offset;
//   3: a version byte pair (major, minor) for the module's header.
// The module number and the offset are taken modulo what the snapshot has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct fuzz_snapshot_s {
    struct module_s {
        std::vector<uint8_t> header; // name, major, minor (the size is rebuilt)
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> file_header;
    std::vector<module_s> modules;
};
typedef struct fuzz_snapshot_s fuzz_snapshot_t;

// Splits a whole file; false when it is not a well-formed chain of modules.
bool fuzz_snapshot_split(const std::vector<uint8_t> &file, fuzz_snapshot_t *out);
std::vector<uint8_t> fuzz_snapshot_join(const fuzz_snapshot_t &snapshot);
// The file made from `base` by the edit script.
std::vector<uint8_t> fuzz_snapshot_apply_script(const fuzz_snapshot_t &base, const uint8_t *data,
                                                size_t size);
