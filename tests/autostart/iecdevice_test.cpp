// Autostart on the free ROMs with no extra option: their Kernal takes no serial trap, so
// units 8-11 with a disk image or host directory answer on the IEC lines as bit-level
// devices while the "IECDevice" settings stay off. A cc1541 disk, a PRG file and a P00
// container load and RUN follows the READY. after the LOAD line (none in load-only mode);
// a machine-code program loads to its own address with ",8,1".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "attach.h"
#include "autostart.h"
#include "autostart_testenv.h"
#include "iecbus/iecbus.h"
#include "kbdbuf.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "serial-iec-device.h"
#include "serial.h"

namespace {

using namespace autostart_testenv;

// At $C000: prints "MC OK" through CHROUT and returns.
const bytes_t mc_program = {0x00, 0xc0, 0xa2, 0x00, 0xbd, 0x0e, 0xc0, 0xf0, 0x06, 0x20, 0xd2, 0xff,
                            0xe8, 0xd0, 0xf5, 0x60, 'M',  'C',  ' ',  'O',  'K',  0x0d, 0x00};

class AutostartIecDevice : public machine_testenv_optional_suite<AutostartIecDevice> {
  public:
    static std::string skip_reason() { return "no free replacement ROMs in " + open_dir; }

  protected:
    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        start_on_open_roms({}, &started);
    }

    static bool program_at_0801() {
        const bytes_t &p = hello_basic;
        return std::equal(p.begin(), p.end(), &mem_ram[0x0801]);
    }
    static bool have_cc1541() { return std::string(CC1541_PROGRAM) != ""; }

    // A cc1541 D64 holding one file (contents with load address).
    static std::string make_disk(const std::string &image, const std::string &name,
                                 const bytes_t &contents) {
        dir->write(name + ".bin", contents);
        const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n " + name + " -i zz -f " +
                                name + " -w " + dir->file(name + ".bin") + " " + dir->file(image) +
                                " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir->file(image);
    }
};

TEST_F(AutostartIecDevice, UnitsWithAMediumAnswerWithoutTheSetting) {
    EXPECT_EQ(serial_kernal_takes_no_traps(), 1);
    // Factory: every unit serves its host directory.
    for (unsigned int unit = 8; unit <= 11; unit++) {
        EXPECT_EQ(serial_iec_device_answers(unit), 1) << unit;
        EXPECT_EQ(iecbus_device_get(unit), IECBUS_DEVICE_IECDEVICE) << unit;
        EXPECT_EQ(setting(("IECDevice" + std::to_string(unit)).c_str()), 0) << unit;
    }
    // The virtual drive without a disk: nobody answers; a disk, then its detach.
    resources_set_value("FileSystemDevice9", 0);
    EXPECT_EQ(serial_iec_device_answers(9), 0);
    EXPECT_EQ(iecbus_device_get(9), IECBUS_DEVICE_NONE);
    if (have_cc1541()) {
        const std::string image = make_disk("unit9.d64", "hello", with_load_address(hello_basic));
        ASSERT_EQ(file_system_attach_disk(9, image.c_str()), 0);
        EXPECT_EQ(serial_iec_device_answers(9), 1);
        file_system_detach_disk(9);
        EXPECT_EQ(serial_iec_device_answers(9), 0);
    }
    resources_set_value("FileSystemDevice9", 1);
    EXPECT_EQ(serial_iec_device_answers(9), 1);
    // Switching the setting on and off leaves the unit answering for this Kernal.
    resources_set_value("IECDevice8", 1);
    resources_set_value("IECDevice8", 0);
    EXPECT_EQ(serial_iec_device_answers(8), 1);
    // True drive emulation on the bus: the units stand aside, as the traps do.
    machine_bus_status_truedrive_set(1);
    EXPECT_EQ(serial_iec_device_answers(8), 0);
    machine_bus_status_truedrive_set(0);
    EXPECT_EQ(serial_iec_device_answers(8), 1);
}

// A new Kernal is looked at again: one with the five traps' bytes takes them, and the
// units go back to the traps; the free Kernal again, and they answer on the lines. (The
// machine does not run between the two.)
TEST_F(AutostartIecDevice, AKernalThatTakesTheTrapsSwitchesTheUnitsOff) {
    std::vector<BYTE> kernal = machine_testenv_read_file(open_dir + "/kernal_generic.rom");
    ASSERT_EQ(kernal.size(), 0x2000u);
    for (const auto &t : serial_trap_checks) {
        std::copy(t.check, t.check + 3, kernal.begin() + (t.address - 0xe000));
    }
    dir->write("trapped.rom", kernal);
    sched_logcapture_s log;
    ASSERT_EQ(resources_set_value_string("KernalName", dir->file("trapped.rom").c_str()), 0);
    EXPECT_EQ(serial_kernal_takes_no_traps(), 0);
    EXPECT_EQ(serial_iec_device_answers(8), 0);
    EXPECT_EQ(iecbus_device_get(8), IECBUS_DEVICE_NONE);
    ASSERT_EQ(resources_set_value_string("KernalName", "kernal_generic.rom"), 0);
    EXPECT_EQ(serial_kernal_takes_no_traps(), 1);
    EXPECT_EQ(serial_iec_device_answers(8), 1);
    EXPECT_NE(
        log.text().find("Serial: Kernal takes no serial traps: unit 8 answers on the IEC bus"),
        std::string::npos)
        << log.text();
}

