// libFuzzer target for CRT files and raw cartridge images: the input is attached as a
// CRT file and as the raw image of every type that has a raw loader; whatever attaches then takes a
// reset and accesses to I/O 1, I/O 2, ROML, ROMH and the Ultimax areas, and is detached.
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

namespace {

// Reads and stores across the areas a cartridge answers, the values taken from the input.
void run_port_accesses(const uint8_t *data, size_t size) {
    cartridge_init_config();
    for (unsigned int i = 0; i < 64; i++) {
        const BYTE v = size > 0 ? data[i % size] : static_cast<BYTE>(i);
        const WORD low = static_cast<WORD>(v | (i << 8));
        io1_store(static_cast<WORD>(0xde00 | v), static_cast<BYTE>(i * 7));
        (void)io1_read(static_cast<WORD>(0xde00 | (v ^ i)));
        io2_store(static_cast<WORD>(0xdf00 | v), v);
        (void)io2_read(static_cast<WORD>(0xdf00 | (v ^ 0x55)));
        (void)mem_read(static_cast<WORD>(0x8000 | (low & 0x3fff)));
        mem_store(static_cast<WORD>(0x8000 | (low & 0x1fff)), v);
        (void)mem_read(static_cast<WORD>(0xe000 | (low & 0x1fff)));
        (void)roml_read(low);
        roml_store(low, v);
        (void)romh_read(low);
        romh_store(low, v);
        (void)ultimax_1000_7fff_read(static_cast<WORD>(0x1000 + low));
        ultimax_a000_bfff_store(static_cast<WORD>(0xa000 | (low & 0x1fff)), v);
        (void)ultimax_c000_cfff_read(static_cast<WORD>(0xc000 | (low & 0x0fff)));
        cartridge_config_changed(v, static_cast<BYTE>(v >> 1), v & 1);
    }
    cartridge_trigger_freeze();
    cartridge_release_freeze();
}

std::string input_path(void) {
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/zelm-crt-fuzz-" + std::to_string(getpid()) + ".bin";
}

} // namespace

extern "C" void fuzz_cart_env_start(void);

namespace {

std::string path;

void remove_input(void) {
    unlink(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    fuzz_cart_env_start();
    path = input_path();
    std::atexit(remove_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, f);
    }
    std::fclose(f);

    // The CRT file, then every raw loader.
    for (int type :
         {CARTRIDGE_CRT, CARTRIDGE_GENERIC_8KB, CARTRIDGE_GENERIC_16KB, CARTRIDGE_ACTION_REPLAY,
          CARTRIDGE_ATOMIC_POWER, CARTRIDGE_SUPER_SNAPSHOT, CARTRIDGE_SUPER_SNAPSHOT_V5,
          CARTRIDGE_RETRO_REPLAY, CARTRIDGE_EPYX_FASTLOAD, CARTRIDGE_WESTERMANN,
          CARTRIDGE_WARPSPEED, CARTRIDGE_STRUCTURED_BASIC, CARTRIDGE_IEEE488}) {
        if (cartridge_attach_image(type, path.c_str()) == 0) {
            run_port_accesses(data, size);
        }
        cartridge_detach_image();
    }
    unlink(path.c_str());
    return 0;
}
