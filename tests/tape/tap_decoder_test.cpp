// The TAP decoder on tapes the test encodes: Kernal and turbotape files found and decoded
// byte-exact, a bad byte of the first copy repaired from the second, the pilot lengths the
// search needs, and damaged or random recordings refused without reading outside a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_testenv.h"
#include "sched_logcapture.h"
#include "tape/tap.h"
#include "tape/tape.h"
#include "tape_encoder.h"

namespace {

using namespace tape_encoder;

// Every pulse as two half waves, as a version 2 recording holds it.
bytes_t as_half_waves(const bytes_t &pulses) {
    bytes_t out;
    for (BYTE p : pulses) {
        out.push_back(static_cast<BYTE>(p / 2));
        out.push_back(static_cast<BYTE>(p - p / 2));
    }
    return out;
}

struct tape_file_s {
    machine_testenv_dir_t dir;
    std::string path;
    explicit tape_file_s(const bytes_t &image) {
        path = dir.file("t.tap");
        dir.write("t.tap", image);
    }
};

std::string record_name(const tape_file_record_t *rec) {
    std::string name(reinterpret_cast<const char *>(rec->name), 16);
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

bytes_t read_whole(tape_image_t *image) {
    bytes_t out;
    BYTE buf[300];
    int n;
    while ((n = tape_read(image, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

struct expected_file_s {
    std::string name;
    BYTE type;
    BYTE encoding;
    WORD start;
    WORD end;
    bytes_t data;
};

TEST(TapDecoder, FilesOfBothEncodingsDecodeByteExact) {
    const bytes_t prog = pattern(700, 1);
    const bytes_t basic = pattern(0x3ff, 2);
    const bytes_t seq = pattern(500, 3);
    const bytes_t turbo = pattern(900, 4);

    bytes_t pulses = cbm_program(0xc000, prog, "MACHINE CODE");
    bytes_t more = cbm_program(0x0801, basic, "BASIC", cbm_options_t{}, 1);
    pulses.insert(pulses.end(), more.begin(), more.end());
    more = cbm_data_file(seq, "DATA");
    pulses.insert(pulses.end(), more.begin(), more.end());
    more = tt_program(0x2000, turbo, "TURBO");
    pulses.insert(pulses.end(), more.begin(), more.end());

    // A data file's blocks hold 191 bytes each; the last one is padded.
    bytes_t seq_padded = seq;
    seq_padded.resize(3 * 191, 0);
    const std::vector<expected_file_s> expected = {
        {"MACHINE CODE", 3, TAPE_ENCODING_CBM, 0xc000, 0xc2bc, prog},
        {"BASIC", 1, TAPE_ENCODING_CBM, 0x0801, 0x0c00, basic},
        {"DATA", 4, TAPE_ENCODING_CBM, 0x033c, 0x03fc, seq_padded},
        {"TURBO", 1, TAPE_ENCODING_TURBOTAPE, 0x2000, 0x2383, turbo},
    };

    struct {
        BYTE version;
        bytes_t pulses;
    } recordings[] = {{1, pulses}, {0, pulses}, {2, as_half_waves(pulses)}};
    for (const auto &rec : recordings) {
        SCOPED_TRACE("version " + std::to_string(rec.version));
        tape_file_s file(tap_file(rec.pulses, rec.version));
        tape_image_t *image = tape_internal_open_tape_image(file.path.c_str(), 1);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->type, TAPE_TYPE_TAP);
        for (const expected_file_s &e : expected) {
            SCOPED_TRACE(e.name);
            ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
            const tape_file_record_t *r = tape_get_current_file_record(image);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(record_name(r), e.name);
            EXPECT_EQ(r->type, e.type);
            EXPECT_EQ(r->encoding, e.encoding);
            EXPECT_EQ(r->start_addr, e.start);
            EXPECT_EQ(r->end_addr, e.end);
            EXPECT_EQ(read_whole(image), e.data);
        }
        EXPECT_EQ(tape_seek_to_next_file(image, 0), -1);
        // With rewinding the search starts over at the first file.
        EXPECT_EQ(tape_seek_to_next_file(image, 1), 0);
        EXPECT_EQ(record_name(tape_get_current_file_record(image)), "MACHINE CODE");
        // The third file, found from the start.
        ASSERT_EQ(tape_seek_to_file(image, 2), 0);
        EXPECT_EQ(record_name(tape_get_current_file_record(image)), "DATA");
        EXPECT_EQ(tape_internal_close_tape_image(image), 0);
    }
}

TEST(TapDecoder, ListedSizeOfAProgramInBlocks) {
    tape_file_s file(tap_file(cbm_program(0x0801, pattern(0x3ff), "LISTED")));
    tape_image_t *image = tape_internal_open_tape_image(file.path.c_str(), 1);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    const tape_file_record_t *r = tape_get_current_file_record(image);
    EXPECT_EQ(r->start_addr, 0x0801);
    EXPECT_EQ(r->end_addr, 0x0c00);
    // A listing counts 254 bytes to a block and one block more.
    EXPECT_EQ((r->end_addr - r->start_addr) / 254 + 1, 5);
    tape_internal_close_tape_image(image);
}

// One block as the Kernal writes it, read straight from its pilot.
int read_block(const cbm_options_t &o, const bytes_t &data, bytes_t &out) {
    bytes_t pulses;
    cbm_block(pulses, data, o, 200, true);
    tape_file_s file(tap_file(pulses));
    unsigned int read_only = 1;
    tap_t *t = tap_open(file.path.c_str(), &read_only);
    if (t == nullptr) {
        return -100;
    }
    out.assign(data.size() + 1, 0);
    int r = tap_find_pilot(t, TAP_PILOT_CBM);
    if (r == 0) {
        r = tap_cbm_read_block(t, out.data(), out.size());
    }
    out.pop_back();
    tap_close(t);
    return r;
}

TEST(TapDecoder, SecondCopyRepairsTheFirst) {
    const bytes_t data = pattern(100, 7);
    const struct {
        int bad1;
        int bad2;
        int result;
    } cases[] = {
        {-1, -1, 0},  // both good
        {10, -1, 0},  // repaired from copy 2
        {-1, 10, 0},  // copy 1 good: copy 2 is only skipped
        {10, 11, 0},  // different bytes bad in each copy
        {10, 10, -6}, // the same byte bad in both
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bad1) + "/" + std::to_string(c.bad2));
        cbm_options_t o;
        o.bad_copy1 = c.bad1;
        o.bad_copy2 = c.bad2;
        bytes_t out;
        EXPECT_EQ(read_block(o, data, out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out, data);
        }
    }

    // Through the whole file: the program loads despite its damaged first copy, and fails
    // when both copies are damaged at the same byte.
    for (int bad2 : {-1, 40}) {
        cbm_options_t o;
        o.bad_copy1 = 40;
        o.bad_copy2 = bad2;
        const bytes_t prog = pattern(300, 9);
        tape_file_s file(tap_file(cbm_program(0x1000, prog, "P", o)));
        tape_image_t *image = tape_internal_open_tape_image(file.path.c_str(), 1);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
        BYTE buf[400];
        if (bad2 < 0) {
            EXPECT_EQ(tape_read(image, buf, sizeof buf), 300);
            EXPECT_EQ(bytes_t(buf, buf + 300), prog);
        } else {
            EXPECT_EQ(tape_read(image, buf, sizeof buf), -1);
            EXPECT_EQ(tape_read(image, buf, sizeof buf), -1); // the failure is remembered
        }
        tape_internal_close_tape_image(image);
    }
}

// A Kernal pilot of n short pulses, or a turbotape pilot of n counted pulses, then a pulse
// that belongs to neither.
bytes_t pilot_of(bool turbotape, int n) {
    bytes_t p;
    if (turbotape) {
        p.push_back(TT_SHORT); // not counted: a count starts with a long pulse
        for (int i = 0; i < n; i++) {
            p.push_back(i % 8 == 0 ? TT_LONG : TT_SHORT);
        }
    } else {
        p.assign(static_cast<size_t>(n), CBM_SHORT);
    }
    p.push_back(0xf0);
    p.push_back(0xf0);
    return p;
}

TEST(TapDecoder, PilotLengthsTheSearchNeeds) {
    const struct {
        bool turbotape;
        int pulses;
        int type;
        int result;
    } cases[] = {
        {false, 999, TAP_PILOT_ANY, -1},
        {false, 1000, TAP_PILOT_ANY, TAP_PILOT_CBM},
        {false, 31, TAP_PILOT_CBM, -1},
        {false, 32, TAP_PILOT_CBM, TAP_PILOT_CBM},
        {false, 1000, TAP_PILOT_TURBOTAPE, -1},
        {true, 1599, TAP_PILOT_ANY, -1},
        {true, 1600, TAP_PILOT_ANY, TAP_PILOT_TURBOTAPE},
        {true, 1599, TAP_PILOT_TURBOTAPE, -1},
        {true, 1600, TAP_PILOT_TURBOTAPE, TAP_PILOT_TURBOTAPE},
        {true, 4000, TAP_PILOT_CBM, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.turbotape) + " " + std::to_string(c.pulses) + " " +
                     std::to_string(c.type));
        tape_file_s file(tap_file(pilot_of(c.turbotape, c.pulses)));
        unsigned int read_only = 1;
        tap_t *t = tap_open(file.path.c_str(), &read_only);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(tap_find_pilot(t, c.type), c.result);
        if (c.result == TAP_PILOT_CBM) {
            EXPECT_EQ(std::ftell(t->fd), TAP_HDR_SIZE); // at the pilot's first pulse
        } else if (c.result == TAP_PILOT_TURBOTAPE) {
            EXPECT_EQ(std::ftell(t->fd), TAP_HDR_SIZE + 1 + 2); // past the count's first two
        }
        tap_close(t);
    }
}

TEST(TapDecoder, HeaderEndingBeforeItsStartIsRefused) {
    // A Kernal header claiming $0900-$0800, then nothing else on the tape.
    bytes_t pulses;
    cbm_block(pulses, cbm_header(3, 0x0900, 0x0800, "BACKWARDS"), cbm_options_t{}, 1500, false);
    cbm_block(pulses, pattern(10), cbm_options_t{}, 1200, false);
    tape_file_s file(tap_file(pulses));
    sched_logcapture_s log;
    tape_image_t *image = tape_internal_open_tape_image(file.path.c_str(), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(tape_seek_to_next_file(image, 0), -1);
    EXPECT_NE(log.text().find("before its start"), std::string::npos);
    tape_internal_close_tape_image(image);
}

// Opening and walking a recording never reads outside a buffer: truncated tapes, records
// cut short and random pulses give -1 somewhere, never a crash.
void walk(const bytes_t &image_bytes) {
    tape_file_s file(image_bytes);
    tape_image_t *image = tape_internal_open_tape_image(file.path.c_str(), 1);
    if (image == nullptr) {
        return;
    }
    BYTE buf[256];
    for (int i = 0; i < 8 && tape_seek_to_next_file(image, 0) == 0; i++) {
        tape_get_current_file_record(image);
        while (tape_read(image, buf, sizeof buf) > 0) {
        }
    }
    tape_internal_close_tape_image(image);
}

TEST(TapDecoder, DamagedAndRandomRecordingsAreWalkedSafely) {
    sched_logcapture_s log;
    const bytes_t good = tap_file(cbm_program(0x0801, pattern(40), "SHORT"));
    for (size_t len = 0; len <= 300 && len <= good.size(); len++) {
        walk(bytes_t(good.begin(), good.begin() + static_cast<long>(len)));
    }
    // Versions 1 and 2 with a 24-bit record cut short at the end.
    for (BYTE version : {1, 2}) {
        for (size_t cut = 1; cut <= 3; cut++) {
            bytes_t pulses(1200, CBM_SHORT);
            pulses.push_back(0);
            pulses.insert(pulses.end(), cut - 1, 0x40);
            walk(tap_file(pulses, version));
        }
    }
    for (unsigned int seed = 1; seed <= 40; seed++) {
        bytes_t pulses = pattern(3000 + seed * 50, seed);
        // Mostly pulses inside the classes, so the decoder goes deep.
        for (BYTE &b : pulses) {
            static const BYTE classes[] = {CBM_SHORT, CBM_MEDIUM, CBM_LONG, TT_SHORT, TT_LONG, 0};
            if (b < 200) {
                b = classes[b % 6];
            }
        }
        walk(tap_file(pulses, static_cast<BYTE>(seed % 3), seed % 7 == 0 ? 2 : 0));
    }
}

} // namespace
