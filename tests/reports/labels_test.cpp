// The page-label report: the array form in the catalog or a referenced
// object, and the number tree of PDF, inline or by reference.
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_fixture::document;
using report_fixture::object_list;
using report_fixture::report_of;

// The 45-byte tail of an entry with the default label.
constexpr const char* DEFAULT_TAIL = R"(,"style":"decimal","prefix":"","start_num":1})";

std::string
entry(int64_t start, const char* style, const std::string& prefix, int64_t start_num)
{
    return "{\"start\":" + std::to_string(start) + ",\"style\":\"" + style + "\",\"prefix\":\"" +
           prefix + "\",\"start_num\":" + std::to_string(start_num) + "}";
}

std::string
plain(int64_t start)
{
    return "{\"start\":" + std::to_string(start) + DEFAULT_TAIL;
}

struct label_case {
    const char* what;
    std::string catalog;
    object_list objects;
    std::string want;
};

TEST(LabelsReport, ArrayForm)
{
    ASSERT_EQ(std::string(DEFAULT_TAIL).size(), 45u);
    const label_case cases[] = {
        {"none", "", {}, "[]"},
        {"entry arrays",
         "/PageLabels[[0<</S/r>>][4<</S/D/P(A-)/St 1>>]]",
         {},
         "[" + entry(0, "roman_lower", "", 1) + "," + entry(4, "decimal", "A-", 1) + "]"},
        {"bare start numbers", "/PageLabels[0 5]", {}, "[" + plain(0) + "," + plain(5) + "]"},
        {"array in a referenced object",
         "/PageLabels 9 0 R",
         {{9, "[[0<</S/A>>]]"}},
         "[" + entry(0, "alpha_upper", "", 1) + "]"},
        {"entry arrays with parts missing",
         "/PageLabels[[3][][<</S/R>>]]",
         {},
         "[" + plain(3) + "," + plain(0) + "," + entry(0, "roman_upper", "", 1) + "]"},
        {"styles compared whole",
         "/PageLabels[[0<</S/Roman>>][1<</S/d>>][2<<>>][3<</S/a>>][4<</S(D)>>]]",
         {},
         "[" + plain(0) + "," + plain(1) + "," + plain(2) + "," + entry(3, "alpha_lower", "", 1) +
             "," + plain(4) + "]"},
        {"start counts",
         "/PageLabels[[0<</St 0>>][1<</St -2>>][2<</St 12>>]]",
         {},
         "[" + plain(0) + "," + plain(1) + "," + entry(2, "decimal", "", 12) + "]"},
        {"long prefix cut to 127 bytes",
         "/PageLabels[[0<</P(" + std::string(200, 'p') + ")>>]]",
         {},
         "[" + entry(0, "decimal", std::string(127, 'p'), 1) + "]"},
        {"long PDFDocEncoding prefix cut before the character it would split",
         "/PageLabels[[0<</P(" + std::string(126, 'p') + "\\351\\351)>>]]",
         {},
         "[" + entry(0, "decimal", std::string(126, 'p'), 1) + "]"},
        {"utf-16 prefix",
         "/PageLabels[[0<</P<FEFF0041>>>]]",
         {},
         "[" + entry(0, "decimal", "A", 1) + "]"},
        {"hex prefix",
         "/PageLabels[[0<</P<412D>>>]]",
         {},
         "[" + entry(0, "decimal", "A-", 1) + "]"},
        {"bracket in the prefix ends the entry early",
         "/PageLabels[[0<</P(a])/S/r>>][2]]",
         {},
         // The walk then meets the array's own "]" and ends there.
         "[" + entry(0, "roman_lower", "a]", 1) + "]"},
        {"label dictionary by reference",
         "/PageLabels[[4 12 0 R]]",
         {{12, "<</S/R/P(x)>>"}},
         "[" + entry(4, "roman_upper", "x", 1) + "]"},
        {"label reference to a missing object",
         "/PageLabels[[4 40 0 R][5]]",
         {},
         "[" + plain(4) + "," + plain(5) + "]"},
        {"flat pairs: a dictionary after a bare start number is its label",
         "/PageLabels[0<</S/r/St 5>>4<</S/D>>]",
         {},
         "[" + entry(0, "roman_lower", "", 5) + "," + entry(4, "decimal", "", 1) + "]"},
        {"other values passed over whole",
         "/PageLabels[/N12 (7) <31> -3 [1]]",
         {},
         "[" + plain(1) + "]"},
        {"referenced stream", "/PageLabels 9 0 R", {}, "[]"},
        {"reference to a missing object", "/PageLabels 40 0 R", {}, "[]"},
        {"name value", "/PageLabels/None", {}, "[]"},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.what);
        object_list objects = c.objects;
        if (std::string(c.what) == "referenced stream") {
            objects.emplace_back(9, "<</Length 6>>\nstream\n[[0]]\n\nendstream");
        }
        EXPECT_EQ(report_of(folvex_page_labels, document(c.catalog, {""}, objects)), c.want);
    }
}

