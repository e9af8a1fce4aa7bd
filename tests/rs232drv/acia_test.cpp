// The ACIA 6551 on the PAL clock: registers after reset and programmed reset, the tick
// rate, receiving with its request, the transmit register, the request's line, the
// device setting, the "Acia1" snapshot module with damaged copies, and peers and
// register accesses at random.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "c64io_testenv.h"
#include "interrupt.h"
#include "machine.h"
#include "maincpu.h"
#include "rs232_testenv.h"
#include "snapshot.h"

namespace {

using c64io_test::log_capture;
using c64io_test::run_alarms_until;
using c64io_test::scratch_dir;
using rs232_test::pty_pair;
using rs232_test::wait_for;

constexpr BYTE ST_RX_FULL = 0x08;
constexpr BYTE ST_TX_EMPTY = 0x10;
constexpr BYTE ST_IRQ = 0x80;

class AciaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        rs232_test::ensure_registry();
        machine_timing.cycles_per_sec = 985248;
        acia1_init();
    }
    void SetUp() override {
        ASSERT_EQ(resources_set_value("Acia1Irq", 2), 0);
        ASSERT_EQ(resources_set_value("Acia1Dev", 0), 0);
        ASSERT_EQ(resources_set_value_string("RsDevice1", dir.file("out").c_str()), 0);
        maincpu_clk += 1000000;
        acia1_reset();
    }
    void TearDown() override {
        maincpu_rmw_flag = 0;
        acia1_reset();
        rs232drv_reset();
    }
    static int source(void) {
        for (unsigned int i = 0; i < maincpu_int_status->num_ints; i++) {
            if (strcmp(maincpu_int_status->int_name[i], "Acia1") == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    static bool nmi(void) { return interrupt_get_nmi(maincpu_int_status, source()) != 0; }
    static bool irq(void) { return interrupt_get_irq(maincpu_int_status, source()) != 0; }
    static void run_to(CLOCK clk) {
        maincpu_clk = clk;
        run_alarms_until(clk);
    }
    // Runs the next tick; gives its clock.
    static CLOCK next_tick(void) {
        run_to(maincpu_alarm_context->next_pending_alarm_clk);
        return maincpu_clk;
    }
    std::string snapshot_file(void) const {
        const std::string name = dir.file("acia.zsn");
        snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(acia1_snapshot_write_module(s), 0);
        snapshot_close(s);
        return name;
    }
    static int read_snapshot(const std::string &name) {
        BYTE major, minor;
        snapshot_t *s = snapshot_open(name.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        const int r = acia1_snapshot_read_module(s);
        snapshot_close(s);
        return r;
    }
    static std::vector<BYTE> registers(void) {
        return {acia1_peek(0), acia1_peek(1), acia1_peek(2), acia1_peek(3)};
    }
    scratch_dir dir;
};

TEST_F(AciaTest, ResetAndProgrammedReset) {
    EXPECT_EQ(acia1_read(1), ST_TX_EMPTY);
    EXPECT_EQ(acia1_read(2), 0);
    EXPECT_EQ(acia1_read(3), 0);
    acia1_store(3, 0x1e);
    acia1_store(2, 0xeb); // DTR: the device opens
    acia1_store(1, 0x00);
    EXPECT_EQ(acia1_read(2), 0xe0);
    EXPECT_EQ(acia1_read(3), 0x1e);
    EXPECT_EQ(acia1_read(1), ST_TX_EMPTY);
    // The programmed reset closed the channel: all four are free.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rs232drv_open(0), i);
    }
    // The register is chosen by the address's low two bits.
    acia1_store(0x13, 0x55);
    EXPECT_EQ(acia1_read(0x0f), 0x55);
}

TEST_F(AciaTest, TickPeriodFollowsTheControlRegister) {
    const struct {
        BYTE ctrl;
        CLOCK ticks;
    } cases[] = {{14, 102}, {15, 51}, {6, 3284}, {0, 98524}, {0x3a, 410}};
    for (const auto &c : cases) {
        acia1_reset();
        acia1_store(3, c.ctrl);
        // DTR with the transmit interrupt: every tick raises the request.
        const CLOCK start = maincpu_clk;
        acia1_store(2, 0x05);
        run_to(start + c.ticks - 1);
        EXPECT_FALSE(nmi()) << int(c.ctrl);
        run_to(start + c.ticks);
        EXPECT_TRUE(nmi()) << int(c.ctrl);
        EXPECT_EQ(acia1_read(1) & ST_IRQ, ST_IRQ);
        EXPECT_FALSE(nmi());
        run_to(start + 2 * c.ticks - 1);
        EXPECT_EQ(acia1_peek(1) & ST_IRQ, 0);
        run_to(start + 2 * c.ticks);
        EXPECT_EQ(acia1_peek(1) & ST_IRQ, ST_IRQ) << int(c.ctrl);
    }
}

TEST_F(AciaTest, ArrivingByteRaisesTheRequestUntilStatusIsRead) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    acia1_store(3, 14);
    acia1_store(2, 0x09); // DTR, receive interrupt on, transmit interrupt off
    next_tick();
    EXPECT_EQ(acia1_peek(1), ST_TX_EMPTY);
    EXPECT_FALSE(nmi());
    pty.write("Z");
    ASSERT_TRUE(wait_for([] {
        next_tick();
        return (acia1_peek(1) & ST_RX_FULL) != 0;
    }));
    EXPECT_TRUE(nmi());
    EXPECT_EQ(acia1_read(1), ST_IRQ | ST_TX_EMPTY | ST_RX_FULL);
    EXPECT_FALSE(nmi());
    EXPECT_EQ(acia1_read(1), ST_TX_EMPTY | ST_RX_FULL);
    EXPECT_EQ(acia1_read(0), 'Z');
    EXPECT_EQ(acia1_read(1), ST_TX_EMPTY);
    // With the receive interrupt off a byte only sets bit 3.
    acia1_store(2, 0x0b);
    pty.write("Y");
    ASSERT_TRUE(wait_for([] {
        next_tick();
        return (acia1_peek(1) & ST_RX_FULL) != 0;
    }));
    EXPECT_FALSE(nmi());
    EXPECT_EQ(acia1_read(0), 'Y');
}

TEST_F(AciaTest, ThirdQuickWriteReplacesTheSecond) {
    acia1_store(3, 14);
    acia1_store(2, 0x0b);
    const CLOCK c = maincpu_clk;
    acia1_store(0, '1');
    EXPECT_EQ(acia1_peek(1) & ST_TX_EMPTY, 0);
    // The idle transmitter sends at the next cycle.
    EXPECT_EQ(next_tick(), c + 1);
    EXPECT_EQ(dir.read("out"), "1");
    EXPECT_EQ(acia1_peek(1) & ST_TX_EMPTY, ST_TX_EMPTY);
    run_to(c + 20);
    acia1_store(0, '2');
    run_to(c + 30);
    acia1_store(0, '3');
    EXPECT_EQ(next_tick(), c + 1 + 102);
    EXPECT_EQ(dir.read("out"), "13");
    next_tick();
    next_tick();
    EXPECT_EQ(dir.read("out"), "13");

    // Without DTR nothing is sent.
    acia1_store(2, 0x0a);
    acia1_store(0, '4');
    run_to(maincpu_clk + 1000);
    EXPECT_EQ(dir.read("out"), "13");
}

TEST_F(AciaTest, ReadModifyWriteStoresTheValueReadFirst) {
    acia1_store(3, 14);
    acia1_store(2, 0x0b);
    next_tick();
    // INC $DE00 writes the byte it read a cycle before the new one: the first write
    // starts the idle transmitter, the second replaces the waiting byte, and the tick
    // is a cycle earlier than after a single write.
    acia1_read(0);
    maincpu_rmw_flag = 1;
    const CLOCK c = maincpu_clk;
    acia1_store(0, 'r');
    EXPECT_EQ(maincpu_rmw_flag, 0);
    EXPECT_EQ(next_tick(), c);
    EXPECT_EQ(dir.read("out"), "r");
}

TEST_F(AciaTest, IrqSettingMovesARaisedRequest) {
    acia1_store(3, 14);
    acia1_store(2, 0x05);
    next_tick();
    EXPECT_TRUE(nmi());
    EXPECT_FALSE(irq());
    ASSERT_EQ(resources_set_value("Acia1Irq", 1), 0);
    EXPECT_FALSE(nmi());
    EXPECT_TRUE(irq());
    ASSERT_EQ(resources_set_value("Acia1Irq", 0), 0);
    EXPECT_FALSE(nmi());
    EXPECT_FALSE(irq());
    EXPECT_EQ(acia1_peek(1) & ST_IRQ, ST_IRQ); // still kept in the status
    for (int v : {3, -1, 100}) {
        EXPECT_LT(resources_set_value("Acia1Irq", v), 0) << v;
    }
    ASSERT_EQ(resources_set_value("Acia1Irq", 1), 0);
    EXPECT_TRUE(irq());
    acia1_read(1);
    EXPECT_FALSE(irq());
}

TEST_F(AciaTest, DeviceSettingIsCheckedAndLoggedWhileOpen) {
    log_capture log;
    for (int v : {-1, 4, 1000}) {
        EXPECT_LT(resources_set_value("Acia1Dev", v), 0) << v;
    }
    int dev = -1;
    resources_get_value("Acia1Dev", &dev);
    EXPECT_EQ(dev, 0);
    ASSERT_EQ(resources_set_value_string("RsDevice2", dir.file("second").c_str()), 0);
    acia1_store(2, 0x0b);
    ASSERT_EQ(resources_set_value("Acia1Dev", 1), 0);
    EXPECT_TRUE(log.contains("Device open, change effective only after close!"));
    acia1_store(0, 'x');
    next_tick();
    EXPECT_EQ(dir.read("out"), "x");
    acia1_store(2, 0x0a);
    acia1_store(2, 0x0b);
    acia1_store(0, 'y');
    next_tick();
    EXPECT_EQ(dir.read("second"), "y");
    resources_set_value("Acia1Dev", 0);
}

TEST_F(AciaTest, SnapshotRoundTripRestoresTheStateAndTheRequest) {
    acia1_store(3, 14);
    acia1_store(2, 0x05);
    const CLOCK tick = next_tick();
    ASSERT_TRUE(nmi());
    run_to(tick + 40);
    acia1_store(0, 'Q'); // sent at the next cycle
    const std::vector<BYTE> before = registers();
    const std::string name = snapshot_file();

    acia1_reset();
    EXPECT_FALSE(nmi());
    ASSERT_EQ(read_snapshot(name), 0);
    EXPECT_EQ(registers(), before);
    EXPECT_TRUE(nmi());
    // The waiting byte goes out at the tick that was due, on the reopened channel.
    EXPECT_EQ(next_tick(), tick + 41);
    EXPECT_EQ(dir.read("out"), "Q");

    // The request comes back on the line the setting chooses.
    ASSERT_EQ(resources_set_value("Acia1Irq", 1), 0);
    const std::string again = snapshot_file();
    acia1_reset();
    EXPECT_FALSE(irq());
    ASSERT_EQ(read_snapshot(again), 0);
    EXPECT_TRUE(irq());
    EXPECT_FALSE(nmi());

    // A stopped ACIA stays stopped.
    acia1_reset();
    const std::string idle = snapshot_file();
    acia1_store(3, 15);
    acia1_store(2, 0x05);
    ASSERT_EQ(read_snapshot(idle), 0);
    EXPECT_EQ(registers(), (std::vector<BYTE>{acia1_peek(0), ST_TX_EMPTY, 0, 0}));
    const CLOCK now = maincpu_clk;
    run_to(now + 200000);
    EXPECT_FALSE(nmi());
}

TEST_F(AciaTest, DamagedSnapshotModulesAreRefusedAndChangeNothing) {
    acia1_store(3, 14);
    acia1_store(2, 0x05);
    next_tick();
    acia1_store(0, 'Q');
    const std::string good = snapshot_file();
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t module = SNAPSHOT_FIRST_MODULE_OFFSET;
    const size_t data = module + SNAPSHOT_MODULE_HEADER_SIZE;
    ASSERT_EQ(bytes.size(), data + 10);

    acia1_reset();
    acia1_store(3, 0x1f);
    acia1_store(2, 0x02);
    const std::vector<BYTE> state = registers();
    log_capture log;
    auto patched = [&](size_t pos, BYTE value) {
        std::string b = bytes;
        b.replace(pos, 1, 1, static_cast<char>(value));
        return b;
    };
    auto refused = [&](const std::string &file, const std::string &why) {
        std::ofstream(dir.file("bad.zsn"), std::ios::binary) << file;
        EXPECT_LT(read_snapshot(dir.file("bad.zsn")), 0) << why;
        EXPECT_EQ(registers(), state) << why;
        EXPECT_FALSE(nmi()) << why;
    };
    for (size_t len = module; len < bytes.size(); len++) {
        refused(bytes.substr(0, len), "cut at " + std::to_string(len));
    }
    // The module's own size says it is shorter than its fields.
    for (BYTE size = SNAPSHOT_MODULE_HEADER_SIZE; size < SNAPSHOT_MODULE_HEADER_SIZE + 10; size++) {
        refused(patched(module + 18, size), "size " + std::to_string(size));
    }
    for (BYTE intx : {3, 4, 0x80, 0xff}) {
        refused(patched(data + 5, intx), "intx " + std::to_string(intx));
    }
    refused(patched(data + 9, 0x7f), "next tick half a minute away");
    refused(patched(module + 16, 2), "version 2");
    EXPECT_TRUE(log.contains("transmit state 3"));

    // The minor version does not matter.
    std::ofstream(dir.file("minor.zsn"), std::ios::binary) << patched(module + 17, 7);
    EXPECT_EQ(read_snapshot(dir.file("minor.zsn")), 0);
    EXPECT_TRUE(nmi());
}

// What the peer sends, the C64 reads whole and in order, polling the status register.
TEST_F(AciaTest, PeerDataArrivesWholeWhileTheC64Reads) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    std::mt19937 rng(6551);
    for (BYTE ctrl : {0x1f, 0x1e, 0x18, 0x16}) {
        acia1_reset();
        acia1_store(3, ctrl);
        acia1_store(2, 0x0b);
        std::string sent;
        for (int i = 0; i < 150; i++) {
            sent.push_back(static_cast<char>(rng()));
        }
        std::string got;
        size_t pos = 0;
        ASSERT_TRUE(wait_for([&] {
            if (pos < sent.size() && rng() % 3 == 0) {
                const size_t n = std::min<size_t>(1 + rng() % 50, sent.size() - pos);
                pty.write(sent.substr(pos, n));
                pos += n;
            }
            // The C64 looks at the status a few times per tick, sometimes less often.
            for (int i = 0; i < 20; i++) {
                run_to(maincpu_clk + 1 + rng() % 200);
                if (acia1_read(1) & ST_RX_FULL) {
                    got.push_back(static_cast<char>(acia1_read(0)));
                }
            }
            return got.size() >= sent.size();
        }));
        EXPECT_EQ(got, sent) << int(ctrl);
    }
}

