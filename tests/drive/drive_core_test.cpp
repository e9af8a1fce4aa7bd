// The true drive core on a started machine: a 1541 and a 1571 running small DOS ROMs
// built here, the clock catch-up, the CPU hooks, the head, the GCR disk made from a
// D64, the VIA2 mechanics, the write-protect windows and writing tracks back.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive_testenv.h"
#include "gcr.h"
#include "lib.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// A 1541 DOS stand-in: reset at $C000 sets the stack and enters the idle loop
// $EBFF: JMP $EC9B / $EC9B: JMP $EBFF; IRQ and NMI return at once.
bytes_t dos_rom(size_t size) {
    // Bytes not set below are $EA, the NOP opcode.
    bytes_t rom(size, 0xea);
    // The code always sits in the last 16K. A 16K ROM has $C000 at offset 0, a 32K ROM at offset
    // 0x4000, below which there are only NOPs.
    const size_t base = size - 0x4000; // $C000
    auto at = [&](unsigned int addr) -> BYTE & { return rom[base + (addr - 0xc000)]; };
    // SEI, LDX #$FF, TXS, JMP $EBFF. Its first byte, $78, is also what the memory map test looks
    // for at $C000 and at the ROM's mirror.
    const BYTE reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0xff, 0xeb};
    for (size_t i = 0; i < sizeof(reset); i++) {
        at(0xc000 + static_cast<unsigned int>(i)) = reset[i];
    }
    at(0xc100) = 0x40; // RTI
    at(0xebff) = 0x4c;
    at(0xec00) = 0x9b;
    at(0xec01) = 0xec;
    at(0xec9b) = 0x4c;
    at(0xec9c) = 0xff;
    at(0xec9d) = 0xeb;
    // Four different marker values at the places that the idle method patches. With the NOP fill
    // left there, a patch to $EA could not be seen and a wrong restore would go unnoticed.
    at(0xeae4) = 0x11;
    at(0xeae5) = 0x22;
    at(0xeae8) = 0x33;
    at(0xeae9) = 0x44;
    // The vectors, low byte first: NMI and IRQ/BRK go to the RTI at $C100, reset goes to $C000.
    at(0xfffa) = 0x00;
    at(0xfffb) = 0xc1;
    at(0xfffc) = 0x00;
    at(0xfffd) = 0xc0;
    at(0xfffe) = 0x00;
    at(0xffff) = 0xc1;
    return rom;
}

const std::string &sys_dir = drive_testenv_sys_dir;

::testing::Environment *const drive_env = ::testing::AddGlobalTestEnvironment(
    new drive_testenv_machine_s({{"dos1541", dos_rom(0x4000)}, {"dos1571", dos_rom(0x8000)}}));

drive_context_t *unit8() {
    // The contexts are indexed from 0, so unit 8 is entry 0 and unit 11 is entry 3.
    return drive_context[0];
}

// Runs the drive for `main_cycles` C64 cycles from where it stands.
void run_drive(drive_context_t *drv, CLOCK main_cycles) {
    // The main clock has to move first: drivecpu_execute takes an absolute clock, not a count of
    // cycles, and runs the drive up to it.
    maincpu_clk += main_cycles;
    drivecpu_execute(drv, maincpu_clk);
}

// Puts `code` at $0300 and starts the CPU there.
void start_code(drive_context_t *drv, const bytes_t &code, unsigned int at = 0x0300) {
    // If the reset were still pending at the jump, it would be served on the next run and send the
    // CPU to the ROM instead of to the code.
    run_drive(drv, 100); // serves a pending reset
    std::memcpy(drv->cpud->drive_ram + at, code.data(), code.size());
    // A jam left by an earlier program would otherwise keep the CPU from running the new one.
    drv->cpu->cpu.jammed = false;
    drivecpu_jump(drv, at);
}

// A fresh 1541 on unit 8: type, idle method, head on track 18, no disk.
void fresh_1541(unsigned int type = DRIVE_TYPE_1541, int idle = DRIVE_IDLE_NO_IDLE) {
    // All tests share one machine, so each starts by bringing unit 8 back to a known state. The
    // reset requested here is only served on the next run, which is why many tests first run the
    // drive for a few cycles.
    drive_t *d = unit8()->drive;
    if (d->image != nullptr) {
        drive_image_detach(d->image, 8);
    }
    ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(type)), 0);
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", idle), 0);
    // Clocks left from an earlier attach or detach would keep their time windows open, and these
    // change the write-protect sense and hide SYNC marks.
    d->attach_clk = d->detach_clk = d->attach_detach_clk = 0;
    // Tests that try other machine clocks change the global sync factor. This sets the PAL rate
    // again.
    drive_set_machine_parameter(985248);
    drivecpu_reset(unit8());
    // A fraction left over from the last test would shift the exact cycle counts that the sync
    // tests expect.
    unit8()->cpu->cycle_accum = 0;
}

// A D64 file: 35 (or 40) tracks, the disk ID "ZM" in the BAM, each block's first two
// bytes its track and sector, and optionally error bytes.
std::string write_d64(const std::string &name, unsigned int tracks = 35,
                      const bytes_t &errors = {}) {
    // The sector count depends on the track, so the blocks are counted first: 683 for 35 tracks,
    // 768 for 40, 802 for 42.
    unsigned int blocks = 0;
    for (unsigned int t = 1; t <= tracks; t++) {
        blocks += disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t);
    }
    bytes_t image(blocks * 256, 0);
    unsigned int index = 0;
    for (unsigned int t = 1; t <= tracks; t++) {
        for (unsigned int s = 0; s < disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            image[index * 256] = static_cast<BYTE>(t);
            image[index * 256 + 1] = static_cast<BYTE>(s);
            index++;
        }
    }
    // Tracks 1 to 17 have 21 sectors each, so track 18 sector 0 is block 17 * 21 = 357. The two ID
    // characters are at $A2 and $A3 of it.
    image[357 * 256 + 0xa2] = 'Z';
    image[357 * 256 + 0xa3] = 'M';
    // The error bytes follow the last block, one for each block in the same order.
    image.insert(image.end(), errors.begin(), errors.end());
    const std::string path = sys_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    return path;
}

// An opened image for the length of a scope. An attached drive keeps the address of the image
// member, so the object must stay where it is until the detach. The open can fail, and the tests
// look at the open flag where that matters.
struct test_image_s {
    disk_image_t image{};
    bool open = false;
    test_image_s(const std::string &path, unsigned int read_only = 0) {
        image.device = DISK_IMAGE_DEVICE_FS;
        disk_image_media_create(&image);
        image.read_only = read_only;
        disk_image_name_set(&image, lib_stralloc(path.c_str()));
        open = disk_image_open(&image) == 0;
    }
    ~test_image_s() {
        // Detaching comes before closing, because the detach writes a changed track back into the
        // image and needs it open. A test that has detached the image itself leaves nothing to do
        // here.
        if (unit8()->drive->image == &image) {
            drive_image_detach(&image, 8);
        }
        if (open) {
            disk_image_close(&image);
        }
        // The media data was created before the open was tried, so it is released even if the open
        // failed.
        disk_image_media_destroy(&image);
    }
};

// The 8 header bytes decoded from the 10 GCR bytes at p.
bytes_t decode_header(const BYTE *p) {
    // Five GCR bytes hold four plain ones, so two groups make up the header: $08, checksum,
    // sector, track, second ID character, first ID character and two more bytes. The checksum is
    // the XOR of the four bytes after it.
    bytes_t out(8);
    gcr_convert_GCR_to_4bytes(p, out.data());
    gcr_convert_GCR_to_4bytes(p + 5, out.data() + 4);
    return out;
}

// --- clock conversion and catch-up ---

TEST(DriveSync, FactorFromTheMachineClock) {
    // The factor is the number of 1 MHz drive cycles per machine cycle in 16.16 fixed point,
    // rounded down: 65536 * 1000000 / 985248 = 66517.26, stored as 66517.
    struct {
        long cps;
        unsigned int factor;
    } cases[] = {{985248, 66517}, {1022730, 64079}};
    for (const auto &c : cases) {
        drive_set_machine_parameter(c.cps);
        EXPECT_EQ(sync_factor, c.factor);
        EXPECT_EQ(unit8()->cpud->clk_conv_table[4096], (4096UL * c.factor) >> 16);
    }
    // The PAL rate is set again for the tests that follow. For 4096 cycles, 4096 * 66517 / 65536 =
    // 4157.3125: the first table holds the whole 4157 and the second the fraction, 0.3125 * 65536
    // = 20480.
    drive_set_machine_parameter(985248);
    EXPECT_EQ(unit8()->cpud->clk_conv_table[4096], 4157UL);
    EXPECT_EQ(unit8()->cpud->clk_mod_table[4096], 20480UL);
}

