// The expansion port's claims table: one holder per line, re-claiming under the same
// name, releasing, and a second SID blocking the I/O area it is based in.
#include <gtest/gtest.h>

#include "c64/c64export.h"
#include "sid/sid.h"

namespace {

// Claims expansion port lines under the names A and B and checks the results, where 0 means
// granted and a negative value means refused. The claims table and the SID variables are global
// and outlast a test, so they are reset both before and after each one. The second SID starts
// switched off, which leaves the table alone to decide until a test turns it on.
class ExportClaims : public ::testing::Test {
  protected:
    void SetUp() override {
        c64export_resources_init();
        sid_stereo = 0;
        checking_sid_stereo = 0;
    }
    void TearDown() override {
        c64export_resources_init();
        sid_stereo = 0;
        sid_stereo_address_start = 0xde00;
    }
};

TEST_F(ExportClaims, EachLineHasOneHolder) {
    // The four numbers after the name stand for IO1, IO2, ROML and ROMH, in that order.
    struct {
        const char *line;
        c64export_resource_t holder;
        c64export_resource_t other;
    } cases[] = {
        {"IO1", {"A", 1, 0, 0, 0}, {"B", 1, 0, 0, 0}},
        {"IO2", {"A", 0, 1, 0, 0}, {"B", 0, 1, 0, 0}},
        {"ROML", {"A", 0, 0, 1, 0}, {"B", 0, 0, 1, 0}},
        {"ROMH", {"A", 0, 0, 0, 1}, {"B", 0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // B still holds the previous case's line at this point.
        c64export_resources_init();
        ASSERT_EQ(c64export_add(&c.holder), 0);
        EXPECT_LT(c64export_query(&c.other), 0);
        EXPECT_LT(c64export_add(&c.other), 0);
        // The same name may claim the line again.
        EXPECT_EQ(c64export_add(&c.holder), 0);
        ASSERT_EQ(c64export_remove(&c.holder), 0);
        // A claimed twice but released once, so this passes only if claims are not counted.
        EXPECT_EQ(c64export_add(&c.other), 0);
    }
}

TEST_F(ExportClaims, ReleasingAnUnheldLineFailsAndReleasesNothing) {
    const c64export_resource_t io1 = {"A", 1, 0, 0, 0};
    const c64export_resource_t both = {"A", 1, 1, 0, 0};
    const c64export_resource_t other = {"B", 1, 0, 0, 0};
    ASSERT_EQ(c64export_add(&io1), 0);
    // A holds IO1 but not IO2, so the release fails as a whole; B's refusal below shows that IO1
    // stayed held.
    EXPECT_LT(c64export_remove(&both), 0);
    EXPECT_LT(c64export_query(&other), 0);
}

TEST_F(ExportClaims, SecondSidBlocksTheAreaOfItsBase) {
    const c64export_resource_t io1 = {"A", 1, 0, 0, 0};
    const c64export_resource_t io2 = {"A", 0, 1, 0, 0};
    sid_stereo = 1;
    sid_stereo_address_start = 0xde00;
    EXPECT_LT(c64export_query(&io1), 0);
    EXPECT_EQ(c64export_query(&io2), 0);
    // $DF20 is not the start of the page, but it lies within $DF00-$DFFF, so the block moves from
    // IO1 to IO2.
    sid_stereo_address_start = 0xdf20;
    EXPECT_EQ(c64export_query(&io1), 0);
    EXPECT_LT(c64export_query(&io2), 0);
    // The SID's own check passes.
    checking_sid_stereo = 1;
    EXPECT_EQ(c64export_query(&io2), 0);
    // Left at 1, the flag could let the last two queries pass whatever the address.
    checking_sid_stereo = 0;
    // $D420 is outside both I/O areas, so neither is blocked although the second SID is still on.
    sid_stereo_address_start = 0xd420;
    EXPECT_EQ(c64export_query(&io1), 0);
    EXPECT_EQ(c64export_query(&io2), 0);
}

} // namespace
