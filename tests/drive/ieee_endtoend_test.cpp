// The IEEE-488 bus end to end: a C64 program (the controller, on the cartridge's TPI)
// and test DOS ROMs running on the drive CPU, both assembled with acme. The 2031's DOS
// takes two bytes and answers with 256 made from them; the DOS of the 8050, the 4040 and
// the 2040 reads the sector they name with jobs for its disk controller (after the
// controller's start-up handshake of that model) and sends it back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attach.h"
#include "diskimage/diskimage.h"
#include "drive/drive.h"
#include "drive/ieee/ieee.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "parallel/parallel.h"
#include "resources.h"
#include "vdrive/vdrive.h"

namespace {

typedef std::vector<BYTE> bytes_t;

bytes_t read_bin(const std::string &name) {
    return machine_testenv_read_file(std::string(IEEE_TEST_DATA_DIR) + "/" + name);
}

machine_testenv_dir_t *dir = nullptr;
bool started = false;

struct endtoend_env_s : ::testing::Environment {
    void SetUp() override {
        const bytes_t controller = read_bin("ieee_controller.bin");
        const bytes_t dos2031 = read_bin("ieee_dos2031.bin");
        const bytes_t dos1001 = read_bin("ieee_dos1001.bin");
        const bytes_t dos4040 = read_bin("ieee_dos4040.bin");
        const bytes_t dos2040 = read_bin("ieee_dos2040.bin");
        if (controller.empty() || dos2031.size() != 0x4000 || dos1001.size() != 0x4000 ||
            dos4040.size() != 0x3000 || dos2040.size() != 0x2000) {
            return;
        }
        dir = new machine_testenv_dir_t();
        dir->write_system_files(machine_testenv_kernal_running(controller));
        dir->write("dos2031", dos2031);
        dir->write("dos1001", dos1001);
        dir->write("dos4040", dos4040);
        dir->write("dos2040", dos2040);
        dir->write("ieee.bin", bytes_t(0x1000, 0xea));
        ASSERT_EQ(machine_testenv_start(dir->path, {"-cartieee488", dir->file("ieee.bin"),
                                                    "-truedrive", "-drive8type", "2031"}),
                  0);
        started = true;
    }
    void TearDown() override {
        if (started) {
            machine_testenv_shutdown();
        }
        delete dir;
    }
};
::testing::Environment *const endtoend_env =
    ::testing::AddGlobalTestEnvironment(new endtoend_env_s);

// Asks the C64 program for one exchange with t and s; the bytes it took.
bytes_t exchange(BYTE t, BYTE s) {
    mem_ram[0x03] = t;
    mem_ram[0x04] = s;
    mem_ram[0x02] = 1;
    for (int i = 0; i < 400 && mem_ram[0x02] != 2; i++) {
        machine_testenv_run(10000);
    }
    EXPECT_EQ(mem_ram[0x02], 2) << "C64 pc $" << std::hex << maincpu_regs.pc << ", drive pc $"
                                << drive_context[0]->cpu->cpu_regs.pc;
    const unsigned int n = mem_ram[0x05] == 0 ? 256 : mem_ram[0x05];
    return bytes_t(mem_ram + 0x400, mem_ram + 0x400 + n);
}

TEST(IeeeEndToEnd, The2031TalksWithTheC64OverTheLines) {
    if (!started) {
        GTEST_SKIP() << "no acme";
    }
    ASSERT_EQ(drive_context[0]->drive->type, DRIVE_TYPE_2031);
    machine_testenv_run(20000); // both sides past their reset
    struct row_s {
        BYTE t, s;
    } rows[] = {{1, 2}, {0x80, 0x7f}, {0xff, 0x01}};
    for (const row_s &row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.t) << "," << int(row.s));
        bytes_t want(256);
        for (int i = 0; i < 256; i++) {
            want[i] = static_cast<BYTE>(row.t + row.s + i);
        }
        EXPECT_EQ(exchange(row.t, row.s), want);
    }
    EXPECT_EQ(parallel_atn | parallel_dav | parallel_eoi, 0);
}

// The pattern of block (t, s) written into the image.
bytes_t block_of(BYTE t, BYTE s) {
    bytes_t block(256);
    for (int i = 0; i < 256; i++) {
        block[i] = static_cast<BYTE>(i * 3 + t * 5 + s);
    }
    return block;
}

TEST(IeeeEndToEnd, OldDrivesSendASectorReadByAJob) {
    if (!started) {
        GTEST_SKIP() << "no acme";
    }
    struct block_s {
        BYTE t, s;
    };
    struct row_s {
        unsigned int type;
        unsigned int image_type;
        const char *file;
        std::vector<block_s> blocks;
    } rows[] = {
        {DRIVE_TYPE_8050, DISK_IMAGE_TYPE_D80, "e2e.d80", {{1, 0}, {39, 5}, {77, 22}}},
        {DRIVE_TYPE_4040, DISK_IMAGE_TYPE_D64, "e2e4040.d64", {{1, 20}, {18, 0}, {35, 16}}},
        {DRIVE_TYPE_2040, DISK_IMAGE_TYPE_D64, "e2e2040.d64", {{3, 3}, {31, 16}}},
    };
    for (const row_s &row : rows) {
        SCOPED_TRACE(row.type);
        ASSERT_EQ(resources_set_value("Drive8Type", static_cast<resource_value_t>(row.type)), 0);
        ASSERT_EQ(drive_context[0]->drive->type, row.type);
        const std::string path = dir->file(row.file);
        ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), "IEEE,E2", row.image_type),
                  0);
        ASSERT_EQ(file_system_attach_disk(8, path.c_str()), 0);
        ASSERT_NE(fdc[0].image, nullptr);
        for (const block_s &b : row.blocks) {
            ASSERT_EQ(disk_image_write_sector(fdc[0].image, block_of(b.t, b.s).data(), b.t, b.s),
                      0);
        }
        machine_testenv_run(100000); // the DOS and the controller through their start-up
        EXPECT_EQ(fdc[0].fdc_state, FDC_STATE_RUNNING);
        for (const block_s &b : row.blocks) {
            SCOPED_TRACE(testing::Message() << int(b.t) << "," << int(b.s));
            EXPECT_EQ(exchange(b.t, b.s), block_of(b.t, b.s));
            EXPECT_EQ(drive_context[0]->drive->current_half_track, b.t * 2 > 140 ? 140 : b.t * 2);
            EXPECT_EQ(drive_context[0]->cpud->drive_ram[0x103], 1); // the read job's result
        }
        file_system_detach_disk(8);
    }
}

} // namespace
