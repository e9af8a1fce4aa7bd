// The colour allocator: colours are shared between owners and released when the last
// owner stops using them.
#include <gtest/gtest.h>

#include "palette.h"
#include "video/color.h"
#include "video_testlog.h"

namespace {

palette_t *palette_of(std::initializer_list<std::array<unsigned char, 3>> colours) {
    palette_t *p = palette_create(static_cast<unsigned int>(colours.size()), nullptr);
    unsigned int i = 0;
    for (const auto &c : colours) {
        palette_set_entry(p, i++, c[0], c[1], c[2], 0);
    }
    return p;
}

TEST(ColorAlloc, SharedColoursLiveWhileAnOwnerUsesThem) {
    color_init();
    int owner_a = 0, owner_b = 0;
    palette_t *a = palette_of({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 0}});
    palette_t *b = palette_of({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
    palette_t *a2 = palette_of({{0, 255, 0}});
    unsigned long pixels[4] = {};

    EXPECT_EQ(color_alloc_colors(&owner_a, a, pixels), 0);
    EXPECT_EQ(color_num_allocated(), 3u); // black once
    EXPECT_EQ(color_alloc_colors(&owner_b, b, pixels), 0);
    EXPECT_EQ(color_num_allocated(), 4u); // only green is new
    // Owner A now uses green only: white goes, black and red stay for B.
    EXPECT_EQ(color_alloc_colors(&owner_a, a2, pixels), 0);
    EXPECT_EQ(color_num_allocated(), 3u);
    // Again with the same palette changes nothing.
    EXPECT_EQ(color_alloc_colors(&owner_a, a2, pixels), 0);
    EXPECT_EQ(color_num_allocated(), 3u);

    EXPECT_EQ(color_alloc_colors(&owner_a, nullptr, pixels), -1);
    palette_free(a);
    palette_free(b);
    palette_free(a2);
    color_shutdown();
    EXPECT_EQ(color_num_allocated(), 0u);
}

} // namespace
