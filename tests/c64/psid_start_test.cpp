// The tune player's start-up with a file that is not a tune: it stops with a message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "c64/psid.h"
#include "machine_testenv.h"

namespace {

TEST(PsidStart, AFileThatIsNoTuneStopsTheStartUp) {
    machine_testenv_dir_t dir;
    dir.write("x", {'N', 'O', 'T', ' ', 'A', ' ', 'T', 'U', 'N', 'E'});
    EXPECT_EQ(machine_testenv_start(dir.path, {"-logfile", dir.file("zelm.log"), "-melodex",
                                               "-console", dir.file("x")}),
              -5);
    EXPECT_EQ(psid_loaded(), nullptr);
    machine_testenv_shutdown();

    std::ifstream f(dir.file("zelm.log"));
    std::stringstream log;
    log << f.rdbuf();
    EXPECT_NE(log.str().find("`" + dir.file("x") + "' is not a valid PSID file."),
              std::string::npos)
        << log.str();
}

} // namespace
