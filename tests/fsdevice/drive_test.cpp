// The host-directory drive: loading, saving, appending, the "$" listing, tape
// images read as files, the command channel and the unit's confinement.
#include <unistd.h>

#include "fsdevice_testenv.h"
#include "tape_encoder.h"

namespace {

// Builds a P00 container as the tests expect it on disk: 8 bytes of signature with its closing
// zero, 17 name bytes, one zero byte, then the data. That makes a header of 26 bytes, the number
// the directory test subtracts from 300. "NEW" takes 3 name bytes followed by 14 zeros.
fs_bytes_t p00_bytes(const std::string &cbmname, const fs_bytes_t &data) {
    fs_bytes_t out = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
    // A name longer than 17 characters is cut without notice, so a test that looks a file up by
    // its stored name must keep it shorter.
    for (size_t i = 0; i < 17; i++) {
        out.push_back(i < cbmname.size() ? static_cast<BYTE>(cbmname[i]) : 0);
    }
    out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Saved and loaded back whole: the tests compare all 13 bytes, the first two included, so a load
// that dropped or altered the start address would show.
const fs_bytes_t prg = {0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x22, 0, 0, 0};

// The listing's lines as (line number, text between the line number and the zero byte).
std::vector<std::pair<unsigned int, std::string>> listing_lines(const fs_bytes_t &b) {
    // Walks the bytes in order and does not follow the link that opens each line; only a link of
    // zero matters, as the end of the program. Bytes that run out early end the loop too, so a
    // damaged listing gives fewer lines instead of a read past the end.
    std::vector<std::pair<unsigned int, std::string>> lines;
    // The first two bytes are the load address and belong to no line.
    size_t i = 2;
    while (i + 4 <= b.size() && !(b[i] == 0 && b[i + 1] == 0)) {
        // Low byte first: 0x78 and 0x00 give 120, the block count the listing shows for "BIG".
        const unsigned int number = b[i + 2] | b[i + 3] << 8;
        i += 4;
        std::string text;
        while (i < b.size() && b[i] != 0) {
            text.push_back(static_cast<char>(b[i++]));
        }
        // Steps over the zero that ends the text, so that i stands on the next link.
        i++;
        lines.emplace_back(number, text);
    }
    return lines;
}

} // namespace

// The start message is a status like any other: reading it once puts "00, OK" in its place.
// command() hands back the code but leaves the message to be read, which is why status() still
// gives 73 after "UI".
TEST_F(FsDeviceTest, ChannelFifteenStartsWithTheDriveMessage) {
    EXPECT_EQ(status(), "73,ZELM FS DRIVER V2.0,00,00\r");
    EXPECT_EQ(status(), "00, OK,00,00\r");
    EXPECT_EQ(command("UI"), 73);
    EXPECT_EQ(status(), "73,ZELM FS DRIVER V2.0,00,00\r");
    EXPECT_EQ(command("XYZZY"), 30);
    EXPECT_EQ(status(), "30,SYNTAX ERROR,00,00\r");
}

TEST_F(FsDeviceTest, SavesAsP00OrPlainAndLoadsBack) {
    EXPECT_EQ(save("NEW", prg), 0);
    // The container keeps the name in upper case on the host, while the plain file below is stored
    // in lower case as "plain".
    const fs_bytes_t stored = fs_slurp(root + "/NEW.P00");
    EXPECT_EQ(stored, p00_bytes("NEW", prg));
    int st = -1;
    EXPECT_EQ(load("NEW", &st), prg);
    EXPECT_EQ(st, 0);

    ASSERT_EQ(resources_set_value("FSDevice8SaveP00", 0), 0);
    EXPECT_EQ(save("PLAIN", prg), 0);
    EXPECT_EQ(fs_slurp(root + "/plain"), prg);
    EXPECT_EQ(load("PLAIN"), prg);

    int unit11 = -1;
    // The default is asked of unit 11, as unit 8's current value says nothing about what other
    // units start with.
    ASSERT_EQ(resources_get_default_value("FSDevice11SaveP00", &unit11), 0);
    EXPECT_EQ(unit11, 0);

    // The last byte comes with EOF; a read after it gives EOF again.
    ASSERT_EQ(open(0, "NEW"), 0);
    int last = 0;
    EXPECT_EQ(read(0, &last).size(), prg.size());
    EXPECT_EQ(last, SERIAL_EOF);
    BYTE b = 0;
    EXPECT_EQ(fsdevice_read(&vd, &b, 0), SERIAL_EOF);
    EXPECT_EQ(close(0), 0);
}

// The host name XYZ and the stored name GAME differ on purpose: a match can only come from the
// name inside the container. Both "*" and "?" are tried against that stored name.
TEST_F(FsDeviceTest, FindsP00FilesByTheirStoredName) {
    put("root/XYZ.P00", p00_bytes("GAME", prg));
    EXPECT_EQ(load("*"), prg);
    EXPECT_EQ(load("GAME"), prg);
    EXPECT_EQ(load("G?ME"), prg);
    int st = 0;
    EXPECT_TRUE(load("MISSING", &st).empty());
    EXPECT_EQ(st, SERIAL_ERROR);
    EXPECT_EQ(fsdevice_error_code(8), 62);
}

// Code 63 stands for a name that exists already. The refusal must come before the host file is
// opened for writing, or the three old bytes would be lost even though the save fails.
TEST_F(FsDeviceTest, WritingNeverTruncatesWithoutTheReplaceSign) {
    ASSERT_EQ(resources_set_value("FSDevice8SaveP00", 0), 0);
    put("root/old", {9, 9, 9});
    EXPECT_EQ(save("OLD", prg), SERIAL_ERROR);
    EXPECT_EQ(fsdevice_error_code(8), 63);
    EXPECT_EQ(fs_slurp(root + "/old"), fs_bytes_t({9, 9, 9}));

    // "@": the old file stays until the new one is closed.
    ASSERT_EQ(open(1, "@0:OLD"), 0);
    EXPECT_EQ(write(1, prg), 0);
    // Read between write and close: the new data must not have reached the old name yet.
    EXPECT_EQ(fs_slurp(root + "/old"), fs_bytes_t({9, 9, 9}));
    EXPECT_EQ(close(1), 0);
    EXPECT_EQ(fs_slurp(root + "/old"), prg);

    // The same for a P00 file, which keeps its host name.
    ASSERT_EQ(resources_set_value("FSDevice8SaveP00", 1), 0);
    EXPECT_EQ(save("GAME", {1}), 0);
    EXPECT_EQ(save("GAME", {2}), SERIAL_ERROR);
    EXPECT_EQ(save("@:GAME", {3, 4}), 0);
    EXPECT_EQ(fs_slurp(root + "/GAME.P00"), p00_bytes("GAME", {3, 4}));
    std::vector<std::string> names = fs_list(root);
    std::sort(names.begin(), names.end());
    // The exact list also shows that replacing leaves no temporary file behind and makes no second
    // container for GAME.
    EXPECT_EQ(names, std::vector<std::string>({"GAME.P00", "old"}));
}

TEST_F(FsDeviceTest, AppendsAndRefusesPatternsForWriting) {
    put("root/data", {'A', 'B'});
    ASSERT_EQ(open(2, "DATA,S,A"), 0);
    EXPECT_EQ(write(2, {'C', 'D'}), 0);
    EXPECT_EQ(close(2), 0);
    EXPECT_EQ(fs_slurp(root + "/data"), fs_bytes_t({'A', 'B', 'C', 'D'}));

    EXPECT_EQ(open(2, "D*,S,W"), SERIAL_ERROR);
    EXPECT_EQ(fsdevice_error_code(8), 33);
    // Reading the status clears code 33, so the next check sees only the error of its own open.
    status();
    EXPECT_EQ(open(2, "NOFILE,S,A"), SERIAL_ERROR);
    EXPECT_EQ(fsdevice_error_code(8), 62);
    // Appending to a missing file fails without creating it.
    EXPECT_EQ(access((root + "/nofile").c_str(), F_OK), -1);
}

// An empty directory still lists two lines, the header and the blocks-free line. The header names
// the unit's root as "/" padded to 16 characters, not by its host path.
TEST_F(FsDeviceTest, ListsTheDirectoryAsABasicProgram) {
    ASSERT_EQ(open(0, "$"), 0);
    int last = 0;
    fs_bytes_t b = read(0, &last);
    close(0);
    EXPECT_EQ(last, SERIAL_EOF);
    ASSERT_GE(b.size(), 6u);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x04);
    EXPECT_EQ(b[b.size() - 1], 0);
    EXPECT_EQ(b[b.size() - 2], 0);
    auto lines = listing_lines(b);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "\x12\"/               \" ZELM ");
    EXPECT_EQ(lines[1], std::make_pair(0u, std::string("BLOCKS FREE.             ")));

    // Sizes are counted in blocks of 254 bytes, rounded up: this container has 300 bytes on the
    // host and shows 2 blocks, while 254 * 120 bytes fill exactly 120.
    put("root/THREE.P00", p00_bytes("THREE", fs_bytes_t(300 - 26, 7)));
    put("root/big", fs_bytes_t(254 * 120, 1));
    put("root/zero", {});
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(open(0, "$"), 0);
    lines = listing_lines(read(0));
    close(0);
    ASSERT_EQ(lines.size(), 6u);
    // The host returns directory entries in no fixed order, so those between header and last line
    // are sorted, by block count first. The expected order is therefore 0, 2, the directory, 120.
    std::sort(lines.begin() + 1, lines.end() - 1);
    // An empty file shows 0 blocks and a star in the column before its type, where other files
    // have a blank.
    EXPECT_EQ(lines[1], std::make_pair(0u, std::string("   \"ZERO\"            *PRG  ")));
    EXPECT_EQ(lines[2], std::make_pair(2u, std::string("   \"THREE\"            PRG  ")));
    // The directory's block count is not compared. The text is checked from its third character,
    // as the blanks before the name shrink when the count has more digits.
    EXPECT_EQ(lines[3].second.substr(2), std::string("\"SUB\"              DIR   "));
    EXPECT_EQ(lines[4], std::make_pair(120u, std::string(" \"BIG\"              PRG    ")));

    // A pattern lists the matching names only.
    ASSERT_EQ(open(0, "$:T*"), 0);
    lines = listing_lines(read(0));
    close(0);
    // Header, THREE and the blocks-free line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].first, 2u);

    // "$" is read-only and channel 0 only.
    EXPECT_EQ(open(2, "$"), SERIAL_ERROR);
    EXPECT_EQ(fsdevice_error_code(8), 60);
}

