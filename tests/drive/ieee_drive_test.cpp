// The IEEE-488 drive family on a started machine with the interface cartridge: DOS
// ROMs built here (an idle loop at the top of a pattern), the 2031's VIA1, the old
// drives' RIOTs and memory map, the ROM store, the dual-drive rules, and the job-queue
// controller serving jobs against D80 and D64 images.
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "lib.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "parallel/parallel.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"
#include "vdrive/vdrive.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// A DOS image of `size` bytes ending at $FFFF: byte i is (i * 7 + seed); at $FFF0 the
// idle loop JMP $FFF0, which all three vectors point at.
bytes_t dos_rom(size_t size, BYTE seed) {
    bytes_t rom(size);
    for (size_t i = 0; i < size; i++) {
        rom[i] = static_cast<BYTE>(i * 7 + seed);
    }
    const size_t top = size - 0x10; // $FFF0
    rom[top] = 0x4c;
    rom[top + 1] = 0xf0;
    rom[top + 2] = 0xff;
    for (size_t v = size - 6; v < size; v += 2) {
        rom[v] = 0xf0;
        rom[v + 1] = 0xff;
    }
    return rom;
}

machine_testenv_dir_t *dir = nullptr;
bytes_t rom2031, rom2040, rom3040, rom4040, rom1001;
unsigned int start_type8 = 0;
int start_type9 = -1;
std::string start_log;

struct ieee_env_s : ::testing::Environment {
    void SetUp() override {
        dir = new machine_testenv_dir_t();
        dir->write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
        rom2031 = dos_rom(0x4000, 1);
        rom2040 = dos_rom(0x2000, 2);
        rom3040 = dos_rom(0x3000, 3);
        rom4040 = dos_rom(0x3000, 4);
        rom1001 = dos_rom(0x4000, 5);
        dir->write("dos2031", rom2031);
        dir->write("dos2040", rom2040);
        dir->write("dos3040", rom3040);
        dir->write("dos4040", rom4040);
        dir->write("dos1001", rom1001);
        dir->write("ieee.bin", bytes_t(0x1000, 0xea));
        ASSERT_EQ(machine_testenv_start(dir->path, {"-logfile", dir->file("start.log"),
                                                    "-cartieee488", dir->file("ieee.bin"),
                                                    "-truedrive", "-drive8type", "8050", "-warp"}),
                  0);
        FILE *f = std::fopen(dir->file("start.log").c_str(), "rb");
        if (f != nullptr) {
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                start_log.push_back(static_cast<char>(c));
            }
            std::fclose(f);
        }
        start_type8 = drive_context[0]->drive->type;
        resources_get_value("Drive9Type", &start_type9);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete dir;
    }
};
::testing::Environment *const ieee_env = ::testing::AddGlobalTestEnvironment(new ieee_env_s);

drive_context_t *unit(unsigned int u) {
    return drive_context[u - 8];
}

void run_drives(CLOCK main_cycles) {
    maincpu_clk += main_cycles;
    drivecpu_execute_all(maincpu_clk);
}

// Unit u becomes `type`, freshly reset and past its reset.
void set_type(unsigned int u, unsigned int type) {
    char name[16];
    std::snprintf(name, sizeof name, "Drive%uType", u);
    ASSERT_EQ(resources_set_value(name, static_cast<resource_value_t>(type)), 0);
    ASSERT_EQ(unit(u)->drive->type, type);
    run_drives(100);
}

void no_drives() {
    resources_set_value("Drive9Type", 0);
    resources_set_value("Drive8Type", 0);
    for (unsigned int u = 8; u <= 11; u++) {
        file_system_detach_disk(static_cast<int>(u));
    }
    resources_set_value("AttachDevice8Readonly", 0);
    parallel_reset();
}

BYTE peek(unsigned int u, WORD addr) {
    return drive_read(unit(u), addr);
}
void poke(unsigned int u, WORD addr, BYTE v) {
    drive_store(unit(u), addr, v);
}

// --- ROM store ---

TEST(IeeeRom, ReadsByTypeAndAddress) {
    struct row_s {
        unsigned int type;
        WORD addr;
        int rc;
        int want; // -1: the byte stays as it was
    } rows[] = {
        {DRIVE_TYPE_3040, 0xd000, 0, rom3040[0]},
        {DRIVE_TYPE_3040, 0xffff, 0, rom3040[0x2fff]},
        {DRIVE_TYPE_4040, 0xd123, 0, rom4040[0x123]},
        {DRIVE_TYPE_3040, 0xcfff, -1, -1},
        {DRIVE_TYPE_4040, 0x1000, -1, -1},
        {DRIVE_TYPE_2040, 0xe000, 0, rom2040[0]},
        {DRIVE_TYPE_2040, 0xc000, 0, rom2040[0]},
        {DRIVE_TYPE_2031, 0xc000, 0, rom2031[0]},
        {DRIVE_TYPE_8050, 0xffff, 0, rom1001[0x3fff]},
        {DRIVE_TYPE_8250, 0xc001, 0, rom1001[1]},
        {DRIVE_TYPE_1001, 0x8000, 0, rom1001[0]},
        {DRIVE_TYPE_1541, 0xc000, -1, -1},
        {DRIVE_TYPE_NONE, 0xc000, -1, -1},
    };
    for (const row_s &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " $" << std::hex << row.addr);
        BYTE b = 0x99;
        EXPECT_EQ(ieeerom_read(row.type, row.addr, &b), row.rc);
        EXPECT_EQ(b, row.want < 0 ? 0x99 : row.want);
    }
    // The virtual drive's memory read goes through the machine's dispatcher.
    BYTE b = 0;
    EXPECT_EQ(machine_drive_rom_read(DRIVE_TYPE_4040, 0xd001, &b), 0);
    EXPECT_EQ(b, rom4040[1]);
}

