// A fixed LOAD script through a true 1541 running the test DOS under the free Kernal:
// the DOS's 200-block file, then its built-in program under each idle method. At fixed
// points the C64 clock, the drive clock, a hash of the C64's RAM and of the drive's RAM
// must be those recorded from the machine before the drive's catch-up was made faster:
// a drive cycle that moves, or a bus line seen a cycle early or late, changes them.
// ZELM_LOAD_HASH_PRINT=1 prints the table of the current tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "hash_testutil.h"
#include "kbdbuf.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "truedrive_testenv.h"

namespace {

using namespace truedrive_testenv;

::testing::Environment *const truedrive_env = ::testing::AddGlobalTestEnvironment(
    new truedrive_testenv_s({{"dos1541", DRIVE_TEST_DOS1541, 0x4000}}));

struct load_hash_point_s {
    CLOCK clk;
    CLOCK drive_clk;
    uint64_t c64;
    uint64_t drive;
};

// After the start-up; 1, 50 and 100 s into LOAD"BIG" (done after about 97 s); then after 3 s of
// LOAD"*" under idle methods 2, 1 and 0.
const load_hash_point_s recorded[] = {
    {2955749u, 2992528u, 0x2a1c38ea82c75c89ull, 0x42305b7574c7812dull},
    {3941024u, 4000011u, 0x74a8a3beab1d5346ull, 0x2ac583f4fa2be64eull},
    {52218180u, 52999768u, 0x7aab849544e81860ull, 0xa668d4084761702dull},
    {101480584u, 102983072u, 0x2ebf20b4ba5e335full, 0xc6529d475e889d9bull},
    {104436332u, 105995556u, 0xc46cfa1b997a3b8cull, 0xbb273a09136282bdull},
    {107392080u, 106203082u, 0xc83635b108049787ull, 0x2afe59b86edcf3ecull},
    {110347830u, 111980628u, 0xa3523d7510cf7992ull, 0x7dce1e0cea41aeb1ull},
};

load_hash_point_s point(void) {
    drive_context_t *drv = unit(8);
    return {maincpu_clk, *drv->clk_ptr, fnv1a(mem_ram, 0x10000),
            fnv1a(drv->cpud->drive_ram, 0x800)};
}

unsigned int load_end(void) {
    return mem_ram[0xae] | (mem_ram[0xaf] << 8);
}

TEST(TrueDriveLoadHash, ScriptKeepsTheRecordedClocksAndMemory) {
    NEED_DOS();
    resources_set_value("Drive8Type", DRIVE_TYPE_1541);
    resources_set_value("Drive8IdleMethod", DRIVE_IDLE_TRAP_IDLE);
    resources_set_value("WarpMode", 1);
    machine_ready();
    std::vector<load_hash_point_s> got;
    got.push_back(point());

    kbdbuf_feed("LOAD\"BIG\",8\r");
    for (CLOCK s : {1, 49, 50}) {
        machine_testenv_run(s * second);
        got.push_back(point());
    }
    // The whole file came (BASIC then relinks it as a program, so its bytes are hashed
    // rather than compared).
    ASSERT_EQ(load_end(), 0x0801u + 50800u) << screen_text();

    for (int method : {2, 1, 0}) {
        resources_set_value("Drive8IdleMethod", method);
        kbdbuf_feed("LOAD\"*\",8\r");
        machine_testenv_run(3 * second);
        got.push_back(point());
        const bytes_t expect = builtin_program();
        EXPECT_EQ(bytes_t(mem_ram + 0x0801, mem_ram + 0x0801 + expect.size()), expect) << method;
    }
    resources_set_value("Drive8IdleMethod", DRIVE_IDLE_TRAP_IDLE);

    if (std::getenv("ZELM_LOAD_HASH_PRINT") != nullptr) {
        for (const load_hash_point_s &p : got) {
            std::printf("    {%uu, %uu, 0x%016llxull, 0x%016llxull},\n", p.clk, p.drive_clk,
                        static_cast<unsigned long long>(p.c64),
                        static_cast<unsigned long long>(p.drive));
        }
    }
    ASSERT_EQ(got.size(), std::size(recorded));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].clk, recorded[i].clk) << "point " << i;
        EXPECT_EQ(got[i].drive_clk, recorded[i].drive_clk) << "point " << i;
        EXPECT_EQ(got[i].c64, recorded[i].c64) << "point " << i;
        EXPECT_EQ(got[i].drive, recorded[i].drive) << "point " << i;
    }
}

} // namespace
