// The 1571's and 1581's own chips on a started machine: the WD1770 with a D81, the
// 1581 CIA's port A (side, LED, jumpers, disk change), the 1571 CIA and side select, the
// memory maps, and drive programs that read and write sectors through the WD1770.
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/iec/ciad.h"
#include "drive/iec/wd1770.h"
#include "iecbus/iecbus.h"
#include "drive_testenv.h"
#include "lib.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

typedef std::vector<BYTE> bytes_t;

constexpr size_t D81_SIZE = 819200;

// A DOS stand-in for $8000-$FFFF: reset sets the stack and loops at $EBFF; IRQ and NMI
// return at once.
bytes_t dos_rom() {
    bytes_t rom(0x8000, 0xea);
    auto at = [&](unsigned int addr) -> BYTE & { return rom[addr - 0x8000]; };
    const BYTE reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0xff, 0xeb};
    std::memcpy(&at(0xc000), reset, sizeof(reset));
    at(0xc100) = 0x40; // RTI
    const BYTE idle[] = {0x4c, 0xff, 0xeb};
    std::memcpy(&at(0xebff), idle, sizeof(idle));
    const BYTE vectors[] = {0x00, 0xc1, 0x00, 0xc0, 0x00, 0xc1};
    std::memcpy(&at(0xfffa), vectors, sizeof(vectors));
    return rom;
}

const std::string &sys_dir = drive_testenv_sys_dir;

::testing::Environment *const fdc_env =
    ::testing::AddGlobalTestEnvironment(new drive_testenv_machine_s(
        {{"dos1570", dos_rom()}, {"dos1571", dos_rom()}, {"dos1581", dos_rom()}}));

drive_context_t *unit8() {
    return drive_context[0];
}

int d_clock_frequency(drive_context_t *drv) {
    return drv->drive->clock_frequency;
}

void run_drive(drive_context_t *drv, CLOCK main_cycles) {
    maincpu_clk += main_cycles;
    drivecpu_execute(drv, maincpu_clk);
}

// Unit 8 (or another) as a fresh drive of `type`, reset served, in its idle loop.
void fresh_drive(unsigned int type, drive_context_t *drv = unit8()) {
    const std::string setting = "Drive" + std::to_string(drv->mynumber + 8) + "Type";
    ASSERT_EQ(resources_set_value(setting.c_str(), static_cast<resource_value_t>(type)), 0);
    ASSERT_EQ(drv->drive->type, type);
    drive_set_machine_parameter(985248);
    drivecpu_reset(drv);
    // The controller keeps its side through a reset, as the chip does: a fresh drive
    // starts on side 0 whatever an earlier case selected.
    wd1770[drv->mynumber].side = 0;
    run_drive(drv, 100);
}

// Register access as the drive CPU makes it, at the drive's current clock.
BYTE wd_read(int reg) {
    return wd1770d_read(unit8(), static_cast<WORD>(0x6000 + reg));
}
void wd_store(int reg, BYTE value) {
    wd1770d_store(unit8(), static_cast<WORD>(0x6000 + reg), value);
}
void advance(CLOCK cycles) {
    *unit8()->clk_ptr += cycles;
}
// The side comes from the 1581 CIA's PA0.
void select_side(drive_context_t *drv, int side) {
    cia1581_store(drv, 0x4002, 0x41);
    cia1581_store(drv, 0x4000, static_cast<BYTE>(side));
}

// The byte at position i of image block (track, sector) in the files written here.
BYTE pattern(unsigned int track, unsigned int sector, unsigned int i) {
    return static_cast<BYTE>(track * 7 + sector * 13 + i * 3 + (i >> 8));
}
size_t block_offset(unsigned int track, unsigned int sector) {
    return ((track - 1) * 40 + sector) * 256;
}

