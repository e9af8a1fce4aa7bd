// Checks on a booted C64 for the VIC-II's boot tests (see vicii_bootcheck.h).
#include "vicii_bootcheck.h"

#include <cstring>
#include <vector>

#include "machine.h"
#include "machine_testenv.h"
#include "mem.h"
#include "raster/raster.h"
#include "resources.h"
#include "vicii/viciitypes.h"
#include "video/video.h"

namespace {

// "READY." in screen codes.
constexpr BYTE ready_codes[6] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2e};

} // namespace

// Boots the emulated C64 and checks its start-up text twice, as screen codes in RAM and as pixels
// in the frame buffer. The boot comes first, then the search, whose result is the position the
// pixel check works from. A result of -1 must be caught in between, because the pixel check uses
// the position as an index without testing it. The search slides a 6-byte window over the 1000
// screen cells, so the last start tried is 994, and the lowest match wins.
int vicii_bootcheck_find_ready(WORD screen_base) {
    for (int i = 0; i + 6 <= 1000; i++) {
        if (std::memcmp(mem_ram + screen_base + i, ready_codes, 6) == 0) {
            return i;
        }
    }
    return -1;
}

std::string vicii_bootcheck_glyphs(int pos) {
    const BYTE d011 = vicii_peek(0xd011);
    const BYTE d016 = vicii_peek(0xd016);
    const BYTE d018 = vicii_peek(0xd018);
    // The text must come from the character ROM of bank 0 ($1000 or $1800).
    if ((d018 & 0x0c) != 0x04) {
        return "character generator not in ROM: $D018 = " + std::to_string(d018);
    }
    // Bit 1 picks the 2 KB half: $D018 = $15 reads from offset 0, $17 from offset $800.
    const BYTE *glyphs = mem_chargen_rom + ((d018 & 0x02) ? 0x800 : 0);
    const BYTE background = vicii_peek(0xd021) & 0x0f;
    const video_canvas_t *canvas = vicii.raster.canvas;
    const BYTE *fb = canvas->draw_buffer->draw_buffer;
    const unsigned int width = canvas->draw_buffer->draw_buffer_width;
    const unsigned int left = vicii.raster.geometry->extra_offscreen_border_left;
    const int row = pos / 40;
    const int column = pos % 40;
    // Text row 0 starts on the line after the first bad line (48 + y-scroll).
    const unsigned int first_line = 48 + (d011 & 7) + 8 * static_cast<unsigned int>(row);
    const unsigned int first_x = 32 + (d016 & 7) + 8 * static_cast<unsigned int>(column);

    for (int k = 0; k < 6; k++) {
        const BYTE colour = mem_color_ram[pos + k] & 0x0f;
        for (unsigned int r = 0; r < 8; r++) {
            const BYTE bits = glyphs[ready_codes[k] * 8 + r];
            for (unsigned int i = 0; i < 8; i++) {
                const BYTE expected = (bits & (0x80 >> i)) ? colour : background;
                const unsigned int x = first_x + 8 * static_cast<unsigned int>(k) + i;
                const BYTE got = fb[(first_line + r) * width + left + x];
                if (got != expected) {
                    return "character " + std::to_string(k) + " row " + std::to_string(r) +
                           " pixel " + std::to_string(i) + ": " + std::to_string(got) +
                           " instead of " + std::to_string(expected);
                }
            }
        }
    }
    return "";
}

int vicii_bootcheck_boot(const std::string &dir, const std::vector<std::string> &args) {
    const int result = machine_testenv_start(dir, args);
    // Only a negative result is a failure; a positive one still goes on to the run and comes back
    // as 0.
    if (result < 0) {
        return result;
    }
    resources_set_value("WarpMode", 1);
    machine_testenv_run(3 * 985248);
    return 0;
}

void vicii_bootcheck_shutdown(void) {
    machine_shutdown();
}
