// Monitor commands: the scanner's splitting of words, the assembler and assembly mode,
// disassembly and registers, memory displays and data commands, files, blocks and
// hostile lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diskimage_testenv.h"
#include "attach.h"
#include "resources.h"
#include "serial.h"
#include "lib.h"
#include "mem.h"
#include "monitor/mon_host.h"
#include "monitor/mon_label.h"
#include "monitor/mon_parse.h"
#include "monitor_testenv.h"

namespace {

// Runs lines at the monitor prompt and returns the output between entry and "x".
std::string run(monitor_testenv_t &env, const std::string &lines) {
    // The closing "x" leaves the monitor only if it is read as a command. Lines that open assembly
    // mode must therefore end it themselves, with an instruction list, an empty line or an error;
    // otherwise the mode gets the "x" as its input.
    return env.type(lines + "\nx\n");
}

// Numbers are hexadecimal unless marked, so 7fffffff + 1 overflows 32 bits and prints as the most
// negative value. A command may touch its number (d1000, M1000), but mc1000 is refused, and so is
// 1+2 without blanks. Division by zero yields 1 instead of an error, and break 10000 is the first
// address beyond 16 bits.
TEST(MonitorCommands, WordsAndNumbersSplitAsTheScannerSays) {
    struct case_s {
        const char *line;
        const char *expect; // found in the output; empty: the line fails
        bool fails;
    } cases[] = {
        {"Break 1000", "BREAK: 1 A:$1000", false},
        {"BREAK 1000", "BREAK: 1 A:$1000", false},
        {"r a = 10", "ERROR -- ", true},
        {"d1000", ".C:1000   EA", false},
        {"dis", "ERROR -- ", true},
        {"help dis", "Command `dis' unknown.\n", false},
        {"help d", "\nSyntax: d [<address> [<address>]]\nAbbreviation: d\n\nDisassemble", false},
        {"help dump", "No help available for `dump'\n", false},
        {"p 1+2", "ERROR -- ", true},
        {"p 1 + 2", "\t3\n", false},
        {"p 7 / 0", "\t1\n", false},
        {"p 5 * (2 + 3)", "\t25\n", false},
        {"p 7fffffff + 1", "\t-2147483648\n", false},
        {"m h 1000", "ERROR -- ", true},
        {"M1000", ">C:1000  ea ea", false},
        {"mc1000", "ERROR -- ", true},
        {"rx", "ERROR -- ", true},
        {"sfx1", "ERROR -- ", true},
        {"bogus", "ERROR -- Bad command:\n", true},
        {"del x", "ERROR -- Unexpected token:\n", true},
        {"w load", "ERROR -- Unexpected token:\n", true},
        {"break 10000", "ERROR -- Address too large:\n", true},
        {"break ffffffffff", "ERROR -- Address too large:\n", true},
        {"cond 1 .A == 1", "ERROR -- Checkpoint number expected:\n", true},
        {"load_labels c: \"x\"", "ERROR -- Expecting a filename:\n", true},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        const std::string out = run(env, c.line);
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.line << ":\n" << out;
        // Compares in both directions: a row marked as failing must print an error, and a row not
        // marked must print none. A line that gives the right text and an error as well is caught
        // too.
        EXPECT_EQ(out.find("ERROR -- ") != std::string::npos, c.fails) << c.line << ":\n" << out;
    }
    monitor_testenv_t env;
    env.start();
    // The "x" leaves at once, so the command after the semicolon must not run.
    const std::string out = run(env, "x;m 1000");
    EXPECT_EQ(out.find(">C:1000"), std::string::npos);
}

// Samples the list instead of comparing all of it: the heading with the first entry right behind
// it, and two names with their short forms in parentheses.
TEST(MonitorCommands, HelpListsEveryCommandInTwoColumns) {
    monitor_testenv_t env;
    env.start();
    const std::string out = run(env, "help");
    EXPECT_NE(out.find("\nAvailable commands are:\n\n~ (~)"), std::string::npos) << out;
    EXPECT_NE(out.find("add_label (al)"), std::string::npos);
    EXPECT_NE(out.find("watch (w)"), std::string::npos);
}

// "a" is the accumulator for ASL but the number $0A for LDA. The shortest mode the instruction has
// is taken: LAX has zero page,Y, while STA does not and goes to absolute,Y. Branches count from
// the next instruction at $1002, so $1081 is +$7F and $0F82 is -$80, the two limits, and $1082 is
// one too far.
TEST(MonitorCommands, AssemblerPicksTheModeTheOperandAsks) {
    struct case_s {
        const char *instr;
        std::vector<BYTE> bytes; // empty: refused with `message`
        const char *message;
    } cases[] = {
        {"asl", {0x0A}, nullptr},
        {"asl a", {0x0A}, nullptr},
        {"lda a", {0xA5, 0x0A}, nullptr},
        {"lda #a", {0xA9, 0x0A}, nullptr},
        {"lda $ff", {0xA5, 0xFF}, nullptr},
        {"JMP $10", {0x4C, 0x10, 0x00}, nullptr},
        {"sta $10,y", {0x99, 0x10, 0x00}, nullptr},
        {"lda ($20),y", {0xB1, 0x20}, nullptr},
        {"lda ($20,x)", {0xA1, 0x20}, nullptr},
        {"jmp ($1234)", {0x6C, 0x34, 0x12}, nullptr},
        {"lax $12,y", {0xB7, 0x12}, nullptr},
        {"bne $1081", {0xD0, 0x7F}, nullptr},
        {"bne $0f82", {0xD0, 0x80}, nullptr},
        {"bne $1082", {}, "Branch offset too large.\n"},
        {"LDA #$100", {}, "Instruction not valid.\n"},
        {"lda (hl)", {}, "Instruction not valid.\n"},
        {"lda ff", {}, "ERROR -- "},
        {"LDA 1,X", {}, "ERROR -- "},
    };
    for (const auto &c : cases) {
        monitor_testenv_t env;
        env.start();
        // A filler that differs from the default memory contents, so that a refused instruction
        // can be seen to have written nothing.
        env.poke(env.ram1, 0x1000, {0x11, 0x11, 0x11});
        // The trailing colon turns the single instruction into a list. That ends assembly mode,
        // and the "x" added by run() is then read as a command.
        const std::string out = run(env, std::string("a 1000 ") + c.instr + " :");
        if (c.bytes.empty()) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.instr << ":\n" << out;
            EXPECT_EQ(env.ram1[0x1000], 0x11) << c.instr;
            continue;
        }
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.instr << ":\n" << out;
        // Compares just the bytes the row lists; what follows the instruction in memory is not
        // looked at.
        for (size_t i = 0; i < c.bytes.size(); i++) {
            EXPECT_EQ(env.ram1[0x1000 + i], c.bytes[i]) << c.instr << " byte " << i;
        }
    }
}

