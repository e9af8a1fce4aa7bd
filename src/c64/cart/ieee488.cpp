// The IEEE-488 interface: the first 4,096 bytes of the file; the TPI's eight registers
// repeat through I/O 2.
#include "c64/cart/ieee488.h"

#include <cstdio>
#include <memory>

#include "c64/cart/c64cart.h"
#include "c64/cart/c64cartmem.h"
#include "log.h"
#include "parallel/tpi.h"

namespace {

// Fills the raw cartridge buffer with the interface's ROM and passes the I/O 2 accesses on to the
// TPI, while a separate query tells from the cartridge type whether the interface is plugged in.
constexpr size_t ieee488_rom_size = 0x1000;

struct file_closer_s {
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

int ieee488_bin_attach(const char *filename, BYTE *rawcart) {
    std::unique_ptr<FILE, file_closer_s> fd(std::fopen(filename, "rb"));
    // The null test comes first, so fread is not called without a file. A short file is refused
    // the same way, but the bytes it did have are already in rawcart.
    if (fd == nullptr || std::fread(rawcart, 1, ieee488_rom_size, fd.get()) != ieee488_rom_size) {
        cartridge_bin_refused(filename, static_cast<unsigned int>(ieee488_rom_size), 0);
        return -1;
    }
    return 0;
}

BYTE ieee488_io2_read(WORD addr) {
    return tpi_read(addr & 7);
}

void ieee488_io2_store(WORD addr, BYTE value) {
    tpi_store(addr & 7, value);
}

int ieee488_cartridge_active(void) {
    return mem_cartridge_type == CARTRIDGE_IEEE488;
}
