// The tape unit in the running machine, under a test Kernal that holds the Kernal's own
// bytes at the two tape traps: the traps serve T64 files, a TAP image takes them out and
// plays its pulses into CIA 1's FLAG, and the tape's state survives a snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "alarm.h"
#include "c64/c64memrom.h"
#include "datasette.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"
#include "tape/tap.h"
#include "tape/tape.h"
#include "tape_encoder.h"
#include "util.h"

namespace {

using namespace tape_encoder;

// The tests read a file header here in the layout the header trap leaves: type at +0, start
// address at +1/+2, end address at +3/+4, both low byte first, and the name from +5.
constexpr WORD BUFFER = 0x033c;

// One machine serves the whole suite, so RAM, resources, the motor and the clock carry over from
// test to test. SetUp resets only the attached image and four zero page bytes, and a test that
// changes anything else has to put it back or later tests inherit it.
class TapeMachine : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;
    // Stays false when the Kernal file is absent and also when an ASSERT leaves SetUpTestSuite
    // early. SetUp then skips each test, and the teardown does not shut down a machine that never
    // came up.
    static bool started;

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        const std::string kernal_file = TAPE_TEST_KERNAL;
        if (kernal_file.empty() || !util_file_exists(kernal_file.c_str())) {
            return;
        }
        // 0x2000 bytes cover $e000-$ffff. A shorter file fails the fread check below instead of
        // starting a machine on a partly zero Kernal.
        std::vector<BYTE> kernal(0x2000);
        FILE *f = std::fopen(kernal_file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(kernal.data(), 1, kernal.size(), f), kernal.size());
        std::fclose(f);
        dir->write_system_files(kernal);
        ASSERT_EQ(machine_testenv_start(dir->path, {}), 0);
        resources_set_value("WarpMode", 1);
        machine_testenv_run(20000);
        started = true;
    }
    static void TearDownTestSuite() {
        if (started) {
            tape_image_detach_internal(1);
            machine_testenv_shutdown();
        }
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!started) {
            GTEST_SKIP() << "no test Kernal (acme missing)";
        }
        tape_image_detach_internal(1);
        // Points the Kernal's tape buffer vector at BUFFER. Below it, $c6 is the count of waiting
        // keys and $90 the status byte ST; clearing both keeps a STOP key or an error from an
        // earlier test out of this one.
        mem_ram[0xb2] = BUFFER & 0xff;
        mem_ram[0xb3] = BUFFER >> 8;
        mem_ram[0xc6] = 0;
        mem_ram[0x90] = 0;
    }

    // Rings the test Kernal's doorbell and lets it run the command.
    static void command(BYTE cmd, BYTE x = 0) {
        mem_ram[0x03] = cmd;
        mem_ram[0x04] = x;
        // Cleared before the machine runs, so the 1 checked at the end can only come from this
        // command.
        mem_ram[0x05] = 0;
        mem_ram[0x02] = 1;
        machine_testenv_run(3000);
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // statement.
        ASSERT_EQ(mem_ram[0x05], 1);
    }

    // Only writes the file into the suite's directory and returns its path. The tape goes into the
    // unit when the caller passes that path to tape_image_attach.
    static std::string attach(const std::string &name, const bytes_t &image) {
        dir->write(name, image);
        return dir->file(name);
    }

    static bool traps_installed() {
        // The ROM array starts at $e000, so $f72f is index $172f and $f8a1 is index $18a1. A 0x00
        // in both places means the traps are in; with a TAP image attached the same places read
        // 0x20, the opcode of JSR.
        return c64memrom_kernal64_trap_rom[0xf72f - 0xe000] == 0x00 &&
               c64memrom_kernal64_trap_rom[0xf8a1 - 0xe000] == 0x00;
    }

    // Stores a word as the 6510 expects it, low byte first: $0801 puts $01 at addr and $08 at addr
    // + 1.
    static void set_word(WORD addr, WORD v) {
        mem_ram[addr] = static_cast<BYTE>(v & 0xff);
        mem_ram[addr + 1] = static_cast<BYTE>(v >> 8);
    }

    // The receive trap for the file whose header the header trap just gave.
    static void receive(BYTE x = 14) {
        // Copies the start address to $c1/$c2 and the end address to $ae/$af, where the receive
        // trap takes its range from. It relies on command(1) having just filled BUFFER; otherwise
        // the range is whatever an older header left there.
        set_word(0xc1, static_cast<WORD>(mem_ram[BUFFER + 1] | (mem_ram[BUFFER + 2] << 8)));
        set_word(0xae, static_cast<WORD>(mem_ram[BUFFER + 3] | (mem_ram[BUFFER + 4] << 8)));
        command(2, x);
    }
};

