// Shared fixture of the printer tests: the printer subsystem with its settings, the BMP
// writer and the system-file search, started once per program; each test works in a
// fresh temporary directory that also holds the system files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "gfxoutputdrv/gfxoutput.h"
#include "log.h"
#include "printer.h"
#include "printerdrv/printerdrv.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"
#include "sysfile.h"
#include "types.h"

namespace printer_test {

inline bool started = false;

inline void ensure_started(void) {
    if (started) {
        return;
    }
    started = true;
    log_init_with_fd(stdout);
    resources_init("C64");
    sysfile_init("C64");
    sysfile_resources_init();
    gfxoutput_early_init();
    gfxoutput_init();
    printer_resources_init();
    resources_set_defaults();
}

class release : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!started) {
            return;
        }
        printer_shutdown();
        printer_resources_shutdown();
        gfxoutput_shutdown();
        sysfile_resources_shutdown();
        sysfile_shutdown();
        resources_shutdown();
        started = false;
    }
};
inline ::testing::Environment *const release_environment =
    ::testing::AddGlobalTestEnvironment(new release);

inline std::vector<BYTE> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string &path, const std::vector<BYTE> &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
}

// The MPS-803 test character set: row r of character c is ((c * 7 + r) * 37) with the
// two unused low bits clear, so every character differs.
inline BYTE mps_glyph_row(unsigned int c, unsigned int r) {
    return static_cast<BYTE>(((c * 7 + r) * 37) & 0xfc);
}

inline std::vector<BYTE> mps_charset(void) {
    std::vector<BYTE> cs(512 * 7);
    for (unsigned int c = 0; c < 512; c++) {
        for (unsigned int r = 0; r < 7; r++) {
            cs[c * 7 + r] = mps_glyph_row(c, r);
        }
    }
    return cs;
}

// Splits a dot dump into its rows (without the line feeds).
inline std::vector<std::string> rows_of(const std::vector<BYTE> &dump) {
    std::vector<std::string> rows;
    std::string row;
    for (BYTE b : dump) {
        if (b == 10) {
            rows.push_back(row);
            row.clear();
        } else {
            row.push_back(static_cast<char>(b));
        }
    }
    return rows;
}

// Each test: its own directory as working directory and system-file path, the factory
// printer settings, and a log capture.
class PrinterTest : public ::testing::Test {
  protected:
    sched_tmpdir_s tmp;
    std::string old_cwd;
    sched_logcapture_s *log = nullptr;

    void SetUp() override {
        ensure_started();
        char buf[4096];
        old_cwd = getcwd(buf, sizeof(buf)) != nullptr ? buf : ".";
        ASSERT_EQ(chdir(tmp.path.c_str()), 0);
        resources_set_value_string("Directory", tmp.path.c_str());
        log = new sched_logcapture_s();
    }
    void TearDown() override {
        resources_set_value("Printer4", 0);
        resources_set_value("Printer5", 0);
        resources_set_value("PrinterUserport", 0);
        delete log;
        log = nullptr;
        if (chdir(old_cwd.c_str()) != 0) {
            ADD_FAILURE() << "cannot return to " << old_cwd;
        }
    }
    // Starts the drivers again, so they load the system files now in the directory.
    void start_printers(void) { printer_init(); }
    std::vector<BYTE> file(const std::string &name) const { return read_file(tmp.file(name)); }
};

} // namespace printer_test
