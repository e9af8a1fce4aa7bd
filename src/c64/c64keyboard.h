// The C64 side of the keyboard: the RESTORE key's NMI and the light pen that a key in
// column 4 drives.
#pragma once

void c64keyboard_init(void);
void c64keyboard_restore_key(int v);
void c64keyboard_machine_func(int *keyarr);
