// Shared fixtures of the RS-232 tests: the settings of the device layer, the user port
// and the ACIA in one registry, a pseudo-terminal pair standing in for a serial port,
// and waiting on the host for a peer.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "log.h"
#include "resources.h"
#include "rs232drv/acia.h"
#include "rs232drv/rs232drv.h"
#include "rs232drv/rsuser.h"

namespace rs232_test {

inline bool registry_started = false;

// The registry with the RS-232 settings at their factory values, and the host layer
// started; once per test program.
inline void ensure_registry(void) {
    if (registry_started) {
        return;
    }
    registry_started = true;
    log_init();
    resources_init("C64");
    rs232drv_resources_init();
    rsuser_resources_init();
    acia1_resources_init();
    resources_set_defaults();
    rs232drv_init();
}

// At the end of the test program the channels are closed and the registry goes again.
class registry_release : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!registry_started) {
            return;
        }
        rs232drv_shutdown();
        rs232drv_resources_shutdown();
        resources_shutdown();
        log_close_all();
        registry_started = false;
    }
};

inline ::testing::Environment *const registry_release_environment =
    ::testing::AddGlobalTestEnvironment(new registry_release);

// Polls `ready` every millisecond until it holds or `ms` milliseconds have passed.
inline bool wait_for(const std::function<bool()> &ready, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A pseudo-terminal: the test holds the master; the slave's name is the device.
class pty_pair {
  public:
    pty_pair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            const char *name = ptsname(master_);
            if (name != nullptr) {
                slave_ = name;
            }
        }
        if (master_ >= 0) {
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
        // A second descriptor on the slave keeps its settings while the channel is
        // closed and lets the test read them.
        if (!slave_.empty()) {
            slave_fd_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~pty_pair() {
        if (slave_fd_ >= 0) {
            close(slave_fd_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool ok() const { return master_ >= 0 && slave_fd_ >= 0; }
    const std::string &slave() const { return slave_; }
    int master() const { return master_; }
    struct termios settings() const {
        struct termios t {};
        tcgetattr(slave_fd_, &t);
        return t;
    }
    // What the channel sent, waiting up to `ms` milliseconds for `n` bytes.
    std::string read(size_t n, int ms = 5000) const {
        std::string got;
        wait_for(
            [&] {
                char buf[256];
                const ssize_t r = ::read(master_, buf, sizeof buf);
                if (r > 0) {
                    got.append(buf, static_cast<size_t>(r));
                }
                return got.size() >= n;
            },
            ms);
        return got;
    }
    void write(const std::string &s) const {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t w = ::write(master_, s.data() + done, s.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }

  private:
    int master_ = -1;
    int slave_fd_ = -1;
    std::string slave_;
};

} // namespace rs232_test