// The load gives the first entry's start address, low byte first, and then its 500 bytes, 502 in
// all. The exact size shows that nothing of the second entry follows.
TEST_F(FsDeviceTest, ReadsTheFirstFileOfATapeImage) {
    tape_encoder::t64_entry_t e;
    e.start = 0x0801;
    e.name = "FIRST";
    e.data = tape_encoder::pattern(500);
    tape_encoder::t64_entry_t second = e;
    second.name = "SECOND";
    second.data = {1, 2, 3};
    put("root/games.t64", tape_encoder::t64_file({e, second}));
    const fs_bytes_t got = load("GAMES.T64");
    ASSERT_EQ(got.size(), 502u);
    EXPECT_EQ(got[0], 0x01);
    EXPECT_EQ(got[1], 0x08);
    EXPECT_TRUE(std::equal(e.data.begin(), e.data.end(), got.begin() + 2));
}

// The two settings depend on each other: hiding plain files is refused while containers are not
// read, since then no file could be found at all. The order of the calls matters, with ConvertP00
// switched on before hiding is tried again.
TEST_F(FsDeviceTest, HidingPlainFilesNeedsP00Reading) {
    put("root/plain", prg);
    put("root/X.P00", p00_bytes("CONTAINER", prg));
    ASSERT_EQ(resources_set_value("FSDevice8ConvertP00", 0), 0);
    EXPECT_EQ(resources_set_value("FSDevice8HideCBMFiles", 1), -1);
    EXPECT_TRUE(load("CONTAINER").empty());
    ASSERT_EQ(resources_set_value("FSDevice8ConvertP00", 1), 0);
    EXPECT_EQ(resources_set_value("FSDevice8HideCBMFiles", 1), 0);
    EXPECT_TRUE(load("PLAIN").empty());
    EXPECT_EQ(load("CONTAINER"), prg);
}

