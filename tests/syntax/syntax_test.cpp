// Keyword, key and dictionary searches; numbers, references and names.
#include "syntax/syntax.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

TEST(Syntax, SkipWhitespace)
{
    EXPECT_EQ(skip_ws("\x0b x", 0), 0); // VT is not PDF whitespace
    EXPECT_EQ(skip_ws("\0\t\n\f\r x"s, 0), 6);
    EXPECT_EQ(skip_ws("   ", 0), 3);
}

TEST(Syntax, SkipWhitespaceAndComments)
{
    struct row {
        std::string s;
        int64_t pos;
        int64_t want;
    } rows[] = {
        {"  <<", 0, 2},
        {"  % entry point\n<<", 0, 16},
        {"% a\r% b\r\n  <<", 0, 11},
        {"%%EOF", 0, 5}, // a comment to the end
        {"% x\n%", 0, 5},
        {"<< % not skipped inside", 0, 0},
        {"\x0b% x\n<<", 0, 0}, // VT is no white space
        {" x", -3, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(skip_ws_comments(r.s, r.pos), r.want);
        comment_memo memo;
        EXPECT_EQ(skip_ws_comments(r.s, r.pos, &memo), r.want);
    }
    // A remembered comment line serves a later start on the same line.
    std::string line = "1 0 obj %2 0 obj %3 0 obj\n<<";
    comment_memo memo;
    EXPECT_EQ(skip_ws_comments(line, 7, &memo), 26);
    EXPECT_EQ(memo.from, 8);
    EXPECT_EQ(memo.end, 25);
    EXPECT_EQ(skip_ws_comments(line, 16, &memo), 26);
    EXPECT_EQ(memo.from, 8);
    EXPECT_EQ(skip_ws_comments(line, 26, &memo), 26);
}

TEST(Syntax, ObjectHeaderValue)
{
    struct row {
        std::string s;
        int64_t want;
    } rows[] = {
        {"1 0 obj <<", 8},
        {"1 0 obj  % entry point\n<<", 23},
        {"1 0 obj%c\r\n%d\n42", 14},
        {"1 0 obj % only a comment", 24},
        {"1 0 objx", -1},
        {"1 0 R", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(skip_obj_header(r.s, 0), r.want);
    }
}

TEST(Syntax, FindKeyword)
{
    struct row {
        std::string s;
        int64_t from;
        const char* kw;
        int64_t want;
    } rows[] = {
        {"trailer<<>>", 0, "trailer", 0}, {"x trailer", 0, "trailer", 2},
        {"startxref 12", 0, "xref", -1},  {"1 0 obj<<", 0, "obj", 4},
        {"endobj obj", 0, "obj", 7},      {"1 0 obj", -5, "obj", 4},
        {"objx obj", 0, "obj", 5},        {"obj", 1, "obj", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(find_kw(r.s, r.from, r.kw), r.want);
    }
    // As a token of its own, a keyword has white space or a delimiter, not
    // the '/' of a name, on either side.
    struct token_row {
        std::string s;
        int64_t alnum, token;
    } token_rows[] = {
        {"/X_endobj endobj", 3, 10},
        {"/endobj endobj", 1, 8},
        {"endobj.", 0, -1},
        {">>endobj", 2, 2},
        {")endobj%", 1, 1},
        {"\x80"
         "endobj",
         1, -1},
        {"endobj", 0, 0},
        {"(a)endobj[", 3, 3},
    };
    for (const token_row& r : token_rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(find_kw(r.s, 0, "endobj"), r.alnum);
        EXPECT_EQ(find_kw(r.s, 0, "endobj", kw_bound::token), r.token);
    }
    EXPECT_FALSE(kw_at("streams", 0, "stream"));
    EXPECT_TRUE(kw_at("stream\r\n", 0, "stream"));
    EXPECT_FALSE(kw_at("stream", -1, "stream"));
    EXPECT_FALSE(kw_at("strea", 0, "stream"));
}

TEST(Syntax, FindName)
{
    std::string s = "<</N 3/NM 5>>";
    EXPECT_EQ(find_name(s, 0, ssize(s), "N"), 2);
    EXPECT_EQ(find_name(s, 3, ssize(s), "N"), -1);
    std::string t = "<</Type /Font /Subtype /Type1>>";
    EXPECT_EQ(find_name(t, 0, ssize(t), "Type"), 2);
    EXPECT_EQ(find_name(t, 3, ssize(t), "Type"), -1);
    std::string u = "<</Length";
    EXPECT_EQ(find_name(u, 0, ssize(u), "Length"), 2);
    EXPECT_EQ(find_name("/Lengthx", 0, 7, "Length"), 0); // ends at the bound
    EXPECT_EQ(find_name("/Length#20 5", 0, 12, "Length"), 0);
    EXPECT_EQ(find_name("/Length", 0, 6, "Length"), -1);
}

TEST(Syntax, FindTopLevelType)
{
    struct row {
        std::string s;
        int64_t want;
    } rows[] = {
        {"<</A<</Type/X>>/Type/Y>>", 15}, // the nested /Type is at depth 2
        {"<</A<<>>/Type/Y>>", 8},
        {"<</X(a\\)/Type)/Type/Page>>", 14},
        {"<</X 1 % /Type\n/Type/Page>>", 15},
        {"xx <</Type/Page>>", 5},
        {"<</A<</B<</Type/X>>>>>>", -1},
        {"<</A<1/Type>/Type/P>>", 12},
        {"<</Types 1>>", -1},
        {"<</A (unclosed /Type", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(find_name_top(r.s, 0, ssize(r.s)), r.want);
    }
}

TEST(Syntax, DictionaryClose)
{
    std::string s = "<< /A << /B 1 >> /C (>>) >>";
    EXPECT_EQ(find_dict_close(s, 0, ssize(s)), 25);
    EXPECT_EQ(find_dict_close("<<ab>>", 0, 6), 4);
    // A hexadecimal string ends at its '>', a comment at its line end: a
    // ">>" that follows the string, not one inside the comment, closes.
    EXPECT_EQ(find_dict_close("<< <ab>> >>", 0, 11), 9);
    EXPECT_EQ(find_dict_close("<</A <AB>>>", 0, 11), 9);
    EXPECT_EQ(find_dict_close("<</A 1 % >>\n>>", 0, 14), 12);
    EXPECT_EQ(find_dict_close("<</A 1 % >>", 0, 11), -1);
    EXPECT_EQ(find_dict_close("<</A (%) >>", 0, 11), 9);
    EXPECT_EQ(find_dict_close("<</A <%> >>", 0, 11), 9);
    EXPECT_EQ(dict_stream_kw("<</ID <AB>>>stream\nabc", 0), 12);
    EXPECT_EQ(find_dict_close("<< /A 1", 0, 7), -1);
    EXPECT_EQ(find_dict_close("<< (a", 0, 5), -1);
    EXPECT_EQ(find_dict_close("<<>", 0, 3), -1);
    std::string t = "<</Length 3>>\r\nstream\r\nabc";
    EXPECT_EQ(dict_stream_kw(t, 0), 15);
    EXPECT_EQ(dict_stream_kw("<</A 1>> endobj", 0), -1);
    EXPECT_EQ(dict_stream_kw("<</A 1 endobj", 0), -1);
    EXPECT_EQ(dict_stream_kw("<</A 1>> streams", 0), -1);
}

TEST(Syntax, ParseIntegers)
{
    struct row {
        std::string s;
        int64_t want, pos_after;
    } rows[] = {
        {"  42 0 R", 42, 4},
        {"-7", -7, 2},
        {"- 7", -1, 0},
        {"+7", -1, 0},
        {"0", 0, 1},
        {"", -1, 0},
        {"  ", -1, 0},
        {"-", -1, 0},
        {"99999999999999999999999999999999999999 ", INT_SATURATED, 38},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        int64_t pos = 0;
        EXPECT_EQ(parse_int_at(r.s, pos), r.want);
        EXPECT_EQ(pos, r.pos_after);
    }
    struct adv_row {
        std::string s;
        int64_t want, pos_after;
    } adv[] = {
        {"x", -1, 1}, {"R", -1, 0}, {"+12 ", 12, 3}, {"  ", -1, 2}, {"-", -1, 1}, {"7", 7, 1},
    };
    for (const adv_row& r : adv) {
        SCOPED_TRACE(r.s);
        int64_t pos = 0;
        EXPECT_EQ(read_int_adv(r.s, pos), r.want);
        EXPECT_EQ(pos, r.pos_after);
    }
}

TEST(Syntax, References)
{
    struct row {
        const char* s;
        int64_t want;
    } rows[] = {
        {"12 0 R", 12},  {"12 R", 12},     {"12 0 R>>", 12}, {"0 0 R", -1},
        {"12 0 Rx", -1}, {"12 0 obj", -1}, {"12", -1},       {"12 0", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(parse_ref_at(r.s, 0), r.want);
    }
}

TEST(Syntax, NamesAndTypes)
{
    std::string s = "<</Type\r\n/Page>>";
    EXPECT_EQ(value_start_after(s, 0, "Type"), 9);
    EXPECT_EQ(value_start_after(s, 0, "Kids"), -1);
    struct row {
        std::string_view s;
        std::string_view want;
    };
    // A name runs to white space or a delimiter; '#' with two hexadecimal
    // digits is one byte, without them it ends the name.
    const row rows[] = {
        {"A#20B", "A B"},
        {"AB#2", "AB"},
        {" ", ""},
        {"Times,Bold", "Times,Bold"},
        {"A.B", "A.B"},
        {"A;B*C'D\"E@!", "A;B*C'D\"E@!"},
        {"AB#20C,D>>", "AB C,D"},
        {{"A#00B", 5}, {"A\0B", 3}},
        {{"A\0B", 3}, "A"},
        {"A\tB", "A"},
        {"Page/Parent", "Page"},
        {"F(x)", "F"},
        {"F)", "F"},
        {"F<</A 1>>", "F"},
        {"F[1]", "F"},
        {"F]", "F"},
        {"F{", "F"},
        {"F}", "F"},
        {"F%c", "F"},
        {"F\x80\xFF", "F\x80\xFF"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(decode_pdf_name(r.s, 0), r.want);
    }
    EXPECT_EQ(dict_type_name("<</Type /Font>>", 0), "Font");
    EXPECT_EQ(dict_type_name("<</Type 5>>", 0), std::nullopt);
    EXPECT_EQ(dict_subtype_name("<</Subtype/Image>>", 0), "Image");
    EXPECT_EQ(dict_subtype_name("<</Type/X>>", 0), std::nullopt);
}

} // namespace
