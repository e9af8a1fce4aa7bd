// Captures what the log channels write while a test runs, for message checks.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "log.h"

// Channels opened by the code under test live until the log shuts down, as
// they do at program exit.
struct sched_log_channels_s : ::testing::Environment {
    void TearDown() override { log_close_all(); }
};
inline ::testing::Environment *const sched_log_channels_env =
    ::testing::AddGlobalTestEnvironment(new sched_log_channels_s);

struct sched_logcapture_s {
    FILE *file = nullptr;

    sched_logcapture_s() {
        file = std::tmpfile();
        log_init_with_fd(file);
    }
    ~sched_logcapture_s() {
        log_init_with_fd(stdout);
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    // Everything written since the capture started.
    std::string text() const {
        std::string out;
        if (file == nullptr) {
            return out;
        }
        std::fflush(file);
        const long end = std::ftell(file);
        std::rewind(file);
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            out.push_back(static_cast<char>(c));
        }
        std::fseek(file, end, SEEK_SET);
        return out;
    }
    void clear() {
        std::fclose(file);
        file = std::tmpfile();
        log_init_with_fd(file);
    }
    bool contains(const std::string &s) const { return text().find(s) != std::string::npos; }
};
typedef struct sched_logcapture_s sched_logcapture_t;
