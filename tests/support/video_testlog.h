// Captures what the log channels write during a test of the video components.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "log.h"

class video_testlog {
  public:
    video_testlog() {
        file_ = tmpfile();
        log_init_with_fd(file_);
    }
    ~video_testlog() {
        log_init_with_fd(stdout);
        if (file_ != nullptr) {
            fclose(file_);
        }
    }
    video_testlog(const video_testlog &) = delete;
    video_testlog &operator=(const video_testlog &) = delete;

    std::string text() const {
        std::string out;
        if (file_ == nullptr) {
            return out;
        }
        fflush(file_);
        const long end = ftell(file_);
        rewind(file_);
        out.resize(static_cast<size_t>(end));
        if (end > 0 &&
            fread(out.data(), 1, static_cast<size_t>(end), file_) != static_cast<size_t>(end)) {
            out.clear();
        }
        fseek(file_, 0, SEEK_END);
        return out;
    }
    bool contains(const std::string &s) const { return text().find(s) != std::string::npos; }

  private:
    FILE *file_ = nullptr;
};

// Channel names live until the log is closed; closing them at the end of the test
// program keeps the leak checker quiet about them.
class video_testlog_environment : public ::testing::Environment {
  public:
    void TearDown() override { log_close_all(); }
};

inline const bool video_testlog_environment_registered =
    (::testing::AddGlobalTestEnvironment(new video_testlog_environment), true);