TEST(DriveSync, CatchUpRunsWholeInstructionsAndCarriesTheFraction) {
    fresh_1541();
    drive_context_t *drv = unit8();
    run_drive(drv, 4096);
    // An instruction is never cut short, so the drive may pass the slice's end, but by fewer than
    // 7 cycles. The bounds are absolute and so rely on the drive clock starting at zero after the
    // reset.
    EXPECT_GE(*drv->clk_ptr, 4157U);
    EXPECT_LT(*drv->clk_ptr, 4157U + 7);
    EXPECT_EQ(drv->cpu->cycle_accum, 20480U);
    // Each slice leaves 20480/65536 of a cycle. Sixteen of them add up to 327680, exactly 5 *
    // 65536, so five extra cycles are run and the fraction returns to zero.
    for (int i = 1; i < 16; i++) {
        run_drive(drv, 4096);
    }
    // 16 slices: 16 x 4157 cycles and five more from the fraction.
    EXPECT_GE(*drv->clk_ptr, 16U * 4157 + 5);
    EXPECT_LT(*drv->clk_ptr, 16U * 4157 + 5 + 7);
    EXPECT_EQ(drv->cpu->cycle_accum, 0U);
    // A catch-up to a clock not after the last one runs nothing.
    const CLOCK before = *drv->clk_ptr;
    // The drive does not run, but last_clk still follows the requested clock, even backwards. The
    // next catch-up therefore counts its span from the earlier clock.
    drivecpu_execute(drv, drv->cpu->last_clk - 10);
    EXPECT_EQ(*drv->clk_ptr, before);
    EXPECT_EQ(drv->cpu->last_clk, maincpu_clk - 10);
}

TEST(DriveSync, OneEmulatedSecond) {
    struct {
        long cps;
        int mhz;
    } cases[] = {{985248, 1}, {1022730, 1}, {985248, 2}, {1022730, 2}};
    for (const auto &c : cases) {
        fresh_1541();
        drive_context_t *drv = unit8();
        drv->drive->clock_frequency = c.mhz;
        drive_set_machine_parameter(c.cps);
        // The reset is served before the start is noted, so its cycles do not count in the
        // measured second.
        run_drive(drv, 100);
        const CLOCK start = *drv->clk_ptr;
        // The expected count comes from the rounded factor, not from the nominal megahertz: 985248
        // * 66517 / 65536 gives 999996 cycles, and twice that before rounding at 2 MHz. The
        // product is about 6.5e10 and needs the 64-bit type.
        const unsigned long long expect = static_cast<unsigned long long>(c.cps) * sync_factor *
                                          static_cast<unsigned int>(c.mhz) / 65536;
        // Slices of 1000 cycles, with a shorter last one (248 cycles at 985248), so that the
        // fraction is carried across about a thousand catch-ups. An error that builds up per slice
        // would exceed the tolerance.
        for (long done = 0; done < c.cps; done += 1000) {
            run_drive(drv, static_cast<CLOCK>(std::min(1000L, c.cps - done)));
        }
        const long long got = static_cast<long long>(*drv->clk_ptr - start);
        // The tolerance covers the unfinished instruction at either end of the measurement and the
        // rounding, not a lasting drift.
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expect), 8.0)
            << c.cps << " at " << c.mhz << " MHz";
        // The frequency is put back before the parameters are set again, so that later tests find
        // a 1 MHz drive.
        drv->drive->clock_frequency = 1;
        drive_set_machine_parameter(985248);
    }
}

TEST(DriveSync, SkippingCyclesAfterALongPause) {
    fresh_1541();
    drive_context_t *drv = unit8();
    sched_logcapture_s log;
    *drv->clk_ptr = 934640;
    // A pause of 16777216 cycles, about 17 seconds at the PAL rate. Instead of replaying it, the
    // drive marks the time as passed: last_clk reaches the main clock while the drive's own clock
    // stays where it was.
    maincpu_clk += 0x1000000;
    drivecpu_execute(drv, maincpu_clk);
    EXPECT_NE(log.text().find("Skipping cycles."), std::string::npos);
    EXPECT_EQ(drv->cpu->last_clk, maincpu_clk);
    EXPECT_EQ(*drv->clk_ptr, 934640U);
}

// Spans on both sides of the tables' range (one slice up to 0x1000 cycles, more slices
// beyond): the slice's end moves by the whole drive cycles of the span and its fraction,
// as one product would give them.
TEST(DriveSync, SpansOnBothSidesOfOneSlice) {
    // 0x1000 is the longest span that one slice takes, 0x1001 the shortest that needs two, and
    // 0x5432 takes five full slices and a rest of 1074 cycles.
    for (CLOCK n : {1u, 2u, 0xfffu, 0x1000u, 0x1001u, 0x2000u, 0x2001u, 0x5432u}) {
        fresh_1541();
        drive_context_t *drv = unit8();
        run_drive(drv, 100);
        const CLOCK end = drv->cpu->stop_clk;
        // For example, the 100 cycles above leave a fraction of 100 * 66517 % 65536 = 32564. One
        // more cycle makes it 32564 + 66517 = 99081, so the end moves by 1 and 33545 stays as the
        // new fraction.
        const uint64_t fraction = drv->cpu->cycle_accum + uint64_t{n} * sync_factor;
        run_drive(drv, n);
        EXPECT_EQ(drv->cpu->stop_clk, end + static_cast<CLOCK>(fraction >> 16)) << n;
        EXPECT_EQ(drv->cpu->cycle_accum, fraction & 0xffff) << n;
        EXPECT_EQ(drv->cpu->last_clk, maincpu_clk) << n;
        EXPECT_GE(*drv->clk_ptr, drv->cpu->stop_clk) << n;
        // The cycles run past the slice's end are kept, so that the next catch-up can take them
        // into account.
        EXPECT_EQ(drv->cpu->last_exc_cycles, *drv->clk_ptr - drv->cpu->stop_clk) << n;
    }
}

// The main clock's lag since the last catch-up decides the wake-up, whatever clock the
// catch-up is asked for: one cycle short of 0x1000000 the span runs, at 0x1000000 the
// drive skips the cycles and runs nothing.
TEST(DriveSync, WakeUpByTheMainClocksLag) {
    struct {
        CLOCK lag;
        bool skips;
    } cases[] = {{0xffffff, false}, {0x1000000, true}};
    for (const auto &c : cases) {
        fresh_1541();
        drive_context_t *drv = unit8();
        run_drive(drv, 100);
        *drv->clk_ptr = 934640;
        // The drive clock was just moved by hand, so the overrun noted by the last catch-up no
        // longer belongs to it.
        drv->cpu->last_exc_cycles = 0;
        const CLOCK last = drv->cpu->last_clk;
        sched_logcapture_s log;
        // The main clock is set far ahead while the catch-up is asked for five cycles only. This
        // separates the two clocks, and the case that does not skip stays short instead of running
        // 16 million cycles.
        maincpu_clk = last + c.lag;
        drivecpu_execute(drv, last + 5);
        EXPECT_EQ(log.text().find("Skipping cycles.") != std::string::npos, c.skips) << c.lag;
        EXPECT_EQ(drv->cpu->last_clk, last + 5) << c.lag;
        EXPECT_EQ(*drv->clk_ptr > 934640, !c.skips) << c.lag;
        // The main clock goes back to where the drive stands. Otherwise the next round would begin
        // with a huge lag and log a skip of its own.
        maincpu_clk = last + 5;
    }
}

// The catch-up of all units runs the enabled ones, units 9 to 11 also without unit 8,
// and follows each switch of a type and of true drive emulation.
TEST(DriveSync, CatchUpOfAllUnitsRunsTheEnabledOnes) {
    // The rows cover unit 8 alone, units without unit 8, and all four. The last row repeats the
    // first, so the switch back to unit 8 alone is tested as well, and it is the state left for
    // later tests.
    const std::vector<std::array<bool, DRIVE_NUM>> rows = {
        {true, false, false, false}, {false, true, false, false}, {false, false, true, true},
        {true, true, true, true},    {false, false, false, true}, {true, false, false, false}};
    auto use = [](const std::array<bool, DRIVE_NUM> &on) {
        for (unsigned int i = 0; i < DRIVE_NUM; i++) {
            const std::string name = "Drive" + std::to_string(i + 8) + "Type";
            // A failed assertion in a lambda leaves only the lambda, so the test itself goes on
            // with the next step.
            ASSERT_EQ(resources_set_value(name.c_str(), on[i] ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE),
                      0);
        }
    };
    // Tells for each unit whether its clock moved during one catch-up of all units. It compares
    // before and after, so a unit that is switched off shows up as unchanged whatever its clock
    // holds.
    auto ran = [](CLOCK cycles) {
        std::array<CLOCK, DRIVE_NUM> before;
        for (unsigned int i = 0; i < DRIVE_NUM; i++) {
            before[i] = drive_clk[i];
        }
        maincpu_clk += cycles;
        drivecpu_execute_all(maincpu_clk);
        std::array<bool, DRIVE_NUM> out;
        for (unsigned int i = 0; i < DRIVE_NUM; i++) {
            out[i] = drive_clk[i] != before[i];
        }
        return out;
    };
    for (size_t r = 0; r < rows.size(); r++) {
        use(rows[r]);
        ran(100); // serves the resets of the units just switched on
        EXPECT_EQ(ran(1000), rows[r]) << "row " << r;
        ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
        // The extra parentheses keep the comma of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ(ran(1000), (std::array<bool, DRIVE_NUM>{})) << "row " << r << ", emulation off";
        ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
        ran(100);
        EXPECT_EQ(ran(1000), rows[r]) << "row " << r << ", emulation on again";
    }
    // Unit 8 alone stays on, even if an assertion stopped one of the switches above.
    use(rows.back());
}

// --- the interpreter's drive hooks ---