machine_testenv_dir_t *TapeMachine::dir = nullptr;
bool TapeMachine::started = false;

TEST_F(TapeMachine, HeaderTrapWithoutATapeReportsTheEndOfTape) {
    EXPECT_TRUE(traps_installed());
    // The buffer type and $93 are preset to values other than the expected 5 and 0, so both have
    // to be written during the command.
    mem_ram[BUFFER] = 0;
    mem_ram[0x93] = 1;
    command(1);
    EXPECT_EQ(mem_ram[BUFFER], 5);
    EXPECT_EQ(mem_ram[0x90], 0);
    EXPECT_EQ(mem_ram[0x93], 0);
    EXPECT_EQ(mem_ram[0x03f0] & 0x03, 0x02); // carry clear, Z set
}

TEST_F(TapeMachine, T64FilesGoThroughTheTwoTraps) {
    const bytes_t first = pattern(300, 1);
    const bytes_t second = pattern(50, 2);
    std::vector<t64_entry_t> entries(3);
    // Three directory entries but two loadable files: the first header below must already be
    // FIRST. That entry sets no start address and gets the default of $0801.
    entries[0].entry_type = 0; // a free entry is passed over
    entries[0].name = "FREE";
    entries[1].name = "FIRST";
    entries[1].data = first;
    entries[2].name = "SECOND";
    entries[2].start = 0xc000;
    entries[2].data = second;
    ASSERT_EQ(tape_image_attach(1, attach("a.t64", t64_file(entries)).c_str()), 0);
    EXPECT_TRUE(traps_installed());

    command(1);
    EXPECT_EQ(mem_ram[BUFFER], 3);
    EXPECT_EQ(mem_ram[BUFFER + 1] | (mem_ram[BUFFER + 2] << 8), 0x0801);
    // The end address is exclusive: $0801 + 300 = $092d, one past the last byte loaded.
    EXPECT_EQ(mem_ram[BUFFER + 3] | (mem_ram[BUFFER + 4] << 8), 0x0801 + 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&mem_ram[BUFFER + 5]), 16),
              "FIRST           ");
    EXPECT_EQ(mem_ram[0x03f0] & 0x01, 0);

    // Wipes the target range so that the comparison can't pass on bytes left by an earlier load.
    std::memset(&mem_ram[0x0801], 0, 300);
    receive();
    EXPECT_EQ(bytes_t(&mem_ram[0x0801], &mem_ram[0x0801 + 300]), first);
    // Bit 6 of ST is the Kernal's end-of-file flag, the normal result of a complete load.
    EXPECT_EQ(mem_ram[0x90], 0x40);
    EXPECT_EQ(mem_ram[0x03f1] & 0x05, 0); // carry and I clear

    // The next header is the second file; after it the search wraps to the first.
    command(1);
    EXPECT_EQ(mem_ram[BUFFER + 1] | (mem_ram[BUFFER + 2] << 8), 0xc000);
    receive();
    EXPECT_EQ(bytes_t(&mem_ram[0xc000], &mem_ram[0xc000 + 50]), second);
    command(1);
    EXPECT_EQ(mem_ram[BUFFER + 1] | (mem_ram[BUFFER + 2] << 8), 0x0801);

    // STOP waiting in the keyboard buffer sets carry.
    mem_ram[0x277] = 'A';
    // Code 3 is STOP. It sits second, behind an 'A', so the trap has to search the whole queue of
    // two keys and not just its head.
    mem_ram[0x278] = 3;
    mem_ram[0xc6] = 2;
    command(1);
    EXPECT_EQ(mem_ram[0x03f0] & 0x01, 0x01);
}

