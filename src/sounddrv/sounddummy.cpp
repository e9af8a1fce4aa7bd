// "dummy": accepts samples and discards them.
#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

int dummy_write(SWORD * /*pbuf*/, size_t /*nr*/) {
    return 0;
}

sound_device_t dummy_device = {"dummy", nullptr, dummy_write, nullptr, nullptr,
                               nullptr, nullptr, nullptr,     nullptr, 0};

} // namespace

int sound_init_dummy_device(void) {
    return sound_register_device(&dummy_device);
}
