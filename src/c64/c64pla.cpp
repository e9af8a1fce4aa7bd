// The 6510's processor port: what $00/$01 read back, the pins that keep their level
// as inputs, and the datasette motor and write lines.
#include "c64/c64pla.h"

#include "c64/c64mem.h"
#include "datasette.h"

// Start at $FF so the first update always reports both datasette lines.
static BYTE old_port_data_out = 0xff;
static BYTE old_port_write_bit = 0xff;

void c64pla_config_changed(int tape_sense_line, int caps_sense, BYTE pullup) {
    pport.data_out = static_cast<BYTE>((pport.data_out & ~pport.dir) | (pport.dir & pport.data));

    pport.data_read = static_cast<BYTE>((pport.data | ~pport.dir) & (pport.data_out | pullup));

    if (!caps_sense && (pullup & 0x40)) {
        pport.data_read &= 0xbf;
    }
    // The motor line is an output transistor: as an input it reads 0.
    if (!(pport.dir & 0x20)) {
        pport.data_read &= 0xdf;
    }
    if (tape_sense_line && !(pport.dir & 0x10)) {
        pport.data_read &= 0xef;
    }

    BYTE motor = pport.dir & pport.data & 0x20;
    if (motor != old_port_data_out) {
        old_port_data_out = motor;
        datasette_set_motor(motor == 0);
    }

    BYTE write_bit = static_cast<BYTE>((~pport.dir | pport.data) & 0x08);
    if (write_bit != old_port_write_bit) {
        old_port_write_bit = write_bit;
        datasette_toggle_write_bit(write_bit);
    }

    pport.dir_read = pport.dir;
}

void c64pla_pport_reset(void) {
    pport.dir = 0;
    pport.data = 0x3f;
    pport.data_out = 0x3f;
    pport.data_read = 0x3f;
    pport.dir_read = 0;
}
