// Blank disk images: zero-filled sector images, ZDI with its header, and G64
// files of 42 formatted GCR tracks.
#pragma once

void fsimage_create_init(void);
int fsimage_create(const char *name, unsigned int type);
