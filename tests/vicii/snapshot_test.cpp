// The "VIC-II" snapshot module: its size and field offsets, a round trip at line 100
// cycle 20, refusals of a wrong raster position and of newer versions, and the
// older 1.0 module without the phase-2 fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interrupt.h"
#include "maincpu.h"
#include "mem.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "snapshot.h"
#include "vicii_testbed.h"

namespace {

constexpr unsigned int MODULE_HEADER = 22; // 16-byte name, two version bytes, size
// The 1.1 module is six bytes longer than 1.0: four for the phase-2 RAM base and two for the
// phase-2 video bank, both appended at the end.
constexpr unsigned int MODULE_SIZE_1_1 = 1229;
constexpr unsigned int MODULE_SIZE_1_0 = 1223;

// Offsets of fields in the module's data.
constexpr unsigned int OFF_CBUF = 3;
// Takes 1024 bytes, one for each colour cell, so the next field starts at 43 + 1024 = 1067.
constexpr unsigned int OFF_COLOR_RAM = 43;
constexpr unsigned int OFF_VBUF = 1071;
constexpr unsigned int OFF_CYCLE = 1116;
// Two bytes, low byte first, because a PAL line number can exceed 255.
constexpr unsigned int OFF_LINE = 1117;
constexpr unsigned int OFF_REGS = 1119;
// Four bytes, low byte first, holding the distance from the current clock and not an absolute
// time.
constexpr unsigned int OFF_FETCH_CLK = 1218;
constexpr unsigned int OFF_FETCH_IDX = 1222;

void prepare_chip_at_line_100_cycle_20(void) {
    vicii_testbed_start(VICII_TEST_PAL);
    for (int i = 0; i < 1000; i++) {
        // Neighbouring cells get different values, so a field written one byte off shows up in the
        // comparisons. The matrix byte wraps after 255; the colour runs from 0 to 14 and so fits
        // in four bits.
        mem_ram[0x0400 + i] = static_cast<BYTE>(i);
        mem_color_ram[i] = static_cast<BYTE>(i % 15);
    }
    vicii_testbed_text_screen();
    vicii_store(0xd020, 3);
    vicii_store(0xd021, 9);
    vicii_store(0xd000, 0x50);
    vicii_store(0xd010, 0x01); // sprite 0 at X $150
    vicii_store(0xd001, 90);   // shown on lines 91 to 111
    vicii_store(0xd015, 0x01);
    vicii_store(0xd01a, 0x01);
    vicii_store(0xd012, 0x80);
    vicii_testbed_next_frame();
    vicii_testbed_run_until(vicii_testbed_clk(100, 20));
    // These checks return from this helper only, and ASSERT macros need a function returning void,
    // so the helper cannot hand back a value.
    ASSERT_EQ(vicii_line_cycle(), 20u);
    ASSERT_EQ(vicii_raster_line(), 100u);
}

// Returns an empty vector when the file cannot be opened. The offset search then gives 0, and the
// callers' check that the offset is above 0 stops the test.
std::vector<BYTE> read_file(const std::string &path) {
    std::vector<BYTE> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return data;
    }
    // An int, not a BYTE, so that a data byte of $FF is not mistaken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        data.push_back(static_cast<BYTE>(c));
    }
    std::fclose(f);
    return data;
}

// Offset of the module's data in a file written by the container.
size_t module_data_offset(const std::vector<BYTE> &file) {
    // The name field is padded with zeros, so a zero after the six letters tells the field from
    // longer text with the same start. The loop bound keeps that seventh byte inside the file. A
    // result of 0 means not found; a real offset is at least 22.
    const std::string name = "VIC-II";
    for (size_t i = 0; i + name.size() < file.size(); i++) {
        if (std::memcmp(file.data() + i, name.data(), name.size()) == 0 && file[i + 6] == 0) {
            return i + MODULE_HEADER;
        }
    }
    return 0;
}

