// Disk-image tests: an image opened from a host file and closed again, a
// fresh working directory (compressed copies are unpacked into it), and the
// tools that write images.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "diskimage/diskimage.h"
#include "lib.h"
#include "sched_logcapture.h"
#include "sched_tmpdir.h"

typedef std::vector<unsigned char> diskimage_bytes_t;

// One image record as the attach layer fills it: device, read-only flag and
// track store set before the open, medium and name given, closed and
// stripped of its medium at the end.
struct diskimage_testimage_s {
    disk_image_t image{};
    bool opened = false;

    explicit diskimage_testimage_s(unsigned int device = DISK_IMAGE_DEVICE_FS) {
        image.device = device;
        disk_image_media_create(&image);
    }
    ~diskimage_testimage_s() {
        close();
        disk_image_media_destroy(&image);
    }
    int open(const std::string &name, unsigned int read_only = 0, gcr_t *gcr = nullptr) {
        close();
        image.read_only = read_only;
        image.gcr = gcr;
        disk_image_name_set(&image, lib_stralloc(name.c_str()));
        const int rc = disk_image_open(&image);
        opened = rc == 0;
        return rc;
    }
    int close() {
        if (!opened) {
            return 0;
        }
        opened = false;
        return disk_image_close(&image);
    }
    int read(unsigned int track, unsigned int sector, BYTE *buf) {
        return disk_image_read_sector(&image, buf, track, sector);
    }
    int write(unsigned int track, unsigned int sector, const BYTE *buf) {
        return disk_image_write_sector(&image, buf, track, sector);
    }
};
typedef struct diskimage_testimage_s diskimage_testimage_t;

// Runs each test in a fresh directory with the layer's log channels open.
struct DiskImageTest : ::testing::Test {
    sched_tmpdir_t dir;
    std::string old_cwd;

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        disk_image_init();
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd.c_str()), 0); }

    std::string put(const std::string &name, const diskimage_bytes_t &data) const {
        const std::string path = dir.file(name);
        EXPECT_TRUE(sched_write_file(path, data));
        return path;
    }
};

// Bytes whose value depends on their position, so misplaced blocks show.
inline diskimage_bytes_t diskimage_pattern(size_t n, unsigned int seed = 1) {
    diskimage_bytes_t out(n);
    unsigned int x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<unsigned char>(x >> 16);
    }
    return out;
}

// Runs a shell command line; true on exit status 0.
inline bool diskimage_run(const std::string &command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline bool diskimage_have(const char *program) {
    return diskimage_run(std::string("command -v ") + program);
}
