// The datasette deck against CIA 1, with the main CPU's alarms stepped by the test: where
// the flux changes fall, long gaps in slices, rewinding over 4-byte records, the motor's
// run-down, the counter, and recording into the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/c64cia.h"
#include "c64/c64mem.h"
#include "c64io_testenv.h"
#include "core/ciacore.h"
#include "datasette.h"
#include "machine_testenv.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"
#include "tape/tap.h"
#include "tape_encoder.h"

namespace {

using namespace tape_encoder;

class Datasette : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        resources_init("C64");
        datasette_resources_init();
        resources_set_defaults();
        if (machine_context.cia1 == nullptr) {
            cia1_setup_context(&machine_context);
            cia1_init(machine_context.cia1);
        }
        sched_logcapture_s quiet; // no cycles per second from a machine that is not running
        datasette_init();
    }
    static void TearDownTestSuite() {
        datasette_set_tape_image(nullptr);
        ciacore_shutdown(machine_context.cia1);
        machine_context.cia1 = nullptr;
        resources_shutdown();
    }
    void SetUp() override {
        maincpu_clk = 1000;
        ciacore_reset(machine_context.cia1);
    }
    void TearDown() override { close(); }

    void open(const bytes_t &image, unsigned int read_only = 0) {
        close();
        dir_.write("t.tap", image);
        tap_ = tap_open(dir_.file("t.tap").c_str(), &read_only);
        ASSERT_NE(tap_, nullptr);
        datasette_set_tape_image(tap_);
    }
    void close() {
        if (tap_ != nullptr) {
            datasette_set_tape_image(nullptr);
            tap_close(tap_);
            tap_ = nullptr;
        }
        datasette_set_motor(0);
    }

    static bool datasette_alarm_is_next() {
        const alarm_context_t *ctx = maincpu_alarm_context;
        return ctx->next_pending_alarm_idx >= 0 &&
               std::strcmp(ctx->pending_alarms[ctx->next_pending_alarm_idx].alarm->name,
                           "Datasette") == 0;
    }

    // Runs the alarms up to `until`, noting when the deck's alarm ran and when CIA 1 saw a
    // flux change; `each` runs after every deck alarm.
    template <typename F> void run(CLOCK until, F each) {
        while (maincpu_alarm_context->next_pending_alarm_clk <= until) {
            maincpu_clk = maincpu_alarm_context->next_pending_alarm_clk;
            const bool deck = datasette_alarm_is_next();
            if (deck) {
                alarms_.push_back(maincpu_clk);
            }
            c64io_test::run_alarms_until(maincpu_clk);
            if (ciacore_peek(machine_context.cia1, 0x0d) & 0x10) {
                flux_.push_back(maincpu_clk);
                ciacore_read(machine_context.cia1, 0x0d);
            }
            if (deck) {
                each();
            }
        }
        maincpu_clk = until;
    }
    void run(CLOCK until) {
        run(until, [] {});
    }

    // The distances between the flux changes seen.
    std::vector<CLOCK> flux_gaps() const {
        std::vector<CLOCK> gaps;
        for (size_t i = 1; i < flux_.size(); i++) {
            gaps.push_back(flux_[i] - flux_[i - 1]);
        }
        return gaps;
    }

    void play() {
        datasette_set_motor(1);
        datasette_control(DATASETTE_CONTROL_START);
    }

    machine_testenv_dir_t dir_;
    tap_t *tap_ = nullptr;
    std::vector<CLOCK> flux_;
    std::vector<CLOCK> alarms_;
};

