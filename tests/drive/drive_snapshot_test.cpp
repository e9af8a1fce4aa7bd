// Drive snapshots on a started machine with true drives running small DOS ROMs built
// here: which modules a snapshot holds, round trips of the drive records, CPUs, disks
// and ROMs, a disk read interrupted by a snapshot, hostile fields and cut modules.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "attach.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/iec/wd1770.h"
#include "gcr.h"
#include "iecbus/iecbus.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "vdrive/vdrive.h"

namespace {

typedef std::vector<BYTE> bytes_t;

// A DOS stand-in: reset at $C000 sets the stack and spins; IRQ and NMI return.
bytes_t dos_rom(size_t size, BYTE fill) {
    // The DOS sits in the top 16 KB whatever the size: base is 0 for a 0x4000-byte ROM and 0x4000
    // for a 0x8000-byte one, so at(0xc000) is rom[0] in the first and rom[0x4000] in the second.
    // The lower half of a 32 KB ROM keeps the fill byte.
    bytes_t rom(size, fill);
    const size_t base = size - 0x4000;
    auto at = [&](unsigned int addr) -> BYTE & { return rom[base + (addr - 0xc000)]; };
    // SEI, LDX #$FF, TXS, JMP $C004. The jump itself starts at $C004, so the drive spins there
    // with interrupts masked and a known stack.
    const BYTE reset[] = {0x78, 0xa2, 0xff, 0x9a, 0x4c, 0x04, 0xc0};
    for (size_t i = 0; i < sizeof(reset); i++) {
        at(0xc000 + static_cast<unsigned int>(i)) = reset[i];
    }
    // An RTI at $C100. The NMI vector ($FFFA) and the IRQ vector ($FFFE) both point to it, so a
    // stray interrupt just goes back to the loop; the reset vector ($FFFC) points to $C000.
    at(0xc100) = 0x40;
    at(0xfffa) = 0x00;
    at(0xfffb) = 0xc1;
    at(0xfffc) = 0x00;
    at(0xfffd) = 0xc0;
    at(0xfffe) = 0x00;
    at(0xffff) = 0xc1;
    return rom;
}

// Owned by the environment: made in SetUp before the machine starts and deleted in TearDown after
// it has shut down, as the machine works inside this directory. Every file the tests write goes
// through it.
machine_testenv_dir_t *dir = nullptr;

// One machine serves all tests here, so what a test leaves behind is what the next one finds. That
// is why the tests begin by choosing drive types and put changed settings back at the end.
struct drive_snapshot_env_s : ::testing::Environment {
    void SetUp() override {
        dir = new machine_testenv_dir_t();
        // The system files and the three DOS ROMs must lie in the directory before
        // machine_testenv_start() is given its path. Each DOS has another fill byte (0xea, 0xe1,
        // 0xe8), so their contents differ.
        dir->write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}));
        dir->write("dos1541", dos_rom(0x4000, 0xea));
        dir->write("dos1571", dos_rom(0x8000, 0xe1));
        dir->write("dos1581", dos_rom(0x8000, 0xe8));
        // Disk images imported from snapshots are made in the current directory.
        ASSERT_EQ(chdir(dir->path.c_str()), 0);
        // Idle method 0 is the one set_types() also chooses.
        ASSERT_EQ(machine_testenv_start(dir->path, {"-truedrive", "-drive8idle", "0", "-warp"}), 0);
        machine_testenv_run(100000);
    }
    void TearDown() override {
        machine_testenv_shutdown();
        delete dir;
    }
};
::testing::Environment *const drive_snapshot_env =
    ::testing::AddGlobalTestEnvironment(new drive_snapshot_env_s);

// Units are numbered from 8 and contexts from 0: unit(8) is drive_context[0] and unit(9) is
// drive_context[1]. The module names in a snapshot use the index, so unit 9 is "DRIVECPU1".
drive_context_t *unit(unsigned int n) {
    return drive_context[n - 8];
}

// Brings the shared machine to a known start: no disks, true drives on, the two types asked for.
// Detaching comes first, so no disk or restored track data is carried into the new type. A failed
// ASSERT leaves this helper but not the test that called it.
void set_types(unsigned int type8, unsigned int type9) {
    file_system_detach_disk(8);
    file_system_detach_disk(9);
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    // Unit 9 is taken out before unit 8 changes, so unit 8's new type is not combined with unit
    // 9's old one on the way.
    ASSERT_EQ(resources_set_value("Drive9Type", static_cast<resource_value_t>(DRIVE_TYPE_NONE)),
              0);
    ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(type8)), 0);
    ASSERT_EQ(resources_set_value("Drive9Type", static_cast<resource_value_t>(type9)), 0);
    ASSERT_EQ(resources_set_value("Drive8IdleMethod", 0), 0);
    machine_testenv_run(50000);
}

std::string path_of(const std::string &name) {
    return dir->file(name);
}


