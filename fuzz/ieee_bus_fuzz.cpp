// The IEEE-488 bus and the job-queue controller from arbitrary bytes: a started machine
// with the interface cartridge and an 8050 (an idle DOS) holding a blank D80. The input
// is a script of TPI accesses, the drive's line and data changes, writes into the
// controller's shared RAM (job codes, headers, zone tables) and runs of the drive; with
// the first byte's bit 7 set the rest is instead the body of the controller's snapshot
// module, which is read back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "attach.h"
#include "c64/cart/c64cart.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "fuzz_machine.h"
#include "maincpu.h"
#include "parallel/parallel.h"
#include "parallel/tpi.h"
#include "resources.h"
#include "snapshot.h"
#include "vdrive/vdrive.h"

namespace {

bool ready = false;

std::vector<uint8_t> idle_dos(void) {
    std::vector<uint8_t> rom(0x4000, 0xea);
    rom[0x3ff0] = 0x4c; // $FFF0: JMP $FFF0
    rom[0x3ff1] = 0xf0;
    rom[0x3ff2] = 0xff;
    for (size_t v = 0x3ffa; v < 0x4000; v += 2) {
        rom[v] = 0xf0;
        rom[v + 1] = 0xff;
    }
    return rom;
}

bool set_up(void) {
    if (!fuzz_machine_start()) {
        return false;
    }
    fuzz_write_file("dos1001", idle_dos());
    const std::string cart = fuzz_write_file("ieee.bin", std::vector<uint8_t>(0x1000, 0xea));
    if (!fuzz_drive_start() || cartridge_attach_image(CARTRIDGE_IEEE488, cart.c_str()) != 0 ||
        resources_set_value("Drive8Type", DRIVE_TYPE_8050) != 0) {
        return false;
    }
    const std::string d80 = fuzz_scratch_dir() + "/bus.d80";
    if (vdrive_internal_create_format_disk_image(d80.c_str(), "FUZZ,IB", DISK_IMAGE_TYPE_D80) !=
            0 ||
        file_system_attach_disk(8, d80.c_str()) != 0) {
        return false;
    }
    return true;
}

void run_drives(CLOCK cycles) {
    maincpu_clk += cycles;
    drivecpu_execute_all(maincpu_clk);
}

void snapshot_module_input(const uint8_t *data, size_t size) {
    const std::string path = fuzz_scratch_dir() + "/fdc.snp";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return;
    }
    const BYTE major = size > 0 ? static_cast<BYTE>(data[0] & 1) : 0;
    snapshot_module_t *m = snapshot_module_create(s, "FDC0", major, 0);
    if (m != nullptr) {
        if (size > 1) {
            snapshot_module_write_byte_array(m, data + 1, static_cast<unsigned int>(size - 1));
        }
        snapshot_module_close(m);
    }
    snapshot_close(s);
    BYTE vmajor, vminor;
    s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
    if (s != nullptr) {
        fdc_snapshot_read_module(s, 0);
        snapshot_close(s);
    }
    run_drives(40000);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    ready = set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!ready || size == 0) {
        return 0;
    }
    if (data[0] & 0x80) {
        snapshot_module_input(data + 1, size - 1);
        return 0;
    }
    BYTE *shared = drive_context[0]->cpud->drive_ram + 0x100;
    for (size_t i = 1; i + 2 < size; i += 3) {
        const uint8_t op = data[i];
        const uint8_t a = data[i + 1];
        const uint8_t b = data[i + 2];
        switch (op % 8) {
        case 0:
            tpi_store(a % 8, b);
            break;
        case 1:
            tpi_read(a % 8);
            break;
        case 2:
            parallel_drv1_set_bus(b);
            break;
        case 3:
            parallel_drv1_set_ndac(a & 1);
            parallel_drv1_set_nrfd(b & 1);
            break;
        case 4:
            parallel_drv1_set_dav(a & 1);
            parallel_drv1_set_eoi(b & 1);
            break;
        case 5:
            // Job bytes, headers, zone tables and handshake bytes of the shared RAM.
            shared[a] = b;
            break;
        case 6:
            shared[0x03 + a % 15] = static_cast<BYTE>(b | 0x80);
            break;
        default:
            run_drives(1000 + 300u * a);
            break;
        }
    }
    run_drives(31000);
    // Back to a quiet bus for the next input.
    parallel_drv1_set_bus(0xff);
    parallel_drv1_set_ndac(0);
    parallel_drv1_set_nrfd(0);
    parallel_drv1_set_dav(0);
    parallel_drv1_set_eoi(0);
    tpi_store(3, 0);
    tpi_store(4, 0);
    return 0;
}
