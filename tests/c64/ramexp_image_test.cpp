// The image files and snapshot modules of the RAM expansions in the started machine: a
// missing image is created, a valid one loaded and written back, one that cannot be
// loaded is never touched; the "REU1764" and "GEORAM" modules round-trip, and damaged
// or impossible modules are refused before anything changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "c64/c64export.h"
#include "c64/georam.h"
#include "c64/ramcart.h"
#include "c64/reu.h"
#include "machine.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

// A file that cannot be opened gives an empty vector, the same as a file of no bytes.
std::vector<BYTE> read_bytes(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// Opening without an append flag truncates, so an existing file ends up with exactly these bytes.
void write_bytes(const std::string &name, const std::vector<BYTE> &bytes) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The tests share one running machine, so a resource set by one test is still set in the next
// unless SetUp or the test itself puts it back.
class RamImages : public machine_testenv_suite {
  protected:
    // The three bytes are the 6502 instruction JMP $E000, the start of the C64's KERNAL area. The
    // machine starts once for the whole suite; SetUp checks the result before each test.
    static void SetUpTestSuite() {
        start_machine(machine_testenv_kernal_running({0x4c, 0x00, 0xe0}), {}, 2000);
    }
    // The units go off before the names and sizes change, so a unit that a failed test left on is
    // still switched off under the file name it was running with.
    void SetUp() override {
        ASSERT_EQ(start_result, 0);
        for (const char *unit : {"REU", "GEORAM", "RAMCART"}) {
            ASSERT_EQ(resources_set_value(unit, 0), 0) << unit;
        }
        resources_set_value_string("REUfilename", "");
        resources_set_value_string("GEORAMfilename", "");
        resources_set_value_string("RAMCARTfilename", "");
        // Only the REU and GEORAM sizes are set here. A test that changes RAMCARTsize has to
        // restore it to 128 itself.
        resources_set_value("REUsize", 512);
        resources_set_value("GEORAMsize", 512);
    }
};

// Two on/off cycles over one file: a change in RAM reaches the file when the unit goes off, and a
// change in the file reaches RAM when the unit goes on.
TEST_F(RamImages, MissingImageIsCreatedValidOneLoadedAndWrittenBack) {
    const std::string name = dir->file("new.reu");
    sched_logcapture_t log;
    ASSERT_EQ(resources_set_value_string("REUfilename", name.c_str()), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_TRUE(log.contains("Creating REU image " + name + ".")) << log.text();
    // The unit is still on here, so the full 524,288 zero bytes were written by the enable and not
    // by a later write-back.
    EXPECT_EQ(read_bytes(name), std::vector<BYTE>(512 * 1024, 0));
    reu_ram[7] = 0x42;
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    EXPECT_TRUE(log.contains("Writing REU image " + name + ".")) << log.text();
    std::vector<BYTE> image = read_bytes(name);
    ASSERT_EQ(image.size(), 512u * 1024);
    EXPECT_EQ(image[7], 0x42);

    log.clear();
    // Byte 8 changes only in the file while the unit is off. Finding 0x43 in RAM afterwards shows
    // that the contents came from the file and not from a buffer that outlived the disable.
    image[8] = 0x43;
    write_bytes(name, image);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_TRUE(log.contains("Reading REU image " + name + ".")) << log.text();
    EXPECT_EQ(reu_ram[7], 0x42);
    EXPECT_EQ(reu_ram[8], 0x43);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
}

// Wrong sizes and a directory: logged, never written, and the unit runs from zeroed RAM.
TEST_F(RamImages, AnImageThatCannotBeLoadedStaysByteForByte) {
    // One row for each unit: the name used in log messages, its three resources, its size in bytes
    // and a way to reach its RAM.
    struct unit_s {
        const char *name, *setting, *file_setting, *size_setting;
        unsigned int size;
        // A function and not a pointer, because the table is built while the units are off; the
        // RAM pointer has to be read after the enable.
        std::function<BYTE *()> ram;
    };
    const unit_s units[] = {
        {"REU", "REU", "REUfilename", "REUsize", 512 * 1024, [] { return reu_ram; }},
        {"GEORAM", "GEORAM", "GEORAMfilename", "GEORAMsize", 512 * 1024, [] { return georam_ram; }},
        {"RAMCART", "RAMCART", "RAMCARTfilename", "RAMCARTsize", 128 * 1024,
         [] { return ramcart_ram; }},
    };
    for (const unit_s &u : units) {
        // Image lengths: empty, one byte short, one byte over, 1,000 bytes; -1 a directory.
        const long lengths[] = {0, long(u.size) - 1, long(u.size) + 1, 1000, -1};
        for (const long length : lengths) {
            const std::string name = dir->file(std::string("bad-") + u.name);
            // All five lengths use the same path. A directory left there would block the file, and
            // a leftover file would block the directory, so either is removed first.
            std::filesystem::remove_all(name);
            std::vector<BYTE> content;
            if (length < 0) {
                std::filesystem::create_directory(name);
            } else {
                // The filler is not zero, so any byte loaded from the image would show up in the
                // count of zero bytes below.
                content.assign(static_cast<size_t>(length), 0xa5);
                write_bytes(name, content);
            }
            SCOPED_TRACE(std::string(u.name) + " image of " + std::to_string(length));
            sched_logcapture_t log;
            ASSERT_EQ(resources_set_value_string(u.file_setting, name.c_str()), 0);
            // The enable succeeds although the load failed. A missing image that cannot be created
            // is different: there the enable itself is refused.
            ASSERT_EQ(resources_set_value(u.setting, 1), 0);
            EXPECT_TRUE(
                log.contains(std::string("Reading ") + u.name + " image " + name + " failed."))
                << log.text();
            // The message also gives the size the unit expects, such as 524288 bytes for 512 KB or
            // 131072 for the RAMCART's 128 KB.
            EXPECT_TRUE(log.contains(std::to_string(u.size) + " bytes")) << log.text();
            EXPECT_FALSE(log.contains("Creating")) << log.text();
            BYTE *ram = u.ram();
            ASSERT_NE(ram, nullptr);
            // Counting over the whole RAM also catches a partial load, such as the first 524,287
            // bytes of the image that is one byte short.
            EXPECT_EQ(std::count(ram, ram + u.size, 0), static_cast<long>(u.size));
            // With this byte the RAM differs from the image, so a write-back would change the
            // file. The local pointer is not used again after the size changes below.
            ram[0] = 0x99;
            // Neither a size change nor a disable writes it.
            resources_set_value(u.size_setting, u.size == 128 * 1024 ? 64 : 256);
            // Back to the starting size, 512 or 128 KB. The next length needs it, and for the
            // RAMCART so do later tests, since SetUp leaves that size alone.
            resources_set_value(u.size_setting, static_cast<int>(u.size / 1024));
            ASSERT_EQ(resources_set_value(u.setting, 0), 0);
            EXPECT_FALSE(log.contains("Writing")) << log.text();
            if (length < 0) {
                EXPECT_TRUE(std::filesystem::is_directory(name));
            } else {
                EXPECT_EQ(read_bytes(name), content);
            }
            resources_set_value_string(u.file_setting, "");
        }
    }
}

// The two failures end in opposite states: a failed creation leaves the unit off without RAM,
// while a failed write-back leaves it on, so that the contents are not lost.
TEST_F(RamImages, FailedCreationRefusesTheEnableAndFailedWriteBackKeepsTheUnit) {
    sched_logcapture_t log;
    const std::string nowhere = dir->file("no/such/dir/x.reu");
    ASSERT_EQ(resources_set_value_string("REUfilename", nowhere.c_str()), 0);
    EXPECT_LT(resources_set_value("REU", 1), 0);
    EXPECT_TRUE(log.contains("Creating REU image " + nowhere + " failed.")) << log.text();
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_EQ(reu_ram, nullptr);

    // The image's directory goes away while the unit runs: the write-back fails and the
    // unit stays on with its RAM.
    dir->mkdir("gone");
    const std::string name = dir->file("gone/x.reu");
    ASSERT_EQ(resources_set_value_string("REUfilename", name.c_str()), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    // This value exists only in RAM. If the failed disable freed or cleared the buffer, it would
    // be gone.
    reu_ram[3] = 0x33;
    std::filesystem::remove_all(dir->file("gone"));
    EXPECT_LT(resources_set_value("REU", 0), 0);
    EXPECT_TRUE(log.contains("Writing REU image " + name + " failed.")) << log.text();
    EXPECT_EQ(reu_enabled, 1);
    ASSERT_NE(reu_ram, nullptr);
    EXPECT_EQ(reu_ram[3], 0x33);
    // The directory returns empty, so the second disable has to create the file anew. That it
    // succeeds shows that a failed write-back can be repeated.
    dir->mkdir("gone");
    EXPECT_EQ(resources_set_value("REU", 0), 0);
    // at() throws if the file is missing or too short, which fails the test instead of reading
    // past the end.
    EXPECT_EQ(read_bytes(name).at(3), 0x33);
}

// SetUp cleared the file names, so nothing carries the contents over a disable or a size change.
// The REU grows from 512 to 1024 KB and the GEORAM shrinks from 512 to 128 KB, both while on.
TEST_F(RamImages, AUnitWithoutImageReadsZeroAfterDisableEnableAndSizeChanges) {
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    reu_ram[5] = 1;
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    EXPECT_EQ(reu_ram[5], 0);
    reu_ram[5] = 1;
    ASSERT_EQ(resources_set_value("REUsize", 1024), 0);
    // Pointer and size are read again after the change. The expected count is the full 1,048,576
    // bytes, so it checks the new size as well as the zeroes.
    EXPECT_EQ(std::count(reu_ram, reu_ram + reu_size, 0), 1024L * 1024);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("GEORAM", 1), 0);
    georam_ram[5] = 1;
    ASSERT_EQ(resources_set_value("GEORAMsize", 128), 0);
    EXPECT_EQ(std::count(georam_ram, georam_ram + georam_size, 0), 128L * 1024);
    ASSERT_EQ(resources_set_value("GEORAM", 0), 0);
}

TEST_F(RamImages, UnknownSizesAreRefused) {
    sched_logcapture_t log;
    EXPECT_LT(resources_set_value("REUsize", 300), 0);
    EXPECT_TRUE(log.contains("Unknown REU size 300.")) << log.text();
    EXPECT_LT(resources_set_value("GEORAMsize", 8192), 0);
    EXPECT_TRUE(log.contains("Unknown GEORAM size 8192.")) << log.text();
    EXPECT_LT(resources_set_value("RAMCARTsize", 256), 0);
    EXPECT_TRUE(log.contains("Unknown RAMCART size 256.")) << log.text();
    EXPECT_LT(resources_set_value("PLUS60Kbase", 0xd200), 0);
    EXPECT_TRUE(log.contains("Unknown +60K base address $D200.")) << log.text();
    // A refused value leaves the old one in place, here the 512 from SetUp.
    EXPECT_EQ(reu_size_kb, 512);
}

// Each snapshot is taken with one unit on and read back while the other unit is on, or was last
// on, so reading must both restore a unit and switch one off.
TEST_F(RamImages, SnapshotModulesRoundTripAndTheirAbsenceSwitchesTheUnitOff) {
    ASSERT_EQ(resources_set_value("REUsize", 256), 0);
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    ASSERT_EQ(resources_set_value("GEORAMsize", 128), 0);
    // The REU holds I/O 2 alone, the GEORAM I/O 1 and 2: they cannot be on together.
    testing::internal::CaptureStderr();
    EXPECT_LT(resources_set_value("GEORAM", 1), 0);
    testing::internal::GetCapturedStderr();
    // The last byte of 256 KB, which is lost if the RAM is saved or loaded even one byte short.
    reu_ram[0x3ffff] = 0x77;
    reu_store(2, 0x21);
    const std::string with_reu = dir->file("reu.zsn");
    ASSERT_EQ(machine_write_snapshot(with_reu.c_str(), 0, 0, 0), 0);
    bool found = false;
    for (const auto &m : machine_testenv_snapshot_modules(with_reu)) {
        if (m.name == "REU1764") {
            found = true;
            // The data is 4 bytes of size, 16 of registers and the RAM: 4 + 16 + 262,144 = 262,164
            // bytes.
            EXPECT_EQ(m.data_size, 4u + 16 + 256 * 1024);
        }
    }
    EXPECT_TRUE(found);

    ASSERT_EQ(resources_set_value("REU", 0), 0);
    ASSERT_EQ(resources_set_value("GEORAM", 1), 0);
    georam_ram[0x1ffff] = 0x66;
    georam_reg_store(0, 3);
    // Block 7 is the highest at 128 KB, which holds 8 blocks of 16 KB.
    georam_reg_store(1, 7);
    const std::string with_georam = dir->file("georam.zsn");
    ASSERT_EQ(machine_write_snapshot(with_georam.c_str(), 0, 0, 0), 0);

    // The GEORAM is on at this point and holds I/O 2, which the REU needs. The REU can come on
    // only if the GEORAM's claim goes first.
    ASSERT_EQ(machine_read_snapshot(with_reu.c_str(), 0), 0);
    EXPECT_EQ(reu_enabled, 1);
    EXPECT_EQ(georam_enabled, 0); // no module: switched off, its claim released
    EXPECT_EQ(reu_size_kb, 256);
    EXPECT_EQ(reu_ram[0x3ffff], 0x77);
    EXPECT_EQ(reu_read(2), 0x21);

    ASSERT_EQ(machine_read_snapshot(with_georam.c_str(), 0), 0);
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_EQ(georam_enabled, 1);
    EXPECT_EQ(georam_ram[0x1ffff], 0x66);
    EXPECT_EQ(georam_reg_read(0), 3);
    EXPECT_EQ(georam_reg_read(1), 7);
    ASSERT_EQ(resources_set_value("GEORAM", 0), 0);
    // A claim under a made-up name, queried with both units off, must meet no conflict left behind
    // by either of them.
    const c64export_resource_t other = {"OTHER", 1, 1, 0, 0};
    EXPECT_EQ(c64export_query(&other), 0);
}

// Modules written by hand: the version, the size and the registers as given, then
// `ram_bytes` bytes of RAM, the whole cut to `cut` bytes of data when cut >= 0.
std::string module_file(const std::string &path, const char *name, BYTE major, DWORD size_kb,
                        const std::vector<BYTE> &regs, size_t ram_bytes, long cut = -1) {
    // The size goes in as four bytes, lowest first: 300 is 0x12c and becomes 2c 01 00 00.
    std::vector<BYTE> data = {static_cast<BYTE>(size_kb), static_cast<BYTE>(size_kb >> 8),
                              static_cast<BYTE>(size_kb >> 16), static_cast<BYTE>(size_kb >> 24)};
    data.insert(data.end(), regs.begin(), regs.end());
    // The RAM filler 0x5c differs from the 0x11 that the test keeps in the REU, so a partly loaded
    // module would be noticed.
    data.resize(data.size() + ram_bytes, 0x5c);
    // The cut counts from the start of the data, size and registers included. A cut at or beyond
    // the end leaves the data whole.
    if (cut >= 0 && static_cast<size_t>(cut) < data.size()) {
        data.resize(static_cast<size_t>(cut));
    }
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, name, major, 0);
    snapshot_module_write_byte_array(m, data.data(), static_cast<unsigned int>(data.size()));
    snapshot_module_close(m);
    snapshot_close(s);
    return path;
}

// Calls one unit's reader directly, so the other modules of a full machine snapshot are not
// needed. A file that cannot be opened gives -100 without calling the reader.
int read_module(const std::string &path, int (*reader)(snapshot_t *)) {
    BYTE major, minor;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -100;
    }
    const int result = reader(s);
    snapshot_close(s);
    return result;
}

