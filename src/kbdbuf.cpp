// The keyboard-buffer feeder: a ring of queued text handed to the Kernal's keyboard
// buffer in chunks, once the Kernal has started and has emptied its buffer.

#include "kbdbuf.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "cmdline.h"
#include "lib.h"
#include "log.h"
#include "maincpu.h"
#include "mem.h"

namespace {

// Text enters a ring of bytes and leaves it in chunks written straight into emulated memory. Every
// feed ends in a flush, and each flush hands over at most one chunk, so longer text needs
// kbdbuf_flush called again and again. Text from the command line arrives before the buffer
// addresses are known, so it is decoded and kept until kbdbuf_init feeds it.
std::array<BYTE, KBDBUF_QUEUE_SIZE> queue;
int head_idx = 0;
int num_pending = 0;

int buffer_location = 0;
int num_pending_location = 0;
int buffer_size = 0;
CLOCK kernal_init_cycles = 0;
int kbd_buf_enabled = 0;

char *kbd_buf_string = nullptr;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "\xx" with two hexadecimal digits becomes that byte; everything else is copied.
void kbd_buf_parse_string(const char *string) {
    // Decoding never lengthens the text, so input cut at the queue size still fits an empty queue.
    const size_t len = strnlen(string, KBDBUF_QUEUE_SIZE);
    if (string[len] != '\0') {
        log_warning(LOG_DEFAULT,
                    "Keyboard buffer: text longer than %d characters; the rest is not typed.",
                    KBDBUF_QUEUE_SIZE);
    }
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; i++) {
        // Both digits must lie inside the text; a backslash too near the end is copied as it is.
        if (string[i] == '\\' && i + 2 < len) {
            const int hi = hex_digit(string[i + 1]);
            const int lo = hex_digit(string[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "\0d", hi is 0 and lo is 13, giving byte 13.
                out.push_back(static_cast<char>((hi << 4) | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(string[i]);
    }
    lib_free(kbd_buf_string);
    kbd_buf_string = static_cast<char *>(lib_malloc(out.size() + 1));
    memcpy(kbd_buf_string, out.data(), out.size());
    kbd_buf_string[out.size()] = '\0';
}

// Takes all the bytes or none: returns -1 while the feeder is disabled or when they don't all fit.
int kbdbuf_feed_bytes(const BYTE *bytes, size_t num) {
    if (!kbd_buf_enabled) {
        return -1;
    }
    if (static_cast<size_t>(num_pending) + num > static_cast<size_t>(KBDBUF_QUEUE_SIZE)) {
        log_warning(LOG_DEFAULT,
                    "Keyboard buffer: no room for %lu more bytes (%d of %d queued); not typed.",
                    static_cast<unsigned long>(num), num_pending, KBDBUF_QUEUE_SIZE);
        return -1;
    }
    for (size_t i = 0; i < num; i++) {
        // The write position wraps: with head_idx 16380 and 10 bytes pending, the next byte lands
        // at 16390 % 16384 = 6.
        queue[static_cast<size_t>(head_idx + num_pending) % KBDBUF_QUEUE_SIZE] = bytes[i];
        num_pending++;
    }
    kbdbuf_flush();
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-keybuf", CALL_FUNCTION, 1, kdb_buf_feed_cmdline, nullptr, nullptr, 0, "<string>",
     "Put the specified string into the keyboard buffer (\\xx: the byte of the two "
     "hexadecimal digits xx, e.g. \\0d for RETURN)"},
    CMDLINE_LIST_END};

} // namespace

int kbdbuf_init(int location, int plocation, int size, unsigned int mincycles) {
    buffer_location = location;
    num_pending_location = plocation;
    buffer_size = size;
    kernal_init_cycles = mincycles;
    // A mincycles of 0 turns the feeder off, and feeds then return -1.
    kbd_buf_enabled = (mincycles != 0) ? 1 : 0;
    if (kbd_buf_string != nullptr) {
        kbdbuf_feed(kbd_buf_string);
    }
    return 0;
}

void kbdbuf_shutdown(void) {
    lib_free(kbd_buf_string);
    kbd_buf_string = nullptr;
}

int kbdbuf_cmdline_options_init(void) {
    return cmdline_register_options(cmdline_options);
}

int kbdbuf_feed(const char *string) {
    if (string == nullptr) {
        return -1;
    }
    return kbdbuf_feed_bytes(reinterpret_cast<const BYTE *>(string), strlen(string));
}

// The decoded text also replaces the string kept for kbdbuf_init, so a later init would feed this
// one.
int kbdbuf_feed_string(const char *string) {
    if (string == nullptr) {
        return -1;
    }
    kbd_buf_parse_string(string);
    return kbdbuf_feed(kbd_buf_string);
}

void kbdbuf_flush(void) {
    // The count in memory is read last, only once there is something to type and the start-up
    // cycles have passed.
    if (!kbd_buf_enabled || num_pending == 0 || maincpu_clk < kernal_init_cycles ||
        !kbdbuf_is_empty()) {
        return;
    }
    // With 25 bytes queued and a buffer_size of 10, successive chunks are 10, 10 and 5.
    const int n = num_pending < buffer_size ? num_pending : buffer_size;
    for (int i = 0; i < n; i++) {
        mem_store(static_cast<WORD>(buffer_location + i), queue[static_cast<size_t>(head_idx)]);
        head_idx = (head_idx + 1) % KBDBUF_QUEUE_SIZE;
    }
    // This non-zero count blocks further chunks until it reads 0 again.
    mem_store(static_cast<WORD>(num_pending_location), static_cast<BYTE>(n));
    num_pending -= n;
}

int kbdbuf_is_empty(void) {
    return mem_read(static_cast<WORD>(num_pending_location)) == 0 ? 1 : 0;
}

int kbdbuf_num_queued(void) {
    return num_pending;
}

// Only stores the text, since the feeder refuses bytes until kbdbuf_init has enabled it.
int kdb_buf_feed_cmdline(const char *param, void *extra_param) {
    (void)extra_param;
    if (param == nullptr) {
        return -1;
    }
    kbd_buf_parse_string(param);
    return 0;
}
