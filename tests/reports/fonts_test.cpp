// The fonts report: one object per font dictionary, in table order.
#include "support/report_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using report_fixture::document;
using report_fixture::report_of;

struct font_case {
    const char* what;
    report_fixture::object_list objects;
    const char* want;
};

TEST(FontsReport, FontDictionaries)
{
    const font_case cases[] = {
        {"no fonts", {}, "[]"},
        {"subset TrueType",
         {{10, "<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+Arial>>"}},
         R"([{"name":"ABCDEF+Arial","type":"TrueType","embedded":false,"subset":true}])"},
        {"seventh byte plus",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/AB+CDE+X>>"}},
         R"([{"name":"AB+CDE+X","type":"Type1","embedded":false,"subset":true}])"},
        {"plain name",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>"}},
         R"([{"name":"Times-Roman","type":"Type1","embedded":false,"subset":false}])"},
        {"six bytes",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/ABCDE+>>"}},
         R"([{"name":"ABCDE+","type":"Type1","embedded":false,"subset":false}])"},
        {"escape in name",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/Arial#20Bold>>"}},
         R"([{"name":"Arial Bold","type":"Type1","embedded":false,"subset":false}])"},
        {"comma inside the name",
         {{10, "<</Type/Font/Subtype/TrueType/BaseFont /Arial,Bold>>"}},
         R"([{"name":"Arial,Bold","type":"TrueType","embedded":false,"subset":false}])"},
        {"escape and comma, name ends at the next key",
         {{10, "<</Type/Font/BaseFont/AB#20C,D/Subtype/TrueType>>"}},
         R"([{"name":"AB C,D","type":"TrueType","embedded":false,"subset":false}])"},
        {"subset tag before a name with a comma",
         {{10, "<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+Arial,BoldItalic >>"}},
         R"([{"name":"ABCDEF+Arial,BoldItalic","type":"TrueType","embedded":false,)"
         R"("subset":true}])"},
        {"string base font",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont(Helvetica)>>"}},
         R"([{"name":"","type":"Type1","embedded":false,"subset":false}])"},
        {"type 3 without name",
         {{10, "<</Type/Font/Subtype/Type3/FontMatrix[1 0 0 1 0 0]>>"}},
         R"([{"name":"","type":"Type3","embedded":false,"subset":false}])"},
        {"subtype by reference",
         {{10, "<</Type/Font/Subtype 5 0 R/BaseFont/F>>"}},
         R"([{"name":"F","type":"unknown","embedded":false,"subset":false}])"},
        {"inline descriptor with FontFile2",
         {{10, "<</Type/Font/Subtype/TrueType/BaseFont/F/FontDescriptor<</FontFile2 12 0 R>>>>"}},
         R"([{"name":"F","type":"TrueType","embedded":true,"subset":false}])"},
        {"FontFile3 counts too",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/F/FontDescriptor<</FontFile3 12 0 R>>>>"}},
         R"([{"name":"F","type":"Type1","embedded":true,"subset":false}])"},
        {"FontFileX is another key",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/F/FontFileX 12 0 R>>"}},
         R"([{"name":"F","type":"Type1","embedded":false,"subset":false}])"},
        {"descriptor by reference with a font file",
         {{10, "<</Type/Font/Subtype/TrueType/BaseFont/F/FontDescriptor 11 0 R>>"},
          {11, "<</Type/FontDescriptor/FontName/F/FontFile2 12 0 R>>"}},
         R"([{"name":"F","type":"TrueType","embedded":true,"subset":false}])"},
        {"descriptor by reference without a font file",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FontDescriptor 11 0 R>>"},
          {11, "<</Type/FontDescriptor/FontName/Helvetica/Flags 32>>"}},
         R"([{"name":"Helvetica","type":"Type1","embedded":false,"subset":false}])"},
        {"descriptor reference to a missing object",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/F/FontDescriptor 40 0 R>>"}},
         R"([{"name":"F","type":"Type1","embedded":false,"subset":false}])"},
        {"one hop only",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/F/FontDescriptor 11 0 R>>"},
          {11, "<</Type/FontDescriptor/Other 12 0 R>>"},
          {12, "<</FontFile 13 0 R>>"}},
         R"([{"name":"F","type":"Type1","embedded":false,"subset":false}])"},
        {"descriptor first is not a font",
         {{10, "<</FontDescriptor<</Type/FontDescriptor/FontFile 12 0 R>>/Type/Font"
               "/BaseFont/F>>"}},
         "[]"},
        {"same name twice, table order",
         {{10, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
          {11, "<</Type/FontDescriptor/FontName/Helvetica>>"},
          {12, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>"}},
         R"([{"name":"Helvetica","type":"Type1","embedded":false,"subset":false},)"
         R"({"name":"Helvetica","type":"Type1","embedded":false,"subset":false}])"},
        {"control bytes in the name are escaped",
         {{10, "<</Type/Font/BaseFont/A#01B#22>>"}},
         R"([{"name":"A\u0001B\"","type":"unknown","embedded":false,"subset":false}])"},
    };
    for (const font_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report_of(folvex_fonts, document("", {""}, c.objects)), c.want);
    }
}