// Creates the file or replaces its contents, which lets tests reuse one name for many variants. It
// returns void because gtest's ASSERT macros need that.
void write_file(const std::string &path, const bytes_t &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A 35-track D64 whose blocks start with their track and sector, ID "ZM".
std::string write_d64(const std::string &name) {
    // 683 blocks are the 35 tracks of a D64 without error bytes: 174848 bytes.
    bytes_t image(683 * 256, 0);
    unsigned int index = 0;
    for (unsigned int t = 1; t <= 35; t++) {
        // Blocks are stored track after track, so a running index is enough: track 1 has 21
        // sectors, which makes track 2, sector 0 block 21. A test that decodes a sector can tell
        // from its first two bytes which one it got.
        for (unsigned int s = 0; s < disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
            image[index * 256] = static_cast<BYTE>(t);
            image[index * 256 + 1] = static_cast<BYTE>(s);
            index++;
        }
    }
    // Tracks 1 to 17 hold 21 sectors each, so block 17 x 21 = 357 is track 18, sector 0, where the
    // disk ID is at 0xa2 and 0xa3. The GCR sector headers are made with this ID.
    image[357 * 256 + 0xa2] = 'Z';
    image[357 * 256 + 0xa3] = 'M';
    const std::string path = path_of(name);
    write_file(path, image);
    return path;
}

// A snapshot file as its modules, to look at and to edit.
struct snap_file_s {
    bytes_t header;
    struct module_s {
        std::string name;
        BYTE major, minor;
        bytes_t data;
    };
    std::vector<module_s> modules;

    // Appends to the module list, so it is meant for a fresh object. Returns false for a file
    // without a whole header or with a module size that does not fit; fewer than 22 bytes left at
    // the end are ignored.
    bool load(const std::string &path) {
        const bytes_t file = machine_testenv_read_file(path);
        if (file.size() < 37) {
            return false;
        }
        header.assign(file.begin(), file.begin() + 37);
        size_t pos = 37;
        while (pos + 22 <= file.size()) {
            const BYTE *h = &file[pos];
            // The top byte is widened before the shift, as 0x80 or more shifted by 24 would not
            // fit a signed int.
            const DWORD size = h[18] | (h[19] << 8) | (h[20] << 16) | (DWORD(h[21]) << 24);
            // A size below 22 would put the end of the data before its start and, at 0, keep the
            // loop in place; one beyond the file would read past the buffer.
            if (size < 22 || pos + size > file.size()) {
                return false;
            }
            module_s m;
            // A name of the full 16 characters has no terminating zero, so the length is bounded
            // by the field.
            m.name.assign(reinterpret_cast<const char *>(h), strnlen(reinterpret_cast<const char *>(h), 16));
            m.major = h[16];
            m.minor = h[17];
            m.data.assign(h + 22, h + size);
            modules.push_back(m);
            pos += size;
        }
        return true;
    }
    // Gives the first module of that name or nullptr. The pointer goes into the vector, so a later
    // add() can leave it dangling.
    module_s *find(const std::string &name) {
        for (module_s &m : modules) {
            if (m.name == name) {
                return &m;
            }
        }
        return nullptr;
    }
    bool has(const std::string &name) { return find(name) != nullptr; }
    // Returns 0 for an absent module as well as for an empty one; has() tells them apart.
    size_t size_of(const std::string &name) {
        module_s *m = find(name);
        return m != nullptr ? m->data.size() : 0;
    }
    // Overwrites four bytes in little-endian order and leaves the length alone. Writing past the
    // end throws through at() instead of growing the module.
    void dword(const std::string &name, size_t at, DWORD v) {
        module_s *m = find(name);
        ASSERT_NE(m, nullptr) << name;
        for (int i = 0; i < 4; i++) {
            m->data.at(at + i) = static_cast<BYTE>(v >> (8 * i));
        }
    }
    // Takes the highest byte first and shifts it up: bytes 40 E2 01 00 give 0x0001e240, which is
    // 123456.
    DWORD dword_at(const std::string &name, size_t at) {
        module_s *m = find(name);
        DWORD v = 0;
        for (int i = 3; i >= 0; i--) {
            v = (v << 8) | m->data.at(at + i);
        }
        return v;
    }
    // Puts a version 1.0 module after the existing ones.
    void add(const std::string &name, const bytes_t &data) {
        modules.push_back({name, 1, 0, data});
    }
    // The size field is made from the data as it now stands. A module cut to 100 bytes is written
    // with size 122, so the file stays well formed around it and the reader of that module is what
    // has to notice the cut.
    void save(const std::string &path) const {
        bytes_t out = header;
        for (const module_s &m : modules) {
            // Zeroed first, so a shorter name is padded with zeros.
            char name[16] = {};
            std::memcpy(name, m.name.data(), std::min<size_t>(16, m.name.size()));
            out.insert(out.end(), name, name + 16);
            out.push_back(m.major);
            out.push_back(m.minor);
            const DWORD size = static_cast<DWORD>(m.data.size() + 22);
            for (int i = 0; i < 4; i++) {
                out.push_back(static_cast<BYTE>(size >> (8 * i)));
            }
            out.insert(out.end(), m.data.begin(), m.data.end());
        }
        write_file(path, out);
    }
};
typedef struct snap_file_s snap_file_t;

// Lists the "zelm*.tmp" files in the current directory, which SetUp made the test directory; the
// names come without a path. Tests use it to see that an import made its file and that the file is
// gone after a detach or a refusal.
std::vector<std::string> temp_images(void) {
    std::vector<std::string> out;
    DIR *d = opendir(".");
    while (dirent *e = d != nullptr ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name.rfind("zelm", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0) {
            out.push_back(name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return out;
}

// Offsets in the "DRIVE" module's data: a unit's 46 bytes start at 4 + 46 x index.
constexpr size_t DRIVE_UNIT = 46;
// For example, drive_field(1, 38) is 4 + 46 + 38 = 88. The two unit records end at 4 + 2 x 46 =
// 96, and twelve bytes shared by both units follow, which makes 108.
size_t drive_field(unsigned int dnr, size_t offset) {
    return 4 + DRIVE_UNIT * dnr + offset;
}

// --- which modules a snapshot holds ---

TEST(DriveSnapshot, WithTrueDrivesOffThereIsNoDriveModuleAndReadingSwitchesThemOff) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
    const std::string path = path_of("off.zsn");
    // The two flags after the path ask for ROMs and disks. Both are set here, so the missing
    // modules are due to the drives being off and not to the flags.
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    EXPECT_FALSE(f.has("DRIVE"));
    EXPECT_FALSE(f.has("DRIVECPU0"));
    EXPECT_FALSE(f.has("DRIVEROM0"));

    // Switched on again so that the read has something to undo; otherwise the check below would
    // hold without the snapshot doing anything.
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(drive_true_emulation, 0);
    // Later tests share this machine and expect true drives.
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
}

// A 1541 holding a D64 keeps its disk as GCR tracks; after reading, the drive runs on
// the tracks without an image file, and nothing it writes reaches the file.
TEST(DriveSnapshot, A1541WithAD64SavesItsTracksAndRunsOnThemWithoutTheFile) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    const std::string d64 = write_d64("gcr.d64");
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    drive_t *d = unit(8)->drive;
    ASSERT_EQ(d->GCR_image_loaded, 1);
    // Taken before anything turns or writes, to compare with at the end.
    const bytes_t before_file = machine_testenv_read_file(d64);
    const std::string path = path_of("gcr.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);

    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    EXPECT_EQ(f.size_of("DRIVE"), 108U);
    // Of the 2103 bytes, 2048 are the drive's RAM; the other 55 hold the CPU's registers, clocks
    // and interrupt counts.
    EXPECT_EQ(f.size_of("DRIVECPU0"), 2103U);
    EXPECT_TRUE(f.has("VIA2D0"));
    // 70 tracks of 7928 bytes are 554960 bytes of GCR, a speed map of the same length follows, and
    // 70 track sizes of 4 bytes end it: 554960 + 554960 + 280 = 1110200.
    EXPECT_EQ(f.size_of("GCRIMAGE0"), 1110200U);
    EXPECT_FALSE(f.has("IMAGE0"));
    EXPECT_EQ(f.size_of("DRIVEROM0"), 16384U);
    EXPECT_FALSE(f.has("DRIVECPU1"));
    EXPECT_FALSE(f.has("GCRIMAGE1"));
    EXPECT_FALSE(f.has("DRIVEROM1"));
    // The modules come in their order: DRIVE, CPU, chips, disks, ROMs.
    std::vector<std::string> order;
    // Only names with these prefixes are collected, so other modules may stand between them
    // without upsetting the comparison.
    for (const auto &m : f.modules) {
        if (m.name.rfind("DRIVE", 0) == 0 || m.name.rfind("VIA2", 0) == 0 ||
            m.name.rfind("GCRIMAGE", 0) == 0) {
            order.push_back(m.name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DRIVE", "DRIVECPU0", "VIA2D0", "GCRIMAGE0",
                                               "DRIVEROM0"}));

    const bytes_t saved(d->gcr->data, d->gcr->data + sizeof(d->gcr->data));
    // Spoils the track store, so the comparison after the read can succeed only if the snapshot
    // filled it again.
    std::memset(d->gcr->data, 0x5a, sizeof(d->gcr->data));
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(std::memcmp(d->gcr->data, saved.data(), saved.size()), 0);
    // The head never left track 18: every other track went into the snapshot all the same.
    for (unsigned int t : {1u, 17u, 19u, 35u}) {
        BYTE sector[256];
        // Track t starts at (t - 1) x GCR_MAX_TRACK_SIZE in the store, however long it really is.
        // Sector 3 exists on all four tracks, and write_d64() began it with the bytes t and 3.
        ASSERT_EQ(gcr_read_sector(d->gcr->data + (t - 1) * GCR_MAX_TRACK_SIZE,
                                  d->gcr->track_size[t - 1], sector, t, 3),
                  0)
            << t;
        EXPECT_EQ(sector[0], t);
        EXPECT_EQ(sector[1], 3);
    }
    EXPECT_EQ(d->GCR_image_loaded, 1);
    // The two expectations belong together: tracks are loaded, yet there is no image to write them
    // to. The write-back below depends on this state.
    EXPECT_EQ(d->image, nullptr);
    EXPECT_EQ(d->type, DRIVE_TYPE_1541);
    EXPECT_EQ(d->enable, 1U);

    // A written track: one note, and the attached file stays as it was.
    sched_logcapture_t log;
    // Changes a byte under the head and marks the track dirty, as a drive write would.
    d->GCR_track_start_ptr[10] ^= 0xff;
    d->GCR_dirty_track = 1;
    drive_gcr_data_writeback(d);
    // The second call must stay silent. The search further down starts one character after the
    // first hit to find a repeated note.
    drive_gcr_data_writeback(d);
    const std::string text = log.text();
    const std::string note = "what the drive writes is not saved";
    ASSERT_NE(text.find(note), std::string::npos) << text;
    EXPECT_EQ(text.find(note, text.find(note) + 1), std::string::npos) << text;
    machine_testenv_run(50000);
    // The file is compared after the detach, so a write-back at that point would be caught as
    // well.
    file_system_detach_disk(8);
    EXPECT_EQ(machine_testenv_read_file(d64), before_file);
}

TEST(DriveSnapshot, RomModulesHoldTheTypesDos) {
    struct {
        unsigned int type;
        size_t size;
    } cases[] = {{DRIVE_TYPE_1541, 16384}, {DRIVE_TYPE_1571, 32768}, {DRIVE_TYPE_1581, 32768}};
    for (const auto &c : cases) {
        set_types(c.type, DRIVE_TYPE_NONE);
        drive_t *d = unit(8)->drive;
        if (c.type == DRIVE_TYPE_1571) {
            // As a 1571 DOS does first: VIA1's port A bit 5 out and low, 1 MHz.
            drive_store(unit(8), 0x1803, 0x20);
            drive_store(unit(8), 0x1801, 0x00);
        }
        // The ROM space is 32 KB and a smaller DOS lies at its upper end: for the 1541, 0x8000 -
        // 16384 = 0x4000.
        const size_t from = 0x8000 - c.size;
        for (size_t i = 0; i < c.size; i++) {
            // A pattern in place of the real DOS, so that the module must come from the drive's
            // memory and not from the ROM file. Adding the type shifts it from one case to the
            // next.
            d->rom[from + i] = static_cast<BYTE>(i * 7 + c.type);
        }
        const bytes_t rom(d->rom + from, d->rom + 0x8000);
        const std::string path = path_of("rom.zsn");
        ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 0, 0), 0);
        snap_file_t f;
        ASSERT_TRUE(f.load(path));
        EXPECT_EQ(f.size_of("DRIVEROM0"), c.size) << c.type;
        EXPECT_FALSE(f.has("GCRIMAGE0")) << "disks were not to be saved";
        // Without this the old ROM would still be there and the comparison would prove nothing.
        std::memset(d->rom + from, 0, c.size);
        ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0) << c.type;
        EXPECT_EQ(bytes_t(d->rom + from, d->rom + 0x8000), rom) << c.type;
        // The 1571 shows 1 because port A bit 5 was driven low above; the 1581 runs at 2 MHz.
        EXPECT_EQ(d->clock_frequency, c.type == DRIVE_TYPE_1581 ? 2 : 1) << c.type;
        // Without ROMs saved the module is absent.
        ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
        snap_file_t g;
        ASSERT_TRUE(g.load(path));
        EXPECT_FALSE(g.has("DRIVEROM0"));
    }
    // The IEEE types' DOS lies higher in the ROM space.
    struct {
        unsigned int type;
        size_t size;
    } ieee[] = {{DRIVE_TYPE_2040, 8192}, {DRIVE_TYPE_3040, 12288}, {DRIVE_TYPE_8050, 16384}};
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    for (const auto &c : ieee) {
        // The type alone, with its chips reset, as the writer needs nothing else.
        drive_type_restore(unit(8), c.type);
        machine_drive_reset(unit(8));
        const std::string path = path_of("ieee.zsn");
        ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 0, 0), 0);
        snap_file_t f;
        ASSERT_TRUE(f.load(path));
        EXPECT_EQ(f.size_of("DRIVEROM0"), c.size) << c.type;
        // These types have 4352 bytes of RAM in place of 2048, with the rest of the module
        // unchanged: 55 + 4352 = 4407 bytes.
        EXPECT_EQ(f.size_of("DRIVECPU0"), 2103U - 2048U + 4352U) << c.type;
        EXPECT_FALSE(f.has("VIA2D0")) << c.type;
    }
    // Unit 8 must be a 1541 with reset chips again before another test uses it.
    drive_type_restore(unit(8), DRIVE_TYPE_1541);
    machine_drive_reset(unit(8));
}

