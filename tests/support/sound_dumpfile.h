// The register dump the "dump" sound device writes: one line per SID write with the cycles
// since the write before, the register and the value.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct dump_line_s {
    long gap;
    int reg;
    int value;
};

// The dump file's lines that parse; an absent file gives none.
inline std::vector<dump_line_s> read_dump(const std::string &path) {
    std::vector<dump_line_s> lines;
    std::ifstream f(path);
    std::string text;
    while (std::getline(f, text)) {
        std::istringstream in(text);
        dump_line_s l;
        if (in >> l.gap >> l.reg >> l.value) {
            lines.push_back(l);
        }
    }
    return lines;
}
