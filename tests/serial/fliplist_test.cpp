// Fliplist rings: adding, stepping (which attaches), removing, and the
// fliplist file: saving and loading keep head and order; bad files are
// refused or cleaned line by line without touching the rings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attach.h"
#include "fliplist.h"
#include "framework_testutil.h"
#include "log.h"

namespace {

// Lists the names from the head onwards, in the order FLIP_NEXT visits them. The iterator returns
// null after one full round, which ends the loop although the list is circular.
std::vector<std::string> ring(unsigned int unit) {
    std::vector<std::string> names;
    for (fliplist_t it = fliplist_init_iterate(unit); it != nullptr;
         it = fliplist_next_iterate(unit)) {
        names.push_back(fliplist_get_image(it));
    }
    return names;
}

class Fliplist : public ::testing::Test {
  protected:
    void SetUp() override {
        file_system_init();
        // The rings live outside the fixture object, so they are emptied before and after each
        // test to keep entries from leaking into the next one.
        fliplist_clear_list(-1);
    }
    void TearDown() override {
        fliplist_clear_list(-1);
        file_system_detach_disk(-1);
        file_system_shutdown();
        fliplist_shutdown();
        log_close_all();
    }
    std::string write(const std::string &name, const std::string &text) {
        framework_write_file(tmp.file(name), text);
        return tmp.file(name);
    }
    framework_tmpdir_t tmp;
};

TEST_F(Fliplist, StepsThroughTheRingAttachingEachImage) {
    std::vector<std::string> images;
    for (const char *n : {"A.d64", "B.d64", "C.d64"}) {
        images.push_back(write(n, std::string(174848, '\0')));
        // fliplist_add_image takes only a unit and adds the image attached there, so the attach
        // has to come first.
        ASSERT_EQ(file_system_attach_disk(8, images.back().c_str()), 0);
        fliplist_add_image(8);
    }
    // Each added image becomes the new head, so adding A, B, C gives C, B, A.
    EXPECT_EQ(ring(8), (std::vector<std::string>{images[2], images[1], images[0]}));
    // The head starts at C, index 2. Three steps forward reach B, then A, then wrap round to C.
    for (int step : {1, 0, 2}) {
        fliplist_attach_head(8, FLIP_NEXT);
        ASSERT_NE(file_system_get_disk_name(8), nullptr);
        EXPECT_EQ(file_system_get_disk_name(8), images[static_cast<size_t>(step)]);
    }
    // One step back from C crosses the wrap the other way and lands on A.
    fliplist_attach_head(8, FLIP_PREV);
    EXPECT_EQ(file_system_get_disk_name(8), images[0]);
    // Save and load give back the same head and order.
    const std::string list = tmp.file("list.zdk");
    // With A as head the ring reads A, C, B. Saving from a head other than the last added image
    // shows that the file keeps the head as well as the order.
    const std::vector<std::string> before = ring(8);
    ASSERT_EQ(fliplist_save_list(-1, list.c_str()), 0);
    fliplist_clear_list(-1);
    ASSERT_EQ(fliplist_load_list(-1, list.c_str(), 0), 0);
    EXPECT_EQ(ring(8), before);
    // An unknown name removes nothing.
    fliplist_remove(8, "not there");
    EXPECT_EQ(ring(8).size(), 3u);
    // Null removes the head: A goes and C takes its place, leaving C, B.
    fliplist_remove(8, nullptr);
    EXPECT_EQ(ring(8), (std::vector<std::string>{before[1], before[2]}));
    // B is not the head, so removing it by name leaves C as head. The next removal empties the
    // ring, after which there is no next image either.
    fliplist_remove(8, before[2].c_str());
    EXPECT_EQ(ring(8), (std::vector<std::string>{before[1]}));
    fliplist_remove(8, nullptr);
    EXPECT_TRUE(ring(8).empty());
    EXPECT_EQ(fliplist_get_next(8), nullptr);
}

TEST_F(Fliplist, FileLines) {
    const std::string head = "# Zelm fliplist file";
    // A line of 3000 characters must be dropped whole. If it were cut into pieces, they would show
    // up as extra names beside KEPT.
    const std::string huge(3000, 'x');
    struct case_s {
        const char *what;
        std::string text;
        int rc;
        std::vector<std::string> unit8, unit9;
    } cases[] = {
        {"blanks cut, extra header text", head + " v2\n\nUNIT 8\nONE  \t\nTWO\n", 0, {"ONE", "TWO"}, {}},
        {"no final newline", head + "\nUNIT 9\nLAST", 0, {}, {"LAST"}},
        {"names before UNIT go to 8", head + "\nFIRST\nUNIT 9\nNINE\n", 0, {"FIRST"}, {"NINE"}},
        {"bad units ignored", head + "\nUNIT 9\nA\nUNIT 12\nB\nUNIT -3\nUNIT x\nC\n", 0, {}, {"A", "B", "C"}},
        {"huge line skipped", head + "\nUNIT 8\n" + huge + "\nKEPT\n", 0, {"KEPT"}, {}},
        {"headerless", "UNIT 8\nX\n", -1, {"OLD"}, {}},
        {"empty", "", -1, {"OLD"}, {}},
        {"binary", std::string("\x00\xff\x01\n\x80", 5), -1, {"OLD"}, {}},
    };
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.what);
        fliplist_clear_list(-1);
        // Every case starts with OLD on unit 8. A refused file must leave it there, while an
        // accepted one replaces the rings of all units, so OLD vanishes even when the file names
        // only unit 9.
        const std::string old = write("old.zdk", head + "\nUNIT 8\nOLD\n");
        ASSERT_EQ(fliplist_load_list(-1, old.c_str(), 0), 0);
        const std::string f = write("case.zdk", c.text);
        EXPECT_EQ(fliplist_load_list(-1, f.c_str(), 0), c.rc);
        EXPECT_EQ(ring(8), c.unit8);
        EXPECT_EQ(ring(9), c.unit9);
    }
    EXPECT_EQ(fliplist_load_list(-1, tmp.file("missing.zdk").c_str(), 0), -1);
    EXPECT_EQ(fliplist_load_list(-1, "", 0), -1);
    EXPECT_EQ(fliplist_save_list(-1, tmp.file("nothing.zdk").c_str()), 0);
}

TEST_F(Fliplist, SingleUnitLoadIgnoresUnitLines) {
    const std::string f = write("u.zdk", "# Zelm fliplist file\nUNIT 9\nA\nB\n");
    // With a single unit given, both names go to unit 10. The UNIT 9 line neither redirects them
    // nor counts as a name itself.
    ASSERT_EQ(fliplist_load_list(10, f.c_str(), 0), 0);
    EXPECT_EQ(ring(10), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(ring(9).empty());
    // The same readable file is refused for unit 12, so the failure comes from the unit number.
    EXPECT_EQ(fliplist_load_list(12, f.c_str(), 0), -1);
}

} // namespace
