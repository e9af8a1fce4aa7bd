// "speed": discards samples, for measuring the emulation's raw speed without
// audio pacing.
#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

int speed_write(SWORD * /*pbuf*/, size_t /*nr*/) {
    return 0;
}

sound_device_t speed_device = {"speed", nullptr, speed_write, nullptr, nullptr,
                               nullptr, nullptr, nullptr,     nullptr, 0};

} // namespace

int sound_init_speed_device(void) {
    return sound_register_device(&speed_device);
}