TEST(IeeeRom, AvailabilityAndRefusedImages) {
    no_drives();
    // Only the 1001 image: the 8050 group is usable, the others are not.
    dir->write("short2040", bytes_t(0x1fff, 0));
    dir->write("long2040", dos_rom(0x2400, 9));
    struct name_s {
        const char *setting;
        const char *file;
    } missing[] = {{"DosName2031", "none2031"},
                   {"DosName2040", "none2040"},
                   {"DosName3040", "none3040"},
                   {"DosName4040", "none4040"}};
    {
        sched_logcapture_t capture;
        for (const name_s &m : missing) {
            EXPECT_EQ(resources_set_value_string(m.setting, m.file), -1);
        }
        EXPECT_NE(capture.text().find("2031 ROM image not found.  Hardware-level 2031 emulation "
                                      "is not available."),
                  std::string::npos);
    }
    struct row_s {
        unsigned int type;
        int want;
    } rows[] = {{DRIVE_TYPE_8050, 0},  {DRIVE_TYPE_8250, 0},  {DRIVE_TYPE_1001, 0},
                {DRIVE_TYPE_2031, -1}, {DRIVE_TYPE_2040, -1}, {DRIVE_TYPE_4040, -1},
                {DRIVE_TYPE_ANY, 0},   {DRIVE_TYPE_NONE, 0},  {DRIVE_TYPE_1541, -1}};
    for (const row_s &row : rows) {
        EXPECT_EQ(ieeerom_check_loaded(row.type), row.want) << row.type;
    }
    // The drive layer refuses a type without its ROM.
    EXPECT_EQ(drive_check_type(DRIVE_TYPE_2031, 0), 0);
    EXPECT_EQ(drive_check_type(DRIVE_TYPE_8050, 0), 1);
    // A 2040 file one byte short is refused with the 2040 message; a longer one is cut.
    {
        sched_logcapture_t capture;
        EXPECT_EQ(resources_set_value_string("DosName2040", "short2040"), -1);
        EXPECT_NE(capture.text().find("2040 ROM image not found.  Hardware-level 2040 emulation "
                                      "is not available."),
                  std::string::npos);
    }
    EXPECT_EQ(ieeerom_check_loaded(DRIVE_TYPE_2040), -1);
    EXPECT_EQ(resources_set_value_string("DosName2040", "long2040"), 0);
    EXPECT_EQ(ieeerom_check_loaded(DRIVE_TYPE_2040), 0);
    BYTE b = 0;
    ieeerom_read(DRIVE_TYPE_2040, 0xffff, &b);
    EXPECT_EQ(b, dos_rom(0x2400, 9)[0x1fff]);
    // Back to the images every other test uses.
    EXPECT_EQ(resources_set_value_string("DosName2031", "dos2031"), 0);
    EXPECT_EQ(resources_set_value_string("DosName2040", "dos2040"), 0);
    EXPECT_EQ(resources_set_value_string("DosName3040", "dos3040"), 0);
    EXPECT_EQ(resources_set_value_string("DosName4040", "dos4040"), 0);
    EXPECT_EQ(ieeerom_check_loaded(DRIVE_TYPE_2031), 0);
}

TEST(IeeeRom, ImagesSitAtTheTopOfTheRomSpace) {
    no_drives();
    struct row_s {
        unsigned int type;
        WORD first;
        const bytes_t *rom;
    } rows[] = {{DRIVE_TYPE_2031, 0xc000, &rom2031},
                {DRIVE_TYPE_2040, 0xe000, &rom2040},
                {DRIVE_TYPE_4040, 0xd000, &rom4040},
                {DRIVE_TYPE_8050, 0xc000, &rom1001},
                {DRIVE_TYPE_1001, 0xc000, &rom1001}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(row.type);
        set_type(8, row.type);
        EXPECT_EQ(unit(8)->drive->rom_start, row.first);
        EXPECT_EQ(peek(8, row.first), (*row.rom)[0]);
        EXPECT_EQ(peek(8, 0xfffc), 0xf0);
        // The DOS runs its idle loop.
        run_drives(1000);
        EXPECT_GE(unit(8)->cpu->cpu_regs.pc, 0xfff0u);
        EXPECT_LE(unit(8)->cpu->cpu_regs.pc, 0xfff2u);
    }
    no_drives();
}

// --- dual drives and the bus ---