TEST(MonitorCommands, AssemblyModeStaysAfterOneInstructionAndEndsAfterAList) {
    monitor_testenv_t env;
    env.start();
    // The two instructions fill $1000 to $1004, so a prompt for $1005 would mean that assembly
    // mode was still on. The list form must return to the normal prompt.
    std::string out = env.type("a 1000 lda #1 : sta $d020\nx\n");
    EXPECT_EQ(std::vector<BYTE>(env.ram1.begin() + 0x1000, env.ram1.begin() + 0x1005),
              (std::vector<BYTE>{0xA9, 0x01, 0x8D, 0x20, 0xD0}));
    EXPECT_EQ(out.find(".1005  "), std::string::npos) << out;

    env.start();
    // Here the first line holds one instruction, so the mode stays and prompts for the next free
    // address: $2002 after LDA #1 and $2004 after LDX #2, as both are two bytes long.
    out = env.type("a 2000 lda #1\nldx #2\nlda #1 : ldx #2\nx\n");
    EXPECT_NE(out.find(".2002  "), std::string::npos) << out;
    EXPECT_NE(out.find(".2004  "), std::string::npos) << out;
    EXPECT_EQ(env.ram1[0x2002], 0xA2);
    // Two instructions on one line of assembly mode are an error that ends the mode,
    // so the "x" after it leaves the monitor.
    EXPECT_NE(out.find("ERROR -- "), std::string::npos) << out;

    // A line that fails right after "a" leaves no assembly mode for the next address.
    env.start();
    out = env.type("a ;\nbreak 1000\nm 1000 1000\nx\n");
    EXPECT_NE(out.find(">C:1000  "), std::string::npos) << out;
    EXPECT_EQ(out.find(".1000  "), std::string::npos) << out;

    env.start();
    // The empty line ends assembly mode, and only then is "m" read as a command.
    out = env.type("a 3000\nnop\n\nm 3000 3000\nx\n");
    EXPECT_NE(out.find(">C:3000  ea"), std::string::npos) << out;
    // Memory already holds $EA, the code of NOP, after the start, so the display above cannot tell
    // whether the NOP was stored. With $00 there first, reading $EA afterwards proves it.
    env.poke(env.ram1, 0x3000, {0x00});
    out = env.type("a 3000\nnop\n\nm 3000 3000\nx\n");
    EXPECT_EQ(env.ram1[0x3000], 0xEA);
}

