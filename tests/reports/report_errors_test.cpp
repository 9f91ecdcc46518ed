// The failures every read-only report shares: argument, loader and buffer
// errors, with their exact texts, and the result slots.
#include "frame/frame.h"
#include "frame/test_knobs.h"
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

struct named_report {
    const char* name;
    const char* (*fn)(const char*);
};

constexpr named_report REPORTS[] = {
    {"fonts", folvex_fonts},       {"images", folvex_images},   {"bookmarks", folvex_bookmarks},
    {"security", folvex_security}, {"analyze", folvex_analyze}, {"labels", folvex_page_labels},
};

TEST(ReportErrors, LoaderMessages)
{
    fixture::temp_dir dir;
    std::string missing = dir.path() + "/missing.pdf";
    std::string empty = dir.write("empty.pdf", "");
    std::string text = dir.write("text.pdf", "just some text, no objects");
    std::string encrypted =
        dir.write("enc.pdf", report_fixture::document("", {""}, {{10, "<</Filter/Standard/P -4>>"}},
                                                      "/Encrypt 10 0 R"));
    for (const named_report& r : REPORTS) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.fn(nullptr), nullptr);
        EXPECT_STREQ(folvex_last_error(), "NULL path argument");
        EXPECT_EQ(r.fn(missing.c_str()), nullptr);
        EXPECT_EQ(std::string(folvex_last_error()), "cannot open " + missing);
        EXPECT_EQ(r.fn(empty.c_str()), nullptr);
        EXPECT_EQ(std::string(folvex_last_error()), "empty input file: " + empty);
        EXPECT_EQ(r.fn(text.c_str()), nullptr);
        EXPECT_EQ(std::string(folvex_last_error()), "no PDF objects found — not a PDF: " + text);
        const char* json = r.fn(encrypted.c_str());
        if (r.fn == folvex_security) {
            ASSERT_NE(json, nullptr);
            EXPECT_STREQ(folvex_last_error(), "");
        } else {
            EXPECT_EQ(json, nullptr);
            EXPECT_EQ(std::string(folvex_last_error()),
                      "encrypted PDFs are not supported: " + encrypted);
        }
    }
}

TEST(ReportErrors, SuccessClearsErrorAndSlotLivesUntilNextCall)
{
    fixture::temp_dir dir;
    std::string good = dir.write("good.pdf", fixture::simple_pdf(1));
    std::string missing = dir.path() + "/missing.pdf";
    for (const named_report& r : REPORTS) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.fn(missing.c_str()), nullptr);
        const char* first = r.fn(good.c_str());
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(folvex_last_error(), "");
        std::string copy = first;
        const char* second = r.fn(good.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(copy, second);
        EXPECT_EQ(r.fn(missing.c_str()), nullptr);
    }
}

// Every allocation of a run failing in turn: each run ends in a result (the
// loader may have dropped what it could not store) or in NULL with a
// message, and the buffer's failure gives "failed to build JSON" (also for
// the fixed text of an unencrypted file).
TEST(ReportErrors, AllocationFailures)
{
    fixture::temp_dir dir;
    std::string path = dir.write(
        "doc.pdf",
        report_fixture::document(
            "/Outlines 10 0 R/PageLabels[[0<</S/r/P(x)>>]]",
            {"/Resources<</XObject<</Im1 13 0 R>>>>"},
            {{10, "<</Type/Outlines/First 11 0 R>>"},
             {11, "<</Title(A)/Dest[3 0 R/Fit]/Next 12 0 R>>"},
             {12, "<</Title(B)>>"},
             {13, "<</Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8"
                  "/Length 4>>stream\nabcd\nendstream"},
             {14, "<</Type/Font/Subtype/Type1/BaseFont/F>>"}}));
    for (const named_report& r : REPORTS) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.fn(path.c_str()), nullptr);
        bool saw_json_failure = false;
        int runs = 0;
        for (long n = 1; n < 200; n++, runs++) {
            g_knobs.alloc_fail_countdown = n;
            const char* got = r.fn(path.c_str());
            bool hit = g_knobs.alloc_fail_countdown == 0;
            g_knobs.alloc_fail_countdown = -1;
            if (!got) {
                EXPECT_STRNE(folvex_last_error(), "") << "failing allocation " << n;
                saw_json_failure |= std::string(folvex_last_error()) == "failed to build JSON";
            }
            if (!hit) {
                break; // the run made fewer than n checked allocations
            }
        }
        EXPECT_TRUE(saw_json_failure);
        EXPECT_GT(runs, 3) << "the hook never reached the report";
    }
}

} // namespace
