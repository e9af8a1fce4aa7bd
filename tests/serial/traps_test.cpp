// The Kernal serial traps and the command layer behind them, driven byte by
// byte as the Kernal sends them, against a recording device on a bus unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib.h"
#include "maincpu.h"
#include "mem.h"
#include "mos6510.h"
#include "serial.h"

namespace {

// One callback from the serial layer to the recorder. The data field carries the byte of a put or
// the name of an open and stays empty for the others.
struct call_s {
    std::string op;
    unsigned int channel;
    std::string data;
};

// Both attached units append here in order of arrival, so a test clears the list after its
// preparations to see just the calls that follow.
std::vector<call_s> calls;
int open_result = 0;
std::string read_data;
size_t read_pos = 0;

int rec_get(struct vdrive_s *, BYTE *data, unsigned int channel) {
    calls.push_back({"get", channel, ""});
    if (read_pos >= read_data.size()) {
        *data = 0x0d;
        return 0x42;
    }
    *data = static_cast<BYTE>(read_data[read_pos++]);
    return read_pos == read_data.size() ? 0x40 : 0;
}
int rec_put(struct vdrive_s *, BYTE data, unsigned int channel) {
    calls.push_back({"put", channel, std::string(1, static_cast<char>(data))});
    return 0;
}
int rec_open(struct vdrive_s *, const BYTE *name, unsigned int length, unsigned int channel) {
    calls.push_back({"open", channel,
                     name != nullptr ? std::string(reinterpret_cast<const char *>(name), length)
                                     : std::string("<null>")});
    return open_result;
}
int rec_close(struct vdrive_s *, unsigned int channel) {
    calls.push_back({"close", channel, ""});
    return 0;
}
void rec_flush(struct vdrive_s *, unsigned int channel) {
    calls.push_back({"flush", channel, ""});
}
void rec_listen(struct vdrive_s *, unsigned int channel) {
    calls.push_back({"listen", channel, ""});
}

class SerialTraps : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_bus_init();
        serial_iec_bus_init();
        serial_trap_init(0xa4);
        serial_trap_truedrive_set(0);
        // Unit 4 counts as a printer in the true-drive test. Unit 9 stays unattached, which the
        // missing-unit test relies on.
        for (unsigned int unit : {4u, 12u}) {
            machine_bus_device_attach(unit, "Recorder", rec_get, rec_put, rec_open, rec_close,
                                      rec_flush, rec_listen);
        }
        calls.clear();
        open_result = 0;
        read_data.clear();
        read_pos = 0;
        mem_ram[0x90] = 0;
    }
    void TearDown() override {
        serial_shutdown();
    }

    // One byte under ATN; returns what the trap reports.
    static int atn(BYTE b) {
        mem_ram[0x95] = b;
        // Both flags start set, so that finding them clear afterwards proves that the trap cleared
        // them.
        maincpu_regs.p = P_CARRY | P_INTERRUPT;
        return serial_trap_attention();
    }
    static void send(BYTE b) {
        mem_ram[0x95] = b;
        EXPECT_EQ(serial_trap_send(), 1);
    }
    static void send(const std::string &s) {
        for (char c : s) {
            send(static_cast<BYTE>(c));
        }
    }
    // Sends LISTEN, OPEN, the name and UNLISTEN: unit 12 with channel 2 gives 0x2c, 0xf2, the name
    // bytes and 0x3f. The channel has to fit in the low four bits.
    static void open_file(BYTE unit, BYTE channel, const std::string &name) {
        atn(static_cast<BYTE>(0x20 | unit));
        atn(static_cast<BYTE>(0xf0 | channel));
        send(name);
        atn(0x3f);
    }
};

TEST_F(SerialTraps, OpenGathersTheNameUntilUnlistenThenFlushes) {
    open_file(12, 2, "FILE");
    // Two calls in total show that the name bytes were gathered and did not reach put.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "open");
    EXPECT_EQ(calls[0].channel, 2u);
    EXPECT_EQ(calls[0].data, "FILE");
    EXPECT_EQ(calls[1].op, "flush");
    EXPECT_EQ(mem_ram[0x90], 0);
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), 0);
}

TEST_F(SerialTraps, DataOnAnOpenChannelGoesToPutAndUnlistenEndsTheRecord) {
    open_file(12, 1, "OUT");
    calls.clear();
    // 0x2c is LISTEN for unit 12, and 0x61 selects channel 1 for data, in contrast to the 0xf1 of
    // an OPEN.
    atn(0x2c);
    atn(0x61);
    send("AB");
    atn(0x3f);
    std::vector<std::string> ops;
    for (const call_s &c : calls) {
        ops.push_back(c.op + (c.data.empty() ? "" : ":" + c.data));
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"flush", "listen", "put:A", "put:B", "listen"}));
}

TEST_F(SerialTraps, CommandChannelRunsAtUnlisten) {
    open_file(12, 15, "");
    calls.clear();
    atn(0x2c);
    atn(0x6f);
    send("I");
    atn(0x3f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "flush");
    EXPECT_EQ(calls.back().channel, 15u);
}

