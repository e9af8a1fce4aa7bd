// The BMP image writer: uncompressed, bottom-up, 1, 4 or 8 bits per pixel with a
// colour table; rows padded to four bytes as every BMP reader expects.
#include <array>
#include <cstring>

#include "gfxoutputdrv/gfxoutput.h"
#include "lib.h"
#include "log.h"
#include "palette.h"
#include "screenshot.h"
#include "util.h"

namespace {

// The 14-byte file header and the 40-byte info header; the colour table follows at offset 54.
constexpr unsigned int BMP_HEADER_SIZE = 14 + 40;

void put_le16(BYTE *p, unsigned int v) {
    p[0] = static_cast<BYTE>(v & 0xff);
    p[1] = static_cast<BYTE>((v >> 8) & 0xff);
}

void put_le32(BYTE *p, DWORD v) {
    util_dword_to_le_buf(p, v);
}

// Rounds up to whole bytes, then to a multiple of four: 10 pixels at 4 bits take 5 bytes and are
// stored as 8.
unsigned int bmp_row_bytes(unsigned int width, unsigned int bpp) {
    const unsigned int bytes = (width * bpp + 7) / 8;
    return (bytes + 3) & ~3u;
}

// Serves both a failed open and a normal close. Clearing the screenshot's pointer makes a later
// bmpdrv_write or bmpdrv_close return -1 instead of using freed memory.
void bmpdrv_data_free(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    if (sdata == nullptr) {
        return;
    }
    if (sdata->fd != nullptr) {
        fclose(sdata->fd);
    }
    lib_free(sdata->ext_filename);
    lib_free(sdata->data);
    lib_free(sdata->bmp_data);
    lib_free(sdata);
    screenshot->gfxoutputdrv_data = nullptr;
}

// Needs `fd`, `bpp` and `row_bytes` set, and runs before any pixel is known, so the sizes are
// computed from the dimensions.
int bmpdrv_write_headers(const screenshot_t *screenshot, gfxoutputdrv_data_t *sdata) {
    const palette_t *palette = screenshot->palette;
    const unsigned int colours = palette->num_entries;
    const DWORD table_bytes = 4 * colours;
    const DWORD pixel_bytes = sdata->row_bytes * screenshot->height;

    std::array<BYTE, BMP_HEADER_SIZE> header{};
    header[0] = 'B';
    header[1] = 'M';
    // For 320 x 200 with 16 colours: 54 + 64 + 32000 = 32118 bytes, with the pixels starting at
    // offset 118.
    put_le32(&header[2], BMP_HEADER_SIZE + table_bytes + pixel_bytes);
    put_le32(&header[10], BMP_HEADER_SIZE + table_bytes);

    put_le32(&header[14], 40);
    put_le32(&header[18], screenshot->width);
    put_le32(&header[22], screenshot->height); // positive: rows stored bottom-up
    // One plane, then the depth, then 0 for no compression; the image size after it may be 0 for
    // uncompressed data.
    put_le16(&header[26], 1);
    put_le16(&header[28], sdata->bpp);
    put_le32(&header[30], 0);
    put_le32(&header[34], 0);
    // Dots per inch to pixels per metre, in integers: 96 * 5000 / 127 = 3779.
    put_le32(&header[38], screenshot->dpi_x * 5000 / 127);
    put_le32(&header[42], screenshot->dpi_y * 5000 / 127);
    // The table holds just the palette's entries, not all that the depth allows, so the count has
    // to be given.
    put_le32(&header[46], colours);
    put_le32(&header[50], colours);

    if (fwrite(header.data(), header.size(), 1, sdata->fd) != 1) {
        return -1;
    }
    for (unsigned int i = 0; i < colours; i++) {
        const palette_entry_t *e = &palette->entries[i];
        // BMP stores a colour as blue, green, red and a reserved zero.
        const BYTE quad[4] = {e->blue, e->green, e->red, 0};
        if (fwrite(quad, sizeof(quad), 1, sdata->fd) != 1) {
            return -1;
        }
    }
    return 0;
}

int bmpdrv_open(screenshot_t *screenshot, const char *filename) {
    // Both palette checks come before the allocation, so these returns have nothing to free.
    if (screenshot->palette == nullptr) {
        log_error(LOG_DEFAULT, "BMP: no palette given.");
        return -1;
    }
    const unsigned int colours = screenshot->palette->num_entries;
    if (colours > 256) {
        log_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }

    auto *sdata = static_cast<gfxoutputdrv_data_t *>(lib_calloc(1, sizeof(gfxoutputdrv_data_t)));
    // Attached at once, because bmpdrv_data_free reaches the data through the screenshot when a
    // later step fails.
    screenshot->gfxoutputdrv_data = sdata;
    // The smallest depth that holds each index: 16 colours take 4 bits, 17 take 8.
    sdata->bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    sdata->row_bytes = bmp_row_bytes(screenshot->width, sdata->bpp);

    sdata->ext_filename = util_add_extension_const(filename, bmp_drv.default_extension);
    sdata->fd = fopen(sdata->ext_filename, "wb");
    if (sdata->fd == nullptr) {
        log_error(LOG_DEFAULT, "BMP: cannot create `%s'.", sdata->ext_filename);
        bmpdrv_data_free(screenshot);
        return -1;
    }
    if (bmpdrv_write_headers(screenshot, sdata) < 0) {
        log_error(LOG_DEFAULT, "BMP: cannot write to `%s'.", sdata->ext_filename);
        bmpdrv_data_free(screenshot);
        return -1;
    }

    // The converter writes one palette index per pixel.
    sdata->data = static_cast<BYTE *>(lib_malloc(screenshot->width > 0 ? screenshot->width : 1));
    // The whole image is kept in memory because lines arrive top first while the file starts with
    // the bottom one. It must start zeroed: bmpdrv_write ORs pixels in, and the row padding is
    // never written.
    sdata->bmp_data = static_cast<BYTE *>(
        lib_calloc(screenshot->height > 0 ? screenshot->height : 1, sdata->row_bytes));
    sdata->line = 0;
    return 0;
}

int bmpdrv_write(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    // Refuses lines past the height, which would otherwise land before the start of `bmp_data`.
    if (sdata == nullptr || sdata->line >= screenshot->height) {
        return -1;
    }
    const unsigned int width = screenshot->width;
    std::memset(sdata->data, 0, width);
    screenshot->convert_line(screenshot, sdata->data, sdata->line, SCREENSHOT_MODE_PALETTE);

    BYTE *row = sdata->bmp_data + (screenshot->height - sdata->line - 1) * sdata->row_bytes;
    switch (sdata->bpp) {
    case 8:
        std::memcpy(row, sdata->data, width);
        break;
    case 4:
        for (unsigned int i = 0; i < width; i++) {
            // The left pixel takes the high nibble: indexes 3 and 10 give 0x3a. The mask keeps a
            // larger index out of its neighbour.
            const BYTE v = sdata->data[i] & 0x0f;
            row[i / 2] |= (i & 1) ? v : static_cast<BYTE>(v << 4);
        }
        break;
    default:
        for (unsigned int i = 0; i < width; i++) {
            // One bit per pixel, leftmost in the top bit: pixel 9 sets 0x40 in byte 1. Any index
            // other than 0 counts as 1.
            if (sdata->data[i] != 0) {
                row[i / 8] |= static_cast<BYTE>(0x80 >> (i & 7));
            }
        }
        break;
    }
    sdata->line++;
    return 0;
}

int bmpdrv_close(screenshot_t *screenshot) {
    gfxoutputdrv_data_t *sdata = screenshot->gfxoutputdrv_data;
    if (sdata == nullptr) {
        return -1;
    }
    const size_t size = static_cast<size_t>(sdata->row_bytes) * screenshot->height;
    int result = 0;
    // An empty image skips the write, since fwrite returns 0 for a size of 0 and that would look
    // like a failure.
    if (size > 0 && fwrite(sdata->bmp_data, size, 1, sdata->fd) != 1) {
        result = -1;
    }
    FILE *fd = sdata->fd;
    // Cleared so that bmpdrv_data_free does not close the file a second time.
    sdata->fd = nullptr;
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    if (fclose(fd) != 0) {
        result = -1;
    }
    if (result < 0) {
        // Logged before the data is freed, as the file name belongs to it.
        log_error(LOG_DEFAULT, "BMP: cannot write to `%s'.", sdata->ext_filename);
    }
    bmpdrv_data_free(screenshot);
    return result;
}

int bmpdrv_save(screenshot_t *screenshot, const char *filename) {
    if (bmpdrv_open(screenshot, filename) < 0) {
        return -1;
    }
    // The loop stays below the height, so the line check in bmpdrv_write does not trip.
    for (unsigned int i = 0; i < screenshot->height; i++) {
        bmpdrv_write(screenshot);
    }
    return bmpdrv_close(screenshot) < 0 ? -1 : 0;
}

} // namespace

// Filled by position, so the order must match gfxoutputdrv_t: close comes before write.
// bmpdrv_open takes its file extension from here.
gfxoutputdrv_t bmp_drv = {"BMP",        "BMP screenshot", "bmp",       bmpdrv_open,
                          bmpdrv_close, bmpdrv_write,     bmpdrv_save, nullptr};

void gfxoutput_init_bmp(void) {
    gfxoutput_register(&bmp_drv);
}