TEST(IeeeDrive, StartedWithTheCartridgeAnd8050) {
    EXPECT_EQ(start_type8, DRIVE_TYPE_8050);
    EXPECT_EQ(start_type9, 0);
    EXPECT_NE(start_log.find("Dual disk drive disables second emulated drive"), std::string::npos);
    no_drives();
    sched_logcapture_t capture;
    set_type(8, DRIVE_TYPE_8050);
    int t9 = -1;
    resources_get_value("Drive9Type", &t9);
    EXPECT_EQ(t9, 0);
    EXPECT_EQ(resources_set_value("Drive9Type", DRIVE_TYPE_1541), 0);
    EXPECT_EQ(unit(9)->drive->type, DRIVE_TYPE_NONE);
    resources_get_value("Drive9Type", &t9);
    EXPECT_EQ(t9, 0);
    EXPECT_NE(capture.text().find("Dual disk drive disables second emulated drive"),
              std::string::npos);
    // The true drive answers on the bus itself: the trap front steps aside.
    EXPECT_EQ(parallel_trap_attention(0x28), 0x83);
    EXPECT_EQ(parallel_trap_sendbyte(0x41), 0x83);
    EXPECT_EQ(parallel_trap_attention(0x3f), 0x83);
    no_drives();
}

TEST(IeeeDrive, Via2031Handshake) {
    no_drives();
    set_type(8, DRIVE_TYPE_2031);
    // Listening (PB4 = 0), ready (PB1 = PB2 = 1), ATN acknowledge PB0 = 0.
    poke(8, 0x1802, 0x5f);
    struct row_s {
        bool atn;
        BYTE pb;
        bool nrfd, ndac;
    } rows[] = {
        {false, 0x06, false, false}, {true, 0x06, true, true},    {true, 0x07, false, false},
        {false, 0x07, true, true},   {false, 0x04, true, false},  {false, 0x02, false, true},
        {false, 0x16, false, false}, {false, 0x10, false, false},
    };
    for (const row_s &row : rows) {
        SCOPED_TRACE(testing::Message() << "atn " << row.atn << " pb $" << std::hex << int(row.pb));
        poke(8, 0x1800, row.pb);
        if (row.atn) {
            parallel_cpu_set_atn(1);
        } else {
            parallel_cpu_set_atn(0);
        }
        EXPECT_EQ((parallel_nrfd & PARALLEL_DRV0) != 0, row.nrfd);
        EXPECT_EQ((parallel_ndac & PARALLEL_DRV0) != 0, row.ndac);
    }
    parallel_cpu_set_atn(0);
    // ATN reaches CA1: its flag in the IFR follows the edge the PCR picks (rising).
    poke(8, 0x180c, 0x01);
    poke(8, 0x180d, 0x7f);
    parallel_cpu_set_atn(1);
    EXPECT_NE(peek(8, 0x180d) & 0x02, 0);
    parallel_cpu_set_atn(0);
    // Talking: port A drives the bus; listening lets it go; talking again re-drives it.
    poke(8, 0x1803, 0xff);
    poke(8, 0x1800, 0x10 | 0x48);
    poke(8, 0x1801, 0x55);
    EXPECT_EQ(par_drv0_bus, 0x55);
    poke(8, 0x1800, 0x48);
    EXPECT_EQ(par_drv0_bus, 0xff);
    poke(8, 0x1800, 0x10 | 0x48);
    EXPECT_EQ(par_drv0_bus, 0x55);
    // Talking with PB3 and PB6 low pulls EOI and DAV.
    poke(8, 0x1800, 0x10);
    EXPECT_NE(parallel_eoi & PARALLEL_DRV0, 0);
    EXPECT_NE(parallel_dav & PARALLEL_DRV0, 0);
    poke(8, 0x1800, 0x06);
    EXPECT_EQ(parallel_eoi | parallel_dav, 0);
    // Port B inputs: listening reads DAV on bit 6 and EOI on bit 3, ATN inverted on bit 7.
    poke(8, 0x1802, 0x17);
    parallel_set_dav(PARALLEL_CPU);
    EXPECT_EQ(peek(8, 0x1800) & 0xc8, 0x08);
    parallel_set_eoi(PARALLEL_CPU);
    parallel_cpu_set_atn(1);
    EXPECT_EQ(peek(8, 0x1800) & 0xc8, 0x80);
    parallel_clr_dav(static_cast<BYTE>(~PARALLEL_CPU));
    parallel_clr_eoi(static_cast<BYTE>(~PARALLEL_CPU));
    parallel_cpu_set_atn(0);
    no_drives();
}

TEST(IeeeDrive, Via2031DeviceNumberJumpers) {
    no_drives();
    struct row_s {
        unsigned int u;
        bool ca2_low;
        BYTE want; // bits 0 and 1 of port B with every pin an input
    } rows[] = {{9, true, 0x01}, {8, true, 0x00}, {9, false, 0x03}, {8, false, 0x03}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(testing::Message() << row.u << (row.ca2_low ? " CA2 low" : " CA2 high"));
        resources_set_value(row.u == 8 ? "Drive9Type" : "Drive8Type", 0);
        set_type(row.u, DRIVE_TYPE_2031);
        poke(row.u, 0x1802, 0x00);
        poke(row.u, 0x180c, row.ca2_low ? 0x0c : 0x0e);
        EXPECT_EQ(peek(row.u, 0x1800) & 0x03, row.want);
    }
    no_drives();
}

