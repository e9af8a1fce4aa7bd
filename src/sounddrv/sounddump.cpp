// "dump": a text file of the first chip's register writes, one line each with
// the cycles since the previous write, the register and the value, and the
// engine's state text at every flush. Samples are discarded.
#include <cstdio>

#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

FILE *dump_fd = nullptr;

int dump_init(const char *param, int * /*speed*/, int * /*fragsize*/, int * /*fragnr*/,
              int *channels) {
    *channels = 1;
    dump_fd = std::fopen(param != nullptr ? param : "zelmsnd.sid", "w");
    return dump_fd == nullptr ? 1 : 0;
}

int dump_write(SWORD * /*pbuf*/, size_t /*nr*/) {
    return 0;
}

int dump_dump(WORD addr, BYTE byte, CLOCK clks) {
    return std::fprintf(dump_fd, "%d %d %d\n", static_cast<int>(clks), addr, byte) < 0 ? 1 : 0;
}

int dump_flush(char *state) {
    if (std::fprintf(dump_fd, "%s", state != nullptr ? state : "") < 0) {
        return 1;
    }
    return std::fflush(dump_fd);
}

void dump_close(void) {
    std::fclose(dump_fd);
    dump_fd = nullptr;
}

sound_device_t dump_device = {"dump",  dump_init,  dump_write, dump_dump, dump_flush,
                              nullptr, dump_close, nullptr,    nullptr,   0};

} // namespace

int sound_init_dump_device(void) {
    return sound_register_device(&dump_device);
}
