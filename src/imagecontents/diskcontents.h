// Directory listings of the drives.
#pragma once

struct image_contents_s;

// A drive's directory read over the bus, or NULL.
struct image_contents_s *diskcontents_iec_read(unsigned int unit);