TEST(DriveCpu, IdleTrapJumpsToTheLoopAndTheClockAhead) {
    fresh_1541(DRIVE_TYPE_1541, DRIVE_IDLE_TRAP_IDLE);
    drive_context_t *drv = unit8();
    // The trap is the opcode $00 (BRK) in place of the JMP at $EC9B. The rom array starts at
    // $8000, hence the subtraction.
    EXPECT_EQ(drv->drive->rom[0xec9b - 0x8000], 0x00);
    run_drive(drv, 100);
    drivecpu_jump(drv, 0xec9b);
    // The trap skips only up to the end of the slice, so a single step needs an end that lies
    // ahead.
    drv->cpu->stop_clk = *drv->clk_ptr + 1000;
    drivecpu_step(drv);
    EXPECT_EQ(drv->cpu->reg_pc, 0xebffU);
    // The clock stops at whichever comes first, the slice's end or the next pending alarm.
    // Skipping past an alarm would make it fire late.
    EXPECT_EQ(*drv->clk_ptr,
              std::min<CLOCK>(drv->cpu->stop_clk, drv->cpu->alarm_context->next_pending_alarm_clk));
}

// In a catch-up the trap's skip reaches the running instructions: each catch-up ends on
// the idle loop at its slice's end, not some instructions past it.
TEST(DriveCpu, IdleTrapInACatchUpSkipsToTheSliceEnd) {
    fresh_1541(DRIVE_TYPE_1541, DRIVE_IDLE_TRAP_IDLE);
    drive_context_t *drv = unit8();
    run_drive(drv, 100);
    // The CPU starts on the trap. The ROM's JMP at $EBFF leads back to it, so each later slice
    // meets the trap again.
    drivecpu_jump(drv, 0xec9b);
    for (int slice = 0; slice < 3; slice++) {
        run_drive(drv, 1000);
        // Exact equality is the point here: ordinary instructions may run a few cycles past the
        // end, while the trap sets the clock to the end itself.
        EXPECT_EQ(*drv->clk_ptr, drv->cpu->stop_clk) << "slice " << slice;
        EXPECT_EQ(drv->cpu->reg_pc, 0xebffU) << "slice " << slice;
    }
}

TEST(DriveCpu, IdleMethodPatchesAndRestoresFiveRomBytes) {
    fresh_1541(DRIVE_TYPE_1541, DRIVE_IDLE_TRAP_IDLE);
    // The bytes are patched in place, so this pointer stays valid while the method changes.
    const BYTE *rom = unit8()->drive->rom;
    struct {
        unsigned int addr;
        BYTE original, patched;
    } cases[] = {{0xeae4, 0x11, 0xea},
                 {0xeae5, 0x22, 0xea},
                 {0xeae8, 0x33, 0xea},
                 {0xeae9, 0x44, 0xea},
                 {0xec9b, 0x4c, 0x00}};
    for (const auto &c : cases) {
        EXPECT_EQ(rom[c.addr - 0x8000], c.patched);
    }
    // Method 0 has to bring back each original byte. The markers all differ, so a byte restored
    // from the wrong place would be seen.
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
    for (const auto &c : cases) {
        EXPECT_EQ(rom[c.addr - 0x8000], c.original) << std::hex << c.addr;
    }
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 2), 0);
    for (const auto &c : cases) {
        EXPECT_EQ(rom[c.addr - 0x8000], c.patched);
    }
    // A number outside the known methods is refused and not clamped.
    EXPECT_EQ(resources_set_value("Drive8IdleMethod", 3), -1);
}

TEST(DriveCpu, OrdinaryBrkInRam) {
    fresh_1541();
    drive_context_t *drv = unit8();
    // The same opcode as the idle trap, but in RAM at $0234: it has to act as a normal BRK.
    start_code(drv, {0x00, 0x00}, 0x0234);
    drv->cpu->cpu.sp = 0xff;
    drv->cpu->stop_clk = *drv->clk_ptr + 100;
    drivecpu_step(drv);
    EXPECT_EQ(drv->cpu->reg_pc, 0xc100U);
    // BRK pushes its own address plus 2, so $0234 gives $0236, with the high byte at $01FF and the
    // low byte at $01FE. The program counter then comes from the IRQ vector, which points to $C100
    // in this ROM.
    EXPECT_EQ(drv->cpud->drive_ram[0x1ff], 0x02);
    EXPECT_EQ(drv->cpud->drive_ram[0x1fe], 0x36);
}

TEST(DriveCpu, VFlagInstructionsAndTheByteReadyLatch) {
    fresh_1541();
    drive_context_t *drv = unit8();
    drive_t *d = drv->drive;
    // Every instruction that writes V clears the latch, whatever the motor does.
    const bytes_t writers[] = {{0xb8},       {0x69, 0x00}, {0xe9, 0x00}, {0xeb, 0x00},
                               {0x24, 0x10}, {0x6b, 0x00}, {0x67, 0x10}, {0xe7, 0x10}};
    // CLV, ADC, SBC, the undocumented SBC at $EB, BIT, ARR, RRA and ISC. An instruction that sets
    // V itself has to drop a waiting byte ready, or the old event would set V again afterwards.
    for (const bytes_t &op : writers) {
        start_code(drv, op);
        d->byte_ready_active = 0;
        d->byte_ready_edge = 1;
        drivecpu_step(drv);
        EXPECT_EQ(d->byte_ready_edge, 0U) << "opcode " << std::hex << int(op[0]);
    }
    // PHP with motor on, byte ready enabled and a byte ready pushes V set.
    start_code(drv, {0xb8, 0x08});
    // CLV runs with byte ready inactive, so V is clear for certain before PHP. If the pushed
    // status has V set, it can only come from the latch.
    d->byte_ready_active = 0;
    drivecpu_step(drv); // CLV
    d->byte_ready_active = 6;
    d->byte_ready_edge = 1;
    // With the stack pointer at $FF the status lands at $01FF, where bit 6 ($40) is V.
    drv->cpu->cpu.sp = 0xff;
    drivecpu_step(drv); // PHP
    EXPECT_TRUE(drv->cpud->drive_ram[0x1ff] & 0x40);
    // PHP looks at the latch without using it up, so a later instruction still sees the byte
    // ready.
    EXPECT_EQ(d->byte_ready_edge, 1U);
    // With the motor off, BVS does not look at the latch: V keeps its value (clear).
    start_code(drv, {0xb8, 0x70, 0x10});
    d->byte_ready_active = 0;
    drivecpu_step(drv);
    // The latch is set after CLV, which would have cleared it. BVS is at $0301: not taken it leads
    // to $0303, taken it would lead to $0313.
    d->byte_ready_edge = 1;
    drivecpu_step(drv);
    EXPECT_EQ(drv->cpu->reg_pc, 0x0303U);
    d->byte_ready_active = 0;
}

TEST(DriveCpu, JamIsReportedOncePerJam) {
    fresh_1541();
    drive_context_t *drv = unit8();
    sched_logcapture_s log;
    start_code(drv, {0x02});
    // 2000 cycles are enough for the CPU to meet the jam many times over, if it were reported on
    // each attempt.
    run_drive(drv, 2000);
    const std::string text = log.text();
    const std::string line = "  1541 CPU: JAM at $0300  ";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // A second search from just behind the first hit shows that the line was logged once only.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
    EXPECT_EQ(drv->cpu->reg_pc, 0x0300U);
}

// --- types, head, maps ---

TEST(DriveCore, TypeRequestsOnThisMachine) {
    // Types that do not fit this machine's bus turn into a 1541. The setting and the drive's own
    // field are both checked, because the replacement has to reach the two of them.
    struct {
        unsigned int requested, got;
    } cases[] = {{8050, 1541}, {2031, 1541}, {1551, 1541}, {1571, 1571}, {1541, 1541}};
    for (const auto &c : cases) {
        ASSERT_EQ(resources_set_value("Drive8Type", c.requested), 0);
        int type = 0;
        resources_get_value("Drive8Type", &type);
        EXPECT_EQ(static_cast<unsigned int>(type), c.got) << c.requested;
        EXPECT_EQ(unit8()->drive->type, c.got);
    }
    // An unknown number fails the bus check and becomes the IEC default.
    ASSERT_EQ(resources_set_value("Drive8Type", 1234), 0);
    EXPECT_EQ(unit8()->drive->type, 1541U);
    EXPECT_EQ(iec_available_busses(), IEC_BUS_IEC);
}

TEST(DriveCore, TypeWithoutRomIsRefusedAtRunTime) {
    fresh_1541();
    sched_logcapture_s log;
    // The setting is accepted and keeps its value although the ROM is not there. The failure shows
    // only in the log and in the memory map, which does not change.
    ASSERT_EQ(resources_set_value("Drive8Type", 1573), 0);
    int type = 0;
    resources_get_value("Drive8Type", &type);
    EXPECT_EQ(type, 1573);
    EXPECT_NE(log.text().find("No ROM for drive type 1573"), std::string::npos);
    // The unit keeps the map of the type it had.
    EXPECT_EQ(unit8()->drive->rom_start, 0x8000);
    // Leaves a type that has a ROM, since the tests after this one run the drive.
    fresh_1541();
}

