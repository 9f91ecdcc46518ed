// The one date reader: PDF and XMP forms, what each reads as, and when two
// dates name the same time.
#include "syntax/syntax.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Every row is read without naming a form, and what is read is written out both ways. The PDF text
// is filled up to the second, so "D:2023" becomes "D:20230101000000", and it drops a fraction. The
// XMP text keeps the precision of the input: "2023" stays "2023" and ".250" survives. Month 13 and
// hour 25 are refused, but 31 February is read, as the day is not held against the length of its
// month.
TEST(DateRead, Forms)
{
    struct row {
        std::string in, pdf, xmp; // "" when refused
    } rows[] = {
        {"D:20230115093000+01'00'", "D:20230115093000+01'00'", "2023-01-15T09:30:00+01:00"},
        {"D:20230115093000-05'30", "D:20230115093000-05'30'", "2023-01-15T09:30:00-05:30"},
        {"D:20230115093000+01", "D:20230115093000+01'00'", "2023-01-15T09:30:00+01:00"},
        {"D:20230115093000Z", "D:20230115093000Z", "2023-01-15T09:30:00Z"},
        {"D:20230115093000Z00'00'", "D:20230115093000Z", "2023-01-15T09:30:00Z"},
        {"D:20230115093000", "D:20230115093000", "2023-01-15T09:30:00"},
        {"20230115", "D:20230115000000", "2023-01-15"},
        {"D:2023", "D:20230101000000", "2023"},
        {"D:202301151", "", ""}, // a digit left over
        {"D:20231315", "", ""},
        {"D:20230115250000", "", ""},
        {"D:20230115093000Z01'00'", "", ""},
        {"D:20230115093000+01'00'x", "", ""},
        {"2023-01-15T09:30:00.250+01:00", "D:20230115093000+01'00'",
         "2023-01-15T09:30:00.250+01:00"},
        {"2023-01-15T09:30Z", "D:20230115093000Z", "2023-01-15T09:30Z"},
        {"2023-01-15T09:30:00", "D:20230115093000", "2023-01-15T09:30:00"},
        {"2023-01", "D:20230101000000", "2023-01"},
        {"2023-01-15T09", "", ""},
        {"2023-01-15T09:30:00+0100", "", ""},
        {"2023-01-15+01:00", "", ""},
        {"2023-01-15T09:30:00.Z", "", ""},
        {"2023-02-31", "D:20230231000000", "2023-02-31"},
        {"", "", ""},
        {"D:", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        std::optional<date_value> d = read_date(r.in);
        // An empty pdf column marks a refused input; a mismatch ends the test here, before the
        // texts are compared.
        ASSERT_EQ(d.has_value(), !r.pdf.empty());
        if (d) {
            EXPECT_EQ(pdf_date_text(*d), r.pdf);
            EXPECT_EQ(xmp_date_text(*d), r.xmp);
        }
    }
}

TEST(DateRead, SameDate)
{
    // Zoned dates compare as points in time: 00:30 on the 15th at +01:00 is 23:30 on the 14th in
    // UTC. A date without a zone differs from one with Z even when the digits agree, missing parts
    // count as the earliest value, and half a second is enough to differ.
    struct row {
        const char *a, *b;
        bool same;
    } rows[] = {
        {"D:20230115093000+01'00'", "2023-01-15T08:30:00Z", true},
        {"D:20230115003000+01'00'", "2023-01-14T23:30:00Z", true},
        {"D:20230115093000", "2023-01-15T09:30:00", true},
        {"D:20230115093000", "D:20230115093000Z", false},
        {"D:20230115093000Z", "D:20230115180000Z", false},
        {"D:2023", "2023-01-01T00:00:00", true},
        {"2023-01-15T09:30:00.5Z", "2023-01-15T09:30:00Z", false},
        {"2024-02-29T00:00:00Z", "2024-02-28T24:00:00Z", false}, // the second is refused
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.b);
        std::optional<date_value> a = read_date(r.a);
        std::optional<date_value> b = read_date(r.b);
        ASSERT_TRUE(a);
        // Only the second date may be refused, as with hour 24; the test of b then gives false
        // without reading an empty optional.
        EXPECT_EQ(b && same_date(*a, *b), r.same);
    }
}

} // namespace

namespace {

// A reader that knows which copy a date comes from takes that copy's form
// only.
TEST(DateRead, OneForm)
{
    // The year alone is valid in both forms. For the rest the punctuation decides: "20230115" is
    // PDF even without its "D:", while dashes make a date XMP.
    struct row {
        const char* in;
        date_form form;
        bool read;
    } rows[] = {
        {"D:20230115093000Z", date_form::pdf, true},
        {"20230115093000Z", date_form::pdf, true},
        {"2023", date_form::pdf, true},
        {"2023-01-15", date_form::pdf, false},
        {"2023-01-15T09:30:00Z", date_form::pdf, false},
        {"2023-01-15T09:30:00Z", date_form::xmp, true},
        {"2023", date_form::xmp, true},
        {"D:20230115093000Z", date_form::xmp, false},
        {"20230115", date_form::xmp, false},
        {"20230115", date_form::either, true},
        {"2023-01-15", date_form::either, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        // Only acceptance is checked here, since the texts produced are compared in Forms.
        EXPECT_EQ(read_date(r.in, r.form).has_value(), r.read);
    }
}

} // namespace