// Unit 9 as a 1571CR has no DOS of its own: it comes back from the snapshot's ROM and
// keeps its head side as a 1571 does, where a 1541 is put on side 0.
TEST(DriveSnapshot, The1571CrIsRestoredAsA1571) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_1571);
    // The unit is set up as a 1571 first, so that type's DOS is in its ROM space when the type
    // changes to 1571CR, and this is the DOS the snapshot saves.
    drive_type_restore(unit(9), DRIVE_TYPE_1571CR);
    unit(9)->drive->side = 1;
    // Side 1 means nothing on a single-sided 1541. It is set to see that the read puts it back to
    // 0 while unit 9 keeps its side.
    unit(8)->drive->side = 1;
    const std::string path = path_of("cr.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 0, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    EXPECT_EQ(f.size_of("DRIVEROM1"), 32768U);
    EXPECT_TRUE(f.has("DRIVECPU1"));
    EXPECT_TRUE(f.has("VIA2D1"));
    const bytes_t rom(unit(9)->drive->rom, unit(9)->drive->rom + 0x8000);
    // Clears the DOS, which leaves the snapshot as its source in the read below.
    std::memset(unit(9)->drive->rom, 0, 0x8000);
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(unit(9)->drive->type, DRIVE_TYPE_1571CR);
    EXPECT_EQ(unit(9)->drive->enable, 1U);
    EXPECT_EQ(unit(9)->drive->side, 1U);
    EXPECT_EQ(unit(8)->drive->side, 0U);
    EXPECT_EQ(bytes_t(unit(9)->drive->rom, unit(9)->drive->rom + 0x8000), rom);
    int setting = 0;
    // The setting has to follow the restored type too, or settings and drive would disagree.
    resources_get_value("Drive9Type", &setting);
    EXPECT_EQ(setting, static_cast<int>(DRIVE_TYPE_1571CR));

    // Without the ROM in the snapshot the 1571CR cannot run: refused.
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    sched_logcapture_t log;
    EXPECT_EQ(machine_read_snapshot(path.c_str(), 0), -1);
    EXPECT_TRUE(log.contains("no DOS ROM for the drive type")) << log.text();
    // Ends the 1571CR on unit 9, which a plain type setting could not have brought up from a ROM
    // file.
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// The fields of both units come back as they were written.
TEST(DriveSnapshot, DriveRecordsOfBothUnitsSurvive) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_1541);
    // The expected record of one unit. The two rows below differ in each field, so swapped units
    // or a field read from the wrong record show up.
    struct fields_s {
        unsigned int edge, level;
        int active, half_track;
        CLOCK attach_detach_clk, attach_clk, detach_clk;
        unsigned int head;
        BYTE read, write, id1, id2;
    };
    const fields_s want[2] = {{1, 0, 0x02, 37, 123456, 0, 77, 1000, 0x52, 0x55, 'A', 'B'},
                              {0, 1, 0x06, 70, 654321, 99, 0, 2000, 0x17, 0xaa, 'C', 'D'}};
    // The motor and byte-ready bits follow VIA2: unit 8's motor is off, unit 9's on in
    // zone 3.
    const BYTE port_b[2] = {0x08, 0x6c};
    for (unsigned int dnr = 0; dnr < 2; dnr++) {
        drive_context_t *drv = drive_context[dnr];
        // The control register and the data directions come before port B, so the motor and zone
        // pins are already outputs when their values arrive.
        via2d_store(drv, 0x1c0c, 0xee);
        via2d_store(drv, 0x1c02, 0x6f);
        via2d_store(drv, 0x1c00, port_b[dnr]);
        EXPECT_EQ(drv->drive->byte_ready_active, want[dnr].active) << dnr;
    }
    for (unsigned int dnr = 0; dnr < 2; dnr++) {
        drive_t *d = drive_context[dnr]->drive;
        // Odd half-tracks are allowed: 37 lies between tracks 18 and 19. The fields set after this
        // call keep their values even if moving the head touches them.
        drive_set_half_track(want[dnr].half_track, d);
        d->byte_ready_edge = want[dnr].edge;
        d->byte_ready_level = want[dnr].level;
        d->attach_detach_clk = want[dnr].attach_detach_clk;
        d->attach_clk = want[dnr].attach_clk;
        d->detach_clk = want[dnr].detach_clk;
        d->GCR_head_offset = want[dnr].head;
        d->GCR_read = want[dnr].read;
        d->GCR_write_value = want[dnr].write;
        d->diskID1 = want[dnr].id1;
        d->diskID2 = want[dnr].id2;
    }
    const std::string path = path_of("fields.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    // Unit 9's rotation position is its speed zone times 4096, here 12288. The attach and detach
    // clocks of both units lie after the records, at 100 and 104.
    EXPECT_EQ(f.dword_at("DRIVE", drive_field(1, 38)), 3U * 4096U);
    EXPECT_EQ(f.dword_at("DRIVE", 100), 123456U);
    EXPECT_EQ(f.dword_at("DRIVE", 104), 654321U);

    // Moves each field away from its wanted value, so that one the reader forgets is noticed.
    for (unsigned int dnr = 0; dnr < 2; dnr++) {
        drive_t *d = drive_context[dnr]->drive;
        drive_set_half_track(50, d);
        d->byte_ready_edge = d->byte_ready_level = 7;
        d->byte_ready_active = 0;
        d->attach_detach_clk = d->attach_clk = d->detach_clk = 5;
        d->GCR_head_offset = 1;
        d->GCR_read = d->GCR_write_value = d->diskID1 = d->diskID2 = 0;
    }
    // The motor, zone and byte-ready control are changed in the VIAs too; otherwise the restored
    // bits could agree just because the chips had kept them.
    for (unsigned int dnr = 0; dnr < 2; dnr++) {
        via2d_store(drive_context[dnr], 0x1c00, 0x00);
        via2d_store(drive_context[dnr], 0x1c0c, 0x00);
    }
    // Unit 9 comes back from no drive: the bus counts it as a true drive again.
    ASSERT_EQ(resources_set_value("Drive9Type", static_cast<resource_value_t>(DRIVE_TYPE_NONE)),
              0);
    EXPECT_NE(iecbus_device_get(9), IECBUS_DEVICE_TRUEDRIVE);
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(iecbus_device_get(9), IECBUS_DEVICE_TRUEDRIVE);
    EXPECT_EQ(unit(9)->drive->enable, 1U);
    for (unsigned int dnr = 0; dnr < 2; dnr++) {
        const drive_t *d = drive_context[dnr]->drive;
        const fields_s &w = want[dnr];
        EXPECT_EQ(d->byte_ready_edge, w.edge) << dnr;
        EXPECT_EQ(d->byte_ready_level, w.level) << dnr;
        EXPECT_EQ(d->byte_ready_active, w.active) << dnr;
        EXPECT_EQ(d->attach_detach_clk, w.attach_detach_clk) << dnr;
        EXPECT_EQ(d->attach_clk, w.attach_clk) << dnr;
        EXPECT_EQ(d->detach_clk, w.detach_clk) << dnr;
        EXPECT_EQ(d->current_half_track, w.half_track) << dnr;
        EXPECT_EQ(d->GCR_head_offset, w.head) << dnr;
        EXPECT_EQ(d->GCR_read, w.read) << dnr;
        EXPECT_EQ(d->GCR_write_value, w.write) << dnr;
        EXPECT_EQ(d->diskID1, w.id1) << dnr;
        EXPECT_EQ(d->diskID2, w.id2) << dnr;
        // The division drops the half: half-track 37 uses track 18's data at 17 x
        // GCR_MAX_TRACK_SIZE, and half-track 70 uses track 35's.
        EXPECT_EQ(d->GCR_track_start_ptr,
                  d->gcr->data + (w.half_track / 2 - 1) * GCR_MAX_TRACK_SIZE)
            << dnr;
    }
    DWORD pos[DRIVE_NUM] = {};
    // The position has to reach the rotation code as well, not only the drive record.
    rotation_table_get(pos);
    EXPECT_EQ(pos[1], 3U * 4096U);
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// The video standard in "DRIVE" sets the machine's timing, and no reset follows.
TEST(DriveSnapshot, TheVideoStandardChangesTheTimingWithoutAReset) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    // -1 is PAL with 985248 cycles a second, -2 NTSC with 1022730. The snapshot is written under
    // NTSC and read under PAL, so the timing must change.
    ASSERT_EQ(resources_set_value("MachineVideoStandard", -2), 0);
    machine_testenv_run(100000);
    mem_store(0x4000, 0xa7);
    const std::string path = path_of("ntsc.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
    // Read after the write, so it is the clock at which the snapshot was finished.
    const CLOCK clk = maincpu_clk;
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    EXPECT_EQ(f.dword_at("DRIVE", 0), static_cast<DWORD>(-2));

    ASSERT_EQ(resources_set_value("MachineVideoStandard", -1), 0);
    machine_testenv_run(100000);
    EXPECT_EQ(machine_get_cycles_per_second(), 985248);
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(machine_get_cycles_per_second(), 1022730);
    EXPECT_EQ(sync_factor, 64079U);
    int standard = 0;
    resources_get_value("MachineVideoStandard", &standard);
    EXPECT_EQ(standard, -2);
    // A reset would be pending here, not yet carried out, so the memory and the clock alone could
    // not rule it out.
    EXPECT_EQ(maincpu_int_status->global_pending_int & IK_RESET, 0U);
    EXPECT_EQ(maincpu_clk, clk);
    EXPECT_EQ(mem_read(0x4000), 0xa7);
    // The memory is looked at again after running, in case something put off by the read disturbs
    // it.
    machine_testenv_run(40000);
    EXPECT_EQ(mem_read(0x4000), 0xa7);
    // 0 is no standard, and the call has to say so; a snapshot with this value is refused in the
    // hostile cases.
    EXPECT_EQ(machine_video_standard_restore(0), -1);
    ASSERT_EQ(resources_set_value("MachineVideoStandard", -1), 0);
    machine_testenv_run(100000);
}

// A drive program reads track 18's bytes after a SYNC; a snapshot taken half-way and
// read back finishes with the same bytes as the run that went straight through.
TEST(DriveSnapshot, ADiskReadInterruptedByASnapshotFinishesByteExact) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    const std::string d64 = write_d64("read.d64");
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    drive_context_t *drv = unit(8);
    // With the three clocks at zero, no disk change is on record when the program starts.
    drv->drive->attach_clk = drv->drive->detach_clk = drv->drive->attach_detach_clk = 0;
    // The program starts at $0300. BMI loops while bit 7 of $1C00 is high, since it goes low at a
    // SYNC. The first LDA $1C01 and CLV drop the old byte; from then on each BVC waits for byte
    // ready to set V. Y counts 256 bytes into $0500, ending when it wraps to 0, and $10 shows how
    // many have been read. The last JMP is at $032D, the address the test waits for.
    const bytes_t code = {0xa9, 0xee, 0x8d, 0x0c, 0x1c,       // PCR: byte ready, read
                          0xa9, 0x6f, 0x8d, 0x02, 0x1c,       // DDRB
                          0xa9, 0x4c, 0x8d, 0x00, 0x1c,       // motor, LED, zone 2
                          0xa9, 0x00, 0x8d, 0x03, 0x1c,       // DDRA input
                          0x2c, 0x00, 0x1c, 0x30, 0xfb,       // BIT $1C00, BMI: to a SYNC
                          0xad, 0x01, 0x1c, 0xb8,             // LDA $1C01, CLV
                          0xa0, 0x00,                         // LDY #0
                          0x50, 0xfe, 0xb8,                   // loop: BVC *, CLV
                          0xad, 0x01, 0x1c, 0x99, 0x00, 0x05, // LDA $1C01, STA $0500,Y
                          0xc8, 0x84, 0x10,                   // INY, STY $10
                          0xd0, 0xf2,                         // BNE loop
                          0x4c, 0x2d, 0x03};                  // JMP *
    // Buffer and counter start empty: the loops below judge progress by $10, which an old value
    // would falsify.
    std::memset(drv->cpud->drive_ram + 0x500, 0, 0x100);
    drv->cpud->drive_ram[0x10] = 0;
    std::memcpy(drv->cpud->drive_ram + 0x300, code.data(), code.size());
    // The drive catches up with the main clock first, so the cycles it was behind are not spent on
    // the new program.
    drivecpu_execute(drv, maincpu_clk);
    drivecpu_jump(drv, 0x300);
    // Small steps, each caught up as a bus access of the C64 would.
    auto step = [&]() {
        machine_testenv_run(300);
        drivecpu_execute(drv, maincpu_clk);
    };
    // The limit of 400 steps ends the test with a failure, not a hang, if no SYNC or byte comes.
    for (int i = 0; i < 400 && drv->cpud->drive_ram[0x10] < 100; i++) {
        step();
    }
    ASSERT_GE(drv->cpud->drive_ram[0x10], 100);
    ASSERT_LT(drv->cpud->drive_ram[0x10], 250);
    const std::string path = path_of("midread.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    // Read after the snapshot was written, so it matches the state in the file.
    const BYTE count = drv->cpud->drive_ram[0x10];

    // Runs the drive to its final jump and hands back the whole page at $0500. It is used twice,
    // so both runs are stepped the same way.
    auto finish = [&]() {
        for (int i = 0; i < 400 && drv->cpu->reg_pc != 0x032d; i++) {
            step();
        }
        EXPECT_EQ(drv->cpu->reg_pc, 0x032dU);
        return bytes_t(drv->cpud->drive_ram + 0x500, drv->cpud->drive_ram + 0x600);
    };
    // The straight run goes first and leaves the drive at the end of its program. The read must
    // take it back to the middle, which the counter and the program counter show before the rest
    // is read again.
    const bytes_t straight = finish();
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(drv->cpud->drive_ram[0x10], count);
    EXPECT_NE(drv->cpu->reg_pc, 0x032dU);
    const bytes_t resumed = finish();
    EXPECT_EQ(resumed, straight);
    // The bytes are the sector header after the SYNC: block 8, track 18, ID "ZM".
    bytes_t h(8);
    // Five GCR bytes make four plain ones. The first group is the mark 8, checksum, sector and
    // track; the second starts with the ID, second character first, which is why 'M' comes before
    // 'Z'.
    gcr_convert_GCR_to_4bytes(resumed.data(), h.data());
    gcr_convert_GCR_to_4bytes(resumed.data() + 5, h.data() + 4);
    EXPECT_EQ(h[0], 0x08);
    EXPECT_EQ(h[3], 18);
    EXPECT_EQ(h[4], 'M');
    EXPECT_EQ(h[5], 'Z');
    file_system_detach_disk(8);
}

// A disk restored as GCR tracks goes with the next detach, with or without a file left
// in the attach layer; a 1581 that follows saves its D81 as sectors, never as GCR.
TEST(DriveSnapshot, ADetachEmptiesARestoredDiskAndA1581SavesItsImage) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    const std::string d64 = write_d64("gone.d64");
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    const std::string path = path_of("gone.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    drive_t *d = unit(8)->drive;
    // Looks at the whole track store, including the parts of a track slot beyond the track's
    // length.
    auto empty = [d]() {
        return std::all_of(d->gcr->data, d->gcr->data + sizeof(d->gcr->data),
                           [](BYTE b) { return b == 0; });
    };
    // In the first round the drive is empty when the snapshot is read. In the second the D64 is
    // attached, so the detach meets restored tracks and a file at the same time.
    for (bool file_left : {false, true}) {
        SCOPED_TRACE(file_left);
        file_system_detach_disk(8);
        if (file_left) {
            ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
        }
        ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
        ASSERT_EQ(d->GCR_image_loaded, 1);
        // Makes sure there is something to remove; otherwise the check after the detach would pass
        // on an empty store.
        ASSERT_FALSE(empty());
        file_system_detach_disk(8);
        EXPECT_EQ(d->GCR_image_loaded, 0);
        EXPECT_EQ(d->image, nullptr);
        EXPECT_TRUE(empty());
    }

    // The restored tracks left in the store while the unit becomes a 1581.
    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    ASSERT_EQ(d->GCR_image_loaded, 1);
    // The resource is set directly because set_types() would detach first and empty the store,
    // which has to stay filled here.
    ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(DRIVE_TYPE_1581)), 0);
    const std::string d81 = path_of("after.d81");
    write_file(d81, bytes_t(819200, 0x81));
    ASSERT_EQ(file_system_attach_disk(8, d81.c_str()), 0);
    const std::string path81 = path_of("after.zsn");
    ASSERT_EQ(machine_write_snapshot(path81.c_str(), 0, 1, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path81));
    EXPECT_FALSE(f.has("GCRIMAGE0"));
    // Two bytes of image type, then 3200 blocks of 256 bytes.
    EXPECT_EQ(f.size_of("IMAGE0"), 2U + 819200U);
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// A read-only D81 protects the 1581's disk only while it is in.
TEST(DriveSnapshot, AReadOnlyD81TakesItsWriteProtectionAlong) {
    set_types(DRIVE_TYPE_1581, DRIVE_TYPE_NONE);
    const std::string d81 = path_of("ro.d81");
    write_file(d81, bytes_t(819200, 0));
    drive_t *d = unit(8)->drive;
    ASSERT_EQ(resources_set_value("AttachDevice8Readonly", 1), 0);
    ASSERT_EQ(file_system_attach_disk(8, d81.c_str()), 0);
    // The setting makes the D81 read-only at the attach, and the detach must take this off the
    // drive. The second attach, without the setting, shows that nothing is left over.
    EXPECT_EQ(d->read_only, 1);
    file_system_detach_disk(8);
    EXPECT_EQ(d->read_only, 0);
    ASSERT_EQ(resources_set_value("AttachDevice8Readonly", 0), 0);
    ASSERT_EQ(file_system_attach_disk(8, d81.c_str()), 0);
    EXPECT_EQ(d->read_only, 0);
    file_system_detach_disk(8);
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// A snapshot refused after its disk was applied gives the drive its disk back: the
// tracks it turned and the file behind them.
TEST(DriveSnapshot, ARefusedReadBringsThePreviousDiskBack) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    const std::string other = write_d64("other.d64");
    ASSERT_EQ(file_system_attach_disk(8, other.c_str()), 0);
    const std::string path = path_of("other.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    // The DOS ROM module cut short: it is read after the disk.
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    ASSERT_TRUE(f.has("DRIVEROM0"));
    // 100 of 16384 bytes remain. The disk module before it is whole, so the read has already
    // exchanged the disk when it fails.
    f.find("DRIVEROM0")->data.resize(100);
    const std::string bad = path_of("other-bad.zsn");
    f.save(bad);

    file_system_detach_disk(8);
    bytes_t mine(683 * 256, 0);
    // An otherwise empty disk with the ID "QR", so the two disks can be told apart by ID and by
    // block contents.
    mine[357 * 256 + 0xa2] = 'Q';
    mine[357 * 256 + 0xa3] = 'R';
    const std::string d64 = path_of("mine.d64");
    write_file(d64, mine);
    ASSERT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    drive_t *d = unit(8)->drive;
    // Kept to check that the very same image object returns, not a reopened copy.
    disk_image_t *image = d->image;
    ASSERT_NE(image, nullptr);
    const bytes_t tracks(d->gcr->data, d->gcr->data + sizeof(d->gcr->data));
    EXPECT_EQ(machine_read_snapshot(bad.c_str(), 0), -1);
    EXPECT_EQ(d->image, image);
    // The image and the drive must share one track store again. If they parted, the drive's writes
    // would not be the ones the image saves.
    EXPECT_EQ(image->gcr, d->gcr);
    EXPECT_EQ(d->GCR_image_loaded, 1);
    EXPECT_EQ(d->diskID1, 'Q');
    EXPECT_TRUE(bytes_t(d->gcr->data, d->gcr->data + sizeof(d->gcr->data)) == tracks);
    // A track the head had not reached yet is still made from this disk when it gets there.
    drive_set_half_track(2, d);
    BYTE first[256];
    ASSERT_EQ(gcr_read_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, first, 1, 0), 0);
    EXPECT_TRUE(std::all_of(first, first + 256, [](BYTE b) { return b == 0; }));
    // What the drive writes goes into the file again.
    BYTE data[256];
    std::memset(data, 0x3c, sizeof(data));
    // Half-track 36 is track 18, so sector 2 is block 357 + 2 = 359, where the file is examined
    // below.
    drive_set_half_track(36, d);
    ASSERT_EQ(gcr_write_sector(d->GCR_track_start_ptr, d->GCR_current_track_size, data, 18, 2), 0);
    // The sector was written straight into the track store, so the flag has to be set by hand for
    // the write-back to act.
    d->GCR_dirty_track = 1;
    drive_gcr_data_writeback(d);
    EXPECT_EQ(machine_testenv_read_file(d64)[359 * 256], 0x3c);
    file_system_detach_disk(8);
}

