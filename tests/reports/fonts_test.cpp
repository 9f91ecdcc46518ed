// The fonts report: one object per font dictionary, in table order.
#include "support/report_fixture.h"

#include <gtest/gtest.h>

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
