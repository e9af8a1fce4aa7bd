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
#include "machine.h"
#include "maincpu.h"
#include "snapshot.h"

namespace {

std::vector<uint8_t> base_file;
fuzz_snapshot_t base_snapshot;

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
                                   : fuzz_write_file("input.zsn", fuzz_snapshot_apply_script(base_snapshot, data, size));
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
