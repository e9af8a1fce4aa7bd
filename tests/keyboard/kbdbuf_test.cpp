// The keyboard-buffer feeder: "-keybuf" text waits for the Kernal's start-up time, goes
// into the Kernal's buffer in chunks of its size, escapes, and the queue limit.

#include <gtest/gtest.h>

#include <string>

#include "c64/c64mem.h"
#include "c64io_testenv.h"
#include "cmdline.h"
#include "kbdbuf.h"
#include "mem.h"

namespace {

constexpr WORD BUF = 0x0277;
constexpr WORD COUNT = 0x00c6;
constexpr unsigned int KERNAL_CYCLES = 985248; // about one second of PAL time

// The CPU's view for these tests: plain RAM on every page, without the video chip.
BYTE plain_ram_read(WORD addr) {
    return mem_ram[addr];
}

void plain_ram_store(WORD addr, BYTE value) {
    mem_ram[addr] = value;
}

read_func_ptr_t plain_read_tab[0x101];
store_func_ptr_t plain_write_tab[0x101];

class KbdbufTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        c64io_test::ensure_maincpu_contexts();
        for (int i = 0; i <= 0x100; i++) {
            plain_read_tab[i] = plain_ram_read;
            plain_write_tab[i] = plain_ram_store;
        }
        _mem_read_tab_ptr = plain_read_tab;
        _mem_write_tab_ptr = plain_write_tab;
    }
    // The last text fed stays with the buffer until its shutdown.
    static void TearDownTestSuite() { kbdbuf_shutdown(); }
    void SetUp() override {
        maincpu_clk = 0;
        drain();
        mem_ram[COUNT] = 0;
        for (int i = 0; i < 10; i++) {
            mem_ram[BUF + i] = 0;
        }
    }
    // Empties the queue the way the Kernal would, by taking every chunk.
    static void drain() {
        kbdbuf_shutdown(); // forget the last text, which a new start would feed again
        kbdbuf_init(BUF, COUNT, 10, 1);
        maincpu_clk = 10;
        while (kbdbuf_num_queued() > 0) {
            mem_ram[COUNT] = 0;
            kbdbuf_flush();
        }
        mem_ram[COUNT] = 0;
        maincpu_clk = 0;
    }
    static std::string kernal_buffer() {
        std::string s;
        for (int i = 0; i < mem_ram[COUNT]; i++) {
            s.push_back(static_cast<char>(mem_ram[BUF + i]));
        }
        return s;
    }
};

TEST_F(KbdbufTest, CommandLineTextWaitsForTheKernal) {
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(kbdbuf_cmdline_options_init(), 0);
    char arg0[] = "zelm", arg1[] = "-keybuf", arg2[] = "RUN\\0d";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);

    maincpu_clk = 0;
    ASSERT_EQ(kbdbuf_init(BUF, COUNT, 10, KERNAL_CYCLES), 0);
    EXPECT_EQ(mem_ram[COUNT], 0);
    maincpu_clk = KERNAL_CYCLES - 1;
    kbdbuf_flush();
    EXPECT_EQ(mem_ram[COUNT], 0);
    EXPECT_EQ(kbdbuf_num_queued(), 4);

    maincpu_clk = KERNAL_CYCLES;
    kbdbuf_flush();
    EXPECT_EQ(mem_ram[COUNT], 4);
    EXPECT_EQ(mem_ram[BUF + 0], 0x52);
    EXPECT_EQ(mem_ram[BUF + 1], 0x55);
    EXPECT_EQ(mem_ram[BUF + 2], 0x4e);
    EXPECT_EQ(mem_ram[BUF + 3], 0x0d);
    EXPECT_EQ(kbdbuf_num_queued(), 0);
    kbdbuf_shutdown();
    cmdline_shutdown();
}

