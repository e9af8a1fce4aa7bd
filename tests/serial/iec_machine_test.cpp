// The free Kernal, which takes no serial trap, talks bit by bit to the IEC device
// on unit 8 (the virtual drive on a cc1541 D64): LOAD typed with "-keybuf" puts
// the file byte-exact at $0801, "$" loads the directory, SAVE writes a file that
// loads back, and a unit nobody answers gives ?DEVICE NOT PRESENT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "attach.h"
#include "iecbus/iecbus.h"
#include "kbdbuf.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"

namespace {

constexpr WORD basic_start = 0x0801;

// The screen as text, one string per row (screen codes of letters, digits and
// punctuation).
std::vector<std::string> screen_rows(void) {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; r++) {
        std::string row;
        for (int c = 0; c < 40; c++) {
            const BYTE code = static_cast<BYTE>(mem_ram[0x0400 + r * 40 + c] & 0x7f);
            row.push_back(code == 0   ? '@'
                          : code < 27 ? static_cast<char>('A' + code - 1)
                          : code < 64 ? static_cast<char>(code)
                                      : ' ');
        }
        while (!row.empty() && row.back() == ' ') {
            row.pop_back();
        }
        rows.push_back(row);
    }
    return rows;
}

std::string screen_text(void) {
    std::string all;
    for (const std::string &row : screen_rows()) {
        all += row + "\n";
    }
    return all;
}

size_t ready_count(void) {
    const std::vector<std::string> rows = screen_rows();
    return static_cast<size_t>(std::count(rows.begin(), rows.end(), "READY."));
}

// The program between $0801 and the end pointer the Kernal's LOAD left in $AE/$AF.
std::string loaded_program(void) {
    const unsigned int end = mem_ram[0xae] | (mem_ram[0xaf] << 8);
    if (end <= basic_start) {
        return "";
    }
    return std::string(reinterpret_cast<const char *>(&mem_ram[basic_start]), end - basic_start);
}

class IecDeviceMachine : public machine_testenv_optional_suite<IecDeviceMachine> {
  public:
    static std::string skip_reason() { return "no cc1541 or no free ROMs"; }

  protected:
    static std::string hello_program;
    static bool keybuf_loaded;
    static std::string keybuf_program;
    static std::string keybuf_screen;

    static std::string cc1541(void) { return CC1541_PROGRAM; }

    // A D64 made by cc1541 holding the given files (PETSCII name, contents).
    static std::string make_image(const std::string &image,
                                  const std::vector<std::pair<std::string, std::string>> &files) {
        std::string cmd = cc1541() + " -q -n testdisk -i zz";
        for (const auto &file : files) {
            dir->write(file.first + ".prg",
                       std::vector<BYTE>(file.second.begin(), file.second.end()));
            std::string name = file.first;
            for (char &c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            cmd += " -f " + name + " -w " + dir->file(file.first + ".prg");
        }
        cmd += " " + dir->file(image) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir->file(image);
    }

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        const std::string open_dir = ZELM_OPEN_ROMS_DIR;
        if (cc1541().empty() || !std::filesystem::exists(open_dir + "/kernal_generic.rom")) {
            return;
        }
        for (const char *rom :
             {"kernal_generic.rom", "basic_generic.rom", "chargen_openroms.rom"}) {
            std::filesystem::copy_file(open_dir + "/" + rom, dir->file(rom));
        }
        // 10 PRINT "HELLO", tokenised, and some bytes of every value behind it.
        hello_program =
            std::string("\x01\x08\x0f\x08\x0a\x00\x99\x20\x22HELLO\x22\x00\x00\x00", 19);
        for (int i = 0; i < 700; i++) {
            hello_program.push_back(static_cast<char>(i * 13 + 5));
        }
        const std::string image = make_image("hello.d64", {{"HELLO", hello_program}});
        ASSERT_EQ(machine_testenv_start(dir->path, {"-kernal", "kernal_generic.rom", "-basic",
                                                    "basic_generic.rom", "-chargen",
                                                    "chargen_openroms.rom", "-iecdevice8", "-8",
                                                    image, "-keybuf", "LOAD\\22HELLO\\22,8\\0d"}),
                  0);
        // The test set-up does not run the start-up's attach of "-8": attach before
        // the typed LOAD comes, about a second in.
        ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
        resources_set_value("WarpMode", 1);
        // The -keybuf LOAD typed at the prompt: the start-up READY. and the one after
        // it. Every test starts from here.
        keybuf_loaded = run_until_ready(1);
        keybuf_program = loaded_program();
        keybuf_screen = screen_text();
        started = true;
    }

    // Runs until READY. shows once more than `before` times (at most 120
    // emulated seconds); false when it never does.
    static bool run_until_ready(size_t before) {
        for (int i = 0; i < 6000; i++) {
            machine_testenv_run(20000);
            if (mem_ram[0xc6] == 0 && ready_count() > before) {
                return true;
            }
        }
        return false;
    }

