// The images report: image streams with their page, size, bits per pixel,
// filters and stream extent; and the reference collector of the page search.
#include "reports/reports.h"
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_fixture::document;
using report_fixture::report_of;

std::string
image(std::string_view dict, std::string_view data = "0123456789")
{
    return "<<" + std::string(dict) + "/Length " + std::to_string(data.size()) + ">>\nstream\n" +
           std::string(data) + "\nendstream";
}

struct image_case {
    const char* what;
    std::string dict;
    const char* want; // the object after "page":N,
};

TEST(ImagesReport, DictionaryValues)
{
    const image_case cases[] = {
        {"rgb 8", "/Subtype/Image/Width 640/Height 480/ColorSpace/DeviceRGB/BitsPerComponent 8",
         R"("width":640,"height":480,"bpp":24,"filter":"none","size_bytes":10})"},
        {"cmyk", "/Subtype/Image/Width 1/Height 1/ColorSpace /DeviceCMYK/BitsPerComponent 8",
         R"("width":1,"height":1,"bpp":32,"filter":"none","size_bytes":10})"},
        {"gray 1 bit", "/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 1",
         R"("width":1,"height":1,"bpp":1,"filter":"none","size_bytes":10})"},
        {"calrgb, iccbased, ghs by name",
         "/Subtype/Image/Width 1/Height 1/ColorSpace/CalRGB/BitsPerComponent 16",
         R"("width":1,"height":1,"bpp":48,"filter":"none","size_bytes":10})"},
        {"inline icc array",
         "/Subtype/Image/Width 1/Height 1/ColorSpace[/ICCBased 5 0 R]"
         "/BitsPerComponent 8",
         R"("width":1,"height":1,"bpp":0,"filter":"none","size_bytes":10})"},
        {"indexed name", "/Subtype/Image/Width 1/Height 1/ColorSpace/Indexed/BitsPerComponent 8",
         R"("width":1,"height":1,"bpp":0,"filter":"none","size_bytes":10})"},
        {"image mask", "/Subtype/Image/Width 1/Height 1/ImageMask true/BitsPerComponent 1",
         R"("width":1,"height":1,"bpp":0,"filter":"none","size_bytes":10})"},
        {"no bits per component", "/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceRGB",
         R"("width":1,"height":1,"bpp":0,"filter":"none","size_bytes":10})"},
        {"negative width",
         "/Subtype/Image/Width -5/Height x/ColorSpace/DeviceRGB"
         "/BitsPerComponent 8",
         R"("width":0,"height":0,"bpp":24,"filter":"none","size_bytes":10})"},
        {"colour space object holding a name",
         "/Subtype/Image/Width 2/Height 2/ColorSpace 20 0 R/BitsPerComponent 8",
         R"("width":2,"height":2,"bpp":24,"filter":"none","size_bytes":10})"},
        {"colour space object holding an array",
         "/Subtype/Image/Width 2/Height 2/ColorSpace 21 0 R/BitsPerComponent 8",
         R"("width":2,"height":2,"bpp":0,"filter":"none","size_bytes":10})"},
        {"colour space reference to a missing object",
         "/Subtype/Image/Width 2/Height 2/ColorSpace 40 0 R/BitsPerComponent 8",
         R"("width":2,"height":2,"bpp":0,"filter":"none","size_bytes":10})"},
        {"one filter", "/Subtype/Image/Filter/FlateDecode",
         R"("width":0,"height":0,"bpp":0,"filter":"FlateDecode","size_bytes":10})"},
        {"filter array", "/Subtype/Image/Filter[/FlateDecode /DCTDecode]",
         R"("width":0,"height":0,"bpp":0,"filter":"FlateDecode,DCTDecode","size_bytes":10})"},
        {"filter array without spaces", "/Subtype/Image/Filter[/FlateDecode/DCTDecode]",
         R"("width":0,"height":0,"bpp":0,"filter":"FlateDecode,DCTDecode","size_bytes":10})"},
        {"empty filter array", "/Subtype/Image/Filter[]",
         R"("width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10})"},
        {"filter by reference", "/Subtype/Image/Filter 7 0 R",
         R"("width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10})"},
        {"escaped filter name", "/Subtype/Image/Filter/A#42C",
         R"("width":0,"height":0,"bpp":0,"filter":"ABC","size_bytes":10})"},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = document(
            "", {""}, {{10, image(c.dict)}, {20, "/DeviceRGB"}, {21, "[/ICCBased 22 0 R]"}});
        EXPECT_EQ(report_of(folvex_images, pdf), std::string("[{\"page\":0,") + c.want + "]");
    }
}

