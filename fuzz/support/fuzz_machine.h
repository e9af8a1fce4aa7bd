// Shared helpers of the fuzz targets: the started machine (free ROMs where they can be
// found, small built ROMs otherwise), scratch files for inputs, and a check that the
// emulated clock only moves forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

// Starts the whole machine once per process, in console mode with the log discarded.
// Returns false when the start-up failed (the target then ignores its inputs).
bool fuzz_machine_start(void);
// The same with more command-line arguments (options and their values).
bool fuzz_machine_start_with(const std::vector<std::string> &extra_args);

// Runs the main CPU for `cycles` cycles (after a reset that is pending, counted from the
// reset machine); aborts (a finding) when the clock ends up behind where it started
// without the clock guard having taken cycles off it.
void fuzz_machine_run(CLOCK cycles);

// A drive DOS stand-in of `size` bytes whose top 16 KiB sit at $C000: the reset at $C000
// masks interrupts, sets the stack and idles; IRQ and NMI return at once ($C100).
std::vector<uint8_t> fuzz_idle_dos(size_t size);

// After the drive ROMs were written with fuzz_write_file(): the scratch directory as the
// system-file path, true drive emulation on and the drives set up. False when that failed
// or no drive ROM loaded.
bool fuzz_drive_start(void);

// Sends the log to /dev/null, for targets that do not start the machine.
void fuzz_quiet_log(void);

// The settings registry with the system-file search, for targets that read files
// through it without the whole machine.
void fuzz_sysfile_init(void);

// A scratch directory of this process (in /dev/shm where there is one), created on first
// use and removed at exit; it is also the process's TMPDIR.
const std::string &fuzz_scratch_dir(void);

// Writes bytes to a file of the scratch directory and returns its path.
std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size);
std::string fuzz_write_file(const std::string &name, const std::vector<uint8_t> &bytes);

// The whole content of a file (empty when it cannot be read).
std::vector<uint8_t> fuzz_read_file(const std::string &path);