int write_snapshot(const std::string &path) {
    // Version 1.0 here belongs to the container and is independent of the version of the VIC-II
    // module inside it.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return -1;
    }
    const int result = vicii_snapshot_write_module(s);
    snapshot_close(s);
    return result;
}

// Restores the chip from the file. maincpu_clk must already stand at the raster position of the
// snapshot, or the module refuses. A file that does not open gives -2, so a test expecting -1
// cannot pass merely because the file is absent.
int read_snapshot(const std::string &path) {
    BYTE major = 0;
    BYTE minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    // The chip is prepared before its module is read; the tests go through this helper to keep
    // that order.
    vicii_snapshot_prepare();
    const int result = vicii_snapshot_read_module(s);
    snapshot_close(s);
    return result;
}

// A module of the given version with the data bytes given.
int write_raw_module(const std::string &path, BYTE major, BYTE minor,
                     const std::vector<BYTE> &data) {
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return -1;
    }
    // The version is the caller's choice, which lets the tests build old, newer and damaged
    // modules that the chip's own writer does not produce.
    snapshot_module_t *m = snapshot_module_create(s, "VIC-II", major, minor);
    if (m == nullptr) {
        snapshot_close(s);
        return -1;
    }
    // The bytes go in as one block without regard to fields, so the module is exactly as long as
    // the data, even when cut short.
    snapshot_module_write_byte_array(m, data.data(), static_cast<unsigned int>(data.size()));
    snapshot_module_close(m);
    snapshot_close(s);
    return 0;
}

TEST(SnapshotTest, ModuleHasItsSizeAndFieldOffsets) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("vicii.zsn");
    ASSERT_EQ(write_snapshot(path), 0);
    const std::vector<BYTE> file = read_file(path);
    const size_t d = module_data_offset(file);
    ASSERT_GT(d, 0u);
    EXPECT_EQ(file[d - 6], 1); // version 1.1
    EXPECT_EQ(file[d - 5], 1);
    // The top byte is widened to DWORD before the shift, since as an int a value of $80 or more
    // would run into the sign bit.
    const DWORD size = file[d - 4] | (file[d - 3] << 8) | (file[d - 2] << 16) |
                       (static_cast<DWORD>(file[d - 1]) << 24);
    // The size in the header counts the header itself: 22 + 1229 = 1251.
    EXPECT_EQ(size, MODULE_HEADER + MODULE_SIZE_1_1);
    // The module is the last thing in the file, so its data ends where the file ends.
    EXPECT_EQ(file.size(), d + MODULE_SIZE_1_1);

    EXPECT_EQ(file[d + OFF_CYCLE], 20);
    EXPECT_EQ(file[d + OFF_LINE] | (file[d + OFF_LINE + 1] << 8), 100);
    EXPECT_EQ(file[d + OFF_REGS + 0x20], 3);
    EXPECT_EQ(file[d + OFF_REGS + 0x21], 9);
    EXPECT_EQ(file[d + OFF_REGS + 0x10], 1);
    EXPECT_EQ(file[d + OFF_COLOR_RAM + 7], 7);
    EXPECT_EQ(file[d + OFF_VBUF + 5], vicii.vbuf[5]);
    EXPECT_EQ(file[d + OFF_CBUF + 5], vicii.cbuf[5]);
    const DWORD fetch = file[d + OFF_FETCH_CLK] | (file[d + OFF_FETCH_CLK + 1] << 8) |
                        (file[d + OFF_FETCH_CLK + 2] << 16) |
                        (static_cast<DWORD>(file[d + OFF_FETCH_CLK + 3]) << 24);
    // The file holds how many cycles away the fetch is, so the value fits whatever clock the chip
    // is restored at.
    EXPECT_EQ(fetch, vicii.fetch_clk - maincpu_clk);
    EXPECT_EQ(file[d + OFF_FETCH_IDX], vicii.fetch_idx);
}

