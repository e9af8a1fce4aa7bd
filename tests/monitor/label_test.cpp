// Labels (adding, moving, removing, saving and loading back, their place in the
// disassembly) and the disassembly-window model (label lines, scrolling, the context
// menu).
#include "lib.h"
#include "monitor/mon_label.h"
#include "monitor/mon_parse.h"
#include "monitor/mon_ui.h"
#include "monitor_testenv.h"
#include "resources.h"

namespace {

// Looks only in the computer's space. A missing label becomes an empty string, because a
// std::string must not be built from a null pointer.
std::string name_at(WORD loc) {
    const char *n = mon_symbol_table_lookup_name(e_comp_space, loc);
    return n != nullptr ? n : "";
}

TEST(Label, SavesAsAddLabelLinesAndLoadsBack) {
    monitor_testenv_t env;
    env.start();
    const std::string file = env.tmp.file("labels");
    // "sl" without a space saves the labels of the default space only, so "dev 9:" before the
    // second save puts the drive's label alone into the second file.
    const std::string out =
        env.type("al 1000 .loop\nal 9:0500 .drive\nsl \"" + file + "\"\ndev 9:\nsl \"" + file +
                 "9\"\ndev c:\nsl 9: \"" + file + "\"\nx\n");
    EXPECT_NE(out.find("Saving symbol table to `" + file + "'...\n"), std::string::npos);
    // This also shows that the rejected "sl 9:" line left the first file as it was.
    EXPECT_EQ(framework_read_file(file), "al C:1000 .loop\n");
    EXPECT_EQ(framework_read_file(file + "9"), "al 9:0500 .drive\n");
    // No space prefix is scanned where the file name is due.
    EXPECT_NE(out.find("ERROR -- Expecting a filename:\n"), std::string::npos) << out;

    env.start();
    EXPECT_EQ(name_at(0x1000), "") << "a new start has no labels";
    // Each saved line names its space, so the drive's label returns to drive 9 although the
    // default space is the computer.
    env.type("ll \"" + file + "\"\nll \"" + file + "9\"\nx\n");
    EXPECT_EQ(name_at(0x1000), ".loop");
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_disk9_space, 0x0500), ".drive");

    // The directory does not exist, so the file cannot be created.
    const std::string bad = env.type("sl \"" + env.tmp.file("no/such/dir") + "\"\nx\n");
    EXPECT_NE(bad.find("Saving for `"), std::string::npos);
}

TEST(Label, MovingANameKeepsBothEntriesAndRemovingTheNewestKeepsTheRest) {
    monitor_testenv_t env;
    env.start();
    // Moving .loop adds a newer entry at $1010 and keeps the one at $1000. Looking up the name
    // gives the newest address, while looking up $1000 still finds the name.
    std::string out = env.type("al 1000 .loop\nal 1010 .loop\nal 1010 .other\nx\n");
    EXPECT_NE(out.find("Changing address of label .loop from $1000 to $1010\n"), std::string::npos);
    EXPECT_NE(out.find("Warning: label(s) for address $1010 already exist.\n"), std::string::npos);
    EXPECT_EQ(name_at(0x1000), ".loop");
    EXPECT_EQ(name_at(0x1010), ".other") << "the newest label of a location";
    // A writable array, because the lookup takes a plain char pointer and a string literal would
    // not convert to it.
    char loop[] = ".loop";
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, loop), 0x1010);

    out = env.type("shl\ndl .other\nshl\nx\n");
    // The list runs from the newest entry to the oldest.
    EXPECT_NE(out.find("$1010 .other\n$1010 .loop\n$1000 .loop\n"), std::string::npos) << out;
    // The "(C" of the following prompt ties the match to the end of a list, and the line before it
    // is now .loop, as .other is gone.
    EXPECT_NE(out.find("$1010 .loop\n$1000 .loop\n(C"), std::string::npos) << out;
    EXPECT_EQ(name_at(0x1010), ".loop") << "the other label of the location shows";
    // Removing .loop takes away its newest entry, at $1010, and the older one at $1000 gives the
    // name its address again.
    env.type("dl .loop\nx\n");
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, loop), 0x1000);
    EXPECT_EQ(name_at(0x1010), "");
    EXPECT_EQ(name_at(0x1000), ".loop");
}