TEST_F(FsDeviceTest, CommandsScratchRenameAndDirectories) {
    put("root/A.P00", p00_bytes("ALPHA", prg));
    put("root/plain", {5});
    // The new name stands left of the "=". For a container the stored name changes, so the file
    // loads as BETA afterwards.
    EXPECT_EQ(command("R:BETA=ALPHA"), 0);
    EXPECT_EQ(load("BETA"), prg);
    // BETA exists by now, so renaming onto it gives 63 and does not overwrite it.
    EXPECT_EQ(command("R:BETA=PLAIN"), 63);
    EXPECT_EQ(command("R:=PLAIN"), 30);
    EXPECT_EQ(command("R:X"), 30);
    EXPECT_EQ(command("S:BETA"), 1);
    EXPECT_EQ(status(), "01,FILES SCRATCHED,00,00\r");
    EXPECT_EQ(command("S:BETA"), 62);
    // An empty name is a syntax error and is not taken as a pattern for every file.
    EXPECT_EQ(command("S:"), 30);

    EXPECT_EQ(command("MD:SUB"), 0);
    EXPECT_EQ(command("MD:SUB"), 63);
    put("root/sub/inner", {4, 2});
    EXPECT_EQ(command("CD:SUB"), 0);
    EXPECT_EQ(std::string(fsdevice_get_current_dir(8)), root + "/sub");
    // The configured path stays at the root while the current directory moves; names are looked up
    // in the latter, which is why INNER loads here and no longer after the step back.
    EXPECT_EQ(std::string(fsdevice_get_path(8)), root);
    EXPECT_EQ(load("INNER"), fs_bytes_t({4, 2}));
    EXPECT_EQ(command("CD\x5f"), 0);
    EXPECT_EQ(std::string(fsdevice_get_current_dir(8)), root);
    EXPECT_TRUE(load("INNER").empty());
    EXPECT_EQ(command("/SUB"), 0);
    EXPECT_EQ(command("CD:.."), 0);
    EXPECT_EQ(command("/:PART,0001,C"), 0);
    EXPECT_EQ(access((root + "/part").c_str(), F_OK), 0);
    EXPECT_EQ(command("RD:PART"), 0);
    EXPECT_EQ(access((root + "/part").c_str(), F_OK), -1);

    // A memory read delivers exactly the bytes asked for.
    ASSERT_EQ(command(std::string("M-R\x00\x00\x04", 6)), 4);
    int last = 0;
    EXPECT_EQ(read(15, &last).size(), 4u);
    EXPECT_EQ(last, SERIAL_EOF);
    EXPECT_EQ(status(), "00, OK,00,00\r");

    // Over-long commands are refused.
    EXPECT_EQ(open(15, std::string(1100, 'X')), SERIAL_ERROR);
    fsdevice_flush(&vd, 15);
}