// Every field at its offset, each holding what the chip holds.
TEST(SnapshotTest, EveryFieldAtItsOffset) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    vicii_trigger_light_pen(maincpu_clk - 9); // x and y latched on this line
    const raster_sprite_status_t *ss = vicii.raster.sprite_status;
    ASSERT_NE(ss->dma_msk, 0); // sprite 0 is being shown: its DMA state is not trivial
    const std::string path = dir.file("vicii.zsn");
    ASSERT_EQ(write_snapshot(path), 0);
    const std::vector<BYTE> file = read_file(path);
    const size_t d = module_data_offset(file);
    ASSERT_GT(d, 0u);
    ASSERT_EQ(file.size(), d + MODULE_SIZE_1_1);

    // One expected field: its offset in the data, its width in bytes and the value the chip holds
    // now.
    struct field_case {
        const char *name;
        unsigned int offset;
        unsigned int width;
        DWORD value;
    };
    // Together with the loops below, the entries cover the 1229 data bytes without a gap. RAM
    // bases are pointers in the chip but offsets from mem_ram in the file, as an address would
    // mean nothing in another run. A new or moved field has to be entered here too.
    std::vector<field_case> cases = {
        {"allow_bad_lines", 0, 1, static_cast<DWORD>(vicii.allow_bad_lines)},
        {"bad_line", 1, 1, static_cast<DWORD>(vicii.bad_line)},
        {"blank_enabled", 2, 1, static_cast<DWORD>(vicii.raster.blank_enabled)},
        {"idle_state", 1067, 1, static_cast<DWORD>(vicii.idle_state)},
        {"light pen triggered", 1068, 1, static_cast<DWORD>(vicii.light_pen.triggered)},
        {"light pen x", 1069, 1, static_cast<DWORD>(vicii.light_pen.x & 0xff)},
        {"light pen y", 1070, 1, static_cast<DWORD>(vicii.light_pen.y & 0xff)},
        {"new_dma_msk", 1111, 1, ss->new_dma_msk},
        {"ram_base_phi1", 1112, 4, static_cast<DWORD>(vicii.ram_base_phi1 - mem_ram)},
        {"line cycle", OFF_CYCLE, 1, 20},
        {"raster line", OFF_LINE, 2, 100},
        {"sprite_background_collisions", 1183, 1, vicii.sprite_background_collisions},
        {"dma_msk", 1184, 1, ss->dma_msk},
        {"sprite_sprite_collisions", 1185, 1, vicii.sprite_sprite_collisions},
        {"vbank_phi1", 1186, 2, static_cast<DWORD>(vicii.vbank_phi1)},
        {"mem_counter", 1188, 2, static_cast<DWORD>(vicii.mem_counter)},
        {"mem_counter_inc", 1190, 1, static_cast<DWORD>(vicii.mem_counter_inc)},
        {"memptr", 1191, 2, static_cast<DWORD>(vicii.memptr)},
        {"irq_status", 1193, 1, static_cast<DWORD>(vicii.irq_status)},
        {"fetch_clk", OFF_FETCH_CLK, 4, vicii.fetch_clk - maincpu_clk},
        {"fetch_idx", OFF_FETCH_IDX, 1, static_cast<DWORD>(vicii.fetch_idx)},
        {"ram_base_phi2", 1223, 4, static_cast<DWORD>(vicii.ram_base_phi2 - mem_ram)},
        {"vbank_phi2", 1227, 2, static_cast<DWORD>(vicii.vbank_phi2)},
    };
    // Three bytes per sprite from 1194 on: sprite 7 ends at 1194 + 23 = 1217, just before the
    // fetch clock at 1218.
    for (unsigned int n = 0; n < 8; n++) {
        const raster_sprite_t &sp = ss->sprites[n];
        cases.push_back({"sprite memptr", 1194 + 3 * n, 1, static_cast<DWORD>(sp.memptr)});
        cases.push_back({"sprite memptr_inc", 1195 + 3 * n, 1, static_cast<DWORD>(sp.memptr_inc)});
        cases.push_back({"sprite exp_flag", 1196 + 3 * n, 1, static_cast<DWORD>(sp.exp_flag)});
    }
    for (unsigned int r = 0; r < 64; r++) {
        cases.push_back({"register", OFF_REGS + r, 1, static_cast<DWORD>(vicii.regs[r])});
    }
    for (unsigned int k = 0; k < 40; k++) {
        cases.push_back({"cbuf", OFF_CBUF + k, 1, vicii.cbuf[k]});
        cases.push_back({"vbuf", OFF_VBUF + k, 1, vicii.vbuf[k]});
    }
    // The whole 1024 bytes are compared, beyond the 1000 cells filled above. The mask drops the
    // upper four bits, which are not part of a colour cell.
    for (unsigned int i = 0; i < 1024; i++) {
        cases.push_back(
            {"colour RAM", OFF_COLOR_RAM + i, 1, static_cast<DWORD>(mem_color_ram[i] & 0x0f)});
    }
    // The non-zero ones that show the fields are not all left at 0.
    EXPECT_EQ(vicii.light_pen.triggered, 1);
    EXPECT_NE(vicii.mem_counter, 0);
    EXPECT_NE(ss->sprites[0].memptr, 0);
    for (const auto &c : cases) {
        DWORD got = 0;
        // Puts the value together from its lowest byte up: the raster line is stored as 100, 0 and
        // gives 100 + (0 << 8).
        for (unsigned int b = 0; b < c.width; b++) {
            got |= static_cast<DWORD>(file[d + c.offset + b]) << (8 * b);
        }
        EXPECT_EQ(got, c.value) << c.name << " at offset " << c.offset;
    }
}

