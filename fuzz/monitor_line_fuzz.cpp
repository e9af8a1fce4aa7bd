// Fuzz target: monitor command lines, assembly mode included, each run as typed, on the
// started machine. Host effects go through the monitor fuzz set-up's recording seam.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drive/drive.h"
#include "fuzz_machine.h"
#include "maincpu.h"
#include "monitor/asm.h"
#include "monitor/mon_breakpoint.h"
#include "monitor/mon_parse.h"
#include "monitor/monitor.h"
#include "monitor_fuzzenv.h"

namespace {

bool started = false;
monitor_cpu_type_t asm6502;

// A fresh monitor on the machine's CPUs: no checkpoints, labels or recording.
void bind_to_machine(void) {
    mon_end_recording();
    mon_breakpoint_delete_checkpoint(-1);
    monitor_cpu_type_t *types[2] = {&asm6502, nullptr};
    monitor_interface_t *drives[DRIVE_NUM];
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drives[dnr] = drivecpu_monitor_interface_get(dnr);
    }
    monitor_init(maincpu_monitor_interface_get(), drives, types);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    monitor_fuzzenv_init(argc, argv);
    started = fuzz_machine_start();
    asm6502_init(&asm6502);
    if (started) {
        bind_to_machine();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One line per newline, at most the console's 1023 characters each.
    std::string line;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\n') {
            if (line.size() <= 1023) {
                parse_and_execute_line(line.data());
            }
            line.clear();
            exit_mon = 0;
        } else if (data[i] != '\0') {
            line += static_cast<char>(data[i]);
        }
    }
    exit_mon = 0;
    asm_mode = false;
    if (started) {
        bind_to_machine();
    } else {
        monitor_fuzzenv_reset();
    }
    return 0;
}
