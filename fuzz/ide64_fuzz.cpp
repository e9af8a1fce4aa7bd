// libFuzzer target for the IDE64: the input's first two bytes give the length of a disk
// image (its header decides the geometry) taken from the bytes after them; the rest is
// a stream of I/O 1 accesses (control, address, value) run on the attached cartridge.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "c64/c64io.h"
#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "mem.h"
#include "resources.h"

extern "C" void fuzz_cart_env_start(void);

namespace {

std::string rom_path;
std::string image_path;

std::string shm_file(const char *what) {
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/zelm-ide64-fuzz-" + std::to_string(getpid()) + what;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void remove_files(void) {
    unlink(rom_path.c_str());
    unlink(image_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    fuzz_cart_env_start();
    rom_path = shm_file(".rom");
    image_path = shm_file(".hdd");
    static uint8_t rom[0x4000];
    for (size_t i = 0; i < sizeof rom; i++) {
        rom[i] = static_cast<uint8_t>(i >> 8);
    }
    write_file(rom_path, rom, sizeof rom);
    resources_set_value_string("IDE64Image", image_path.c_str());
    std::atexit(remove_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t image_size = size >= 2 ? (data[0] | (data[1] << 8)) : 0;
    const size_t rest = size >= 2 ? size - 2 : 0;
    image_size = image_size < rest ? image_size : rest;
    if (!write_file(image_path, data + 2, image_size)) {
        return 0;
    }
    if (cartridge_attach_image(CARTRIDGE_IDE64, rom_path.c_str()) == 0) {
        cartridge_init_config();
        const uint8_t *p = data + 2 + image_size;
        const uint8_t *end = data + size;
        for (; end - p >= 3; p += 3) {
            const WORD addr = static_cast<WORD>(0xde00 | p[1]);
            switch (p[0] & 3) {
            case 0:
                (void)io1_read(addr);
                break;
            case 1:
                io1_store(addr, p[2]);
                break;
            case 2: {
                // The areas the cartridge can map, through the memory map; the chips at
                // $D000-$DFFF are not part of this set-up.
                WORD at = static_cast<WORD>((p[1] << 8) | p[2]);
                if ((at & 0xf000) == 0xd000 || at < 0x1000) {
                    at = static_cast<WORD>(at ^ 0x9000);
                }
                (void)mem_read(at);
                mem_store(at, p[0]);
                break;
            }
            default:
                cartridge_init_config();
                break;
            }
        }
    }
    cartridge_detach_image();
    return 0;
}