TEST(MonitorCommands, DisassemblyTargetsLabelsAndRegisters) {
    monitor_testenv_t env;
    env.start();
    // The branch lies at $10FE, so its offset counts from $1100 and $1100 + 5 is $1105: the target
    // must carry into the next page.
    env.poke(env.ram1, 0x10FE, {0xD0, 0x05});
    // LDA $1000. Once the label .tab stands for $0FFF, one below the operand, the disassembly
    // names the operand as .tab+1.
    env.poke(env.ram1, 0x2000, {0xAD, 0x00, 0x10});
    std::string out = run(env, "d 10fe 10fe\nal 0fff .tab\nd 2000 2000");
    EXPECT_NE(out.find("D0 05      BNE $1105"), std::string::npos) << out;
    EXPECT_NE(out.find("LDA .tab+1"), std::string::npos) << out;

    // The assignments print no register line themselves, so two headers are expected: one from
    // each plain "r". $1FF is cut to the low byte $FF for SP. "dev 9:" makes the drive the default
    // for the second "r", and "dev c:" switches back.
    out = run(env, "r\nr SP = 1ff\nr PC = 1234\ndev 9:\nr\ndev c:");
    // The computer's header carries the raster position when its interface offers it;
    // a drive's never does.
    const int with_line = monitor_testenv_count(out, "NV-BDIZC LIN CYC\n");
    const int plain = monitor_testenv_count(out, "NV-BDIZC\n");
    EXPECT_EQ(with_line + plain, 2) << out;
    EXPECT_EQ(with_line, env.mon1.mi.get_line_cycle != nullptr ? 1 : 0) << out;
    EXPECT_NE(out.find(".;0500 "), std::string::npos) << out;
    EXPECT_EQ(env.mon1.regs.sp, 0xFF);
    EXPECT_EQ(env.pc(env.mon1), 0x1234);

    // The list belongs to the caller, who frees it entry by entry. The next pointer has to be
    // fetched before lib_free, as the entry may not be read afterwards.
    mon_reg_list_t *list = mon_register_list_get(e_comp_space);
    int n = 0;
    for (mon_reg_list_t *e = list; e != nullptr; n++) {
        mon_reg_list_t *next = e->next;
        lib_free(e);
        e = next;
    }
    EXPECT_EQ(n, 9);
}