TEST_F(TapeMachine, ReceiveTrapReportsShortFilesAndOtherCommands) {
    std::vector<t64_entry_t> entries(1);
    entries[0].name = "CUT";
    entries[0].data = pattern(40, 3);
    // The entry claims $0801-$0865 while its data stops at $0829. The 40 bytes that exist must
    // still arrive, and ST must show 0x10 instead of the 0x40 of a complete load.
    entries[0].end = 0x0801 + 100; // the file claims 100 bytes
    ASSERT_EQ(tape_image_attach(1, attach("cut.t64", t64_file(entries)).c_str()), 0);
    command(1);
    sched_logcapture_s log;
    receive();
    EXPECT_EQ(bytes_t(&mem_ram[0x0801], &mem_ram[0x0801 + 40]), entries[0].data);
    EXPECT_EQ(mem_ram[0x90], 0x10);
    EXPECT_NE(log.text().find("Unexpected end of tape: file may be truncated."), std::string::npos);

    // Status and log are cleared so that the checks after receive(15) see only the results of that
    // call.
    mem_ram[0x90] = 0;
    log.clear();
    receive(15);
    EXPECT_EQ(mem_ram[0x90], 0x40);
    // The message prints the command in hexadecimal, so 15 appears as f.
    EXPECT_NE(log.text().find("Kernal command f not supported."), std::string::npos);
}

TEST_F(TapeMachine, GzipT64Loads) {
    std::vector<t64_entry_t> entries(1);
    entries[0].name = "PACKED";
    entries[0].data = pattern(500, 4);
    const std::string plain = attach("p.t64", t64_file(entries));
    // gzip replaces p.t64 with p.t64.gz, so only the packed file is left to attach. The quotes
    // keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("gzip -9 -f '" + plain + "'").c_str()), 0);
    ASSERT_EQ(tape_image_attach(1, (plain + ".gz").c_str()), 0);
    command(1);
    receive();
    EXPECT_EQ(bytes_t(&mem_ram[0x0801], &mem_ram[0x0801 + 500]), entries[0].data);
    EXPECT_EQ(mem_ram[0x90], 0x40);
}

// Without the virtual devices a T64 image cannot load (its traps are off): the log says
// so once, at the first such attach of the run.
TEST_F(TapeMachine, T64WithoutVirtualDevicesSaysSoOnce) {
    std::vector<t64_entry_t> entries(1);
    entries[0].name = "QUIET";
    entries[0].data = pattern(20);
    const std::string t64 = attach("q.t64", t64_file(entries));
    const std::string warning = "T64 images load through the tape traps, which need the "
                                "virtual devices: use \"-virtualdev\"";
    {
        sched_logcapture_s log;
        ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
        EXPECT_FALSE(log.contains(warning)) << "virtual devices on";
    }
    // The warning is counted over the whole run, so a test placed before this one must not attach
    // a T64 image with the virtual devices off, or the message would already be spent.
    ASSERT_EQ(resources_set_value("VirtualDevices", 0), 0);
    sched_logcapture_s log;
    ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
    ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
    // Switched back on before the text checks, because a failing ASSERT_NE would end the test and
    // leave the tests after it without traps.
    ASSERT_EQ(resources_set_value("VirtualDevices", 1), 0);
    const std::string text = log.text();
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    // Searches again from one character past the first hit; finding nothing proves that two
    // attaches gave one message.
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
}

