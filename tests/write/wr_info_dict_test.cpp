// Info dictionary texts: carried-over entries, new values as PDF strings,
// and the date forms the writers accept.
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "write/write.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

const std::string NOW = wr::FIXED_PDF_DATE;

std::string
escaped(std::string_view text)
{
    buf b;
    pdf_escape_literal(b, text);
    return std::string(b.view());
}

// A loaded one-page document whose Info dictionary holds entries.
class info_doc {
public:
    explicit info_doc(std::string_view entries)
    {
        std::string in = dir_.write("in.pdf", fixture::simple_pdf(1, entries));
        EXPECT_EQ(doc_load_ex(in.c_str(), d_, 0), 0) << error_text();
    }
    const doc&
    get() const
    {
        return d_;
    }

private:
    fixture::temp_dir dir_;
    doc d_;
};

std::string
dict_for(std::string_view entries, const char* title, const char* author = nullptr,
         const char* subject = nullptr, const char* keywords = nullptr)
{
    info_doc d(entries);
    buf b = build_info_dict(d.get(), title, author, subject, keywords);
    return std::string(b.view());
}

TEST(WriteInfoDict, NormalizeWriteDate)
{
    struct row {
        const char* in;
        const char* want; // nullptr: refused
    } rows[] = {
        {"2024-01-15", "D:20240115000000Z"},
        {"2024-01-15 08:05", "D:20240115080500Z"},
        {"2024-01-15T10:30:00", "D:20240115103000Z"},
        {"2024-01-15t10:30:15Z", "D:20240115103015Z"},
        {"2024-01-15T10", "D:20240115000000Z"},
        {"2024-01-15X10:30", "D:20240115000000Z"},
        {"  2024-01-15", "D:20240115000000Z"},
        {"2024-01-15T23:59:60", "D:20240115235960Z"},
        {"2024-02-31", "D:20240231000000Z"},
        {"20240115", "D:20240115000000Z"},
        {"2024011508", "D:20240115080000Z"},
        {"20240115103045", "D:20240115103045Z"},
        {"D:20240115103000+01'00'", "D:20240115103000+01'00'"},
        {"D:20240115103000Z", "D:20240115103000Z"},
        {"D:20240115103000+01'00' and a long tail", "D:20240115103000+01'00' and a l"},
        {"D:2024", nullptr},
        {"D:2024011510300x", nullptr},
        {"2024-13-01", nullptr},
        {"0999-01-01", nullptr},
        {"10000-01-01", nullptr},
        {"2024-00-10", nullptr},
        {"2024-01-00", nullptr},
        {"2024-01-32", nullptr},
        {"2024-01-15T24:00", nullptr},
        {"2024-01-15T-1:00", nullptr},
        {"2024-01-15T10:60", nullptr},
        {"2024-01-15T10:30:61", nullptr},
        {"2024-1-5", nullptr},
        {"15/01/2024", nullptr},
        {"2024", nullptr},
        {"", nullptr},
        {"99999999999999999999-01-01", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        char out[32] = "untouched";
        int rc = normalize_write_date(r.in, out);
        if (r.want) {
            EXPECT_EQ(rc, 0);
            EXPECT_STREQ(out, r.want);
        } else {
            EXPECT_NE(rc, 0);
        }
    }
    char out[32];
    EXPECT_NE(normalize_write_date(nullptr, out), 0);
}

TEST(WriteInfoDict, TodayDates)
{
    char pdf[32];
    char xmp[32];
    {
        wr::fixed_clock clock;
        today_pdf_date(pdf);
        today_xmp_date(xmp);
        EXPECT_STREQ(pdf, "D:20240115103000Z");
        EXPECT_STREQ(xmp, "2024-01-15T10:30:00Z");
    }
    {
        // A time whose year has more than four digits cannot be written.
        wr::fixed_clock clock(int64_t{400000} * 366 * 86400);
        today_pdf_date(pdf);
        today_xmp_date(xmp);
        EXPECT_STREQ(pdf, "D:20260101000000Z");
        EXPECT_STREQ(xmp, "2026-01-01T00:00:00Z");
    }
    today_pdf_date(pdf);
    EXPECT_EQ(std::strlen(pdf), 17u);
}

TEST(WriteInfoDict, EscapeLiteral)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"a(b)\\c", "(a\\(b\\)\\\\c)"},
        {"\x07", "(\\007)"},
        {"\x01\x1f", "(\\001\\037)"},
        {"tab\tcr\rlf\n", "(tab\tcr\rlf\n)"},
        {"", "()"},
        {"plain ASCII ~\x7f", "(plain ASCII ~\x7f)"},
        // Valid UTF-8 beyond ASCII becomes UTF-16BE.
        {"Caf\xC3\xA9", "<FEFF00430061006600E9>"},
        {"\xE2\x82\xAC", "<FEFF20AC>"},
        {"\xF0\x9F\x98\x80!", "<FEFFD83DDE000021>"},
        {"(\xC3\xA9)", "<FEFF002800E90029>"},
        // Anything else stays bytes.
        {"\xE9t\xE9", "(\xE9t\xE9)"},
        {"\xC0\xAF", "(\xC0\xAF)"},
        {"\xED\xA0\x80", "(\xED\xA0\x80)"},
        {"\xF4\x90\x80\x80", "(\xF4\x90\x80\x80)"},
        {"\xC3", "(\xC3)"},
        {"\xE2\x82", "(\xE2\x82)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(escaped(r.in), r.want);
    }
}

