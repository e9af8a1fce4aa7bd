// Whole-machine snapshots of the booted machine with one field changed: the VIC-II's
// fetch event, the stored interrupt counts, the stolen-cycle count, the MAINCPU clock
// and the interrupt block cut short. Each loads and runs on with the clock moving
// forward and the IRQ free once its source is acknowledged, or is refused with a log
// line and the machine left as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "core/ciacore.h"
#include "interrupt.h"
#include "machine.h"
#include "machine_testenv.h"
#include "maincpu.h"
#include "mem.h"
#include "resources.h"
#include "sched_logcapture.h"
#include "snapshot.h"

namespace {

// SEI; CIA 1 timer A one-shot of $40 cycles with its interrupt enabled; then a loop.
// The timer's IRQ stays asserted: nothing reads the ICR.
std::vector<BYTE> test_kernal() {
    return machine_testenv_kernal_running({
        0x78,                         // SEI
        0xa9, 0x7f, 0x8d, 0x0d, 0xdc, // LDA #$7F; STA $DC0D
        0xa9, 0x81, 0x8d, 0x0d, 0xdc, // LDA #$81; STA $DC0D
        0xa9, 0x40, 0x8d, 0x04, 0xdc, // LDA #$40; STA $DC04
        0xa9, 0x00, 0x8d, 0x05, 0xdc, // LDA #$00; STA $DC05
        0xa9, 0x19, 0x8d, 0x0e, 0xdc, // LDA #$19; STA $DC0E
        0xee, 0x01, 0x04,             // loop: INC $0401
        0x4c, 0x1a, 0xe0,             // JMP loop
    });
}

struct module_s {
    std::string name;
    std::vector<BYTE> header; // name and version, without the size
    std::vector<BYTE> data;
};

struct snapshot_image_s {
    std::vector<BYTE> head;
    std::vector<module_s> modules;

    static snapshot_image_s from(const std::vector<BYTE> &file) {
        snapshot_image_s img;
        img.head.assign(file.begin(), file.begin() + SNAPSHOT_FIRST_MODULE_OFFSET);
        size_t pos = SNAPSHOT_FIRST_MODULE_OFFSET;
        while (pos + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
            const BYTE *h = &file[pos];
            const size_t size = h[18] | (h[19] << 8) | (h[20] << 16) | (size_t(h[21]) << 24);
            module_s m;
            m.name = reinterpret_cast<const char *>(h);
            m.header.assign(h, h + 18);
            m.data.assign(h + SNAPSHOT_MODULE_HEADER_SIZE, h + size);
            img.modules.push_back(m);
            pos += size;
        }
        return img;
    }
    std::vector<BYTE> bytes() const {
        std::vector<BYTE> out = head;
        for (const module_s &m : modules) {
            out.insert(out.end(), m.header.begin(), m.header.end());
            const DWORD size = static_cast<DWORD>(m.data.size() + SNAPSHOT_MODULE_HEADER_SIZE);
            for (int i = 0; i < 4; i++) {
                out.push_back(static_cast<BYTE>(size >> (8 * i)));
            }
            out.insert(out.end(), m.data.begin(), m.data.end());
        }
        return out;
    }
    std::vector<BYTE> &data(const std::string &name) {
        for (module_s &m : modules) {
            if (m.name == name) {
                return m.data;
            }
        }
        ADD_FAILURE() << "no module " << name;
        static std::vector<BYTE> none;
        return none;
    }
    DWORD dword(const std::string &name, size_t offset) {
        const std::vector<BYTE> &d = data(name);
        DWORD v = 0;
        for (int i = 3; i >= 0; i--) {
            v = (v << 8) | d.at(offset + i);
        }
        return v;
    }
    void set_dword(const std::string &name, size_t offset, DWORD v) {
        std::vector<BYTE> &d = data(name);
        for (int i = 0; i < 4; i++) {
            d.at(offset + i) = static_cast<BYTE>(v >> (8 * i));
        }
    }
};

// Offsets in the modules' data.
constexpr size_t CPU_CLOCK = 0;
constexpr size_t CPU_STOLEN = 23;
constexpr size_t CPU_NIRQ = 31;
constexpr size_t CPU_NNMI = 35;
constexpr size_t CPU_SIZE = 43;
constexpr size_t VIC_DMA_MSK = 1184;
constexpr size_t VIC_FETCH_IDX = 1222;
constexpr size_t VIC_SIZE = 1229;

enum class outcome { loads, refused };

struct field_case_s {
    std::string what;
    bool held; // the base snapshot has CIA 1 holding the IRQ line
    std::function<void(snapshot_image_s &)> change;
    outcome expect;
    const char *message; // part of the log line of a refusal
};

class MachineSnapshotFields : public ::testing::Test {
  protected:
    static machine_testenv_dir_t *dir;
    static int start_result;
    static std::vector<BYTE> held_file;
    static std::vector<BYTE> free_file;