TEST(DriveCore, HeadClampsAndKeepsItsAngle) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    struct {
        unsigned int type;
        int half_track, expect;
    } cases[] = {{1541, 85, 84}, {1541, 84, 84},   {1541, 1, 2},    {1541, 0, 2},
                 {1541, -3, 2},  {1571, 141, 140}, {1571, 100, 100}};
    for (const auto &c : cases) {
        // The field is written directly, past the setting, so that only the head's limits change
        // and no ROM or map is switched. The head stays within half-tracks 2 to 84 on a 1541 and 2
        // to 140 on a 1571.
        d->type = c.type;
        drive_set_half_track(c.half_track, d);
        EXPECT_EQ(d->current_half_track, c.expect) << c.half_track;
        // A track has a usable length even with no disk in the drive, so code that divides by it
        // or wraps at it does not meet a zero.
        EXPECT_GE(d->GCR_current_track_size, 5000U);
    }
    d->type = DRIVE_TYPE_1541;
    drive_set_half_track(2, d); // track 1: 7692 bytes
    ASSERT_EQ(d->GCR_current_track_size, 7692U);
    // 3846 of 7692 bytes is half a turn. On the shorter track the same angle is 3125 of 6250.
    // Keeping the byte offset instead would turn the disk whenever the head moves.
    d->GCR_head_offset = 3846;
    drive_set_half_track(62, d); // track 31: 6250 bytes
    EXPECT_EQ(d->GCR_current_track_size, 6250U);
    EXPECT_EQ(d->GCR_head_offset, 3125U);
    // Half-track 71 on a 1571 is skipped.
    d->type = DRIVE_TYPE_1571;
    drive_set_half_track(70, d);
    // One step inwards from half-track 70 would reach 71, the gap between the two sides' tracks,
    // so the head stays at 70.
    drive_move_head(1, d);
    EXPECT_EQ(d->current_half_track, 70);
    fresh_1541();
}

TEST(DriveCore, MemoryMapOfThe1541) {
    fresh_1541();
    drive_context_t *drv = unit8();
    // The RAM cell shows up again at $2012 and $6012. Addresses with nothing behind them read as
    // their own high byte, as $0A00 gives $0A, and the 16K ROM at $C000 repeats at $8000.
    drive_store(drv, 0x0012, 0x5a);
    struct {
        WORD addr;
        BYTE expect;
    } cases[] = {{0x0012, 0x5a}, {0x2012, 0x5a}, {0x6012, 0x5a}, {0x0a00, 0x0a},
                 {0x1000, 0x10}, {0xc000, 0x78}, {0x8000, 0x78}};
    for (const auto &c : cases) {
        EXPECT_EQ(drive_read(drv, c.addr), c.expect) << std::hex << c.addr;
    }
    // Code in the RAM expansion at $8000 runs from it.
    ASSERT_EQ(resources_set_value("Drive8RAM8000", 1), 0);
    drive_store(drv, 0x8000, 0xe8); // INX
    drive_store(drv, 0x8001, 0x4c);
    drive_store(drv, 0x8002, 0x00);
    drive_store(drv, 0x8003, 0x80);
    // Serves the reset pending from fresh_1541, which would otherwise undo the jump.
    run_drive(drv, 10);
    drivecpu_jump(drv, 0x8000);
    drv->cpu->cpu.x = 0;
    // One step of INX from a cleared X. The ROM mirror holds SEI at this address, so X would stay
    // 0 if the CPU still fetched from the ROM.
    drivecpu_step(drv);
    EXPECT_EQ(drv->cpu->cpu.x, 1);
    ASSERT_EQ(resources_set_value("Drive8RAM8000", 0), 0);
    EXPECT_EQ(drive_read(drv, 0x8000), 0x78);
}

TEST(DriveCore, AutostartHandOver) {
    fresh_1541();
    drive_context_t *drv = unit8();
    const BYTE id[2] = {'Z', 'M'};
    // The ID goes to two places in zero page and so does the track, because the DOS keeps copies
    // of them. The checks below name each address.
    drive_set_disk_memory(id, 18, 1, drv);
    const BYTE *ram = drv->cpud->drive_ram;
    EXPECT_EQ(ram[0x12], 'Z');
    EXPECT_EQ(ram[0x16], 'Z');
    EXPECT_EQ(ram[0x13], 'M');
    EXPECT_EQ(ram[0x17], 'M');
    EXPECT_EQ(ram[0x18], 18);
    EXPECT_EQ(ram[0x22], 18);
    EXPECT_EQ(ram[0x19], 1);
    BYTE block[256];
    for (int i = 0; i < 256; i++) {
        block[i] = static_cast<BYTE>(i);
    }
    // Besides copying the block to the buffer at $0400, this moves the head to the track read:
    // track 20 is half-track 40.
    drive_set_last_read(20, 3, block, drv);
    EXPECT_EQ(drv->drive->current_half_track, 40);
    EXPECT_EQ(std::memcmp(ram + 0x400, block, 256), 0);
    // Back to track 18, where the disk tests expect the head.
    drive_set_half_track(36, drv->drive);
}

// --- the disk ---

TEST(DriveImage, Track18SectorsAreSpreadOverTheTrack) {
    fresh_1541();
    test_image_s img(write_d64("spread.d64"));
    ASSERT_TRUE(img.open);
    ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
    drive_t *d = unit8()->drive;
    EXPECT_EQ(d->diskID1, 'Z');
    EXPECT_EQ(d->diskID2, 'M');
    // Tracks are stored one after another in slots of the maximum size, counted from 0, so track
    // 18 is slot 17.
    const BYTE *track = d->gcr->data + 17 * GCR_MAX_TRACK_SIZE;
    EXPECT_EQ(d->gcr->track_size[17], 7142U);
    const unsigned int offsets[] = {0, 375, 751, 1127, 6390, 6766};
    for (unsigned int off : offsets) {
        // Recovers the sector from its offset by rounding off * 19 / 7142 up: 375 * 19 = 7125
        // gives 0 with a rest, so sector 1, and 7142 * 1 / 19 gives 375 again.
        const unsigned int s = off * 19 / 7142 + (off * 19 % 7142 ? 1 : 0);
        EXPECT_EQ(7142 * s / 19, off);
        // The first five bytes at each sector's start are the SYNC mark, and the header follows
        // them.
        const bytes_t h = decode_header(track + off + 5);
        EXPECT_EQ(h[0], 0x08);
        EXPECT_EQ(h[2], s);
        EXPECT_EQ(h[3], 18);
        EXPECT_EQ(h[4], 'M');
        EXPECT_EQ(h[5], 'Z');
    }
    EXPECT_EQ(d->GCR_current_track_size, 7142U);
    // Track 1: 21 sectors over 7692 bytes, built when the head gets there.
    drive_set_half_track(2, d);
    // Sector 20, the last of 21, starts at 7692 * 20 / 21 = 7325. Track 1 is the first slot, so no
    // slot offset is needed.
    const bytes_t h = decode_header(d->gcr->data + 7325 + 5);
    EXPECT_EQ(h[2], 20);
    EXPECT_EQ(h[3], 1);
    drive_set_half_track(36, d);
}

TEST(DriveImage, ErrorCodesOfTrack18Sector0) {
    struct {
        BYTE error_byte;
        int code;
    } cases[] = {{3, 21}, {2, 20}, {9, 27}, {11, 29}, {4, 22}, {5, 23}};
    for (const auto &c : cases) {
        fresh_1541();
        // One byte per block, where 1 means no error. Only block 357, which is track 18 sector 0,
        // gets the code under test.
        bytes_t errors(683, 1);
        errors[357] = c.error_byte;
        test_image_s img(write_d64("errors.d64", 35, errors));
        ASSERT_TRUE(img.open);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0) << c.code;
        drive_t *d = unit8()->drive;
        const BYTE *track = d->gcr->data + 17 * GCR_MAX_TRACK_SIZE;
        // This error leaves the whole track without any data, so there is no header to decode.
        if (c.code == 21) {
            bool all_zero = true;
            for (unsigned int i = 0; i < GCR_MAX_TRACK_SIZE; i++) {
                all_zero = all_zero && track[i] == 0;
            }
            EXPECT_TRUE(all_zero);
            continue;
        }
        const bytes_t h = decode_header(track + 5);
        BYTE buf[256];
        const int rc = gcr_read_sector(track, 7142, buf, 18, 0);
        switch (c.code) {
        case 20:
            // The header's mark is $FF instead of $08, so the sector cannot be found.
            EXPECT_EQ(h[0], 0xff);
            break;
        case 27:
            // The stored checksum must differ from the XOR of sector, track and the two ID bytes.
            EXPECT_NE(h[1], static_cast<BYTE>(h[2] ^ h[3] ^ h[4] ^ h[5]));
            break;
        case 29:
            // The ID on the disk is inverted, so 'Z', $5A, reads as $A5.
            EXPECT_EQ(h[5], static_cast<BYTE>('Z' ^ 0xff));
            break;
        default:
            EXPECT_EQ(h[0], 0x08);
            (void)rc;
            break;
        }
    }
}

