// The whole machine started headless for a benchmark: the program's start-up without
// its endless main loop, on the free replacement ROMs, in warp mode, with an alarm
// that stops the main loop after a given number of cycles.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "drive/drive.h"
#include "init.h"
#include "initcmdline.h"
#include "machine.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sysfile.h"

namespace bench_machine {

inline constexpr CLOCK pal_cycles_per_second = 985248;

inline alarm_t *stop_alarm;

inline void stop_alarm_handler(CLOCK, void *) {
    alarm_unset(stop_alarm);
    maincpu_mainloop_stop();
}

// Runs the started machine for `cycles` cycles.
inline void run_cycles(CLOCK cycles) {
    alarm_set(stop_alarm, maincpu_clk + cycles);
    maincpu_mainloop_run();
}

// True when the free replacement ROMs stand in `dir`.
inline bool roms_present(const std::string &dir) {
    struct stat st;
    return stat((dir + "/kernal_generic.rom").c_str(), &st) == 0;
}

// The start-up up to the end of init_main(), the ROMs named on the command line and
// `extra_args` added after them; the system files are searched in `search_path` (a list of
// directories), and the free ROMs must stand in `roms`. 0 on success, -1 on failure.
inline int init_searching(const std::string &roms, const std::string &search_path,
                          std::vector<std::string> extra_args = {}) {
    if (!roms_present(roms)) {
        return -1;
    }
    console_mode = 1;
    maincpu_early_init();
    machine_setup_context();
    drive_setup_context();
    machine_early_init();
    sysfile_init(machine_name);
    if (init_resources() < 0 || init_cmdline_options() < 0 || resources_set_defaults() < 0) {
        return -1;
    }
    resources_set_value_string("Directory", search_path.c_str());
    std::vector<std::string> args = {"zelm",
                                     "-kernal",
                                     "kernal_generic.rom",
                                     "-basic",
                                     "basic_generic.rom",
                                     "-chargen",
                                     "chargen_openroms.rom"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char *> argv;
    for (std::string &s : args) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    if (initcmdline_check_args(static_cast<int>(args.size()), argv.data()) < 0 || init_main() < 0) {
        return -1;
    }
    return 0;
}

// init_searching() with the ROMs and every other system file in `dir`.
inline int init(const std::string &dir, std::vector<std::string> extra_args = {}) {
    return init_searching(dir, dir, std::move(extra_args));
}

// After init(): warp on, the stop alarm (named `alarm_name`) made and the main loop
// begun; the machine then runs through run_cycles().
inline void start(const char *alarm_name = "BenchStop") {
    resources_set_value("WarpMode", 1);
    stop_alarm = alarm_new(maincpu_alarm_context, alarm_name, stop_alarm_handler, nullptr);
    maincpu_mainloop_begin();
}

// init_searching() on the free ROMs in `roms` with the drive ROM image `dos` found as the
// 1541's system file "dos1541" (linked from a directory of its own for the start-up).
inline int init_with_dos1541(const std::string &roms, const std::string &dos,
                             std::vector<std::string> extra_args = {}) {
    struct stat st;
    if (stat(dos.c_str(), &st) != 0) {
        return -1;
    }
    char tmpl[] = "/tmp/zelm-bench-dos-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        return -1;
    }
    const std::string dir = tmpl;
    const std::string link = dir + "/dos1541";
    if (symlink(dos.c_str(), link.c_str()) != 0) {
        rmdir(dir.c_str());
        return -1;
    }
    const int rc = init_searching(roms, dir + ":" + roms, std::move(extra_args));
    unlink(link.c_str());
    rmdir(dir.c_str());
    return rc;
}

// init() and start(), then up to the BASIC prompt; 0 when the machine runs.
inline int boot_to_prompt(const std::string &dir, std::vector<std::string> extra_args = {},
                          const char *alarm_name = "BenchStop") {
    if (init(dir, std::move(extra_args)) < 0) {
        return -1;
    }
    start(alarm_name);
    run_cycles(3 * pal_cycles_per_second);
    return 0;
}

} // namespace bench_machine