TEST_F(Datasette, PulsesBecomeFluxChangesAtTheRecordedDistances) {
    const struct {
        const char *what;
        BYTE version;
        bytes_t pulses;
        std::vector<CLOCK> gaps;
    } cases[] = {
        {"one-byte pulses", 1, {0x30, 0x80, 0xff}, {385, 1025, 2041}},
        {"version-0 zero byte", 0, {0x30, 0x00, 0x30}, {385, 20001, 385}},
        {"zero 24-bit length", 1, {0x30, 0x00, 0x00, 0x00, 0x00, 0x30}, {385, 20000, 385}},
        {"24-bit length", 1, {0x30, 0x00, 0x10, 0x27, 0x00, 0x30}, {385, 10000, 385}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        flux_.clear();
        open(tap_file(c.pulses, c.version));
        play();
        run(maincpu_clk + 32000 + 50000);
        // One flux change starts each pulse and one ends the last.
        EXPECT_EQ(flux_gaps(), c.gaps);
        EXPECT_EQ(tap_->mode, DATASETTE_MODE_STOP); // the end of the tape stops the deck
        EXPECT_EQ(tap_->current_file_seek_position, static_cast<long>(c.pulses.size()));
    }
}

TEST_F(Datasette, LongGapIsWaitedOutInSlices) {
    // 300000 cycles: $0493E0.
    open(tap_file({0x30, 0x00, 0xe0, 0x93, 0x04, 0x30}));
    play();
    run(maincpu_clk + 32000 + 400000);
    ASSERT_EQ(flux_.size(), 4u);
    EXPECT_EQ(flux_gaps(), (std::vector<CLOCK>{385, 300000, 385}));
    // The deck's alarm also ran at the 100000 and 200000 marks, without a flux change.
    const CLOCK start = flux_[1];
    std::vector<CLOCK> inside;
    for (CLOCK a : alarms_) {
        if (a > start && a < start + 300000) {
            inside.push_back(a - start);
        }
    }
    EXPECT_EQ(inside, (std::vector<CLOCK>{100000, 200000}));
}

TEST_F(Datasette, RewindingFindsEachRecordBoundary) {
    // 4-byte records whose lengths hold zero bytes, between one-byte pulses.
    const std::vector<bytes_t> pulses = {
        {0x30}, {0x31}, {0, 0x00, 0x05, 0x00}, {0, 0x40, 0x0d, 0x03}, {0x32}, {0, 0, 0, 1}, {0x33},
        {0x34}, {0x35}, {0, 0x35, 0, 0},       {0, 0, 0x01, 0},       {0x36},
    };
    bytes_t data;
    std::vector<long> boundaries = {0};
    for (const bytes_t &p : pulses) {
        data.insert(data.end(), p.begin(), p.end());
        boundaries.push_back(static_cast<long>(data.size()));
    }
    for (BYTE version : {1, 2}) {
        SCOPED_TRACE(version);
        open(tap_file(data, version));
        datasette_set_motor(1);
        datasette_control(DATASETTE_CONTROL_FORWARD);
        std::vector<long> forward;
        run(maincpu_clk + 2000000, [&] { forward.push_back(tap_->current_file_seek_position); });
        EXPECT_EQ(tap_->current_file_seek_position, static_cast<long>(data.size()));
        const long wound = tap_->cycle_counter;
        EXPECT_EQ(wound, tap_->cycle_counter_total);

        datasette_control(DATASETTE_CONTROL_REWIND);
        std::vector<long> backward;
        run(maincpu_clk + 2000000, [&] { backward.push_back(tap_->current_file_seek_position); });
        EXPECT_EQ(tap_->mode, DATASETTE_MODE_STOP);
        EXPECT_EQ(tap_->current_file_seek_position, 0);
        EXPECT_EQ(tap_->cycle_counter, 0);
        // Every boundary is met on the way back, in reverse order.
        std::vector<long> expected(boundaries.rbegin() + 1, boundaries.rend());
        backward.erase(std::unique(backward.begin(), backward.end()), backward.end());
        EXPECT_EQ(backward, expected);
    }
}

TEST_F(Datasette, MotorRunsDownFor32000Cycles) {
    open(tap_file(bytes_t(2000, 0x30)));
    play();
    run(maincpu_clk + 100000);
    // Off and on again within the run-down: the pulses go on without a break.
    datasette_set_motor(0);
    run(maincpu_clk + 20000);
    datasette_set_motor(1);
    run(maincpu_clk + 100000);
    for (CLOCK gap : flux_gaps()) {
        EXPECT_EQ(gap, 385u);
    }
    // Off for good: the flux changes end once the run-down has passed.
    datasette_set_motor(0);
    const CLOCK off = maincpu_clk;
    run(maincpu_clk + 200000);
    ASSERT_FALSE(flux_.empty());
    EXPECT_LE(flux_.back(), off + 32000 + 385);
    EXPECT_GE(flux_.back(), off + 32000 - 385);
}

// A run-down that has passed but that nothing has looked at yet is part of the deck's state:
// a snapshot taken then reads back, and the motor is off after it.
TEST_F(Datasette, SnapshotAfterTheRunDownReadsBack) {
    open(tap_file(bytes_t(2000, 0x30)));
    play();
    run(maincpu_clk + 50000);
    datasette_control(DATASETTE_CONTROL_STOP);
    datasette_set_motor(0);
    run(maincpu_clk + 3000000); // long after the run-down, with no deck access in between
    const std::string name = dir_.file("deck.zsn");
    snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(datasette_write_snapshot(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    BYTE major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    sched_logcapture_s log;
    EXPECT_EQ(datasette_read_snapshot(s), 0) << log.text();
    snapshot_close(s);
    EXPECT_EQ(log.text().find("out of range"), std::string::npos) << log.text();
    // Nothing plays on.
    flux_.clear();
    run(maincpu_clk + 100000);
    EXPECT_TRUE(flux_.empty());
}

TEST_F(Datasette, CounterAndItsReset) {
    // The counter at a place on the tape given in seconds of play.
    const double units_per_second = 985248.0 / 8;
    const struct {
        double seconds;
        int counter;
    } cases[] = {{0, 0}, {60, 21}, {600, 184}, {1200, 325}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        open(tap_file(bytes_t(100, 0x30)));
        tap_->cycle_counter = static_cast<long>(c.seconds * units_per_second);
        play();
        run(maincpu_clk + 32000 + 385 * 5);
        EXPECT_EQ(tap_->counter, c.counter);
        // RESET_COUNTER makes the place read 000, and the count goes on from there.
        datasette_control(DATASETTE_CONTROL_RESET_COUNTER);
        EXPECT_EQ(tap_->counter, 0);
        run(maincpu_clk + 385 * 3);
        EXPECT_EQ(tap_->counter, 0);
    }
}

TEST_F(Datasette, RecordingWritesThePulsesIntoTheImage) {
    const std::string name = dir_.file("rec.tap");
    ASSERT_EQ(tap_create(name.c_str()), 0);
    unsigned int read_only = 0;
    tap_ = tap_open(name.c_str(), &read_only);
    ASSERT_NE(tap_, nullptr);
    datasette_set_tape_image(tap_);
    EXPECT_EQ(tap_->size, 4);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_RECORD);
    ASSERT_EQ(tap_->mode, DATASETTE_MODE_RECORD);

    // Edges: the first only starts the count; then 400, 7 (too short), 2046, 3000 cycles.
    const CLOCK edges[] = {400, 7, 2046, 3000};
    datasette_toggle_write_bit(1);
    for (CLOCK dt : edges) {
        maincpu_clk += dt;
        datasette_toggle_write_bit(0);
        datasette_toggle_write_bit(1);
    }
    // 400 / 8 = 50; 7 is too short; 2046 / 8 = 255; 3000 is a 24-bit record.
    EXPECT_EQ(tap_->size, 6);
    EXPECT_EQ(tap_->cycle_counter, 50 + 255 + 375);
    EXPECT_EQ(tap_->has_changed, 1);
    EXPECT_EQ(tap_close(tap_), 0);
    datasette_set_tape_image(nullptr);
    tap_ = nullptr;

    FILE *f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    BYTE buf[64];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // The close wrote the grown size at offset 16.
    EXPECT_EQ(bytes_t(buf, buf + n),
              (bytes_t{'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A',  'W',  1,
                       0,   0,   0,   6,   0,   0,   0,   50,  255, 0,   0xb8, 0x0b, 0}));
}

TEST_F(Datasette, RecordOnAReadOnlyImageDoesNothing) {
    open(tap_file(bytes_t(10, 0x30)), 1);
    ASSERT_EQ(tap_->read_only, 1);
    datasette_set_motor(1);
    datasette_control(DATASETTE_CONTROL_RECORD);
    EXPECT_EQ(tap_->mode, DATASETTE_MODE_STOP);
    datasette_toggle_write_bit(1);
    maincpu_clk += 400;
    datasette_toggle_write_bit(1);
    EXPECT_EQ(tap_->has_changed, 0);
}

TEST_F(Datasette, RecordsCutShortStopTheDeck) {
    sched_logcapture_s log;
    for (size_t cut = 1; cut <= 3; cut++) {
        SCOPED_TRACE(cut);
        bytes_t pulses = {0x30, 0x30, 0x00};
        pulses.insert(pulses.end(), cut - 1, 0x10);
        flux_.clear();
        open(tap_file(pulses, 1));
        play();
        run(maincpu_clk + 100000);
        EXPECT_EQ(flux_gaps(), (std::vector<CLOCK>{385, 385}));
        EXPECT_EQ(tap_->mode, DATASETTE_MODE_STOP);
        // Backwards from the cut the deck finds the two pulses.
        datasette_control(DATASETTE_CONTROL_REWIND);
        run(maincpu_clk + 100000);
        EXPECT_EQ(tap_->current_file_seek_position, 0);
    }
}

TEST_F(Datasette, MachineResetRewindsTheTape) {
    open(tap_file(bytes_t(100, 0x30)));
    play();
    run(maincpu_clk + 32000 + 385 * 20);
    ASSERT_GT(tap_->current_file_seek_position, 10);
    datasette_reset();
    EXPECT_EQ(tap_->current_file_seek_position, 0);
    EXPECT_EQ(tap_->mode, DATASETTE_MODE_STOP);
    EXPECT_EQ(tape_sense, 0);
    resources_set_value("DatasetteResetWithCPU", 0);
    play();
    run(maincpu_clk + 32000 + 385 * 20);
    const long pos = tap_->current_file_seek_position;
    datasette_reset();
    EXPECT_EQ(tap_->current_file_seek_position, pos);
    resources_set_value("DatasetteResetWithCPU", 1);
}

} // namespace