// The same for a D81 imported from the snapshot: the 1581 gets its own file back and the
// imported one is gone.
TEST(DriveSnapshot, ARefusedReadBringsThePreviousD81Back) {
    set_types(DRIVE_TYPE_1581, DRIVE_TYPE_NONE);
    const std::string theirs = path_of("theirs.d81");
    write_file(theirs, bytes_t(819200, 0x11));
    ASSERT_EQ(file_system_attach_disk(8, theirs.c_str()), 0);
    const std::string path = path_of("theirs.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    ASSERT_TRUE(f.has("IMAGE0"));
    ASSERT_TRUE(f.has("DRIVEROM0"));
    // ROMs were saved for this purpose: the cut module makes the read fail after the disk image
    // has been imported.
    f.find("DRIVEROM0")->data.resize(100);
    const std::string bad = path_of("theirs-bad.zsn");
    f.save(bad);
    file_system_detach_disk(8);

    const std::string mine = path_of("mine.d81");
    write_file(mine, bytes_t(819200, 0x22));
    ASSERT_EQ(file_system_attach_disk(8, mine.c_str()), 0);
    EXPECT_EQ(machine_read_snapshot(bad.c_str(), 0), -1);
    // A 1581's image hangs on its WD1770, not on the drive record, so the controller is where it
    // must be back.
    ASSERT_NE(wd1770[0].image, nullptr);
    ASSERT_NE(file_system_get_disk_name(8), nullptr);
    EXPECT_EQ(std::string(file_system_get_disk_name(8)), mine);
    BYTE sector[256];
    ASSERT_GE(disk_image_read_sector(wd1770[0].image, sector, 1, 0), 0);
    // 0x22 fills this test's own file and 0x11 the one in the snapshot, so one byte tells which
    // image is in.
    EXPECT_EQ(sector[0], 0x22);
    EXPECT_TRUE(temp_images().empty());
    file_system_detach_disk(8);
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// A 1571's clock and a drive's motor come back from the pins the VIAs drive: a pin set
// as an input switches nothing, as after a reset with the same register values.
TEST(DriveSnapshot, ClockAndMotorFollowTheRestoredOutputs) {
    // In the first row the motor bit is stored but its pin is an input, so the motor stays off. In
    // the second both pins are driven high: 2 MHz and motor on. In the third both are driven low:
    // 1 MHz and motor off.
    struct {
        BYTE ddra, ora, ddrb, orb;
        int mhz, motor;
    } cases[] = {{0x00, 0x00, 0x00, 0x04, 1, 0},
                 {0x20, 0x20, 0x04, 0x04, 2, 4},
                 {0x20, 0x00, 0x04, 0x00, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ddra * 256 + c.ddrb);
        set_types(DRIVE_TYPE_1571, DRIVE_TYPE_NONE);
        drive_context_t *drv = unit(8);
        // PA5 driven low, then as the case has it: an input after a low output reads high.
        via1d1541_store(drv, 0x1803, 0x20);
        via1d1541_store(drv, 0x1801, 0x00);
        via1d1541_store(drv, 0x1801, c.ora);
        via1d1541_store(drv, 0x1803, c.ddra);
        via2d_store(drv, 0x1c00, c.orb);
        via2d_store(drv, 0x1c02, c.ddrb);
        const std::string path = path_of("pins.zsn");
        ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 0, 0), 0);
        ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
        // The 1571's clock follows PA5 when it is an output; the motor is bit 2 of port B and
        // appears as 0x04 in byte_ready_active.
        EXPECT_EQ(drv->drive->clock_frequency, c.mhz);
        EXPECT_EQ(drv->drive->byte_ready_active & 0x04, c.motor);
    }
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// A 1581's D81 is saved from its WD1770 as sector blocks and read back into a
// temporary image; the controller keeps its head but drops a transfer in progress.
TEST(DriveSnapshot, A1581SavesItsD81FromTheWd1770) {
    set_types(DRIVE_TYPE_1581, DRIVE_TYPE_NONE);
    bytes_t d81(819200, 0);
    // Blocks are numbered in their first two bytes, low byte first: block 300 starts with 0x2c,
    // 0x01. A block saved or imported at the wrong place changes the file.
    for (size_t b = 0; b < 3200; b++) {
        d81[b * 256] = static_cast<BYTE>(b);
        d81[b * 256 + 1] = static_cast<BYTE>(b >> 8);
    }
    const std::string image_path = path_of("disk.d81");
    write_file(image_path, d81);
    ASSERT_EQ(file_system_attach_disk(8, image_path.c_str()), 0);
    ASSERT_NE(wd1770[0].image, nullptr);
    EXPECT_EQ(unit(8)->drive->image, nullptr);
    // Puts the controller in the middle of a transfer, with a buffer position and a pending write,
    // to see which of these values survive.
    wd1770[0].track = 33;
    wd1770[0].data_buffer_index = 100;
    wd1770[0].write_pending = 0xa0;
    const std::string path = path_of("d81save.zsn");
    ASSERT_EQ(machine_write_snapshot(path.c_str(), 0, 1, 0), 0);
    snap_file_t f;
    ASSERT_TRUE(f.load(path));
    EXPECT_FALSE(f.has("GCRIMAGE0"));
    ASSERT_EQ(f.size_of("IMAGE0"), 2U + 819200U);
    // 0x062d is 1581, the image type in little-endian order.
    EXPECT_EQ(f.find("IMAGE0")->data[0], 0x2d);
    EXPECT_EQ(f.find("IMAGE0")->data[1], 0x06);
    file_system_detach_disk(8);

    ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
    EXPECT_EQ(wd1770[0].track, 33);
    // -1 and 0 mean that no transfer is going on; the head's track from above is kept.
    EXPECT_EQ(wd1770[0].data_buffer_index, -1);
    EXPECT_EQ(wd1770[0].write_pending, 0);
    const std::vector<std::string> made = temp_images();
    ASSERT_EQ(made.size(), 1U);
    // The whole file is compared, so all 3200 blocks must have come through in order.
    EXPECT_EQ(machine_testenv_read_file(made[0]), d81);
    ASSERT_NE(wd1770[0].image, nullptr);
    file_system_detach_disk(8);
    EXPECT_TRUE(temp_images().empty());
}

// A D81 kept as sector blocks comes back as a temporary image on unit 8.
TEST(DriveSnapshot, ASectorImageIsImportedIntoATemporaryFile) {
    set_types(DRIVE_TYPE_1581, DRIVE_TYPE_NONE);
    // No disk is in, so this snapshot has no image module of its own and the cases below can add
    // theirs.
    const std::string base = path_of("d81base.zsn");
    ASSERT_EQ(machine_write_snapshot(base.c_str(), 0, 0, 0), 0);
    // Builds the data of an "IMAGE0" module: the type, low byte first, then the blocks. Byte i of
    // block b is b x 3 + i, cut to 8 bits.
    auto image_module = [](WORD type, size_t blocks) {
        bytes_t data = {static_cast<BYTE>(type), static_cast<BYTE>(type >> 8)};
        for (size_t b = 0; b < blocks; b++) {
            for (int i = 0; i < 256; i++) {
                data.push_back(static_cast<BYTE>(b * 3 + i));
            }
        }
        return data;
    };
    ASSERT_TRUE(temp_images().empty());
    {
        snap_file_t f;
        ASSERT_TRUE(f.load(base));
        // 41 blocks are one more than a D81 track's 40 sectors, so block 39 is track 1, sector 39
        // and block 40 is track 2, sector 0. Their checked bytes are 117 and 121. The file still
        // gets its full 819200 bytes.
        f.add("IMAGE0", image_module(1581, 41));
        const std::string path = path_of("d81.zsn");
        f.save(path);
        ASSERT_EQ(machine_read_snapshot(path.c_str(), 0), 0);
        const std::vector<std::string> made = temp_images();
        ASSERT_EQ(made.size(), 1U);
        EXPECT_EQ(machine_testenv_read_file(made[0]).size(), 819200U);
        vdrive_t *vdrive = file_system_get_vdrive(8);
        ASSERT_NE(vdrive, nullptr);
        ASSERT_NE(vdrive->image, nullptr);
        EXPECT_EQ(vdrive->image->type, DISK_IMAGE_TYPE_D81);
        BYTE sector[256];
        ASSERT_GE(disk_image_read_sector(vdrive->image, sector, 1, 39), 0);
        EXPECT_EQ(sector[0], static_cast<BYTE>(39 * 3));
        ASSERT_GE(disk_image_read_sector(vdrive->image, sector, 2, 0), 0);
        EXPECT_EQ(sector[1], static_cast<BYTE>(40 * 3 + 1));
        // The import asks to have its file removed once the image is closed.
        file_system_detach_disk(8);
        EXPECT_TRUE(temp_images().empty());
    }
    // Each row starts from two blocks. 44 more bytes leave a part of a block, and 3200 more blocks
    // make 3202, two beyond a D81. The other two rows have a type unknown as a sector image and
    // one that does not fit the drive.
    struct {
        WORD type;
        size_t extra;
        const char *message;
    } refused[] = {{1541, 0, "Snapshot of disk image unknown (type 1541)"},
                   {8050, 0, "a type 8050 image in a drive 1581"},
                   {1581, 44, "bytes of blocks"},
                   {1581, 3200 * 256, "bytes of blocks"}};
    for (const auto &c : refused) {
        snap_file_t f;
        ASSERT_TRUE(f.load(base));
        bytes_t data = image_module(c.type, 2);
        data.resize(data.size() + c.extra, 0);
        f.add("IMAGE0", data);
        const std::string path = path_of("d81bad.zsn");
        f.save(path);
        // A new capture for each row, so a message from an earlier one cannot satisfy the check.
        sched_logcapture_t log;
        EXPECT_EQ(machine_read_snapshot(path.c_str(), 0), -1) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // A refusal must not leave a half-made temporary image behind.
        EXPECT_TRUE(temp_images().empty()) << c.message;
    }
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
}

// --- hostile snapshots ---

struct drive_state_s {
    unsigned int type8, type9;
    int half_track;
    unsigned int head;
    CLOCK clk;
    DWORD pc;
    bool operator==(const drive_state_s &o) const {
        return type8 == o.type8 && type9 == o.type9 && half_track == o.half_track &&
               head == o.head && clk == o.clk && pc == o.pc;
    }
};

drive_state_s drive_state(void) {
    const drive_t *d = unit(8)->drive;
    return {d->type, unit(9)->drive->type, d->current_half_track, d->GCR_head_offset,
            *unit(8)->clk_ptr, unit(8)->cpu->reg_pc};
}

// The base of the hostile cases: a 1541 with a D64, disks and ROMs saved.
std::string write_base(void) {
    set_types(DRIVE_TYPE_1541, DRIVE_TYPE_NONE);
    const std::string d64 = write_d64("hostile.d64");
    EXPECT_EQ(file_system_attach_disk(8, d64.c_str()), 0);
    machine_testenv_run(30000);
    // Puts the head on track 18, whose 7142 bytes the hostile head offsets are measured against.
    drive_set_half_track(36, unit(8)->drive);
    const std::string path = path_of("hostile-base.zsn");
    EXPECT_EQ(machine_write_snapshot(path.c_str(), 1, 1, 0), 0);
    return path;
}

TEST(DriveSnapshot, HostileFieldsAreRefusedAndTheMachineRunsOnAsItWas) {
    const std::string base = write_base();
    struct edit_s {
        const char *module;
        // Counts from the start of the module's data, without its 22-byte header.
        size_t at;
        int width; // 1, 2 or 4 bytes; 0 sets the version to (value >> 8).(value & 255)
        DWORD value;
        const char *message;
    };
    // Many values lie just outside a limit. Head offset 7928 is one past the largest slot, while
    // 7500 fits the slot but not track 18. Rotation positions are multiples of 4096 up to 12288,
    // so 100 and 16384 are both wrong. In "GCRIMAGE0" the speed map starts at 554960 and the track
    // sizes at 1109920; 69 x 4 further is the size of track 70, the last one.
    const edit_s cases[] = {
        {"DRIVE", 0, 4, 0, "video standard 0 unknown"},
        {"DRIVE", 0, 4, static_cast<DWORD>(-4), "video standard -4 unknown"},
        {"DRIVE", drive_field(0, 42), 4, 1234, "drive type unknown"},
        {"DRIVE", drive_field(1, 42), 4, 2040, "drive type unknown"},
        {"DRIVE", drive_field(1, 42), 4, 1570, "no DOS ROM"},
        {"DRIVE", drive_field(0, 14), 2, 1, "head position"},
        {"DRIVE", drive_field(0, 14), 2, 85, "head position"},
        {"DRIVE", drive_field(1, 14), 2, 141, "head position"},
        {"DRIVE", drive_field(0, 24), 4, 7928, "head offset outside the track"},
        {"DRIVE", drive_field(0, 24), 4, 7500, "head at byte 7500 of a 7142-byte track"},
        {"DRIVE", drive_field(0, 38), 4, 100, "rotation table"},
        {"DRIVE", drive_field(0, 38), 4, 16384, "rotation table"},
        {"DRIVE", drive_field(0, 13), 1, 0, "neither 1 nor 2"},
        {"DRIVE", drive_field(1, 13), 1, 3, "neither 1 nor 2"},
        {"DRIVE", drive_field(0, 30), 1, 3, "idle method"},
        {"DRIVE", drive_field(0, 22), 1, 3, "extend policy"},
        {"DRIVE", drive_field(0, 8), 4, 8, "rotation state"},
        {"DRIVE", drive_field(0, 0), 4, 0x10000, "rotation state"},
        {"DRIVE", drive_field(0, 23), 1, 2, "rotation state"},
        {"DRIVE", 96, 1, 2, "byte-ready"},
        {"DRIVE", 97, 1, 0x08, "byte-ready"},
        {"DRIVE", drive_field(0, 33), 1, 5, "switch out of range"},
        {"DRIVE", 0, 0, 0x0200, "DRIVE version 2.0 not supported"},
        {"DRIVECPU0", 0, 4, 0xfff00000, "guard's limit"},
        {"DRIVECPU0", 19, 4, 0x10000, "cycle fraction"},
        {"DRIVECPU0", 23, 4, 0x100, "overshoot"},
        {"DRIVECPU0", 23, 4, 0xffffffff, "overshoot"},
        {"DRIVECPU0", 27, 4, 0xffff0000, "interrupt clock after"},
        {"DRIVECPU0", 35, 4, 5000, "stolen cycles"},
        {"DRIVECPU0", 0, 0, 0x0001, "DRIVECPU0 version 0.1 not supported"},
        {"GCRIMAGE0", 1109920, 4, 4999, "track 1 holds 4999 bytes"},
        {"GCRIMAGE0", 1109920 + 69 * 4, 4, 7929, "track 70 holds 7929 bytes"},
        {"GCRIMAGE0", 554960 + 100, 1, 4, "speed zone 4"},
        {"GCRIMAGE0", 554960, 1, 0x80, "speed zone 128"},
        {"GCRIMAGE0", 1109919, 1, 8, "speed zone 8"},
        {"GCRIMAGE0", 0, 0, 0x0300, "GCRIMAGE0 version 3.0 not supported"},
        {"DRIVEROM0", 0, 0, 0x0200, "DRIVEROM0 version 2.0 not supported"},
    };
    for (const edit_s &c : cases) {
        // Reading the good base again gives each case the same start and shows that the refusal
        // before it did no lasting harm.
        ASSERT_EQ(machine_read_snapshot(base.c_str(), 0), 0);
        const drive_state_s before = drive_state();
        snap_file_t f;
        ASSERT_TRUE(f.load(base));
        snap_file_t::module_s *m = f.find(c.module);
        ASSERT_NE(m, nullptr) << c.module;
        // A version edit changes the module's header and leaves the data alone.
        if (c.width == 0) {
            m->major = static_cast<BYTE>(c.value >> 8);
            m->minor = static_cast<BYTE>(c.value);
        } else {
            for (int i = 0; i < c.width; i++) {
                m->data.at(c.at + i) = static_cast<BYTE>(c.value >> (8 * i));
            }
        }
        const std::string path = path_of("hostile.zsn");
        f.save(path);
        sched_logcapture_t log;
        EXPECT_EQ(machine_read_snapshot(path.c_str(), 0), -1) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message << "\n" << log.text();
        // The state was taken just before the read, with no run between them, so it must be
        // exactly equal.
        EXPECT_TRUE(drive_state() == before) << c.message;
        // The machine has to keep going after a refusal, not just look unchanged.
        machine_testenv_run(20000);
    }
    // The last-clock check: the drive must have been caught up to the main clock.
    {
        snap_file_t f;
        ASSERT_TRUE(f.load(base));
        // The drive's last main clock is at 15. One value is a cycle ahead of the right one, the
        // other 65537 cycles behind it.
        const DWORD last = f.dword_at("DRIVECPU0", 15);
        for (DWORD bad : {last + 1, last - 0x10001}) {
            f.dword("DRIVECPU0", 15, bad);
            f.save(path_of("hostile.zsn"));
            sched_logcapture_t log;
            EXPECT_EQ(machine_read_snapshot(path_of("hostile.zsn").c_str(), 0), -1);
            EXPECT_TRUE(log.contains("not caught up")) << log.text();
        }
    }
    // A newer minor version is read.
    {
        snap_file_t f;
        ASSERT_TRUE(f.load(base));
        // Version 1.1 is accepted with a note in the log, while the major version 2 above is
        // refused.
        f.find("DRIVE")->minor = 1;
        f.save(path_of("newer.zsn"));
        sched_logcapture_t log;
        EXPECT_EQ(machine_read_snapshot(path_of("newer.zsn").c_str(), 0), 0);
        EXPECT_TRUE(log.contains("Snapshot module version (1.1) newer than 1.0.")) << log.text();
    }
    file_system_detach_disk(8);
}

// Every drive module cut at many lengths: refused with a message, the machine runs on.
TEST(DriveSnapshot, CutModulesAreRefused) {
    const std::string base = write_base();
    // The cuts of "GCRIMAGE0" fall around its parts: a byte short of the track data, right after
    // it, right after the speed map, and a byte short of the end. Two lists are empty here and
    // filled below, so the array is not const.
    struct {
        const char *module;
        std::vector<size_t> cuts;
    } cases[] = {
        {"DRIVE", {}},
        {"DRIVECPU0", {}},
        {"GCRIMAGE0", {0, 1, 554959, 554960, 1109920, 1110199}},
        {"DRIVEROM0", {0, 1, 8192, 16383}},
    };
    // Every field boundary of "DRIVE" lies among these: each cut ends inside a field or
    // right after one.
    for (size_t i = 0; i < 108; i += 5) {
        cases[0].cuts.push_back(i);
    }
    cases[0].cuts.insert(cases[0].cuts.end(), {96, 99, 100, 104, 107});
    // Lengths 0, 3, 6 and so on up to 42 cut through the values before the RAM.
    for (size_t i = 0; i < 44; i += 3) {
        cases[1].cuts.push_back(i);
    }
    // 43 leaves no RAM at all, 1000 ends inside it and 2090 is one byte short of its end, as 43 +
    // 2048 = 2091.
    cases[1].cuts.insert(cases[1].cuts.end(), {43, 1000, 2090});
    snap_file_t f;
    ASSERT_TRUE(f.load(base));
    for (const auto &c : cases) {
        // A copy, because the module inside f is shortened for each cut. It is put back right
        // after saving, so just one module is short in a file.
        const snap_file_t::module_s whole = *f.find(c.module);
        for (size_t cut : c.cuts) {
            f.find(c.module)->data.resize(cut);
            f.save(path_of("cut.zsn"));
            *f.find(c.module) = whole;
            sched_logcapture_t log;
            EXPECT_EQ(machine_read_snapshot(path_of("cut.zsn").c_str(), 0), -1)
                << c.module << " cut at " << cut;
            EXPECT_TRUE(log.contains("cut short")) << c.module << " " << cut << log.text();
        }
        machine_testenv_run(20000);
    }
    // The interrupt counts at the end of the CPU module are optional.
    f.find("DRIVECPU0")->data.resize(2091 + 8);
    // The module now has 2099 of its 2103 bytes: everything through the RAM and part of the
    // interrupt counts. This has to be accepted, unlike the cuts above.
    f.save(path_of("cut.zsn"));
    EXPECT_EQ(machine_read_snapshot(path_of("cut.zsn").c_str(), 0), 0);

    // A file that ends inside the track store.
    bytes_t file = machine_testenv_read_file(base);
    // Here the module keeps its full size in its header but the file ends earlier, where the cuts
    // above had a size that matched the shortened data.
    for (size_t keep : {file.size() - 20000, file.size() - 600000}) {
        write_file(path_of("short.zsn"), bytes_t(file.begin(), file.begin() + keep));
        EXPECT_EQ(machine_read_snapshot(path_of("short.zsn").c_str(), 0), -1) << keep;
    }
    // One more run shows that the machine survives these files too, and then the base's disk is
    // taken out.
    machine_testenv_run(20000);
    file_system_detach_disk(8);
}

} // namespace
