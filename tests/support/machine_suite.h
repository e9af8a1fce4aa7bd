// A test suite on the whole machine: started once in a fresh directory with the given
// Kernal and options, in warp mode, run for a while, and shut down after the suite. Each
// test first checks that the start succeeded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attach.h"
#include "machine_testenv.h"
#include "resources.h"

class machine_testenv_suite : public ::testing::Test {
  protected:
    static inline machine_testenv_dir_t *dir = nullptr;
    static inline int start_result = -100;

    // For the suite's SetUpTestSuite(): the system files with `kernal`, the machine started
    // with `args`, warp on and `cycles` run.
    static void start_machine(const std::vector<BYTE> &kernal, const std::vector<std::string> &args,
                              CLOCK cycles) {
        dir = new machine_testenv_dir_t;
        dir->write_system_files(kernal);
        start_result = machine_testenv_start(dir->path, args);
        resources_set_value("WarpMode", 1);
        machine_testenv_run(cycles);
    }
    static void TearDownTestSuite() {
        machine_testenv_shutdown();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(start_result, 0); }
};

// A suite on the whole machine that starts only where what it needs is there (a tool,
// the free ROMs, a Kernal built with acme): the suite's SetUpTestSuite() makes `dir`,
// starts the machine and sets `started`; without that every test skips with
// `suite_t::skip_reason()`. After the suite every disk is detached and the machine shut
// down.
template <typename suite_t> class machine_testenv_optional_suite : public ::testing::Test {
  protected:
    static inline machine_testenv_dir_t *dir = nullptr;
    static inline bool started = false;

    static void TearDownTestSuite() {
        if (started) {
            file_system_detach_disk(-1);
            machine_testenv_shutdown();
        }
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!started) {
            GTEST_SKIP() << suite_t::skip_reason();
        }
    }
};
