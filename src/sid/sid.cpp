// Sound-chip stand-in: register shadows for both chips, no synthesis.
#include "sid/sid.h"

int sid_stereo = 0;
unsigned int sid_stereo_address_start = 0xDE00;
unsigned int sid_stereo_address_end = 0xDE20;
int checking_sid_stereo = 0;

namespace {
BYTE sid_regs[2][0x20];
} // namespace

BYTE sid_read(WORD addr) { return sid_regs[0][addr & 0x1F]; }
void sid_store(WORD addr, BYTE value) { sid_regs[0][addr & 0x1F] = value; }
BYTE sid2_read(WORD addr) { return sid_regs[1][addr & 0x1F]; }
void sid2_store(WORD addr, BYTE value) { sid_regs[1][addr & 0x1F] = value; }
void sid_reset(void)
{
    for (auto &chip : sid_regs) {
        for (BYTE &r : chip) {
            r = 0;
        }
    }
}
int sid_resources_init(void) { return 0; }
int sid_cmdline_options_init(void) { return 0; }
void sid_set_machine_parameter(long /*cycles_per_sec*/) {}
int sid_set_sid_stereo_address(int address)
{
    sid_stereo_address_start = static_cast<unsigned int>(address);
    sid_stereo_address_end = sid_stereo_address_start + 0x20;
    return 0;
}
int sid_snapshot_write_module(struct snapshot_s * /*s*/) { return 0; }
int sid_snapshot_read_module(struct snapshot_s * /*s*/) { return 0; }