TEST(DriveImage, WriteProtectWindows) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    test_image_s ro(write_d64("ro.d64"), 1);
    ASSERT_TRUE(ro.open);
    // The clock is moved away from zero, since an attach clock of 0 means that no attach is going
    // on.
    const CLOCK t0 = *d->clk + 1000;
    *d->clk = t0;
    ASSERT_EQ(drive_image_attach(&ro.image, 8), 0);
    // A read-only disk senses 0x00 during the attach window and after it, so these rows only carry
    // the clock over the window's end. The check below shows that the attach clock is cleared
    // there.
    struct {
        CLOCK after;
        BYTE sense;
    } attach_cases[] = {{0, 0x00}, {1799999, 0x00}, {1800000, 0x00}};
    for (const auto &c : attach_cases) {
        *d->clk = t0 + c.after;
        EXPECT_EQ(drive_writeprotect_sense(d), c.sense) << c.after;
    }
    EXPECT_EQ(d->attach_clk, 0U);
    ASSERT_EQ(drive_image_detach(&ro.image, 8), 0);
    const CLOCK t1 = *d->clk;
    // For the first 600000 cycles after the detach the sense stays at 0x00, as if the disk were
    // still passing the sensor. Then the empty drive reads 0x10.
    struct {
        CLOCK after;
        BYTE sense;
    } detach_cases[] = {{599999, 0x00}, {600000, 0x10}};
    for (const auto &c : detach_cases) {
        *d->clk = t1 + c.after;
        EXPECT_EQ(drive_writeprotect_sense(d), c.sense) << c.after;
    }
    // A writable disk after a swap: writable at once, protected from 1200000 on, then
    // its own state after 1800000.
    test_image_s rw(write_d64("rw.d64"));
    // Set by hand to the clock of the next attach, so that the detach and the attach windows both
    // start at t2, as in a quick disk swap.
    d->detach_clk = *d->clk;
    const CLOCK t2 = *d->clk;
    ASSERT_EQ(drive_image_attach(&rw.image, 8), 0);
    // The sense changes at 600000, 1200000 and 1800000 cycles after the swap and goes through
    // 0x00, 0x10, 0x00 and 0x10. Each change is checked on its last cycle before and its first
    // cycle after.
    struct {
        CLOCK after;
        BYTE sense;
    } swap_cases[] = {{10, 0x00},      {599999, 0x00},  {600000, 0x10}, {1199999, 0x10},
                      {1200000, 0x00}, {1799999, 0x00}, {1800000, 0x10}};
    for (const auto &c : swap_cases) {
        *d->clk = t2 + c.after;
        EXPECT_EQ(drive_writeprotect_sense(d), c.sense) << c.after;
    }
}

TEST(DriveImage, RefusedImagesChangeNothing) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    // A D71 on a 1541, a unit outside 8-11, a truncated D64.
    const std::string d71 = sys_dir + "/x.d71";
    {
        // 349696 bytes are 2 * 683 blocks of 256, a double-sided disk. The image itself opens, so
        // the refusal comes from the drive.
        bytes_t big(349696, 0);
        FILE *f = std::fopen(d71.c_str(), "wb");
        std::fwrite(big.data(), 1, big.size(), f);
        std::fclose(f);
    }
    test_image_s img71(d71);
    ASSERT_TRUE(img71.open);
    EXPECT_EQ(drive_image_attach(&img71.image, 8), -1);
    EXPECT_EQ(d->image, nullptr);
    test_image_s img(write_d64("unit.d64"));
    EXPECT_EQ(drive_image_attach(&img.image, 12), -1);
    EXPECT_EQ(drive_image_attach(&img.image, 7), -1);
    EXPECT_EQ(d->image, nullptr);
    // The unit is checked before any track store is made for the image.
    EXPECT_EQ(img.image.gcr, nullptr);
}

TEST(DriveImage, A1571OnAD64UsesSeventyTrackSizes) {
    fresh_1541(DRIVE_TYPE_1571);
    test_image_s img(write_d64("d71sizes.d64"));
    ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
    drive_t *d = unit8()->drive;
    // The D64 has 35 tracks only, but the head of a 1571 reaches all 70, so each needs a valid
    // length. Side 2 starts again with the long tracks of side 1.
    for (unsigned int t = 1; t <= 70; t++) {
        EXPECT_GE(d->gcr->track_size[t - 1], 6250U) << t;
    }
    EXPECT_EQ(d->gcr->track_size[35], 7692U); // track 36: side 1's first track
    drive_image_detach(&img.image, 8);
    fresh_1541();
}

TEST(DriveImage, WriteBackAndExtendPolicy) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    const std::string path = write_d64("wb.d64");
    {
        test_image_s img(path);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
        BYTE data[256];
        for (int i = 0; i < 256; i++) {
            data[i] = static_cast<BYTE>(0xa0 ^ i);
        }
        // The sector is encoded straight into the track under the head, track 18, without the
        // drive's CPU or its rotation.
        ASSERT_EQ(gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, data, 18, 1),
                  0);
        // A direct write does not mark the track, and a track that is not marked is not written
        // back. The detach then does the write-back.
        d->GCR_dirty_track = 1;
        ASSERT_EQ(drive_image_detach(&img.image, 8), 0);
        const bytes_t file = machine_testenv_read_file(path);
        ASSERT_EQ(file.size(), 683U * 256);
        // Track 18 sector 1 is block 357 + 1 = 358.
        EXPECT_EQ(std::memcmp(file.data() + 358 * 256, data, 256), 0);
    }
    // Read-only: the update fails with a log line and the file stays.
    {
        const bytes_t before = machine_testenv_read_file(path);
        test_image_s img(path, 1);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
        BYTE data[256] = {1, 2, 3};
        gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, data, 18, 1);
        d->GCR_dirty_track = 1;
        // The capture starts only now, so the line found must come from the detach.
        sched_logcapture_s log;
        drive_image_detach(&img.image, 8);
        EXPECT_NE(log.text().find("Could not update T:18 S:1."), std::string::npos);
        EXPECT_EQ(machine_testenv_read_file(path), before);
    }
    // Track 36 of a 35-track image: policy 0 writes nothing, policy 2 extends.
    struct {
        int policy;
        size_t size;
    } cases[] = {{0, 683U * 256}, {2, 768U * 256}};
    for (const auto &c : cases) {
        // The file is made again for each policy, because the second one makes it longer.
        const std::string p = write_d64("ext.d64");
        ASSERT_EQ(resources_set_value("Drive8ExtendImagePolicy", c.policy), 0);
        test_image_s img(p);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
        drive_set_half_track(72, d);
        // A raw data block: the mark $07, 256 data bytes and the checksum at index 257. Only the
        // first data byte is not zero, so the XOR of all of them is that byte, 0x36.
        BYTE block[GCR_DATA_BLOCK_SIZE] = {0x07, 0x36};
        BYTE sum = 0x36;
        block[257] = sum;
        gcr_convert_sector_to_GCR(block, d->GCR_track_start_ptr, 36, 0, 'Z', 'M', 0);
        d->GCR_dirty_track = 1;
        drive_gcr_data_writeback(d);
        // Extending goes up to a full 40-track image and not just to the track written: five more
        // tracks of 17 sectors make 683 + 85 = 768 blocks.
        EXPECT_EQ(img.image.tracks, c.policy == 0 ? 35U : 40U);
        drive_image_detach(&img.image, 8);
        EXPECT_EQ(machine_testenv_read_file(p).size(), c.size) << c.policy;
    }
    resources_set_value("Drive8ExtendImagePolicy", 0);
    drive_set_half_track(36, d);
}

// A G64 file: (half-track index, size, speed) per track given; a speed of 4 or more
// puts a zone map of alternating zones after the tracks.
std::string write_g64(const std::string &name,
                      const std::vector<std::array<unsigned int, 3>> &tracks, size_t cut = 0) {
    const unsigned int n = 84;
    // The signature, a version byte of 0, the number of half-tracks and the largest track size,
    // low byte first: 0x1ef8 = 7928.
    bytes_t out = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, n, 0xf8, 0x1e};
    std::vector<unsigned int> offs(n, 0), speeds(n, 0);
    bytes_t body;
    // The tracks start behind the header and two tables of 84 four-byte entries: 12 + 84 * 8 =
    // 684. The offsets have to be known before the tables are written, so the body is collected
    // separately.
    size_t pos = 12 + n * 8;
    for (const auto &t : tracks) {
        offs[t[0]] = static_cast<unsigned int>(pos);
        // Each track takes a slot of full size, whatever length its first two bytes give. A length
        // shorter than 7928 leaves the rest of the slot unused.
        bytes_t block(2 + 7928, 0x55);
        block[0] = static_cast<BYTE>(t[1]);
        block[1] = static_cast<BYTE>(t[1] >> 8);
        for (int i = 2; i < 12; i++) {
            block[i] = 0xff;
        }
        body.insert(body.end(), block.begin(), block.end());
        pos += block.size();
        speeds[t[0]] = t[2];
    }
    for (const auto &t : tracks) {
        if (t[2] >= 4) {
            // A speed entry below 4 is a zone for the whole track. A larger one is the file offset
            // of a zone map, which is known only once the tracks are placed.
            speeds[t[0]] = static_cast<unsigned int>(pos);
            // Two bits for each track byte, so four bytes share one map byte: 7142 bytes need
            // 1786. 0x1b is 00 01 10 11 in binary, zones 0, 1, 2 and 3 in turn.
            bytes_t map((t[1] + 3) / 4, 0x1b);
            body.insert(body.end(), map.begin(), map.end());
            pos += map.size();
        }
    }
    auto put32 = [&out](unsigned int v) {
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<BYTE>(v >> (8 * i)));
        }
    };
    for (unsigned int v : offs) {
        put32(v);
    }
    for (unsigned int v : speeds) {
        put32(v);
    }
    out.insert(out.end(), body.begin(), body.end());
    // Cuts the finished file, so the tables still point to data that is no longer there. At 4000
    // bytes the end falls into the first track, which takes bytes 684 to 8613.
    if (cut != 0 && cut < out.size()) {
        out.resize(cut);
    }
    const std::string path = sys_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return path;
}

