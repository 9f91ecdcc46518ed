// The value lexer: the extent of every kind of value, references in both
// forms, names with #xx escapes, and the string decoders.
#include "syntax/syntax.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Lexer, SkipValue)
{
    struct row {
        std::string s;
        int64_t want; // just past the value at 0, or -1
    } rows[] = {
        {"(a(b)c)x", 7},
        {"(a\\)b)x", 6},  // an escaped ')' does not close
        {"(a\\\\)b)", 5}, // an escaped backslash does not escape the ')'
        {"(never closed", -1},
        {"<414243>x", 8},
        {"<41", -1},
        {"/Name/Next", 5},
        {"/Na#20me x", 8}, // a '#' escape stays inside the name
        {"/ x", 1},        // the empty name
        {"/A(b)", 2},      // a delimiter ends a name
        {"<</A[1 2]/B<</C(>>)>>>>x", 23},
        {"<</A(]) /B [<<>>]>>", 19},
        {"<</A % >> in a comment\n/B 1>>", 29},
        {"<</A <3E3E> /B 1>>", 18}, // ">>" inside a hexadecimal string
        {"<</A 1 > /B 2>>", 15},    // a stray '>' is passed over
        {"<</A [1 2>>", -1},        // brackets and dictionaries share one depth
        {"[1 [2 [3]] 4]x", 13},
        {"[(a]b)]", 7},
        {"<</A 1", -1},
        {"12 0 R/X", 6}, // a reference is one value
        {"0 0 R x", 5},  // the strict form reads object 0 too
        {"12 0 Rx", 2},  // no reference: the number alone
        {"12 0R", 2},    // the strict form wants white space before R
        {"12 R", 2},
        {"-1.5e3 x", 6},
        {"true/", 4},
        {")", -1},
        {"]", -1},
        {" 1", -1},
        {"%c\n1", -1},
        {"", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(skip_value(r.s, 0), r.want);
    }
}

// The references of a value are found outside its strings, hexadecimal
// strings and comments, in the strict form only.
TEST(Lexer, CollectReferences)
{
    struct row {
        std::string s;
        std::vector<int64_t> want;
    } rows[] = {
        {"<</A 1 0 R/B[2 0 R 3 1 R]>>", {1, 2, 3}},
        {"<</Note(see 4 0 R)/A 5 0 R>>", {5}},
        {"<</Note(a\\) 6 0 R)>>", {}}, // an escaped paren does not end the string
        {"<</A 7 0 R % 8 0 R\n/B 9 0 R>>", {7, 9}},
        {"<</H <3 0 R>/A 10 0 R>>", {10}},
        {"<</A 12 R/B x1 0 R/C 0 0 R/D 13 0 Rx/E 14 0 R>>", {14}},
        {"<</Open (4 0 R", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        std::vector<int64_t> got;
        collect_refs(r.s, 0, got);
        EXPECT_EQ(got, r.want);
    }
    EXPECT_EQ(skip_text("(a(b)c) x", 0), 7);
    EXPECT_EQ(skip_text("% c\r\nx", 0), 3);
    EXPECT_EQ(skip_text("<<x", 0), 2);
    EXPECT_EQ(skip_text("<41>x", 0), 4);
    EXPECT_EQ(skip_text("<41", 0), 3);
}

// A reference found from its R is the one read_ref reads forward from where
// the runs before the R start: every string of up to six bytes of these
// kinds, from every start, with each R.
TEST(Lexer, ReferenceEndingAtReadsAsReadRef)
{
    auto model = [](std::string_view s, int64_t from, int64_t r) -> int64_t {
        int64_t p = r;
        auto run = [&](bool digits) {
            int64_t start = p;
            while (p > from && (digits ? is_digit(static_cast<unsigned char>(s[p - 1]))
                                       : is_pdf_ws(static_cast<unsigned char>(s[p - 1])))) {
                p--;
            }
            return p < start;
        };
        if (!run(false) || !run(true) || !run(false) || !run(true) ||
            (p > from && is_pdf_regular(static_cast<unsigned char>(s[p - 1])))) {
            return -1;
        }
        pdf_ref ref = read_ref(s, p);
        return ref.num > 0 && ref.end == r + 1 ? ref.num : -1;
    };
    const std::string alphabet = "10 R\nx/";
    std::string s;
    int64_t checked = 0;
    for (size_t len = 1; len <= 6; len++) {
        size_t total = 1;
        for (size_t k = 0; k < len; k++) {
            total *= alphabet.size();
        }
        for (size_t code = 0; code < total; code++) {
            s.clear();
            for (size_t k = 0, c = code; k < len; k++, c /= alphabet.size()) {
                s.push_back(alphabet[c % alphabet.size()]);
            }
            for (int64_t r = 0; r < ssize(s); r++) {
                if (s[static_cast<size_t>(r)] != 'R') {
                    continue;
                }
                for (int64_t from = 0; from <= r; from++) {
                    ASSERT_EQ(ref_ending_at(s, from, r), model(s, from, r))
                        << "\"" << s << "\" from " << from << " R at " << r;
                    checked++;
                }
            }
        }
    }
    EXPECT_GT(checked, 100000);
    EXPECT_EQ(ref_ending_at("99999999999999999999999 0 R", 0, 26), INT64_MAX);
    EXPECT_EQ(ref_ending_at("x 12 0 R", 3, 7), 2); // the number starts at from
    EXPECT_EQ(ref_ending_at("12 0 R", 0, 4), -1);  // no R there
    EXPECT_EQ(ref_ending_at("12 0 R", 6, 5), -1);  // before from
}

TEST(Lexer, ContainersNestWithoutRecursion)
{
    std::string deep(200000, '[');
    EXPECT_EQ(skip_value(deep, 0), -1);
    deep += std::string(200000, ']');
    EXPECT_EQ(skip_value(deep, 0), 400000);
}

TEST(Lexer, References)
{
    struct row {
        std::string s;
        ref_form form;
        int64_t num, gen, end;
    } rows[] = {
        {"12 0 R", ref_form::strict, 12, 0, 6},
        {"12\n3\rR>>", ref_form::strict, 12, 3, 6},
        {"12 0 R/Next", ref_form::strict, 12, 0, 6},
        {"12 0 Rx", ref_form::strict, -1, -1, -1},
        {"12 0 R.", ref_form::strict, -1, -1, -1}, // '.' is a regular byte
        {"12 0R", ref_form::strict, -1, -1, -1},
        {"12 R", ref_form::strict, -1, -1, -1},
        {"12 0 obj", ref_form::strict, -1, -1, -1},
        {" 12 0 R", ref_form::strict, -1, -1, -1},
        {"0 0 R", ref_form::strict, 0, 0, 5},
        {"99999999999999999999999 0 R", ref_form::strict, INT64_MAX, 0, 27},
        {" 12 0 R", ref_form::loose, 12, 0, 7},
        {"12 R", ref_form::loose, 12, 0, 4},
        {"12 0R", ref_form::loose, 12, 0, 5},
        {"12 0 R.", ref_form::loose, 12, 0, 6},
        {"12 0 Rx", ref_form::loose, -1, -1, -1},
        {"0 0 R", ref_form::loose, -1, -1, -1},
        {"12", ref_form::loose, -1, -1, -1},
        {"-12 0 R", ref_form::loose, -1, -1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s + (r.form == ref_form::loose ? " (loose)" : " (strict)"));
        pdf_ref got = read_ref(r.s, 0, r.form);
        EXPECT_EQ(got.num, r.num);
        if (r.num >= 0) {
            EXPECT_EQ(got.gen, r.gen);
            EXPECT_EQ(got.end, r.end);
        }
    }
    EXPECT_EQ(read_ref("1 0 R", -1, ref_form::loose).num, -1);
    EXPECT_EQ(read_ref("1 0 R", 5).num, -1);
}

TEST(Lexer, Names)
{
    struct row {
        std::string s;
        std::string_view name;
        bool is;
        int64_t end;
        std::string text;
    } rows[] = {
        {"/Metadata 4 0 R", "Metadata", true, 9, "Metadata"},
        {"/Meta#64ata 4 0 R", "Metadata", true, 11, "Metadata"},
        {"/Pag#65>>", "Page", true, 7, "Page"},
        {"/Page.x", "Page", false, 7, "Page.x"},
        {"/Pages", "Page", false, 6, "Pages"},
        {"/#52", "R", true, 4, "R"},
        {"/Draft#20One", "Draft One", true, 12, "Draft One"},
        {"/A#2", "A", true, 4, "A"}, // a '#' without two digits ends the text
        {"/", "", true, 1, ""},
        {"/Type/Page", "Type", true, 5, "Type"},
        {"/Caf\xE9 ", "Caf\xE9", true, 5, "Caf\xE9"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(name_is(r.s, 0, r.name), r.is);
        EXPECT_EQ(skip_name(r.s, 0), r.end);
        std::string scratch;
        EXPECT_EQ(read_name(r.s, 0, scratch), r.text);
        EXPECT_EQ(decode_pdf_name(r.s, 1), r.text);
    }
}

TEST(Lexer, Strings)
{
    struct row {
        std::string s;
        bool eol_as_lf;
        int64_t end;
        std::string bytes;
    } rows[] = {
        {"(a(b)c)", true, 7, "a(b)c"},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", true, 20, "\n\r\t\b\f()\\q"},
        {"(\\101\\7\\0618)", true, 13, "A\a18"},
        {"(\\777)", true, 6, "\xFF"},
        {"(a\\\nb\\\r\nc)", true, 10, "abc"}, // line continuations add nothing
        {"(a\r\nb\rc\nd)", true, 10, "a\nb\nc\nd"},
        {"(a\r\nb\rc\nd)", false, 10, "a\r\nb\rc\nd"},
        {"(open", true, -1, "open"},
        {"(open\\", true, -1, "open"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        std::string out;
        EXPECT_EQ(decode_literal(r.s, 0, out, r.eol_as_lf), r.end);
        EXPECT_EQ(out, r.bytes);
    }
    struct hex_row {
        std::string s;
        int64_t end;
        std::string bytes;
        bool stray;
    } hex_rows[] = {
        {"<414243>", 8, "ABC", false},   {"<41 42\n43>", 10, "ABC", false},
        {"<4142434>", 9, "ABC@", false}, // an odd last digit reads as followed by 0
        {"<41zz42>", 8, "AB", true},     {"<>", 2, "", false},
        {"<4142", -1, "AB", false},
    };
    for (const hex_row& r : hex_rows) {
        SCOPED_TRACE(r.s);
        std::string out;
        bool stray = false;
        EXPECT_EQ(decode_hex(r.s, 0, out, stray), r.end);
        EXPECT_EQ(out, r.bytes);
        EXPECT_EQ(stray, r.stray);
    }
}

} // namespace
