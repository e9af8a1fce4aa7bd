// The tune loader: PSID files refused with their messages, the driver's pages, headers cut
// and fields at their extremes, compressed files; and the relocator on the driver object,
// on small hand-made objects and on cut and corrupted images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "c64/psid.h"
#include "machine_testenv.h"
#include "main.h"
#include "mem.h"
#include "psid_testenv.h"
#include "psid_testfile.h"
#include "sched_logcapture.h"

namespace {

class PsidLoad : public psid_testenv_suite {
  protected:
    static int load(const std::vector<BYTE> &f) { return psid_load_buffer(f.data(), f.size()); }
};

TEST_F(PsidLoad, RefusedFilesGiveTheirMessageAndLeaveNoTune) {
    struct case_s {
        const char *what;
        psid_testfile_t file;
        const char *message; // nullptr: refused without a message
    };
    std::vector<case_s> cases;
    auto add = [&cases](const char *what, const char *message, auto change) {
        psid_testfile_t t;
        change(t);
        cases.push_back({what, t, message});
    };
    add("65,536 data bytes", "More than 64K PSID data.", [](psid_testfile_t &t) {
        t.start_page = 0xc0;
        t.max_pages = 2;
        t.data.assign(65536, 0xea);
    });
    add("start page $FF", "No space for driver.", [](psid_testfile_t &t) {
        t.start_page = 0xff;
        t.max_pages = 4;
    });
    add("page count 1", "No space for driver.", [](psid_testfile_t &t) {
        t.start_page = 0xc0;
        t.max_pages = 1;
    });
    add("pages given around $80 only", "No space for driver.", [](psid_testfile_t &t) {
        t.start_page = 0x7f;
        t.max_pages = 3;
    });
    add("no free page", "No space for driver.", [](psid_testfile_t &t) {
        t.load = 0x0400;
        t.data.assign(0xa000 - 0x0400, 0xea);
        t.data.resize(0xd000 - 0x0400, 0xea);
    });
    add("version 3", "Unknown PSID version number: 3.", [](psid_testfile_t &t) { t.version = 3; });
    add("version 0", "Unknown PSID version number: 0.", [](psid_testfile_t &t) { t.version = 0; });
    add("a player program", "SIDPLAYER MUS files not supported.",
        [](psid_testfile_t &t) { t.flags = 1; });
    add("no load address bytes", "Reading PSID load address.", [](psid_testfile_t &t) {
        t.load = 0;
        t.data = {0x00};
    });
    add("another magic", nullptr, [](psid_testfile_t &t) { std::memcpy(t.magic, "MUSX", 4); });

    for (const case_s &c : cases) {
        SCOPED_TRACE(c.what);
        sched_logcapture_t log;
        EXPECT_EQ(load(c.file.bytes()), -1);
        EXPECT_EQ(psid_loaded(), nullptr);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(std::string("Melodex: Error - ") + c.message)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST_F(PsidLoad, TheDriverGoesToTheLongestFreeRunOfPages) {
    struct case_s {
        WORD load;
        size_t size;
        int start_page;
        int pages;
    };
    // Page $80 holds the reset entry, so runs end below it.
    const case_s cases[] = {
        {0x0801, 0x1000, 0x19, 0x67},        // $1900-$7FFF follows the tune
        {0x0801, 0xa000 - 0x0801, 0xc0, 16}, // a tune up to $9FFF leaves $C000-$CFFF
        {0x1000, 0x0100, 0x11, 0x6f},
        {0xf000, 0x2000, 0x04, 0x7c}, // the tune's pages stop at $FF
        {0xc000, 0x1000, 0x04, 0x7c},
        {0x0801, 0x8000 - 0x0801, 0x81, 0x1f}, // a tune up to $7FFF: the driver above $8100
        {0x0400, 0x7800, 0x81, 0x1f},
    };
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.load);
        psid_testfile_t t;
        t.load = c.load;
        t.data.assign(c.size, 0x60);
        ASSERT_EQ(load(t.bytes()), 0);
        EXPECT_EQ(psid_loaded()->start_page, c.start_page);
        EXPECT_EQ(psid_loaded()->max_pages, c.pages);
        EXPECT_EQ(psid_loaded()->data_size, c.size);
    }

    // Pages the file gives keep clear of page $80: the longer part below or above it.
    const struct {
        int start_page, pages, got_start, got_pages;
    } given[] = {
        {0x7f, 4, 0x81, 2}, {0x7e, 3, 0x7e, 2}, {0x70, 0x20, 0x70, 0x10},
        {0x80, 3, 0x81, 2}, {0x81, 2, 0x81, 2}, {0x7e, 2, 0x7e, 2},
    };
    for (const auto &g : given) {
        SCOPED_TRACE(g.start_page);
        psid_testfile_t t;
        t.start_page = static_cast<BYTE>(g.start_page);
        t.max_pages = static_cast<BYTE>(g.pages);
        ASSERT_EQ(load(t.bytes()), 0);
        EXPECT_EQ(psid_loaded()->start_page, g.got_start);
        EXPECT_EQ(psid_loaded()->max_pages, g.got_pages);
    }

    psid_testfile_t largest; // one byte below the limit, with its own driver pages
    largest.start_page = 0x04;
    largest.max_pages = 2;
    largest.data.assign(65535, 0xea);
    EXPECT_EQ(load(largest.bytes()), 0);
    EXPECT_EQ(psid_loaded()->data_size, 65535);
}

TEST_F(PsidLoad, HeaderFieldsAndTheLoadAddressFromTheData) {
    psid_testfile_t t;
    t.version = 1;
    t.load = 0;
    t.init = 0;
    t.play = 0x1234;
    t.songs = 7;
    t.start_song = 3;
    t.speed = 0x80000005;
    t.name = std::string(40, 'N'); // longer than the field: cut at byte 31
    t.flags = 0xffff;              // version 1 has no flags
    t.data = {0x00, 0x20, 0x60, 0x61, 0x62};
    ASSERT_EQ(load(t.bytes()), 0);
    const psid_t *p = psid_loaded();
    EXPECT_EQ(p->version, 1);
    EXPECT_EQ(p->load_addr, 0x2000);
    EXPECT_EQ(p->init_addr, 0x2000) << "init 0 is the load address";
    EXPECT_EQ(p->play_addr, 0x1234);
    EXPECT_EQ(p->songs, 7);
    EXPECT_EQ(p->start_song, 3);
    EXPECT_EQ(p->speed, 0x80000005u);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->data_size, 3) << "the load address bytes are not data";
    EXPECT_EQ(p->data[0], 0x60);
    EXPECT_EQ(p->data[2], 0x62);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p->name)), std::string(31, 'N'));
    EXPECT_STREQ(reinterpret_cast<const char *>(p->author), "Test Author");
}