// The head stepped over every half-track, reading and writing on each (as the fuzz
// target's drive program does), with bad images in a 1541 and a 1571.
TEST(DriveImage, BadImagesInA1541AndA1571) {
    // X counts up, and its low two bits, combined with $0C for motor and LED, are the stepper
    // phase, so each round moves the head one half-track inwards. The PCR is set to $EE for
    // reading and to $CE for writing, where 64 bytes go to the track. The program then jumps back
    // to $0307 and never ends.
    const bytes_t stepper = {0xa9, 0x6f, 0x8d, 0x02, 0x1c, 0xa2, 0x00, 0x8a, 0x29, 0x03, 0x09,
                             0x0c, 0x8d, 0x00, 0x1c, 0xa9, 0x00, 0x8d, 0x03, 0x1c, 0xa9, 0xee,
                             0x8d, 0x0c, 0x1c, 0xa0, 0x40, 0x50, 0xfe, 0xb8, 0xad, 0x01, 0x1c,
                             0x2c, 0x00, 0x1c, 0x88, 0xd0, 0xf5, 0xa9, 0xff, 0x8d, 0x03, 0x1c,
                             0xa9, 0xce, 0x8d, 0x0c, 0x1c, 0xa0, 0x40, 0x8c, 0x01, 0x1c, 0x50,
                             0xfe, 0xb8, 0x88, 0xd0, 0xf7, 0xe8, 0x4c, 0x07, 0x03};
    bytes_t e21(683, 1);
    // Error byte 3 on block 357 takes away the data of track 18, the one under the head at the
    // attach.
    e21[357] = 3;
    struct {
        const char *what;
        std::string path;
        int attach; // -2: the image does not open
    } cases[] = {
        {"d64", write_d64("good.d64"), 0},
        {"d64 error 21 on 18/0", write_d64("e21.d64", 35, e21), 0},
        {"40-track d64", write_d64("forty.d64", 40), 0},
        {"g64 5000/7928", write_g64("sizes.g64", {{0, 5000, 3}, {34, 7928, 2}, {35, 6250, 0}}), 0},
        {"g64 zone map", write_g64("zones.g64", {{34, 7142, 4}, {70, 6000, 5}}), 0},
        {"g64 one track", write_g64("one.g64", {{2, 6666, 1}}), 0},
        {"g64 cut in a track", write_g64("cut.g64", {{0, 7000, 3}, {34, 7000, 2}}, 4000), -1},
    };
    for (unsigned int type : {DRIVE_TYPE_1541, DRIVE_TYPE_1571}) {
        for (const auto &c : cases) {
            fresh_1541(type);
            drive_context_t *drv = unit8();
            test_image_s img(c.path);
            if (!img.open) {
                EXPECT_EQ(c.attach, -2) << c.what;
                continue;
            }
            const int rc = drive_image_attach(&img.image, 8);
            EXPECT_EQ(rc, c.attach) << c.what << " in a " << type;
            if (rc != 0) {
                // A refused image must not stay attached, not even in part.
                EXPECT_EQ(drv->drive->image, nullptr);
                continue;
            }
            // Ends the attach window at once. While it is open no SYNC is reported, and the
            // program would spend its cycles on a drive that is not ready.
            drv->drive->attach_clk = 0;
            start_code(drv, stepper);
            // 600000 drive cycles or a little more, in slices, as the machine would ask for them.
            for (int i = 0; i < 60; i++) {
                run_drive(drv, 10000);
            }
            EXPECT_GE(drv->drive->current_half_track, 2);
            EXPECT_LE(drv->drive->current_half_track, type == DRIVE_TYPE_1571 ? 140 : 84);
            // This includes tracks that the image does not have. The rotation wraps at the track's
            // length, and a length above the slot size would run into the next track.
            for (unsigned int t = 0; t < GCR_NUM_TRACKS; t++) {
                EXPECT_GE(drv->drive->gcr->track_size[t], 5000U);
                EXPECT_LE(drv->drive->gcr->track_size[t], GCR_MAX_TRACK_SIZE);
            }
            EXPECT_EQ(drive_image_detach(&img.image, 8), 0);
        }
    }
    fresh_1541();
}

// --- rotation and VIA2 ---

TEST(DriveRotation, TableEntries) {
    // The first two rows of zone 3 show the rounding: a bit takes 3.25 cycles there, so 26 cycles
    // should be exactly 8 bits, but the table stays just below with 7 and 65535/65536. At 27
    // cycles it is 8.3077 bits, 8 and a fraction of 20164. Zone 0 takes 4 cycles per bit, so 32
    // cycles give 8 bits.
    struct {
        int freq;
        unsigned int zone, n;
        unsigned long bits, accum;
    } cases[] = {{0, 0, 32, 8, 0},
                 {0, 3, 26, 7, 65535},
                 {0, 3, 27, 8, 20164},
                 {0, 3, 4095, 1259, 65453},
                 {1, 0, 32, 4, 0}};
    for (const auto &c : cases) {
        rotation_init(c.freq, 1);
        unsigned long bits = 0, accum = 0;
        rotation_table_entry(1, c.zone, c.n, &bits, &accum);
        EXPECT_EQ(bits, c.bits) << c.zone << "/" << c.n;
        // The fraction may be off by one unit of 1/65536.
        EXPECT_NEAR(static_cast<double>(accum), static_cast<double>(c.accum), 1.0);
    }
    // The rate tables are shared, so the 1 MHz ones are built again.
    rotation_init(0, 1);
}

TEST(DriveRotation, ARevolutionTakesTwoHundredThousandCycles) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    for (unsigned int zone = 0; zone < 4; zone++) {
        // The disk is moved on only when it is looked at. Looking often and looking rarely must
        // give the same speed, or fractions of a bit are being lost between the calls.
        for (CLOCK poll : {CLOCK(3), CLOCK(100)}) {
            // Each zone is tried on a track of its own length: tracks 1, 18, 25 and 31 for zones
            // 3, 2, 1 and 0. The shorter the track, the slower its bits: 7692 * 8 * 3.25 = 199992
            // cycles and 6250 * 8 * 4 = 200000, so one turn takes about the same time in all of
            // them.
            drive_set_half_track(zone == 3 ? 2 : zone == 2 ? 36 : zone == 1 ? 50 : 62, d);
            rotation_reset(d);
            rotation_speed_zone_set(zone, 0);
            d->read_write_mode = 1;
            d->GCR_head_offset = 0;
            const CLOCK start = *d->clk;
            unsigned long moved = 0;
            unsigned int last = 0;
            CLOCK now = start;
            while (moved < d->GCR_current_track_size) {
                now += poll;
                *d->clk = now;
                rotation_rotate_disk(d);
                // Adding the track size before the modulo handles the wrap: from 7690 to 5 on a
                // track of 7692 is 7 bytes. It holds as long as the disk turns less than once
                // between two looks.
                moved += (d->GCR_head_offset + d->GCR_current_track_size - last) %
                         d->GCR_current_track_size;
                last = d->GCR_head_offset;
            }
            const double took = static_cast<double>(now - start);
            // The loop ends at the first look after a full turn, so it can be late by one poll,
            // plus one byte, which is 32 cycles in the slowest zone.
            EXPECT_NEAR(took, 200000.0, 32.0 + static_cast<double>(poll))
                << "zone " << zone << " poll " << poll;
        }
    }
    drive_set_half_track(36, d);
    rotation_reset(d);
}

TEST(DriveRotation, SyncDetection) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    drive_set_half_track(36, d);
    BYTE *t = d->GCR_track_start_ptr;
    rotation_reset(d);
    // A SYNC is ten 1 bits in a row over the head's byte and the one before: 03 ff has 2 + 8 and
    // ff c0 has 8 + 2, while 01 ff has only nine. The byte after the head does not count. A result
    // of 0 means found, as on the port's active-low line.
    struct {
        BYTE prev, cur, next;
        bool sync;
    } cases[] = {{0x03, 0xff, 0x00, true},
                 {0xfe, 0xff, 0x00, false},
                 {0xff, 0xc0, 0x00, true},
                 {0x00, 0x55, 0xff, false},
                 {0x01, 0xff, 0x00, false}};
    for (const auto &c : cases) {
        t[99] = c.prev;
        t[100] = c.cur;
        t[101] = c.next;
        d->GCR_head_offset = 100;
        EXPECT_EQ(rotation_sync_found(d) == 0, c.sync)
            << std::hex << int(c.prev) << " " << int(c.cur);
    }
    // Any attach clock other than 0 hides the SYNC, even over bytes that are all ones.
    d->attach_clk = 5;
    t[99] = t[100] = 0xff;
    EXPECT_EQ(rotation_sync_found(d), 0x80);
    d->attach_clk = 0;
}

TEST(DriveVia2, StepperPhases) {
    fresh_1541();
    drive_context_t *drv = unit8();
    drive_t *d = drv->drive;
    run_drive(drv, 100);
    // Makes the port's stepper, motor, LED and zone bits outputs, so that the stores below reach
    // the drive.
    via2d_store(drv, 0x1c02, 0x6f);
    // Bits 0 and 1 are the stepper phase, bit 2 the motor. A phase one higher or lower moves the
    // head one half-track, with 3 and 0 next to each other. Two phases apart gives no direction,
    // and with the motor off nothing moves.
    struct {
        BYTE from, to;
        int step;
    } cases[] = {{0x04, 0x05, +1}, {0x05, 0x04, -1}, {0x04, 0x06, 0},
                 {0x00, 0x01, 0},  {0x07, 0x04, +1}, {0x04, 0x07, -1}};
    for (const auto &c : cases) {
        drive_set_half_track(40, d);
        via2d_store(drv, 0x1c00, c.from);
        // Read after the first store, which may itself move the head, depending on the phase left
        // by the case before.
        const int before = d->current_half_track;
        via2d_store(drv, 0x1c00, c.to);
        EXPECT_EQ(d->current_half_track - before, c.step)
            << std::hex << int(c.from) << "->" << int(c.to);
    }
    // Bit 3 is the LED.
    via2d_store(drv, 0x1c00, 0x08);
    EXPECT_EQ(d->led_status, 1);
    drive_set_half_track(36, d);
}

