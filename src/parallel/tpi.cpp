// Stand-in TPI of the IEEE-488 cartridge: keeps the eight registers so a
// program reads back what it wrote; no bus lines move yet.
#include "parallel/tpi.h"

#include <array>

namespace {

std::array<BYTE, 8> tpi_registers{};

} // namespace

void tpi_setup_context(struct machine_context_s *machine_context) {
    (void)machine_context;
    tpi_registers.fill(0);
}

void tpi_init(struct tpi_context_s *tpi_context) {
    (void)tpi_context;
    tpi_registers.fill(0);
}

BYTE tpi_read(WORD addr) {
    return tpi_registers[addr & 7];
}

void tpi_store(WORD addr, BYTE data) {
    tpi_registers[addr & 7] = data;
}
