// Sprite status and the sprite part of cached lines: creation, the pixel range of
// sprite changes, and cache hits that still report the line's collisions.
#include <gtest/gtest.h>

#include "raster/raster.h"
#include "raster_mockchip.h"
#include "video/video.h"

namespace {

// The sprite hooks are plain functions without a context argument, so what they record has to live
// at file level. The fixture resets the two counters before each test.
unsigned long draw_calls = 0;
unsigned long cache_function_calls = 0;
raster_cache_t *last_cache_function_entry = nullptr;

// Draws every displayed sprite as an 8-pixel bar of its colour and reports a
// sprite-sprite collision when two are displayed.
void mock_draw_sprites(BYTE *line_ptr, BYTE *gfx_msk) {
    (void)gfx_msk;
    draw_calls++;
    // The arguments carry no raster, so the sprite status is reached through the global mock chip.
    raster_sprite_status_t *s = raster_mockchip->raster.sprite_status;
    int shown = 0;
    for (unsigned int i = 0; i < s->num_sprites; i++) {
        if (s->dma_msk & (1u << i)) {
            shown++;
            for (int x = s->sprites[i].x; x < s->sprites[i].x + 8; x++) {
                // A sprite may lie partly or wholly outside the line, so each pixel is clipped to
                // 0..383 before it is written.
                if (x >= 0 && x < 384) {
                    line_ptr[x] = static_cast<BYTE>(s->sprites[i].color);
                }
            }
        }
    }
    // Assigned on each call, zero included, so a collision from an earlier line does not linger.
    // The value 0x03 names sprites 0 and 1, the pair the drawing tests show.
    s->sprite_sprite_collisions = shown > 1 ? 0x03 : 0;
}

// Records the entry it is given, so a test can check that the hit came from the right line.
void mock_cache_function(raster_cache_t *cache) {
    cache_function_calls++;
    last_cache_function_entry = cache;
}

class RasterSprites : public ::testing::Test {
  protected:
    void SetUp() override {
        // The argument 1 creates the chip with sprites. The hooks below have to be set before the
        // first line is emulated.
        mock = raster_mockchip_new(1);
        raster_mockchip_fill(mock, 5);
        status()->draw_function = mock_draw_sprites;
        status()->cache_function = mock_cache_function;
        draw_calls = 0;
        cache_function_calls = 0;
    }
    void TearDown() override { raster_mockchip_free(mock); }
    raster_t *raster() { return &mock->raster; }
    raster_sprite_status_t *status() { return raster()->sprite_status; }
    raster_mockchip_t *mock = nullptr;
};

TEST_F(RasterSprites, StatusAfterCreation) {
    ASSERT_EQ(status()->num_sprites, 8u);
    // Current and upcoming sprite data start in two separate buffers.
    EXPECT_EQ(status()->sprite_data, status()->sprite_data_1);
    EXPECT_EQ(status()->new_sprite_data, status()->sprite_data_2);
    for (unsigned int i = 0; i < 8; i++) {
        EXPECT_EQ(status()->sprites[i].x, 8);
        EXPECT_EQ(status()->sprites[i].color, 0u);
    }
    // Creating the sprite status also installs the raster's hooks that take sprites into account
    // when a cached line is compared.
    EXPECT_EQ(raster()->line_changes, update_for_minor_changes_sprite);
    EXPECT_EQ(raster()->fill_sprite_cache, fill_sprite_cache);
    EXPECT_NE(raster()->cache[0].gfx_msk, nullptr);
    EXPECT_EQ(raster()->cache[0].is_dirty, 1);
}

TEST(RasterSpriteStatus, NoSpritesStillGivesCacheEntriesTheirSpriteParts) {
    // A zeroed raster without canvas or cache is enough here, since creating the status needs
    // nothing else from it.
    raster_t r{};
    raster_sprite_status_new(&r, 0);
    ASSERT_NE(r.sprite_status, nullptr);
    EXPECT_EQ(r.sprite_status->sprites, nullptr);
    EXPECT_EQ(r.sprite_status->sprite_data_1, nullptr);
    raster_cache_t entry;
    raster_cache_new(&entry, r.sprite_status);
    EXPECT_NE(entry.gfx_msk, nullptr);
    EXPECT_EQ(entry.is_dirty, 1);
    for (const auto &sc : entry.sprites) {
        EXPECT_EQ(sc.visible, 0);
    }
    // The entry goes first, because destroying it takes the status as an argument. Destroying the
    // status then resets the raster's pointer to null.
    raster_cache_destroy(&entry, r.sprite_status);
    raster_sprite_status_destroy(&r);
    EXPECT_EQ(r.sprite_status, nullptr);
}

TEST_F(RasterSprites, RangeOfSpriteChanges) {
    struct range_case {
        const char *what;
        int old_x, old_expanded, old_shown;
        int new_x, new_expanded, new_shown;
        unsigned int xs, xe;
    };
    // The range joins the old and the new place of the sprite, x to x + 24, or x + 48 when
    // expanded. Moving from 100 to 110 gives 100 to 110 + 24 = 134. At -10 the start is clamped to
    // 0 and the old place ends at 50 + 24 = 74. At 370 expanded the end would be 418 and is
    // clamped to 383.
    const range_case cases[] = {
        {"moves 100 to 110", 100, 0, 1, 110, 0, 1, 100, 134},
        {"expanded at 100 disappears", 100, 1, 1, 100, 1, 0, 100, 148},
        {"appears at 200", 0, 0, 0, 200, 0, 1, 200, 224},
        {"at x <= 0", 50, 0, 1, -10, 0, 1, 0, 74},
        {"past the line end", 300, 0, 1, 370, 1, 1, 300, 383},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh entry for each case keeps the sprites of the previous case out of the
        // comparison.
        raster_cache_t entry;
        raster_cache_new(&entry, status());
        raster_sprite_t *s = &status()->sprites[0];

        s->x = c.old_x;
        s->x_expanded = c.old_expanded;
        status()->dma_msk = c.old_shown ? 1 : 0;
        unsigned int xs = 0, xe = 0;
        // The first call stores the old state in the entry. Its result does not matter, as there
        // was nothing meaningful to compare with.
        fill_sprite_cache(raster(), &entry, &xs, &xe);

        s->x = c.new_x;
        s->x_expanded = c.new_expanded;
        status()->dma_msk = c.new_shown ? 1 : 0;
        // The second call compares with the stored state, reports the range and stores the new
        // state, so a third call finds no difference.
        EXPECT_EQ(fill_sprite_cache(raster(), &entry, &xs, &xe), 1);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(xe, c.xe);
        EXPECT_EQ(entry.sprmask, c.new_shown ? 1u : 0u);

        // Nothing changed since: nothing to redraw.
        EXPECT_EQ(fill_sprite_cache(raster(), &entry, &xs, &xe), 0);
        raster_cache_destroy(&entry, status());
    }
}

TEST_F(RasterSprites, SharedColourChangeMarksEveryShownSprite) {
    raster_cache_t entry;
    raster_cache_new(&entry, status());
    status()->sprites[1].x = 50;
    status()->sprites[4].x = 200;
    status()->dma_msk = (1u << 1) | (1u << 4);
    unsigned int xs = 0, xe = 0;
    fill_sprite_cache(raster(), &entry, &xs, &xe);
    // The colour belongs to the status and not to one sprite, so both shown sprites differ from
    // the entry. The range runs from the first at 50 to the end of the second, 200 + 24 = 224.
    status()->mc_sprite_color_1 = 9;
    EXPECT_EQ(fill_sprite_cache(raster(), &entry, &xs, &xe), 1);
    EXPECT_EQ(xs, 50u);
    EXPECT_EQ(xe, 224u);
    EXPECT_EQ(entry.sprites[1].c1, 9u);
    EXPECT_EQ(entry.sprites[4].c1, 9u);
    raster_cache_destroy(&entry, status());
}

TEST_F(RasterSprites, CacheHitWithoutChangesWritesNothingButReportsCollisions) {
    const unsigned int line = 100;
    // The bars cover 100..107 and 104..111, so they overlap. Pixel 100 belongs to sprite 0 alone
    // and pixel 111 to sprite 1 alone.
    status()->sprites[0].x = 100;
    status()->sprites[0].color = 7;
    status()->sprites[1].x = 104;
    status()->sprites[1].color = 8;
    // Both masks get the same value, so the sprites stay shown if the new mask takes over from the
    // current one.
    status()->new_dma_msk = 0x03;
    status()->dma_msk = 0x03;
    // The first frame fills the cache, and the second one finds the lines unchanged.
    raster_mockchip_frames(mock, 2);
    EXPECT_EQ(raster_mockchip_pixel(mock, line, 100), 7);
    EXPECT_EQ(raster_mockchip_pixel(mock, line, 111), 8);
    EXPECT_EQ(raster()->cache[line].sprite_sprite_collisions, 0x03);

    // Scribble over the line: a hit must not touch it.
    raster_mockchip_run_to_line(mock, line);
    // A row has 504 bytes, with 104 of them left of pixel 0, so row[100] is pixel 100.
    BYTE *row = raster()->canvas->draw_buffer->draw_buffer + line * 504 + 104;
    row[100] = 0xee;
    // Cleared, so that the 0x03 expected below has to come from the cache entry, as no sprite is
    // drawn.
    status()->sprite_sprite_collisions = 0;
    cache_function_calls = 0;
    const unsigned long draws = draw_calls;
    raster_line_emulate(raster());
    EXPECT_EQ(row[100], 0xee);
    EXPECT_EQ(draw_calls, draws);
    EXPECT_EQ(cache_function_calls, 1u);
    EXPECT_EQ(last_cache_function_entry, &raster()->cache[line]);
    EXPECT_EQ(status()->sprite_sprite_collisions, 0x03);

    // A moved sprite makes the mode redraw the whole line from the cache.
    raster_mockchip_run_to_line(mock, line);
    status()->sprites[1].x = 120;
    raster_canvas_area_t *area = raster()->update_area;
    // Emptied so that the area checked below comes from this line alone.
    area->is_null = 1;
    raster_line_emulate(raster());
    EXPECT_EQ(raster_mockchip_pixel(mock, line, 120), 8);
    EXPECT_EQ(area->is_null, 0);
    // The area is the full width of the graphics, 32..351, and not just the range the sprite moved
    // through.
    EXPECT_EQ(area->xs, 32u);
    EXPECT_EQ(area->xe, 351u);
}

TEST_F(RasterSprites, HiddenLinesStillCollide) {
    status()->sprites[0].x = 100;
    status()->sprites[1].x = 104;
    status()->new_dma_msk = 0x03;
    status()->dma_msk = 0x03;
    raster_mockchip_run_to_line(mock, 5);
    // Reset after running to the line, since the hidden lines above it call the draw function too.
    draw_calls = 0;
    raster_line_emulate(raster());
    EXPECT_EQ(draw_calls, 1u);
    EXPECT_EQ(status()->sprite_sprite_collisions, 0x03);
    EXPECT_EQ(raster_mockchip_pixel(mock, 5, 100), 0);
}

} // namespace

namespace {

// A chip may destroy its sprite status before the raster shuts down; the cache's
// masks must still go (the sanitizer build reports them otherwise).
TEST(RasterSpriteStatus, StatusDestroyedBeforeTheRasterLeavesNothingBehind) {
    raster_mockchip_t *mock = raster_mockchip_new(1);
    ASSERT_NE(mock->raster.cache[0].gfx_msk, nullptr);
    // After this the raster has no sprite status, so freeing the chip has to release the masks of
    // the cache entries without one.
    raster_sprite_status_destroy(&mock->raster);
    raster_mockchip_free(mock);
}

} // namespace
