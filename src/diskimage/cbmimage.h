// Blank media of every kind: tape images (type 1531) and disk images.
#pragma once

int cbmimage_create_image(const char *name, unsigned int type);