// Every cut of the header is refused without a tune; past the header a cut is a shorter
// tune.
TEST_F(PsidLoad, EveryCutOfTheHeaderIsRefused) {
    for (int version : {1, 2}) {
        for (bool load_bytes : {false, true}) {
            psid_testfile_t t;
            t.version = static_cast<WORD>(version);
            t.load = load_bytes ? 0 : 0x1000;
            t.data = {0x00, 0x10, 0x60, 0x60, 0x60, 0x60};
            const std::vector<BYTE> full = t.bytes();
            const size_t header = version == 1 ? 118 : 124;
            for (size_t len = 0; len < full.size(); len++) {
                SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(load_bytes) + "/" +
                             std::to_string(len));
                // A copy of exactly `len` bytes, so that the sanitizers see any read beyond.
                std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<long>(len));
                sched_logcapture_t log;
                const int result = psid_load_buffer(cut.empty() ? nullptr : cut.data(), len);
                const bool complete = len >= header + (load_bytes ? 2 : 0);
                EXPECT_EQ(result, complete ? 0 : -1);
                EXPECT_EQ(psid_loaded() != nullptr, complete);
                if (len >= 6 && len < header) {
                    EXPECT_TRUE(log.contains("Reading PSID header.")) << log.text();
                } else if (!complete && len >= header) {
                    EXPECT_TRUE(log.contains("Reading PSID load address.")) << log.text();
                }
            }
        }
    }
}

// Each header field at 0, $FF and $FFFF: the file loads or is refused, and a loaded tune
// installs and starts without touching anything out of bounds.
TEST_F(PsidLoad, HeaderFieldsAtTheirExtremesInstallSafely) {
    const size_t fields[] = {4, 6, 8, 10, 12, 14, 16, 18, 20, 0x76, 0x78, 0x7a};
    psid_testfile_t t;
    t.songs = 3;
    t.data.assign(600, 0x60);
    const std::vector<BYTE> base = t.bytes();
    for (size_t at : fields) {
        for (unsigned int value : {0x0000u, 0x00ffu, 0xffffu}) {
            SCOPED_TRACE(std::to_string(at) + "=" + std::to_string(value));
            std::vector<BYTE> f = base;
            f[at] = static_cast<BYTE>(value >> 8);
            f[at + 1] = static_cast<BYTE>(value);
            sched_logcapture_t log;
            if (load(f) == 0) {
                const psid_t *p = psid_loaded();
                ASSERT_NE(p, nullptr);
                psid_init_driver();
                psid_init_tune();
                const unsigned int driver = p->start_page << 8;
                EXPECT_EQ(mem_ram[0x8004], 0xc3);
                EXPECT_GE(mem_ram[(driver + 12) & 0xffff], 1);
            } else {
                EXPECT_EQ(psid_loaded(), nullptr);
                EXPECT_NE(log.text(), "");
            }
        }
    }
}