// The links are made before the snapshots, so the comparison at the end covers them too. Each way
// out of the root must fail with 62, be it "..", an absolute path or a link, and must leave both
// trees unchanged.
TEST_F(FsDeviceTest, EveryPathStaysInsideTheRoot) {
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (root + "/keeplink").c_str()), 0);
    put("outside/REAL.P00", p00_bytes("SECRET", {7, 7}));
    ASSERT_EQ(symlink((outside + "/REAL.P00").c_str(), (root + "/K.P00").c_str()), 0);
    const std::string parent_before = snapshot(dir.path);
    const std::string outside_before = snapshot(outside);
    const std::vector<std::string> commands = {
        "CD:/",    "CD:../..",          "CD:..",         "CD:LINK",
        "CD:/TMP", "S:../OUTSIDE/KEEP", "R:../A=B",      "R:A=../OUTSIDE/KEEP",
        "MD:../D", "MD:LINK/D",         "RD:../OUTSIDE", "CD\x5f",
        "/:..",
    };
    for (const std::string &c : commands) {
        // A new capture for each command, so that an earlier refusal's message cannot pass for
        // this one's.
        sched_logcapture_t log;
        EXPECT_EQ(command(c), 62) << c;
        EXPECT_TRUE(log.contains("Unit 8")) << c;
        EXPECT_EQ(std::string(fsdevice_get_current_dir(8)), root) << c;
    }
    const std::vector<std::string> names = {"../OUTSIDE/KEEP", "A/B", "..", "KEEPLINK",
                                            "LINK/KEEP"};
    for (const std::string &n : names) {
        int st = 0;
        EXPECT_TRUE(load(n, &st).empty()) << n;
        EXPECT_EQ(st, SERIAL_ERROR) << n;
        EXPECT_EQ(fsdevice_error_code(8), 62) << n;
        // Clears the error before the next attempt on the same name.
        status();
        EXPECT_NE(save(n, prg), 0) << n;
        status();
        EXPECT_NE(open(2, n + ",S,A"), 0) << n;
        status();
        EXPECT_NE(open(0, "$:" + n), 0) << n;
        close(0);
        status();
    }
    // A P00 container that is a link out is neither read nor renamed.
    EXPECT_TRUE(load("SECRET").empty());
    ASSERT_EQ(open(0, "$"), 0);
    const fs_bytes_t listing = read(0);
    close(0);
    EXPECT_EQ(std::search(listing.begin(), listing.end(), std::begin("KEEPLINK"),
                          std::end("KEEPLINK") - 1),
              listing.end());
    EXPECT_EQ(command("R:NEWNAME=SECRET"), 62);
    EXPECT_EQ(command("S:SECRET"), 62);
    EXPECT_EQ(fs_slurp(outside + "/REAL.P00"), p00_bytes("SECRET", {7, 7}));
    EXPECT_EQ(snapshot(outside), outside_before);
    EXPECT_EQ(fs_slurp(outside + "/keep"), fs_bytes_t({1, 2, 3}));
    std::string after = snapshot(dir.path);
    EXPECT_EQ(after, parent_before);
}