TEST(Label, ReservedAndCaseSensitiveNames) {
    monitor_testenv_t env;
    // The start address becomes the program counter, which is what the reserved .PC resolves to
    // further down.
    env.start(0x1234);
    std::string out = env.type("al 1000 .PC\ndl .PC\nal 2000 .Loop\nx\n");
    EXPECT_NE(out.find("Error: .PC is a reserved label.\n"), std::string::npos);
    EXPECT_NE(out.find("Symbol .PC not found.\n"), std::string::npos);
    EXPECT_EQ(name_at(0x1000), "");
    char pc[] = ".PC", lower[] = ".loop", upper[] = ".Loop";
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, pc), 0x1234);
    // An unknown name gives -1, which cannot be mistaken for an address from $0000 to $FFFF.
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, lower), -1);
    EXPECT_EQ(mon_symbol_table_lookup_addr(e_comp_space, upper), 0x2000);
    out = env.type("dl .loop\nbreak .nowhere\nx\n");
    EXPECT_NE(out.find("Symbol .loop not found.\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR -- Found an undefined label.\n"), std::string::npos);
}

TEST(Label, DisassemblyShowsLabelsAsHeadingsAndOperands) {
    monitor_testenv_t env;
    env.start();
    // JSR $1010, LDA $2001, BNE with offset $F8. The branch counts from $1008, behind itself, and
    // $F8 is -8, so it goes to $1000. $2001 has no label of its own and is shown as .data+1.
    env.poke(env.ram1, 0x1000, {0x20, 0x10, 0x10, 0xAD, 0x01, 0x20, 0xD0, 0xF8});
    const std::string out =
        env.type("al 1000 .loop\nal 1010 .loop\nal 2000 .data\nd 1000 1007\nx\n");
    EXPECT_NE(out.find(".C:1000   .loop:\n"
                       ".C:1000   20 10 10   JSR .loop\n"
                       ".C:1003   AD 01 20   LDA .data+1\n"
                       ".C:1006   D0 F8      BNE .loop\n"),
              std::string::npos)
        << out;
}

// --- the disassembly window ---

TEST(DisassemblyWindow, LabelLineComesFirstWithSizeZero) {
    monitor_testenv_t env;
    env.start();
    env.type("al 1000 .start\nx\n");
    // The flag carries state from one call to the next: the first call returns the heading and
    // sets it, and the second, for the same address, returns the instruction. Size 0 for the
    // heading keeps a caller that adds the size on the same address.
    int have_label = 0;
    // Starts at a value that neither call should return, so a size left unwritten would show.
    unsigned int size = 9;
    char *text = mon_disassemble_with_label(e_comp_space, 0x1000, 1, &size, &have_label);
    EXPECT_STREQ(text, ".start:");
    EXPECT_EQ(size, 0u);
    // The returned text belongs to the caller.
    lib_free(text);
    text = mon_disassemble_with_label(e_comp_space, 0x1000, 1, &size, &have_label);
    EXPECT_STREQ(text, "1000: EA         NOP          ");
    EXPECT_EQ(size, 1u);
    lib_free(text);

    mon_disassembly_private *w = mon_disassembly_init();
    // The heading takes up one of the three lines asked for, so only two instructions fit. It is
    // also marked as the active line, together with the address it heads.
    mon_disassembly *lines = mon_disassembly_get_lines(w, 3, 3);
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines->content, ".start:");
    EXPECT_TRUE(lines->flags.active_line);
    EXPECT_STREQ(lines->next->content, "1000: EA         NOP          ");
    EXPECT_STREQ(lines->next->next->content, "1001: EA         NOP          ");
    // The caller owns the nodes and their texts, and the link has to be read before its node is
    // freed.
    while (lines != nullptr) {
        mon_disassembly *next = lines->next;
        lib_free(lines->content);
        lib_free(lines);
        lines = next;
    }
    // Going to a shown address moves only the mark.
    mon_disassembly_goto_address(w, 0x1001);
    EXPECT_EQ(w->StartAddress, 0x1000);
    mon_disassembly_goto_address(w, 0x2000);
    EXPECT_EQ(w->StartAddress, 0x2000);
    mon_disassembly_deinit(w);
}

