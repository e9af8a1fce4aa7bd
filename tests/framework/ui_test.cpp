// The user-interface entry points: the live ones, and the answers the inert
// ones give their callers.
#include <gtest/gtest.h>

#include <string>

#include "arch/gp2x/minimal/minimal.h"
#include "ui.h"

// Checks the user-interface entry points by what they return and by the text they write to
// standard error. A capture is opened before the calls, and reading the captured text also closes
// it, so each capture needs its matching read before another can start. Inert entry points are
// known by a trace line with their own name and a fixed answer. The start-up test instead looks at
// what a stub of the handheld kit noted down.
TEST(Ui, ErrorFormatsItsArguments) {
    testing::internal::CaptureStderr();
    ui_error("Resource %s blocked by %s.", "REU", "Cartridge");
    const char *outside = "100% %s %n";
    // The text goes in as an argument, so its %s and %n must come out as they stand; as the format
    // itself they would ask for arguments that are not there.
    ui_error("%s", outside);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Resource REU blocked by Cartridge.\n100% %s %n\n");
}

// The three results differ, so an entry point that gave a neighbour's answer would be caught, as
// would a trace with the wrong name or a second line.
TEST(Ui, InertEntryPointsTraceAndAnswer) {
    struct {
        int (*call)();
        const char *name;
        int result;
    } cases[] = {
        {ui_resources_init, "ui_resources_init", 45},
        {ui_cmdline_options_init, "ui_cmdline_options_init", 51},
        {ui_init_finish, "ui_init_finish", 42},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("calling undefined function ") + c.name + "\n");
    }
}

// Nobody can answer on the handheld: the image is not extended.
TEST(Ui, ExtendDialogAnswersNo) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui_extend_image_dialog(), 0);
    // Asked twice to show that the answer holds; the trace is pinned only at the start of the
    // text.
    EXPECT_EQ(ui_extend_image_dialog(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("calling undefined function ui_extend_image_dialog\n"), 0u) << err;
}

TEST(Ui, JamDialogAnswersNoAction) {
    testing::internal::CaptureStderr();
    ui_jam_action_t a = ui_jam_dialog("   Main CPU: JAM at $%04X   ", 0x1234);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "calling undefined function ui_jam_dialog\n");
    EXPECT_EQ(static_cast<int>(a), 41);
    // 41 matches none of the three actions, so a caller that compares against them takes no
    // branch.
    EXPECT_NE(a, UI_JAM_RESET);
    EXPECT_NE(a, UI_JAM_HARD_RESET);
    EXPECT_NE(a, UI_JAM_MONITOR);
}

TEST(Ui, DialogsGiveNoUsableAnswer) {
    testing::internal::CaptureStderr();
    // Starting from OK proves that the call itself stores CANCEL.
    ui_button_t button = UI_BUTTON_OK;
    EXPECT_EQ(ui_select_file("Load", NULL, 0, NULL, "*", &button, 0, NULL), nullptr);
    EXPECT_EQ(button, UI_BUTTON_CANCEL);
    char buf[8] = "";
    EXPECT_EQ(ui_input_string("t", "p", buf, sizeof(buf)), UI_BUTTON_CANCEL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ui_emulation_is_paused(), 0);
    ui_dispatch_events();
}

TEST(Ui, InitStartsTheHandheldKit) {
    gp2x_stub_reset();
    gp2x_stub_force_headless(true);
    char prog[] = "zelm";
    char *argv[] = {prog, NULL};
    int argc = 1;
    testing::internal::CaptureStderr();
    EXPECT_GE(ui_init(&argc, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "calling ui_init\n");
    const gp2x_stub_state_t *kit = gp2x_stub_state();
    EXPECT_EQ(kit->init_calls, 1);
    const int want[6] = {1000, 8, 11025, 16, 1, 60};
    // The six arguments are compared in order, and the index names the one that differs.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(kit->init_args[i], want[i]) << i;
    }
    gp2x_stub_reset();
}
