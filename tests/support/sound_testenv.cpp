// Test set-up for the sound core (see sound_testenv.h).
#include "sound_testenv.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "arch/unix/oss/oss.h"
#include "log.h"
#include "lib.h"
#include "main.h"
#include "maincpu.h"
#include "resources.h"
#include "sid/sid.h"
#include "vsync.h"

sound_testenv_engine_s sound_testenv_engine;
sound_testenv_device_s sound_testenv_device;

namespace {

struct ramp_chip_s {
    int id;
    uint64_t rate;
    uint64_t clock_rate;
    // Elapsed cycles times rate, counted towards clock_rate; the remainder carries over between
    // calls, so no fraction of a sample is lost.
    uint64_t phase;
    int next;
};

// The core only sees a sound_t pointer; the object behind it is a ramp_chip_s and must be deleted
// as one.
ramp_chip_s *ramp(sound_t *psid) {
    return reinterpret_cast<ramp_chip_s *>(psid);
}

sound_t *ramp_open(BYTE * /*sidstate*/) {
    // Ids follow the order of opening. Both rates start at 1, so ramp_cycles does not divide by
    // zero before ramp_init.
    auto *chip = new ramp_chip_s{sound_testenv_engine.opened++, 1, 1, 0, 0};
    return reinterpret_cast<sound_t *>(chip);
}

int ramp_init(sound_t *psid, int speed, int cycles_per_sec) {
    // Recorded before the check, so rejected values can be seen by the test too.
    sound_testenv_engine.init_rates.push_back(speed);
    sound_testenv_engine.init_clocks.push_back(cycles_per_sec);
    if (speed < 1 || cycles_per_sec < 1) {
        return 0;
    }
    ramp(psid)->rate = static_cast<uint64_t>(speed);
    ramp(psid)->clock_rate = static_cast<uint64_t>(cycles_per_sec);
    return 1;
}

void ramp_close(sound_t *psid) {
    delete ramp(psid);
}

BYTE ramp_read(sound_t *psid, WORD addr) {
    // Adding the id shows which chip answered: with read_value 0x40, chip 1 returns 0x41.
    const BYTE v = static_cast<BYTE>(sound_testenv_engine.read_value + ramp(psid)->id);
    sound_testenv_engine.reads.push_back({ramp(psid)->id, addr, v, maincpu_clk});
    return v;
}

void ramp_store(sound_t *psid, WORD addr, BYTE val) {
    sound_testenv_engine.stores.push_back({ramp(psid)->id, addr, val, maincpu_clk});
}

void ramp_reset(sound_t * /*psid*/, CLOCK /*clk*/) {}

SWORD ramp_value(ramp_chip_s *chip) {
    // The value tells chip and position: the third sample of chip 2 is 20003. Chip 3 passes the
    // 16-bit limit after 2767 samples. Counting starts at 1, so the first sample of chip 0 differs
    // from a zeroed buffer.
    return static_cast<SWORD>(chip->id * 10000 + ++chip->next);
}

int ramp_cycles(sound_t *psid, SWORD *pbuf, int nr, int interleave, int *delta_t) {
    ramp_chip_s *chip = ramp(psid);
    int written = 0;
    while (*delta_t > 0) {
        // Cycles until the next sample, rounded up. With rate 44100 and clock_rate 985248 the
        // first needs 23 and leaves phase 29052, so the second needs 22.
        const uint64_t need = (chip->clock_rate - chip->phase + chip->rate - 1) / chip->rate;
        if (need > static_cast<uint64_t>(*delta_t)) {
            // Too few cycles for another sample: they are all used up and kept in phase for the
            // next call.
            chip->phase += static_cast<uint64_t>(*delta_t) * chip->rate;
            *delta_t = 0;
            break;
        }
        // A full buffer stops before phase or delta_t change, so the cycles left in delta_t are
        // still there for a later call.
        if (written >= nr) {
            break;
        }
        chip->phase = chip->phase + need * chip->rate - chip->clock_rate;
        *delta_t -= static_cast<int>(need);
        // Only every interleave-th slot is written, leaving the slots between to other channels.
        pbuf[written++ * interleave] = ramp_value(chip);
    }
    return written;
}

// Makes exactly nr samples and leaves delta_t alone, unlike ramp_cycles, where the cycles decide
// the count.
int ramp_count(sound_t *psid, SWORD *pbuf, int nr, int interleave, int * /*delta_t*/) {
    for (int i = 0; i < nr; i++) {
        pbuf[i * interleave] = ramp_value(ramp(psid));
    }
    return nr;
}

void ramp_prevent_clk_overflow(sound_t * /*psid*/, CLOCK /*sub*/) {}

char *ramp_dump_state(sound_t *psid) {
    return lib_msprintf("#ramp %d\n", ramp(psid)->next);
}

void ramp_state_read(sound_t * /*psid*/, sid_snapshot_state_t *st) {
    *st = sound_testenv_engine.state_to_read;
}

void ramp_state_write(sound_t * /*psid*/, sid_snapshot_state_t *st) {
    sound_testenv_engine.state_writes.push_back(*st);
}

int device_init(const char * /*param*/, int *speed, int *fragsize, int *fragnr, int *channels) {
    sound_testenv_device_s &d = sound_testenv_device;
    if (d.force_channels != 0) {
        *channels = d.force_channels;
    }
    // Taken after a forced channel count is applied, so init_args holds what the core gets back.
    d.init_args = {*speed, *fragsize, *fragnr, *channels};
    return d.init_result;
}

int device_write(SWORD *pbuf, size_t nr) {
    // Copies the samples, since the caller's buffer may be reused; nr counts samples, not bytes.
    sound_testenv_device.writes.emplace_back(pbuf, pbuf + nr);
    return sound_testenv_device.write_result;
}

int device_bufferspace(void) {
    return sound_testenv_device.space;
}

void device_close(void) {
    sound_testenv_device.closes++;
}

sound_device_t realtime_record = {
    "test",       device_init, device_write, nullptr, nullptr, device_bufferspace,
    device_close, nullptr,     nullptr,      1};
// Shares its callbacks, and so sound_testenv_device, with the record above, but has no buffer
// space function.
sound_device_t file_record = {"testfile", device_init,  device_write, nullptr, nullptr,
                              nullptr,    device_close, nullptr,      nullptr, 0};

// At the end of the program everything the set-up made goes again.
struct sound_testenv_release_s : ::testing::Environment {
    void TearDown() override {
        // Closed while the overrides are still in place, so that chips made by ramp_open can be
        // released by ramp_close.
        sound_close();
        sid_engine_override(0, nullptr);
        sid_engine_override(1, nullptr);
        sound_resources_shutdown();
        resources_shutdown();
        log_close_all();
    }
};
::testing::Environment *const release_environment =
    ::testing::AddGlobalTestEnvironment(new sound_testenv_release_s);

} // namespace