TEST(SnapshotTest, RoundTripAtTheSameRasterPosition) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("vicii.zsn");
    const CLOCK clk = maincpu_clk;
    const int regs_before[4] = {vicii.regs[0x11], vicii.regs[0x18], vicii.regs[0x20],
                                vicii.regs[0x21]};
    const CLOCK fetch_clk = vicii.fetch_clk;
    // The draw clock and the raster compare clock have no field in the module, so the reader has
    // to work them out again from the position and the registers.
    const CLOCK draw_clk = vicii.draw_clk;
    const CLOCK irq_clk = vicii.raster_irq_clk;
    BYTE vbuf[40];
    std::memcpy(vbuf, vicii.vbuf, 40);
    ASSERT_EQ(write_snapshot(path), 0);

    // Disturb the chip, then restore the clock as the CPU module would.
    vicii_store(0xd020, 0);
    vicii_store(0xd021, 0);
    // Moves the matrix from $0400 to $0800, so the screen pointer checked at the end has to be set
    // up again by the read.
    vicii_store(0xd018, 0x24);
    std::memset(vicii.vbuf, 0, 40);
    std::memset(mem_color_ram, 0, 1000);
    maincpu_clk = clk;
    ASSERT_EQ(read_snapshot(path), 0);

    EXPECT_EQ(vicii.regs[0x11], regs_before[0]);
    EXPECT_EQ(vicii.regs[0x18], regs_before[1]);
    EXPECT_EQ(vicii.regs[0x20], regs_before[2]);
    EXPECT_EQ(vicii.regs[0x21], regs_before[3]);
    // The colours are checked in the raster code as well as in the registers: restoring the
    // register bytes alone would leave the old colours on the screen.
    EXPECT_EQ(vicii.raster.border_color, 3u);
    EXPECT_EQ(vicii.raster.background_color, 9u);
    EXPECT_EQ(std::memcmp(vbuf, vicii.vbuf, 40), 0);
    EXPECT_EQ(mem_color_ram[7], 7);
    EXPECT_EQ(vicii.fetch_clk, fetch_clk);
    EXPECT_EQ(vicii.draw_clk, draw_clk);
    EXPECT_EQ(vicii.raster_irq_clk, irq_clk);
    EXPECT_EQ(vicii.screen_ptr, mem_ram + 0x0400);
    // Sprite X $150 is at its place at once.
    EXPECT_EQ(vicii.raster.sprite_status->sprites[0].x, 0x150 + 8);
}

