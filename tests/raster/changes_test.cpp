// Change lists: the position rules that pick a list, the order of application, and
// the bound of a list.
#include <gtest/gtest.h>

#include "raster/raster.h"
#include "raster_mockchip.h"
#include "video_testlog.h"

namespace {

// Every test gets a new mock chip, so no queued change passes from one test to the next.
class RasterChanges : public ::testing::Test {
  protected:
    void SetUp() override { mock = raster_mockchip_new(0); }
    void TearDown() override { raster_mockchip_free(mock); }
    raster_changes_all_t *changes() { return mock->raster.changes; }
    raster_mockchip_t *mock = nullptr;
};

// The three fates of a change: written during the add call, queued in the list of its own kind for
// this line, or queued in the shared next_line list.
enum class where_t { at_once, own_list, next_line };

// One add call and its expected fate. The member pointer names the list that belongs to the add
// function; the two must match, or the test would look into a list that is never filled.
struct position_case {
    const char *what;
    void (*add)(raster_t *, int, int *, int);
    raster_changes_t *raster_changes_all_s::*list;
    int position;
    where_t expected;
};

// The cases sit on both sides of each limit. Background and border count pixels up to 384,
// foreground counts columns up to 40, and sprites reach into the off-screen borders, up to 384 +
// 16 = 400. A background change at its lower limit 0 is immediate, while a sprite change at -104
// is already queued.
TEST_F(RasterChanges, PositionChoosesTheList) {
    // PAL: 384 pixels, 40 columns, off-screen borders 104 left and 16 right.
    const position_case cases[] = {
        {"background left of the line", raster_changes_background_add_int,
         &raster_changes_all_s::background, -5, where_t::at_once},
        {"background at 0", raster_changes_background_add_int, &raster_changes_all_s::background, 0,
         where_t::at_once},
        {"background at 1", raster_changes_background_add_int, &raster_changes_all_s::background, 1,
         where_t::own_list},
        {"background at 383", raster_changes_background_add_int, &raster_changes_all_s::background,
         383, where_t::own_list},
        {"background at 384", raster_changes_background_add_int, &raster_changes_all_s::background,
         384, where_t::next_line},
        {"foreground at column 0", raster_changes_foreground_add_int,
         &raster_changes_all_s::foreground, 0, where_t::at_once},
        {"foreground at column 39", raster_changes_foreground_add_int,
         &raster_changes_all_s::foreground, 39, where_t::own_list},
        {"foreground at column 40", raster_changes_foreground_add_int,
         &raster_changes_all_s::foreground, 40, where_t::next_line},
        {"border at 0", raster_changes_border_add_int, &raster_changes_all_s::border, 0,
         where_t::at_once},
        {"border at 200", raster_changes_border_add_int, &raster_changes_all_s::border, 200,
         where_t::own_list},
        {"border at 384", raster_changes_border_add_int, &raster_changes_all_s::border, 384,
         where_t::next_line},
        {"sprites at -105", raster_changes_sprites_add_int, &raster_changes_all_s::sprites, -105,
         where_t::at_once},
        {"sprites at -104", raster_changes_sprites_add_int, &raster_changes_all_s::sprites, -104,
         where_t::own_list},
        {"sprites at 399", raster_changes_sprites_add_int, &raster_changes_all_s::sprites, 399,
         where_t::own_list},
        {"sprites at 400", raster_changes_sprites_add_int, &raster_changes_all_s::sprites, 400,
         where_t::next_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the lists left by the case before. Without it, the entry queued by "background
        // at 383" would still be counted in "background at 384".
        raster_reset(&mock->raster);
        // The target starts at 1 and the change writes 7, so its value tells whether the change
        // has been carried out yet.
        int target = 1;
        c.add(&mock->raster, c.position, &target, 7);
        raster_changes_t *own = changes()->*c.list;
        switch (c.expected) {
        case where_t::at_once:
            EXPECT_EQ(target, 7);
            EXPECT_EQ(own->count, 0u);
            EXPECT_EQ(changes()->next_line->count, 0u);
            EXPECT_EQ(changes()->have_on_this_line, 0);
            break;
        case where_t::own_list:
            EXPECT_EQ(target, 1);
            ASSERT_EQ(own->count, 1u);
            // A queued change keeps the position it was given, and the flag tells that this line
            // has changes within it.
            EXPECT_EQ(own->actions[0].where, c.position);
            EXPECT_EQ(changes()->have_on_this_line, 1);
            break;
        case where_t::next_line:
            EXPECT_EQ(target, 1);
            EXPECT_EQ(own->count, 0u);
            ASSERT_EQ(changes()->next_line->count, 1u);
            // The position past the line's end is dropped: a change added at 384 is stored with 0.
            // The flag stays 0 because nothing happens within the current line.
            EXPECT_EQ(changes()->next_line->actions[0].where, 0);
            EXPECT_EQ(changes()->have_on_this_line, 0);
            break;
        }
    }
}

// Integer and pointer changes share the next_line list. Emulating one line carries out both and
// leaves the list empty, so they cannot be applied again on the following line.
TEST_F(RasterChanges, NextLineAndPointerChangesApplyAfterTheLine) {
    int value = 0;
    int other = 0;
    void *ptr = nullptr;
    raster_changes_next_line_add_int(&mock->raster, &value, 5);
    raster_changes_next_line_add_ptr(&mock->raster, &ptr, &other);
    EXPECT_EQ(changes()->have_on_this_line, 0);
    raster_line_emulate(&mock->raster);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ptr, &other);
    EXPECT_EQ(changes()->next_line->count, 0u);
}

// All three changes write the same variable, so only the one applied last can be seen. Applying
// also sets the count to 0, which makes the list ready for new changes.
TEST_F(RasterChanges, AppliedInTheOrderOfTheWrites) {
    int value = 0;
    raster_changes_t *list = changes()->border;
    raster_changes_add_int(list, 10, &value, 1);
    raster_changes_add_int(list, 5, &value, 2);
    raster_changes_add_int(list, 20, &value, 3);
    raster_changes_apply_all(list);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(list->count, 0u);
}

TEST_F(RasterChanges, FullListIsAppliedBeforeItCouldOverflow) {
    raster_changes_t *list = changes()->background;
    int value = -1;
    video_testlog log;
    // 1300 changes are more than twice the 512 named in the log message, so the list must be
    // emptied early at least twice. The bound is checked after every add, because an overflow
    // would write past the array.
    for (int i = 0; i < 1300; i++) {
        raster_changes_add_int(list, 1, &value, i);
        ASSERT_LE(list->count, RASTER_CHANGES_MAX);
    }
    EXPECT_TRUE(log.contains("more than 512 changes on one line")) << log.text();
    // Whatever was applied early, the last write wins once the list is applied.
    raster_changes_apply_all(list);
    // i runs from 0 to 1299, so the last write is 1299.
    EXPECT_EQ(value, 1299);

    void *ptr = nullptr;
    // Only the addresses of these elements are used, so they need no values. 600 entries again
    // exceed the limit, this time through the pointer variant.
    int targets[600];
    for (int i = 0; i < 600; i++) {
        raster_changes_add_ptr(list, 1, &ptr, &targets[i]);
        ASSERT_LE(list->count, RASTER_CHANGES_MAX);
    }
    raster_changes_apply_all(list);
    EXPECT_EQ(ptr, &targets[599]);
}

} // namespace
