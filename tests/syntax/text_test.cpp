// Text strings: UTF-16BE, UTF-8 with and without a mark, PDFDocEncoding.
#include "syntax/syntax.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

std::string
utf8_of(uint32_t cp)
{
    std::string s;
    append_utf8(s, cp);
    return s;
}

TEST(TextStrings, Decoding)
{
    struct row {
        const char* what;
        std::string in, want;
    } rows[] = {
        {"ASCII", "plain", "plain"},
        {"UTF-16BE", "\xFE\xFF\x00\x41\x00\x42"s, "AB"},
        {"UTF-16BE beyond ASCII", "\xFE\xFF\x00\x43\x00\x61\x00\x66\x00\xE9"s, "Caf\xC3\xA9"},
        {"a surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"an unpaired high surrogate", "\xFE\xFF\xD8\x3D\x00\x41"s,
         "\xEF\xBF\xBD"
         "A"},
        {"an unpaired low surrogate", "\xFE\xFF\xDE\x00"s, "\xEF\xBF\xBD"},
        {"a lone last byte", "\xFE\xFF\x00\x41\x42"s, "A\xEF\xBF\xBD"},
        {"U+0000 ends the text", "\xFE\xFF\x00\x41\x00\x00\x00\x42"s, "A"},
        {"only the mark", "\xFE\xFF"s, ""},
        {"UTF-8 with a mark", "\xEF\xBB\xBFUTF-8 \xC3\xA9", "UTF-8 \xC3\xA9"},
        {"a stray byte after the mark", "\xEF\xBB\xBF\xC3\xA9\xE9", "\xC3\xA9\xEF\xBF\xBD"},
        {"UTF-8 without a mark", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"PDFDocEncoding", "Caf\xE9 \x80 \xA0", "Caf\xC3\xA9 \xE2\x80\xA2 \xE2\x82\xAC"},
        {"one bad byte makes the whole text PDFDocEncoding", "\xC3\xA9\xE9",
         "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"an overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xE2\x82\xAC\xE2\x80\xA2"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xE2\x80\x99\xE2\x80\xA2\xE2\x80\xA2"},
        {"a cut sequence", "\xE2\x82", "\xC3\xA2\xE2\x80\xA1"},
        {"NUL ends the text", "ab\0cd"s, "ab"},
        {"NUL before a stray byte", "\xC3\xA9\0\xE9"s, "\xC3\xA9"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(decode_text_string(r.in), r.want);
    }
}

// Every row where PDFDocEncoding departs from Latin-1, and a few where it
// does not. A leading 0xFF (never part of UTF-8) makes each text
// PDFDocEncoding; it stands for U+00FF.
TEST(TextStrings, PdfDocEncodingTable)
{
    struct row {
        unsigned char byte;
        uint32_t cp;
    } rows[] = {
        {0x01, 0x0001}, {0x09, 0x0009}, {0x17, 0x0017}, {0x18, 0x02D8}, {0x19, 0x02C7},
        {0x1A, 0x02C6}, {0x1B, 0x02D9}, {0x1C, 0x02DD}, {0x1D, 0x02DB}, {0x1E, 0x02DA},
        {0x1F, 0x02DC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0xFFFD},
        {0x80, 0x2022}, {0x81, 0x2020}, {0x82, 0x2021}, {0x83, 0x2026}, {0x84, 0x2014},
        {0x85, 0x2013}, {0x86, 0x0192}, {0x87, 0x2044}, {0x88, 0x2039}, {0x89, 0x203A},
        {0x8A, 0x2212}, {0x8B, 0x2030}, {0x8C, 0x201E}, {0x8D, 0x201C}, {0x8E, 0x201D},
        {0x8F, 0x2018}, {0x90, 0x2019}, {0x91, 0x201A}, {0x92, 0x2122}, {0x93, 0xFB01},
        {0x94, 0xFB02}, {0x95, 0x0141}, {0x96, 0x0152}, {0x97, 0x0160}, {0x98, 0x0178},
        {0x99, 0x017D}, {0x9A, 0x0131}, {0x9B, 0x0142}, {0x9C, 0x0153}, {0x9D, 0x0161},
        {0x9E, 0x017E}, {0x9F, 0xFFFD}, {0xA0, 0x20AC}, {0xA1, 0x00A1}, {0xAC, 0x00AC},
        {0xAD, 0xFFFD}, {0xAE, 0x00AE}, {0xE9, 0x00E9}, {0xFC, 0x00FC}, {0xFF, 0x00FF},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{r.byte});
        std::string in = "\xFF"s + static_cast<char>(r.byte);
        EXPECT_EQ(decode_text_string(in), utf8_of(0xFF) + utf8_of(r.cp));
    }
}

// Valid UTF-8 stays as it is, also where its bytes would mean something
// else in PDFDocEncoding (0x18..0x1F are ASCII controls in UTF-8).
TEST(TextStrings, ValidUtf8IsKept)
{
    for (const std::string& s :
         {"\x18\x1F"s, "\xC2\x80"s, "\xDF\xBF"s, "\xE0\xA0\x80"s, "\xED\x9F\xBF"s, "\xEE\x80\x80"s,
          "\xEF\xBF\xBF"s, "\xF0\x90\x80\x80"s, "\xF4\x8F\xBF\xBF"s}) {
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(decode_text_string(s), s);
    }
}

} // namespace