// The bytes after track 18's first SYNC, read by a drive program through VIA2.
TEST(DriveVia2, ReadsTheHeaderAfterTheFirstSync) {
    fresh_1541();
    drive_context_t *drv = unit8();
    drive_t *d = drv->drive;
    test_image_s img(write_d64("read.d64"));
    ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
    // Close to the end of the 7142-byte track and past the last SYNC, so the first one that the
    // program meets is that of sector 0.
    d->GCR_head_offset = 7000;
    // The program waits for SYNC, which is bit 7 of $1C00 going low, then reads the port and
    // clears V, so that the loop starts with a fresh byte. In the loop each byte ready sets V and
    // ends the BVC. The ten header bytes go to $0500, and the last JMP at $032D is the end mark.
    const bytes_t code = {0xa9, 0xee, 0x8d, 0x0c, 0x1c, // PCR: CA2 and CB2 high (byte ready, read)
                          0xa9, 0x6f, 0x8d, 0x02, 0x1c, // DDRB
                          0xa9, 0x4c, 0x8d, 0x00, 0x1c, // motor, LED, zone 2
                          0xa9, 0x00, 0x8d, 0x03, 0x1c, // DDRA input
                          0x2c, 0x00, 0x1c, 0x30, 0xfb, // wait: BIT $1C00, BMI wait
                          0xad, 0x01, 0x1c, 0xb8,       // LDA $1C01, CLV
                          0xa0, 0x00,                   // LDY #0
                          0x50, 0xfe, 0xb8,             // loop: BVC *, CLV
                          0xad, 0x01, 0x1c, 0x99, 0x00, 0x05, // LDA $1C01, STA $0500,Y
                          0xc8, 0xc0, 0x0a, 0xd0, 0xf2,       // INY, CPY #10, BNE loop
                          0x4c, 0x2d, 0x03};                  // JMP *
    start_code(drv, code);
    // Up to 3000000 main cycles, because no SYNC is seen during the 1800000 drive cycles after the
    // attach. The limit also ends the test if the program hangs.
    for (int i = 0; i < 60 && drv->cpu->reg_pc != 0x032d; i++) {
        run_drive(drv, 50000);
    }
    ASSERT_EQ(drv->cpu->reg_pc, 0x032dU);
    const bytes_t h = decode_header(drv->cpud->drive_ram + 0x500);
    EXPECT_EQ(h[0], 0x08);
    EXPECT_EQ(h[2], 0);
    EXPECT_EQ(h[3], 18);
    EXPECT_EQ(h[4], 'M');
    EXPECT_EQ(h[5], 'Z');
}

// An image made by cc1541: the track store holds its directory sector as the file has it.
TEST(DriveImage, ImageMadeByCc1541) {
    const std::string path = sys_dir + "/cc.d64";
    const std::string cmd = "cc1541 -q -n ZELMDISK -i 64 " + path + " >/dev/null 2>&1";
    // The test needs an outside program. If it is missing or fails, the test is skipped and not
    // failed.
    if (std::system(cmd.c_str()) != 0) {
        GTEST_SKIP() << "cc1541 not installed";
    }
    fresh_1541();
    test_image_s img(path);
    ASSERT_TRUE(img.open);
    ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
    drive_t *d = unit8()->drive;
    // The two ID characters are those given with -i above.
    EXPECT_EQ(d->diskID1, '6');
    EXPECT_EQ(d->diskID2, '4');
    const bytes_t file = machine_testenv_read_file(path);
    BYTE sector[256];
    ASSERT_EQ(gcr_read_sector(d->gcr->data + 17 * GCR_MAX_TRACK_SIZE, 7142, sector, 18, 0), 0);
    EXPECT_EQ(std::memcmp(sector, file.data() + 357 * 256, 256), 0);
}

// The raw length of a track by its zone: 1-17, 18-24, 25-30, 31 and up; on a double-sided
// disk side 2 (36-70) repeats side 1.
unsigned int zone_length(unsigned int track, bool two_sides) {
    // Side 2 is folded onto side 1, so track 53 counts as track 18 and has 7142 bytes. On a
    // single-sided disk the tracks above 35 stay in the slowest zone.
    const unsigned int t = two_sides && track > 35 ? track - 35 : track;
    return t <= 17 ? 7692U : t <= 24 ? 7142U : t <= 30 ? 6666U : 6250U;
}

// A file of counting bytes that fills most blocks of a disk, so that no two sectors match.
std::string write_filler(const std::string &name, size_t size) {
    bytes_t data(size);
    for (size_t i = 0; i < size; i++) {
        // i * 7 alone repeats every 256 bytes. The higher bits of the position change it from one
        // block to the next, so a sector read from the wrong place is noticed.
        data[i] = static_cast<BYTE>((i * 7) ^ (i >> 8) ^ (i >> 16));
    }
    const std::string path = sys_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
}

// The 256 bytes of every sector of an opened image, by track and sector.
std::vector<bytes_t> image_sectors(disk_image_t *image) {
    // Only a D71 has sectors on a second side. D64 and G64 images share the D64 table.
    const unsigned int table =
        image->type == DISK_IMAGE_TYPE_D71 ? DISK_IMAGE_TYPE_D71 : DISK_IMAGE_TYPE_D64;
    std::vector<bytes_t> out;
    for (unsigned int t = 1; t <= image->tracks; t++) {
        for (unsigned int s = 0; s < disk_image_sector_per_track(table, t); s++) {
            bytes_t b(256);
            // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
            // nothing.
            EXPECT_EQ(disk_image_read_sector(image, b.data(), t, s), 0) << t << "/" << s;
            out.push_back(b);
        }
    }
    return out;
}

// Disks made by cc1541, filled with a file, and D64s of 42 tracks and with error bytes made
// here: every track, built for the drive when the head reaches it, has its zone's length
// and gives every sector back
// byte for byte; one sector written on each track and written back changes exactly that
// sector of the file.
TEST(DriveImage, EveryTrackOfEveryKindOfImage) {
    struct {
        const char *what;
        const char *name;
        const char *options;
        size_t filler;
        unsigned int drive_type, tracks;
        bool g64;
    } cases[] = {
        {"35-track D64", "all35.d64", "", 600 * 254, DRIVE_TYPE_1541, 35, false},
        {"40-track D64", "all40.d64", "-4", 740 * 254, DRIVE_TYPE_1541, 40, false},
        {"D71", "all71.d71", "", 1300 * 254, DRIVE_TYPE_1571, 70, false},
        {"D71 in a 1571CR", "all71cr.d71", "", 1300 * 254, DRIVE_TYPE_1571CR, 70, false},
        {"G64", "all35.g64", "", 600 * 254, DRIVE_TYPE_1541, 35, true},
        // No options: made here, each block starting with its track and sector; a filler
        // size of 1 adds an error byte per block (1: no error).
        {"42-track D64", "all42.d64", nullptr, 0, DRIVE_TYPE_1541, 42, false},
        {"D64 with error bytes", "errors.d64", nullptr, 1, DRIVE_TYPE_1541, 35, false},
        {"40-track D64 with error bytes", "errors40.d64", nullptr, 1, DRIVE_TYPE_1541, 40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = sys_dir + "/" + c.name;
        // For a G64 the tool writes a plain sector image as well. That one serves as the
        // reference, so the expected bytes do not come from the GCR decoder under test.
        const std::string sector_path = c.g64 ? path + ".d64" : path;
        if (c.options == nullptr) {
            // Each track above 35 has 17 sectors: 768 blocks for 40 tracks and 802 for 42.
            const size_t blocks = 683 + 17 * (c.tracks - 35);
            write_d64(c.name, c.tracks, c.filler != 0 ? bytes_t(blocks, 1) : bytes_t());
        } else {
            const std::string filler = write_filler(std::string(c.name) + ".bin", c.filler);
            // A disk left from an earlier run must not be filled a second time.
            std::remove(sector_path.c_str());
            const std::string cmd = "cc1541 -q -n ZELMDISK -i 64 " + std::string(c.options) +
                                    (c.g64 ? " -g " + path : std::string()) + " -f FILL -w " +
                                    filler + " " + sector_path + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) {
                GTEST_SKIP() << "cc1541 not installed";
            }
        }
        // What the disk holds, sector by sector, as the sector image has it.
        std::vector<bytes_t> want;
        {
            test_image_s sectors(sector_path);
            ASSERT_TRUE(sectors.open);
            ASSERT_EQ(sectors.image.tracks, c.tracks);
            want = image_sectors(&sectors.image);
        }
        fresh_1541(c.drive_type);
        drive_t *d = unit8()->drive;
        // Read before the attach, so that anything the attach itself changed in the file would
        // show up in the comparison at the end.
        const bytes_t before = machine_testenv_read_file(path);
        std::vector<std::pair<unsigned int, unsigned int>> written;
        {
            test_image_s img(path);
            ASSERT_TRUE(img.open);
            ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
            const unsigned int table = c.tracks == 70 ? DISK_IMAGE_TYPE_D71 : DISK_IMAGE_TYPE_D64;
            // Runs on across the tracks, in the same order in which image_sectors collected the
            // sectors.
            size_t index = 0;
            for (unsigned int t = 1; t <= c.tracks; t++) {
                SCOPED_TRACE(t);
                // The lengths of all tracks are already set at the attach, before the head has
                // been there. Only the contents wait for the head.
                ASSERT_EQ(d->gcr->track_size[t - 1], zone_length(t, c.tracks == 70));
                // A track is built once the head reaches it.
                drive_set_half_track(static_cast<int>(2 * t), d);
                const BYTE *track = d->gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE;
                ASSERT_EQ(d->GCR_track_start_ptr, track);
                const unsigned int n = disk_image_sector_per_track(table, t);
                for (unsigned int s = 0; s < n; s++, index++) {
                    BYTE sector[256];
                    ASSERT_EQ(gcr_read_sector(track, zone_length(t, c.tracks == 70), sector, t, s),
                              0)
                        << s;
                    EXPECT_EQ(bytes_t(sector, sector + 256), want[index]) << s;
                }
            }
            // One sector per track, written where the head stands and written back when
            // the head moves on. A D64 takes sectors back up to track 40: tracks 41 and 42
            // of a 42-track image are read, never written back.
            index = 0;
            const unsigned int writable = c.tracks == 42 ? 40 : c.tracks;
            for (unsigned int t = 1; t <= writable; t++) {
                const unsigned int n = disk_image_sector_per_track(table, t);
                // Picks a different place from track to track: track 18 has 19 sectors and takes
                // 90 % 19 = 14.
                const unsigned int s = (t * 5) % n;
                drive_set_half_track(static_cast<int>(2 * t), d);
                ASSERT_EQ(d->GCR_current_track_size, zone_length(t, c.tracks == 70));
                bytes_t data(256);
                for (unsigned int i = 0; i < 256; i++) {
                    // The bytes depend on track and sector, so a block that is written back to the
                    // wrong place does not match.
                    data[i] = static_cast<BYTE>(t ^ (s << 4) ^ (i * 3));
                }
                ASSERT_EQ(gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size,
                                           data.data(), t, s),
                          0);
                d->GCR_dirty_track = 1;
                drive_gcr_data_writeback(d);
                // The write-back clears the mark, so the next head move does not write the track
                // again.
                EXPECT_EQ(d->GCR_dirty_track, 0);
                // From here on the list holds what the file should contain, which is what the
                // reopened image is compared with.
                want[index + s] = data;
                written.emplace_back(t, s);
                index += n;
            }
            // Puts the head back on track 18 before the disk is taken out.
            drive_set_half_track(36, d);
            ASSERT_EQ(drive_image_detach(&img.image, 8), 0);
        }
        // The file holds exactly the new sectors and is otherwise unchanged.
        const bytes_t after = machine_testenv_read_file(path);
        ASSERT_EQ(after.size(), before.size());
        {
            test_image_s img(path);
            ASSERT_TRUE(img.open);
            EXPECT_EQ(image_sectors(&img.image), want);
        }
        // A sector image can be compared as a plain file, error bytes included. In a G64 the
        // sectors are GCR-coded, so a block has no fixed offset, and the check by sectors above
        // has to do.
        if (!c.g64) {
            bytes_t expect = before;
            size_t block = 0;
            // Goes only as far as the tracks written. For the 42-track image the blocks of tracks
            // 41 and 42 keep their old bytes in the expected file.
            for (unsigned int t = 1, k = 0; t <= written.size(); t++) {
                const unsigned int n = disk_image_sector_per_track(
                    c.tracks == 70 ? DISK_IMAGE_TYPE_D71 : DISK_IMAGE_TYPE_D64, t);
                const unsigned int s = written[k++].second;
                std::copy(want[block + s].begin(), want[block + s].end(),
                          expect.begin() + static_cast<long>((block + s) * 256));
                block += n;
            }
            // A plain truth check, since a failed EXPECT_EQ would print both files byte by byte.
            EXPECT_TRUE(after == expect);
        }
    }
    fresh_1541();
}