    static std::vector<BYTE> read_file(const std::string &path) {
        std::vector<BYTE> bytes;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            return bytes;
        }
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<BYTE>(c));
        }
        std::fclose(f);
        return bytes;
    }

    static void SetUpTestSuite() {
        dir = new machine_testenv_dir_t;
        dir->write_system_files(test_kernal());
        start_result = machine_testenv_start(dir->path, {});
        if (start_result != 0) {
            return;
        }
        resources_set_value("WarpMode", 1);
        machine_testenv_run(20000);
        // The timer has run out: CIA 1 holds IRQ.
        ASSERT_EQ(maincpu_int_status->nirq, 1);
        ASSERT_EQ(machine_write_snapshot(dir->file("held.zsn").c_str(), 0, 0, 0), 0);
        held_file = read_file(dir->file("held.zsn"));
        mem_read(0xdc0d); // acknowledge
        ASSERT_EQ(maincpu_int_status->nirq, 0);
        machine_testenv_run(1000);
        ASSERT_EQ(machine_write_snapshot(dir->file("free.zsn").c_str(), 0, 0, 0), 0);
        free_file = read_file(dir->file("free.zsn"));
    }
    static void TearDownTestSuite() {
        machine_testenv_shutdown();
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(start_result, 0); }

    // Runs `cycles` in steps, checking that the clock never goes back.
    static bool runs_forward(CLOCK cycles) {
        for (CLOCK done = 0; done < cycles; done += 1000) {
            const CLOCK before = maincpu_clk;
            machine_testenv_run(1000);
            if (maincpu_clk < before) {
                return false;
            }
        }
        return true;
    }

    void check(const field_case_s &c) {
        SCOPED_TRACE(c.what + (c.held ? " (IRQ held)" : " (IRQ free)"));
        // Every case starts from its base machine.
        const std::vector<BYTE> &base = c.held ? held_file : free_file;
        dir->write("base.zsn", base);
        ASSERT_EQ(machine_read_snapshot(dir->file("base.zsn").c_str(), 0), 0);

        snapshot_image_s img = snapshot_image_s::from(base);
        ASSERT_EQ(img.data("MAINCPU").size(), CPU_SIZE);
        ASSERT_EQ(img.data("VIC-II").size(), VIC_SIZE);
        c.change(img);
        dir->write("case.zsn", img.bytes());

        mem_ram[0x3000] = 0x5b;
        const CLOCK clk = maincpu_clk;
        const unsigned int pc = maincpu_regs.pc;
        const unsigned int pending = maincpu_int_status->global_pending_int;
        sched_logcapture_t log;
        const int result = machine_read_snapshot(dir->file("case.zsn").c_str(), 0);
        if (c.expect == outcome::refused) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(log.contains(c.message)) << log.text();
            EXPECT_TRUE(log.contains("the machine runs on as it was.")) << log.text();
            // The machine from before the load, down to its clock and interrupt state.
            EXPECT_EQ(mem_ram[0x3000], 0x5b);
            EXPECT_EQ(maincpu_clk, clk);
            EXPECT_EQ(maincpu_regs.pc, pc);
            EXPECT_EQ(maincpu_int_status->global_pending_int, pending);
            EXPECT_EQ(maincpu_int_status->nirq, c.held ? 1 : 0);
            EXPECT_TRUE(runs_forward(100000));
            return;
        }
        ASSERT_EQ(result, 0) << log.text();
        EXPECT_EQ(maincpu_int_status->nirq, c.held ? 1 : 0);
        EXPECT_EQ(maincpu_int_status->nnmi, 0);
        EXPECT_EQ((maincpu_int_status->global_pending_int & IK_IRQ) != 0, c.held);
        EXPECT_TRUE(runs_forward(100000));
        mem_read(0xdc0d);
        machine_testenv_run(100);
        EXPECT_EQ(maincpu_int_status->nirq, 0);
        EXPECT_FALSE(maincpu_int_status->global_pending_int & IK_IRQ);
        EXPECT_FALSE(log.contains("wrong nirq")) << log.text();
        EXPECT_FALSE(log.contains("wrong nnmi")) << log.text();
    }
};

machine_testenv_dir_t *MachineSnapshotFields::dir = nullptr;
int MachineSnapshotFields::start_result = -100;
std::vector<BYTE> MachineSnapshotFields::held_file;
std::vector<BYTE> MachineSnapshotFields::free_file;