const sid_engine_t sound_testenv_ramp_cycle_hooks = {
    ramp_open,       ramp_init,       ramp_close,      ramp_read,
    ramp_store,      ramp_reset,      ramp_cycles,     ramp_prevent_clk_overflow,
    ramp_dump_state, ramp_state_read, ramp_state_write};
// Differs from the cycle table only in using ramp_count in place of ramp_cycles.
const sid_engine_t sound_testenv_ramp_sample_hooks = {
    ramp_open,       ramp_init,       ramp_close,      ramp_read,
    ramp_store,      ramp_reset,      ramp_count,      ramp_prevent_clk_overflow,
    ramp_dump_state, ramp_state_read, ramp_state_write};

sound_device_t *sound_testenv_device_record(bool realtime) {
    return realtime ? &realtime_record : &file_record;
}

void sound_testenv_setup(void) {
    console_mode = 1;
    resources_init("C64");
    vsync_resources_init();
    sound_resources_init();
    sid_resources_init();
    // Must follow the three registrations, so that their settings get default values too.
    resources_set_defaults();
    sound_init(985248, 19656);
    sound_register_device(&realtime_record);
    sound_register_device(&file_record);
    sid_engine_override(0, &sound_testenv_ramp_sample_hooks);
    sid_engine_override(1, &sound_testenv_ramp_cycle_hooks);
}

void sound_testenv_reset(CLOCK clk) {
    sound_close();
    oss_reset();
    oss_set_backend(oss_backend_t::null_sink);
    maincpu_clk = clk;
    sound_set_seconds_func(nullptr);
    resources_set_defaults();
    sound_set_machine_parameter(985248, 19656);
    // Replaced after sound_close, so closing the previous test's device is not counted in the next
    // test.
    sound_testenv_device = sound_testenv_device_s{};
    sound_testenv_device.name = "test";
    sound_testenv_engine.clear();
    // Cleared last, so a change flagged by the calls above does not carry into the test.
    sound_state_changed = 0;
    sid_state_changed = 0;
}

// Joins the writes in order; the borders between them are lost, so check writes itself for block
// sizes.
std::vector<SWORD> sound_testenv_written(void) {
    std::vector<SWORD> all;
    for (const auto &w : sound_testenv_device.writes) {
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}