// Write-back takes a sector only when its header and data block read back whole: one
// with a broken data checksum and one whose header was overwritten stay as they were in
// the file, each logged once; on a read-only image no sector of the track is written.
TEST(DriveImage, WriteBackSkipsSectorsThatDoNotDecode) {
    fresh_1541();
    drive_t *d = unit8()->drive;
    const std::string path = write_d64("guard.d64");
    const bytes_t before = machine_testenv_read_file(path);
    // Track 18 starts at block 357 of a D64.
    auto block18 = [](unsigned int s) { return (357 + s) * 256U; };
    {
        test_image_s img(path);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
        BYTE data[256];
        // All three sectors get valid new data first. Two are then damaged, so whatever keeps them
        // out of the file is the damage and not a missing write.
        for (unsigned int s : {2U, 3U, 4U}) {
            std::memset(data, static_cast<int>(0x40 + s), sizeof(data));
            ASSERT_EQ(
                gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, data, 18, s),
                0);
        }
        BYTE *start = d->GCR_track_start_ptr;
        const unsigned int size = d->GCR_current_track_size;
        // Sector 3: one data byte changed behind the encoder's back.
        BYTE *data3 = gcr_find_sector_data(gcr_find_sector_header(18, 3, start, size), start, size);
        ASSERT_NE(data3, nullptr);
        // Changes the raw GCR bytes and leaves the stored checksum alone, so the block decodes to
        // data that does not fit it.
        data3[100] ^= 0x5a;
        data3[101] ^= 0x5a;
        // Sector 4: its header's checksum broken.
        BYTE *after4 = gcr_find_sector_header(18, 4, start, size);
        ASSERT_NE(after4, nullptr);
        BYTE header[8];
        // The search returns a pointer five bytes into the header, behind its first GCR group, so
        // the header starts at after4 - 5.
        gcr_convert_GCR_to_4bytes(after4 - 5, header);
        gcr_convert_GCR_to_4bytes(after4, header + 4);
        header[1] ^= 0x01;
        // The checksum is the second byte of the header and so lies in the first group of four.
        // Only these five GCR bytes have to be encoded again.
        gcr_convert_4bytes_to_GCR(header, after4 - 5);
        d->GCR_dirty_track = 1;
        sched_logcapture_s log;
        drive_gcr_data_writeback(d);
        const std::string text = log.text();
        EXPECT_NE(text.find("Drive 8"), std::string::npos) << text;
        EXPECT_NE(text.find("Bad data checksum of T:18 S:3."), std::string::npos) << text;
        // Looks for a second mention behind the first, so a sector logged twice fails here.
        EXPECT_EQ(text.find("T:18 S:3.", text.find("T:18 S:3.") + 1), std::string::npos) << text;
        EXPECT_NE(text.find("T:18 S:4."), std::string::npos) << text;
        EXPECT_EQ(text.find("T:18 S:2."), std::string::npos) << text;
        ASSERT_EQ(drive_image_detach(&img.image, 8), 0);
    }
    bytes_t expect = before;
    // Only the sound sector changes in the file, to 0x40 + 2 = 0x42. Sectors 3 and 4 keep what
    // write_d64 put there.
    std::memset(expect.data() + block18(2), 0x42, 256);
    EXPECT_TRUE(machine_testenv_read_file(path) == expect);

    // Read-only: no sector of the track reaches the file.
    {
        test_image_s img(path, 1);
        ASSERT_EQ(drive_image_attach(&img.image, 8), 0);
        BYTE data[256];
        // These sectors are whole, so only the read-only flag can keep them out of the file.
        for (unsigned int s : {5U, 6U}) {
            std::memset(data, 0x77, sizeof(data));
            gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, data, 18, s);
        }
        d->GCR_dirty_track = 1;
        drive_image_detach(&img.image, 8);
    }
    EXPECT_TRUE(machine_testenv_read_file(path) == expect);
}

TEST(DriveVia2, WriteModeOverwritesEveryPassedByte) {
    fresh_1541();
    drive_context_t *drv = unit8();
    drive_t *d = drv->drive;
    d->attach_clk = 0;
    // The program puts $55 on the port, makes it an output, starts the motor in zone 2 and
    // switches the head to writing. Then it waits in a loop at $0319 while the disk turns.
    const bytes_t code = {0xa9, 0x55, 0x8d, 0x01, 0x1c,                               // ORA = $55
                          0xa9, 0xff, 0x8d, 0x03, 0x1c,                               // DDRA output
                          0xa9, 0x6f, 0x8d, 0x02, 0x1c, 0xa9, 0x4c, 0x8d, 0x00, 0x1c, // motor on
                          0xa9, 0xce, 0x8d, 0x0c, 0x1c, // PCR: CB2 low (write)
                          0x4c, 0x19, 0x03};            // JMP *
    start_code(drv, code);
    d->GCR_head_offset = 0;
    // The track is cleared after the program has been set up, so each $55 counted below was
    // written by the head.
    std::memset(d->GCR_track_start_ptr, 0, d->GCR_current_track_size);
    run_drive(drv, 20000);
    rotation_rotate_disk(d); // the disk turns when someone looks
    EXPECT_TRUE(d->GCR_dirty_track);
    unsigned int written = 0;
    for (unsigned int i = 0; i < d->GCR_current_track_size; i++) {
        written += d->GCR_track_start_ptr[i] == 0x55;
    }
    // In zone 2 a byte takes 8 * 3.5 = 28 cycles, so 20000 cycles pass about 714 bytes. 500 leaves
    // room for the start of the program.
    EXPECT_GT(written, 500U);
    EXPECT_EQ(rotation_sync_found(d), 0x80);
    // Back to read mode first and then the motor off, so that the drive does not go on writing in
    // a later test.
    via2d_store(drv, 0x1c0c, 0xee);
    via2d_store(drv, 0x1c00, 0x00);
    // The mark is dropped, so this test pattern is not taken for a change to be written back.
    d->GCR_dirty_track = 0;
}

} // namespace