TEST_F(SerialTraps, LongNamesAreCutTo255Bytes) {
    // The helper expects 1 for each of the 300 bytes, so the trap must still accept the 45 surplus
    // ones although they are dropped.
    open_file(12, 3, std::string(300, 'N'));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].data, std::string(255, 'N'));
}

TEST_F(SerialTraps, FailedOpenClosesTheChannelAndReportsTheStatus) {
    open_result = 2;
    open_file(12, 2, "NOPE");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].op, "close");
    EXPECT_EQ(mem_ram[0x90] & 0x02, 0x02);
    calls.clear();
    serial_traps_reset();
    EXPECT_TRUE(calls.empty()); // the channel is closed already
}

TEST_F(SerialTraps, TalkReadsUntilEndOfFileIntoTheZeroPageCell) {
    open_file(12, 0, "$");
    read_data = "HI";
    atn(0x4c);
    atn(0x60);
    std::string got;
    while ((mem_ram[0x90] & 0x40) == 0 && got.size() < 10) {
        ASSERT_EQ(serial_trap_receive(), 1);
        got.push_back(static_cast<char>(mem_ram[0xa4]));
        EXPECT_EQ(maincpu_regs.a, mem_ram[0xa4]);
    }
    EXPECT_EQ(got, "HI");
    atn(0x5f);
    atn(0x2c);
    // Cleared after LISTEN, so that the one call left is the close made by 0xe0 itself, without
    // waiting for an UNLISTEN.
    calls.clear();
    atn(0xe0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "close");
    EXPECT_EQ(calls[0].channel, 0u);
}

TEST_F(SerialTraps, MissingUnitSetsDeviceNotPresent) {
    atn(0x29);
    EXPECT_EQ(mem_ram[0x90] & 0x80, 0x80);
    mem_ram[0x90] = 0;
    atn(0x61);
    send('X');
    EXPECT_EQ(mem_ram[0x90], 0x83);
    mem_ram[0x90] = 0;
    atn(0x49);
    atn(0x61);
    serial_trap_receive();
    EXPECT_EQ(mem_ram[0x90] & 0x80, 0x80);
}

TEST_F(SerialTraps, ResetClosesOpenChannels) {
    open_file(12, 2, "FILE");
    open_file(12, 3, "MORE");
    calls.clear();
    serial_traps_reset();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "close");
    EXPECT_EQ(calls[0].channel, 2u);
    EXPECT_EQ(calls[1].channel, 3u);
    calls.clear();
    serial_traps_reset();
    EXPECT_TRUE(calls.empty());
}

TEST_F(SerialTraps, TrueDriveLeavesAllButThePrintersToTheKernal) {
    serial_trap_truedrive_set(1);
    EXPECT_EQ(atn(0x24), 1); // printer 4 is served
    EXPECT_EQ(atn(0x67), 1);
    EXPECT_EQ(atn(0x28), 0); // drive 8 is not; its bytes follow the last served unit
    EXPECT_EQ(atn(0x3f), 1);
    EXPECT_EQ(atn(0x2c), 0);
    // A refused LISTEN leaves the last served unit alone, so the printer still answers for the
    // ready trap.
    EXPECT_EQ(serial_trap_ready(), 1);
    serial_trap_truedrive_set(0);
    EXPECT_EQ(atn(0x2c), 1);
    // Switched on in mid-conversation: unit 12 was the last one served, so its data bytes now go
    // back to the Kernal too.
    serial_trap_truedrive_set(1);
    EXPECT_EQ(serial_trap_send(), 0);
    EXPECT_EQ(serial_trap_receive(), 0);
    EXPECT_EQ(serial_trap_ready(), 0);
}

TEST_F(SerialTraps, LibraryDirectoryReadsUntilTheStatus) {
    read_data = "AB";
    BYTE *buf = nullptr;
    ASSERT_EQ(serial_iec_lib_directory(12, "$", &buf), 2);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(buf[1], 'B');
    lib_free(buf);
    // Plain channel numbers are no OPEN or CLOSE bytes: nothing was opened or closed.
    for (const call_s &c : calls) {
        EXPECT_NE(c.op, "open");
        EXPECT_NE(c.op, "close");
    }
    EXPECT_EQ(serial_realdevice_enable(), -1);
}

TEST_F(SerialTraps, RandomBusBytesStayInsideTheTable) {
    std::uint32_t seed = 12345;
    // The fixed seed repeats the same sequence in each run. Unsigned arithmetic wraps at 32 bits,
    // and the byte comes from bits 16 to 23 because the low bits of such a generator repeat after
    // short periods.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<BYTE>(seed >> 16);
    };
    for (int i = 0; i < 20000; i++) {
        const BYTE b = next();
        switch (next() % 3) {
        case 0:
            atn(b);
            break;
        case 1:
            // The trap is called directly since the send helper would demand a return of 1, which
            // random input cannot promise.
            mem_ram[0x95] = b;
            serial_trap_send();
            break;
        default:
            serial_trap_receive();
            break;
        }
    }
    serial_traps_reset();
    // No result is compared: the test passes if the traps get through the random bytes and the
    // reset without a crash.
    SUCCEED();
}

} // namespace
