// What the glue of both CIAs shares: the context on the main CPU's bus and clock, and
// the VIC-II catch-up before every CPU access to a CIA.
#include "c64/c64cia.h"

#include "core/ciacore.h"
#include "lib.h"
#include "maincpu.h"
#include "vicii/vicii.h"
#include "vicii/viciitypes.h"

namespace {

void pre_store(void) {
    c64cia_pre_store();
}

void pre_read(void) {
    c64cia_pre_read();
}

} // namespace

cia_context_t *c64cia_context_new(const char *name, int irq_line) {
    cia_context_t *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    cia->prv = nullptr;
    cia->context = nullptr;
    cia->rmw_flag = &maincpu_rmw_flag;
    cia->clk_ptr = &maincpu_clk;
    cia->todticks = 100000;
    ciacore_setup_context(cia);

    cia->debugFlag = 0;
    cia->irq_line = irq_line;
    cia->myname = lib_stralloc(name);
    cia->pre_store = pre_store;
    cia->pre_read = pre_read;
    // A peek brings no chip up to the clock, the VIC-II neither: the monitor looks at
    // the machine as it stands.
    cia->pre_peek = nullptr;
    return cia;
}

void c64cia_core_init(cia_context_t *cia) {
    ciacore_init(cia, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
}
