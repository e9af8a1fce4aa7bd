// Stand-in listing: no drive answers on the bus.
#include "imagecontents/diskcontents.h"

struct image_contents_s *diskcontents_iec_read(unsigned int unit) {
    (void)unit;
    return nullptr;
}
