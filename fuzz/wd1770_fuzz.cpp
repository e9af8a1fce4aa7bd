// WD1770 command sequences from arbitrary bytes against a D81 in a 1581 (or a 1571,
// where read address is refused): register stores and reads, data bursts, side changes,
// time and frames. The image file never changes its size.
//
// The first input byte: bit 0 a read-only image, bit 1 a 1571. Then pairs (op, value):
// op bits 0-2: 0-3 store value in register op, 4 read register value, 5 store value
// bytes of data (times 8), 6 read as many, 7 side := value bit 0, value cycles pass and
// a frame ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/iec/wd1770.h"
#include "fuzz_machine.h"
#include "lib.h"
#include "maincpu.h"
#include "resources.h"

namespace {

constexpr long D81_SIZE = 819200;

bool drive_ready = false;
std::string d81_path;

bool set_up(void) {
    if (!fuzz_machine_start()) {
        return false;
    }
    fuzz_write_file("dos1571", fuzz_idle_dos(0x8000));
    fuzz_write_file("dos1581", fuzz_idle_dos(0x8000));
    std::vector<uint8_t> image(D81_SIZE);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    d81_path = fuzz_write_file("in.d81", image);
    return fuzz_drive_start();
}

long file_size(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return -1;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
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
    resources_set_value("Drive8Type", (mode & 2) ? 1571 : 1581);
    drive_context_t *drv = drive_context[0];
    drivecpu_reset(drv);
    maincpu_clk += 100;
    drivecpu_execute(drv, maincpu_clk);

    disk_image_t image{};
    image.device = DISK_IMAGE_DEVICE_FS;
    image.read_only = mode & 1;
    disk_image_media_create(&image);
    disk_image_name_set(&image, lib_stralloc(d81_path.c_str()));
    if (disk_image_open(&image) == 0) {
        if (wd1770_attach_image(&image, 8) == 0) {
            for (size_t i = 1; i + 1 < size; i += 2) {
                const uint8_t op = data[i] & 7;
                const uint8_t value = data[i + 1];
                if (op < 4) {
                    wd1770d_store(drv, static_cast<WORD>(0x6000 + op), value);
                } else if (op == 4) {
                    wd1770d_read(drv, static_cast<WORD>(0x6000 + (value & 3)));
                } else if (op == 5) {
                    for (unsigned int n = value * 8U; n > 0; n--) {
                        wd1770d_store(drv, 0x6003, static_cast<BYTE>(n));
                    }
                } else if (op == 6) {
                    for (unsigned int n = value * 8U; n > 0; n--) {
                        wd1770d_read(drv, 0x6003);
                    }
                } else {
                    wd1770[0].side = value & 1;
                    *drv->clk_ptr += value;
                    wd1770_vsync_hook();
                }
            }
        }
        wd1770_detach_image(&image, 8);
        disk_image_close(&image);
    }
    disk_image_media_destroy(&image);
    if (file_size(d81_path) != D81_SIZE) {
        std::abort();
    }
    return 0;
}