TEST_F(TapeMachine, TapImageTakesTheTrapsAway) {
    const std::string tap = attach("a.tap", tap_file(cbm_program(0x0801, pattern(20), "X")));
    ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
    EXPECT_EQ(tape_tap_attched(), 1);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0xf72f - 0xe000], 0x20);
    EXPECT_EQ(c64memrom_kernal64_trap_rom[0xf8a1 - 0xe000], 0x20);
    // The Kernal's own routine runs: the buffer stays as it was.
    mem_ram[BUFFER] = 0x77;
    command(1);
    EXPECT_EQ(mem_ram[BUFFER], 0x77);
    EXPECT_EQ(tape_image_detach(1), 0);
    // Detaching is enough to bring the traps back; no T64 image has to be attached for it.
    EXPECT_TRUE(traps_installed());
    EXPECT_EQ(tape_tap_attched(), 0);
    // A file that is no tape leaves the unit as it was.
    ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
    EXPECT_EQ(tape_image_attach(1, attach("junk.tap", bytes_t(100, 0x55)).c_str()), -1);
    EXPECT_EQ(tape_tap_attched(), 1);
}

// The FLAG interrupts a 6510 program timestamps come at the recorded distances.
TEST_F(TapeMachine, FlagInterruptsFollowTheRecordedPulses) {
    bytes_t pulses;
    for (int i = 0; i < 80; i++) {
        // The values run from 0x20 to 0xef, for example 0x20 for i = 0 and 0x2e for i = 6 (222 mod
        // 208 = 14). None is 0, which in a TAP file starts a longer record instead of being a
        // pulse.
        pulses.push_back(static_cast<BYTE>(0x20 + (i * 37) % 0xd0));
    }
    ASSERT_EQ(tape_image_attach(1, attach("flux.tap", tap_file(pulses)).c_str()), 0);
    datasette_control(DATASETTE_CONTROL_START);
    command(3);
    // 2100 cycles for each pulse is more than the longest one takes: 239 * 8 + 1 = 1913.
    machine_testenv_run(32000 + 80 * 2100 + 10000);
    // Address $07 counts the timestamps. It takes 81 of them to bound 80 intervals.
    ASSERT_EQ(mem_ram[0x07], pulses.size() + 1);

    // The timer at the low byte's read; the high byte, read 4 cycles later, may have
    // counted down once more.
    auto stamp = [](size_t k) {
        const int lo = mem_ram[0x1000 + 2 * k];
        // If the low byte was read as 2 from $1202, the timer is at $11fe four cycles later and
        // the high byte reads $11; adding 1 gives back $12. The mask covers the wrap from $0002 to
        // $fffe, where $ff + 1 must become $00.
        const int hi = (mem_ram[0x1001 + 2 * k] + (lo < 4 ? 1 : 0)) & 0xff;
        return static_cast<long>(lo | (hi << 8));
    };
    // The timer counts down; an interrupt waits at most for the loop's 3-cycle jump to end.
    // Summed up, the intervals never drift from the recording.
    long expected = 0;
    long elapsed = 0;
    for (size_t k = 1; k <= pulses.size(); k++) {
        expected += 8 * pulses[k - 1] + 1; // the factory speed tuning adds one cycle
        // Earlier minus later, since the timer counts down, and the mask carries the difference
        // across zero: $0010 followed by $ff0f gives 257, which is what a pulse of 0x20 should
        // last (8 * 32 + 1).
        elapsed += (stamp(k - 1) - stamp(k)) & 0xffff;
        EXPECT_LE(std::labs(elapsed - expected), 2) << "pulse " << k;
    }
    // The tape has ended: the deck stopped itself.
    const tap_t *tap = static_cast<const tap_t *>(tape_image_dev1->data);
    EXPECT_EQ(tap->mode, DATASETTE_MODE_STOP);
    // The position counts from the first pulse after the TAP header, so at the end it equals the
    // number of one-byte pulses.
    EXPECT_EQ(tap->current_file_seek_position, static_cast<long>(pulses.size()));
    // Back to the command loop.
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    machine_testenv_run(20000);
}

// Looks the deck's alarm up by name among the CPU's pending alarms. The result has a meaning only
// when pending comes back true; the 0 returned otherwise is not a clock value.
CLOCK datasette_alarm_clk(bool *pending) {
    for (unsigned int i = 0; i < maincpu_alarm_context->num_pending_alarms; i++) {
        const pending_alarms_t &p = maincpu_alarm_context->pending_alarms[i];
        if (std::strcmp(p.alarm->name, "Datasette") == 0) {
            *pending = true;
            return p.clk;
        }
    }
    *pending = false;
    return 0;
}