// Snapshots taken at every cycle from the sprite check of a line into the next line,
// with three sprite groups pending, restore the pending sprite fetch as it was.
TEST(SnapshotTest, PendingSpriteFetchRoundTrips) {
    sched_tmpdir_t dir;
    const std::string path = dir.file("sprites.zsn");
    int pending_fetches = 0;
    for (unsigned int cycle = 40; cycle < 63 + 14; cycle++) {
        SCOPED_TRACE(cycle);
        // Starts afresh for each cycle, so that no pass inherits state from the restore before it.
        prepare_chip_at_line_100_cycle_20();
        // Sprite 0 on lines 91 to 111, sprites 3 and 5 from line 103: the groups {0},
        // {3} and {5} on line 104.
        for (int n : {3, 5}) {
            // Each sprite has a pair of position registers: sprite 3 uses $D006 and $D007, sprite
            // 5 uses $D00A and $D00B.
            vicii_store(static_cast<WORD>(0xd000 + 2 * n), 0x80);
            vicii_store(static_cast<WORD>(0xd001 + 2 * n), 102);
        }
        // $29 is 00101001 in binary, which enables sprites 0, 3 and 5.
        vicii_store(0xd015, 0x29);
        vicii_testbed_run_until(vicii_testbed_clk(104, 1));
        vicii_testbed_run_until(vicii_testbed_clk(104, 0) + cycle);
        // At some cycles the next fetch event is of another kind. Those are skipped, and the count
        // after the loop makes sure that enough cycles were really tested.
        if (vicii.fetch_idx != VICII_FETCH_SPRITE) {
            continue;
        }
        pending_fetches++;
        const CLOCK clk = maincpu_clk;
        const CLOCK fetch_clk = vicii.fetch_clk;
        const CLOCK sprite_fetch_clk = vicii.sprite_fetch_clk;
        const unsigned int sprite_fetch_idx = vicii.sprite_fetch_idx;
        ASSERT_EQ(write_snapshot(path), 0);
        // The module has no field for the group index or the sprite fetch clock. A wrong index is
        // put in here, so the test passes only if the read rebuilds it.
        vicii.sprite_fetch_idx = 7;
        maincpu_clk = clk;
        sched_logcapture_t log;
        ASSERT_EQ(read_snapshot(path), 0) << log.text();
        EXPECT_EQ(vicii.fetch_idx, VICII_FETCH_SPRITE);
        EXPECT_EQ(vicii.fetch_clk, fetch_clk);
        EXPECT_EQ(vicii.sprite_fetch_clk, sprite_fetch_clk);
        EXPECT_EQ(vicii.sprite_fetch_idx, sprite_fetch_idx);
    }
    EXPECT_GT(pending_fetches, 2);
}

