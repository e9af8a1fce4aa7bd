// Test set-up for the monitor: two flat 6510s bound as the computer (space 1) and as
// drive 9's CPU (space 3), monitor sessions fed from a file on the standard input with
// their console output captured, and the disk attach layer of units 8 to 11.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "6510flat.h"
#include "attach.h"
#include "console.h"
#include "diskimage/diskimage.h"
#include "fliplist.h"
#include "framework_testutil.h"
#include "fsdevice/fsdevice.h"
#include "log.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/monitor.h"
#include "resources.h"
#include "serial.h"
#include "vdrive/vdrive.h"

// The monitor ends the program on "quit" and at the end of its input: a test whose input
// ran out would end the test program with status 0, as if it had passed. Such an end
// fails it instead; tests that mean to end the program allow it first.
inline bool monitor_testenv_exit_allowed = false;
struct monitor_testenv_guard_s : testing::Environment {
    void SetUp() override {
        std::atexit([] {
            if (!monitor_testenv_exit_allowed) {
                std::fputs("The program ended inside a monitor test.\n", stderr);
                std::_Exit(3);
            }
        });
    }
    void TearDown() override { monitor_testenv_exit_allowed = true; }
};
inline testing::Environment *const monitor_testenv_guard =
    testing::AddGlobalTestEnvironment(new monitor_testenv_guard_s);

struct monitor_testenv_s {
    std::vector<BYTE> ram1 = std::vector<BYTE>(0x10000, 0xEA);
    std::vector<BYTE> ram3 = std::vector<BYTE>(0x10000, 0xEA);
    mos6510_flat_t cpu1{};
    mos6510_flat_t cpu3{};
    mos6510_flat_monitor_t mon1{};
    mos6510_flat_monitor_t mon3{};
    monitor_cpu_type_t asm6502{};
    framework_tmpdir_t tmp;
    bool started = false;

    // The monitor's state is global: what one set-up made goes before the next.
    void cleanup() {
        if (!started) {
            return;
        }
        mon_breakpoint_delete_checkpoint(-1);
        monitor_init(nullptr, nullptr, nullptr);
        started = false;
    }
    ~monitor_testenv_s() { cleanup(); }

    // Both CPUs start at pc (every register 0) and the monitor is set up afresh.
    void start(unsigned int pc1 = 0x1000, unsigned int pc3 = 0x0500) {
        cleanup();
        started = true;
        mos6510_flat_init(&cpu1, ram1.data(), pc1);
        mos6510_flat_init(&cpu3, ram3.data(), pc3);
        mos6510_flat_monitor_bind(&cpu1, &mon1, e_comp_space);
        mos6510_flat_monitor_bind(&cpu3, &mon3, e_disk9_space);
        asm6502_init(&asm6502);
        monitor_cpu_type_t *types[2] = {&asm6502, nullptr};
        monitor_interface_t *drives[4] = {nullptr, &mon3.mi, nullptr, nullptr};
        monitor_init(&mon1.mi, drives, types);
    }

    void poke(std::vector<BYTE> &ram, unsigned int addr, const std::vector<BYTE> &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            ram[(addr + i) & 0xFFFF] = bytes[i];
        }
    }

    // Makes `input` the standard input.
    bool feed(const std::string &input) {
        const std::string name = tmp.file("input");
        framework_write_file(name, input);
        if (freopen(name.c_str(), "r", stdin) == nullptr) {
            ADD_FAILURE() << "cannot read " << name;
            return false;
        }
        // New input, as in a new run: its end before a first line means no terminal.
        console_input_reset();
        return true;
    }

    // Runs `body` with `input` as the standard input; returns what it wrote on the
    // standard output.
    std::string session(const std::string &input, const std::function<void()> &body) {
        if (!feed(input)) {
            return "";
        }
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    // Lines typed at a monitor entered from the computer's CPU.
    std::string type(const std::string &input) {
        return session(input, [] {
            caller_space = e_comp_space;
            monitor_startup();
        });
    }

    // Runs a CPU for up to `cycles` cycles.
    void run(mos6510_flat_t &cpu, CLOCK cycles) { mos6510_flat_run(&cpu, cpu.bus.clock + cycles); }

    WORD pc(const mos6510_flat_monitor_t &mon) const { return static_cast<WORD>(mon.regs.pc); }
};
typedef struct monitor_testenv_s monitor_testenv_t;

// Units 8 to 11 as the machine's start-up makes them, without the machine: the settings
// of the fliplist, the attach layer, the host-directory drive and the disk-image layer
// with their factory values, then the bus device table, the attach layer, the disk-image
// layer and the virtual drive, in the start-up's order. The Kernal serial traps are left
// out: the monitor reaches the units through the attach layer, not through the bus.
// One at a time; the destructor stops them in the shutdown's order.
struct monitor_testenv_units_s {
    bool ok = false;
    monitor_testenv_units_s() {
        resources_init("C64");
        ok = fliplist_resources_init() == 0 && file_system_resources_init() == 0 &&
             fsdevice_resources_init() == 0 && disk_image_resources_init() == 0 &&
             resources_set_defaults() == 0;
        machine_bus_init();
        serial_iec_bus_init();
        file_system_init();
        disk_image_init();
        vdrive_init();
    }
    ~monitor_testenv_units_s() {
        file_system_detach_disk_shutdown();
        fliplist_shutdown();
        file_system_shutdown();
        serial_shutdown();
        resources_shutdown();
        log_close_all();
        fsdevice_resources_shutdown();
        disk_image_resources_shutdown();
        fliplist_resources_shutdown();
    }
    monitor_testenv_units_s(const monitor_testenv_units_s &) = delete;
    monitor_testenv_units_s &operator=(const monitor_testenv_units_s &) = delete;
};
typedef struct monitor_testenv_units_s monitor_testenv_units_t;

// How often `needle` occurs in `hay`.
inline int monitor_testenv_count(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) {
        n++;
    }
    return n;
}