TEST(IeeeDrive, OldDriveMapAndRiots) {
    no_drives();
    set_type(8, DRIVE_TYPE_8050);
    // The stack page is the zero page; the buffers repeat every 1 KB.
    poke(8, 0x0010, 0x55);
    EXPECT_EQ(peek(8, 0x0110), 0x55);
    poke(8, 0x1005, 0x66);
    EXPECT_EQ(unit(8)->cpud->drive_ram[0x105], 0x66);
    EXPECT_EQ(peek(8, 0x1405), 0x66);
    poke(8, 0x4fff, 0x77);
    EXPECT_EQ(unit(8)->cpud->drive_ram[0x10ff], 0x77);
    EXPECT_EQ(peek(8, 0x9000), 0x90);
    // After the reset NRFD and NDAC are held until the DOS writes RIOT2 port A.
    EXPECT_NE(parallel_nrfd & PARALLEL_DRV0, 0);
    EXPECT_NE(parallel_ndac & PARALLEL_DRV0, 0);
    EXPECT_EQ(unit(8)->drive->led_status, 3);
    poke(8, 0x0281, 0xff);
    poke(8, 0x0280, 0x1c); // ready for data (PA2), NDAC let go (PA1 = 0), PA0 matches ATN
    EXPECT_EQ(parallel_nrfd & PARALLEL_DRV0, 0);
    EXPECT_EQ(parallel_ndac & PARALLEL_DRV0, 0);
    // ATN asserted before the acknowledge: both pulled at once; acknowledged: let go.
    parallel_cpu_set_atn(1);
    EXPECT_NE(parallel_ndac & PARALLEL_DRV0, 0);
    EXPECT_NE(parallel_nrfd & PARALLEL_DRV0, 0);
    poke(8, 0x0280, 0x1d);
    EXPECT_EQ(parallel_ndac & PARALLEL_DRV0, 0);
    EXPECT_EQ(parallel_nrfd & PARALLEL_DRV0, 0);
    // RIOT1 port B $00 under ATN leaves the bus free; once ATN goes the bus shows it.
    poke(8, 0x0203, 0xff);
    poke(8, 0x0202, 0x00);
    EXPECT_EQ(par_drv0_bus, 0xff);
    parallel_cpu_set_atn(0);
    EXPECT_EQ(par_drv0_bus, 0x00);
    poke(8, 0x0202, 0xff);
    // Port A input: ATN on bit 7 (set while asserted), DAV bit 6, EOI bit 5 (0 while pulled).
    poke(8, 0x0281, 0x1f);
    EXPECT_EQ(peek(8, 0x0280) & 0xe0, 0x60);
    parallel_cpu_set_atn(1);
    parallel_set_dav(PARALLEL_CPU);
    EXPECT_EQ(peek(8, 0x0280) & 0xe0, 0xa0);
    parallel_clr_dav(static_cast<BYTE>(~PARALLEL_CPU));
    parallel_cpu_set_atn(0);
    // RIOT1 port A reads the data lines.
    poke(8, 0x0201, 0x00);
    parallel_cpu_set_bus(0xa5);
    EXPECT_EQ(peek(8, 0x0200), 0xa5);
    parallel_cpu_set_bus(0xff);
    no_drives();
}

TEST(IeeeDrive, Riot2LedsAndDeviceNumber) {
    no_drives();
    set_type(8, DRIVE_TYPE_4040);
    poke(8, 0x0283, 0x38);
    struct row_s {
        BYTE pb;
        int led8, led9;
    } rows[] = {{0x38, 3, 3}, {0x08, 0, 1}, {0x20, 2, 2}, {0x10, 1, 0}, {0x00, 0, 0}};
    for (const row_s &row : rows) {
        poke(8, 0x0282, row.pb);
        EXPECT_EQ(unit(8)->drive->led_status, row.led8) << std::hex << int(row.pb);
        EXPECT_EQ(unit(9)->drive->led_status, row.led9) << std::hex << int(row.pb);
    }
    poke(8, 0x0283, 0x00);
    EXPECT_EQ(peek(8, 0x0282) & 0x07, 0);
    // A 1001 on unit 9 reads device number 1; its writes change only its own LEDs.
    resources_set_value("Drive8Type", 0);
    set_type(9, DRIVE_TYPE_1001);
    unit(8)->drive->led_status = 2;
    poke(9, 0x0283, 0x00);
    EXPECT_EQ(peek(9, 0x0282) & 0x3f, 0x39);
    poke(9, 0x0283, 0x38);
    poke(9, 0x0282, 0x38);
    EXPECT_EQ(unit(9)->drive->led_status, 3);
    EXPECT_EQ(unit(8)->drive->led_status, 2);
    // Unit 9 is participant 8 on the bus.
    EXPECT_NE(parallel_nrfd & PARALLEL_DRV1, 0);
    no_drives();
}