// What a restored chip draws from the snapshot's position on equals what the chip drew
// when the snapshot was taken, a sprite in the middle of its DMA included.
TEST(SnapshotTest, RestoredChipDrawsTheSameLines) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("vicii.zsn");
    const CLOCK clk = maincpu_clk;
    ASSERT_EQ(write_snapshot(path), 0);

    auto lines = [](unsigned int first, unsigned int last) {
        std::vector<BYTE> pixels;
        for (unsigned int y = first; y <= last; y++) {
            for (int x = 0; x < 384; x++) {
                pixels.push_back(vicii_testbed_pixel(y, x));
            }
        }
        return pixels;
    };
    const CLOCK until = vicii_testbed_clk(140, 30);
    vicii_testbed_run_until(until);
    const std::vector<BYTE> first_run = lines(100, 139);
    // Pixels alone could agree while the counters have drifted apart, so the state at the end of
    // the run is kept for comparison too.
    const int mem_counter = vicii.mem_counter;
    const unsigned int ycounter = vicii.raster.ycounter;
    const BYTE dma_msk = vicii.raster.sprite_status->dma_msk;
    const CLOCK fetch_clk = vicii.fetch_clk;

    // Disturb what the module holds, go back to the snapshot's clock and restore.
    vicii_store(0xd020, 0);
    vicii_store(0xd021, 0);
    vicii_store(0xd018, 0x24);
    vicii.mem_counter = 0;
    vicii.memptr = 0;
    vicii.raster.sprite_status->sprites[0].memptr = 0;
    std::memset(vicii.vbuf, 0, 40);
    std::memset(vicii.cbuf, 0, 40);
    std::memset(mem_color_ram, 0, 1000);
    maincpu_clk = clk;
    ASSERT_EQ(read_snapshot(path), 0);
    vicii_testbed_run_until(until);

    const std::vector<BYTE> second_run = lines(100, 139);
    ASSERT_EQ(second_run.size(), first_run.size());
    for (size_t i = 0; i < first_run.size(); i++) {
        ASSERT_EQ(second_run[i], first_run[i]) << "line " << 100 + i / 384 << " pixel " << i % 384;
    }
    EXPECT_EQ(vicii.mem_counter, mem_counter);
    EXPECT_EQ(vicii.raster.ycounter, ycounter);
    EXPECT_EQ(vicii.raster.sprite_status->dma_msk, dma_msk);
    EXPECT_EQ(vicii.fetch_clk, fetch_clk);
}

TEST(SnapshotTest, WrongRasterPositionIsRefused) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("vicii.zsn");
    const CLOCK clk = maincpu_clk;
    ASSERT_EQ(write_snapshot(path), 0);

    sched_logcapture_t log;
    maincpu_clk = clk + 1;
    EXPECT_EQ(read_snapshot(path), -1);
    EXPECT_TRUE(log.contains("Not matching raster cycle (20) in snapshot; should be 21."))
        << log.text();

    log.clear();
    // A full line later the cycle is 20 again, which leaves the line number as the reason for the
    // refusal.
    maincpu_clk = clk + 63;
    EXPECT_EQ(read_snapshot(path), -1);
    const std::string text = log.text();
    EXPECT_NE(text.find("Not matching raster line (100) in snapshot; should be 101."),
              std::string::npos)
        << text;
    // The message should carry the chip's log prefix once, not twice.
    EXPECT_EQ(text.find("VIC-II: VIC-II:"), std::string::npos) << text;
}

TEST(SnapshotTest, NewerVersionsAreRefused) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    // The data has the full 1.1 length, so the refusal cannot come from a short module.
    const std::vector<BYTE> data(MODULE_SIZE_1_1, 0);
    // The second case has a higher major but a lower minor number, so comparing minor numbers
    // alone would let it through.
    struct {
        BYTE major;
        BYTE minor;
        const char *message;
    } const cases[] = {
        {1, 2, "Snapshot module version (1.2) newer than 1.1."},
        {2, 0, "Snapshot module version (2.0) newer than 1.1."},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file("new.zsn");
        ASSERT_EQ(write_raw_module(path, c.major, c.minor, data), 0);
        sched_logcapture_t log;
        EXPECT_EQ(read_snapshot(path), -1);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
}

TEST(SnapshotTest, Version10ModuleLoadsWithPhase1BaseForBoth) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("v11.zsn");
    ASSERT_EQ(write_snapshot(path), 0);
    std::vector<BYTE> file = read_file(path);
    const size_t d = module_data_offset(file);
    ASSERT_GT(d, 0u);
    // The first 1223 bytes have the same layout in both versions, so dropping the last six turns
    // the data into a 1.0 module.
    std::vector<BYTE> data(file.begin() + static_cast<long>(d),
                           file.begin() + static_cast<long>(d + MODULE_SIZE_1_0));
    const std::string old_path = dir.file("v10.zsn");
    ASSERT_EQ(write_raw_module(old_path, 1, 0, data), 0);

    // Sets the phase-2 bank apart from phase 1, so a read that left it untouched would fail the
    // comparison below.
    vicii.vbank_phi2 = 0x8000;
    ASSERT_EQ(read_snapshot(old_path), 0);
    EXPECT_EQ(vicii.vbank_phi2, vicii.vbank_phi1);
    EXPECT_EQ(vicii.ram_base_phi2, vicii.ram_base_phi1);
}