    // Types a command line and waits for the next READY.
    static bool type(const std::string &line) {
        const size_t before = ready_count();
        if (kbdbuf_feed(line.c_str()) != 0) {
            return false;
        }
        return run_until_ready(before);
    }

    // CLR: the next READY. is the first on the screen.
    static void clear_screen(void) {
        ASSERT_EQ(kbdbuf_feed("\x93"), 0);
        for (int i = 0; i < 100 && (mem_ram[0xc6] != 0 || ready_count() != 0); i++) {
            machine_testenv_run(20000);
        }
        EXPECT_EQ(ready_count(), 0u) << screen_text();
    }
};

std::string IecDeviceMachine::hello_program;
bool IecDeviceMachine::keybuf_loaded = false;
std::string IecDeviceMachine::keybuf_program;
std::string IecDeviceMachine::keybuf_screen;

TEST_F(IecDeviceMachine, KeybufLoadPutsTheFileByteExactAtBasicStart) {
    EXPECT_EQ(iecbus_device_get(8), IECBUS_DEVICE_IECDEVICE);
    EXPECT_EQ(iecbus_configuration_get(), 3);
    ASSERT_TRUE(keybuf_loaded) << keybuf_screen;
    EXPECT_TRUE(keybuf_program == hello_program.substr(2)) << keybuf_screen;
    EXPECT_EQ(keybuf_screen.find("ERROR"), std::string::npos) << keybuf_screen;
    clear_screen();
    ASSERT_TRUE(type("RUN\r"));
    EXPECT_NE(screen_text().find("\nHELLO\n"), std::string::npos) << screen_text();
}

TEST_F(IecDeviceMachine, DirectoryLoadsAsABasicListing) {
    clear_screen();
    ASSERT_TRUE(type("LOAD\"$\",8\r")) << screen_text();
    const std::string listing = loaded_program();
    EXPECT_NE(listing.find("TESTDISK"), std::string::npos);
    EXPECT_NE(listing.find("\"HELLO\""), std::string::npos);
    EXPECT_NE(listing.find("BLOCKS FREE"), std::string::npos);
    clear_screen();
    ASSERT_TRUE(type("LIST\r"));
    EXPECT_NE(screen_text().find("\"HELLO\""), std::string::npos) << screen_text();
}

TEST_F(IecDeviceMachine, SaveWritesAFileThatLoadsBack) {
    clear_screen();
    ASSERT_TRUE(type("NEW\r"));
    // A program line gives no READY.: wait for the typing to end.
    ASSERT_EQ(kbdbuf_feed("10 PRINT \"SAVED\"\r"), 0);
    for (int i = 0; i < 100 && mem_ram[0xc6] != 0; i++) {
        machine_testenv_run(20000);
    }
    machine_testenv_run(200000);
    const unsigned int end = mem_ram[0x2d] | (mem_ram[0x2e] << 8);
    ASSERT_GT(end, basic_start);
    const std::string program(reinterpret_cast<const char *>(&mem_ram[basic_start]),
                              end - basic_start);
    ASSERT_TRUE(type("SAVE\"SAVED\",8\r")) << screen_text();
    EXPECT_EQ(screen_text().find("ERROR"), std::string::npos) << screen_text();
    ASSERT_TRUE(type("NEW\r"));
    ASSERT_TRUE(type("LOAD\"SAVED\",8\r")) << screen_text();
    EXPECT_TRUE(loaded_program() == program) << screen_text();

    // The image holds it too: cc1541 lists the new file.
    file_system_detach_disk(8);
    const std::string out = dir->file("list.txt");
    const std::string cmd = cc1541() + " " + dir->file("hello.d64") + " > " + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    FILE *f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(f);
    for (char &c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(text.find("SAVED"), std::string::npos) << text;
    ASSERT_EQ(file_system_attach_disk(8, dir->file("hello.d64").c_str()), 0);
}

// Unit 9 on the virtual drive without a disk: nobody answers there (the free Kernal's
// units answer only with a disk image or host directory).
TEST_F(IecDeviceMachine, AUnitNobodyAnswersIsNotPresent) {
    resources_set_value("FileSystemDevice9", 0);
    clear_screen();
    ASSERT_TRUE(type("LOAD\"HELLO\",9\r")) << screen_text();
    resources_set_value("FileSystemDevice9", 1);
    EXPECT_NE(screen_text().find("?DEVICE NOT PRESENT"), std::string::npos) << screen_text();
    // Unit 8 answers again afterwards.
    clear_screen();
    ASSERT_TRUE(type("LOAD\"HELLO\",8\r")) << screen_text();
    EXPECT_TRUE(loaded_program() == hello_program.substr(2)) << screen_text();
}

} // namespace