TEST(MonitorCommands, MemoryDisplaysAndConversion) {
    monitor_testenv_t env;
    env.start();
    env.poke(env.ram1, 0x1000, {0x41, 0x42});
    std::string out = run(env, "m 1000");
    // With no end address the display has a fixed length of nine lines. Counting ">C:1" finds them
    // because every address shown lies in $1000 to $1FFF.
    EXPECT_EQ(monitor_testenv_count(out, ">C:1"), 9);
    EXPECT_NE(out.find(">C:1000  41 42 ea ea  ea"), std::string::npos) << out;
    // The same bytes in decimal: $41, $42 and $EA are 65, 66 and 234. The wider columns leave room
    // for twelve bytes a line, so the second line starts at $100C. The text display below has
    // forty to a line, so its second one is at $1028.
    out = run(env, "m D 1000");
    EXPECT_EQ(monitor_testenv_count(out, ">C:1"), 9);
    EXPECT_NE(out.find(">C:1000  65  66 234"), std::string::npos) << out;
    EXPECT_NE(out.find(">C:100c "), std::string::npos);
    out = run(env, "i 1000");
    EXPECT_NE(out.find(">C:1028 "), std::string::npos) << out;
    // A range shorter than a line is padded with blanks: seven for the two absent bytes of the
    // first group of four and the gap behind it, then three for the next byte. The text column
    // still follows at the end.
    out = run(env, "m 1000 1001");
    EXPECT_NE(out.find(">C:1000  41 42" + std::string(3 * 2 + 1, ' ') + "   "), std::string::npos)
        << out;
    EXPECT_NE(out.find("  AB\n"), std::string::npos) << out;
    // The radix applies to later commands and stays set in the next session, until "radix H" below
    // puts it back. The value is printed in decimal, hexadecimal, octal and binary; above 255 the
    // binary form grows to two groups of eight.
    out = run(env, "radix D\n~ 255");
    EXPECT_NE(out.find("+255\n$ff\n0377\n11111111\n"), std::string::npos) << out;
    out = run(env, "~ +4096");
    EXPECT_NE(out.find("00010000 00000000\n"), std::string::npos) << out;
    // A set bit prints as a dot and a clear one as a star: $41 is 01000001, which gives *.*****.
    // for the first row.
    out = run(env, "radix H\nmc 1000");
    EXPECT_NE(out.find(">C:1000 *.*****.\n"), std::string::npos) << out;
}

TEST(MonitorCommands, MoveCompareFillHuntAndDataLists) {
    monitor_testenv_t env;
    env.start();
    // Every byte gets a different value, so that the overlapping move by one can be checked.
    // Copied upwards from the first byte, each write would destroy the next byte to be read, and
    // the value at $1000 would spread over the whole range.
    for (unsigned int i = 0; i < 256; i++) {
        env.ram1[0x1000 + i] = static_cast<BYTE>(i);
    }
    run(env, "t 1000 10ff 1001");
    for (unsigned int i = 0; i < 256; i++) {
        ASSERT_EQ(env.ram1[0x1001 + i], static_cast<BYTE>(i)) << i;
    }
    env.poke(env.ram1, 0x2000, {1, 2, 3, 4});
    // The pattern fills the searched range exactly, so the match at $2000 is found only if the end
    // address counts as part of the range.
    std::string out = run(env, "h 2000 2003 01 02 03 04");
    EXPECT_NE(out.find("2000\n"), std::string::npos) << out;
    // The two-byte pattern repeats until the range is full: six bytes take it three times. The end
    // address is included, and $3006 keeps its old $EA.
    run(env, "f 3000 3005 01 02");
    EXPECT_EQ(std::vector<BYTE>(env.ram1.begin() + 0x3000, env.ram1.begin() + 0x3007),
              (std::vector<BYTE>{1, 2, 1, 2, 1, 2, 0xEA}));
    // A four-digit number is stored as a word with the low byte first, so 1234 becomes $34 $12.
    // Strings add their characters without a terminator.
    run(env, "> 3100 1234 \"AB\" \"\"");
    EXPECT_EQ(std::vector<BYTE>(env.ram1.begin() + 0x3100, env.ram1.begin() + 0x3105),
              (std::vector<BYTE>{0x34, 0x12, 'A', 'B', 0xEA}));
    out = run(env, "c 3000 3001 3100");
    EXPECT_NE(out.find("$3000 $3100: 01 34\n"), std::string::npos) << out;

    // A list longer than the buffer is refused whole.
    std::string line = "f 4000 4200";
    // The 300 values would fit the target range, so the refusal comes from the length of the list
    // alone. Nothing may be written in part, and the buffer must be empty afterwards so that
    // leftover values do not get into the next data command.
    for (int i = 0; i < 300; i++) {
        line += " 55";
    }
    out = run(env, line);
    EXPECT_NE(out.find("Data list too long"), std::string::npos) << out;
    EXPECT_EQ(env.ram1[0x4000], 0xEA);
    EXPECT_EQ(mon_buffer_length(), 0u);
}

