// Sound-chip stand-in: register shadows for the first chip at $D400 and the
// optional second chip in its own window; no synthesis. Reads run the VIC-II's
// due events first and give the mouse on the POT registers.
#include "sid/sid.h"

#include "c64/c64export.h"
#include "machine.h"
#include "mouse.h"
#include "resources.h"

int sid_stereo = 0;
unsigned int sid_stereo_address_start = 0xDE00;
unsigned int sid_stereo_address_end = 0xDE20;
int checking_sid_stereo = 0;

namespace {

BYTE sid_regs[2][0x20];

constexpr WORD SID_POTX = 0x19;
constexpr WORD SID_POTY = 0x1A;

bool in_sid2_window(WORD addr) {
    return sid_stereo && addr >= sid_stereo_address_start && addr < sid_stereo_address_end;
}

int set_sid_stereo(resource_value_t v, void * /*param*/) {
    sid_stereo = static_cast<int>(v) ? 1 : 0;
    return 0;
}

const resource_t resources_int[] = {
    {"SidStereo", RES_INTEGER, 0, &sid_stereo, set_sid_stereo, nullptr},
    RESOURCE_LIST_END,
};

} // namespace

BYTE sid_read(WORD addr) {
    machine_handle_pending_alarms(0);
    if (in_sid2_window(addr)) {
        (void)sid2_read(addr); // read as well; the first chip's value is returned
    }
    const WORD reg = addr & 0x1F;
    if (_mouse_enabled && reg == SID_POTX) {
        return static_cast<BYTE>(mouse_get_x());
    }
    if (_mouse_enabled && reg == SID_POTY) {
        return static_cast<BYTE>(mouse_get_y());
    }
    return sid_regs[0][reg];
}

void sid_store(WORD addr, BYTE value) {
    if (in_sid2_window(addr)) {
        sid2_store(addr, value);
        return;
    }
    sid_regs[0][addr & 0x1F] = value;
}

BYTE sid2_read(WORD addr) {
    return sid_regs[1][addr & 0x1F];
}

void sid2_store(WORD addr, BYTE value) {
    sid_regs[1][addr & 0x1F] = value;
}

void sid_reset(void) {
    for (auto &chip : sid_regs) {
        for (BYTE &r : chip) {
            r = 0;
        }
    }
}

int sid_resources_init(void) {
    return resources_register(resources_int);
}

int sid_cmdline_options_init(void) {
    return 0;
}

void sid_set_machine_parameter(long /*cycles_per_sec*/) {}

int sid_set_sid_stereo_address(int address) {
    const unsigned int adr = static_cast<unsigned int>(address);
    if (sid_stereo) {
        const c64export_resource_t claim = {"STEREO_SID", adr >= 0xDE00 && adr <= 0xDEFF ? 1u : 0u,
                                            adr >= 0xDF00 && adr <= 0xDFFF ? 1u : 0u, 0, 0};
        checking_sid_stereo = 1;
        const int rc = c64export_query(&claim);
        checking_sid_stereo = 0;
        if (rc < 0) {
            return -1;
        }
    }
    if (machine_sid2_check_range(adr) < 0) {
        return -1;
    }
    sid_stereo_address_start = adr;
    sid_stereo_address_end = adr + 0x20;
    return 0;
}

int sid_snapshot_write_module(struct snapshot_s * /*s*/) {
    return 0;
}

int sid_snapshot_read_module(struct snapshot_s * /*s*/) {
    return 0;
}