std::string write_file(const std::string &name, const bytes_t &bytes) {
    const std::string path = sys_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

bytes_t patterned_d81() {
    bytes_t image(D81_SIZE);
    for (unsigned int t = 1; t <= 80; t++) {
        for (unsigned int s = 0; s < 40; s++) {
            for (unsigned int i = 0; i < 256; i++) {
                image[block_offset(t, s) + i] = pattern(t, s, i);
            }
        }
    }
    return image;
}

// An opened D81, attached to unit 8's controller while the record lives.
struct d81_s {
    disk_image_t image{};
    bool open = false;
    std::string path;
    explicit d81_s(const std::string &file, unsigned int read_only = 0) : path(file) {
        image.device = DISK_IMAGE_DEVICE_FS;
        disk_image_media_create(&image);
        image.read_only = read_only;
        disk_image_name_set(&image, lib_stralloc(path.c_str()));
        open = disk_image_open(&image) == 0 && wd1770_attach_image(&image, 8) == 0;
    }
    ~d81_s() {
        wd1770_detach_image(&image, 8);
        disk_image_close(&image);
        disk_image_media_destroy(&image);
    }
};

// Reads the data register while the status shows a transfer.
bytes_t drain() {
    bytes_t out;
    while ((wd_read(0) & 0x03) == 0x03 && out.size() <= WD1770_BUFFER_SIZE) {
        out.push_back(wd_read(3));
    }
    return out;
}

// --- register scripts ---

enum class op_e { store, read, clock, half_track, vsync, head };
struct step_s {
    op_e op;
    int reg;   // register, cycles, half-track or frames
    int value; // what is stored, or what the read gives under `mask`
    int mask;
};
step_s W(int reg, int value) {
    return {op_e::store, reg, value, 0};
}
step_s R(int reg, int value, int mask = 0xff) {
    return {op_e::read, reg, value, mask};
}
step_s C(int cycles) {
    return {op_e::clock, cycles, 0, 0};
}
step_s H(int half_track) {
    return {op_e::half_track, half_track, 0, 0};
}
step_s V(int frames) {
    return {op_e::vsync, frames, 0, 0};
}
step_s HEAD(int half_track) {
    return {op_e::head, half_track, 0, 0};
}

TEST(Wd1770, RegisterScripts) {
    struct {
        const char *name;
        unsigned int type;
        std::vector<step_s> steps;
    } cases[] = {
        {"busy at 99 cycles, not at 100", 1581, {W(0, 0x08), C(99), R(0, 1, 1), C(1), R(0, 0, 1)}},
        {"a type-1 status after reset: track 20, index, motor off",
         1581,
         {W(0, 0x20), C(100), R(0, 0x06), R(1, 0)}},
        {"restore: track 0, half-track 2, the track-0 bit reads 0",
         1581,
         {W(3, 16), W(0, 0x18), H(34), W(0, 0x08), H(2), C(100), R(0, 0x00, 0x05), R(1, 0)}},
        {"seek 39 moves to half-track 80",
         1581,
         {W(3, 39), W(0, 0x18), H(80), R(1, 39), R(0, 0x04, 0x04)}},
        {"step in stops at 79",
         1581,
         {W(3, 79), W(0, 0x18), W(0, 0x58), R(1, 79), H(160), W(3, 200), W(0, 0x18), H(160),
          R(1, 200)}},
        {"step out stops at 0",
         1581,
         {W(0, 0x08), W(0, 0x78), R(1, 0), H(2), C(100), R(0, 0, 0x04)}},
        {"step in without bit 4 leaves the track register",
         1581,
         {W(0, 0x08), W(0, 0x48), H(4), R(1, 0), W(0, 0x38), H(4), R(1, 1)}},
        {"the motor is ready 51 cycles after it starts",
         1581,
         {W(0, 0x08), C(50), R(0, 0x80, 0xa0), C(1), R(0, 0xa0, 0xa0), W(0, 0x00),
          R(0, 0x00, 0xa0)}},
        {"the index bit is on one frame in eleven",
         1581,
         {W(0, 0x20), R(0, 0x02, 0x02), V(1), R(0, 0, 0x02), V(9), R(0, 0, 0x02), V(1),
          R(0, 2, 2)}},
        {"on a 1571 the head stays with VIA2's stepper",
         1571,
         {HEAD(36), W(3, 39), W(0, 0x18), H(36), R(1, 39), W(0, 0x08), H(36), R(1, 0)}},
        {"read address on a 1571 is not found",
         1571,
         {W(0, 0xc8), R(0, 0x11, 0x13), C(100), R(0, 0x10, 0x13)}},
        {"read address on a 1581 gives the track, side 0, sector 1, size 2 and the CRC",
         1581,
         {W(3, 5), W(0, 0x18), W(0, 0xc8), R(0, 0x03, 0x13), R(3, 5), R(3, 0), R(3, 1), R(3, 2),
          R(3, 0, 0), R(3, 0, 0), R(0, 0x01, 0x03), C(100), R(0, 0, 0x03)}},
        {"force interrupt ends a transfer",
         1581,
         {W(0, 0xf8), R(0, 0x03, 0x03), W(0, 0xd0), C(100), R(0, 0x00, 0x01), W(3, 0x5a),
          R(3, 0x5a)}},
        {"read track gives no data",
         1581,
         {W(0, 0xe8), R(0, 0x01, 0x03), C(100), R(0, 0x00, 0x03)}},
        {"registers 1 and 2 read back, the address taken modulo 4",
         1581,
         {W(1, 0x33), W(2, 0x44), R(1, 0x33), R(2, 0x44), W(5, 0x55), R(1, 0x55), R(6, 0x44)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_drive(c.type);
        drive_t *d = unit8()->drive;
        int index = 0;
        for (const step_s &s : c.steps) {
            SCOPED_TRACE(index++);
            switch (s.op) {
            case op_e::store:
                wd1770d_store(unit8(), static_cast<WORD>(0x6000 + s.reg),
                              static_cast<BYTE>(s.value));
                break;
            case op_e::read:
                EXPECT_EQ(wd1770d_read(unit8(), static_cast<WORD>(0x6000 + s.reg)) & s.mask,
                          s.value);
                break;
            case op_e::clock:
                advance(static_cast<CLOCK>(s.reg));
                break;
            case op_e::half_track:
                EXPECT_EQ(d->current_half_track, s.reg);
                break;
            case op_e::head:
                drive_set_half_track(s.reg, d);
                break;
            case op_e::vsync:
                for (int i = 0; i < s.reg; i++) {
                    wd1770_vsync_hook();
                }
                break;
            }
        }
    }
}

// The ID field's CRC, worked out bit by bit from x^16+x^12+x^5+1 with the preset $FFFF.
WORD ccitt_crc(const bytes_t &bytes) {
    unsigned int crc = 0xffff;
    for (BYTE b : bytes) {
        crc ^= static_cast<unsigned int>(b) << 8;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
        }
    }
    return static_cast<WORD>(crc);
}

TEST(Wd1770, ReadAddressOffersTheIdFieldWithItsCrc) {
    // The three sync marks alone leave the well-known $CDB4 in the CRC register.
    EXPECT_EQ(ccitt_crc({0xa1, 0xa1, 0xa1}), 0xcdb4);
    struct {
        int track, side;
        WORD crc;
    } cases[] = {{0, 0, 0xca6f},  {0, 1, 0xfd5f},  {5, 0, 0x762a},
                 {39, 1, 0x9b3c}, {79, 0, 0x701d}, {79, 1, 0x472d}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.track * 10 + c.side);
        fresh_drive(1581);
        select_side(unit8(), c.side);
        const bytes_t id = {static_cast<BYTE>(c.track), static_cast<BYTE>(c.side), 1, 2};
        bytes_t marked = {0xa1, 0xa1, 0xa1, 0xfe};
        marked.insert(marked.end(), id.begin(), id.end());
        EXPECT_EQ(ccitt_crc(marked), c.crc);
        wd_store(3, static_cast<BYTE>(c.track));
        wd_store(0, 0x18);
        advance(100);
        wd_store(0, 0xc8);
        bytes_t expect = id;
        expect.push_back(static_cast<BYTE>(c.crc >> 8));
        expect.push_back(static_cast<BYTE>(c.crc & 0xff));
        EXPECT_EQ(drain(), expect);
    }
    select_side(unit8(), 0);
}

// --- reading ---

TEST(Wd1770, MultiSectorReadFromThreeGives4096BytesThenTheLastAgain) {
    const std::string path = write_file("read.d81", patterned_d81());
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        fresh_drive(DRIVE_TYPE_1581);
        d81_s disk(path);
        ASSERT_TRUE(disk.open);
        select_side(unit8(), side);
        wd_store(1, 4); // image track 5
        wd_store(2, 3);
        wd_store(0, 0x98);
        const bytes_t data = drain();
        ASSERT_EQ(data.size(), 4096U);
        for (unsigned int n = 0; n < 4096; n++) {
            const unsigned int sector = 4 + n / 256 + 20 * static_cast<unsigned int>(side);
            ASSERT_EQ(data[n], pattern(5, sector, n % 256)) << n;
        }
        EXPECT_EQ(wd_read(3), data.back());
        EXPECT_EQ(wd_read(0) & 0x13, 0x01); // busy, found
        advance(100);
        EXPECT_EQ(wd_read(0) & 0x13, 0x00);
    }
}

