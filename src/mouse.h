// The 1351 proportional mouse: buttons on a joystick port, position on the SID's POT lines.
#pragma once

extern int _mouse_enabled; // the setting "Mouse"
extern int mouse_port;     // the setting "Mouseport", 1 or 2

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);

void mouse_button_left(int pressed);
void mouse_button_right(int pressed);
int mouse_get_x(void);
int mouse_get_y(void);
