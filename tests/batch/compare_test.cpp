// The comparison of the Info fields of two files.
#include "folvex.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* ALL_SAME =
    R"({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords",)"
    R"("creator","producer","creation_date","mod_date"]})";

struct compare_case {
    const char* what;
    const char* info_a; // "" for a file without Info
    const char* info_b;
    const char* want;
};

TEST(CompareReport, Groups)
{
    const compare_case cases[] = {
        {"added, removed, changed", "/Title(A)/Author(Ann)", "/Title(B)/Producer(P)",
         R"({"added":{"producer":"P"},"removed":{"author":"Ann"},"changed":{"title":)"
         R"({"from":"A","to":"B"}},"same":["subject","keywords","creator","creation_date",)"
         R"("mod_date"]})"},
        {"no Info in either", "", "", ALL_SAME},
        {"case matters", "/Title(Report)", "/Title(report)",
         R"({"added":{},"removed":{},"changed":{"title":{"from":"Report","to":"report"}},)"
         R"("same":["author","subject","keywords","creator","producer","creation_date",)"
         R"("mod_date"]})"},
        // Dates are compared whole and shown in the XMP form.
        {"two times of one day differ", "/CreationDate(D:20230115090000)",
         "/CreationDate(D:20230115180000Z)",
         R"({"added":{},"removed":{},"changed":{"creation_date":{"from":"2023-01-15T09:00:00",)"
         R"("to":"2023-01-15T18:00:00Z"}},"same":["title","author","subject","keywords",)"
         R"("creator","producer","mod_date"]})"},
        {"one instant in two zones is the same", "/ModDate(D:20230115090000+01'00')",
         "/ModDate(D:20230115080000Z)", ALL_SAME},
        {"missing fields are their defaults", "/ModDate(D:2023)", "/ModDate(D:20230101000000)",
         ALL_SAME},
        {"a zone and none differ", "/ModDate(D:20230115090000)", "/ModDate(D:20230115090000Z)",
         R"({"added":{},"removed":{},"changed":{"mod_date":{"from":"2023-01-15T09:00:00",)"
         R"("to":"2023-01-15T09:00:00Z"}},"same":["title","author","subject","keywords",)"
         R"("creator","producer","creation_date"]})"},
        {"a date the reader does not take is its day", "/ModDate(D:20230115 at noon)",
         "/ModDate(D:20230115)",
         R"({"added":{},"removed":{},"changed":{},"same":["title","author","subject",)"
         R"("keywords","creator","producer","creation_date","mod_date"]})"},
        {"a date that does not normalise is empty", "/CreationDate(yesterday)",
         "/CreationDate(D:20230115)",
         R"({"added":{"creation_date":"2023-01-15"},"removed":{},"changed":{},"same":["title",)"
         R"("author","subject","keywords","creator","producer","mod_date"]})"},
        {"several of each in field order", "/Title(T)/Subject(S)/Creator(C)/Keywords(k)",
         "/Author(A)/Creator(D)/Producer(P)/Keywords(k)",
         R"({"added":{"author":"A","producer":"P"},"removed":{"title":"T","subject":"S"},)"
         R"("changed":{"creator":{"from":"C","to":"D"}},"same":["keywords","creation_date",)"
         R"("mod_date"]})"},
        {"one text in PDFDocEncoding and in UTF-16BE", "/Title(Caf\\351 \\200)",
         "/Title<FEFF00430061006600E9 0020 2022>", ALL_SAME},
        {"decoded texts are compared and shown", "/Title(\\200)/Author(\\351)",
         "/Title(\\201)/Author(\303\251)",
         R"({"added":{},"removed":{},"changed":{"title":{"from":")"
         "\xE2\x80\xA2"
         R"(","to":")"
         "\xE2\x80\xA0"
         R"("}},"same":["author","subject","keywords","creator","producer","creation_date",)"
         R"("mod_date"]})"},
        {"escapes", "/Title(q\"\\\\)", "",
         R"({"added":{},"removed":{"title":"q\"\\"},"changed":{},"same":["author","subject",)"
         R"("keywords","creator","producer","creation_date","mod_date"]})"},
    };
    fixture::temp_dir dir;
    for (const compare_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string a = dir.write("a.pdf", fixture::simple_pdf(1, c.info_a));
        std::string b = dir.write("b.pdf", fixture::simple_pdf(2, c.info_b));
        const char* json = folvex_compare(a.c_str(), b.c_str());
        ASSERT_NE(json, nullptr) << folvex_last_error();
        EXPECT_STREQ(json, c.want);
        EXPECT_STREQ(folvex_last_error(), "");
    }
}

TEST(CompareReport, FileWithItself)
{
    fixture::temp_dir dir;
    std::string a = dir.write("a.pdf", fixture::simple_pdf(1, "/Title(X)/Author(Y)"));
    const char* json = folvex_compare(a.c_str(), a.c_str());
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(json, ALL_SAME);
}

TEST(CompareReport, Errors)
{
    fixture::temp_dir dir;
    std::string good = dir.write("good.pdf", fixture::simple_pdf(1));
    std::string bad = dir.write("bad.pdf", "nothing");
    std::string missing = dir.path() + "/missing.pdf";
    EXPECT_EQ(folvex_compare(nullptr, good.c_str()), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_compare(good.c_str(), nullptr), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_compare(missing.c_str(), bad.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot open " + missing);
    EXPECT_EQ(folvex_compare(good.c_str(), bad.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "no PDF objects found — not a PDF: " + bad);
    fixture::pdf_builder eb;
    eb.obj(1, "<</Type/Catalog>>");
    eb.obj(2, "<</Filter/Standard/P -4>>");
    eb.xref_trailer("/Root 1 0 R/Encrypt 2 0 R");
    std::string enc = dir.write("enc.pdf", eb.bytes());
    EXPECT_EQ(folvex_compare(enc.c_str(), good.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "encrypted PDFs are not supported: " + enc);
}

} // namespace