TEST(WriteInfoDict, ValueEnds)
{
    struct row {
        std::string in;
        int64_t want;
    } rows[] = {
        {"(a(b)c) x", 7},
        {"(a\\)b) x", 6},
        {"<</A(>>)/B<</C 1>>>> x", 20},
        {"<</A <ab>>> x", 11},
        {"<4142> x", 6},
        {"[1 [2] (])] x", 11},
        {"/Name#20x rest", 9},
        {"/N/M", 2},
        {"12 0 R/x", 6},
        {"12 0\nR>>", 6},
        {"12 0 Rx", 2},
        {"12 0", 2},
        {"12 x", 2},
        {"-1.5 ", 4},
        {"+3", 2},
        {".5", 2},
        {"1.0 0 R", 3},
        {"true/x", 4},
        {"null", 4},
        {"+", -1},
        {".", -1},
        {")", -1},
        {"/", -1},
        {"(unclosed", -1},
        {"[ 1 2", -1},
        {"<</A 1", -1},
        {"<ab", -1},
        {"]", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(find_value_end(r.in, 0, ssize(r.in)), r.want);
    }
    EXPECT_EQ(find_value_end("(abc)", 0, 3), -1);
    EXPECT_EQ(find_value_end("abc", 3, 3), -1);
}

TEST(WriteInfoDict, CollectKnownEntries)
{
    std::string s = "<</Title (Report)/Producer(P) /ModDate(D:1)/Foo 5 0 R/Author 3 0 R"
                    "/Subject<</Nested 1>>/Keywords [(a) (b)]/Creator/Name>>";
    info_slots slots;
    info_collect(s, ssize(s), 0, slots);
    const char* want[8] = {"/Title (Report)",
                           "/Author 3 0 R",
                           "/Subject<</Nested 1>>",
                           "/Keywords [(a) (b)]",
                           "/Creator/Name",
                           "/Producer(P)",
                           nullptr,
                           "/ModDate(D:1)"};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots.slot[i].present, want[i] != nullptr);
        EXPECT_EQ(slots.slot[i].bytes, want[i] ? want[i] : "");
    }
    // Values that cannot be delimited leave their slot empty.
    std::string bad = "<</Title (open/Author>>";
    info_collect(bad, ssize(bad), 0, slots);
    EXPECT_FALSE(slots.slot[0].present);
    EXPECT_FALSE(slots.slot[1].present);
}

