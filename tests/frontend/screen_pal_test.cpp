// End to end: the zelm program on the headless kit with "PALEmulation" on shows full PAL
// colours: the screen gets colour pairs, so areas of one colour keep the colour they have
// without the emulation instead of a pair with black at half the saturation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework_testutil.h"
#include "frontend_run.h"

namespace {

// The RGB dump of the shown page (binary PPM), or empty.
std::vector<unsigned int> load_dump(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    if (!(f >> magic >> width >> height >> maxval) || magic != "P6" || width != 320 ||
        height != 240 || maxval != 255) {
        return {};
    }
    f.get();
    std::vector<unsigned char> rgb(320 * 240 * 3);
    f.read(reinterpret_cast<char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (static_cast<size_t>(f.gcount()) != rgb.size()) {
        return {};
    }
    std::vector<unsigned int> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
    }
    return pixels;
}

// Runs zelm in dir until the exit chord on the 200th shown frame; the exit status or -1.
int run_zelm(const std::string &dir, const std::string &dump) {
    return frontend_run_zelm(dir, "200:0xC00", {}, dump, "/dev/null");
}

TEST(ScreenPal, PalEmulationKeepsFullColours) {
    const std::string roms = std::string(ZELM_SHARED_DIR) + "/roms/open/";
    const std::string kernal = roms + "kernal_generic.rom", basic = roms + "basic_generic.rom",
                      chargen = roms + "chargen_openroms.rom";
    for (const auto &f : {kernal, basic, chargen}) {
        if (!std::filesystem::exists(f)) {
            GTEST_SKIP() << "free replacement ROM " << f << " is absent";
        }
    }
    framework_tmpdir_t tmp;
    const std::string sys = tmp.file("lib/zelm/C64");
    std::filesystem::create_directories(sys);
    std::filesystem::create_symlink(kernal, sys + "/kernal");
    std::filesystem::create_symlink(basic, sys + "/basic");
    std::filesystem::create_symlink(chargen, sys + "/chargen");

    const std::string plain_dump = tmp.file("plain.ppm"), pal_dump = tmp.file("pal.ppm");
    ASSERT_EQ(run_zelm(tmp.path, plain_dump), 0);
    std::filesystem::create_directories(tmp.file(".zelm"));
    std::ofstream(tmp.file(".zelm/zelmrc")) << "[C64]\nPALEmulation=1\n";
    ASSERT_EQ(run_zelm(tmp.path, pal_dump), 0);

    const std::vector<unsigned int> plain = load_dump(plain_dump), pal = load_dump(pal_dump);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(pal.empty());
    // Where a pixel and its up-left neighbour agree, both runs show the same colour.
    unsigned long same_agree = 0, agree = 0, edges = 0;
    for (int y = 1; y < 240; y++) {
        for (int x = 1; x < 320; x++) {
            const unsigned int here = plain[y * 320 + x], up_left = plain[(y - 1) * 320 + x - 1];
            if (here == up_left) {
                agree++;
                same_agree += pal[y * 320 + x] == here;
            } else {
                edges++;
            }
        }
    }
    EXPECT_GT(agree, 10000u);
    EXPECT_EQ(same_agree, agree);
    EXPECT_GT(edges, 0u) << "the text is on the screen";
}

} // namespace
