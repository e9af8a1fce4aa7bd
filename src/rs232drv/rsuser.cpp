// User-port RS-232 as far as the C64 needs it today: the enable setting, the lines from
// CIA 2 and the callbacks into it; no host channel is attached, so nothing is received.

#include "rs232drv/rsuser.h"

#include "cmdline.h"
#include "resources.h"

int rsuser_enabled = 0;

namespace {

long rsuser_cycles_per_sec = 0;
rsuser_start_bit_t rsuser_start_bit = nullptr;
rsuser_byte_received_t rsuser_byte_received = nullptr;
int rsuser_tx_level = 1;
BYTE rsuser_ctrl = 0xff;

int set_enabled(resource_value_t v, void *param) {
    (void)param;
    rsuser_enabled = v ? 1 : 0;
    return 0;
}

const resource_t resources[] = {
    {"RsUserEnable", RES_INTEGER, 0, &rsuser_enabled, set_enabled, nullptr}, RESOURCE_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 1, nullptr,
     "Enable RS232 userport emulation"},
    {"+rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 0, nullptr,
     "Disable RS232 userport emulation"},
    CMDLINE_LIST_END};

} // namespace

void rsuser_init(long cycles_per_sec, rsuser_start_bit_t start_bit,
                 rsuser_byte_received_t byte_received) {
    rsuser_cycles_per_sec = cycles_per_sec;
    rsuser_start_bit = start_bit;
    rsuser_byte_received = byte_received;
}

void rsuser_reset(void) {
    rsuser_tx_level = 1;
    rsuser_ctrl = 0xff;
}

int rsuser_resources_init(void) {
    return resources_register(resources);
}

int rsuser_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

void rsuser_set_tx_bit(int b) {
    rsuser_tx_level = b ? 1 : 0;
}

void rsuser_tx_byte(BYTE b) {
    (void)b;
}

void rsuser_write_ctrl(BYTE b) {
    rsuser_ctrl = b;
}

// With nothing attached every control line reads high.
BYTE rsuser_read_ctrl(void) {
    return 0xff;
}