// Host effects recorded instead of made.
std::vector<std::string> recorded;
// Records the path but reports failure, so one call shows both that the command reached the host
// function and that its error message is printed.
int record_chdir(const char *path) {
    recorded.push_back(std::string("cd ") + path);
    return -1;
}
// Succeeds, unlike the other replacements, as "keybuf" is checked only for the text it hands over.
int record_kbdbuf(const char *text) {
    recorded.push_back(std::string("keybuf ") + text);
    return 0;
}
// Touches no file and fails every time, so that "dump" has to print its failure message.
int fail_write_snapshot(const char *, int, int, int) {
    return -1;
}
int fail_read_snapshot(const char *, int) {
    return -1;
}

TEST(MonitorCommands, FilesLoadSaveVerifyAndHostEffects) {
    monitor_testenv_t env;
    env.start();
    const std::string prg = env.tmp.file("p.prg");
    // A program file begins with its load address, low byte first: $0801 here, followed by three
    // data bytes.
    framework_write_file(prg, std::string("\x01\x08\x0a\x0b\x0c", 5));
    // The BASIC start pointer in $2B/$2C is set to the load address. The load must then move the
    // end of the BASIC text to $0801 + 3 = $0804, which is read back below.
    mem_ram[0x2b] = 0x01;
    mem_ram[0x2c] = 0x08;
    std::string out = run(env, "load \"" + prg + "\" 0");
    EXPECT_NE(out.find(" from 0801\n3 bytes\n"), std::string::npos) << out;
    EXPECT_EQ(env.ram1[0x0801], 0x0A);
    WORD start = 0, end = 0;
    mem_get_basic_text(&start, &end);
    EXPECT_EQ(end, 0x0804);
    // The same file that just loaded from device 0 is refused for device 12, so the message is
    // about the device and not about the name.
    out = run(env, "load \"" + prg + "\" 12");
    EXPECT_NE(out.find("Cannot open " + prg + ".\n"), std::string::npos) << out;

    env.poke(env.ram1, 0xC000, {1, 2, 3});
    const std::string saved = env.tmp.file("s.prg");
    // "save" puts the two address bytes in front and includes the end address: $C000 to $C002
    // gives 5 bytes. "bsave" writes the data alone, which is why loading that file needs an
    // address.
    out = run(env, "save \"" + saved + "\" 0 c000 c002\nbsave \"" + saved + ".bin\" 0 c000 c002");
    FILE *f = fopen(saved.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    BYTE bytes[8];
    // The buffer is larger than the file should be, so a file that is too long shows as a wrong
    // count.
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, f), 5u);
    fclose(f);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xC0);
    EXPECT_EQ(bytes[4], 3);
    out = run(env, "save \"" + saved + "\" 0 c002 c000");
    EXPECT_NE(out.find("Start address must be below end address.\n"), std::string::npos);

    // One byte in memory is changed after saving. The report shows the memory value first and the
    // file's second: 09 against 02.
    env.ram1[0xC001] = 9;
    out = run(env, "verify \"" + saved + "\" 0 c000");
    EXPECT_NE(out.find("$c001: 09 02\n1 byte(s) differ.\n"), std::string::npos) << out;
    out = run(env, "bload \"" + saved + ".bin\" 0 d000");
    EXPECT_EQ(env.ram1[0xD002], 3);
    out = run(env, "bload \"" + saved + ".bin\" 0");
    EXPECT_NE(out.find("No LOAD address given.\n"), std::string::npos);

    // Starts from a copy of the default functions and replaces four, so the other host calls still
    // work as usual.
    mon_host_ops_t ops = *mon_host_default_ops();
    ops.chdir = record_chdir;
    ops.kbdbuf_feed_string = record_kbdbuf;
    ops.machine_write_snapshot = fail_write_snapshot;
    ops.machine_read_snapshot = fail_read_snapshot;
    mon_host_set_ops(&ops);
    // The vector is shared by the whole file, so it is emptied before its contents are compared.
    recorded.clear();
    out = run(env, "cd ..\nkeybuf run\ndump \"d.vsf\"\nundump \"d.vsf\"");
    // Puts the default functions back before the checks, so that later tests do not run with the
    // recorders.
    mon_host_set_ops(nullptr);
    EXPECT_EQ(recorded, (std::vector<std::string>{"cd ..", "keybuf run"}));
    EXPECT_NE(out.find("Cannot change to directory `..':\n"), std::string::npos);
    EXPECT_NE(out.find("Dump to `d.vsf' failed.\n"), std::string::npos);
    EXPECT_NE(out.find("Undump from `d.vsf' failed.\n"), std::string::npos);
}

