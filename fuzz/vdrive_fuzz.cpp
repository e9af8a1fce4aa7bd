// The virtual drive on a mutated disk image: a formatted image of one of six
// formats with a PRG, a SEQ and a REL file, patched block by block, then
// served to a script of OPEN names, channel reads and writes and channel-15
// commands.
//
// Input: byte 0 picks the format; byte 1 the number of patches (low 4 bits),
// each patch being track, sector, offset, length and that many bytes; the rest
// is a list of items ended by zero bytes, each starting with its channel (low
// 4 bits): channel 15 runs the item as a command, any other opens the item as
// a name, reads, writes a little, positions a relative file and closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "diskimage/cbmimage.h"
#include "diskimage/diskimage.h"
#include "lib.h"
#include "log.h"
#include "vdrive/vdrive.h"

namespace {

struct format_s {
    unsigned int type;
    const char *ext;
};
constexpr format_s formats[6] = {{DISK_IMAGE_TYPE_D64, "d64"}, {DISK_IMAGE_TYPE_D71, "d71"},
                                 {DISK_IMAGE_TYPE_D81, "d81"}, {DISK_IMAGE_TYPE_D80, "d80"},
                                 {DISK_IMAGE_TYPE_D82, "d82"}, {DISK_IMAGE_TYPE_D67, "d67"}};

std::vector<uint8_t> templates[6];
std::string work_name;

bool slurp(const std::string &name, std::vector<uint8_t> *out) {
    FILE *f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        out->push_back(static_cast<uint8_t>(c));
    }
    std::fclose(f);
    return true;
}

bool spill(const std::string &name, const std::vector<uint8_t> &data) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

int run(vdrive_t *vd, unsigned int channel, const std::string &text) {
    return vdrive_iec_open(vd, reinterpret_cast<const BYTE *>(text.data()),
                           static_cast<unsigned int>(text.size()), channel);
}

void command(vdrive_t *vd, const std::string &text) {
    run(vd, 15, text);
    vdrive_iec_flush(vd, 15);
}

void drain(vdrive_t *vd, unsigned int channel, int limit) {
    for (int i = 0; i < limit; i++) {
        BYTE b;
        if (vdrive_iec_read(vd, &b, channel) != SERIAL_OK) {
            break;
        }
    }
}

// A formatted image with one file of each kind, as the template of a format.
void make_template(unsigned int f, const std::string &dir) {
    const std::string name = dir + "/template." + formats[f].ext;
    unlink(name.c_str());
    if (cbmimage_create_image(name.c_str(), formats[f].type) < 0) {
        return;
    }
    vdrive_t *vd = vdrive_internal_open_disk_image(name.c_str(), 0, 0);
    if (vd != nullptr) {
        command(vd, "N:FUZZ,FZ");
        run(vd, 1, "PROGRAM");
        for (int i = 0; i < 600; i++) {
            vdrive_iec_write(vd, static_cast<BYTE>(i), 1);
        }
        vdrive_iec_close(vd, 1);
        run(vd, 2, "TEXT,S,W");
        for (int i = 0; i < 40; i++) {
            vdrive_iec_write(vd, static_cast<BYTE>('A' + i % 26), 2);
        }
        vdrive_iec_close(vd, 2);
        run(vd, 3, std::string("RECORDS,L,") + static_cast<char>(30));
        command(vd, std::string("P") + static_cast<char>(0x63) + static_cast<char>(12) +
                        static_cast<char>(0) + static_cast<char>(1));
        vdrive_iec_write(vd, 'R', 3);
        vdrive_iec_listen(vd, 3);
        vdrive_iec_close(vd, 3);
        vdrive_internal_close_disk_image(vd);
    }
    slurp(name, &templates[f]);
    unlink(name.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    static FILE *sink = std::fopen("/dev/null", "w");
    log_init_with_fd(sink != nullptr ? sink : stderr);
    disk_image_init();
    vdrive_init();
    const std::string dir = "/tmp";
    work_name = dir + "/zelm-vdrive-fuzz-" + std::to_string(static_cast<long>(getpid()));
    for (unsigned int f = 0; f < 6; f++) {
        make_template(f, dir);
    }
    std::atexit([] {
        unlink((work_name + ".img").c_str());
        log_close_all();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const unsigned int f = data[0] % 6;
    if (templates[f].empty()) {
        return 0;
    }
    const std::string name = work_name + "." + formats[f].ext;
    if (!spill(name, templates[f])) {
        return 0;
    }
    size_t at = 2;

    // Patches, through the image layer so that every format maps its blocks.
    {
        disk_image_t image{};
        image.device = DISK_IMAGE_DEVICE_FS;
        disk_image_media_create(&image);
        disk_image_name_set(&image, lib_stralloc(name.c_str()));
        if (disk_image_open(&image) == 0) {
            for (unsigned int n = data[1] & 15; n > 0 && at + 4 <= size; n--) {
                const unsigned int track = data[at];
                const unsigned int sector = data[at + 1];
                const unsigned int offset = data[at + 2];
                size_t length = data[at + 3];
                at += 4;
                if (length > size - at) {
                    length = size - at;
                }
                if (length > 256 - offset) {
                    length = 256 - offset;
                }
                BYTE block[256];
                if (disk_image_read_sector(&image, block, track, sector) == 0) {
                    std::memcpy(block + offset, data + at, length);
                    disk_image_write_sector(&image, block, track, sector);
                }
                at += length;
            }
            disk_image_close(&image);
        }
        disk_image_media_destroy(&image);
    }

    vdrive_t *vd = vdrive_internal_open_disk_image(name.c_str(), 0, 0);
    if (vd == nullptr) {
        unlink(name.c_str());
        return 0;
    }
    drain(vd, 15, 64);
    while (at < size) {
        const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data + at, 0, size - at));
        const size_t item_end = end != nullptr ? static_cast<size_t>(end - data) : size;
        if (item_end > at) {
            const unsigned int channel = data[at] & 15;
            const std::string text(reinterpret_cast<const char *>(data + at + 1),
                                   item_end - at - 1);
            if (channel == 15) {
                command(vd, text);
            } else {
                run(vd, channel, text);
                drain(vd, channel, 600);
                vdrive_iec_write(vd, 'Z', channel);
                vdrive_iec_listen(vd, channel);
                vdrive_rel_position(vd, channel, text.size() & 0xff, 0, 1);
                drain(vd, channel, 40);
                vdrive_iec_close(vd, channel);
            }
            drain(vd, 15, 300);
        }
        at = item_end + 1;
    }
    vdrive_internal_close_disk_image(vd);
    unlink(name.c_str());
    return 0;
}
