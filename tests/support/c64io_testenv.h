// Shared fixtures of the C64 I/O tests: the main CPU's alarm context, interrupt status and
// clock guard without a running machine, a captured log, a scratch directory and a small
// table of host key names.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "alarm.h"
#include "clkguard.h"
#include "interrupt.h"
#include "log.h"
#include "maincpu.h"

namespace c64io_test {

// The main CPU's scheduling records, created once per test program.
inline void ensure_maincpu_contexts(void) {
    static unsigned int opinfo = 0;
    if (maincpu_alarm_context == nullptr) {
        maincpu_alarm_context = alarm_context_new("MainCPU");
    }
    if (maincpu_int_status == nullptr) {
        maincpu_int_status = interrupt_cpu_status_new();
        interrupt_cpu_status_init(maincpu_int_status, &opinfo);
    }
    if (maincpu_clk_guard == nullptr) {
        maincpu_clk_guard = clk_guard_new(&maincpu_clk, 0xfff00000u);
    }
}

// At the end of the test program the records above go again, with the alarms the
// components under test left in the context.
class maincpu_contexts_release : public ::testing::Environment {
  public:
    void TearDown() override {
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
        if (maincpu_clk_guard != nullptr) {
            clk_guard_destroy(maincpu_clk_guard);
            maincpu_clk_guard = nullptr;
        }
        if (maincpu_int_status != nullptr) {
            interrupt_cpu_status_destroy(maincpu_int_status);
            maincpu_int_status = nullptr;
        }
    }
};

// Registered before the tests run, as GoogleTest requires.
inline ::testing::Environment *const maincpu_contexts_release_environment =
    ::testing::AddGlobalTestEnvironment(new maincpu_contexts_release);

// Runs every alarm of the main CPU due up to and including clk.
inline void run_alarms_until(CLOCK clk) {
    alarm_context_t *ctx = maincpu_alarm_context;
    while (ctx->next_pending_alarm_clk <= clk) {
        const int idx = ctx->next_pending_alarm_idx;
        alarm_t *a = ctx->pending_alarms[idx].alarm;
        const CLOCK due = ctx->pending_alarms[idx].clk;
        a->callback(clk - due, a->data);
    }
}

// Collects what the log writes while the capture exists.
class log_capture {
  public:
    log_capture() : file_(tmpfile()) { log_init_with_fd(file_); }
    ~log_capture() {
        log_init_with_fd(stdout);
        fclose(file_);
    }
    std::string text() {
        fflush(file_);
        std::string s;
        rewind(file_);
        int c;
        while ((c = fgetc(file_)) != EOF) {
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
    bool contains(const std::string &needle) { return text().find(needle) != std::string::npos; }

  private:
    FILE *file_;
};

// A fresh directory below /tmp, removed with everything in it.
class scratch_dir {
  public:
    scratch_dir() {
        char tmpl[] = "/tmp/zelm-c64io-XXXXXX";
        const char *p = mkdtemp(tmpl);
        path_ = p != nullptr ? p : "/tmp";
    }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The same file named another way ("dir/./name").
    std::string path_of_dot(const std::string &name) const { return path_ + "/./" + name; }
    std::string write(const std::string &name, const std::string &content) const {
        const std::string p = file(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};

// Host key names for keymap tests: "k1" .. "k200" are keys 1 .. 200, and a few names.
inline signed long test_keyname_to_keynum(const char *name) {
    static const struct {
        const char *name;
        signed long num;
    } named[] = {{"a", 1001},     {"s", 1002},        {"Shift_L", 1003}, {"Shift_R", 1004},
                 {"Up", 1005},    {"Down", 1006},     {"Return", 1007},  {"F12", 1008},
                 {"Pause", 1009}, {"Caps_Lock", 1010}};
    for (const auto &n : named) {
        if (std::string(name) == n.name) {
            return n.num;
        }
    }
    if (name[0] == 'k' && name[1] != '\0') {
        char *end;
        const long v = strtol(name + 1, &end, 10);
        if (*end == '\0' && v > 0 && v <= 200) {
            return v;
        }
    }
    return -1;
}

inline const char *test_keynum_to_keyname(signed long num) {
    static const char *const named[] = {"a",    "s",      "Shift_L", "Shift_R", "Up",
                                        "Down", "Return", "F12",     "Pause",   "Caps_Lock"};
    if (num >= 1001 && num <= 1010) {
        return named[num - 1001];
    }
    static std::string buf[201];
    if (num > 0 && num <= 200) {
        buf[num] = "k" + std::to_string(num);
        return buf[num].c_str();
    }
    return nullptr;
}

} // namespace c64io_test