TEST(SnapshotTest, TruncatedOrDamagedModulesFailCleanly) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    const std::string path = dir.file("v11.zsn");
    ASSERT_EQ(write_snapshot(path), 0);
    std::vector<BYTE> file = read_file(path);
    const size_t d = module_data_offset(file);
    ASSERT_GT(d, 0u);
    const std::vector<BYTE> good(file.begin() + static_cast<long>(d), file.end());

    // Cut short in the middle of the registers.
    std::vector<BYTE> cut(good.begin(), good.begin() + OFF_REGS + 10);
    // The data is 1119 + 10 = 1129 bytes long: registers $00 to $09 are there and the read runs
    // out at $0A.
    ASSERT_EQ(write_raw_module(dir.file("cut.zsn"), 1, 1, cut), 0);
    EXPECT_EQ(read_snapshot(dir.file("cut.zsn")), -1);

    // RAM base offsets that would let the chip read past the 64 KB RAM, in either
    // phase, a video bank that is no bank, and a fetch event that does not exist.
    struct {
        size_t offset;
        BYTE value;
        const char *message;
    } const damaged[] = {
        {1112 + 2, 0x01, "Invalid RAM base offset"},    // phase 1: $10000
        {1112, 0x10, "Invalid RAM base offset"},        // phase 1: $10
        {1223 + 1, 0x01, "Invalid RAM base offset"},    // phase 2: $100
        {1186, 0x10, "Invalid video bank"},             // phase-1 bank $0010
        {OFF_FETCH_IDX, 0x03, "Invalid fetch event 3"}, // no such fetch event
    };
    // Every case starts from a good copy and changes a single byte, so the message can be traced
    // to that byte. Inside the loop d is the case, not the module offset declared above.
    for (const auto &d : damaged) {
        std::vector<BYTE> bad = good;
        bad[d.offset] = d.value;
        ASSERT_EQ(write_raw_module(dir.file("bad.zsn"), 1, 1, bad), 0);
        sched_logcapture_t log;
        EXPECT_EQ(read_snapshot(dir.file("bad.zsn")), -1) << d.offset;
        // The return value is the same for all these refusals; the message shows that the intended
        // check was the one that stopped the read.
        EXPECT_TRUE(log.contains(d.message)) << d.offset << ": " << log.text();
    }
}

TEST(SnapshotTest, InterruptLineOfTheFileIsRestored) {
    sched_tmpdir_t dir;
    prepare_chip_at_line_100_cycle_20();
    // The compare of line 0 matched in this frame and is enabled: the line is held.
    ASSERT_EQ(vicii.irq_status & 0x81, 0x81);
    const std::string path = dir.file("irq.zsn");
    const CLOCK clk = maincpu_clk;
    ASSERT_EQ(write_snapshot(path), 0);

    // Clears the CPU's side of the interrupt but not the chip's flags, so the two disagree until
    // the module is read.
    interrupt_cpu_status_reset(maincpu_int_status);
    ASSERT_EQ(maincpu_int_status->pending_int[vicii.int_num] & IK_IRQ, 0u);
    maincpu_clk = clk;
    ASSERT_EQ(read_snapshot(path), 0);
    // The read has to raise the line again from the restored flags; putting back irq_status alone
    // would leave the CPU without its pending interrupt.
    EXPECT_NE(maincpu_int_status->pending_int[vicii.int_num] & IK_IRQ, 0u);
    EXPECT_EQ(vicii.irq_status & 0x81, 0x81);
}

} // namespace
