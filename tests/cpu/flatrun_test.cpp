// A flat CPU that no monitor is bound to runs through its own fetch-and-execute loop with
// label-table dispatch; a bound one runs through the switch. Both must leave the same
// machine behind: registers, flags, clock, PC, JAM count and every RAM byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "6510flat.h"
#include "cpu_functional_image.h"

namespace {

struct flat_state_t {
    BYTE a, x, y, sp, p, n, z;
    unsigned int pc;
    CLOCK clock;
    unsigned int jams;
    std::vector<BYTE> ram;
    bool operator==(const flat_state_t &) const = default;
};

flat_state_t state_of(const mos6510_flat_t &cpu) {
    return {cpu.a,
            cpu.x,
            cpu.y,
            cpu.sp,
            cpu.p,
            static_cast<BYTE>(cpu.flag_n & 0x80),
            static_cast<BYTE>(cpu.flag_z == 0),
            cpu.bus.reg_pc,
            cpu.bus.clock,
            cpu.bus.jams,
            std::vector<BYTE>(cpu.bus.ram, cpu.bus.ram + 0x10000)};
}

// Runs the image from pc on a bare CPU and on one bound to the monitor (nothing pending,
// no watch), stopping at each of the clocks, and compares the two after every stop.
void expect_same_runs(const std::vector<BYTE> &image, unsigned int pc,
                      const std::vector<CLOCK> &stops) {
    std::vector<BYTE> bare_ram = image;
    std::vector<BYTE> bound_ram = image;
    mos6510_flat_t bare;
    mos6510_flat_t bound;
    mos6510_flat_init(&bare, bare_ram.data(), pc);
    mos6510_flat_init(&bound, bound_ram.data(), pc);
    mos6510_flat_monitor_t mon;
    mos6510_flat_monitor_bind(&bound, &mon, e_comp_space);
    ASSERT_TRUE(mos6510_flat_is_bare(bare));
    ASSERT_FALSE(mos6510_flat_is_bare(bound));
    for (const CLOCK stop : stops) {
        mos6510_flat_run(&bare, stop);
        mos6510_flat_run(&bound, stop);
        ASSERT_GE(bare.bus.clock, stop);
        ASSERT_TRUE(state_of(bare) == state_of(bound))
            << "after clock " << stop << ": bare PC $" << std::hex << bare.bus.reg_pc
            << " clock " << std::dec << bare.bus.clock << ", bound PC $" << std::hex
            << bound.bus.reg_pc << " clock " << std::dec << bound.bus.clock;
    }
}

TEST(FlatRunTest, BareAndBoundRunsAgreeOnRandomCode) {
    // Random bytes reach every opcode, the undocumented ones included, in every
    // addressing mode, with wraps at page and address-space ends. The JAMs become NOPs
    // (a jammed CPU runs no further code): one run ends in a JAM.
    for (const unsigned int seed : {1u, 0x1234u, 0xBEEFu, 0xC64C64u}) {
        SCOPED_TRACE(seed);
        std::vector<BYTE> image(0x10000);
        unsigned int s = seed;
        for (BYTE &b : image) {
            s = s * 1103515245u + 12345u;
            b = static_cast<BYTE>(s >> 16);
            if ((b & 0x0F) == 0x02 && b != 0x82 && b != 0xA2 && b != 0xC2 && b != 0xE2) {
                b = 0xEA;
            }
        }
        expect_same_runs(image, s & 0xFFFF, {1, 7, 1000, 54321, 200000});
    }
    std::vector<BYTE> jam(0x10000, 0xEA);
    jam[0x1234] = 0x92;
    expect_same_runs(jam, 0x1200, {10, 200, 1000});
}

TEST(FlatRunTest, FunctionalTestPassesOnTheBareRun) {
    std::vector<BYTE> image;
    if (!cpu_functional_image_load(image)) {
        GTEST_SKIP() << "6502 functional test image not found at " << cpu_functional_image_path();
    }
    ASSERT_EQ(image.size(), 0x10000u);
    expect_same_runs(image, 0x0400, {3000000});
    // The image passes after about 96 million cycles and then loops at $3469.
    mos6510_flat_t cpu;
    mos6510_flat_init(&cpu, image.data(), 0x0400);
    mos6510_flat_run(&cpu, 100000000);
    EXPECT_EQ(cpu.bus.reg_pc, 0x3469u);
    EXPECT_EQ(cpu.bus.jams, 0u);
}

} // namespace
