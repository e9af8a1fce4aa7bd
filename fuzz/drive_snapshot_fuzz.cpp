// Snapshots with true drives read by the started machine, which then runs on: unit 8
// a 1541 turning a D64, unit 9 a 1581, both on small DOS ROMs built here. The first
// input byte chooses the base snapshot (bit 0: with the disks as GCR tracks and a D81's
// sector blocks); the rest is the edit script of fuzz_snapshot_edit.h applied to it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "attach.h"
#include "drive/drive.h"
#include "fuzz_machine.h"
#include "fuzz_snapshot_edit.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "resources.h"

namespace {

fuzz_snapshot_t bases[2];
std::vector<uint8_t> base_files[2];
// The bases as files, written once: a load only reads them.
std::string base_paths[2];

// A DOS stand-in: reset at $C000 sets the stack and polls VIA2, so that restored
// chips and disks are touched; IRQ and NMI return.
std::vector<uint8_t> dos_rom(size_t size) {
    std::vector<uint8_t> rom(size, 0xea);
    const size_t base = size - 0x4000;
    const uint8_t reset[] = {0x78, 0xa2, 0xff, 0x9a,       // SEI, LDX #$FF, TXS
                             0xad, 0x00, 0x1c, 0xad, 0x01, // LDA $1C00, LDA $1C01
                             0x1c, 0x50, 0xf8, 0xb8, 0x4c, // BVC back, CLV, JMP $C004
                             0x04, 0xc0};
    for (size_t i = 0; i < sizeof(reset); i++) {
        rom[base + i] = reset[i];
    }
    rom[base + 0x100] = 0x40; // RTI at $C100
    const size_t vectors = size - 6;
    const uint8_t v[] = {0x00, 0xc1, 0x00, 0xc0, 0x00, 0xc1};
    for (size_t i = 0; i < sizeof(v); i++) {
        rom[vectors + i] = v[i];
    }
    return rom;
}

std::vector<uint8_t> d64(void) {
    std::vector<uint8_t> image(683 * 256, 0);
    for (size_t b = 0; b < 683; b++) {
        image[b * 256] = static_cast<uint8_t>(b);
    }
    image[357 * 256 + 0xa2] = 'F';
    image[357 * 256 + 0xa3] = 'Z';
    return image;
}

void make_base(int index, int save_disks) {
    const std::string path = fuzz_scratch_dir() + "/base.zsn";
    if (machine_write_snapshot(path.c_str(), 1, save_disks, 0) < 0) {
        return;
    }
    base_files[index] = fuzz_read_file(path);
    if (!fuzz_snapshot_split(base_files[index], &bases[index])) {
        base_files[index].clear();
        return;
    }
    if (save_disks) {
        // A D81 of unit 9 as sector blocks: the type word, then 41 blocks.
        fuzz_snapshot_t::module_s m;
        const char name[16] = "IMAGE1";
        m.header.assign(name, name + 16);
        m.header.push_back(1);
        m.header.push_back(0);
        m.data = {0x2d, 0x06};
        for (int i = 0; i < 41 * 256; i++) {
            m.data.push_back(static_cast<uint8_t>(i * 13));
        }
        bases[index].modules.push_back(m);
        base_files[index] = fuzz_snapshot_join(bases[index]);
    }
    base_paths[index] = fuzz_write_file(index == 0 ? "base0.zsn" : "base1.zsn", base_files[index]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The machine's two seconds of start-up run without the drives, whose ROMs are not
    // there yet (the drive CPUs would double the process's start); the drives are set up
    // on the started machine.
    if (!fuzz_machine_start()) {
        return 0;
    }
    fuzz_write_file("dos1541", dos_rom(0x4000));
    fuzz_write_file("dos1581", dos_rom(0x8000));
    if (!fuzz_drive_start() || resources_set_value("Drive8Type", 1541) < 0 ||
        resources_set_value("Drive9Type", 1581) < 0 ||
        resources_set_value("Drive8IdleMethod", 0) < 0) {
        return 0;
    }
    const std::string disk = fuzz_write_file("disk.d64", d64());
    file_system_attach_disk(8, disk.c_str());
    fuzz_machine_run(200000);
    make_base(0, 0);
    make_base(1, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int index = data[0] & 1;
    if (base_files[index].empty()) {
        return 0;
    }
    // Imported disk images are made in the current directory: the scratch one, while
    // libFuzzer's own paths stay relative to where it was started.
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr || chdir(fuzz_scratch_dir().c_str()) != 0) {
        return 0;
    }
    const std::string &base = base_paths[index];
    if (machine_read_snapshot(base.c_str(), 0) == 0) {
        const std::string path = fuzz_write_file(
            "input.zsn", fuzz_snapshot_apply_script(bases[index], data + 1, size - 1));
        // Refused: the load put the machine back as it was (the base), unless it could
        // only ask for a reset; then the machine runs on from the base read again.
        if (machine_read_snapshot(path.c_str(), 0) < 0 &&
            (maincpu_int_status->global_pending_int & IK_RESET)) {
            if (machine_read_snapshot(base.c_str(), 0) < 0) {
                std::abort();
            }
        }
        // Half a frame: the drives turn their restored disks past a few sectors and serve
        // the alarms the load set for that time (the whole frame is the snapshot target's).
        fuzz_machine_run(10000);
        // The drives run behind the main CPU until something looks at them: they catch up
        // here, in the input that set them up, rather than in the next input's first load.
        drivecpu_execute_all(maincpu_clk);
    }
    if (chdir(cwd) != 0) {
        std::abort();
    }
    return 0;
}