// --- the job-queue controller ---

// A blank D80 or D64 made by the virtual drive's formatting, with disk ID `id`.
std::string blank_image(const std::string &name, unsigned int type, const char *id) {
    const std::string path = dir->file(name);
    std::remove(path.c_str());
    const std::string header = std::string("JOBS,") + id;
    EXPECT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), header.c_str(), type), 0);
    return path;
}

BYTE *shared(unsigned int u) {
    return unit(u)->cpud->drive_ram + 0x100; // the DOS's $1000
}

void run_until(const std::function<bool()> &done, int limit = 400) {
    for (int i = 0; i < limit && !done(); i++) {
        run_drives(1000);
    }
}

// Brings unit 8's controller through its start-up handshake as the DOS would.
void handshake(unsigned int type) {
    BYTE *ram = shared(8);
    if (type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040) {
        run_until([&] { return ram[0] == 0x3f; });
        ram[0x03] = 0xd0;
        run_until([&] { return ram[0x03] == 0; });
        ram[0] = 0;
        run_until([&] { return ram[0] == 15; });
    } else if (type != DRIVE_TYPE_2040) {
        run_until([&] { return ram[0] == 2; });
        ram[0] = 0;
        run_until([&] { return ram[0] == 1; });
        ram[0] = 0;
        run_until([&] { return ram[0] == 3; });
    }
    run_until([] { return fdc[0].fdc_state == FDC_STATE_RUNNING; });
    ASSERT_EQ(fdc[0].fdc_state, FDC_STATE_RUNNING);
}

// Posts a job in slot n and waits for its result.
BYTE job(unsigned int n, BYTE code, BYTE track, BYTE sector, const char *id) {
    BYTE *ram = shared(8);
    BYTE *h = ram + 0x21 + 8 * n;
    h[0] = static_cast<BYTE>(id[0]);
    h[1] = static_cast<BYTE>(id[1]);
    h[2] = track;
    h[3] = sector;
    ram[0x03 + n] = code;
    run_until([&] { return (ram[0x03 + n] & 0x80) == 0; });
    return ram[0x03 + n];
}

BYTE *slot_buffer(unsigned int n) {
    return shared(8) + (n + 1) * 0x100;
}

bytes_t image_sector(unsigned int u, unsigned int t, unsigned int s) {
    bytes_t out(256);
    disk_image_read_sector(fdc[u - 8].image, out.data(), t, s);
    return out;
}

TEST(IeeeJobs, ReadWriteVerifyAndIds) {
    no_drives();
    set_type(8, DRIVE_TYPE_8050);
    const std::string d80 = blank_image("jobs.d80", DISK_IMAGE_TYPE_D80, "ZQ");
    ASSERT_EQ(file_system_attach_disk(8, d80.c_str()), 0);
    ASSERT_NE(fdc[0].image, nullptr);
    handshake(DRIVE_TYPE_8050);
    EXPECT_EQ(shared(8)[0x01], 14);
    EXPECT_EQ(shared(8)[0xac], 1);
    // Write a sector, verify it, read it back into another slot.
    for (int i = 0; i < 256; i++) {
        slot_buffer(2)[i] = static_cast<BYTE>(i ^ 0x5a);
    }
    const bytes_t written(slot_buffer(2), slot_buffer(2) + 256);
    EXPECT_EQ(job(2, 0x90, 20, 3, "ZQ"), 1);
    EXPECT_EQ(image_sector(8, 20, 3), written);
    EXPECT_EQ(job(2, 0xa0, 20, 3, "ZQ"), 1);
    slot_buffer(2)[9] ^= 1;
    EXPECT_EQ(job(2, 0xa0, 20, 3, "ZQ"), 7);
    std::memset(slot_buffer(4), 0, 256);
    EXPECT_EQ(job(4, 0x80, 20, 3, "ZQ"), 1);
    EXPECT_EQ(bytes_t(slot_buffer(4), slot_buffer(4) + 256), written);
    EXPECT_EQ(unit(8)->drive->current_half_track, 40);
    EXPECT_EQ(fdc[0].last_track, 20u);
    EXPECT_EQ(fdc[0].last_sector, 3u);
    // Another ID: 11, the buffer kept, the head still on the job's track.
    std::memset(slot_buffer(5), 0xee, 256);
    EXPECT_EQ(job(5, 0x80, 30, 1, "XX"), 11);
    EXPECT_EQ(slot_buffer(5)[0], 0xee);
    EXPECT_EQ(slot_buffer(5)[255], 0xee);
    EXPECT_EQ(unit(8)->drive->current_half_track, 60);
    // The other codes.
    struct row_s {
        BYTE code;
        BYTE track, sector;
        const char *id;
        BYTE want;
    } rows[] = {
        {0xf0, 1, 0, "ZQ", 1},   {0xf0, 1, 0, "QZ", 11},  {0xb0, 5, 9, "AB", 1},
        {0xc0, 40, 0, "ZQ", 1},  {0x80, 99, 0, "ZQ", 15}, {0x90, 99, 0, "ZQ", 15},
        {0xa0, 99, 0, "ZQ", 15}, {0x81, 1, 0, "ZQ", 3},   {0x82, 1, 0, "ZQ", 0},
        {0xd0, 1, 0, "ZQ", 15},
    };
    for (const row_s &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(row.code) << " t " << std::dec << int(row.track));
        EXPECT_EQ(job(6, row.code, row.track, row.sector, row.id), row.want);
    }
    // Seek took the disk ID and sector 1; bump left the head on track 1... then moved on.
    BYTE *h6 = shared(8) + 0x21 + 8 * 6;
    EXPECT_EQ(job(6, 0xb0, 7, 9, "AB"), 1);
    EXPECT_EQ(h6[0], 'Z');
    EXPECT_EQ(h6[1], 'Q');
    EXPECT_EQ(h6[3], 1);
    EXPECT_EQ(job(6, 0xc0, 40, 0, "ZQ"), 1);
    EXPECT_EQ(unit(8)->drive->current_half_track, 2);
    file_system_detach_disk(8);
    no_drives();
}

