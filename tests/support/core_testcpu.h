// A minimal CPU for the chip-core tests: a clock, a read-modify-write flag, an
// alarm context, an interrupt status and a clock guard, and a way to let time
// pass while dispatching alarms exactly at their clocks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "alarm.h"
#include "clkguard.h"
#include "interrupt.h"
#include "log.h"
#include "snapshot.h"

struct core_testcpu {
    CLOCK clk = 0;
    int rmw_flag = 0;
    unsigned int last_opcode_info = 0;
    alarm_context_t *alarms = nullptr;
    interrupt_cpu_status_t *int_status = nullptr;
    clk_guard_t *guard = nullptr;

    explicit core_testcpu(CLOCK start = 0) : clk(start) {
        alarms = alarm_context_new("TestCPU");
        int_status = interrupt_cpu_status_new();
        interrupt_cpu_status_init(int_status, &last_opcode_info);
        guard = clk_guard_new(&clk, 0xFFF00000u);
    }

    ~core_testcpu() {
        clk_guard_destroy(guard);
        interrupt_cpu_status_destroy(int_status);
        alarm_context_destroy(alarms);
    }

    core_testcpu(const core_testcpu &) = delete;
    core_testcpu &operator=(const core_testcpu &) = delete;

    // Run every alarm due before t, each at its own clock, then stand at t.
    // Alarms due at t itself are still pending: an access at t comes first,
    // as an access inside an instruction does.
    void advance_to(CLOCK t) {
        while (alarms->next_pending_alarm_idx >= 0 && alarms->next_pending_alarm_clk < t) {
            if (alarms->next_pending_alarm_clk > clk) {
                clk = alarms->next_pending_alarm_clk;
            }
            alarm_context_dispatch(alarms, clk);
        }
        clk = t;
    }

    // Like advance_to, and then run the alarms due at t too.
    void run_to(CLOCK t) {
        advance_to(t);
        alarm_context_dispatch_all(alarms, &clk);
    }
};

// A snapshot file in a fresh temporary directory, removed afterwards.
struct core_testsnapshot {
    std::string dir;
    std::string path;

    core_testsnapshot() {
        char tmpl[] = "/tmp/zelm-core-XXXXXX";
        const char *d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
        path = dir + "/test.zsn";
    }

    ~core_testsnapshot() {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }

    snapshot_t *create() { return snapshot_create(path.c_str(), 1, 0, "C64"); }

    snapshot_t *open() {
        BYTE major = 0;
        BYTE minor = 0;
        return snapshot_open(path.c_str(), &major, &minor, "C64");
    }
};

// Captures what the log writes while it lives.
struct core_testlog {
    FILE *f = nullptr;

    core_testlog() {
        f = std::tmpfile();
        log_init_with_fd(f);
    }

    ~core_testlog() {
        log_init_with_fd(stdout);
        if (f) {
            std::fclose(f);
        }
    }

    std::string text() {
        std::fflush(f);
        std::string s;
        std::rewind(f);
        int ch;
        while ((ch = std::fgetc(f)) != EOF) {
            s.push_back(static_cast<char>(ch));
        }
        return s;
    }
};

// Log channels live until the program's shutdown closes them all; the test
// programs close them at their end too.
struct core_testlog_environment : ::testing::Environment {
    void TearDown() override { log_close_all(); }
};

inline ::testing::Environment *const core_testlog_env =
    ::testing::AddGlobalTestEnvironment(new core_testlog_environment);
