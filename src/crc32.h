// The standard CRC-32 (IEEE 802.3, reflected).
#pragma once

#include <cstddef>

unsigned long crc32_buf(const char *buffer, unsigned int len);
unsigned long crc32_file(const char *filename);