TEST(IeeeJobs, ReadOnlyImageAndSlotOrder) {
    no_drives();
    set_type(8, DRIVE_TYPE_8050);
    const std::string d80 = blank_image("order.d80", DISK_IMAGE_TYPE_D80, "OR");
    ASSERT_EQ(file_system_attach_disk(8, d80.c_str()), 0);
    handshake(DRIVE_TYPE_8050);
    // Slot 14 writes, slot 0 reads the same sector in the same pass: 14 goes first.
    BYTE *ram = shared(8);
    std::memset(slot_buffer(14), 0x14, 256);
    std::memset(slot_buffer(0), 0x00, 256);
    BYTE *h0 = ram + 0x21;
    BYTE *h14 = ram + 0x21 + 8 * 14;
    for (BYTE *h : {h0, h14}) {
        h[0] = 'O';
        h[1] = 'R';
        h[2] = 10;
        h[3] = 2;
    }
    ram[0x03] = 0x80;
    ram[0x03 + 14] = 0x90;
    run_until([&] { return !(ram[0x03] & 0x80) && !(ram[0x03 + 14] & 0x80); });
    EXPECT_EQ(ram[0x03 + 14], 1);
    EXPECT_EQ(ram[0x03], 1);
    EXPECT_EQ(slot_buffer(0)[0], 0x14);
    file_system_detach_disk(8);
    // Read-only: writes give 8, formatting too; reads still work.
    resources_set_value("AttachDevice8Readonly", 1);
    ASSERT_EQ(file_system_attach_disk(8, d80.c_str()), 0);
    run_drives(70000);
    EXPECT_EQ(job(1, 0x90, 10, 2, "OR"), 8);
    EXPECT_EQ(job(1, 0x80, 10, 2, "OR"), 1);
    std::memcpy(slot_buffer(0), unit(8)->drive->rom + 0x4000, 0x300);
    EXPECT_EQ(job(0, 0xe0, 1, 0, "NW"), 8);
    file_system_detach_disk(8);
    resources_set_value("AttachDevice8Readonly", 0);
    no_drives();
}

TEST(IeeeJobs, Formatting) {
    no_drives();
    set_type(8, DRIVE_TYPE_4040);
    const std::string d64 = blank_image("format.d64", DISK_IMAGE_TYPE_D64, "F1");
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    handshake(DRIVE_TYPE_4040);
    BYTE *ram = shared(8);
    // Put marks in the image, then a format code that is not the DOS's: 15, untouched.
    std::memset(slot_buffer(3), 0xab, 256);
    ASSERT_EQ(job(3, 0x90, 18, 5, "F1"), 1);
    std::memcpy(slot_buffer(0), unit(8)->drive->rom + 0x5000, 0x200);
    slot_buffer(0)[0x1ff] ^= 0xff;
    EXPECT_EQ(job(0, 0xe0, 1, 0, "N2"), 15);
    EXPECT_EQ(image_sector(8, 18, 5)[0], 0xab);
    // The DOS's own code: every sector zero-filled, the new ID in the virtual drive.
    ram[0x99] = 17;
    ram[0x9a] = 18;
    ram[0x9b] = 19;
    ram[0x9c] = 21;
    std::memcpy(slot_buffer(0), unit(8)->drive->rom + 0x5000, 0x200);
    EXPECT_EQ(job(0, 0xe0, 1, 0, "N2"), 1);
    EXPECT_EQ(image_sector(8, 18, 5), bytes_t(256, 0));
    EXPECT_EQ(image_sector(8, 35, 16), bytes_t(256, 0));
    BYTE id[2] = {0, 0};
    EXPECT_EQ(file_system_bam_get_disk_id(8, id), 0);
    EXPECT_EQ(id[0], 'N');
    EXPECT_EQ(id[1], '2');
    // The 4040's restart code in slot 0 sends the controller back to its handshake.
    std::memcpy(slot_buffer(0), unit(8)->drive->rom + 0x52f8 - 0x1000 + 0x1000 - 0x1000, 256);
    std::memcpy(slot_buffer(0), rom4040.data() + (0xd2f8 - 0xd000), 256);
    EXPECT_EQ(job(0, 0xd0, 1, 0, "N2"), 0);
    EXPECT_EQ(fdc[0].fdc_state, 3);
    file_system_detach_disk(8);
    no_drives();
}

