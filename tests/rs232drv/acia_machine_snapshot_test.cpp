// The ACIA in the machine's snapshots: a restored "Acia1" module is what the ACIA runs
// with afterwards, and a snapshot without one leaves the ACIA off and closed.

#include <gtest/gtest.h>

#include "c64/c64-resources.h"
#include "machine.h"
#include "machine_testenv.h"
#include "resources.h"
#include "rs232drv/acia.h"
#include "rs232drv/rs232drv.h"

namespace {

class AciaMachineSnapshot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static machine_testenv_dir_t dir;
        dir_ = &dir;
        dir.write_system_files(machine_testenv_kernal_running({0x4c, 0x00, 0xe0})); // JMP $E000
        ASSERT_EQ(machine_testenv_start(dir.path, {"-acia1", "-rsdev1", dir.file("out")}), 0);
        machine_testenv_run(1000);
    }
    static void TearDownTestSuite() { machine_testenv_shutdown(); }
    static std::string read(const std::string &name) {
        FILE *f = fopen(dir_->file(name).c_str(), "rb");
        std::string s;
        if (f != nullptr) {
            int c;
            while ((c = fgetc(f)) != EOF) {
                s.push_back(static_cast<char>(c));
            }
            fclose(f);
        }
        return s;
    }
    static machine_testenv_dir_t *dir_;
};

machine_testenv_dir_t *AciaMachineSnapshot::dir_ = nullptr;

TEST_F(AciaMachineSnapshot, RestoredModuleIsKept) {
    ASSERT_EQ(acia_de_enabled, 1);
    acia1_store(3, 14);
    acia1_store(2, 0x0b);
    machine_testenv_run(500);
    const std::string snap = dir_->file("with.zsn");
    ASSERT_EQ(machine_write_snapshot(snap.c_str(), 0, 0, 0), 0);

    acia1_reset();
    ASSERT_EQ(machine_read_snapshot(snap.c_str(), 0), 0);
    EXPECT_EQ(acia_de_enabled, 1);
    EXPECT_EQ(acia1_peek(2), 0x0b);
    EXPECT_EQ(acia1_peek(3), 14);
    // Open and ticking: a byte written now goes out.
    acia1_store(0, 'z');
    machine_testenv_run(500);
    EXPECT_EQ(read("out"), "z");
}

TEST_F(AciaMachineSnapshot, SnapshotWithoutTheModuleSwitchesTheAciaOff) {
    ASSERT_EQ(resources_set_value("Acia1Enable", 0), 0);
    const std::string snap = dir_->file("without.zsn");
    ASSERT_EQ(machine_write_snapshot(snap.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(resources_set_value("Acia1Enable", 1), 0);
    acia1_store(3, 14);
    acia1_store(2, 0x05); // open, with the transmit interrupt on every tick
    machine_testenv_run(500);

    ASSERT_EQ(machine_read_snapshot(snap.c_str(), 0), 0);
    EXPECT_EQ(acia_de_enabled, 0);
    EXPECT_EQ(acia1_peek(2), 0);
    EXPECT_EQ(acia1_peek(1), 0x10);
    // Its channel is closed: all four are free.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rs232drv_open(0), i);
    }
    rs232drv_reset();
}

} // namespace