// A tune whose data runs past $FFFF continues at $0000 and finds its driver pages below.
TEST_F(PsidLoad, DataPastTheTopOfMemoryWrapsToPageZero) {
    psid_testfile_t t;
    t.load = 0xff00;
    t.init = 0xff00;
    t.play = 0xff03;
    t.data.resize(0x300);
    for (size_t i = 0; i < t.data.size(); i++) {
        t.data[i] = static_cast<BYTE>(i * 7 + 1);
    }
    ASSERT_EQ(load(t.bytes()), 0);
    EXPECT_EQ(psid_loaded()->start_page, 0x04);
    psid_init_driver();
    EXPECT_EQ(mem_ram[0xff00], t.data[0]);
    EXPECT_EQ(mem_ram[0xffff], t.data[0xff]);
    EXPECT_EQ(mem_ram[0x0000], t.data[0x100]);
    EXPECT_EQ(mem_ram[0x01ff], t.data[0x2ff]);
}

TEST_F(PsidLoad, FilesLoadThroughTheCompressedFileLayer) {
    psid_testfile_t t;
    t.name = "Packed";
    t.data.assign(3000, 0x60);
    const std::vector<BYTE> f = t.bytes();
    const std::string plain = dir->file("plain.sid");
    const std::string packed = dir->file("packed.sid.gz");
    dir->write("plain.sid", f);
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, f.data(), static_cast<unsigned int>(f.size())),
              static_cast<int>(f.size()));
    gzclose(gz);

    for (const std::string &name : {plain, packed}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(psid_load_file(name.c_str()), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(psid_loaded()->name), "Packed");
        EXPECT_EQ(psid_loaded()->data_size, 3000);
    }
    EXPECT_EQ(psid_load_file(dir->file("missing.sid").c_str()), -1);
    EXPECT_EQ(psid_loaded(), nullptr) << "a failed load leaves no tune";
    EXPECT_EQ(psid_load_file(nullptr), -1);
}

// --- the relocator ---

// A small object: a 26-byte header, the given options, the text segment and its table.
std::vector<BYTE> small_object(const std::vector<BYTE> &options, const std::vector<BYTE> &text,
                               const std::vector<BYTE> &relocs, WORD mode = 0) {
    std::vector<BYTE> o = {
        0x01, 0x00, 'o', '6', '5', 0x00, static_cast<BYTE>(mode), static_cast<BYTE>(mode >> 8)};
    const WORD fields[9] = {0x1000, static_cast<WORD>(text.size()), 0, 0, 0, 0, 0, 0, 0};
    for (WORD w : fields) {
        o.push_back(static_cast<BYTE>(w));
        o.push_back(static_cast<BYTE>(w >> 8));
    }
    o.insert(o.end(), options.begin(), options.end());
    o.push_back(0); // end of the options
    o.insert(o.end(), text.begin(), text.end());
    o.push_back(0); // no undefined references
    o.push_back(0);
    o.insert(o.end(), relocs.begin(), relocs.end());
    o.push_back(0); // end of the text table
    o.push_back(0); // empty data table
    o.push_back(0); // no exported symbols
    o.push_back(0);
    return o;
}

int relocate(std::vector<BYTE> &o, int addr, std::vector<BYTE> *text = nullptr) {
    BYTE *buf = o.data();
    int size = static_cast<int>(o.size());
    const int r = reloc65(&buf, &size, addr);
    if (r == 1 && text != nullptr) {
        text->assign(buf, buf + size);
    }
    return r;
}

TEST(Reloc65, TheDriverObjectMovesToItsPages) {
    size_t size = 0;
    const BYTE *object = psid_driver_object(&size);
    std::vector<BYTE> o(object, object + size);
    std::vector<BYTE> text;
    ASSERT_EQ(relocate(o, 0xc000, &text), 1);
    ASSERT_GT(text.size(), 32u);
    EXPECT_LE(text.size(), 512u) << "the driver must fit two pages";
    EXPECT_EQ(text[0], 0x4c); // JMP to the start code at +32
    EXPECT_EQ(text[1], 0x20);
    EXPECT_EQ(text[2], 0xc0);
    for (int v = 0; v < 3; v++) { // the three handler vectors point into the driver
        const unsigned int target = text[26 + 2 * v] | (text[27 + 2 * v] << 8);
        EXPECT_GE(target, 0xc020u);
        EXPECT_LT(target, 0xc000u + text.size());
    }
    EXPECT_EQ(o[8], 0x00);
    EXPECT_EQ(o[9], 0xc0) << "the header carries the new text base";
}

