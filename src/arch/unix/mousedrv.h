// The host side of the 1351 mouse emulation: the host pointer's position and buttons.
#pragma once

#include "types.h"

int mousedrv_resources_init(void);
int mousedrv_cmdline_options_init(void);
void mousedrv_init(void);
// Called when the setting "Mouse" changes.
void mousedrv_mouse_changed(void);
void mouse_button(int bnumber, int state);
void mouse_move(int x, int y);
// The position the emulation reads, moving at most 16 units a read towards the host's.
BYTE mousedrv_get_x(void);
BYTE mousedrv_get_y(void);

// Acceleration factors (0: nothing in this build sets them, so the mouse reports 0).
extern int mouse_accelx;
extern int mouse_accely;
// Forgets the host position and the positions last reported (tests).
void mousedrv_reset(void);
