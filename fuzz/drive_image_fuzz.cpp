// Disk images from arbitrary bytes in a true drive: the image is attached to a 1541 or
// a 1571 whose DOS stand-in steps the head over every half-track, reading and writing
// on each, and is then detached, which writes the dirty tracks back into the file.
//
// The first input byte chooses: bit 0 the drive (1541 / 1571), bits 1-2 the shape
// (kept, cut or padded to a 35-track D64, a D64 with error bytes, a 40-track D64),
// bit 3 a G64 file name, bit 4 a read-only image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "fuzz_machine.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"

namespace {

constexpr size_t shapes[4] = {0, 174848, 175531, 196608};

bool drive_ready = false;

// The DOS stand-in idles; the program at $0300 does the stepping. Motor on; per step: one phase up, 64 bytes read with SYNC tests, 64 bytes written.
const uint8_t stepper[] = {0xa9, 0x6f, 0x8d, 0x02, 0x1c,       // DDRB
                           0xa2, 0x00,                         // LDX #0
                           0x8a, 0x29, 0x03, 0x09, 0x0c,       // loop: TXA, AND #3, ORA #$0C
                           0x8d, 0x00, 0x1c,                   // STA $1C00 (step, motor, LED)
                           0xa9, 0x00, 0x8d, 0x03, 0x1c,       // DDRA input
                           0xa9, 0xee, 0x8d, 0x0c, 0x1c,       // read mode
                           0xa0, 0x40,                         // LDY #64
                           0x50, 0xfe, 0xb8, 0xad, 0x01, 0x1c, // rd: BVC *, CLV, LDA $1C01
                           0x2c, 0x00, 0x1c, 0x88, 0xd0, 0xf5, // BIT $1C00, DEY, BNE rd
                           0xa9, 0xff, 0x8d, 0x03, 0x1c,       // DDRA output
                           0xa9, 0xce, 0x8d, 0x0c, 0x1c,       // write mode
                           0xa0, 0x40,                         // LDY #64
                           0x8c, 0x01, 0x1c, 0x50, 0xfe, 0xb8, // wr: STY $1C01, BVC *, CLV
                           0x88, 0xd0, 0xf7,                   // DEY, BNE wr
                           0xe8, 0x4c, 0x07, 0x03};            // INX, JMP loop

bool set_up(void) {
    if (!fuzz_machine_start()) {
        return false;
    }
    fuzz_write_file("dos1541", fuzz_idle_dos(0x4000));
    fuzz_write_file("dos1571", fuzz_idle_dos(0x8000));
    return fuzz_drive_start();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    drive_ready = set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!drive_ready || size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    const size_t shape = shapes[(mode >> 1) & 3];
    if (shape != 0) {
        bytes.resize(shape, 0);
    }
    const std::string path = fuzz_write_file((mode & 0x08) ? "in.g64" : "in.d64", bytes);

    resources_set_value("Drive8Type", (mode & 1) ? 1571 : 1541);
    drive_context_t *drv = drive_context[0];
    disk_image_t image{};
    image.device = DISK_IMAGE_DEVICE_FS;
    image.read_only = (mode & 0x10) ? 1 : 0;
    disk_image_media_create(&image);
    disk_image_name_set(&image, lib_stralloc(path.c_str()));
    if (disk_image_open(&image) == 0) {
        if (drive_image_attach(&image, 8) == 0) {
            drv->drive->attach_clk = 0;
            maincpu_clk += 100;
            drivecpu_execute(drv, maincpu_clk);
            std::memcpy(drv->cpud->drive_ram + 0x300, stepper, sizeof(stepper));
            drivecpu_jump(drv, 0x300);
            for (int i = 0; i < 60; i++) {
                maincpu_clk += 10000;
                drivecpu_execute(drv, maincpu_clk);
            }
        }
        drive_image_detach(&image, 8);
        disk_image_close(&image);
    }
    disk_image_media_destroy(&image);
    return 0;
}