// A file name is one entry of the unit's current directory: one with "/" is refused by
// that rule, even where the path it would make exists inside the directory.
TEST_F(FsDeviceTest, AFileNameHoldsNoSlash) {
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    put("root/sub/y", prg);
    for (const std::string &n : {std::string("SUB/Y"), std::string("/Y")}) {
        sched_logcapture_t log;
        int st = 0;
        EXPECT_TRUE(load(n, &st).empty()) << n;
        EXPECT_EQ(fsdevice_error_code(8), 62) << n;
        status();
        std::string lower = n;
        for (char &c : lower) {
            // The cast keeps the argument in the range tolower() accepts; a negative char would be
            // undefined.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(log.contains("Unit 8: `" + lower + "' refused: a file name holds no \"/\"."))
            << log.text();
        // The refusal must name the slash rule: SUB/Y lies inside the root, so a message about
        // leaving it would mislead.
        EXPECT_FALSE(log.contains("outside")) << log.text();
    }
    // Into the directory and back, the same file loads.
    EXPECT_EQ(command("CD:SUB"), 0);
    EXPECT_EQ(load("Y"), prg);
}

// Each byte value is tried alone, doubled and behind "../"; for '.' that gives ".", ".." and
// "../.". Many of these calls may rightly succeed, so their results are ignored and only the place
// where they act is checked.
TEST_F(FsDeviceTest, EveryByteAsANameStaysInside) {
    const std::string outside_before = snapshot(outside);
    ASSERT_EQ(resources_set_value("FSDevice8SaveP00", 0), 0);
    for (unsigned int c = 0; c < 256; c++) {
        for (const std::string &n :
             {std::string(1, static_cast<char>(c)), std::string(2, static_cast<char>(c)),
              "../" + std::string(1, static_cast<char>(c))}) {
            load(n);
            save(n, {static_cast<BYTE>(c)});
            command("S:" + n);
            command("CD:" + n);
            command("MD:" + n);
            command("RD:" + n);
            command("R:" + n + "=" + n);
            ASSERT_EQ(std::string(fsdevice_get_current_dir(8)).compare(0, root.size(), root), 0);
            command("CD:" + root); // back to the root's top if a directory was entered
            // Climbs one level at a time and stops at the first refusal, so it cannot loop
            // forever.
            while (std::string(fsdevice_get_current_dir(8)) != root && command("CD\x5f") == 0) {
            }
        }
    }
    EXPECT_EQ(snapshot(outside), outside_before);
    std::vector<std::string> top = fs_list(dir.path);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, std::vector<std::string>({"outside", "root"}));
}