TEST(IeeeJobs, DualAndSingleDrives) {
    no_drives();
    struct row_s {
        unsigned int type;
        BYTE want; // result of job $81 (drive 1) with a disk in each unit
    } rows[] = {{DRIVE_TYPE_4040, 1}, {DRIVE_TYPE_1001, 3}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(row.type);
        set_type(8, row.type);
        const unsigned int img =
            row.type == DRIVE_TYPE_1001 ? DISK_IMAGE_TYPE_D80 : DISK_IMAGE_TYPE_D64;
        const std::string a = blank_image("a.img", img, "AA");
        const std::string b = blank_image("b.img", img, "BB");
        ASSERT_EQ(file_system_attach_disk(8, a.c_str()), 0);
        file_system_attach_disk(9, b.c_str());
        handshake(row.type);
        std::memset(slot_buffer(1), 0x99, 256);
        EXPECT_EQ(job(1, 0x91, 3, 1, "BB"), row.want);
        if (row.want == 1) {
            EXPECT_EQ(image_sector(9, 3, 1)[7], 0x99);
            EXPECT_EQ(image_sector(8, 3, 1)[7], 0x00);
        }
        EXPECT_EQ(job(1, 0x90, 3, 1, "AA"), 1);
        EXPECT_EQ(image_sector(8, 3, 1)[7], 0x99);
        file_system_detach_disk(9);
        file_system_detach_disk(8);
        no_drives();
    }
    // A jump job on a 2040 gives 15.
    set_type(8, DRIVE_TYPE_2040);
    const std::string c = blank_image("c.d64", DISK_IMAGE_TYPE_D64, "CC");
    ASSERT_EQ(file_system_attach_disk(8, c.c_str()), 0);
    handshake(DRIVE_TYPE_2040);
    std::memcpy(slot_buffer(0), rom2040.data(), 256);
    EXPECT_EQ(job(0, 0xd0, 1, 0, "CC"), 15);
    file_system_detach_disk(8);
    no_drives();
}

TEST(IeeeJobs, ImagesAcrossResetsAndTypeChanges) {
    no_drives();
    // A D64 on a 2031 unit: the controller refuses it, but takes it once the unit is a
    // 4040.
    set_type(8, DRIVE_TYPE_2031);
    const std::string d64 = blank_image("later.d64", DISK_IMAGE_TYPE_D64, "LA");
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    EXPECT_EQ(fdc[0].image, nullptr);
    set_type(8, DRIVE_TYPE_4040);
    EXPECT_NE(fdc[0].image, nullptr);
    file_system_detach_disk(8);
    EXPECT_EQ(fdc[0].image, nullptr);
    EXPECT_EQ(fdc[0].realimage, nullptr);
    // An image whose whole attach was refused is not kept for a later reset.
    set_type(8, DRIVE_TYPE_2031);
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    ASSERT_NE(fdc[0].realimage, nullptr);
    machine_drive_image_refused(fdc[0].realimage, 8);
    EXPECT_EQ(fdc[0].realimage, nullptr);
    set_type(8, DRIVE_TYPE_4040);
    EXPECT_EQ(fdc[0].image, nullptr);
    file_system_detach_disk(8);
    // A running 8050 reset with its disk: the disk stays, and after the handshake the
    // next four passes raise the write-protect-change flag.
    set_type(8, DRIVE_TYPE_8050);
    const std::string d80 = blank_image("reset.d80", DISK_IMAGE_TYPE_D80, "RS");
    ASSERT_EQ(file_system_attach_disk(8, d80.c_str()), 0);
    handshake(DRIVE_TYPE_8050);
    run_drives(200000);
    disk_image_t *before = fdc[0].image;
    drivecpu_trigger_reset(0);
    run_drives(100);
    EXPECT_EQ(fdc[0].image, before);
    EXPECT_LT(fdc[0].fdc_state, FDC_STATE_RUNNING);
    handshake(DRIVE_TYPE_8050);
    int raised = 0;
    for (int pass = 0; pass < 8; pass++) {
        shared(8)[0xa6] = 0;
        run_drives(30000);
        raised += shared(8)[0xa6];
    }
    EXPECT_EQ(raised, 4);
    file_system_detach_disk(8);
    EXPECT_EQ(fdc[0].realimage, nullptr);
    no_drives();
}