TEST(Reloc65, EntriesOfEveryKindAndAnEmptyOptionsList) {
    // LDA $1005 / LDA #<$1005 / LDA #>$1005 ($40 entries carry the low byte)
    const std::vector<BYTE> text = {0xad, 0x05, 0x10, 0xa9, 0x05, 0xa9, 0x10, 0x00};
    const std::vector<BYTE> relocs = {2, 0x82, 3, 0x22, 2, 0x42, 0x05};
    std::vector<BYTE> o = small_object({}, text, relocs);
    std::vector<BYTE> out;
    ASSERT_EQ(relocate(o, 0x23fe, &out), 1);
    const std::vector<BYTE> want = {0xad, 0x03, 0x24, 0xa9, 0x03, 0xa9, 0x24, 0x00};
    EXPECT_EQ(out, want);

    std::vector<BYTE> with_options =
        small_object({4, 0, 'x', 0, 3, 3, 0}, text, relocs); // file name and author
    ASSERT_EQ(relocate(with_options, 0x23fe, &out), 1);
    EXPECT_EQ(out, want);

    // 255 skips 254 positions.
    std::vector<BYTE> far(300, 0xea);
    far[280] = 0x34;
    far[281] = 0x12;
    std::vector<BYTE> skip = small_object({}, far, {255, 27, 0x82});
    ASSERT_EQ(relocate(skip, 0x1100, &out), 1);
    EXPECT_EQ(out[280], 0x34);
    EXPECT_EQ(out[281], 0x13);
}

TEST(Reloc65, RefusesWhatItCannotHandleOrWhatDoesNotFit) {
    const std::vector<BYTE> text = {0xad, 0x05, 0x10};
    struct case_s {
        const char *what;
        std::vector<BYTE> object;
    };
    std::vector<case_s> cases = {
        {"32-bit sizes", small_object({}, text, {2, 0x82}, 0x2000)},
        {"page-wise relocation", small_object({}, text, {2, 0x82}, 0x4000)},
        {"a word past the segment", small_object({}, text, {3, 0x82})},
        {"a byte past the segment", small_object({}, text, {4, 0x22})},
        {"a position skipped past the segment", small_object({}, text, {255, 1, 0x82})},
    };
    std::vector<BYTE> bad_magic = small_object({}, text, {2, 0x82});
    bad_magic[2] = 'O';
    cases.push_back({"another magic", bad_magic});
    std::vector<BYTE> long_text = small_object({}, text, {2, 0x82});
    long_text[10] = 0xff; // text length beyond the image
    cases.push_back({"a text length beyond the image", long_text});
    std::vector<BYTE> long_option = small_object({200, 0}, text, {2, 0x82});
    cases.push_back({"an option beyond the image", long_option});
    for (case_s &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(relocate(c.object, 0x2000), 0);
    }
    BYTE *null_buf = nullptr;
    int size = 100;
    EXPECT_EQ(reloc65(&null_buf, &size, 0x2000), 0);
}

// The driver object cut at every byte is refused; changed at every byte it is relocated
// or refused, never read or written beyond its end.
TEST(Reloc65, CutAndCorruptedImagesStayInBounds) {
    size_t size = 0;
    const BYTE *object = psid_driver_object(&size);
    for (size_t len = 0; len < size; len++) {
        std::vector<BYTE> cut(object, object + len);
        BYTE *buf = cut.empty() ? nullptr : cut.data();
        int n = static_cast<int>(len);
        EXPECT_EQ(reloc65(&buf, &n, 0xc000), 0) << len;
    }
    for (size_t at = 0; at < size; at++) {
        for (BYTE v : {BYTE{0x00}, BYTE{0xff}, static_cast<BYTE>(object[at] ^ 0x55)}) {
            std::vector<BYTE> o(object, object + size);
            o[at] = v;
            BYTE *buf = o.data();
            int n = static_cast<int>(o.size());
            if (reloc65(&buf, &n, 0xc000) == 1) {
                EXPECT_GE(buf, o.data());
                EXPECT_LE(buf + n, o.data() + o.size());
            }
        }
    }
}

} // namespace