TEST_F(KbdbufTest, LongTextGoesInChunksOfTheBufferSize) {
    kbdbuf_init(BUF, COUNT, 10, 1);
    maincpu_clk = 100;
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXY"; // 25 bytes
    ASSERT_EQ(kbdbuf_feed(text.c_str()), 0);
    EXPECT_EQ(kernal_buffer(), "ABCDEFGHIJ");
    // While the Kernal has not taken the chunk, nothing more is written.
    kbdbuf_flush();
    EXPECT_EQ(kernal_buffer(), "ABCDEFGHIJ");
    mem_ram[COUNT] = 0;
    kbdbuf_flush();
    EXPECT_EQ(kernal_buffer(), "KLMNOPQRST");
    mem_ram[COUNT] = 0;
    kbdbuf_flush();
    EXPECT_EQ(kernal_buffer(), "UVWXY");
    EXPECT_EQ(kbdbuf_is_empty(), 0);
    mem_ram[COUNT] = 0;
    EXPECT_EQ(kbdbuf_is_empty(), 1);
    kbdbuf_flush();
    EXPECT_EQ(mem_ram[COUNT], 0);
}

// A refused feed is reported, one line for the whole text.
TEST_F(KbdbufTest, FeedThatOverflowsTheQueueIsRefusedWhole) {
    kbdbuf_init(BUF, COUNT, 10, KERNAL_CYCLES); // clock 0: nothing leaves the queue
    c64io_test::log_capture log;
    const std::string big(KBDBUF_QUEUE_SIZE - 5, 'x');
    ASSERT_EQ(kbdbuf_feed(big.c_str()), 0);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(kbdbuf_feed("123456"), -1);
    EXPECT_EQ(kbdbuf_num_queued(), KBDBUF_QUEUE_SIZE - 5);
    EXPECT_EQ(kbdbuf_feed("12345"), 0);
    EXPECT_EQ(kbdbuf_num_queued(), KBDBUF_QUEUE_SIZE);
    EXPECT_EQ(kbdbuf_feed("z"), -1);
    EXPECT_EQ(log.text(), "Keyboard buffer: no room for 6 more bytes (16379 of 16384 queued); not "
                          "typed.\n"
                          "Keyboard buffer: no room for 1 more bytes (16384 of 16384 queued); not "
                          "typed.\n");
}

TEST_F(KbdbufTest, TextWithEscapesIsCutToTheQueueSize) {
    kbdbuf_init(BUF, COUNT, 10, KERNAL_CYCLES);
    const std::string huge(KBDBUF_QUEUE_SIZE + 3000, 'y');
    {
        // The cut is reported once, not dropped in silence.
        c64io_test::log_capture log;
        ASSERT_EQ(kbdbuf_feed_string(huge.c_str()), 0);
        EXPECT_EQ(log.text(), "Keyboard buffer: text longer than 16384 characters; the "
                              "rest is not typed.\n");
    }
    EXPECT_EQ(kbdbuf_num_queued(), KBDBUF_QUEUE_SIZE);
    // An escape whose digits lie beyond the cut is copied as it stands.
    drain();
    kbdbuf_init(BUF, COUNT, 10, KERNAL_CYCLES);
    std::string edge(KBDBUF_QUEUE_SIZE - 2, 'z');
    edge += "\\41";
    ASSERT_EQ(kbdbuf_feed_string(edge.c_str()), 0);
    EXPECT_EQ(kbdbuf_num_queued(), KBDBUF_QUEUE_SIZE);
}

TEST_F(KbdbufTest, DisabledBufferRefusesFeeds) {
    kbdbuf_init(BUF, COUNT, 10, 0);
    EXPECT_EQ(kbdbuf_feed("A"), -1);
    EXPECT_EQ(kbdbuf_num_queued(), 0);
}

TEST_F(KbdbufTest, EscapesBecomeBytes) {
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"\\41\\42", "AB"}, {"\\4a\\4B", "JK"},
        {"A\\4", "A\\4"},   // backslash as second-to-last character
        {"AB\\", "AB\\"},   // backslash as last character
        {"\\zz1", "\\zz1"}, // not hexadecimal
        {"\\0d", "\r"},
    };
    kbdbuf_init(BUF, COUNT, 10, KERNAL_CYCLES);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        drain();
        kbdbuf_init(BUF, COUNT, 10, 1);
        maincpu_clk = 100;
        ASSERT_EQ(kbdbuf_feed_string(c.in), 0);
        EXPECT_EQ(kernal_buffer(), c.out);
    }
}

} // namespace