TEST(ImagesReport, WhichStreamsAreImages)
{
    std::string pdf = document("", {""},
                               {{10, image("/Type/XObject/Subtype/Form")},
                                {11, "<</Subtype/Image/Width 3>>"}, // no stream
                                {12, image("/Subtype/Image/Width 4")},
                                {13, image("/Subtype/Image/Width 4")},
                                {14, image("/Type/XObject/Subtype/Image/Width 5")}});
    EXPECT_EQ(report_of(folvex_images, pdf),
              R"([{"page":0,"width":4,"height":0,"bpp":0,"filter":"none","size_bytes":10},)"
              R"({"page":0,"width":4,"height":0,"bpp":0,"filter":"none","size_bytes":10},)"
              R"({"page":0,"width":5,"height":0,"bpp":0,"filter":"none","size_bytes":10}])");
}

TEST(ImagesReport, StreamSizeIsTheFixedExtent)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.stream(10, "/Subtype/Image", std::string(100, 'x'), 7); // /Length is wrong
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_images, b.bytes()),
              R"([{"page":0,"width":0,"height":0,"bpp":0,"filter":"none","size_bytes":100}])");
}

TEST(ImagesReport, Pages)
{
    const std::string im = image("/Subtype/Image");
    struct page_case {
        const char* what;
        std::vector<std::string> pages;
        report_fixture::object_list objects;
        const char* want; // the pages of images 10 and 11
    };
    const page_case cases[] = {
        {"inline xobject dictionary", {"", "/Resources<</XObject<</Im1 10 0 R>>>>"}, {}, "2,0"},
        {"used on pages 2 and 3 reported once with the first",
         {"", "/Resources<</XObject<</A 10 0 R/B 11 0 R>>>>",
          "/Resources<</XObject<</A 10 0 R>>>>"},
         {},
         "2,2"},
        {"resources by reference",
         {"/Resources 20 0 R", "/Resources 21 0 R"},
         {{20, "<</XObject<</X 11 0 R>>>>"}, {21, "<</XObject<</X 10 0 R>>>>"}},
         "2,1"},
        {"shared resource object",
         {"/Resources 20 0 R", "/Resources 20 0 R"},
         {{20, "<</XObject<</X 10 0 R/Y 11 0 R>>>>"}},
         "1,1"},
        {"xobject dictionary by reference is one level too deep",
         {"/Resources<</XObject 20 0 R>>"},
         {{20, "<</Im1 10 0 R>>"}},
         "0,0"},
        {"references after inline resources count", {"/Resources<<>>/Thumb 10 0 R"}, {}, "1,0"},
        {"references before the resources do not", {"/Thumb 10 0 R/Resources<<>>"}, {}, "0,0"},
        {"a reference not right after a name does not count",
         {"/Resources<</XObject<</A[10 0 R]>>>>"},
         {},
         "0,0"},
        {"resources value of another kind", {"/Resources/Nothing/X 10 0 R"}, {}, "0,0"},
        {"resource reference to a missing object", {"/Resources 40 0 R/X 10 0 R"}, {}, "0,0"},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.what);
        report_fixture::object_list objects = c.objects;
        objects.emplace_back(10, im);
        objects.emplace_back(11, im);
        std::string got = report_of(folvex_images, document("", c.pages, objects));
        std::string want = c.want;
        std::string p10 = want.substr(0, want.find(','));
        std::string p11 = want.substr(want.find(',') + 1);
        EXPECT_EQ(got, "[{\"page\":" + p10 +
                           R"(,"width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10},)"
                           "{\"page\":" +
                           p11 +
                           R"(,"width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10}])");
    }
}

