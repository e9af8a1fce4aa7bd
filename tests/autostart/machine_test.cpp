// Autostart in the running machine on the free ROMs: the Kernal's screen is watched from
// the reset on, LOAD and RUN are typed when READY. shows, PLAY is pressed at PRESS PLAY ON
// TAPE, snapshots are restored, and true drive emulation is switched and given back. The
// free Kernal matches no serial trap; for the load through the traps the serial layer is
// shown a Kernal that takes them, and the load is finished here the way such a Kernal
// does it: each bus byte handed to the trap handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "attach.h"
#include "autostart_testenv.h"
#include "autostart.h"
#include "c64/c64memrom.h"
#include "fsdevice/fsdevice.h"
#include "kbdbuf.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "interrupt.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "serial.h"
#include "tape/tape.h"
#include "tape_encoder.h"
#include "util.h"

namespace {

using namespace tape_encoder;
using namespace autostart_testenv;

// What a Kernal with trapped serial routines sends for a LOAD from unit 8 (LISTEN, OPEN,
// the name, UNLISTEN, TALK, secondary, bytes until ST is set, UNTALK, LISTEN, CLOSE,
// UNLISTEN). Returns the bytes read.
bytes_t trap_load(const std::string &name) {
    auto atn = [](BYTE b) {
        mem_ram[0x95] = b;
        serial_trap_attention();
    };
    mem_ram[0x90] = 0;
    atn(0x28);
    atn(0xf0);
    for (char c : name) {
        mem_ram[0x95] = static_cast<BYTE>(c);
        serial_trap_send();
    }
    atn(0x3f);
    atn(0x48);
    atn(0x60);
    bytes_t data;
    for (int i = 0; i < 0x10000; i++) {
        serial_trap_receive();
        data.push_back(mem_ram[0xa4]);
        if (mem_ram[0x90] != 0) {
            break;
        }
    }
    atn(0x5f);
    atn(0x28);
    atn(0xe0);
    atn(0x3f);
    return data;
}

// While alive, the serial layer takes the Kernal for one whose routines are trapped: the
// check reads the real Kernal's bytes under the five traps, and the free Kernal's own
// bytes go back at once (its code there runs). The units then answer through the traps.
struct trapped_kernal_s {
    trapped_kernal_s() {
        const auto &traps = serial_trap_checks;
        BYTE saved[std::size(traps)][3];
        resources_set_value("VirtualDevices", 0);
        for (size_t i = 0; i < std::size(traps); i++) {
            BYTE *rom = &c64memrom_kernal64_trap_rom[traps[i].address & 0x1fff];
            std::copy(rom, rom + 3, saved[i]);
            std::copy(traps[i].check, traps[i].check + 3, rom);
        }
        serial_traps_check_kernal();
        for (size_t i = 0; i < std::size(traps); i++) {
            std::copy(saved[i], saved[i] + 3,
                      &c64memrom_kernal64_trap_rom[traps[i].address & 0x1fff]);
        }
        resources_set_value("VirtualDevices", 1);
    }
    ~trapped_kernal_s() { serial_traps_check_kernal(); }
};

class AutostartMachine : public machine_testenv_optional_suite<AutostartMachine> {
  public:
    static std::string skip_reason() { return "no free replacement ROMs in " + open_dir; }

  protected:
    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        start_on_open_roms({}, &started);
    }
    void SetUp() override {
        machine_testenv_optional_suite::SetUp();
        if (IsSkipped()) {
            return;
        }
        resources_set_value("VirtualDevices", 1);
        resources_set_value("DriveTrueEmulation", 1);
    }