// A sector that cannot be read is not found: nothing of it, or of what follows, is handed
// over, and what was read before it keeps its place.
TEST(Wd1770, ASectorThatCannotBeReadIsNotFound) {
    const std::string path = write_file("short.d81", patterned_d81());
    struct {
        const char *name;
        int track_reg, sector, side, command;
        long truncate_at; // file size after the attach, or -1
        unsigned int bytes;
        const char *message;
    } cases[] = {
        {"sector 0", 4, 0, 1, 0x88, -1, 0, nullptr},
        {"sector 11", 4, 11, 0, 0x88, -1, 0, nullptr},
        {"multiple from 11", 4, 11, 0, 0x98, -1, 0, nullptr},
        {"past the last track", 80, 1, 0, 0x88, -1, 0, "Cannot read T:81 S:0 from disk image."},
        {"the file ends inside sector 6", 4, 3, 0, 0x98, static_cast<long>(block_offset(5, 11)),
         1536, "Cannot read T:5 S:11 from disk image."},
        {"the file ends before sector 3", 4, 3, 0, 0x88, static_cast<long>(block_offset(5, 4)), 0,
         "Cannot read T:5 S:4 from disk image."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("short.d81", patterned_d81());
        fresh_drive(DRIVE_TYPE_1581);
        d81_s disk(path);
        ASSERT_TRUE(disk.open);
        if (c.truncate_at >= 0) {
            ASSERT_EQ(truncate(path.c_str(), c.truncate_at), 0);
        }
        select_side(unit8(), c.side);
        wd_store(3, 0x77); // what a stale data register would show
        wd_store(1, static_cast<BYTE>(c.track_reg));
        wd_store(2, static_cast<BYTE>(c.sector));
        sched_logcapture_s log;
        wd_store(0, static_cast<BYTE>(c.command));
        const bytes_t data = drain();
        ASSERT_EQ(data.size(), c.bytes);
        for (unsigned int n = 0; n < data.size(); n++) {
            ASSERT_EQ(data[n], pattern(5, 4 + n / 256, n % 256)) << n;
        }
        EXPECT_EQ(wd_read(0) & 0x13, 0x11); // busy, record not found
        EXPECT_EQ(wd_read(3), data.empty() ? 0x77 : data.back());
        if (c.message != nullptr) {
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        }
    }
    // No disk: not found either.
    fresh_drive(DRIVE_TYPE_1581);
    wd_store(2, 1);
    wd_store(0, 0x88);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(wd_read(0) & 0x10, 0x10);
}

// --- writing ---

TEST(Wd1770, WritesChangeOnlyTheirSectors) {
    const std::string path = sys_dir + "/write.d81";
    bytes_t mark_fb_at_6288(WD1770_BUFFER_SIZE, 0x4e);
    mark_fb_at_6288[6288] = 0xfb;
    bytes_t two_marks(WD1770_BUFFER_SIZE, 0x4e);
    two_marks[10] = 0xfb;
    two_marks[10 + 513 + 30] = 0xfb;
    bytes_t last_mark(WD1770_BUFFER_SIZE, 0x4e);
    last_mark[6287] = 0xfb;
    struct {
        const char *name;
        int track_reg, sector, side, command;
        bytes_t data; // empty: 0, 1, 2, ... as many as the transfer takes
        unsigned int read_only;
        // Image blocks of track track_reg + 1 that change, with the buffer offset that
        // lands in each.
        std::vector<std::pair<unsigned int, size_t>> written;
        bool not_found;
    } cases[] = {
        {"sector 2 on side 1", 9, 2, 1, 0xa8, {}, 0, {{22, 0}, {23, 256}}, false},
        {"sectors 9 and 10",
         9,
         9,
         0,
         0xb8,
         {},
         0,
         {{16, 0}, {17, 256}, {18, 512}, {19, 768}},
         false},
        {"multiple from 11 ends at the first byte", 9, 11, 0, 0xb8, {}, 0, {}, true},
        {"sector 0 on side 1", 9, 0, 1, 0xa8, {}, 0, {}, true},
        {"sector 12", 9, 12, 0, 0xa8, {}, 0, {}, true},
        {"past the last track", 80, 1, 0, 0xa8, {}, 0, {}, true},
        {"a read-only image", 9, 2, 0, 0xa8, {}, 1, {}, true},
        {"write track with the mark at 6288", 9, 1, 0, 0xf8, mark_fb_at_6288, 0, {}, false},
        {"write track with the mark at 6287",
         9,
         1,
         1,
         0xf8,
         last_mark,
         0,
         {{20, 6288}, {21, 6544}},
         false},
        {"write track with two marks",
         9,
         1,
         0,
         0xf8,
         two_marks,
         0,
         {{0, 11}, {1, 267}, {2, 554}, {3, 810}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes_t before = patterned_d81();
        write_file("write.d81", before);
        fresh_drive(DRIVE_TYPE_1581);
        bytes_t sent;
        {
            d81_s disk(path, c.read_only);
            ASSERT_TRUE(disk.open);
            select_side(unit8(), c.side);
            wd_store(1, static_cast<BYTE>(c.track_reg));
            wd_store(2, static_cast<BYTE>(c.sector));
            wd_store(0, static_cast<BYTE>(c.command));
            // The transfer count runs out exactly at the last byte the command takes.
            do {
                const BYTE b =
                    c.data.empty() ? static_cast<BYTE>(sent.size() * 5 + 1) : c.data[sent.size()];
                sent.push_back(b);
                wd_store(3, b);
            } while ((wd_read(0) & 0x03) == 0x03 && sent.size() < WD1770_BUFFER_SIZE);
            EXPECT_EQ(wd_read(0) & 0x10, c.not_found ? 0x10 : 0x00);
        }
        const bytes_t after = machine_testenv_read_file(path);
        ASSERT_EQ(after.size(), before.size());
        bytes_t expected = before;
        const unsigned int track = static_cast<unsigned int>(c.track_reg) + 1;
        for (const auto &[sector, at] : c.written) {
            ASSERT_LE(at + 256, sent.size());
            std::memcpy(&expected[block_offset(track, sector)], &sent[at], 256);
        }
        for (size_t i = 0; i < after.size(); i++) {
            ASSERT_EQ(after[i], expected[i])
                << "track " << i / 10240 + 1 << " sector " << i / 256 % 40 << " byte " << i % 256;
        }
    }
}

TEST(Wd1770, AFailedWriteIsLoggedAndNotFound) {
    const std::string path = write_file("ro.d81", patterned_d81());
    fresh_drive(DRIVE_TYPE_1581);
    d81_s disk(path, 1);
    ASSERT_TRUE(disk.open);
    wd_store(1, 2);
    wd_store(2, 3);
    sched_logcapture_s log;
    wd_store(0, 0xa8);
    EXPECT_EQ(wd_read(0) & 0x40, 0x40); // write protected
    for (int i = 0; i < 512; i++) {
        wd_store(3, 0xee);
    }
    EXPECT_EQ(wd_read(0) & 0x13, 0x11);
    EXPECT_NE(log.text().find("Cannot write T:3 S:4 to disk image."), std::string::npos);
}

// --- the disk ---

TEST(Wd1770, DiskChangeLastsForOnePointEightMillionCycles) {
    const std::string path = write_file("change.d81", patterned_d81());
    fresh_drive(DRIVE_TYPE_1581);
    drive_context_t *drv = unit8();
    cia1581_store(drv, 0x4002, 0x00);
    auto pa7 = [&] { return cia1581_read(drv, 0x4000) & 0x80; };
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    EXPECT_EQ(pa7(), 0x00);
    {
        d81_s disk(path);
        ASSERT_TRUE(disk.open);
        const CLOCK attached = wd1770[0].attach_clk;
        *drv->clk_ptr = attached + 1799999;
        EXPECT_EQ(wd1770_disk_change(drv), 1);
        EXPECT_EQ(pa7(), 0x00);
        *drv->clk_ptr = attached + 1800000;
        EXPECT_EQ(pa7(), 0x80);
        EXPECT_EQ(wd1770_disk_change(drv), 0);
        EXPECT_EQ(wd1770[0].attach_clk, 0U);
    }
    EXPECT_EQ(wd1770_disk_change(drv), 1);
    EXPECT_EQ(pa7(), 0x00);
}

TEST(Wd1770, OnlyD81ImagesOnUnits8To11Attach) {
    const std::string d81 = write_file("only.d81", patterned_d81());
    const std::string d64 = write_file("only.d64", bytes_t(174848, 0));
    fresh_drive(DRIVE_TYPE_1581);
    struct {
        const std::string *path;
        unsigned int unit;
        int result;
    } cases[] = {{&d81, 8, 0}, {&d81, 11, 0}, {&d81, 7, -1}, {&d81, 12, -1}, {&d64, 8, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(*c.path + " unit " + std::to_string(c.unit));
        disk_image_t image{};
        image.device = DISK_IMAGE_DEVICE_FS;
        disk_image_media_create(&image);
        disk_image_name_set(&image, lib_stralloc(c.path->c_str()));
        ASSERT_EQ(disk_image_open(&image), 0);
        EXPECT_EQ(wd1770_attach_image(&image, c.unit), c.result);
        EXPECT_EQ(machine_drive_image_attach(&image, c.unit), c.result);
        EXPECT_EQ(wd1770_detach_image(&image, c.unit), c.result);
        if (c.unit >= 8 && c.unit <= 11) {
            EXPECT_EQ(wd1770[c.unit - 8].image, nullptr);
        }
        disk_image_close(&image);
        disk_image_media_destroy(&image);
    }
}

// --- the 1581 CIA ---

TEST(Cia1581, PortAJumpersSideAndLed) {
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        SCOPED_TRACE(dnr + 8);
        drive_context_t *drv = drive_context[dnr];
        fresh_drive(DRIVE_TYPE_1581, drv);
        cia1581_store(drv, 0x4002, 0x00);
        EXPECT_EQ(cia1581_read(drv, 0x4000) & 0x18, ((dnr & 1) << 3) | ((dnr & 2) << 3));
        // Outputs read back as written; PA0 selects the controller's side, PA6 the LED.
        EXPECT_EQ(drv->drive->led_status, 1); // on after reset
        cia1581_store(drv, 0x4002, 0x59);
        cia1581_store(drv, 0x4000, 0x01);
        EXPECT_EQ(wd1770[dnr].side, 1);
        EXPECT_EQ(drv->drive->led_status, 0);
        EXPECT_EQ(cia1581_read(drv, 0x4000) & 0x59, 0x01);
        cia1581_store(drv, 0x4000, 0x40);
        EXPECT_EQ(wd1770[dnr].side, 0);
        EXPECT_EQ(drv->drive->led_status, 1);
        if (dnr != 0) {
            fresh_drive(DRIVE_TYPE_NONE, drv);
        }
    }
}

TEST(Cia1581, PortBWriteProtectSense) {
    fresh_drive(DRIVE_TYPE_1581);
    drive_context_t *drv = unit8();
    const std::string path = write_file("wp.d81", patterned_d81());
    for (unsigned int read_only : {0U, 1U}) {
        SCOPED_TRACE(read_only);
        disk_image_t image{};
        image.device = DISK_IMAGE_DEVICE_FS;
        image.read_only = read_only;
        disk_image_media_create(&image);
        disk_image_name_set(&image, lib_stralloc(path.c_str()));
        ASSERT_EQ(disk_image_open(&image), 0);
        // The drive layer notes the image's protection; the controller takes the image.
        EXPECT_EQ(drive_image_attach(&image, 8), -1);
        EXPECT_EQ(machine_drive_image_attach(&image, 8), 0);
        EXPECT_EQ(cia1581_read(drv, 0x4001) & 0x40, read_only ? 0x00 : 0x40);
        EXPECT_EQ(machine_drive_image_detach(&image, 8), 0);
        disk_image_close(&image);
        disk_image_media_destroy(&image);
    }
}

// The 1581's DATA rule: ATN pulls DATA only while PB4 acknowledges it; a released ATN
// never does. Port B reads the lines back, bit 6 the write-protect sense.
TEST(Cia1581, PortBDrivesTheBusWithTheAcknowledgeRule) {
    fresh_drive(DRIVE_TYPE_1581);
    drive_context_t *drv = unit8();
    drv->drive->read_only = 0; // no disk, or a writable one
    const iecbus_t saved = iecbus;
    struct {
        bool atn;     // the C64 asserts ATN
        BYTE pb;      // written with PB1, PB3, PB4 as outputs
        BYTE drv_bus; // what unit 8 then releases (bit 7 DATA, bit 6 CLK)
        BYTE read;    // port B as read
    } cases[] = {
        {false, 0x00, 0xc0, 0x40}, {true, 0x00, 0xc0, 0xc0},  {true, 0x10, 0x40, 0xd1},
        {false, 0x10, 0xc0, 0x50}, {false, 0x02, 0x40, 0x43}, {true, 0x08, 0x80, 0xcc},
        {true, 0x1a, 0x00, 0xdf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.atn) + " " + std::to_string(c.pb));
        iecbus.cpu_bus = c.atn ? 0xef : 0xff;
        cia1581_store(drv, 0x4003, 0x1a);
        cia1581_store(drv, 0x4001, static_cast<BYTE>(c.pb ^ 0x1a)); // a change each time
        cia1581_store(drv, 0x4001, c.pb);
        EXPECT_EQ(iecbus.drv_bus[8] & 0xc0, c.drv_bus);
        EXPECT_EQ(iecbus.drv_data[8], static_cast<BYTE>(~(c.pb | 0xe5)));
        EXPECT_EQ(cia1581_read(drv, 0x4001), c.read);
    }
    // The same value again acts not at all: a moved ATN is not applied until PB changes.
    iecbus.cpu_bus = 0xff;
    cia1581_store(drv, 0x4001, 0x10);
    EXPECT_EQ(iecbus.drv_bus[8] & 0x80, 0x80);
    iecbus.cpu_bus = 0xef;
    cia1581_store(drv, 0x4001, 0x10);
    EXPECT_EQ(iecbus.drv_bus[8] & 0x80, 0x80);
    cia1581_store(drv, 0x4001, 0x00);
    cia1581_store(drv, 0x4001, 0x10);
    EXPECT_EQ(iecbus.drv_bus[8] & 0x80, 0x00);
    iecbus = saved;
}

// The C64's side of the same lines: ATN asserted sets the 1581 CIA's FLAG (released
// does not), and the 1581's DATA answer follows its acknowledge rule.
TEST(Cia1581, AtnFromTheC64ReachesFlagAndTheDataRule) {
    fresh_drive(DRIVE_TYPE_1581);
    drive_context_t *drv = unit8();
    ASSERT_EQ(iecbus_device_get(8), IECBUS_DEVICE_TRUEDRIVE);
    auto c64_write = [](bool atn) { iecbus_callback_write(atn ? 0xf7 : 0xff, maincpu_clk); };
    auto c64_data_high = [] { return (iecbus_callback_read(maincpu_clk) & 0x80) != 0; };
    cia1581_store(drv, 0x4003, 0x1a);
    cia1581_store(drv, 0x4001, 0x00);
    c64_write(false);
    cia1581_read(drv, 0x400d); // clears the flags
    struct {
        bool atn;
        BYTE pb;
        bool data_high;
        BYTE icr_flag;
    } cases[] = {
        {true, 0x00, true, 0x10},  {false, 0x00, true, 0x00}, {true, 0x10, false, 0x10},
        {false, 0x10, true, 0x00}, {true, 0x02, false, 0x10}, {false, 0x02, false, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.atn) + " " + std::to_string(c.pb));
        cia1581_store(drv, 0x4001, c.pb);
        c64_write(c.atn);
        EXPECT_EQ(c64_data_high(), c.data_high);
        EXPECT_EQ(cia1581_read(drv, 0x400d) & 0x10, c.icr_flag);
        EXPECT_EQ(cia1581_read(drv, 0x4001) & 0x80, c.atn ? 0x80 : 0x00);
        c64_write(false);
        cia1581_read(drv, 0x400d);
    }
    cia1581_store(drv, 0x4001, 0x00);
}

// A drive snapshot holds the CIA of the type: restoring the 1581's puts the LED back from
// port A, but the controller keeps the side it has.
TEST(Cia1581, SnapshotRestoresTheLedButNotTheSide) {
    struct {
        unsigned int type;
        WORD ddrb;
    } cases[] = {{DRIVE_TYPE_1581, 0x4003}, {DRIVE_TYPE_1571, 0x4003}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        fresh_drive(c.type);
        drive_context_t *drv = unit8();
        const std::string path = sys_dir + "/cia.snap";
        drive_store(drv, 0x4002, 0x41);
        drive_store(drv, 0x4000, 0x40); // LED on, side 0
        drive_store(drv, c.ddrb, 0x5a);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(iec_drive_snapshot_write(drv, s), 0);
        ASSERT_EQ(snapshot_close(s), 0);
        drive_store(drv, 0x4000, 0x01); // LED off, side 1
        drive_store(drv, c.ddrb, 0x00);
        BYTE major = 0, minor = 0;
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(iec_drive_snapshot_read(drv, s), 0);
        snapshot_close(s);
        EXPECT_EQ(drive_read(drv, c.ddrb), 0x5a);
        if (c.type == DRIVE_TYPE_1581) {
            EXPECT_EQ(drv->drive->led_status, 1);
            EXPECT_EQ(wd1770[0].side, 1);
        }
        drive_store(drv, 0x4000, 0x40);
    }
}

// --- the 1571 ---

TEST(Glue1571, SideSelectKeepsTheTrack) {
    fresh_drive(DRIVE_TYPE_1571);
    drive_t *d = unit8()->drive;
    struct {
        int from, side, to;
    } cases[] = {{90, 0, 20}, {20, 1, 90},  {20, 0, 20}, {90, 1, 90},
                 {2, 1, 72},  {140, 0, 70}, {71, 0, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " side " + std::to_string(c.side));
        drive_set_half_track(c.from, d);
        glue1571_side_set(c.side, d);
        EXPECT_EQ(d->current_half_track, c.to);
        EXPECT_EQ(d->side, static_cast<unsigned int>(c.side));
    }
    glue1571_side_set(0, d);
}

// VIA1 port A bit 2 of a 1571 selects the side through the glue; bit 0 reads the
// track-0 sensor.
TEST(Glue1571, Via1PortASelectsTheSideAndSensesTrackZero) {
    fresh_drive(DRIVE_TYPE_1571);
    drive_context_t *drv = unit8();
    drive_t *d = drv->drive;
    via1d1541_store(drv, 0x1803, 0x04);
    via1d1541_store(drv, 0x1801, 0x00);
    drive_set_half_track(20, d);
    via1d1541_store(drv, 0x1801, 0x04);
    EXPECT_EQ(d->current_half_track, 90);
    via1d1541_store(drv, 0x1801, 0x04); // the same value moves nothing
    EXPECT_EQ(d->current_half_track, 90);
    via1d1541_store(drv, 0x1801, 0x00);
    EXPECT_EQ(d->current_half_track, 20);
    via1d1541_store(drv, 0x1803, 0x00);
    struct {
        int half_track;
        BYTE bit0;
    } cases[] = {{2, 0x00}, {3, 0x01}, {4, 0x01}, {72, 0x01}};
    for (const auto &c : cases) {
        drive_set_half_track(c.half_track, d);
        EXPECT_EQ(via1d1541_read(drv, 0x1801) & 0x01, c.bit0) << c.half_track;
    }
}

// A drive loop counted over the same C64 time runs twice as often once VIA1 port A bit 5
// goes from 0 to 1; writing the bit again changes nothing.
TEST(Drive1571, PortABit5SelectsTwoMegahertz) {
    fresh_drive(DRIVE_TYPE_1571);
    drive_context_t *drv = unit8();
    // $0300: LDA #$20, STA $1803, loop: INC $10, BNE loop, INC $11, JMP loop
    const BYTE program[] = {0xa9, 0x20, 0x8d, 0x03, 0x18, 0xe6, 0x10,
                            0xd0, 0xfc, 0xe6, 0x11, 0x4c, 0x05, 0x03};
    std::memcpy(drv->cpud->drive_ram + 0x300, program, sizeof(program));
    drv->cpu->cpu.jammed = false;
    drivecpu_jump(drv, 0x300);
    via1d1541_store(drv, 0x1801, 0x00);
    run_drive(drv, 100);
    BYTE *ram = drv->cpud->drive_ram;
    auto count_over = [&](CLOCK main_cycles) {
        ram[0x10] = ram[0x11] = 0;
        run_drive(drv, main_cycles);
        return ram[0x10] + 256 * ram[0x11];
    };
    const int slow = count_over(200000);
    EXPECT_NEAR(slow, 200000.0 * 66517 / 65536 / 8, 260); // 8 cycles a pass, 13 per carry
    via1d1541_store(drv, 0x1801, 0x20);
    EXPECT_EQ(d_clock_frequency(drv), 2);
    const int fast = count_over(200000);
    EXPECT_NEAR(fast, 2.0 * slow, 4);
    via1d1541_store(drv, 0x1801, 0x20);
    EXPECT_NEAR(count_over(200000), fast, 4);
    via1d1541_store(drv, 0x1801, 0x00);
    EXPECT_NEAR(count_over(200000), slow, 4);
}

TEST(Cia1571, PortsReadTheirOutputsAndHighInputs) {
    fresh_drive(DRIVE_TYPE_1571);
    drive_context_t *drv = unit8();
    cia1571_store(drv, 0x4002, 0x0f);
    cia1571_store(drv, 0x4000, 0x05);
    EXPECT_EQ(cia1571_read(drv, 0x4000), 0xf5);
    cia1571_store(drv, 0x4003, 0xff);
    cia1571_store(drv, 0x4001, 0x3c);
    EXPECT_EQ(cia1571_read(drv, 0x4001), 0x3c);
    cia1571_store(drv, 0x4003, 0x00);
    EXPECT_EQ(cia1571_read(drv, 0x4001), 0xff);
}

// The chips answer where each type's map puts them, and nowhere else.
TEST(DriveMap, CiaAndWd1770Pages) {
    struct {
        unsigned int type;
        WORD ddra;     // a CIA DDRA mirror, or 0
        WORD wd_track; // a WD1770 track register mirror, or 0
        WORD open;     // an address that reads open bus
    } cases[] = {
        {DRIVE_TYPE_1571, 0x4002, 0x2001, 0x3001}, {DRIVE_TYPE_1571, 0x7ff2, 0x2ff5, 0x3f01},
        {DRIVE_TYPE_1570, 0x5012, 0x2001, 0x3001}, {DRIVE_TYPE_1581, 0x4002, 0x6001, 0x2001},
        {DRIVE_TYPE_1581, 0x5ff2, 0x7ffd, 0x3f01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        fresh_drive(c.type);
        drive_context_t *drv = unit8();
        drive_store(drv, c.ddra, 0xa5);
        EXPECT_EQ(drive_read(drv, c.ddra), 0xa5);
        drive_store(drv, c.wd_track, 0x27);
        EXPECT_EQ(drive_read(drv, c.wd_track), 0x27);
        EXPECT_EQ(wd1770[0].reg[1], 0x27);
        EXPECT_EQ(drive_read(drv, c.open), c.open >> 8);
    }
}

// --- drive programs ---

// Selects side, track and sector, then reads (write = false) the sector into $0400 or
// writes it from there, the whole transfer paced by the status register; stores the
// final status in $0390 and ends in a loop at $0380.
bytes_t sector_program(int side, int track_reg, int sector, bool write) {
    bytes_t b;
    auto op = [&](std::initializer_list<int> bytes) {
        for (int x : bytes) {
            b.push_back(static_cast<BYTE>(x));
        }
    };
    auto here = [&] { return static_cast<unsigned int>(0x0300 + b.size()); };
    op({0xa9, 0x41, 0x8d, 0x02, 0x40});                // LDA #$41, STA $4002 (DDRA)
    op({0xa9, side, 0x8d, 0x00, 0x40});                // LDA #side, STA $4000
    op({0xa9, track_reg, 0x8d, 0x01, 0x60});           // LDA #t, STA $6001
    op({0xa9, sector, 0x8d, 0x02, 0x60});              // LDA #s, STA $6002
    op({0xa9, write ? 0xa8 : 0x88, 0x8d, 0x00, 0x60}); // the command, motor on
    op({0xa0, 0x00});                                  // LDY #0
    const unsigned int loop = here();
    op({0xad, 0x00, 0x60, 0x29, 0x03, 0xc9, 0x03}); // loop: LDA $6000, AND #3, CMP #3
    op({0xd0, 0x00});                               // BNE done
    const size_t to_done = b.size() - 1;
    unsigned int page; // the address of the $04 that counts the pages
    if (write) {
        page = here() + 2;
        op({0xb9, 0x00, 0x04, 0x8d, 0x03, 0x60}); // LDA $0400,Y, STA $6003
    } else {
        op({0xad, 0x03, 0x60});
        page = here() + 2;
        op({0x99, 0x00, 0x04}); // LDA $6003, STA $0400,Y
    }
    op({0xc8, 0xd0, static_cast<int>((loop - (here() + 3)) & 0xff)});       // INY, BNE loop
    op({0xee, static_cast<int>(page & 0xff), static_cast<int>(page >> 8)}); // INC page
    op({0x4c, static_cast<int>(loop & 0xff), static_cast<int>(loop >> 8)}); // JMP loop
    b[to_done] = static_cast<BYTE>(here() - (0x0300 + to_done + 1));
    op({0xad, 0x00, 0x60, 0x8d, 0x90, 0x03}); // done: LDA $6000, STA $0390
    op({0x4c, 0x80, 0x03});                   // JMP $0380
    EXPECT_LT(b.size(), 0x80U);
    b.resize(0x83, 0xea);
    b[0x80] = 0x4c; // $0380: JMP $0380
    b[0x81] = 0x80;
    b[0x82] = 0x03;
    return b;
}

void run_program(drive_context_t *drv, const bytes_t &program) {
    std::memcpy(drv->cpud->drive_ram + 0x300, program.data(), program.size());
    drv->cpu->cpu.jammed = false;
    drivecpu_jump(drv, 0x300);
    for (int i = 0; i < 200 && drv->cpu->reg_pc != 0x380; i++) {
        run_drive(drv, 1000);
    }
    EXPECT_EQ(drv->cpu->reg_pc & 0xfff0, 0x380U);
}

// A cc1541 disk with one PRG: the drive CPU reads the file's first block through the
// WD1770, and a sector it writes is in the file after the detach.
TEST(Drive1581, ProgramsReadAndWriteACc1541Disk) {
    bytes_t prg(3000);
    for (size_t i = 0; i < prg.size(); i++) {
        prg[i] = static_cast<BYTE>(i * 11 + (i >> 7));
    }
    prg[0] = 0x01;
    prg[1] = 0x08;
    const std::string prg_path = write_file("data.prg", prg);
    const std::string path = sys_dir + "/cc.d81";
    const std::string command =
        "cc1541 -q -f DATA -w '" + prg_path + "' '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "cc1541 is not installed";
    }
    bytes_t image = machine_testenv_read_file(path);
    ASSERT_EQ(image.size(), D81_SIZE);
    // The first directory entry (40/3) names the file's first block.
    const BYTE *entry = &image[block_offset(40, 3) + 2];
    ASSERT_EQ(entry[0], 0x82);
    const unsigned int track = entry[1], sector = entry[2];
    ASSERT_GE(track, 1U);
    ASSERT_LT(sector, 40U);

    fresh_drive(DRIVE_TYPE_1581);
    drive_context_t *drv = unit8();
    const int side = sector >= 20 ? 1 : 0;
    const int physical = static_cast<int>(sector % 20 / 2 + 1);
    const size_t half = (sector & 1) * 256;
    {
        d81_s disk(path);
        ASSERT_TRUE(disk.open);
        run_program(drv, sector_program(side, static_cast<int>(track) - 1, physical, false));
        EXPECT_EQ(drv->cpud->drive_ram[0x390] & 0x10, 0);
        const BYTE *block = drv->cpud->drive_ram + 0x400 + half;
        EXPECT_EQ(std::memcmp(block + 2, prg.data(), 254), 0);
        EXPECT_EQ(std::memcmp(block, &image[block_offset(track, sector)], 256), 0);

        // Side 1, physical sector 7 of track 12: image blocks 12/32 and 12/33.
        for (int i = 0; i < 512; i++) {
            drv->cpud->drive_ram[0x400 + i] = static_cast<BYTE>(0xc3 ^ i ^ (i >> 8));
        }
        run_program(drv, sector_program(1, 11, 7, true));
        EXPECT_EQ(drv->cpud->drive_ram[0x390] & 0x10, 0);
    }
    const bytes_t after = machine_testenv_read_file(path);
    ASSERT_EQ(after.size(), D81_SIZE);
    EXPECT_EQ(std::memcmp(&after[block_offset(12, 32)], drv->cpud->drive_ram + 0x400, 512), 0);
    image.erase(image.begin() + static_cast<long>(block_offset(12, 32)),
                image.begin() + static_cast<long>(block_offset(12, 34)));
    bytes_t rest = after;
    rest.erase(rest.begin() + static_cast<long>(block_offset(12, 32)),
               rest.begin() + static_cast<long>(block_offset(12, 34)));
    EXPECT_TRUE(rest == image) << "a block other than 12/32-33 changed";
}

// --- bad input ---

// Random command sequences with random track, sector and side: only the write commands
// change the file, nothing outside the buffer or the image is touched (the sanitizer
// build checks the second).
TEST(Wd1770, RandomCommandSequences) {
    const std::string path = sys_dir + "/random.d81";
    std::mt19937 rng(1581);
    for (int round = 0; round < 60; round++) {
        const bool writes = round % 2 == 1;
        const bytes_t before = patterned_d81();
        write_file("random.d81", before);
        fresh_drive(round % 5 == 4 ? DRIVE_TYPE_1571 : DRIVE_TYPE_1581);
        d81_s disk(path);
        ASSERT_TRUE(disk.open);
        sched_logcapture_s quiet;
        for (int n = 0; n < 400; n++) {
            const unsigned int r = rng();
            switch (r % 8) {
            case 0:
            case 1: {
                BYTE command = static_cast<BYTE>(rng());
                if (!writes && (command >= 0xa0 && command < 0xc0)) {
                    command = static_cast<BYTE>(command - 0x20);
                } else if (!writes && command >= 0xf0) {
                    command = 0xe0;
                }
                wd_store(0, command);
                break;
            }
            case 2:
                wd_store(1 + static_cast<int>(rng() % 2),
                         static_cast<BYTE>(rng() % 3 == 0 ? rng() : rng() % 12));
                break;
            case 3:
                select_side(unit8(), static_cast<int>(rng() & 1));
                break;
            case 4:
                for (unsigned int i = rng() % 700; i > 0; i--) {
                    wd_store(3, static_cast<BYTE>(rng()));
                }
                break;
            case 5:
                for (unsigned int i = rng() % 700; i > 0; i--) {
                    wd_read(3);
                }
                break;
            case 6:
                wd_read(static_cast<int>(rng() % 4));
                advance(rng() % 200);
                break;
            default:
                wd1770_vsync_hook();
                break;
            }
            ASSERT_GE(wd1770[0].data_buffer_offset, 0);
            ASSERT_LE(wd1770[0].data_buffer_offset, WD1770_BUFFER_SIZE);
        }
        const bytes_t after = machine_testenv_read_file(path);
        ASSERT_EQ(after.size(), D81_SIZE) << round;
        if (!writes) {
            ASSERT_TRUE(after == before)
                << "round " << round << " changed the file without writing";
        }
    }
}

} // namespace