TEST_F(AutostartIecDevice, DisksAndProgramFilesLoadAndRun) {
    std::vector<std::string> files;
    if (have_cc1541()) {
        files.push_back(make_disk("hello.d64", "hello", with_load_address(hello_basic)));
    }
    dir->write("hello.prg", with_load_address(hello_basic));
    files.push_back(dir->file("hello.prg"));
    if (std::string(CBMCONVERT_PROGRAM) != "") {
        dir->mkdir("p00");
        dir->write("p00/hello.prg", with_load_address(hello_basic));
        const std::string cmd = "cd " + dir->file("p00") + " && " + CBMCONVERT_PROGRAM +
                                " -P -n hello.prg >/dev/null 2>&1 && rm hello.prg";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        files.push_back(dir->file("p00/hello.p00"));
    }
    for (const std::string &file : files) {
        resources_set_value("DriveTrueEmulation", 1);
        sched_logcapture_s log;
        ASSERT_EQ(autostart_autodetect(file.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0) << file;
        // The reset's power-up pattern replaces what an earlier case loaded.
        run_frames(1);
        EXPECT_FALSE(program_at_0801()) << file;
        EXPECT_TRUE(run_until([] { return has_row("HELLO"); }, 15)) << file << "\n" << screen();
        EXPECT_TRUE(program_at_0801()) << file;
        EXPECT_TRUE(has_row("RUN")) << file;
        EXPECT_NE(screen().find("LOADING"), std::string::npos) << file << "\n" << screen();
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE) << file;
        EXPECT_NE(log.text().find("AUTOSTART: Starting program."), std::string::npos) << log.text();
        EXPECT_EQ(setting("IECDevice8"), 0) << file;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".d64") == 0) {
            // Without the traps the true drive emulation is not switched for the load.
            EXPECT_EQ(setting("DriveTrueEmulation"), 1);
            EXPECT_EQ(log.text().find("true drive emulation"), std::string::npos) << log.text();
        }
    }
    // A disk leaves true drive emulation as it was (a program file switches it off).
    resources_set_value("DriveTrueEmulation", 1);
}

TEST_F(AutostartIecDevice, LoadOnlyTypesNoRun) {
    dir->write("loadonly.prg", with_load_address(hello_basic));
    sched_logcapture_s log;
    ASSERT_EQ(
        autostart_autodetect(dir->file("loadonly.prg").c_str(), nullptr, 0, AUTOSTART_MODE_LOAD),
        0);
    EXPECT_TRUE(run_until([] { return autostart_state() == AUTOSTART_DONE; }, 15)) << screen();
    run_frames(50);
    EXPECT_TRUE(program_at_0801());
    EXPECT_FALSE(typed_ahead());
    EXPECT_FALSE(has_row("RUN")) << screen();
    EXPECT_FALSE(has_row("HELLO")) << screen();
    EXPECT_NE(log.text().find("AUTOSTART: Program loaded."), std::string::npos) << log.text();
    resources_set_value("DriveTrueEmulation", 1);
}

TEST_F(AutostartIecDevice, DiskWithoutVirtualDevicesLoadsAndRuns) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_disk("tde.d64", "hello", with_load_address(hello_basic));
    resources_set_value("VirtualDevices", 0);
    ASSERT_EQ(autostart_autodetect(image.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
    EXPECT_TRUE(run_until([] { return has_row("HELLO"); }, 15)) << screen();
    EXPECT_TRUE(program_at_0801());
    EXPECT_TRUE(has_row("RUN"));
    EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
    EXPECT_EQ(setting("DriveTrueEmulation"), 1);
    resources_set_value("VirtualDevices", 1);
}

TEST_F(AutostartIecDevice, MachineCodeLoadsToItsOwnAddress) {
    if (!have_cc1541()) {
        GTEST_SKIP() << "no cc1541";
    }
    const std::string image = make_disk("mc.d64", "mc", mc_program);
    ASSERT_EQ(file_system_attach_disk(8, image.c_str()), 0);
    ASSERT_TRUE(run_until([] { return !typed_ahead() && has_row("READY."); }, 5)) << screen();
    kbdbuf_feed("LOAD\"MC\",8,1\rSYS49152\r");
    EXPECT_TRUE(run_until([] { return has_row("MC OK"); }, 15)) << screen();
    EXPECT_TRUE(std::equal(mc_program.begin() + 2, mc_program.end(), &mem_ram[0xc000]));
    EXPECT_NE(screen().find("LOADING FROM $C000 TO $C015"), std::string::npos) << screen();
}

} // namespace
