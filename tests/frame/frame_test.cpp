// The error text, the byte buffer, JSON strings and the result slots.
#include "folvex.h"
#include "frame/frame.h"
#include "frame/test_knobs.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Frame, SetErrorCutsAt1023Bytes)
{
    std::string long_text(2000, 'x');
    set_error("%s", long_text.c_str());
    EXPECT_EQ(std::string(folvex_last_error()), long_text.substr(0, 1023));
    folvex_cleanup();
    EXPECT_STREQ(folvex_last_error(), "");
    set_error("cannot open %s", "a.pdf");
    EXPECT_EQ(folvex_init(), 1);
    EXPECT_STREQ(folvex_last_error(), "");
}

TEST(Frame, BufGrowsByDoublingAndStaysTerminated)
{
    buf b;
    buf_bytes(b, "", 0);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.data[0], 0);
    std::string big(BUF_FIRST_CAP - 1, 'a');
    buf_str(b, big);
    EXPECT_EQ(b.cap, BUF_FIRST_CAP);
    buf_str(b, "b");
    EXPECT_EQ(b.cap, 2 * BUF_FIRST_CAP);
    EXPECT_EQ(b.len, BUF_FIRST_CAP);
    EXPECT_EQ(b.data[b.len], 0);
    buf c;
    buf_str(c, std::string(5 * BUF_FIRST_CAP, 'z'));
    EXPECT_EQ(c.cap, 8 * BUF_FIRST_CAP);
}

// buf_int writes what "%ld" writes.
TEST(Frame, BufIntWritesDecimal)
{
    for (int64_t v : {int64_t{0}, int64_t{7}, int64_t{-1}, int64_t{1234567890123}, int64_t{-42},
                      INT64_MAX, INT64_MIN}) {
        buf b;
        buf_int(b, v);
        buf f;
        buf_fmt(f, "%ld", static_cast<long>(v));
        EXPECT_EQ(b.view(), f.view());
    }
}

TEST(Frame, BufThatCannotGrowStaysEmpty)
{
    buf b;
    buf_str(b, "abc");
    g_knobs.alloc_fail_countdown = 1; // the growth fails
    buf_str(b, std::string(2 * BUF_FIRST_CAP, 'x'));
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
    // Later appends are dropped too: half a text never passes for a whole one.
    buf_str(b, "tail");
    EXPECT_EQ(b.len, 0u);
}

TEST(Frame, JsonStringEscapes)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"", "\"\""},
        {std::string("A\x01\"\\\n/\xC3\xA9", 8), "\"A\\u0001\\\"\\\\\\n/\xC3\xA9\""},
        {"\b\t\f\r\x1f\x7f", "\"\\b\\t\\f\\r\\u001f\x7f\""},
        {std::string("ab\0cd", 5), "\"ab\""}, // the text ends at NUL
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        buf b;
        json_str_append(b, r.in);
        EXPECT_EQ(std::string(b.view()), r.want);
    }
}

TEST(Frame, Utf8SequenceLength)
{
    struct row {
        std::string s;
        size_t at, want;
    } rows[] = {
        {"a", 0, 1},
        {"\x7F", 0, 1},
        {"\xC2\x80", 0, 2},
        {"\xDF\xBF", 0, 2},
        {"\xC0\x80", 0, 0}, // overlong
        {"\xC1\xBF", 0, 0}, // overlong
        {"\xE0\xA0\x80", 0, 3},
        {"\xE0\x9F\xBF", 0, 0}, // overlong
        {"\xED\x9F\xBF", 0, 3},
        {"\xED\xA0\x80", 0, 0}, // a surrogate
        {"\xEF\xBF\xBF", 0, 3},
        {"\xF0\x90\x80\x80", 0, 4},
        {"\xF0\x8F\xBF\xBF", 0, 0}, // overlong
        {"\xF4\x8F\xBF\xBF", 0, 4},
        {"\xF4\x90\x80\x80", 0, 0}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        {"\x80", 0, 0},     // a continuation byte without a lead
        {"\xE2\x82", 0, 0}, // cut short
        {"\xE2\x82x", 0, 0},
        {"\xF0\x90\x80", 0, 0},
        {"x\xC3\xA9", 1, 2},
        {"x", 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.s));
        EXPECT_EQ(utf8_len_at(r.s, r.at), r.want);
    }
}

// Each byte outside a well-formed sequence becomes U+FFFD; well-formed
// sequences pass unchanged.
TEST(Frame, JsonStringReplacesStrayBytes)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct row {
        std::string in, want;
    } rows[] = {
        {"Caf\xE9", "Caf" + fffd},
        {"\xE9\xE9", fffd + fffd},
        {"\xE2\x82"
         "x",
         fffd + fffd + "x"},
        {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + fffd + fffd},
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x80\"\x01", fffd + "\\\"\\u0001"},
        {std::string("\xFF\0\xFF", 3), fffd}, // the text still ends at NUL
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.in));
        buf b;
        json_str_append(b, r.in);
        EXPECT_EQ(std::string(b.view()), "\"" + r.want + "\"");
    }
}

TEST(Frame, ResultSlotsAndErrorsOfTheInfoReport)
{
    fixture::temp_dir dir;
    std::string good = dir.write("good.pdf", fixture::simple_pdf(1, "/Title(A)"));
    std::string other = dir.write("other.pdf", fixture::simple_pdf(1, "/Title(B)"));
    const char* first = folvex_read(good.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(folvex_last_error(), "");
    std::string first_text = first;
    const char* second = folvex_read(other.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(std::string(second), first_text);
    EXPECT_EQ(folvex_read((dir.path() + "/missing.pdf").c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot open " + dir.path() + "/missing.pdf");
    EXPECT_EQ(folvex_read(nullptr), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
}

TEST(Frame, ExportsOfLaterWorkFailCleanly)
{
    // Every export answers with its failure result and a message, never a crash.
    const char* none = nullptr;
    EXPECT_EQ(folvex_batch_read(nullptr, &none), 0);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_batch_read("/tmp", nullptr), 0);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_compare(nullptr, "x"), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
}

} // namespace
