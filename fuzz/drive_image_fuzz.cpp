// Disk images in a true drive: the image is attached to a 1541 or a 1571 whose DOS
// stand-in steps the head over 24 half-tracks from the directory track, reading and
// writing on each, and is then detached, which writes the dirty tracks back into the file.
//
// The first input byte chooses: bit 0 the drive (1541 / 1571), bits 1-2 the shape, bit 3
// a G64 file name, bit 4 a read-only image, bit 5 the input's kind, bit 6 the stepping
// direction (up / down).
// With bit 5 clear the rest is the whole file, kept, cut or padded to a 35-track D64, a
// D64 with error bytes or a 40-track D64. With bit 5 set it is an edit script applied to a
// formatted D64 of that shape (35 tracks for shapes 0 and 1), so that mutations land on
// the BAM, the directory and a few sectors instead of anywhere in 175 KB: records of
// [track][sector][offset][count] and count & 15 + 1 bytes written from the offset on.
// A track byte below $80 is the directory track 18, any other picks one of the image's
// tracks, and $7F the error bytes of a shape that has them; the sector and the offset
// wrap within the track.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "fuzz_machine.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "resources.h"

namespace {

constexpr size_t shapes[4] = {0, 174848, 175531, 196608};
constexpr size_t D64_SECTORS_35 = 683;

bool drive_ready = false;

// The DOS stand-in idles; the program at $0300 does the stepping. Motor on; per step: one
// phase up (the INX at $033C, DEX for down), 16 bytes read with SYNC tests, 16 bytes written;
// after 24 steps it turns the motor off (a disk that stands still costs nothing to catch up
// with at the next input) and idles.
const uint8_t stepper[] = {0xa9, 0x6f, 0x8d, 0x02, 0x1c,       // DDRB
                           0xa2, 0x00,                         // LDX #0
                           0x8a, 0x29, 0x03, 0x09, 0x0c,       // loop: TXA, AND #3, ORA #$0C
                           0x8d, 0x00, 0x1c,                   // STA $1C00 (step, motor, LED)
                           0xa9, 0x00, 0x8d, 0x03, 0x1c,       // DDRA input
                           0xa9, 0xee, 0x8d, 0x0c, 0x1c,       // read mode
                           0xa0, 0x10,                         // LDY #16
                           0x50, 0xfe, 0xb8, 0xad, 0x01, 0x1c, // rd: BVC *, CLV, LDA $1C01
                           0x2c, 0x00, 0x1c, 0x88, 0xd0, 0xf4, // BIT $1C00, DEY, BNE rd
                           0xa9, 0xff, 0x8d, 0x03, 0x1c,       // DDRA output
                           0xa9, 0xce, 0x8d, 0x0c, 0x1c,       // write mode
                           0xa0, 0x10,                         // LDY #16
                           0x8c, 0x01, 0x1c, 0x50, 0xfe, 0xb8, // wr: STY $1C01, BVC *, CLV
                           0x88, 0xd0, 0xf7,                   // DEY, BNE wr
                           0xe8, 0xe0, 0x18, 0xf0, 0x03,       // INX, CPX #24, BEQ off
                           0x4c, 0x07, 0x03,                   // JMP loop
                           0xa9, 0x00, 0x8d, 0x00, 0x1c,       // off: motor and LED off
                           0x4c, 0x49, 0x03};                  // JMP *
constexpr size_t STEPPER_STEP = 60; // the INX
constexpr unsigned int STEPPER_IDLE = 0x349; // the JMP * once the motor is off
// 24 steps of 32 bytes, about 1000 drive cycles each, with room to spare; the run ends
// early once the stepper idles, as nothing but that loop runs from then on.
constexpr int RUN_SLICES = 12;
constexpr CLOCK RUN_SLICE = 2500;

unsigned int sectors_on(unsigned int track) {
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

size_t track_offset(unsigned int track) {
    size_t sectors = 0;
    for (unsigned int t = 1; t < track; t++) {
        sectors += sectors_on(t);
    }
    return sectors * 256;
}

// A freshly formatted D64 of `size` bytes: the BAM at 18/0 with every block free but the
// directory track's, named "FUZZ" with ID "ZZ", and an empty directory at 18/1; error
// bytes, where the shape has them, all 1 (no error).
std::vector<uint8_t> formatted_d64(size_t size) {
    std::vector<uint8_t> image(size, 0);
    uint8_t *bam = image.data() + track_offset(18);
    bam[0] = 18;
    bam[1] = 1;
    bam[2] = 'A';
    for (unsigned int t = 1; t <= 35; t++) {
        uint8_t *entry = bam + 4 * t;
        const unsigned int n = sectors_on(t);
        entry[0] = static_cast<uint8_t>(t == 18 ? n - 2 : n);
        const uint32_t bits = (t == 18 ? ~3u : ~0u) & ((1u << n) - 1);
        entry[1] = static_cast<uint8_t>(bits);
        entry[2] = static_cast<uint8_t>(bits >> 8);
        entry[3] = static_cast<uint8_t>(bits >> 16);
    }
    std::memset(bam + 0x90, 0xa0, 0x1b);
    std::memcpy(bam + 0x90, "FUZZ", 4);
    bam[0xa2] = 'Z';
    bam[0xa3] = 'Z';
    bam[0xa5] = '2';
    bam[0xa6] = 'A';
    uint8_t *dir = bam + 256;
    dir[1] = 0xff;
    if (size == shapes[2]) {
        std::memset(image.data() + D64_SECTORS_35 * 256, 1, D64_SECTORS_35);
    }
    return image;
}

void apply_script(std::vector<uint8_t> &image, const uint8_t *data, size_t size) {
    const unsigned int tracks = image.size() == shapes[3] ? 40 : 35;
    const bool has_errors = image.size() == shapes[2];
    size_t i = 0;
    while (i + 4 <= size) {
        const uint8_t track_byte = data[i];
        const unsigned int sector = data[i + 1];
        const unsigned int offset = data[i + 2];
        const size_t n = (data[i + 3] & 15) + 1;
        i += 4;
        size_t start;
        size_t length;
        if (track_byte == 0x7f && has_errors) {
            start = D64_SECTORS_35 * 256;
            length = D64_SECTORS_35;
        } else {
            const unsigned int track = track_byte < 0x80 ? 18 : 1 + (track_byte & 0x7f) % tracks;
            start = track_offset(track);
            length = sectors_on(track) * 256;
        }
        const size_t at = (sector * 256 + offset) % length;
        for (size_t k = 0; k < n && i < size; k++, i++) {
            image[start + (at + k) % length] = data[i];
        }
    }
}

bool set_up(void) {
    if (!fuzz_machine_start()) {
        return false;
    }
    fuzz_write_file("dos1541", fuzz_idle_dos(0x4000));
    fuzz_write_file("dos1571", fuzz_idle_dos(0x8000));
    return fuzz_drive_start();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    drive_ready = set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!drive_ready || size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    const size_t shape = shapes[(mode >> 1) & 3];
    std::vector<uint8_t> bytes;
    if (mode & 0x20) {
        static std::vector<uint8_t> formatted[4];
        const unsigned int index = shape != 0 ? (mode >> 1) & 3 : 1;
        if (formatted[index].empty()) {
            formatted[index] = formatted_d64(shapes[index]);
        }
        bytes = formatted[index];
        apply_script(bytes, data + 1, size - 1);
    } else {
        bytes.assign(data + 1, data + size);
        if (shape != 0) {
            bytes.resize(shape, 0);
        }
    }
    const bool g64_name = (mode & 0x08) && !(mode & 0x20);
    const std::string path = fuzz_write_file(g64_name ? "in.g64" : "in.d64", bytes);

    // Setting the type rebuilds the drive: only when it changes.
    static int drive_type = 0;
    if (drive_type != ((mode & 1) ? 1571 : 1541)) {
        drive_type = (mode & 1) ? 1571 : 1541;
        resources_set_value("Drive8Type", drive_type);
    }
    drive_context_t *drv = drive_context[0];
    disk_image_t image{};
    image.device = DISK_IMAGE_DEVICE_FS;
    image.read_only = (mode & 0x10) ? 1 : 0;
    disk_image_media_create(&image);
    disk_image_name_set(&image, lib_stralloc(path.c_str()));
    if (disk_image_open(&image) == 0) {
        if (drive_image_attach(&image, 8) == 0) {
            drv->drive->attach_clk = 0;
            maincpu_clk += 100;
            drivecpu_execute(drv, maincpu_clk);
            std::memcpy(drv->cpud->drive_ram + 0x300, stepper, sizeof(stepper));
            if (mode & 0x40) {
                drv->cpud->drive_ram[0x300 + STEPPER_STEP] = 0xca; // DEX
            }
            drivecpu_jump(drv, 0x300);
            // Every input starts on the directory track, wherever the last one left the head.
            drive_set_half_track(36, drv->drive);
            for (int i = 0; i < RUN_SLICES; i++) {
                maincpu_clk += RUN_SLICE;
                drivecpu_execute(drv, maincpu_clk);
                drivecpu_export_regs(drv);
                if (drv->cpu->cpu_regs.pc == STEPPER_IDLE) {
                    break;
                }
            }
        }
        drive_image_detach(&image, 8);
        disk_image_close(&image);
    }
    disk_image_media_destroy(&image);
    return 0;
}
