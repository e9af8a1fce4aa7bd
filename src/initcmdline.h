// The framework's own start-up options and the first non-option argument.
#pragma once

int initcmdline_init(void);
int initcmdline_check_args(int argc, char **argv);
int initcmdline_check_psid(void);
void initcmdline_check_attach(void);

// The program-name part of an "image:program" request, converted to PETSCII
// with its "$" escapes decoded; a new string.
char *initcmdline_decode_program_name(const char *text);

// The pending requests (NULL when none); for inspection.
const char *initcmdline_autostart_string(void);
unsigned int initcmdline_autostart_mode(void);
const char *initcmdline_startup_disk_image(unsigned int unit);
const char *initcmdline_startup_tape_image(void);
