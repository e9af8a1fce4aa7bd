// The set-up both drive CIAs share: one CIA core instance per unit on the drive CPU's
// clock, interrupts and alarms.
#include "drive/iec/ciad-internal.h"

#include "interrupt.h"
#include "lib.h"

namespace {

void set_int_clk(cia_context_t *cia, int value, CLOCK clk) {
    interrupt_set_irq(drivecia_drive_context(cia)->cpu->int_status, static_cast<int>(cia->int_num),
                      value, clk);
}

void restore_int(cia_context_t *cia, int value) {
    interrupt_restore_irq(drivecia_drive_context(cia)->cpu->int_status,
                          static_cast<int>(cia->int_num), value);
}

} // namespace

cia_context_t *drivecia_context_new(drive_context_t *drv, const char *name_format,
                                    size_t prv_size) {
    cia_context_t *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    drivecia_context_s *prv = static_cast<drivecia_context_s *>(lib_calloc(1, prv_size));
    prv->number = static_cast<unsigned int>(drv->mynumber);
    prv->drive = drv->drive;
    cia->myname = lib_msprintf(name_format, drv->mynumber);
    ciacore_setup_context(cia);
    cia->irq_line = IK_IRQ;
    cia->todticks = 100000;
    cia->clk_ptr = drv->clk_ptr;
    cia->rmw_flag = &drv->cpu->rmw_flag;
    cia->prv = prv;
    cia->context = drv;
    cia->debugFlag = 0;
    cia->cia_set_int_clk = set_int_clk;
    cia->cia_restore_int = restore_int;
    return cia;
}

void drivecia_init(cia_context_t *cia, drive_context_t *drv) {
    ciacore_init(cia, drv->cpu->alarm_context, drv->cpu->int_status, drv->cpu->clk_guard);
}

void drivecia_shutdown(cia_context_t **cia) {
    if (*cia != nullptr) {
        ciacore_shutdown(*cia);
        *cia = nullptr;
    }
}