TEST(LabelsReport, NumberTrees)
{
    const std::string two = "[" + entry(0, "roman_lower", "", 1) + "," + plain(4) + "]";
    const label_case cases[] = {
        {"inline in the catalog", "/PageLabels<</Nums[0<</S/r>>4<</S/D>>]>>", {}, two},
        {"by reference", "/PageLabels 9 0 R", {{9, "<</Nums[0<</S/r>>4<</S/D>>]>>"}}, two},
        {"labels by reference",
         "/PageLabels<</Nums[0 12 0 R 4 13 0 R]>>",
         {{12, "<</S/r>>"}, {13, "<</Type/PageLabel/S/D>>"}},
         two},
        {"kids depth first",
         "/PageLabels 9 0 R",
         {{9, "<</Kids[10 0 R 11 0 R]>>"},
          {10, "<</Limits[0 4]/Kids[12 0 R]>>"},
          {11, "<</Limits[9 9]/Nums[9<</P(Appendix )/St 1>>]>>"},
          {12, "<</Limits[0 4]/Nums[0<</S/r>>4<</S/D>>]>>"}},
         "[" + entry(0, "roman_lower", "", 1) + "," + plain(4) + "," +
             entry(9, "decimal", "Appendix ", 1) + "]"},
        {"kids loop back to the root and to themselves",
         "/PageLabels 9 0 R",
         {{9, "<</Kids[10 0 R 9 0 R]>>"}, {10, "<</Nums[1<<>>]/Kids[10 0 R 9 0 R]>>"}},
         "[" + plain(1) + "]"},
        {"nums array by reference",
         "/PageLabels<</Nums 9 0 R>>",
         {{9, "[2<</S/a>>]"}},
         "[" + entry(2, "alpha_lower", "", 1) + "]"},
        {"keys inside strings are not keys",
         "/PageLabels<</Nums[0<</P(/Kids[9 0 R])>>]>>",
         {{9, "<</Nums[7<<>>]>>"}},
         "[" + entry(0, "decimal", "/Kids[9 0 R]", 1) + "]"},
        {"odd pairs",
         "/PageLabels<</Nums[0/X 3 5 (s) 6]>>",
         {},
         "[" + plain(0) + "," + plain(3) + "," + plain(6) + "]"},
        {"node without nums or kids", "/PageLabels<</Type/Whatever>>", {}, "[]"},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report_of(folvex_page_labels, document(c.catalog, {""}, c.objects)), c.want);
    }
}

TEST(LabelsReport, ObjectStreams)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/PageLabels 9 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.objstm(20, {{9, "<</Nums[0 10 0 R]>>"}, {10, "<</S/A/P(p)/St 3>>"}, {11, "[[5]]"}});
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_page_labels, b.bytes()),
              "[" + entry(0, "alpha_upper", "p", 3) + "]");
}

TEST(LabelsReport, DeepKidsChainEnds)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/PageLabels 10 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    for (int i = 0; i < 2000; i++) {
        b.obj(10 + i,
              "<</Nums[" + std::to_string(i) + "<<>>]/Kids[" + std::to_string(11 + i) + " 0 R]>>");
    }
    b.trailer_only("/Root 1 0 R", 0);
    std::string got = report_of(folvex_page_labels, b.bytes());
    // Nodes below the depth bound are not followed.
    EXPECT_EQ(got.rfind(plain(256) + "]"), got.size() - plain(256).size() - 1);
    EXPECT_EQ(got.find(plain(257)), std::string::npos);
}

} // namespace
