// Autostart on the free ROMs with the bit-level IEC device on unit 8 ("-iecdevice8"): the
// Kernal's own serial code loads what autostart typed. A PRG file and a P00 container
// end up at $0801 from their directory; with "VirtualDevices" off a cc1541 disk loads and
// runs. The free Kernal takes no serial trap, so after a load on virtual devices nothing
// tells autostart the load ended, and no RUN follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "attach.h"
#include "autostart.h"
#include "autostart_testenv.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "mem.h"
#include "resources.h"

namespace {

using namespace autostart_testenv;

class AutostartIecDevice : public machine_testenv_optional_suite<AutostartIecDevice> {
  public:
    static std::string skip_reason() { return "no free replacement ROMs in " + open_dir; }

  protected:
    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        start_on_open_roms({"-iecdevice8"}, &started);
    }

    static bool program_at_0801() {
        const bytes_t &p = hello_basic;
        return std::equal(p.begin(), p.end(), &mem_ram[0x0801]);
    }
};

TEST_F(AutostartIecDevice, ProgramFilesLoadToTheirAddress) {
    dir->write("hello.prg", with_load_address(hello_basic));
    std::vector<std::string> files = {dir->file("hello.prg")};
    if (std::string(CBMCONVERT_PROGRAM) != "") {
        dir->mkdir("p00");
        dir->write("p00/hello.prg", with_load_address(hello_basic));
        const std::string cmd = "cd " + dir->file("p00") + " && " + CBMCONVERT_PROGRAM +
                                " -P -n hello.prg >/dev/null 2>&1 && rm hello.prg";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        files.push_back(dir->file("p00/hello.p00"));
    }
    for (const std::string &file : files) {
        ASSERT_EQ(autostart_autodetect(file.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0) << file;
        // The reset's power-up pattern replaces what an earlier case loaded.
        run_frames(1);
        EXPECT_FALSE(program_at_0801()) << file;
        EXPECT_TRUE(run_until(
            [] {
                return program_at_0801() && has_row("READY.") &&
                       screen().find("LOADING") != std::string::npos;
            },
            15))
            << file << "\n"
            << screen();
        run_frames(50);
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGDISK) << file;
        EXPECT_FALSE(typed_ahead()) << file;
        EXPECT_FALSE(has_row("RUN")) << file;
    }
    resources_set_value("DriveTrueEmulation", 1);
}

TEST_F(AutostartIecDevice, DiskWithoutVirtualDevicesLoadsAndRuns) {
    if (std::string(CC1541_PROGRAM) == "") {
        GTEST_SKIP() << "no cc1541";
    }
    dir->write("hello.bin", with_load_address(hello_basic));
    const std::string cmd = std::string(CC1541_PROGRAM) + " -q -n hello -i zz -f hello -w " +
                            dir->file("hello.bin") + " " + dir->file("hello.d64") +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    resources_set_value("VirtualDevices", 0);
    ASSERT_EQ(autostart_autodetect(dir->file("hello.d64").c_str(), nullptr, 0, AUTOSTART_MODE_RUN),
              0);
    EXPECT_TRUE(run_until([] { return has_row("HELLO"); }, 15)) << screen();
    EXPECT_TRUE(program_at_0801());
    EXPECT_TRUE(has_row("RUN"));
    EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
    EXPECT_EQ(setting("DriveTrueEmulation"), 1);
    resources_set_value("VirtualDevices", 1);
}

} // namespace
