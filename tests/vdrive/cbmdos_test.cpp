// The CBM DOS helpers: OPEN names parsed into name, mode, type and record
// length, wildcard matching, and the error and type texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cbmdos.h"
#include "lib.h"

namespace {

// One OPEN name with its expected parse. The fields from file onwards are compared only when
// result is 0; for a refused name they are placeholders.
struct parse_case_s {
    std::string name;
    unsigned int secondary;
    unsigned int result;
    const char *file;
    unsigned int readmode;
    unsigned int filetype;
    unsigned int recordlength;
};

TEST(Cbmdos, ParsesOpenNames) {
    // The channel fills in what the name omits: 1 means writing a PRG, while 3 with ",W" gives a
    // SEQ. Channel 0 reads even when the name says W. A record length is one raw byte, so 'd' is
    // 100 and a comma is a valid 44, but 1 and 255 give error 51.
    const parse_case_s cases[] = {
        {"0:NAME,P,R", 2, 0, "NAME", CBMDOS_FAM_READ, CBMDOS_FT_PRG, 0},
        {"NAME", 1, 0, "NAME", CBMDOS_FAM_WRITE, CBMDOS_FT_PRG, 0},
        {"NAME,W", 3, 0, "NAME", CBMDOS_FAM_WRITE, CBMDOS_FT_SEQ, 0},
        {"NAME,S,W", 0, 0, "NAME", CBMDOS_FAM_READ, CBMDOS_FT_SEQ, 0},
        {"NAME,U,A", 5, 0, "NAME", CBMDOS_FAM_APPEND, CBMDOS_FT_USR, 0},
        {"@0:FILE,S,W", 2, 0, "FILE", CBMDOS_FAM_WRITE, CBMDOS_FT_SEQ, 0},
        {"DATA,L,d", 2, 0, "DATA", CBMDOS_FAM_READ, CBMDOS_FT_REL, 100},
        {std::string("DATA,L,") + ',', 2, 0, "DATA", CBMDOS_FAM_READ, CBMDOS_FT_REL, ','},
        {"DATA,L", 2, 0, "DATA", CBMDOS_FAM_READ, CBMDOS_FT_REL, 0},
        {"$", 0, 0, "", CBMDOS_FAM_READ, 0, 0},
        {"$0:AB*", 0, 0, "AB*", CBMDOS_FAM_READ, 0, 0},
        {"NAME,X", 2, 0, "NAME", CBMDOS_FAM_READ, 0, 0},
        {"NAME,L,", 2, 31, nullptr, 0, 0, 0},
        {std::string("NAME,L,") + '\x01', 2, 51, nullptr, 0, 0, 0},
        {std::string("NAME,L,") + '\xff', 2, 51, nullptr, 0, 0, 0},
        {"NAME,", 2, 31, nullptr, 0, 0, 0},
        {"NAME,A,X", 2, 31, nullptr, 0, 0, 0},
    };
    for (const parse_case_s &c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed first, so that a refused name can be seen to leave parsecmd null.
        cbmdos_cmd_parse_t p{};
        p.cmd = reinterpret_cast<const BYTE *>(c.name.data());
        // The length comes from the string's size, not from a terminator, because names may hold
        // arbitrary length bytes.
        p.cmdlength = static_cast<unsigned int>(c.name.size());
        p.secondary = c.secondary;
        EXPECT_EQ(cbmdos_command_parse(&p), c.result);
        if (c.result == 0) {
            ASSERT_NE(p.parsecmd, nullptr);
            EXPECT_STREQ(p.parsecmd, c.file);
            EXPECT_EQ(p.parselength, std::strlen(c.file));
            EXPECT_EQ(p.readmode, c.readmode);
            EXPECT_EQ(p.filetype, c.filetype);
            EXPECT_EQ(p.recordlength, c.recordlength);
        } else {
            EXPECT_EQ(p.parsecmd, nullptr);
        }
        // The parsed name belongs to the caller and is released once per case; after a refusal
        // this runs with a null pointer.
        lib_free(p.parsecmd);
    }
    cbmdos_cmd_parse_t empty{};
    EXPECT_EQ(cbmdos_command_parse(&empty), 34u);
}

TEST(Cbmdos, WildcardsMatchPaddedNames) {
    // Builds a directory slot and copies its 16 name bytes before freeing it. The length is
    // explicit because the name field is not a C string.
    auto pad = [](const char *s) {
        BYTE *slot = cbmdos_dir_slot_create(s, static_cast<unsigned int>(std::strlen(s)));
        std::string out(reinterpret_cast<char *>(slot), 16);
        lib_free(slot);
        return out;
    };
    // The compare gets two bare pointers and no lengths, so both sides must be full 16-byte names;
    // the local strings keep them alive during the call.
    auto match = [&](const char *pattern, const char *name) {
        const std::string p = pad(pattern);
        const std::string n = pad(name);
        return cbmdos_parse_wildcard_compare(reinterpret_cast<const BYTE *>(p.data()),
                                             reinterpret_cast<const BYTE *>(n.data()));
    };
    EXPECT_EQ(match("*", "ANY"), 1u);
    EXPECT_EQ(match("AB*", "ABC"), 1u);
    EXPECT_EQ(match("AB*", "XBC"), 0u);
    EXPECT_EQ(match("A?C", "ABC"), 1u);
    // A question mark stands for one character only. At the fourth position the pattern has
    // padding and the name has D, so they differ.
    EXPECT_EQ(match("A?C", "ABCD"), 0u);
    EXPECT_EQ(match("ABC", "ABC"), 1u);
    EXPECT_EQ(match("ABC", "AB"), 0u);
    // The pattern's 17th letter is cut off when it is padded, which leaves two equal names.
    EXPECT_EQ(match("ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"), 1u);
    EXPECT_EQ(pad("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(cbmdos_parse_wildcard_check("AB*", 3), 1u);
    // With length 2 the check stops before the question mark and finds no wildcard.
    EXPECT_EQ(cbmdos_parse_wildcard_check("AB?", 2), 0u);
}

TEST(Cbmdos, TextsOfCodesAndTypes) {
    // The leading space is part of the text, which is why the error channel reads "00, OK,00,00".
    EXPECT_STREQ(cbmdos_errortext(0), " OK");
    EXPECT_STREQ(cbmdos_errortext(73), "VIRTUAL DRIVE EMULATION V2.2");
    EXPECT_STREQ(cbmdos_errortext(50), "RECORD NOT RESENT");
    EXPECT_STREQ(cbmdos_errortext(39), "SYNTAX ERROR");
    EXPECT_STREQ(cbmdos_errortext(99), "UNKNOWN ERROR NUMBER");
    EXPECT_STREQ(cbmdos_filetype_get(4), "REL");
    EXPECT_STREQ(cbmdos_filetype_get(5), "CBM");
    // An unknown type gives null, whereas an unknown error number gives a fallback text, so
    // callers must test this result before using it.
    EXPECT_EQ(cbmdos_filetype_get(6), nullptr);
}

} // namespace