TEST_F(TapeMachine, SnapshotKeepsTheTapeAndTheDeck) {
    bytes_t pulses(3000, 0x30);
    const std::string tap = attach("snap.tap", tap_file(pulses));
    ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
    // An earlier test may have left the motor in either state; off and then on gives the same
    // starting point each time.
    datasette_set_motor(0);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_START);
    // A pulse of 0x30 lasts 0x30 * 8 + 1 = 385 cycles, so this runs at most about 1000 of the 3000
    // pulses and the snapshot is taken in the middle of playing.
    machine_testenv_run(32000 + 1000 * 385);
    tap_t *t = static_cast<tap_t *>(tape_image_dev1->data);
    const long position = t->current_file_seek_position;
    const long cycles = t->cycle_counter;
    const int counter = t->counter;
    ASSERT_GT(position, 900);
    bool pending = false;
    const CLOCK alarm_clk = datasette_alarm_clk(&pending);
    ASSERT_TRUE(pending);

    const char *cwd_before = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir->path.c_str()), 0);
    const std::string snap = dir->file("tape.zsn");
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // The 1 stores the tape image itself in the snapshot, which is why reading it back attaches a
    // different file from the original.
    ASSERT_EQ(tape_snapshot_write_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Move the deck on and stop it; the snapshot puts it back.
    datasette_control(DATASETTE_CONTROL_STOP);
    t->current_file_seek_position = 10;
    t->cycle_counter = 5;
    t->counter = 999;
    BYTE major, minor;
    s = snapshot_open(snap.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tape_snapshot_read_module(s), 0);
    snapshot_close(s);

    // The image came from the snapshot into a temporary file of its own.
    const std::string attached = tape_get_file_name();
    EXPECT_NE(attached, tap);
    EXPECT_TRUE(util_file_exists(attached.c_str()));
    // Reading the snapshot has replaced the attached image, so the tap_t must be fetched again;
    // the earlier pointer belongs to the old image.
    t = static_cast<tap_t *>(tape_image_dev1->data);
    EXPECT_EQ(t->current_file_seek_position, position);
    EXPECT_EQ(t->cycle_counter, cycles);
    EXPECT_EQ(t->counter, counter);
    EXPECT_EQ(t->mode, DATASETTE_MODE_PLAY);
    const CLOCK restored = datasette_alarm_clk(&pending);
    EXPECT_TRUE(pending);
    // The machine did not run between writing and reading, so the alarm must return at exactly the
    // same absolute clock.
    EXPECT_EQ(restored, alarm_clk);
    // It plays on from there.
    machine_testenv_run(385 * 10);
    EXPECT_GT(t->current_file_seek_position, position);
    // Detaching removes the temporary file.
    tape_image_detach_internal(1);
    EXPECT_FALSE(util_file_exists(attached.c_str()));
    ASSERT_EQ(chdir(cwd_before), 0);
    std::free(const_cast<char *>(cwd_before));
}

TEST_F(TapeMachine, SnapshotOfAnotherTapeTypeIsRefused) {
    ASSERT_EQ(tape_image_attach(1, attach("k.tap", tap_file(bytes_t(100, 0x30))).c_str()), 0);
    const std::string snap = dir->file("kind.zsn");
    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // With 0 the image stays out of the snapshot, so reading it back depends on the tape that is
    // attached at that moment. That is a T64 by then, while the module describes a TAP.
    ASSERT_EQ(tape_snapshot_write_module(s, 0), 0);
    snapshot_close(s);

    std::vector<t64_entry_t> entries(1);
    entries[0].name = "T";
    entries[0].data = pattern(10);
    ASSERT_EQ(tape_image_attach(1, attach("k.t64", t64_file(entries)).c_str()), 0);
    sched_logcapture_s log;
    BYTE major, minor;
    s = snapshot_open(snap.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tape_snapshot_read_module(s), -1);
    snapshot_close(s);
    EXPECT_NE(log.text().find("No tape image attached or type not correct."), std::string::npos);
}

