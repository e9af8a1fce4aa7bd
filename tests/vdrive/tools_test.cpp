// End to end with the tools that write and read disk images: cc1541 images
// listed and loaded through the virtual drive, and images this drive
// formatted and wrote listed by cc1541 and unpacked by cbmconvert.
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "vdrive_testenv.h"

namespace {

using VdriveTools = VdriveTest;

std::string run_output(const std::string &command) {
    std::string out;
    // The parentheses make the redirection cover a whole chain such as "cd x && y", so messages
    // from each part are captured. If the pipe cannot be opened the result is empty, and the exit
    // status is not passed on.
    FILE *p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

std::string lower(std::string s) {
    for (char &c : s) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can have for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST_F(VdriveTools, Cc1541ImagesListAndLoad) {
    if (!diskimage_have("cc1541")) {
        GTEST_SKIP() << "cc1541 is not installed";
    }
    // 3000 bytes need 12 blocks: 11 hold 2794 and the last holds 206. That leaves 652 free on a
    // D64.
    const vdrive_bytes_t program = vdrive_data(3000, 5);
    const std::string prg = put("hello.prg", program);
    for (const char *ext : {"d64", "d71", "d81"}) {
        SCOPED_TRACE(ext);
        const std::string image = dir.file(std::string("test.") + ext);
        ASSERT_TRUE(diskimage_run("cc1541 -n test -i \"ab 2a\" -f hello -w " + prg + " " + image));
        ASSERT_TRUE(attach(image));
        const std::vector<vdrive_line_s> lines = vdrive_lines(listing());
        ASSERT_EQ(lines.size(), 3u);
        // The tool gets its names in lower case, but they are stored as unshifted PETSCII, which
        // the listing shows as capitals.
        EXPECT_EQ(lines[0].text.substr(0, 8), "\x12\"TEST  ");
        EXPECT_EQ(lines[1].number, 12u);
        EXPECT_EQ(lines[1].text.substr(0, 9), "  \"HELLO\"");
        if (std::string(ext) == "d64") {
            EXPECT_EQ(lines[2].number, 652u);
        }
        EXPECT_EQ(load("HELLO"), program);
        EXPECT_EQ(load("H*"), program);
        detach();
    }
    // One block: "663 BLOCKS FREE."
    const std::string small = put("one.prg", vdrive_data(100));
    const std::string image = dir.file("one.d64");
    ASSERT_TRUE(diskimage_run("cc1541 -n test -i \"ab 2a\" -f hello -w " + small + " " + image));
    ASSERT_TRUE(attach(image));
    EXPECT_EQ(vdrive_lines(listing()).back().number, 663u);
    EXPECT_EQ(load("HELLO"), vdrive_data(100));
}

TEST_F(VdriveTools, ImagesWrittenHereReadBackWithTheTools) {
    if (!diskimage_have("cc1541") || !diskimage_have("cbmconvert")) {
        GTEST_SKIP() << "cc1541 or cbmconvert is not installed";
    }
    struct format_case_s {
        const char *ext;
        unsigned int type;
        bool cc1541_valid; // cc1541 -V accepts images of this kind
    };
    const format_case_s cases[] = {{"d64", DISK_IMAGE_TYPE_D64, true},
                                   {"d71", DISK_IMAGE_TYPE_D71, false},
                                   {"d81", DISK_IMAGE_TYPE_D81, false}};
    for (const format_case_s &c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string image = blank(std::string("made.") + c.ext, c.type, "MADE HERE,MH");
        const vdrive_bytes_t prg = vdrive_data(5000, 1);
        const vdrive_bytes_t seq = vdrive_data(700, 2);
        ASSERT_TRUE(save("PROGRAM", prg));
        ASSERT_TRUE(save("TEXT,S,W", seq, 2));
        ASSERT_TRUE(save("GONE", vdrive_data(900, 3)));
        // The replace swaps the 700-byte version for 300 bytes. Together with the scratched file,
        // it leaves freed blocks and an unused directory entry for the tools to cope with.
        ASSERT_TRUE(save("@0:TEXT,S,W", vdrive_data(300, 4), 2));
        EXPECT_EQ(command("S:GONE"), 1);
        status();
        detach();
        // This check runs before the relative file is added, so it judges an image that holds
        // ordinary files alone.
        if (c.cc1541_valid) {
            EXPECT_TRUE(diskimage_run("cc1541 -V " + image)) << run_output("cc1541 -V " + image);
        }
        ASSERT_TRUE(attach(image));
        ASSERT_EQ(open(3, std::string("RECORDS,L,") + static_cast<char>(50)), SERIAL_OK);
        vdrive_iec_listen(vd, 3);
        write(3, std::string("FIRST"));
        vdrive_iec_listen(vd, 3);
        close(3);
        detach();

        // The output is put in lower case because the drive lists capitals and the tool may not;
        // both sides are compared in the same case.
        const std::string before = lower(run_output("cc1541 " + image));
        const diskimage_bytes_t bytes = sched_read_file(image);
        // Names, sizes and types as this drive lists them.
        const std::vector<vdrive_line_s> lines = [&] {
            EXPECT_TRUE(attach(image, 1));
            std::vector<vdrive_line_s> l = vdrive_lines(listing());
            detach();
            return l;
        }();
        ASSERT_EQ(lines.size(), 5u);
        for (size_t i = 1; i < 4; i++) {
            // Splitting at white space works because none of the names contains a space. The
            // quotes stay with the name, so the 5000 bytes of PROGRAM give the pattern 20
            // +"program" +prg.
            std::istringstream row(lines[i].text);
            std::string name;
            std::string type;
            row >> name >> type;
            const std::string expect =
                std::to_string(lines[i].number) + " +" + lower(name) + " +" + lower(type);
            EXPECT_TRUE(std::regex_search(before, std::regex(expect))) << expect << "\n" << before;
        }
        EXPECT_TRUE(
            std::regex_search(before, std::regex(std::to_string(lines[4].number) + " blocks free")))
            << before;
        EXPECT_EQ(before.find("\"gone\""), std::string::npos) << before;
        EXPECT_EQ(sched_read_file(image), bytes); // listing leaves the image as it was

        const std::string out = dir.file(std::string("out_") + c.ext);
        // Each format gets its own directory, so files unpacked from one image cannot satisfy the
        // checks for the next.
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        // The command changes into that directory first, so the unpacked files land there and the
        // image is reached one level up.
        const std::string log = run_output("cd " + out + " && cbmconvert -N -d ../made." + c.ext);
        const std::vector<std::string> names = [&] {
            std::vector<std::string> n;
            FILE *p = popen(("ls " + out).c_str(), "r");
            char buf[256];
            // If the pipe failed, the loop ends at once and the list stays empty. The three flags
            // below then fail the test.
            while (p != nullptr && std::fgets(buf, sizeof(buf), p) != nullptr) {
                std::string s = buf;
                // For a line of nothing but newlines the search gives npos, and adding 1 wraps it
                // to 0, so the whole string is erased.
                s.erase(s.find_last_not_of("\n") + 1);
                n.push_back(s);
            }
            if (p != nullptr) {
                pclose(p);
            }
            return n;
        }();
        // The loop checks just the files it finds; without these flags, a file the tool failed to
        // unpack would go unnoticed.
        bool program_seen = false;
        bool text_seen = false;
        bool records_seen = false;
        // One block holds five records of 50, so 250 bytes are expected. The first is FIRST padded
        // with zeros, and the others, at 50, 100, 150 and 200, start with 0xFF and are otherwise
        // zero.
        vdrive_bytes_t records(250, 0);
        std::memcpy(records.data(), "FIRST", 5);
        for (size_t r = 50; r < 250; r += 50) {
            records[r] = 0xff;
        }
        for (const std::string &n : names) {
            const diskimage_bytes_t got = sched_read_file(out + "/" + n);
            // Names are matched by how they start, so whatever the tool adds after them does not
            // matter.
            if (lower(n).find("program") == 0) {
                program_seen = true;
                EXPECT_EQ(got, prg) << n;
            } else if (lower(n).find("text") == 0) {
                text_seen = true;
                EXPECT_EQ(got, vdrive_data(300, 4)) << n;
            } else if (lower(n).find("records") == 0) {
                records_seen = true;
                // cbmconvert reads no super side sector: a 1581 file is left to the listing.
                if (c.type != DISK_IMAGE_TYPE_D81) {
                    EXPECT_EQ(got, records) << n;
                }
            }
        }
        EXPECT_TRUE(program_seen) << log;
        EXPECT_TRUE(text_seen) << log;
        EXPECT_TRUE(records_seen) << log;
    }
}

} // namespace