std::function<void(snapshot_image_s &)> sprite_fetch(BYTE mask) {
    return [mask](snapshot_image_s &img) {
        img.data("VIC-II").at(VIC_DMA_MSK) = mask;
        img.data("VIC-II").at(VIC_FETCH_IDX) = 2;
    };
}

TEST_F(MachineSnapshotFields, SpriteFetchEventNeedsARealSpriteGroup) {
    for (bool held : {false, true}) {
        check({"DMA mask $00", held, sprite_fetch(0x00), outcome::refused, "Invalid sprite fetch"});
        check({"DMA mask $FF", held, sprite_fetch(0xff), outcome::refused, "Invalid sprite fetch"});
    }
    // A single sprite: its group lies before or past the fetch point of the line, so
    // the event either names it or has nothing left; both end the same way.
    for (int n = 0; n < 8; n++) {
        snapshot_image_s img = snapshot_image_s::from(free_file);
        const BYTE mask = static_cast<BYTE>(1 << n);
        sprite_fetch(mask)(img);
        dir->write("probe.zsn", img.bytes());
        sched_logcapture_t log;
        const bool loads = machine_read_snapshot(dir->file("probe.zsn").c_str(), 0) == 0;
        EXPECT_TRUE(loads || log.contains("Invalid sprite fetch")) << n << ": " << log.text();
        for (bool held : {false, true}) {
            check({"sprite " + std::to_string(n), held, sprite_fetch(mask),
                   loads ? outcome::loads : outcome::refused, "Invalid sprite fetch"});
        }
    }
}

TEST_F(MachineSnapshotFields, StoredInterruptCountsAreRebuiltFromTheSources) {
    for (bool held : {false, true}) {
        for (DWORD count : {0u, 1u, 7u, static_cast<DWORD>(INT_MAX), 0xffffffffu}) {
            for (size_t field : {CPU_NIRQ, CPU_NNMI}) {
                check({(field == CPU_NIRQ ? "nirq " : "nnmi ") + std::to_string(count), held,
                       [=](snapshot_image_s &img) { img.set_dword("MAINCPU", field, count); },
                       outcome::loads, ""});
            }
        }
    }
}

TEST_F(MachineSnapshotFields, StolenCycleCountWithinALine) {
    for (DWORD stolen : {0xffffffffu, 64u, static_cast<DWORD>(INT_MAX)}) {
        check({"stolen " + std::to_string(stolen), true,
               [=](snapshot_image_s &img) { img.set_dword("MAINCPU", CPU_STOLEN, stolen); },
               outcome::refused, "MAINCPU: "});
    }
    check({"stolen 3", true, [](snapshot_image_s &img) { img.set_dword("MAINCPU", CPU_STOLEN, 3); },
           outcome::loads, ""});
}

TEST_F(MachineSnapshotFields, InterruptClocksAfterTheClockAreRefused) {
    const DWORD clk = snapshot_image_s::from(held_file).dword("MAINCPU", CPU_CLOCK);
    // irq_clk, nmi_clk and the end of the last steal.
    for (size_t field : {size_t{15}, size_t{19}, size_t{27}}) {
        check({"clock field " + std::to_string(field) + " far ahead", true,
               [=](snapshot_image_s &img) { img.set_dword("MAINCPU", field, clk + 10000); },
               outcome::refused, "MAINCPU: interrupt clock"});
        check({"clock field " + std::to_string(field) + " in the past", true,
               [=](snapshot_image_s &img) { img.set_dword("MAINCPU", field, clk - 100); },
               outcome::loads, ""});
    }
}

TEST_F(MachineSnapshotFields, ClockAtTheGuardsLimitIsRefused) {
    for (DWORD clk : {0xffffffffu, 0xfff00000u}) {
        check({"clock " + std::to_string(clk), true,
               [=](snapshot_image_s &img) { img.set_dword("MAINCPU", CPU_CLOCK, clk); },
               outcome::refused, "MAINCPU: clock"});
    }
}

TEST_F(MachineSnapshotFields, InterruptBlockCutAfterEachField) {
    // irq_clk, nmi_clk, stolen cycles, their end: all needed. nirq, nnmi, the mask:
    // taken together or not at all.
    const size_t first = 15;
    for (bool held : {false, true}) {
        for (size_t k = 0; k < 7; k++) {
            const size_t cut = first + 4 * k;
            check({"cut at " + std::to_string(cut), held,
                   [=](snapshot_image_s &img) { img.data("MAINCPU").resize(cut); },
                   k < 4 ? outcome::refused : outcome::loads, "cannot read the main CPU state"});
        }
    }
}

} // namespace
