// Host-directory drive tests: a fresh directory holding the unit's root and a
// sibling directory outside it, unit 8 served from the root, and channels
// opened, written and read the way the bus layer calls them.
#pragma once

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "diskimage_testenv.h"
#include "fsdevice/fsdevice.h"
#include "resources.h"
#include "vdrive/vdrive.h"

typedef std::vector<unsigned char> fs_bytes_t;

// Names in a directory (without "." and "..").
inline std::vector<std::string> fs_list(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) {
        return names;
    }
    while (struct dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    closedir(d);
    return names;
}

inline fs_bytes_t fs_slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return fs_bytes_t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool fsdevice_test_registered = false;

// At the end of the test program the drive's settings and the registry go again.
struct fsdevice_registry_release : ::testing::Environment {
    void TearDown() override {
        if (fsdevice_test_registered) {
            fsdevice_resources_shutdown();
            resources_shutdown();
            fsdevice_test_registered = false;
        }
    }
};
inline ::testing::Environment *const fsdevice_registry_release_env =
    ::testing::AddGlobalTestEnvironment(new fsdevice_registry_release);

struct FsDeviceTest : DiskImageTest {
    vdrive_t vd{};
    std::string root;
    std::string outside;

    void SetUp() override {
        DiskImageTest::SetUp();
        if (!fsdevice_test_registered) {
            ASSERT_EQ(fsdevice_resources_init(), 0);
            fsdevice_test_registered = true;
        }
        root = dir.file("root");
        outside = dir.file("outside");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        put("outside/keep", {1, 2, 3});
        ASSERT_EQ(resources_set_value_string("FSDevice8Dir", root.c_str()), 0);
        ASSERT_EQ(resources_set_value("FSDevice8ConvertP00", 1), 0);
        ASSERT_EQ(resources_set_value("FSDevice8HideCBMFiles", 0), 0);
        ASSERT_EQ(resources_set_value("FSDevice8SaveP00", 1), 0);
        vd.unit = 8;
        ASSERT_EQ(fsdevice_attach(8, "FS Drive"), 0);
    }
    void TearDown() override {
        for (unsigned int ch = 0; ch < 15; ch++) {
            fsdevice_close(&vd, ch);
        }
        lib_free(vd.buffers[15].buffer);
        lib_free(vd.buffers[15].buffer_next);
        DiskImageTest::TearDown();
    }

    int open(unsigned int channel, const std::string &name) {
        return fsdevice_open(&vd, reinterpret_cast<const BYTE *>(name.data()),
                             static_cast<unsigned int>(name.size()), channel);
    }
    int close(unsigned int channel) { return fsdevice_close(&vd, channel); }
    int write(unsigned int channel, const fs_bytes_t &data) {
        int st = 0;
        for (unsigned char c : data) {
            st |= fsdevice_write(&vd, c, channel);
        }
        return st;
    }
    // Bytes up to and with the one sent with EOF.
    fs_bytes_t read(unsigned int channel, int *last_status = nullptr, size_t limit = 4000000) {
        fs_bytes_t out;
        int st = 0;
        while (out.size() < limit) {
            BYTE b = 0;
            st = fsdevice_read(&vd, &b, channel);
            if (st & SERIAL_ERROR) {
                break;
            }
            out.push_back(b);
            if (st & SERIAL_EOF) {
                break;
            }
        }
        if (last_status != nullptr) {
            *last_status = st;
        }
        return out;
    }
    std::string status() {
        const fs_bytes_t b = read(15, nullptr, 1100);
        return std::string(b.begin(), b.end());
    }
    // Channel 15: a command sent and executed; the resulting code.
    int command(const std::string &text) {
        open(15, text);
        fsdevice_flush(&vd, 15);
        return fsdevice_error_code(8);
    }
    // SAVE: the name on channel 1, the bytes, close.
    int save(const std::string &name, const fs_bytes_t &data, unsigned int channel = 1) {
        int st = open(channel, name);
        if (st != 0) {
            return st;
        }
        st |= write(channel, data);
        st |= close(channel);
        return st;
    }
    // LOAD: the name on channel 0 and every byte; the status of the open in *open_status.
    fs_bytes_t load(const std::string &name, int *open_status = nullptr) {
        const int st = open(0, name);
        if (open_status != nullptr) {
            *open_status = st;
        }
        if (st != 0) {
            return {};
        }
        fs_bytes_t data = read(0);
        close(0);
        return data;
    }
    // Every name and content below a directory, to see that nothing changed.
    std::string snapshot(const std::string &path) {
        std::ostringstream out;
        std::vector<std::string> names = fs_list(path);
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) {
            struct stat st;
            if (lstat((path + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                out << n << ":" << fs_slurp(path + "/" + n).size() << ";";
            } else {
                out << n << ";";
            }
        }
        return out.str();
    }
};
