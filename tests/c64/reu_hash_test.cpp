// A fixed script of REU transfers on the running machine (screen on, sprites, a moving
// raster interrupt; see data/reu_script.a): after each stretch of emulated time the
// clock, a hash of the C64's RAM and colour RAM, a hash of the REU's RAM and the number
// of transfers made must be those recorded from the machine before its transfers were
// made faster. A stolen cycle, an alarm or an interrupt that moves changes them.
// ZELM_REU_HASH_PRINT=1 prints the table of the current tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/c64mem.h"
#include "c64/reu.h"
#include "machine_suite.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "hash_testutil.h"
#include "mem.h"
#include "resources.h"

#ifndef ZELM_REU_SCRIPT
#define ZELM_REU_SCRIPT ""
#endif

namespace {

struct reu_hash_point_s {
    CLOCK clk;
    uint64_t c64;
    uint64_t reu;
    unsigned int transfers; // the script's count at $02 (it wraps at 256)
};

// After 0.2 s and then every further second, up to 4.2 s.
const reu_hash_point_s recorded[] = {
    {223709u, 0xd8ece8c77c535c70ull, 0xa320233340166b71ull, 8},
    {1249746u, 0x79d0402843f25e8cull, 0x66b5e2c744183ce3ull, 173},
    {2275683u, 0x93cbd22c5dac395eull, 0xdc6103a13f95db18ull, 82},
    {3300945u, 0xbe17b86ea6a68b42ull, 0xa54a6a0149fa2b09ull, 247},
    {4326486u, 0x53ab375a7a893775ull, 0x9d23022d7905453aull, 156},
};

class ReuHash : public machine_testenv_optional_suite<ReuHash> {
  public:
    static const char *skip_reason() { return "the REU script (acme) is missing"; }
    static void SetUpTestSuite() {
        const std::vector<BYTE> kernal = machine_testenv_read_file(ZELM_REU_SCRIPT);
        if (kernal.size() != 0x2000) {
            return;
        }
        dir = new machine_testenv_dir_t;
        dir->write_system_files(kernal);
        if (machine_testenv_start(dir->path, {"-reu", "-reusize", "512"}) != 0) {
            return;
        }
        resources_set_value("WarpMode", 1);
        started = true;
    }
};

reu_hash_point_s point(void) {
    uint64_t c64 = fnv1a(mem_ram, 0x10000);
    c64 = fnv1a(mem_color_ram, 0x400, c64);
    return {maincpu_clk, c64, fnv1a(reu_ram, reu_size), mem_ram[0x02]};
}

TEST_F(ReuHash, ScriptKeepsTheRecordedClockAndMemory) {
    ASSERT_NE(reu_ram, nullptr);
    ASSERT_EQ(reu_size, 512u * 1024u);
    std::vector<reu_hash_point_s> got;
    machine_testenv_run(985248 / 5);
    got.push_back(point());
    for (int s = 0; s < 4; s++) {
        machine_testenv_run(985248);
        got.push_back(point());
    }
    if (std::getenv("ZELM_REU_HASH_PRINT") != nullptr) {
        for (const reu_hash_point_s &p : got) {
            std::printf("    {%uu, 0x%016llxull, 0x%016llxull, %u},\n", p.clk,
                        static_cast<unsigned long long>(p.c64),
                        static_cast<unsigned long long>(p.reu), p.transfers);
        }
    }
    // The script ran: transfers made, interrupts logged.
    EXPECT_NE(got.back().transfers, 0u);
    EXPECT_NE(mem_ram[0xfe], 0);
    ASSERT_EQ(got.size(), std::size(recorded));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].clk, recorded[i].clk) << "point " << i;
        EXPECT_EQ(got[i].c64, recorded[i].c64) << "point " << i;
        EXPECT_EQ(got[i].reu, recorded[i].reu) << "point " << i;
        EXPECT_EQ(got[i].transfers, recorded[i].transfers) << "point " << i;
    }
}

} // namespace
