// The plain ROM cartridges: generic 8 KB (type -3), generic 16 KB (-2) and generic
// Ultimax (-6), loaded as raw images or from CRT files of hardware type 0.
#pragma once

#include <cstdio>

#include "c64/c64export.h"
#include "types.h"

// The claim of the Ultimax type; the CRT loader adds ROML when the file has a ROML chip.
extern c64export_resource_t generic_ultimax_export_res;

int generic_8kb_bin_attach(const char *filename, BYTE *rawcart);
int generic_16kb_bin_attach(const char *filename, BYTE *rawcart);
// CRT hardware type 0: decides between -3, -2 and -6 by its packets (sets crttype).
int generic_crt_attach(FILE *fd, BYTE *rawcart);

void generic_8kb_config_setup(BYTE *rawcart);
void generic_16kb_config_setup(BYTE *rawcart);
void generic_ultimax_config_setup(BYTE *rawcart);
void generic_8kb_config_init(void);
void generic_16kb_config_init(void);
void generic_ultimax_config_init(void);
void generic_8kb_detach(void);
void generic_16kb_detach(void);
void generic_ultimax_detach(void);
