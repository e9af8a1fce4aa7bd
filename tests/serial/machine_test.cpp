// The serial traps in the running machine with a test Kernal that calls the five
// trapped routines as the real Kernal's LOAD does: a file of a cc1541 disk image
// loads byte-exact, ST gets bit 6 at its end, and "$" gives the directory.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attach.h"
#include "c64/c64memrom.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "util.h"

namespace {

constexpr WORD load_address = 0x0801;

class SerialMachine : public machine_testenv_optional_suite<SerialMachine> {
  public:
    static std::string skip_reason() { return "no test Kernal (acme) or no cc1541"; }

  protected:
    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        const std::string kernal_file = SERIAL_TEST_KERNAL;
        const std::string cc1541 = CC1541_PROGRAM;
        if (kernal_file.empty() || !util_file_exists(kernal_file.c_str()) || cc1541.empty()) {
            return;
        }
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

    // A D64 made by cc1541 holding the given files (name, contents).
    static std::string make_image(const std::string &image,
                                  const std::vector<std::pair<std::string, std::string>> &files) {
        std::string cmd = std::string(CC1541_PROGRAM) + " -q -n testdisk -i zz";
        for (const auto &file : files) {
            dir->write(file.first + ".prg", std::vector<BYTE>(file.second.begin(), file.second.end()));
            // cc1541 turns lower-case ASCII into the PETSCII capitals.
            std::string petscii_name = file.first;
            for (char &c : petscii_name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            cmd += " -f " + petscii_name + " -w " + dir->file(file.first + ".prg");
        }
        cmd += " " + dir->file(image) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir->file(image);
    }

    // Reads one file through the traps; returns its bytes, the cycles it took in
    // *cycles.
    static std::string read_file(const std::string &name, BYTE channel, CLOCK *cycles) {
        for (size_t i = 0; i < name.size(); i++) {
            mem_ram[0x0340 + i] = static_cast<BYTE>(name[i]);
        }
        mem_ram[0x04] = static_cast<BYTE>(name.size());
        mem_ram[0x06] = channel;
        mem_ram[0x07] = load_address & 0xff;
        mem_ram[0x08] = load_address >> 8;
        mem_ram[0x05] = 0;
        mem_ram[0x02] = 1;
        const CLOCK start = maincpu_clk;
        for (int i = 0; i < 400 && mem_ram[0x05] == 0; i++) {
            machine_testenv_run(10000);
        }
        EXPECT_EQ(mem_ram[0x05], 1) << "pc " << std::hex << maincpu_regs.pc << " st "
                                    << int(mem_ram[0x90]) << " ptr " << int(mem_ram[0xfc])
                                    << int(mem_ram[0xfb]) << " bell " << int(mem_ram[0x02]);
        *cycles = maincpu_clk - start;
        const unsigned int end = mem_ram[0x09] | (mem_ram[0x0a] << 8);
        if (end < load_address) {
            return "";
        }
        return std::string(reinterpret_cast<const char *>(&mem_ram[load_address]),
                           end - load_address);
    }
};


TEST_F(SerialMachine, TrapsAreInstalledOverTheirCheckBytes) {
    for (WORD addr : {0xed24, 0xed36, 0xed40, 0xee13, 0xeea9}) {
        EXPECT_EQ(c64memrom_kernal64_trap_rom[addr - 0xe000], 0x00) << std::hex << addr;
    }
}

TEST_F(SerialMachine, FileLoadsByteExactWithEndOfFile) {
    std::string program = {0x01, 0x08};
    for (int i = 0; i < 600; i++) {
        program.push_back(static_cast<char>(i * 7 + 3));
    }
    const std::string image = make_image("one.d64", {{"FILE", program}});
    ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
    CLOCK cycles = 0;
    EXPECT_TRUE(read_file("FILE", 0, &cycles) == program);
    EXPECT_EQ(mem_ram[0x0b], 0x40);
    EXPECT_EQ(mem_ram[0x0c], 1); // the ready trap answers "ready"

    // The directory: a BASIC program at $0401 naming the disk and the file.
    const std::string listing = read_file("$", 0, &cycles);
    ASSERT_GT(listing.size(), 32u);
    EXPECT_EQ(static_cast<BYTE>(listing[0]), 0x01);
    EXPECT_EQ(static_cast<BYTE>(listing[1]), 0x04);
    EXPECT_NE(listing.find("TESTDISK"), std::string::npos);
    EXPECT_NE(listing.find("\"FILE\""), std::string::npos);
    EXPECT_EQ(mem_ram[0x0b] & 0x40, 0x40);

    // A missing file: the open fails, the read reports no device data.
    read_file("NOSUCH", 2, &cycles);
    EXPECT_NE(mem_ram[0x0b], 0);
    file_system_detach_disk(8);
}

// Figures for the notes, not asserted: a 200-block load and a 144-entry directory.
TEST_F(SerialMachine, LargeLoadAndDirectoryFigures) {
    std::string program = {0x01, 0x08};
    for (int i = 0; program.size() < 200 * 254; i++) {
        program.push_back(static_cast<char>(i ^ (i >> 8)));
    }
    std::vector<std::pair<std::string, std::string>> files = {{"BIG", program}};
    for (int i = 1; i < 144; i++) {
        files.push_back({"F" + std::to_string(i), std::string("\x01\x08", 2)});
    }
    const std::string image = make_image("big.d64", files);
    ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
    CLOCK cycles = 0;
    auto t0 = std::chrono::steady_clock::now();
    const std::string got = read_file("BIG", 0, &cycles);
    auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(got == program);
    std::printf("200-block load: %u cycles, %.1f ms host\n", static_cast<unsigned int>(cycles),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    t0 = std::chrono::steady_clock::now();
    const std::string listing = read_file("$", 0, &cycles);
    t1 = std::chrono::steady_clock::now();
    EXPECT_NE(listing.find("\"F143\""), std::string::npos);
    std::printf("144-entry directory: %zu bytes, %u cycles, %.1f ms host\n", listing.size(),
                static_cast<unsigned int>(cycles),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    file_system_detach_disk(8);
}

} // namespace
