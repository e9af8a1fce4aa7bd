// PSID tune files built in a test: the header fields as values, the data as bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "types.h"

struct psid_testfile_s {
    char magic[5] = "PSID";
    WORD version = 2;
    WORD data_offset = 124;
    WORD load = 0x1000;
    WORD init = 0x1000;
    WORD play = 0x1003;
    WORD songs = 1;
    WORD start_song = 1;
    DWORD speed = 0;
    std::string name = "Test Tune";
    std::string author = "Test Author";
    std::string copyright = "2026 Test";
    WORD flags = 0;
    BYTE start_page = 0;
    BYTE max_pages = 0;
    WORD reserved = 0;
    std::vector<BYTE> data = {0x60, 0x00, 0x00, 0x60}; // RTS at init and play

    // The file's bytes: header (118 bytes in version 1, 124 in version 2) and data.
    std::vector<BYTE> bytes() const {
        std::vector<BYTE> f(magic, magic + 4);
        auto word = [&f](unsigned int w) {
            f.push_back(static_cast<BYTE>(w >> 8));
            f.push_back(static_cast<BYTE>(w));
        };
        auto text = [&f](const std::string &s) {
            BYTE t[32] = {};
            std::memcpy(t, s.data(), s.size() < 32 ? s.size() : 32);
            f.insert(f.end(), t, t + 32);
        };
        word(version);
        word(data_offset);
        word(load);
        word(init);
        word(play);
        word(songs);
        word(start_song);
        word(speed >> 16);
        word(speed & 0xffff);
        text(name);
        text(author);
        text(copyright);
        if (version != 1) {
            word(flags);
            f.push_back(start_page);
            f.push_back(max_pages);
            word(reserved);
        }
        f.insert(f.end(), data.begin(), data.end());
        return f;
    }
};
typedef struct psid_testfile_s psid_testfile_t;
