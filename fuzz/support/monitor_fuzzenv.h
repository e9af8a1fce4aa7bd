// Shared set-up of the monitor's fuzz targets: a flat 6510 as the computer and one as
// drive 9, the monitor bound to them, and a private working folder for the files the
// replayed commands write.
#pragma once

#include <cstddef>
#include <cstdint>

// Once per process, from LLVMFuzzerInitialize: the relative paths among the fuzzer's
// arguments become absolute, then the process works in its own folder. Also registers
// the clean-up at exit.
void monitor_fuzzenv_init(int *argc, char ***argv);
// Writes the input to a file of the working folder and returns its name, or null when
// the input names a path (a '/'): the commands must not reach outside the folder.
const char *monitor_fuzzenv_input(const uint8_t *data, size_t size);
// Back to a fresh monitor: no checkpoints, labels or recording.
void monitor_fuzzenv_reset(void);
