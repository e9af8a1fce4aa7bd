// Virtual-drive tests: a blank image of any format made and formatted, or an
// image another tool wrote, served by an internal drive; channels opened,
// written and read the way the bus layer calls them, and channel 15's
// commands and status.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cbmdos.h"
#include "diskimage/cbmimage.h"
#include "diskimage_testenv.h"
#include "vdrive/vdrive.h"

typedef std::vector<unsigned char> vdrive_bytes_t;

struct VdriveTest : DiskImageTest {
    vdrive_t *vd = nullptr;

    void SetUp() override {
        DiskImageTest::SetUp();
        vdrive_init();
    }
    void TearDown() override {
        detach();
        DiskImageTest::TearDown();
    }
    void detach() {
        if (vd != nullptr) {
            EXPECT_EQ(vdrive_internal_close_disk_image(vd), 0);
            vd = nullptr;
        }
    }
    // Serves an image file; the start-up message is read away.
    bool attach(const std::string &path, unsigned int read_only = 0) {
        detach();
        vd = vdrive_internal_open_disk_image(path.c_str(), 0, read_only);
        if (vd == nullptr) {
            return false;
        }
        status();
        return true;
    }
    // A blank image of the type, formatted with "N:" and the header given.
    std::string blank(const std::string &name, unsigned int type,
                      const std::string &header = "DISK,XY") {
        const std::string path = dir.file(name);
        EXPECT_EQ(cbmimage_create_image(path.c_str(), type), 0);
        EXPECT_TRUE(attach(path));
        if (vd != nullptr) {
            EXPECT_EQ(command("N:" + header), 0);
            status();
        }
        return path;
    }

    // Channel 15: a command written and executed at UNLISTEN, and the status.
    int command(const std::string &text) {
        vdrive_iec_open(vd, reinterpret_cast<const BYTE *>(text.data()),
                        static_cast<unsigned int>(text.size()), 15);
        vdrive_iec_flush(vd, 15);
        return vd->last_code;
    }
    int command(const vdrive_bytes_t &bytes) {
        vdrive_iec_open(vd, bytes.data(), static_cast<unsigned int>(bytes.size()), 15);
        vdrive_iec_flush(vd, 15);
        return vd->last_code;
    }
    // Reads channel 15 up to EOI; `eoi_on_cr` tells whether EOI came with the CR.
    std::string status(bool *eoi_on_cr = nullptr) {
        std::string s;
        for (int i = 0; i < 300; i++) {
            BYTE b = 0;
            const int st = vdrive_iec_read(vd, &b, 15);
            s.push_back(static_cast<char>(b));
            if (st & SERIAL_EOF) {
                if (eoi_on_cr != nullptr) {
                    *eoi_on_cr = b == '\r';
                }
                break;
            }
        }
        return s;
    }

    int open(unsigned int channel, const std::string &name) {
        return vdrive_iec_open(vd, reinterpret_cast<const BYTE *>(name.data()),
                               static_cast<unsigned int>(name.size()), channel);
    }
    int close(unsigned int channel) { return vdrive_iec_close(vd, channel); }
    int write(unsigned int channel, const vdrive_bytes_t &data) {
        int st = 0;
        for (unsigned char c : data) {
            st |= vdrive_iec_write(vd, c, channel);
        }
        return st;
    }
    int write(unsigned int channel, const std::string &data) {
        return write(channel, vdrive_bytes_t(data.begin(), data.end()));
    }
    // Bytes up to and with the one that comes with EOI (at most `limit`).
    vdrive_bytes_t read(unsigned int channel, int *last_status = nullptr, size_t limit = 1000000) {
        vdrive_bytes_t out;
        int st = 0;
        while (out.size() < limit) {
            BYTE b = 0;
            st = vdrive_iec_read(vd, &b, channel);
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
    // A whole file saved and loaded.
    bool save(const std::string &name, const vdrive_bytes_t &data, unsigned int channel = 1) {
        if (open(channel, name) != SERIAL_OK) {
            return false;
        }
        const int st = write(channel, data);
        return close(channel) == SERIAL_OK && st == SERIAL_OK;
    }
    vdrive_bytes_t load(const std::string &name, unsigned int channel = 0) {
        if (open(channel, name) != SERIAL_OK) {
            return {};
        }
        vdrive_bytes_t data = read(channel);
        close(channel);
        return data;
    }
    vdrive_bytes_t listing(const std::string &pattern = "$") { return load(pattern, 0); }

    // Raw block of the attached image.
    vdrive_bytes_t block(unsigned int track, unsigned int sector) {
        vdrive_bytes_t b(256);
        EXPECT_EQ(disk_image_read_sector(vd->image, b.data(), track, sector), 0);
        return b;
    }
    // A directory entry by exact name (as the disk holds it), or an empty vector.
    vdrive_bytes_t entry(const std::string &name) {
        vdrive_dir_find_first_slot(vd, name.c_str(), static_cast<int>(name.size()), 0);
        const BYTE *slot = vdrive_dir_find_next_slot(vd);
        return slot != nullptr ? vdrive_bytes_t(slot, slot + 32) : vdrive_bytes_t{};
    }
    int free_blocks() { return vdrive_bam_free_block_count(vd); }
};

// Bytes 0, 1, ..., n - 1 modulo 251 shifted by a seed.
inline vdrive_bytes_t vdrive_data(size_t n, unsigned int seed = 0) {
    vdrive_bytes_t d(n);
    for (size_t i = 0; i < n; i++) {
        d[i] = static_cast<unsigned char>((i + seed * 7) % 251);
    }
    return d;
}

// The listing's lines as text: line number, then the text with its quotes.
struct vdrive_line_s {
    unsigned int number;
    std::string text;
};
inline std::vector<vdrive_line_s> vdrive_lines(const vdrive_bytes_t &listing) {
    std::vector<vdrive_line_s> lines;
    for (size_t at = 2; at + 32 <= listing.size(); at += 32) {
        vdrive_line_s line;
        line.number = listing[at + 2] | (listing[at + 3] << 8);
        for (size_t i = at + 4; i < at + 32 && listing[i] != 0; i++) {
            line.text.push_back(static_cast<char>(listing[i]));
        }
        lines.push_back(line);
    }
    return lines;
}
