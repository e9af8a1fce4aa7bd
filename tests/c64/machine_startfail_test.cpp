// A Kernal image one byte short makes the machine's start-up fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine_testenv.h"

namespace {

TEST(MachineStartFail, ShortKernalStopsTheStartUp) {
    machine_testenv_dir_t dir;
    std::vector<BYTE> kernal = machine_testenv_kernal(0, 50955);
    kernal.pop_back();
    dir.write_system_files(kernal);
    EXPECT_LT(machine_testenv_start(dir.path, {"-logfile", dir.file("log.txt")}), 0);
    std::fflush(nullptr);
    std::string log;
    if (FILE *f = std::fopen(dir.file("log.txt").c_str(), "r")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            log.push_back(static_cast<char>(c));
        }
        std::fclose(f);
    }
    EXPECT_NE(log.find("is too short: 8191 bytes, 8192 wanted."), std::string::npos) << log;
    EXPECT_NE(log.find("Couldn't load kernal ROM `kernal'."), std::string::npos) << log;
    EXPECT_NE(log.find("Machine initialization failed."), std::string::npos) << log;
    EXPECT_EQ(log.find("basic ROM"), std::string::npos) << log;
    // The exit handler's shutdown copes with the machine that never finished starting.
    machine_testenv_shutdown();
}

} // namespace