TEST_F(FsDeviceTest, ListsLongNamesAndLargeDirectories) {
    for (int i = 0; i < 5000; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d", i);
        put("root/" + std::string(name), {static_cast<BYTE>(i)});
    }
    put("root/" + std::string(250, 'x'), {1});
    ASSERT_EQ(open(0, "$"), 0);
    int last = 0;
    const auto lines = listing_lines(read(0, &last));
    close(0);
    EXPECT_EQ(last, SERIAL_EOF);
    // 5000 short names, the long one, the header and the blocks-free line.
    EXPECT_EQ(lines.size(), 5003u);
    for (const auto &l : lines) {
        EXPECT_LE(l.second.size(), 300u);
    }

    // A long path is cut in the header.
    std::string deep = root;
    std::string rel;
    for (int i = 0; i < 6; i++) {
        const std::string part(60, static_cast<char>('a' + i));
        deep += "/" + part;
        // Six levels of 61 characters add 366 to the path, well over the 270 allowed for the
        // header below. The names are lower case on the host, and the commands reach them in upper
        // case.
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_EQ(resources_set_value_string("FSDevice8Dir", root.c_str()), 0);
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(command("CD:" + std::string(60, static_cast<char>('A' + i))), 0);
    }
    ASSERT_EQ(open(0, "$"), 0);
    const auto header = listing_lines(read(0));
    close(0);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_LE(header[0].second.size(), 270u);
}

TEST_F(FsDeviceTest, OptionArgumentsAreBounded) {
    // A path that is too long is refused as a whole, and the earlier directory stays in force.
    EXPECT_EQ(resources_set_value_string("FSDevice8Dir", std::string(1500, 'a').c_str()), -1);
    EXPECT_EQ(std::string(fsdevice_get_path(8)), root);
    {
        sched_logcapture_t log;
        EXPECT_EQ(fsdevice_get_path(7), nullptr);
        EXPECT_TRUE(log.contains("fsdevice_get_path() called with invalid device 7."));
    }
    // The setting is made absolute, so a later change of the process's directory keeps it.
    ASSERT_EQ(chdir(root.c_str()), 0);
    // "." is resolved now, while the process stands in the root; kept as it is, it would mean the
    // parent after the next chdir().
    ASSERT_EQ(resources_set_value_string("FSDevice8Dir", "."), 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(std::string(fsdevice_get_path(8)), root);
}
