// "wav": a RIFF WAVE file of 16-bit PCM, the samples in the host's order
// (little-endian on the handheld and here); the two length fields are written
// as placeholders at open and patched at close.
#include <cstdio>

#include "sound.h"
#include "sounddrv/sounddrv.h"

namespace {

FILE *wav_fd = nullptr;
DWORD samples = 0;

// Stores `length` bytes of `value`, lowest first.
void le_store(BYTE *buf, DWORD value, int length) {
    for (int i = 0; i < length; i++) {
        buf[i] = static_cast<BYTE>(value & 0xFF);
        value >>= 8;
    }
}

int wav_init(const char *param, int *speed, int * /*fragsize*/, int * /*fragnr*/, int *channels) {
    BYTE header[44] = {'R', 'I', 'F', 'F', 'l', 'l', 'l', 'l', 'W', 'A', 'V', 'E', 'f', 'm', 't',
                       ' ', 16,  0,   0,   0,   1,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                       0,   0,   0,   0,   16,  0,   'd', 'a', 't', 'a', 'l', 'l', 'l', 'l'};
    wav_fd = std::fopen(param != nullptr ? param : "zelmsnd.wav", "wb");
    if (wav_fd == nullptr) {
        return 1;
    }
    samples = 0;
    const DWORD ch = static_cast<DWORD>(*channels);
    const DWORD rate = static_cast<DWORD>(*speed);
    le_store(header + 22, ch, 2);
    le_store(header + 24, rate, 4);
    le_store(header + 28, ch * rate * 2, 4);
    le_store(header + 32, ch * 2, 2);
    if (std::fwrite(header, 1, sizeof header, wav_fd) != sizeof header ||
        std::fflush(wav_fd) != 0) {
        std::fclose(wav_fd);
        wav_fd = nullptr;
        return 1;
    }
    return 0;
}

int wav_write(SWORD *pbuf, size_t nr) {
    // Each block goes out at once, so that a full disk is reported at this write.
    if (std::fwrite(pbuf, sizeof(SWORD), nr, wav_fd) != nr || std::fflush(wav_fd) != 0) {
        return 1;
    }
    samples += static_cast<DWORD>(nr);
    return 0;
}

void wav_close(void) {
    BYTE rlen[4];
    BYTE dlen[4];
    le_store(rlen, 36 + samples * 2, 4);
    le_store(dlen, samples * 2, 4);
    std::fseek(wav_fd, 4, SEEK_SET);
    std::fwrite(rlen, 1, 4, wav_fd);
    std::fseek(wav_fd, 32, SEEK_CUR);
    std::fwrite(dlen, 1, 4, wav_fd);
    std::fclose(wav_fd);
    wav_fd = nullptr;
}

sound_device_t wav_device = {"wav",   wav_init,  wav_write, nullptr, nullptr,
                             nullptr, wav_close, nullptr,   nullptr, 0};

} // namespace

int sound_init_wav_device(void) {
    return sound_register_device(&wav_device);
}