TEST(WriteInfoDict, CollectOtherEntries)
{
    std::string s = "<</Title(T)/Trapped/False %c\n/Foo 5 0 R/Bar<</X(>>)>>/Title2(x)"
                    "/Arr[(a]b)]/Title#20x(v)/ModDate(D:1)/Empty()>>";
    // "/Title#20x" is the key "Title x", not one of the eight.
    std::vector<std::string> want = {"/Trapped/False", "/Foo 5 0 R",  "/Bar<</X(>>)>>",
                                     "/Title2(x)",     "/Arr[(a]b)]", "/Title#20x(v)",
                                     "/Empty()"};
    EXPECT_EQ(info_collect_other(s, ssize(s), 0), want);
    std::string cut = "<</A 1/B (unclosed>>";
    EXPECT_EQ(info_collect_other(cut, ssize(cut), 0), std::vector<std::string>{"/A 1"});
    EXPECT_TRUE(info_collect_other("[1 2]", 5, 0).empty());
}

TEST(WriteInfoDict, BuildInfoDict)
{
    wr::fixed_clock clock;
    const std::string dates = " /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>";
    struct row {
        std::string entries;
        const char* fields[4];
        std::string want;
    } rows[] = {
        // An old Title, Producer and ModDate with a new Author.
        {"/Title (Report)/Producer (P)/ModDate (D:19990101)",
         {nullptr, "Ann", nullptr, nullptr},
         "<< /Title (Report) /Author (Ann) /Producer (P)" + dates},
        // Only keywords on a file with Title and Producer.
        {"/Title(T)/Producer(P)",
         {nullptr, nullptr, nullptr, "k1, k2"},
         "<< /Title(T) /Keywords (k1, k2) /Producer(P)" + dates},
        // An empty title, an old hex title kept and an old keywords array.
        {"/Title <FEFF0041>/Keywords [(a) (b)]",
         {nullptr, nullptr, "", nullptr},
         "<< /Title <FEFF0041> /Subject () /Keywords [(a) (b)]" + dates},
        // A kept CreationDate; every other entry follows in its order.
        {"/Trapped /True/Title(x)/CreationDate(D:2001)/Custom (c)/Ref 9 0 R",
         {"y", nullptr, nullptr, nullptr},
         "<< /Title (y) /CreationDate(D:2001) /ModDate (" + NOW +
             ") /Trapped /True /Custom (c) /Ref 9 0 R>>"},
        // No values at all: the refresh.
        {"/Creator (C)/Author (A)",
         {nullptr, nullptr, nullptr, nullptr},
         "<< /Author (A) /Creator (C)" + dates},
        {"",
         {"\xC3\xA9t\xC3\xA9", nullptr, nullptr, nullptr},
         "<< /Title <FEFF00E9007400E9>" + dates},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.entries);
        EXPECT_EQ(dict_for(r.entries, r.fields[0], r.fields[1], r.fields[2], r.fields[3]), r.want);
    }
}

TEST(WriteInfoDict, BuildFullDict)
{
    wr::fixed_clock clock;
    struct row {
        std::string entries;
        std::vector<const char*> values;
        std::string want;
    } rows[] = {
        {"/Producer (Old)/ModDate (D:19990101000000Z)/Extra 1",
         {nullptr, nullptr, nullptr, nullptr, nullptr, "New"},
         "<< /Producer (New) /CreationDate (" + NOW + ") /ModDate (D:19990101000000Z) /Extra 1>>"},
        {"",
         {"T", "A", "S", "K", "C", "P", "2024-01-15", "20230102"},
         "<< /Title (T) /Author (A) /Subject (S) /Keywords (K) /Creator (C) /Producer (P)"
         " /CreationDate (D:20240115000000Z) /ModDate (D:20230102000000Z)>>"},
        {"/Title (x)", {""}, "<< /Title () /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>"},
        {"",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "15/01/2024"},
         "(refused) bad date for CreationDate: 15/01/2024"},
        {"",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""},
         "(refused) bad date for ModDate: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.entries);
        const char* values[8] = {};
        for (size_t i = 0; i < r.values.size(); i++) {
            values[i] = r.values[i];
        }
        info_doc d(r.entries);
        std::optional<buf> b = build_info_full(d.get(), values);
        std::string got = b ? std::string(b->view()) : "(refused) " + std::string(error_text());
        EXPECT_EQ(got, r.want);
    }
}

} // namespace
