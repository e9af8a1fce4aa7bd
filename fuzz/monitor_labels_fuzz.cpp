// Fuzz target: a label file loaded with "load_labels", then saved, listed, shown in the
// disassembly and loaded back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lib.h"
#include "monitor/mon_label.h"
#include "monitor/mon_parse.h"
#include "monitor/mon_ui.h"
#include "monitor/monitor.h"
#include "monitor_fuzzenv.h"

// Each input is driven through the monitor as typed command lines, with the disassembler called
// directly in between. The environment is reset after the save, before the saved file is loaded,
// and again at the end.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    monitor_fuzzenv_init(argc, argv);
    return 0;
}

static void run(const char *line) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", line);
    parse_and_execute_line(buf);
    if (playback) {
        char *name = lib_stralloc(playback_name);
        playback_commands(name);
        lib_free(name);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (monitor_fuzzenv_input(data, size) == nullptr) {
        return 0;
    }
    run("ll \"input\"");
    run("sl \"saved\"");
    run("shl");
    // Steps of 0x101 change page and low byte together, giving 256 addresses from 0x0000 to
    // exactly 0xffff.
    for (unsigned int loc = 0; loc < 0x10000; loc += 0x101) {
        int have_label = 0;
        unsigned int len = 0;
        // have_label starts at 0 for each address and carries from the first call into the second.
        for (int line = 0; line < 2; line++) {
            char *text = mon_disassemble_with_label(e_comp_space, static_cast<WORD>(loc), 1, &len,
                                                    &have_label);
            lib_free(text);
        }
    }
    monitor_fuzzenv_reset();
    run("ll \"saved\"");
    monitor_fuzzenv_reset();
    return 0;
}
