// Disk images from arbitrary bytes: probing, every block read, a block
// written, and G64 tracks loaded into a drive's store and written back.
//
// The first input byte chooses the shape: bits 0-2 pad or cut the rest to
// one of the fixed image sizes (0 keeps it as it is), bit 3 gives the image
// a track store, as a true drive does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "diskimage/diskimage.h"
#include "lib.h"
#include "log.h"

namespace {

constexpr size_t shapes[8] = {0, 174848, 175531, 197376, 176640, 349696, 533248, 819200};

bool write_file(const std::string &name, const uint8_t *data, size_t size, size_t length) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const size_t keep = length == 0 || size < length ? size : length;
    bool ok = keep == 0 || std::fwrite(data, 1, keep, f) == keep;
    static const uint8_t zeros[4096] = {};
    for (size_t left = length > keep ? length - keep : 0; ok && left > 0;) {
        const size_t n = left < sizeof(zeros) ? left : sizeof(zeros);
        ok = std::fwrite(zeros, 1, n, f) == n;
        left -= n;
    }
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static gcr_t *gcr = nullptr;
    static const std::string name =
        "/tmp/zelm-diskimage-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".img";
    if (gcr == nullptr) {
        static FILE *sink = std::fopen("/dev/null", "w");
        log_init_with_fd(sink != nullptr ? sink : stderr);
        disk_image_init();
        gcr = gcr_create_image();
        std::atexit([] {
            gcr_destroy_image(gcr);
            log_close_all();
        });
    }
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    if (!write_file(name, data + 1, size - 1, shapes[mode & 7])) {
        return 0;
    }

    disk_image_t image{};
    image.device = DISK_IMAGE_DEVICE_FS;
    image.gcr = (mode & 8) != 0 ? gcr : nullptr;
    disk_image_media_create(&image);
    disk_image_fsimage_name_set(&image, lib_stralloc(name.c_str()));
    if (disk_image_open(&image) == 0) {
        BYTE buf[256];
        // Per track the first two sectors, the last one and the one past it:
        // a G64 track is searched afresh for every sector.
        for (unsigned int track = 0; track <= image.tracks + 1 && track <= 155; track++) {
            unsigned int last = 0;
            while (last < 40 && disk_image_check_sector(&image, track, last + 1) >= 0) {
                last++;
            }
            for (unsigned int sector : {0u, 1u, last, last + 1}) {
                disk_image_read_sector(&image, buf, track, sector);
            }
        }
        for (unsigned int i = 0; i < 256; i++) {
            buf[i] = static_cast<BYTE>(i);
        }
        disk_image_write_sector(&image, buf, 1, 0);
        disk_image_write_sector(&image, buf, image.tracks, 1);
        if (image.type == DISK_IMAGE_TYPE_G64) {
            static BYTE track_data[GCR_MAX_TRACK_SIZE];
            unsigned int track_size = 0;
            if (disk_image_read_track(&image, 1, track_data, &track_size) == 0) {
                disk_image_write_track(&image, 1, track_size, nullptr, track_data);
            }
            disk_image_write_track(&image, 2, 7000,
                                   image.gcr != nullptr ? gcr->speed_zone : nullptr, gcr->data);
        }
        disk_image_close(&image);
    }
    disk_image_media_destroy(&image);
    unlink(name.c_str());
    return 0;
}
