// Shared set-up of the tape fuzz targets: a scratch file the input goes to, a quiet log, and
// the main CPU's alarm context for the datasette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The input written to the target's scratch file; its name.
const std::string &tape_fuzz_write_input(const uint8_t *data, size_t size);
// Once per process: the log goes nowhere, the alarms and the deck exist.
void tape_fuzz_init(void);
// Runs at most `count` of the main CPU's alarms, moving the clock to each.
void tape_fuzz_run_alarms(unsigned int count);