    // A D64 made by cc1541 holding the given files (name, contents with load address).
    static std::string make_image(const std::string &image,
                                  const std::vector<std::pair<std::string, bytes_t>> &files) {
        std::string cmd = std::string(CC1541_PROGRAM) + " -q -n testdisk -i zz";
        for (const auto &file : files) {
            dir->write(file.first + ".bin", file.second);
            std::string petscii_name = file.first; // cc1541 makes lower case capitals
            for (char &c : petscii_name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            cmd += " -f " + petscii_name + " -w " + dir->file(file.first + ".bin");
        }
        cmd += " " + dir->file(image) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir->file(image);
    }
    static bool have_cc1541() { return std::string(CC1541_PROGRAM) != ""; }

    // Runs until the Kernal has had its three seconds after autostart's reset and the
    // frame step has acted.
    static void run_past_min_cycles() {
        ASSERT_TRUE(run_until([] { return maincpu_clk < min_cycles; }, 1));
        ASSERT_TRUE(run_until([] { return maincpu_clk > min_cycles + 2 * frame; }, 5));
    }
};

// A TAP: READY. → LOAD typed → PRESS PLAY ON TAPE → PLAY pressed → READY. → RUN, and the
// program prints HELLO. Nothing is typed before the Kernal's three seconds.
TEST_F(AutostartMachine, TapImageLoadsAndRuns) {
    dir->write("hello.tap", hello_tap());
    sched_logcapture_s log;
    ASSERT_EQ(autostart_autodetect(dir->file("hello.tap").c_str(), nullptr, 0, AUTOSTART_MODE_RUN),
              0);
    EXPECT_EQ(autostart_state(), AUTOSTART_HASTAPE);
    EXPECT_NE(log.text().find("`" + dir->file("hello.tap") + "' recognized as tape image."),
              std::string::npos)
        << log.text();

    // The reset comes first; up to the three seconds nothing is typed.
    ASSERT_TRUE(run_until([] { return maincpu_clk < min_cycles; }, 1));
    ASSERT_TRUE(run_until([] { return maincpu_clk >= min_cycles - frame; }, 4));
    EXPECT_EQ(autostart_state(), AUTOSTART_HASTAPE);
    EXPECT_FALSE(typed_ahead());
    EXPECT_TRUE(has_row("READY.")) << screen();

    std::vector<int> seen;
    ASSERT_TRUE(run_until(
        [&] {
            if (seen.empty() || seen.back() != autostart_state()) {
                seen.push_back(autostart_state());
            }
            return autostart_state() == AUTOSTART_DONE && has_row("HELLO");
        },
        120))
        << screen() << testing::PrintToString(seen);
    EXPECT_EQ(seen, (std::vector<int>{AUTOSTART_HASTAPE, AUTOSTART_PRESSPLAYONTAPE,
                                      AUTOSTART_LOADINGTAPE, AUTOSTART_DONE}));
    EXPECT_TRUE(has_row("LOAD\"\",1")) << screen();
    EXPECT_TRUE(has_row("RUN")) << screen();
    for (const char *line : {"Loading file.", "Starting program."}) {
        EXPECT_NE(log.text().find(std::string("AUTOSTART: ") + line), std::string::npos) << line;
    }
}

// Load-only mode ("-autoload"): the tape loads and nothing is typed after it.
TEST_F(AutostartMachine, TapImageLoadOnlyTypesNoRun) {
    dir->write("load.tap", hello_tap());
    sched_logcapture_s log;
    ASSERT_EQ(autostart_tape(dir->file("load.tap").c_str(), nullptr, 0, AUTOSTART_MODE_LOAD), 0);
    ASSERT_TRUE(run_until([] { return autostart_state() == AUTOSTART_DONE; }, 60)) << screen();
    EXPECT_TRUE(std::equal(hello_basic.begin(), hello_basic.end(), &mem_ram[0x0801]));
    run_frames(50);
    EXPECT_FALSE(typed_ahead());
    EXPECT_FALSE(has_row("RUN")) << screen();
    EXPECT_NE(log.text().find("AUTOSTART: Program loaded."), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Starting program."), std::string::npos);
}

// A T64 is read by the tape traps: no PRESS PLAY ON TAPE state. A program number picks
// the file whose name is typed; load-only mode types no RUN.
TEST_F(AutostartMachine, T64SkipsThePlayKeyAndNamesTheChosenFile) {
    std::vector<t64_entry_t> entries(2);
    entries[0].name = "FIRST";
    entries[0].data = hello_basic;
    entries[1].name = "SECOND";
    entries[1].data = hello_basic;
    dir->write("two.t64", t64_file(entries));
    ASSERT_EQ(autostart_tape(dir->file("two.t64").c_str(), nullptr, 2, AUTOSTART_MODE_LOAD), 0);
    run_past_min_cycles();
    EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGTAPE);
    run_until([] { return screen().find("LOAD\"SECOND") != std::string::npos; }, 2);
    EXPECT_NE(screen().find("LOAD\"SECOND"), std::string::npos) << screen();
    // The free Kernal takes no tape trap: it waits for the deck; a reset turns autostart off.
    sched_logcapture_s log;
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    run_frames(1);
    EXPECT_EQ(autostart_state(), AUTOSTART_NONE);
    EXPECT_NE(log.text().find("AUTOSTART: Turned off."), std::string::npos) << log.text();
    EXPECT_EQ(setting("DriveTrueEmulation"), 1); // a tape autostart leaves it alone
}

// The name typed for a disk: the program name, the n-th directory entry cut before its
// first shifted space, or "*" (also for an entry that begins with one). The load waits
// in state 6 (on a Kernal that takes the traps) with true drive emulation switched off;
// a reset gives it back.
TEST_F(AutostartMachine, DiskNamesAndTheResetDuringTheLoad) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_image("names.d64", {{"HELLO", with_load_address(hello_basic)},
                                                       {"OTHER", with_load_address(hello_basic)}});
    // The same disk with the first entry's name beginning with a shifted space
    // (directory track 18, sector 1, name at byte 5).
    FILE *f = std::fopen(image.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    bytes_t d64(174848);
    ASSERT_EQ(std::fread(d64.data(), 1, d64.size(), f), d64.size());
    std::fclose(f);
    d64[(17 * 21 + 1) * 256 + 5] = 0xa0;
    dir->write("shifted.d64", d64);

    struct {
        std::string image;
        const char *program_name;
        unsigned int number;
        std::string typed;
    } cases[] = {
        {image, nullptr, 1, "LOAD\"HELLO\",8,1"},
        {image, nullptr, 2, "LOAD\"OTHER\",8,1"},
        {image, "OTHER", 1, "LOAD\"OTHER\",8,1"}, // a name wins over a number
        {image, nullptr, 0, "LOAD\"*\",8,1"},
        {dir->file("shifted.d64"), nullptr, 1, "LOAD\"*\",8,1"},
    };
    trapped_kernal_s trapped;
    for (const auto &c : cases) {
        sched_logcapture_s log;
        ASSERT_EQ(autostart_disk(c.image.c_str(), c.program_name, c.number, AUTOSTART_MODE_RUN), 0)
            << c.typed;
        EXPECT_EQ(autostart_state(), AUTOSTART_HASDISK);
        run_past_min_cycles();
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGDISK) << c.typed;
        run_until([&] { return has_row(c.typed); }, 1);
        EXPECT_TRUE(has_row(c.typed)) << c.typed << "\n" << screen();
        EXPECT_EQ(setting("DriveTrueEmulation"), 0) << c.typed;
        // Without a DOS ROM there was no true drive to switch off.
        EXPECT_EQ(log.text().find("Turning true drive emulation"), std::string::npos);

        machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        run_frames(1);
        EXPECT_EQ(autostart_state(), AUTOSTART_NONE) << c.typed;
        EXPECT_EQ(setting("DriveTrueEmulation"), 1) << c.typed;
        EXPECT_NE(log.text().find("AUTOSTART: Turned off."), std::string::npos) << log.text();
    }
    // A new autostart while a load waits in state 6 gives true drive emulation back too.
    ASSERT_EQ(autostart_disk(image.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
    run_past_min_cycles();
    ASSERT_EQ(autostart_state(), AUTOSTART_LOADINGDISK);
    EXPECT_EQ(setting("DriveTrueEmulation"), 0);
    ASSERT_EQ(autostart_disk(image.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
    EXPECT_EQ(setting("DriveTrueEmulation"), 1);
    run_past_min_cycles();
    EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGDISK);
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    run_frames(1);
    EXPECT_EQ(setting("DriveTrueEmulation"), 1);
}

// Through the traps: the first bus command types RUN:, the last byte ends the autostart
// and gives true drive emulation back; what was read runs and prints HELLO. In load-only
// mode nothing is typed.
TEST_F(AutostartMachine, DiskLoadThroughTheTrapsRunsTheProgram) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_image("hello.d64", {{"HELLO", with_load_address(hello_basic)}});
    trapped_kernal_s trapped;
    ASSERT_EQ(serial_kernal_takes_no_traps(), 0);
    for (unsigned int mode : {AUTOSTART_MODE_LOAD, AUTOSTART_MODE_RUN}) {
        sched_logcapture_s log;
        ASSERT_EQ(autostart_autodetect(image.c_str(), nullptr, 1, mode), 0);
        EXPECT_NE(log.text().find("recognized as disk image."), std::string::npos);
        run_past_min_cycles();
        ASSERT_EQ(autostart_state(), AUTOSTART_LOADINGDISK);
        // Let the free Kernal give up on its own LOAD first.
        run_until([] { return !typed_ahead(); }, 2);
        run_frames(30);

        const bytes_t got = trap_load("HELLO");
        EXPECT_EQ(got, with_load_address(hello_basic));
        EXPECT_EQ(mem_ram[0x90] & 0x40, 0x40);
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
        EXPECT_EQ(setting("DriveTrueEmulation"), 1);
        // The Kernal would have stored the bytes at $0801.
        std::copy(got.begin() + 2, got.end(), &mem_ram[0x0801]);
        if (mode == AUTOSTART_MODE_LOAD) {
            EXPECT_FALSE(typed_ahead());
            EXPECT_NE(log.text().find("AUTOSTART: Program loaded."), std::string::npos);
        } else {
            EXPECT_TRUE(typed_ahead());
            EXPECT_NE(log.text().find("AUTOSTART: Starting program."), std::string::npos);
            EXPECT_TRUE(run_until([] { return has_row("HELLO"); }, 3)) << screen();
            EXPECT_TRUE(has_row("RUN:")) << screen();
        }
    }
}

// "VirtualDevices" off: true drive emulation goes on and LOAD and RUN are typed at once.
TEST_F(AutostartMachine, WithoutVirtualDevicesLoadAndRunAreTypedAtOnce) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_image("tde.d64", {{"HELLO", with_load_address(hello_basic)}});
    resources_set_value("VirtualDevices", 0);
    resources_set_value("DriveTrueEmulation", 0);
    sched_logcapture_s log;
    ASSERT_EQ(autostart_disk(image.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
    run_past_min_cycles();
    EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
    EXPECT_EQ(setting("DriveTrueEmulation"), 1);
    EXPECT_NE(log.text().find("AUTOSTART: Turning true drive emulation on."), std::string::npos);
    EXPECT_TRUE(run_until([] { return has_row("RUN"); }, 3)) << screen();
    EXPECT_TRUE(has_row("LOAD\"*\",8,1")) << screen();
    resources_set_value("VirtualDevices", 1);
}

// A screen that shows something other than the awaited text (or a blank) turns autostart
// off; a disk autostart then gives true drive emulation back, the others leave it alone.
TEST_F(AutostartMachine, UnexpectedScreenTextTurnsAutostartOff) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_image("off.d64", {{"HELLO", with_load_address(hello_basic)}});
    dir->write("off.tap", hello_tap());
    const std::string snapshot = dir->file("off.zmx");
    ASSERT_EQ(machine_write_snapshot(snapshot.c_str(), 0, 0, 0), 0);
    struct {
        const char *what;
        std::function<int()> start;
        bool restores_true_drive;
    } cases[] = {
        {"disk", [&] { return autostart_disk(image.c_str(), nullptr, 0, AUTOSTART_MODE_RUN); },
         true},
        {"tape", [&] { return autostart_tape(dir->file("off.tap").c_str(), nullptr, 0, 0); },
         false},
        {"snapshot", [&] { return autostart_snapshot(snapshot.c_str(), nullptr); }, false},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.start(), 0) << c.what;
        ASSERT_TRUE(run_until([] { return maincpu_clk < min_cycles; }, 1));
        ASSERT_TRUE(run_until([] { return maincpu_clk >= min_cycles - 2 * frame; }, 4));
        ASSERT_TRUE(has_row("READY.")) << screen();
        // READY. becomes XEADY.
        for (int row = 0; row < 25; row++) {
            if (screen_rows()[static_cast<size_t>(row)] == "READY.") {
                mem_ram[0x0400 + row * 40] = 0x18;
            }
        }
        sched_logcapture_s log;
        run_past_min_cycles();
        EXPECT_EQ(autostart_state(), AUTOSTART_ERROR) << c.what;
        EXPECT_FALSE(typed_ahead()) << c.what;
        EXPECT_NE(log.text().find("AUTOSTART: Error - Turned off."), std::string::npos)
            << c.what << log.text();
        EXPECT_EQ(log.text().find("Now turning true drive emulation on.") != std::string::npos,
                  c.restores_true_drive)
            << c.what << log.text();
        EXPECT_EQ(setting("DriveTrueEmulation"), 1) << c.what;
        EXPECT_EQ(autostart_program_name(), nullptr);
    }
}

// A snapshot is restored once READY. shows: the memory it holds comes back after the
// reset's power-up pattern. A snapshot whose modules are cut off fails to load, and the
// machine runs on.
TEST_F(AutostartMachine, SnapshotIsRestoredAtReady) {
    tape_image_detach(1);
    const std::string snapshot = dir->file("marker.zmx");
    mem_ram[0xc000] = 0x5a;
    mem_ram[0xc001] = 0xa5;
    ASSERT_EQ(machine_write_snapshot(snapshot.c_str(), 0, 0, 0), 0);
    mem_ram[0xc000] = mem_ram[0xc001] = 0;
    sched_logcapture_s log;
    ASSERT_EQ(autostart_autodetect(snapshot.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
    EXPECT_EQ(autostart_state(), AUTOSTART_HASSNAPSHOT);
    EXPECT_TRUE(run_until([] { return autostart_state() != AUTOSTART_HASSNAPSHOT; }, 5));
    run_frames(1);
    EXPECT_EQ(autostart_state(), AUTOSTART_DONE) << log.text();
    EXPECT_EQ(mem_ram[0xc000], 0x5a);
    EXPECT_EQ(mem_ram[0xc001], 0xa5);
    for (const char *line : {"recognized as snapshot image.", "AUTOSTART: Restoring snapshot."}) {
        EXPECT_NE(log.text().find(line), std::string::npos) << line << log.text();
    }

    // The container's header and the first module's start only.
    FILE *f = std::fopen(snapshot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    bytes_t head(200);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    dir->write("cut.zmx", head);
    ASSERT_EQ(autostart_snapshot(dir->file("cut.zmx").c_str(), nullptr), 0);
    EXPECT_TRUE(run_until([] { return autostart_state() != AUTOSTART_HASSNAPSHOT; }, 5));
    run_frames(1);
    // The machine still runs: a fresh reset boots to READY.
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    EXPECT_TRUE(run_until([] { return has_row("READY."); }, 4)) << screen();
}

// A PRG file or a P00 container: unit 8 becomes the file's directory with virtual devices
// and P00 names on, and the typed name finds the program there.
TEST_F(AutostartMachine, ProgramFilesAreServedFromTheirDirectory) {
    dir->write("hello.prg", with_load_address(hello_basic));
    const bool have_cbmconvert = std::string(CBMCONVERT_PROGRAM) != "";
    if (have_cbmconvert) {
        dir->mkdir("p00");
        dir->write("p00/hello.prg", with_load_address(hello_basic));
        const std::string cmd = "cd " + dir->file("p00") + " && " + CBMCONVERT_PROGRAM +
                                " -P -n hello.prg >/dev/null 2>&1 && rm hello.prg";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    struct {
        std::string file;
        std::string directory;
        std::string name;
    } cases[] = {
        {dir->file("hello.prg"), dir->path, "HELLO.PRG"},
        {dir->file("p00/hello.p00"), dir->file("p00"), "HELLO"},
    };
    for (const auto &c : cases) {
        if (!have_cbmconvert && c.name == "HELLO") {
            continue;
        }
        resources_set_value("VirtualDevices", 0);
        resources_set_value("FSDevice8ConvertP00", 0);
        sched_logcapture_s log;
        ASSERT_EQ(autostart_autodetect(c.file.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0)
            << c.file;
        EXPECT_NE(log.text().find("recognized as program/p00 file."), std::string::npos);
        EXPECT_NE(log.text().find("Preparing to load PRG file `" + c.file + "'."),
                  std::string::npos);
        EXPECT_STREQ(autostart_program_name(), c.name.c_str());
        EXPECT_STREQ(fsdevice_get_path(8), c.directory.c_str());
        EXPECT_EQ(setting("DriveTrueEmulation"), 0);
        EXPECT_EQ(setting("VirtualDevices"), 1);
        EXPECT_EQ(setting("FSDevice8ConvertP00"), 1);
        run_past_min_cycles();
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGDISK);
        const std::string typed = "LOAD\"" + c.name + "\",8,1";
        EXPECT_TRUE(run_until([&] { return has_row(typed); }, 1)) << screen();
        run_until([] { return !typed_ahead(); }, 2);
        run_frames(30);
        EXPECT_EQ(trap_load(c.name), with_load_address(hello_basic)) << c.file;
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
    }
    resources_set_value("DriveTrueEmulation", 1);
}

// Files that are nothing autostart knows: a log line, -1, the state ERROR, and the disk
// already attached to unit 8 stays.
TEST_F(AutostartMachine, BadFilesAreRefused) {
    dir->write("good.d64", bytes_t(174848, 0));
    ASSERT_EQ(file_system_attach_disk(8, dir->file("good.d64").c_str()), 0);
    bytes_t d64_cut(174848 / 2, 0);
    bytes_t tap_cut = hello_tap();
    tap_cut.resize(10);
    bytes_t t64_cut = t64_file({t64_entry_t{}});
    t64_cut.resize(20);
    bytes_t p00_bad = {'C', '6', '4', 'F', 'i', 'l', 'x', 0};
    bytes_t text(300, 'x');
    dir->mkdir("adir.prg");
    struct {
        const char *name;
        bytes_t bytes;
    } cases[] = {
        {"empty", {}},
        {"text.txt", text},
        {"unknown.xyz", pattern(5000, 3)},
        {"cut.d64", d64_cut},
        {"cut.tap", tap_cut},
        {"cut.t64", t64_cut},
        {"short.prg", {0x01}},
        {"bad.p00", p00_bad},
        {"seq.s00",
         {'C',  '6',  '4',  'F',  'i',  'l',  'e',  0,    'S',  0xa0, 0xa0, 0xa0, 0xa0, 0xa0,
          0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0,    0,    'x',  'y'}},
        {"adir.prg", {}},
        {"missing.d64", {}},
    };
    for (const auto &c : cases) {
        const std::string name = c.name;
        if (name != "adir.prg" && name != "missing.d64") {
            dir->write(name, c.bytes);
        }
        sched_logcapture_s log;
        EXPECT_EQ(autostart_autodetect(dir->file(name).c_str(), "X", 0, AUTOSTART_MODE_RUN), -1)
            << name;
        EXPECT_NE(
            log.text().find("AUTOSTART: Error - `" + dir->file(name) + "' is not a valid file."),
            std::string::npos)
            << name << log.text();
        EXPECT_EQ(autostart_state(), AUTOSTART_ERROR) << name;
        EXPECT_EQ(autostart_program_name(), nullptr) << name;
        EXPECT_STREQ(file_system_get_disk_name(8), dir->file("good.d64").c_str()) << name;
    }
    // The frame step does nothing in the error state.
    run_frames(10);
    EXPECT_EQ(autostart_state(), AUTOSTART_ERROR);
    EXPECT_EQ(autostart_autodetect(nullptr, nullptr, 0, AUTOSTART_MODE_RUN), -1);
    EXPECT_EQ(autostart_device(2), -1);
    file_system_detach_disk(8);
}

} // namespace