// A stand-in drive for unit 8 holding a real disk image, for the block commands.
disk_image_t *test_image = nullptr;
// The pointer returned is only a mark that unit 8 has a drive. It really points at test_image and
// must not be used as a vdrive_t; fake_get_image, its partner, ignores it.
vdrive_t *fake_get_vdrive(unsigned int unit) {
    return unit == 8 ? reinterpret_cast<vdrive_t *>(&test_image) : nullptr;
}
// Hands out whatever test_image holds at the time, so it must be set before the commands run.
disk_image_t *fake_get_image(vdrive_t *) {
    return test_image;
}

TEST(MonitorCommands, BlocksAndDiskCommandsNeedADrive) {
    monitor_testenv_t env;
    env.start();
    // With no disk present "br", "bw" and "@" each give the message, hence three. The load goes
    // another way and reports that its file cannot be opened.
    std::string out = run(env, "br 18 0\nbw 18 0 1000\n@ i0\nload \"x\" 8");
    EXPECT_EQ(monitor_testenv_count(out, "No disk attached\n"), 3) << out;
    EXPECT_NE(out.find("Cannot open x.\n"), std::string::npos);

    const std::string d64 = env.tmp.file("t.d64");
    // The disk image is made by an external program. If it cannot be run or fails, the rest is
    // skipped and does not count as a failure.
    if (system(("cc1541 -q -n TEST " + d64 + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "cc1541 not available";
    }
    diskimage_testimage_t img;
    ASSERT_EQ(img.open(d64), 0);
    // The image is a local object, while test_image outlives the test. It is therefore set back to
    // null after the last command.
    test_image = &img.image;
    mon_host_ops_t ops = *mon_host_default_ops();
    ops.file_system_get_vdrive = fake_get_vdrive;
    ops.vdrive_get_image = fake_get_image;
    mon_host_set_ops(&ops);
    // The plus sign makes the track decimal; a plain 18 would be read as $18, which is 24. The
    // first form displays the sector, the second puts it into memory, and track 99 does not exist
    // on the disk.
    out = run(env, "br +18 0\nbr +18 0 2000\nbr +99 0");
    env.poke(env.ram1, 0x3000, std::vector<BYTE>(256, 0x5A));
    const std::string out2 = run(env, "bw 1 0 3000\nbr 1 0");
    mon_host_set_ops(nullptr);
    test_image = nullptr;
    // Only the "br" without an address displays: 256 bytes at 16 per line are 16 lines. The sector
    // begins with the directory's track and sector, 18 ($12) and 1, then the format letter A
    // ($41).
    EXPECT_EQ(monitor_testenv_count(out, ">0"), 16) << out;
    EXPECT_NE(out.find(">0000  12 01 41 00"), std::string::npos) << out;
    EXPECT_NE(out.find("Read track 18 sector 0 into address $2000\n"), std::string::npos);
    EXPECT_EQ(env.ram1[0x2000], 0x12);
    EXPECT_NE(out.find("Error reading track 99 sector 0\n"), std::string::npos);
    EXPECT_NE(out2.find("Write data from address $3000 to track 1 sector 0\n"), std::string::npos)
        << out2;
    EXPECT_NE(out2.find(">0000  5a 5a 5a 5a  5a"), std::string::npos) << out2;
}

// Unit 8 through the machine's own attach layer and virtual drive.
// The lines cc1541 lists for an image.
std::string cc1541_listing(const std::string &d64) {
    std::string listing;
    // The shell sends the program's error output into the same pipe, so a failed call shows its
    // message in the test's output.
    FILE *p = popen(("cc1541 " + d64 + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return listing;
    }
    char buf[256];
    // A line longer than the buffer arrives in pieces, and appending them restores it.
    while (fgets(buf, sizeof buf, p) != nullptr) {
        listing += buf;
    }
    pclose(p);
    return listing;
}

// Unit 8 of the attach layer holds a cc1541 disk: load, verify, save, the block commands
// and DOS commands reach it through the virtual drive, and cc1541 reads back what they
// wrote. Names go to the drive as typed: the PETSCII names cc1541 stores ("prg") are
// typed in capitals, a name typed in capitals lists in lower case, and DOS commands
// are typed in capitals too.
TEST(MonitorCommands, Cc1541DiskInUnitEight) {
    monitor_testenv_t env;
    env.start();
    monitor_testenv_units_t units;
    ASSERT_TRUE(units.ok);
    const std::string prg = env.tmp.file("p.prg");
    const std::string d64 = env.tmp.file("t.d64");
    // The length has to be given because the first byte is zero and would otherwise end the
    // string. The file loads at $C000 and holds 1, 2 and 3.
    framework_write_file(prg, std::string("\x00\xc0\x01\x02\x03", 5));
    if (system(("cc1541 -q -n TEST -f prg -w " + prg + " " + d64 + " >/dev/null 2>&1").c_str()) !=
        0) {
        GTEST_SKIP() << "cc1541 not available";
    }
    // Unit 8 has its drive but no disk: the block commands say so, DOS commands go to
    // the drive (its error channel answers them) and a load finds no file.
    std::string out = run(env, "br +18 0\nbw +18 0 3000\n@ I0\n@ S:X\nload \"PRG\" 8");
    // Two and not three as with no drive at all: here the DOS commands find a drive that accepts
    // them, so only "br" and "bw" complain.
    EXPECT_EQ(monitor_testenv_count(out, "No disk attached\n"), 2) << out;
    EXPECT_NE(out.find("Cannot open PRG.\n"), std::string::npos) << out;

    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    env.poke(env.ram1, 0xD000, {7, 8, 9});
    env.poke(env.ram1, 0x3000, std::vector<BYTE>(256, 0x5A));
    // Later commands build on earlier ones: "verify" compares what "load" put at $C000, and the
    // rename needs the file that "save" has just written from $D000. The track numbers carry a
    // plus sign to be read as decimal.
    out = run(env, "load \"PRG\" 8\nverify \"PRG\" 8 c000\nsave \"NEW\" 8 d000 d002\n"
                   "br +18 0\nbw +30 5 3000\n@ R:OLD=NEW\nload \"MISSING\" 8");
    EXPECT_NE(out.find("Loading PRG from C000\n3 bytes\n"), std::string::npos) << out;
    EXPECT_EQ(env.ram1[0xC000], 1);
    EXPECT_EQ(env.ram1[0xC002], 3);
    EXPECT_NE(out.find("0 byte(s) differ.\n"), std::string::npos) << out;
    EXPECT_EQ(monitor_testenv_count(out, ">0"), 16) << out;
    EXPECT_NE(out.find(">0000  12 01 41 00"), std::string::npos) << out;
    EXPECT_NE(out.find("Write data from address $3000 to track 30 sector 5\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Cannot open MISSING.\n"), std::string::npos) << out;
    // The disk is detached first; only then is the image file read from the host and listed.
    file_system_detach_disk(8);

    // The block went to the image file: track 30 sector 5 is block 585 of a D64.
    const std::string image = framework_read_file(d64);
    // A D64 of 35 tracks has 683 blocks of 256 bytes, 174848 in all. Tracks 1 to 17 have 21
    // sectors, 18 to 24 have 19 and 25 to 30 have 18, so 357 + 133 + 90 = 580 blocks lie before
    // track 30, and sector 5 is block 585.
    ASSERT_EQ(image.size(), 174848u);
    EXPECT_EQ(image.substr(585 * 256, 256), std::string(256, '\x5a'));
    const std::string listing = cc1541_listing(d64);
    // The renamed file must be listed under its new name only, and the file that was on the disk
    // from the start must still be there.
    EXPECT_NE(listing.find("\"prg\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"old\""), std::string::npos) << listing;
    EXPECT_EQ(listing.find("\"new\""), std::string::npos) << listing;

    // Attached again, the renamed file holds what was saved, and a scratch removes it.
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    // The address in the command wins over the one stored in the file: saved from $D000, it loads
    // at $E000. The second load comes after the scratch and must fail.
    out = run(env, "load \"OLD\" 8 e000\n@ S:OLD\nload \"OLD\" 8");
    EXPECT_NE(out.find("Loading OLD from E000\n3 bytes\n"), std::string::npos) << out;
    EXPECT_EQ(env.ram1[0xE000], 7);
    EXPECT_EQ(env.ram1[0xE002], 9);
    EXPECT_NE(out.find("Cannot open OLD.\n"), std::string::npos) << out;
    file_system_detach_disk(8);
    EXPECT_EQ(cc1541_listing(d64).find("\"old\""), std::string::npos);
}

// Joins each of 20 commands with each of 12 awkward operands, such as open quotes, lone signs, a
// byte outside ASCII and a number far too large, and feeds all 240 lines to one session.
TEST(MonitorCommands, HostileLinesRunOrReportAnError) {
    static const char *const words[] = {"a",      "m", "f",  "h",    ">",    "load", "save",
                                        "br",     "@", "cd", "help", "bank", "~",    "t",
                                        "verify", "i", "mc", "ms",   "dump", "bsave"};
    static const char *const tokens[] = {"(", "1", "\"",   "$",     "c:",      ".x",
                                         "#", ":", "\xff", "\"abc", "1 2 3 4", "ffffffffffff"};
    monitor_testenv_t env;
    env.start();
    // All function pointers are null here, so commands like "cd", "dump" or "save" have no real
    // host function to reach, whatever the lines make of their operands.
    mon_host_ops_t ops{};
    mon_host_set_ops(&ops);
    std::string lines;
    for (const char *w : words) {
        for (const char *t : tokens) {
            // The empty line after each command ends assembly mode in case the "a" lines opened
            // it. Without it, the following commands would be taken as instructions.
            lines += std::string(w) + " " + t + "\n\n";
        }
    }
    for (const char fill : {'(', '9', '"'}) {
        // Lines of about a thousand characters: 1021 for "p" and 1023 for "a", before the line
        // end. They nest parentheses deeply, give a number of very many digits, or are nothing but
        // quotes.
        lines += "p " + std::string(1019, fill) + "\n";
        lines += "a 1000 " + std::string(1016, fill) + "\n\n";
    }
    // From here on the bad text is typed at the assembly prompt itself: bytes outside ASCII, then
    // operands that break off after a parenthesis, a number sign or a comma.
    lines += "a 1000\n\x80\x81\xfe\n";
    lines += "a 1000\n(((((\n";
    lines += "a 1000\nlda (\n";
    lines += "a 1000\nlda #\n";
    lines += "a 1000\nldx $1,\n\n";
    const std::string out = run(env, lines);
    mon_host_set_ops(nullptr);
    // One error somewhere is enough here. What the test mainly asks is that the session reads all
    // the lines and comes back.
    EXPECT_NE(out.find("ERROR -- "), std::string::npos);
}

} // namespace