// A composite font is one item: the Type0 font with its descendant's
// embedding, the descendant CIDFont not listed again.
TEST(FontsReport, CompositeFontsOnce)
{
    const char* cid_embedded = "<</Type/Font/Subtype/CIDFontType2/BaseFont/ABCDEF+Serif"
                               "/FontDescriptor 12 0 R>>";
    const char* descriptor = "<</Type/FontDescriptor/FontName/ABCDEF+Serif/FontFile2 13 0 R>>";
    const font_case cases[] = {
        {"descendant in an array, descriptor with a font file",
         {{10, "<</Type/Font/Subtype/Type0/BaseFont/ABCDEF+Serif/Encoding/Identity-H"
               "/DescendantFonts[11 0 R]>>"},
          {11, cid_embedded},
          {12, descriptor}},
         R"([{"name":"ABCDEF+Serif","type":"Type0","embedded":true,"subset":true}])"},
        {"descendant listed before its Type0 font",
         {{9, cid_embedded},
          {10, "<</Type/Font/Subtype/Type0/BaseFont/ABCDEF+Serif/DescendantFonts[9 0 R]>>"},
          {12, descriptor}},
         R"([{"name":"ABCDEF+Serif","type":"Type0","embedded":true,"subset":true}])"},
        {"the array an object of its own",
         {{10, "<</Type/Font/Subtype/Type0/BaseFont/ABCDEF+Serif/DescendantFonts 14 0 R>>"},
          {11, cid_embedded},
          {12, descriptor},
          {14, "[11 0 R]"}},
         R"([{"name":"ABCDEF+Serif","type":"Type0","embedded":true,"subset":true}])"},
        {"descendant without a font file",
         {{10, "<</Type/Font/Subtype/Type0/BaseFont/Kozuka/DescendantFonts[11 0 R]>>"},
          {11, "<</Type/Font/Subtype/CIDFontType0/BaseFont/Kozuka/FontDescriptor 12 0 R>>"},
          {12, "<</Type/FontDescriptor/FontName/Kozuka>>"}},
         R"([{"name":"Kozuka","type":"Type0","embedded":false,"subset":false}])"},
        {"missing descendant",
         {{10, "<</Type/Font/Subtype/Type0/BaseFont/F/DescendantFonts[40 0 R]>>"}},
         R"([{"name":"F","type":"Type0","embedded":false,"subset":false}])"},
        {"a CIDFont of no Type0 font is listed",
         {{11, cid_embedded}, {12, descriptor}},
         R"([{"name":"ABCDEF+Serif","type":"CIDFontType2","embedded":true,"subset":true}])"},
        {"a Type0 font its own descendant",
         {{10, "<</Type/Font/Subtype/Type0/BaseFont/F/DescendantFonts[10 0 R]>>"}},
         R"([{"name":"F","type":"Type0","embedded":false,"subset":false}])"},
    };
    for (const font_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report_of(folvex_fonts, document("", {""}, c.objects)), c.want);
    }
}

// The composite fonts of a real file read as pdffonts lists them: one row
// each, embedded.
TEST(FontsReport, CompositeFontsOfACorpusFileMatchPdffonts)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "the corpus is not there";
    }
    std::string path = corpus + "/samples/015-arabic/habibi.pdf";
    if (fixture::read_file(path).empty()) {
        GTEST_SKIP() << "samples/015-arabic/habibi.pdf is not in the corpus";
    }
    EXPECT_EQ(std::string(folvex_fonts(path.c_str())),
              R"([{"name":"XGBNKK+DejaVuSerif","type":"Type0","embedded":true,"subset":true},)"
              R"({"name":"DWGDXP+TimesNewRoman","type":"Type0","embedded":true,"subset":true}])");
}

TEST(FontsReport, FontsInObjectStreams)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.obj(4, "<</Type/Font/Subtype/Type1/BaseFont/Plain>>");
    b.objstm(20, {{21, "<</Type/Font/Subtype/TrueType/BaseFont/QWERTY+Packed"
                       "/FontDescriptor 22 0 R>>"},
                  {22, "<</Type/FontDescriptor/FontFile2 5 0 R>>"}});
    b.xref_trailer("/Root 1 0 R");
    // Plain objects first, then the contents of object streams.
    EXPECT_EQ(report_of(folvex_fonts, b.bytes()),
              R"([{"name":"Plain","type":"Type1","embedded":false,"subset":false},)"
              R"({"name":"QWERTY+Packed","type":"TrueType","embedded":true,"subset":true}])");
}

} // namespace