TEST_F(AciaTest, PeerThatQuitsGivesItsBytesThenNothing) {
    ASSERT_EQ(resources_set_value_string("RsDevice1", "|printf OK"), 0);
    log_capture log;
    acia1_store(3, 15);
    acia1_store(2, 0x0b);
    std::string got;
    ASSERT_TRUE(wait_for([&] {
        next_tick();
        if (acia1_read(1) & ST_RX_FULL) {
            got.push_back(static_cast<char>(acia1_read(0)));
        }
        return got.size() >= 2;
    }));
    for (int i = 0; i < 1000; i++) {
        next_tick();
        EXPECT_EQ(acia1_read(1) & ST_RX_FULL, 0);
    }
    EXPECT_EQ(got, "OK");
    EXPECT_EQ(log.text(), "");
}

// Random register accesses (also read-modify-write ones) with a peer sending now and
// then: nothing leaves its tables (run under the sanitizers).
TEST_F(AciaTest, RandomRegisterAccessesStayInBounds) {
    pty_pair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(resources_set_value_string("RsDevice1", pty.slave().c_str()), 0);
    std::mt19937 rng(34);
    for (int step = 0; step < 20000; step++) {
        const WORD reg = static_cast<WORD>(0xde00 + rng() % 4);
        switch (rng() % 6) {
        case 0:
        case 1:
            maincpu_rmw_flag = rng() % 8 == 0;
            acia1_store(reg, static_cast<BYTE>(rng()));
            break;
        case 2:
            acia1_read(reg);
            break;
        case 3:
            if (rng() % 20 == 0) {
                pty.write(std::string(1 + rng() % 4, static_cast<char>(rng())));
            } else if (rng() % 50 == 0) {
                resources_set_value("Acia1Irq", static_cast<int>(rng() % 3));
            }
            break;
        default:
            run_to(maincpu_clk + rng() % 3000);
            break;
        }
    }
    maincpu_rmw_flag = 0;
}

} // namespace
