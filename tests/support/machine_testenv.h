// Test set-up for the C64 machine: ROM images built to a chosen revision and checksum,
// files in a fresh directory, the settings the ROM loader needs, and the whole start-up
// of the machine (without the endless main loop) with CPU runs of a chosen length.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// A Kernal image whose revision byte ($FF80) is `revision`, whose reset vector points
// at `reset`, and whose 16-bit byte sum is `sum`.
std::vector<BYTE> machine_testenv_kernal(int revision, WORD sum, WORD reset = 0xe000);
// A Kernal of revision 42 (no checksum to match) whose reset at $E000 runs `code`.
std::vector<BYTE> machine_testenv_kernal_running(const std::vector<BYTE> &code);
// An image of `size` bytes of `fill` with its byte sum adjusted to `sum`.
std::vector<BYTE> machine_testenv_image(size_t size, BYTE fill, WORD sum);
WORD machine_testenv_sum(const std::vector<BYTE> &image);

// A fresh directory below /tmp, removed with its files at the end.
struct machine_testenv_dir_s {
    std::string path;
    machine_testenv_dir_s();
    ~machine_testenv_dir_s();
    std::string file(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const std::vector<BYTE> &bytes) const;
    // The system files a running machine loads: `kernal` as given, a BASIC image with
    // the known checksum and a character set.
    void write_system_files(const std::vector<BYTE> &kernal) const;
    void mkdir(const std::string &name) const;
};
typedef struct machine_testenv_dir_s machine_testenv_dir_t;

// The settings registry with the system-file path, the traps' switch and the C64's own
// settings, factory values applied and "Directory" set to `dir`. Once per program.
void machine_testenv_registry(const std::string &dir);

// Frees what machine_testenv_registry set up.
void machine_testenv_registry_shutdown(void);

// The program's start-up up to the main loop, in console mode, with the system files
// searched in `dir` and `args` given on the command line ("-melodex" among them starts
// the tune player). Once per program; returns the result of the first step that failed
// (negative) or 0. A started machine cannot be started again in the same process, so a
// test binary that starts it holds those cases alone (one case, one suite set up once,
// or each case in a child process), and still passes when run whole.
int machine_testenv_start(const std::string &dir, const std::vector<std::string> &args);

// The modules of a snapshot file in file order: name, version and size of the module's
// data (without its header). Empty when the file cannot be read.
struct machine_testenv_module_s {
    std::string name;
    int major;
    int minor;
    unsigned long data_size;
};
typedef struct machine_testenv_module_s machine_testenv_module_t;
std::vector<machine_testenv_module_t> machine_testenv_snapshot_modules(const std::string &path);

// The whole content of a file (empty when it cannot be read).
std::vector<BYTE> machine_testenv_read_file(const std::string &path);

// The program's shutdown, as the exit handler runs it.
void machine_testenv_shutdown(void);

// Runs the main CPU for `cycles` cycles from the current clock (the first run starts
// with the reset).
void machine_testenv_run(CLOCK cycles);
