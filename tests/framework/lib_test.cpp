// The allocation helpers and the program's own formatter.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "lib.h"

namespace {

// Goes through the va_list entry so the formats the host's checker would
// reject (such as %f) can be shown.
std::string fmt(const char *format, ...) {
    // The list is read by a single call and ended right after it. The formatted text is a heap
    // block that has to be copied before lib_free.
    va_list ap;
    va_start(ap, format);
    char *s = lib_mvsprintf(format, ap);
    va_end(ap);
    std::string r(s);
    lib_free(s);
    return r;
}

} // namespace

// "%hd" keeps the low 16 bits and then applies the sign: 0x12345678 becomes 0x5678 = 22136, and
// 0xffff becomes -1. A negative "*" width means left-justified, so -4 pads "1" to four columns on
// the right. In "%-05d" the minus cancels the zero padding.
TEST(LibFormat, IntegerConversions) {
    struct {
        std::string got;
        const char *want;
    } cases[] = {
        {fmt("%5d", -42), "  -42"},
        {fmt("%-5d|", 7), "7    |"},
        {fmt("%05x", 255), "000ff"},
        {fmt("%#x", 255), "0xff"},
        {fmt("%#X", 255), "0XFF"},
        {fmt("%#o", 8), "010"},
        {fmt("%u", 4294967295u), "4294967295"},
        {fmt("%d", (int)0x80000000), "-2147483648"},
        {fmt("%+d % d", 5, 5), "+5  5"},
        {fmt("%.3d", 7), "007"},
        {fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
        {fmt("%*d", -4, 1), "1   "},
        {fmt("%-05d|", 3), "3    |"},
        {fmt("%hd", 0x12345678), "22136"},
        {fmt("%hd", 0xffff), "-1"},
        {fmt("%hx", 0x12345678), "5678"},
        {fmt("%ld", 12L), "12"},
        {fmt("$%04X", 0xfffc), "$FFFC"},
        {fmt("%i", 0), "0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

// A NULL string prints a marker instead of being read, and a precision cuts a string, so "%.2s" of
// "abc" gives "ab".
TEST(LibFormat, StringsCharactersAndOddDirectives) {
    EXPECT_EQ(fmt("%s", (const char *)NULL), "<NULL>");
    EXPECT_EQ(fmt("[%5s][%-5s][%.2s]", "ab", "ab", "abc"), "[   ab][ab   ][ab]");
    EXPECT_EQ(fmt("[%3c][%-3c]", 'x', 'y'), "[  x][y  ]");
    EXPECT_EQ(fmt("100%%"), "100%");
    // No floating point: the directive is copied, no argument is taken.
    EXPECT_EQ(fmt("%f %d", 9), "%f 9");
    // Width and precision are lost when the directive is copied. The following "%s" gets "x",
    // which shows that "%f" consumed nothing.
    EXPECT_EQ(fmt("%5.2f|%s", "x"), "%f|x");
    EXPECT_EQ(fmt("end %"), "end %");
    EXPECT_EQ(fmt("%p", (void *)0x1234), "00001234");
}

// One directive alone produces 5000 characters, so the buffer has to grow within a single
// conversion. The variadic entry lib_msprintf is checked as well.
TEST(LibFormat, LongOutputGrowsTheBuffer) {
    std::string big(5000, 'q');
    std::string out = fmt("<%s>", big.c_str());
    EXPECT_EQ(out, "<" + big + ">");
    char *s = lib_msprintf("%d-%s", 12, "ab");
    EXPECT_STREQ(s, "12-ab");
    lib_free(s);
}

// Growing a block keeps its contents, freeing NULL is allowed, and lib_calloc hands out zeroed
// memory.
TEST(LibAlloc, AllocationHelpers) {
    char *s = lib_stralloc("hello");
    EXPECT_STREQ(s, "hello");
    s = static_cast<char *>(lib_realloc(s, 100));
    EXPECT_STREQ(s, "hello");
    lib_free(s);
    lib_free(NULL);
    int *z = static_cast<int *>(lib_calloc(8, sizeof(int)));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(z[i], 0);
    }
    lib_free(z);
}

// These helpers do not return NULL on failure; they exit, which is why callers need no check. Each
// call runs in a child process because the exit would end the test runner.
TEST(LibAllocDeathTest, FailureEndsTheProgramWithStatus255) {
    EXPECT_EXIT(lib_stralloc(NULL), testing::ExitedWithCode(255), "");
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer stops such a request itself before malloc answers.
    EXPECT_EXIT(lib_malloc(static_cast<size_t>(-1) / 2), testing::ExitedWithCode(255), "");
#endif
}