TEST(DisassemblyWindow, ScrollingUpScansFromSixBytesBefore) {
    monitor_testenv_t env;
    env.start();
    // $0FFA: LDA $1234 (3), LDX #$01 (2), NOP (1); the start $1000.
    env.poke(env.ram1, 0x0FFA, {0xAD, 0x34, 0x12, 0xA2, 0x01, 0xEA});
    mon_disassembly_private *w = mon_disassembly_init();
    EXPECT_EQ(w->StartAddress, 0x1000);
    // Decoding from $0FFA gives starts at $0FFA, $0FFD, $0FFF and $1000, so the last one before
    // $1000 is $0FFF. The scan is needed because instruction lengths cannot be read backwards.
    EXPECT_EQ(mon_disassembly_scroll(w, MON_SCROLL_UP), 0x0FFF);
    EXPECT_EQ(mon_disassembly_scroll(w, MON_SCROLL_DOWN), 0x1000);
    w->Lines = 3;
    // A page moves by one line less than the window shows: with three lines, from $1000 over $0FFF
    // to $0FFD.
    EXPECT_EQ(mon_disassembly_scroll(w, MON_SCROLL_PAGE_UP), 0x0FFD) << "two instructions up";
    // Six bytes before $0004 lies below address zero.
    mon_disassembly_scroll_to(w, 0x0004);
    EXPECT_EQ(mon_disassembly_scroll(w, MON_SCROLL_UP), 0x0004) << "the scan would wrap: stay";
    mon_disassembly_deinit(w);
}

int drive_true_emulation = 0;

// Returning 0 tells the resource code that the value was accepted.
int set_true_emulation(resource_value_t v, void *) {
    drive_true_emulation = static_cast<int>(v);
    return 0;
}

TEST(DisassemblyWindow, ContextMenuMasks) {
    monitor_testenv_t env;
    env.start();
    resources_init("C64");
    // The row ties the name to the variable and its setter, so the window code can read the
    // setting by name and each case can change it.
    const resource_t rows[] = {
        {"DriveTrueEmulation", RES_INTEGER, 0, &drive_true_emulation, set_true_emulation, nullptr},
        RESOURCE_LIST_END};
    ASSERT_EQ(resources_register(rows), 0);
    mon_disassembly_private *w = mon_disassembly_init();
    // The low four bits follow the breakpoint at the clicked line: 1 for none, 7 for a disabled
    // one, A for an enabled one. Drive emulation adds $60 in the computer's space, $50 for drive 8
    // and $30 for drive 9. The default is a bit of the mask in each case.
    struct popup_case_s {
        const char *setup;
        int true_drives;
        MEMSPACE space;
        WORD mask, def;
    } cases[] = {
        {"", 0, e_comp_space, 0x01, 0x01},
        {"break 1000\ndisable 1\n", 0, e_comp_space, 0x07, 0x01},
        {"break 1000\n", 0, e_comp_space, 0x0A, 0x02},
        {"", 1, e_comp_space, 0x61, 0x01},
        {"", 1, e_disk8_space, 0x51, 0x01},
        {"break 9:1000\n", 1, e_disk9_space, 0x3A, 0x02},
    };
    for (const auto &c : cases) {
        // Breakpoints of the case before are removed first. "disable 1" fits because its case is
        // the first to set a breakpoint here.
        env.type(std::string("delete\n") + c.setup + "x\n");
        resources_set_value("DriveTrueEmulation", c.true_drives);
        mon_disassembly_set_memspace(w, c.space);
        mon_disassembly_scroll_to(w, 0x1000);
        WORD mask = 0, def = 0;
        // Position 0, 0 is the top line, which the scroll has just put at $1000.
        mon_disassembly_determine_popup_commands(w, 0, 0, &mask, &def);
        EXPECT_EQ(mask, c.mask) << c.setup << " space " << c.space;
        EXPECT_EQ(def, c.def) << c.setup;
        EXPECT_EQ(w->AddrClicked, new_addr(c.space, 0x1000));
    }
    mon_disassembly_deinit(w);
    resources_shutdown();
}

TEST(DisassemblyWindow, AHandedOverCommandIsTheNextLineRead) {
    monitor_testenv_t env;
    env.start();
    char cmd[] = "break 1000";
    // The command is handed over before the monitor is entered and runs ahead of the "x" from
    // standard input; read after it, it would come too late to set the breakpoint in this visit.
    mon_set_command(nullptr, cmd, nullptr);
    const std::string out = env.type("x\n");
    EXPECT_NE(out.find("BREAK: 1 A:$1000"), std::string::npos) << out;
}

} // namespace