// The controller's module: written only while it runs, read back whole or not at all.
TEST(IeeeJobs, SnapshotModule) {
    no_drives();
    const std::string path = dir->file("fdc.snp");
    // Idle: nothing is written.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fdc_snapshot_write_module(s, 0), 0);
    snapshot_close(s);
    BYTE vmajor, vminor;
    s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fdc_snapshot_read_module(s, 0), -1);
    snapshot_close(s);
    // Running: state, the alarm's distance and the last track and sector come back.
    set_type(8, DRIVE_TYPE_8050);
    handshake(DRIVE_TYPE_8050);
    fdc[0].last_track = 33;
    fdc[0].last_sector = 7;
    const CLOCK due = fdc[0].alarm_clk - *unit(8)->clk_ptr;
    s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_EQ(fdc_snapshot_write_module(s, 0), 0);
    snapshot_close(s);
    fdc[0].last_track = fdc[0].last_sector = 0;
    fdc[0].fdc_state = 1;
    s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
    ASSERT_EQ(fdc_snapshot_read_module(s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(fdc[0].fdc_state, FDC_STATE_RUNNING);
    EXPECT_EQ(fdc[0].last_track, 33u);
    EXPECT_EQ(fdc[0].last_sector, 7u);
    EXPECT_EQ(fdc[0].alarm_clk - *unit(8)->clk_ptr, due);
    // Bad modules: a state above 4, a newer major version, a cut body; nothing changes.
    struct row_s {
        BYTE major;
        bytes_t body;
    } rows[] = {{0, {5, 0, 0, 0, 0, 1, 9, 9}},
                {1, {4, 0, 0, 0, 0, 1, 9, 9}},
                {0, {4, 0, 0}},
                {0, {4, 0, 0, 0, 0, 2, 9, 9, 1}}};
    for (const row_s &row : rows) {
        s = snapshot_create(path.c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "FDC0", row.major, 0);
        snapshot_module_write_byte_array(m, row.body.data(),
                                         static_cast<unsigned int>(row.body.size()));
        snapshot_module_close(m);
        snapshot_close(s);
        s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
        EXPECT_EQ(fdc_snapshot_read_module(s, 0), -1) << row.body.size();
        snapshot_close(s);
        EXPECT_EQ(fdc[0].fdc_state, FDC_STATE_RUNNING);
        EXPECT_EQ(fdc[0].last_track, 33u);
    }
    std::remove(path.c_str());
    no_drives();
}

// The family's chip modules by type: written and read back in order, the first missing
// one failing the read.
TEST(IeeeDrive, ChipSnapshotModules) {
    no_drives();
    const std::string path = dir->file("chips.snp");
    struct row_s {
        unsigned int type;
        std::vector<std::string> modules;
    } rows[] = {{DRIVE_TYPE_2031, {"2031VIA1D0"}},
                {DRIVE_TYPE_4040, {"RIOT1D0", "RIOT2D0", "FDC0"}},
                {DRIVE_TYPE_8050, {"RIOT1D0", "RIOT2D0", "FDC0"}}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(row.type);
        set_type(8, row.type);
        run_drives(5000);
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ieee_drive_snapshot_write(unit(8), s), 0);
        snapshot_close(s);
        BYTE vmajor, vminor;
        for (const std::string &name : row.modules) {
            s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
            snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &vmajor, &vminor);
            EXPECT_NE(m, nullptr) << name;
            if (m != nullptr) {
                snapshot_module_close(m);
            }
            snapshot_close(s);
        }
        s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
        EXPECT_EQ(ieee_drive_snapshot_read(unit(8), s), 0);
        snapshot_close(s);
        // A snapshot without the chips is refused.
        s = snapshot_create(path.c_str(), 1, 0, "C64");
        snapshot_close(s);
        s = snapshot_open(path.c_str(), &vmajor, &vminor, "C64");
        EXPECT_EQ(ieee_drive_snapshot_read(unit(8), s), -1);
        snapshot_close(s);
    }
    std::remove(path.c_str());
    no_drives();
}

// Random job bytes, headers and shared RAM on a running 8050 with a disk: the controller
// stays inside its buffers and the image, and every job gets a result.
TEST(IeeeJobs, RandomJobs) {
    no_drives();
    set_type(8, DRIVE_TYPE_8050);
    const std::string d80 = blank_image("random.d80", DISK_IMAGE_TYPE_D80, "RR");
    ASSERT_EQ(file_system_attach_disk(8, d80.c_str()), 0);
    handshake(DRIVE_TYPE_8050);
    std::mt19937 rng(124);
    BYTE *ram = shared(8);
    for (int round = 0; round < 300; round++) {
        for (int i = 0; i < 24; i++) {
            ram[0x21 + rng() % 0x100] = static_cast<BYTE>(rng());
        }
        ram[0x99 + rng() % 4] = static_cast<BYTE>(rng());
        ram[0xb0 + rng() % 8] = static_cast<BYTE>(rng());
        ram[0xac] = static_cast<BYTE>(rng() % 3);
        ram[0x03 + rng() % 15] = static_cast<BYTE>(rng() | 0x80);
        if (rng() % 8 == 0) {
            std::memcpy(slot_buffer(0), unit(8)->drive->rom + 0x4000, 0x300);
        }
        run_drives(31000);
        if (fdc[0].fdc_state != FDC_STATE_RUNNING) {
            handshake(DRIVE_TYPE_8050);
        }
    }
    for (int n = 0; n < 15; n++) {
        ram[0x03 + n] = 0;
    }
    file_system_detach_disk(8);
    no_drives();
}

} // namespace
