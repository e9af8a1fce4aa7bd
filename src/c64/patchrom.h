// Patching a known Kernal image into another revision.
#pragma once

int patch_rom(const char *str);
