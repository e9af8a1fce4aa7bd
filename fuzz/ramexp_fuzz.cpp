// The RAM expansions on the started machine: a snapshot module for the REU or the GEORAM
// (or the RAMCART and +60K, which have none), then a stream of register, window and
// $FF00 accesses to the unit.
// Input: byte 0 selects the unit (bits 0-1: REU, GEORAM, RAMCART, +60K) and, with bit 7,
// pads the module's RAM with zeros up to the size it declares (at most 1 MB), so that
// small inputs reach a complete module; bytes 1-2 the module's length n (little endian);
// then n bytes: the module's major version and its data; then accesses of three bytes
// each: the address's low byte, a selector (bit 0: $DF page instead of $DE, bit 1: a
// store to $FF00, bit 2: a read instead of a store, bit 3: the +60K's page $D1), the value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "c64/c64io.h"
#include "c64/georam.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "fuzz_machine.h"
#include "mem.h"
#include "resources.h"
#include "snapshot.h"

namespace {

bool ready = false;
std::string snapshot_name;

void finish(void) {
    unlink(snapshot_name.c_str());
}

const char *const units[] = {"REU", "GEORAM", "RAMCART", "PLUS60K"};
const char *const modules[] = {"REU1764", "GEORAM", nullptr, nullptr};
constexpr size_t MAX_ACCESSES = 24;

void all_off(void) {
    for (const char *unit : units) {
        resources_set_value(unit, 0);
    }
}

// Writes the module as the unit's reader would find it in a snapshot and reads it.
void read_module(int unit, const uint8_t *data, size_t n, bool pad) {
    if (modules[unit] == nullptr || n == 0) {
        return;
    }
    std::vector<uint8_t> body(data + 1, data + n);
    if (pad && body.size() >= 4) {
        const uint32_t kb = body[0] | (body[1] << 8) | (body[2] << 16) | (uint32_t(body[3]) << 24);
        const size_t regs = unit == 0 ? 16 : 2;
        const size_t whole = 4 + regs + (kb <= 1024 ? size_t(kb) << 10 : 0);
        if (body.size() < whole) {
            body.resize(whole, 0);
        }
    }
    snapshot_t *s = snapshot_create(snapshot_name.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return;
    }
    snapshot_module_t *m = snapshot_module_create(s, modules[unit], data[0], 0);
    if (m != nullptr) {
        snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size()));
        snapshot_module_close(m);
    }
    snapshot_close(s);
    uint8_t major, minor;
    s = snapshot_open(snapshot_name.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return;
    }
    if (unit == 0) {
        reu_read_snapshot_module(s);
    } else {
        georam_read_snapshot_module(s);
    }
    snapshot_close(s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ready = fuzz_machine_start();
    snapshot_name = fuzz_scratch_dir() + "/ramexp-" + std::to_string(getpid()) + ".zsn";
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!ready || size < 3) {
        return 0;
    }
    const int unit = data[0] & 3;
    const bool pad = (data[0] & 0x80) != 0;
    size_t n = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;
    if (n > size) {
        n = size;
    }
    all_off();
    read_module(unit, data, n, pad);
    data += n;
    size -= n;
    if (resources_set_value(units[unit], 1) < 0) {
        return 0;
    }
    if (unit == 3) {
        fuzz_machine_run(100); // the enable's reset rebuilds the memory map
    }
    for (size_t i = 0; i + 3 <= size && i / 3 < MAX_ACCESSES; i += 3) {
        const WORD low = data[i];
        const uint8_t sel = data[i + 1];
        const uint8_t value = data[i + 2];
        if (sel & 2) {
            mem_store(0xff00, value);
        } else if (sel & 8) {
            const WORD addr = static_cast<WORD>(0xd100 | low);
            (sel & 4) ? (void)mem_read(addr) : mem_store(addr, value);
        } else if (sel & 1) {
            const WORD addr = static_cast<WORD>(0xdf00 | low);
            (sel & 4) ? (void)io2_read(addr) : io2_store(addr, value);
        } else {
            const WORD addr = static_cast<WORD>(0xde00 | low);
            (sel & 4) ? (void)io1_read(addr) : io1_store(addr, value);
        }
    }
    all_off();
    if (unit == 3) {
        fuzz_machine_run(100);
    }
    return 0;
}
