// Bad input in played-back command files and label files: every line runs whole or is
// reported, nothing is read or written outside a buffer.
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_label.h"
#include "monitor/mon_parse.h"
#include "monitor_testenv.h"

namespace {

// Feeds the monitor command files and label files with odd line ends, NUL bytes, overlong lines
// and noise, and checks what survives. Each test writes its content to a temporary file, has the
// monitor read it, then judges by the checkpoints or labels that exist afterwards and by the
// messages in the output. The helpers build lines of exact length, repeatable noise and a count of
// the checkpoints.
std::string padded(const std::string &command, size_t length) {
    // The command must not be longer than length, or the unsigned subtraction wraps to a huge
    // count. "break 1000" padded to 254 gets 244 spaces.
    return command + std::string(length - command.size(), ' ');
}

// The fixed seed gives the same bytes on every run, which the "binary" row needs: its count of 1
// holds only while no stretch of the noise sets a checkpoint or stops the playback.
std::string binary_noise(size_t n) {
    std::string s;
    unsigned int x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

// Sees numbers 1 to 99 only, ample for rows that make two at most.
int checkpoints(void) {
    int n = 0;
    for (int i = 1; i < 100; i++) {
        n += find_checkpoint(i) != nullptr;
    }
    return n;
}

TEST(PlaybackInput, EachLineRunsOrIsReported) {
    struct input_case_s {
        const char *name;
        // A std::string, since a C string would end at the NUL byte one row carries.
        std::string content;
        int checkpoints;
        const char *report; // must appear, or null
    } cases[] = {
        {"CR LF line ends", "break 1000\r\nbreak 2000\r\nstop\r\nbreak 3000\r\n", 2, nullptr},
        {"no final newline", "break 1000\nbreak 2000", 2, nullptr},
        {"NUL inside a line", std::string("break 1000\nbr") + '\0' + "eak 2000\nbreak 3000\n", 2,
         "holds a NUL byte; skipped."},
        {"254 characters", padded("break 1000", 254) + "\n", 1, nullptr},
        {"255 characters", padded("break 1000", 255) + "\nbreak 2000\n", 1,
         "is longer than 254 characters; skipped."},
        {"4000 characters", padded("break 1000", 4000) + "\nbreak 2000\n", 1,
         "is longer than 254 characters; skipped."},
        {"stop in the middle", "break 1000\nstop\nbreak 2000\n", 1, nullptr},
        {"stop as the last line without newline", "break 1000\nstop", 1,
         "No file is currently being recorded."},
        {"binary", binary_noise(3000) + "\nbreak 1000\n", 1, nullptr},
        {"only line ends", "\n\r\n\n", 0, nullptr},
        {"empty file", "", 0, nullptr},
    };
    // The count shows which lines ran: 254 characters still run, while at 255 the line is skipped
    // and the 1 comes from the "break 2000" after it. In the CR LF row "stop" ends playback before
    // the third break, leaving 2.
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        const std::string file = env.tmp.file("cmds");
        framework_write_file(file, c.content);
        const std::string out = env.type("pb \"" + file + "\"\nx\n");
        EXPECT_EQ(checkpoints(), c.checkpoints) << c.name;
        if (c.report != nullptr) {
            EXPECT_NE(out.find(c.report), std::string::npos) << c.name << ":\n" << out;
        }
        // The flag must be down again however the file ended, by "stop" or by running out of
        // lines.
        EXPECT_FALSE(playback) << c.name;
    }
}

TEST(PlaybackInput, AHundredThousandLinesRunToTheEnd) {
    monitor_testenv_t env;
    env.start();
    std::string content;
    for (int i = 0; i < 100000; i++) {
        content += "p 1\n";
    }
    // Only the very last line sets a checkpoint, so finding it at $1234 proves that all the lines
    // before it were passed.
    content += "break 1234\n";
    const std::string file = env.tmp.file("long");
    framework_write_file(file, content);
    playback_commands(file.c_str());
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_NE(find_checkpoint(1), nullptr);
    EXPECT_EQ(addr_location(find_checkpoint(1)->start_addr), 0x1234);
}

TEST(PlaybackInput, LabelFilesWithBadLines) {
    monitor_testenv_t env;
    env.start();
    const std::string file = env.tmp.file("labels");
    framework_write_file(file, std::string("al C:1000 .ok\r\n"
                                           "al C:zzzz .bad\n"
                                           "al C:1000\n"
                                           "al 10000 .big\n"
                                           "al C:3000 .PC\n"
                                           "\x01\x02\xff\n"
                                           "al 9:0500 .drive\n"
                                           "al c:2000 .two"));
    const std::string out = env.type("ll \"" + file + "\"\nx\n");
    // The good labels stand first, between and after the bad lines, so a bad line must not end the
    // loading; ".two" also lacks a final newline.
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_comp_space, 0x1000), ".ok");
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_comp_space, 0x2000), ".two");
    EXPECT_STREQ(mon_symbol_table_lookup_name(e_disk9_space, 0x0500), ".drive");
    EXPECT_EQ(mon_symbol_table_lookup_name(e_comp_space, 0x3000), nullptr);
    EXPECT_NE(out.find("ERROR -- Address too large:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: .PC is a reserved label.\n"), std::string::npos);
    // The four malformed lines are the "zzzz" address, the missing name, the address 10000 and the
    // control bytes. The reserved label is reported with "Error: " and does not count here.
    EXPECT_GE(monitor_testenv_count(out, "ERROR -- "), 4) << out;
}

} // namespace
