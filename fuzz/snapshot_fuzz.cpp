// Whole-machine snapshots read by the started machine, which then runs a frame.
// An input that starts with the snapshot file's magic is a whole file; any other input
// is a compact edit script (fuzz_snapshot_edit.h) applied to a snapshot of the started
// machine, so that mutations land on the modules' fields instead of in 64 KB of RAM.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "fuzz_snapshot_edit.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "snapshot.h"

namespace {

std::vector<uint8_t> base_file;
fuzz_snapshot_t base_snapshot;
// The base as a file, written once: a load only reads it.
std::string base_path;

} // namespace

// The machine starts before the first input, so its lasting allocations are no leak.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_machine_start()) {
        return 0;
    }
    const std::string base = fuzz_scratch_dir() + "/base.zsn";
    if (machine_write_snapshot(base.c_str(), 1, 0, 0) == 0) {
        base_file = fuzz_read_file(base);
        if (!fuzz_snapshot_split(base_file, &base_snapshot)) {
            base_file.clear();
        }
        base_path = base;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (base_file.empty()) {
        return 0;
    }
    // Every input starts from the same machine.
    const std::string &base = base_path;
    if (machine_read_snapshot(base.c_str(), 0) < 0) {
        return 0;
    }

    const bool whole = size >= static_cast<size_t>(SNAPSHOT_MAGIC_LEN) &&
                       std::memcmp(data, snapshot_magic_string, SNAPSHOT_MAGIC_LEN) == 0;
    const std::string path = whole ? fuzz_write_file("input.zsn", data, size)
                                   : fuzz_write_file("input.zsn", fuzz_snapshot_apply_script(base_snapshot, data, size));
    if (machine_read_snapshot(path.c_str(), 0) < 0 &&
        (maincpu_int_status->global_pending_int & IK_RESET)) {
        // Refused, and the machine could not be put back as it was (the base) but only
        // asked for a reset: the run goes on from the base read again instead (which also
        // drops the reset request).
        if (machine_read_snapshot(base.c_str(), 0) < 0) {
            std::abort();
        }
    }
    // A frame and a half: every alarm the load scheduled falls due at least once.
    fuzz_machine_run(30000);
    return 0;
}
