// The 6510's processor port: pin levels, pull-ups and the datasette lines.
#pragma once

#include "types.h"

void c64pla_config_changed(int tape_sense, int caps_sense, BYTE pullup);
void c64pla_pport_reset(void);