TEST(ImagesReport, UnresolvedPageTreeGivesPageZero)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[40 0 R]/Count 1>>"); // the kid is missing
    b.obj(3, "<</Type/Page/Resources<</XObject<</I 10 0 R>>>>>>");
    b.obj(10, image("/Subtype/Image"));
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_images, b.bytes()),
              R"([{"page":0,"width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10}])");
}

TEST(ImagesReport, ImagesInsideObjectStreamsAreNotStreams)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.objstm(20, {{3, "<</Type/Page/Parent 2 0 R/Resources 21 0 R>>"},
                  {21, "<</XObject<</I 10 0 R>>>>"}});
    b.obj(10, image("/Subtype/Image/Width 9"));
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_images, b.bytes()),
              R"([{"page":1,"width":9,"height":0,"bpp":0,"filter":"none","size_bytes":10}])");
}

TEST(ImagesReport, CollectResourceRefs)
{
    struct row {
        const char* text;
        std::vector<int64_t> want;
    };
    const row rows[] = {
        {"<</XObject<</Im1 12 0 R/Im2 13 0 R>>>>", {12, 13}},
        {"/A 5 0 R /B 5 0 R /C 6 R", {5, 6}},
        {"/A [7 0 R] /B<</C 8 0 R>>", {8}},
        {"/A 0 0 R /B 9 0 obj", {}},
        {"/A\n\t 10 0 R", {10}},
        {"/A#20B 11 0 R", {11}},
        {"/A /B 12 0 R", {12}},
        {"/", {}},
        {"", {}},
    };
    auto set = std::make_unique<ref_set>();
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        set->clear();
        std::string_view s = r.text;
        collect_resource_refs(s, ssize(s), 0, *set);
        std::vector<int64_t> got(set->nums, set->nums + set->count);
        EXPECT_EQ(got, r.want);
    }
}

TEST(ImagesReport, CollectStopsAtTheCap)
{
    std::string text;
    for (int i = 1; i <= 1100; i++) {
        text += "/R" + std::to_string(i) + " " + std::to_string(i) + " 0 R";
    }
    auto set = std::make_unique<ref_set>();
    collect_resource_refs(text, ssize(text), 0, *set);
    ASSERT_EQ(set->count, REF_SET_CAP);
    EXPECT_EQ(set->nums[1023], 1024);
    EXPECT_TRUE(set->has(1024));
    EXPECT_FALSE(set->has(1025));
    set->clear();
    EXPECT_EQ(set->count, 0);
    EXPECT_FALSE(set->has(1));
    // Start and end bound the walk.
    collect_resource_refs(text, 9, 0, *set);
    EXPECT_EQ(set->count, 1);
    set->clear();
    collect_resource_refs(text, ssize(text), ssize(text), *set);
    EXPECT_EQ(set->count, 0);
}

TEST(ImagesReport, ImageLaterThanTheCapOnItsPage)
{
    std::string res = "/Resources<<";
    for (int i = 0; i < 1024; i++) {
        res += "/F" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R";
    }
    res += "/XObject<</Im 10 0 R>>>>";
    std::string pdf = document("", {res, "/Resources<</XObject<</Im 10 0 R>>>>"},
                               {{10, image("/Subtype/Image")}});
    // The 1025th distinct reference of page 1 is not seen; page 2 names it.
    EXPECT_EQ(report_of(folvex_images, pdf),
              R"([{"page":2,"width":0,"height":0,"bpp":0,"filter":"none","size_bytes":10}])");
}

} // namespace