// The REU runs at 512 KB with a marked byte throughout; each refused module must leave that size,
// that byte and the disabled GEORAM as they are.
TEST_F(RamImages, DamagedOrImpossibleModulesAreRefusedBeforeAnythingChanges) {
    ASSERT_EQ(resources_set_value("REU", 1), 0);
    reu_ram[1] = 0x11;
    const std::string path = dir->file("module.zsn");
    const std::vector<BYTE> reu_regs(16, 0);
    struct refusal_s {
        const char *name;
        BYTE major;
        DWORD size_kb;
        std::vector<BYTE> regs;
        const char *message;
    };
    // Each row has one bad value. At 128 KB the GEORAM has 8 blocks of 64 pages, so page 64 and
    // block 8 are the first ones out of range.
    const refusal_s refusals[] = {
        {"REU1764", 1, 128, reu_regs, "Major version 1 not valid; should be 0."},
        {"REU1764", 0, 0, reu_regs, "Size 0 in snapshot not supported."},
        {"REU1764", 0, 300, reu_regs, "Size 300 in snapshot not supported."},
        {"REU1764", 0, 16385, reu_regs, "Size 16385 in snapshot not supported."},
        {"GEORAM", 1, 128, {0, 0}, "Major version 1 not valid; should be 0."},
        {"GEORAM", 0, 8192, {0, 0}, "Size 8192 in snapshot not supported."},
        {"GEORAM", 0, 128, {64, 0}, "Page 64, block 0 in snapshot not valid for 128KB."},
        {"GEORAM", 0, 128, {0, 8}, "Page 0, block 8 in snapshot not valid for 128KB."},
    };
    for (const refusal_s &r : refusals) {
        SCOPED_TRACE(r.message);
        sched_logcapture_t log;
        // Sizes up to 4096 KB get their full RAM, so a size of 300 is refused although its 307,200
        // bytes are there. Larger sizes get none.
        module_file(path, r.name, r.major, r.size_kb, r.regs,
                    r.size_kb <= 4096 ? r.size_kb * 1024 : 0);
        const bool reu = std::string(r.name) == "REU1764";
        EXPECT_LT(read_module(path, reu ? reu_read_snapshot_module : georam_read_snapshot_module),
                  0);
        // The message shows that the intended check refused the module. The result alone would
        // not, as the running REU makes even a valid GEORAM module fail.
        EXPECT_TRUE(log.contains(r.message)) << log.text();
        EXPECT_EQ(reu_enabled, 1);
        EXPECT_EQ(reu_size_kb, 512);
        EXPECT_EQ(reu_ram[1], 0x11);
        EXPECT_EQ(georam_enabled, 0);
    }

    // Cut short anywhere: refused, and the unit as it was.
    const size_t whole = 4 + 16 + 128 * 1024;
    // Cuts 0 to 40 go byte by byte through the size, the registers and the first RAM bytes. Then
    // steps of 4099 lead to the last cut at 127,109 of 131,092 bytes.
    for (size_t cut = 0; cut < whole; cut += (cut < 40 ? 1 : 4099)) {
        module_file(path, "REU1764", 0, 128, reu_regs, 128 * 1024, static_cast<long>(cut));
        // An assertion that stops at the first failing cut, and names it, keeps one fault from
        // being reported again for every later cut.
        ASSERT_LT(read_module(path, reu_read_snapshot_module), 0) << cut;
        ASSERT_EQ(reu_size_kb, 512) << cut;
        ASSERT_EQ(reu_ram[1], 0x11) << cut;
        // With 2 register bytes instead of 16 this module is 131,078 bytes long, still more than
        // the last cut, so it too is short each time.
        module_file(path, "GEORAM", 0, 128, {0, 0}, 128 * 1024, static_cast<long>(cut));
        ASSERT_LT(read_module(path, georam_read_snapshot_module), 0) << cut;
        ASSERT_EQ(georam_enabled, 0) << cut;
    }

    // The GEORAM's claim conflicts with the REU's: refused, the REU stays.
    testing::internal::CaptureStderr();
    // This module is complete and valid, so only the conflict with the running REU is left as a
    // reason to refuse it.
    module_file(path, "GEORAM", 0, 128, {0, 0}, 128 * 1024);
    EXPECT_LT(read_module(path, georam_read_snapshot_module), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(georam_enabled, 0);
    EXPECT_EQ(reu_enabled, 1);
    ASSERT_EQ(resources_set_value("REU", 0), 0);
}

} // namespace
