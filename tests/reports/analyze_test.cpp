// The size analysis: stream data of fonts, images and other streams, the
// rest, and the page and object counts.
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_fixture::report_of;

std::string
analysis(int64_t total, int64_t fonts, int64_t images, int64_t streams, int64_t overhead, int pages,
         int objects)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"total_bytes\":%lld,\"fonts_bytes\":%lld,\"images_bytes\":%lld,"
                  "\"streams_bytes\":%lld,\"overhead_bytes\":%lld,\"pages\":%d,\"objects\":%d}",
                  static_cast<long long>(total), static_cast<long long>(fonts),
                  static_cast<long long>(images), static_cast<long long>(streams),
                  static_cast<long long>(overhead), pages, objects);
    return text;
}

fixture::pdf_builder
start(int pages)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    std::string kids;
    for (int i = 0; i < pages; i++) {
        kids += std::to_string(3 + i) + " 0 R ";
    }
    b.obj(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
    for (int i = 0; i < pages; i++) {
        b.obj(3 + i, "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(20 + i) + " 0 R>>");
    }
    return b;
}

TEST(AnalyzeReport, SumsByKind)
{
    fixture::pdf_builder b = start(2);
    b.stream(20, "", std::string(100, 'c'));
    b.stream(21, "", std::string(50, 'c'));
    b.stream(30, "/Type/Font/Subtype/Type3", std::string(7, 'f'));
    b.stream(31, "/Subtype/Image/Width 1", std::string(300, 'i'));
    b.stream(32, "/Length1 20", std::string(20, 'p')); // a font program: another stream
    b.stream(33, "/Type/XObject/Subtype/Form", std::string(9, 'x'));
    b.stream(34, "/Length 999", std::string(11, 'w'), 999); // a wrong /Length
    b.xref_trailer("/Root 1 0 R");
    int64_t total = b.size();
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()),
              analysis(total, 7, 300, 100 + 50 + 20 + 9 + 11, total - 497, 2, 11));
}

TEST(AnalyzeReport, FontProgramsNamedByDescriptors)
{
    fixture::pdf_builder b = start(1);
    b.stream(20, "", std::string(10, 'c'));
    b.obj(40, "<</Type/FontDescriptor/FontName/A/FontFile 50 0 R>>");
    b.obj(41, "<</Type/FontDescriptor/FontName/B/FontFile2 51 0 R>>");
    b.obj(42, "<</Type/FontDescriptor/FontName/C/FontFile3 52 0 R>>");
    // A second descriptor naming the same program: it counts once.
    b.obj(43, "<</Type/FontDescriptor/FontName/D/FontFile2 51 0 R>>");
    // A program that also says /Type /Font counts once.
    b.obj(44, "<</Type/FontDescriptor/FontName/E/FontFile 53 0 R>>");
    // An inline descriptor in the font dictionary.
    b.obj(45, "<</Type/Font/FontDescriptor<</FontFile2 54 0 R>>>>");
    // Other keys, values that are no reference, a reference to a non-stream.
    b.obj(46, "<</FontFileX 60 0 R/FontFile4 61 0 R/FontFile/F/FontFile2 47 0 R>>");
    b.obj(47, "<</Length 5>>");
    b.stream(50, "/Length1 100", std::string(100, '1'));
    b.stream(51, "/Length1 200", std::string(200, '2'));
    b.stream(52, "/Subtype/Type1C", std::string(300, '3'));
    b.stream(53, "/Type/Font", std::string(40, '4'));
    b.stream(54, "", std::string(50, '5'));
    b.stream(60, "", std::string(6, 'x'));
    b.stream(61, "", std::string(7, 'y'));
    b.xref_trailer("/Root 1 0 R");
    int64_t total = b.size();
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()),
              analysis(total, 100 + 200 + 300 + 40 + 50, 0, 10 + 6 + 7, total - 713, 1, 19));
}

TEST(AnalyzeReport, FontProgramNamedFromAnObjectStream)
{
    fixture::pdf_builder b = start(1);
    b.stream(20, "", std::string(10, 'c'));
    b.stream(50, "/Length1 30", std::string(30, 'p'));
    b.objstm(70, {{40, "<</Type/FontDescriptor/FontName/A/FontFile2 50 0 R>>"}});
    b.xref_trailer("/Root 1 0 R");
    int64_t total = b.size();
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()), analysis(total, 30, 0, 10, total - 40, 1, 6));
}

TEST(AnalyzeReport, OnlyContents)
{
    fixture::pdf_builder b = start(1);
    b.stream(20, "", "BT ET");
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()),
              analysis(b.size(), 0, 0, 5, b.size() - 5, 1, 4));
}

TEST(AnalyzeReport, ObjectStreamsAndXrefStreams)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.objstm(10, {{2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"}, {3, "<</Type/Page/Parent 2 0 R>>"}});
    b.xref_stream(11, "/Root 1 0 R/Size 12");
    // The object stream's container leaves the table; its two objects count
    // as objects but not as streams. The xref stream is another stream (0
    // bytes of data here).
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()), analysis(b.size(), 0, 0, 0, b.size(), 1, 4));
}

TEST(AnalyzeReport, UnresolvedPageTree)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[40 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page>>");
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_analyze, b.bytes()), analysis(b.size(), 0, 0, 0, b.size(), 0, 3));
}

} // namespace
