// "fs": headerless raw 16-bit signed mono samples into a file.
#include <cstdio>

#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

FILE *fs_fd = nullptr;

int fs_init(const char *param, int * /*speed*/, int * /*fragsize*/, int * /*fragnr*/,
            int *channels) {
    *channels = 1;
    // Mode "w" empties a file of that name left by an earlier run.
    fs_fd = std::fopen(param != nullptr ? param : "zelmsnd.raw", "w");
    return fs_fd == nullptr ? 1 : 0;
}

// nr counts 16-bit samples, not bytes. Flushing after each block makes a full disk fail this call
// and not a later one.
int fs_write(SWORD *pbuf, size_t nr) {
    return std::fwrite(pbuf, sizeof(SWORD), nr, fs_fd) != nr || std::fflush(fs_fd) != 0 ? 1 : 0;
}

void fs_close(void) {
    std::fclose(fs_fd);
    fs_fd = nullptr;
}

sound_device_t fs_device = {"fs",    fs_init,  fs_write, nullptr, nullptr,
                            nullptr, fs_close, nullptr,  nullptr, 0};

} // namespace

int sound_init_fs_device(void) {
    return sound_register_device(&fs_device);
}