// Hand-made modules with values the deck cannot reach are refused.
TEST_F(TapeMachine, SnapshotValuesOutOfRangeAreRefused) {
    const bytes_t pulses(100, 0x30);
    // Each row spoils one value and keeps the others at 10, 1, 100 and 0, so a refusal can be put
    // down to the value named in the row. Position 101 is one past the end of the 100-pulse tape.
    const struct {
        const char *what;
        DWORD position;
        DWORD mode;
        DWORD alarm_offset; // from the current clock
        BYTE tapimage_length_delta;
    } cases[] = {
        {"mode", 10, 9, 100, 0},
        {"position", 101, 1, 100, 0},
        {"alarm clock", 10, 1, 0x10000000, 0},
        {"image length", 10, 1, 100, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tap = attach("r.tap", tap_file(pulses));
        ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
        const std::string snap = dir->file("range.zsn");
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        // Only the image length case writes a TAPIMAGE module. It announces one byte more than it
        // holds; the other cases use the attached tape.
        if (c.tapimage_length_delta) {
            snapshot_module_t *m = snapshot_module_create(s, "TAPIMAGE", 1, 0);
            const bytes_t file = tap_file(pulses);
            snapshot_module_write_dword(m,
                                        static_cast<DWORD>(file.size() + c.tapimage_length_delta));
            snapshot_module_write_byte_array(m, file.data(),
                                             static_cast<unsigned int>(file.size()));
            snapshot_module_close(m);
        }
        snapshot_module_t *m = snapshot_module_create(s, "TAPE", 1, 0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, TAPE_TYPE_TAP);
        // Entries 1 and 2 only keep the places of the two single bytes written by hand below; the
        // loop resumes at entry 3, the position, and entry 8 is the mode. The modules have no
        // field names, so the order and width of each write must match what the reader expects.
        const DWORD fields[] = {100, 0, 0, c.position, 20, 0, 0, 0, c.mode, 0, 0};
        snapshot_module_write_dword(m, fields[0]);
        snapshot_module_write_byte(m, 1); // version
        snapshot_module_write_byte(m, 0); // system
        for (size_t i = 3; i < sizeof fields / sizeof fields[0]; i++) {
            snapshot_module_write_dword(m, fields[i]);
        }
        snapshot_module_close(m);
        m = snapshot_module_create(s, "DATASETTE", 1, 0);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_byte(m, 1);
        // The alarm is stored as an absolute clock, hence the sum: 100 cycles ahead is plausible,
        // 0x10000000 (about 268 million) is not.
        snapshot_module_write_dword(m, maincpu_clk + c.alarm_offset);
        for (int i = 0; i < 2; i++) {
            snapshot_module_write_dword(m, 0);
        }
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_dword(m, 20000);
        snapshot_module_write_dword(m, 1);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_dword(m, 0);
        snapshot_module_close(m);
        snapshot_close(s);

        sched_logcapture_s log;
        BYTE major, minor;
        s = snapshot_open(snap.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(tape_snapshot_read_module(s), -1);
        snapshot_close(s);
        EXPECT_NE(log.text(), "");
        // The deck is stopped, the image itself untouched.
        if (tape_tap_attched()) {
            EXPECT_EQ(static_cast<const tap_t *>(tape_image_dev1->data)->mode, DATASETTE_MODE_STOP);
        }
        bool pending = true;
        datasette_alarm_clk(&pending);
        // A leftover alarm would go on driving a deck that is meant to be stopped.
        EXPECT_FALSE(pending);
        // Detached before the file is measured, so the size check also covers anything written
        // while the image is closed.
        tape_image_detach_internal(1);
        FILE *f = std::fopen(tap.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0, SEEK_END);
        EXPECT_EQ(std::ftell(f), static_cast<long>(tap_file(pulses).size()));
        std::fclose(f);
    }
}

} // namespace
