/*
 * Binds a VIA core to one drive: the setup stores the drive as the core's context, and the
 * interrupt hooks later cast that context back to reach the drive CPU's interrupt status.
 */
#include "drive/drivevia.h"

#include "interrupt.h"

namespace {

drive_context_t *via_drive_of(via_context_t *via) {
    return static_cast<drive_context_t *>(via->context);
}

void set_int(via_context_t *via, unsigned int int_num, int value) {
    drive_context_t *drv = via_drive_of(via);
    interrupt_set_irq(drv->cpu->int_status, static_cast<int>(int_num), value, *drv->clk_ptr);
}

// Takes no clock, unlike set_int, which stamps the change with the drive's current clock.
void restore_int(via_context_t *via, unsigned int int_num, int value) {
    interrupt_restore_irq(via_drive_of(via)->cpu->int_status, static_cast<int>(int_num), value);
}

} // namespace

void drivevia_setup_context(via_context_t *via, drive_context_t *drv, void *prv, char *myname,
                            char *module_name) {
    via->prv = prv;
    via->context = drv;
    via->myname = myname;
    via->my_module_name = module_name;
    viacore_setup_context(via);
    via->irq_line = IK_IRQ;
    via->clk_ptr = drv->clk_ptr;
    via->rmw_flag = &drv->cpu->rmw_flag;
    via->set_int = set_int;
    via->restore_int = restore_int;
}
