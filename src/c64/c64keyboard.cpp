// The C64 side of the keyboard: RESTORE drives an NMI source of its own, and a key held
// in column 4 pulls the light-pen line low like PB4 does.

#include "c64/c64keyboard.h"

#include "interrupt.h"
#include "keyboard.h"
#include "maincpu.h"
#include "vicii/vicii.h"

namespace {

unsigned int c64keyboard_int_num = 0;
int c64keyboard_int_registered = 0;
// Light-pen level derived from the keyboard: 1 released, 0 pulled low.
int keyboard_light_pen = 1;

} // namespace

void c64keyboard_restore_key(int v) {
    if (!c64keyboard_int_registered) {
        return;
    }
    interrupt_set_nmi(maincpu_int_status, static_cast<int>(c64keyboard_int_num), v ? 1 : 0,
                      maincpu_clk);
}

void c64keyboard_machine_func(int *keyarr_latched) {
    int level = 1;
    for (int r = 0; r < 8; r++) {
        if (keyarr_latched[r] & 0x10) {
            level = 0;
        }
    }
    if (keyboard_light_pen && !level) {
        vicii_trigger_light_pen(maincpu_clk);
    }
    keyboard_light_pen = level;
}

void c64keyboard_init(void) {
    c64keyboard_int_num = interrupt_cpu_status_int_new(maincpu_int_status, "RestoreKEY");
    c64keyboard_int_registered = 1;
    keyboard_register_machine(c64keyboard_machine_func);
}
