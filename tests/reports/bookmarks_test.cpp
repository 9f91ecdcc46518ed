// The bookmarks report: the outline tree from the catalog's /Outlines, with
// titles, destination pages and children; loops and deep nesting end.
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_fixture::document;
using report_fixture::object_list;
using report_fixture::report_of;

// Three pages (objects 3, 4, 5), /Outlines 10 with /First 11, and the items.
std::string
outline_doc(const object_list& items, std::string_view outlines = "<</Type/Outlines/First 11 0 R>>")
{
    object_list objects = items;
    objects.emplace_back(10, std::string(outlines));
    return document("/Outlines 10 0 R", {"", "", ""}, objects);
}

struct outline_case {
    const char* what;
    object_list items;
    const char* want;
};

TEST(BookmarksReport, Trees)
{
    const outline_case cases[] = {
        {"two chapters with a section",
         {{11, "<</Title(Chapter 1)/Dest[3 0 R/XYZ 0 792 0]/First 13 0 R/Next 12 0 R>>"},
          {12, "<</Title(Chapter 2)/Dest[5 0 R/Fit]>>"},
          {13, "<</Title(Section 1.1)/Dest[4 0 R/Fit]>>"}},
         R"([{"title":"Chapter 1","page":1,"children":[{"title":"Section 1.1","page":2}]},)"
         R"({"title":"Chapter 2","page":3}])"},
        {"dest not a page object is the page number",
         {{11, "<</Title(A)/Dest[7 0 R/Fit]>>"}},
         R"([{"title":"A","page":7}])"},
        {"dest by reference to an array",
         {{11, "<</Title(A)/Dest 12 0 R>>"}, {12, "[4 0 R/Fit]"}},
         R"([{"title":"A","page":2}])"},
        {"named and string destinations, actions",
         {{11, "<</Title(A)/Dest/Chapter1/Next 12 0 R>>"},
          {12, "<</Title(B)/Dest(Chapter1)/Next 13 0 R>>"},
          {13, "<</Title(C)/A<</S/GoTo/D[3 0 R/Fit]>>>>"}},
         R"([{"title":"A","page":0},{"title":"B","page":0},{"title":"C","page":0}])"},
        {"escaped parentheses",
         {{11, "<</Title(Intro \\(chapter 1\\))>>"}},
         R"j([{"title":"Intro (chapter 1)","page":0}])j"},
        {"utf-16 title", {{11, "<</Title<FEFF00410042>>>"}}, R"([{"title":"AB","page":0}])"},
        {"utf-16 title beyond ascii",
         {{11, "<</Title<FEFF00E9>>>"}},
         "[{\"title\":\"\xC3\xA9\",\"page\":0}]"},
        {"title by reference",
         {{11, "<</Title 12 0 R>>"}, {12, "(Indirect)"}},
         R"([{"title":"Indirect","page":0}])"},
        {"title of another kind", {{11, "<</Title/Name>>"}}, R"([{"title":"","page":0}])"},
        {"first 0 0 R and no first have no children",
         {{11, "<</Title(A)/First 0 0 R/Next 12 0 R>>"}, {12, "<</Title(B)>>"}},
         R"([{"title":"A","page":0},{"title":"B","page":0}])"},
        {"missing first object gives empty children",
         {{11, "<</Title(A)/First 40 0 R>>"}},
         R"([{"title":"A","page":0,"children":[]}])"},
        {"next to a missing object ends the list",
         {{11, "<</Title(A)/Next 9 0 R>>"}},
         R"([{"title":"A","page":0}])"},
        {"sibling loop",
         {{11, "<</Title(A)/Next 12 0 R>>"},
          {12, "<</Title(B)/Next 13 0 R>>"},
          {13, "<</Title(C)/Next 11 0 R>>"}},
         R"([{"title":"A","page":0},{"title":"B","page":0},{"title":"C","page":0}])"},
        {"first back to an ancestor",
         {{11, "<</Title(A)/First 12 0 R>>"}, {12, "<</Title(B)/First 11 0 R>>"}},
         R"([{"title":"A","page":0,"children":[{"title":"B","page":0,"children":[]}]}])"},
        {"children list steps on past an item written elsewhere",
         {{11, "<</Title(X)/Next 12 0 R>>"},
          {12, "<</Title(P)/First 14 0 R/Next 13 0 R>>"},
          {13, "<</Title(Y)>>"},
          {14, "<</Title(c1)/Next 15 0 R>>"},
          {15, "<</Title(c2)/Next 11 0 R>>"}},
         R"([{"title":"X","page":0},{"title":"P","page":0,"children":[{"title":"c1","page":0},)"
         R"({"title":"c2","page":0},{"title":"Y","page":0}]}])"},
        {"item without a dictionary ends its list",
         {{11, "<</Title(A)/Next 12 0 R>>"}, {12, "42"}},
         R"([{"title":"A","page":0}])"},
    };
    for (const outline_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report_of(folvex_bookmarks, outline_doc(c.items)), c.want);
    }
}

TEST(BookmarksReport, NoOutline)
{
    const char* cases[][2] = {
        {"no outlines", ""},
        {"missing object", "/Outlines 40 0 R"},
        {"inline dictionary", "/Outlines<</First 11 0 R>>"},
        {"outlines without first", "/Outlines 10 0 R"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::string pdf =
            document(c[1], {""}, {{10, "<</Type/Outlines/Count 0>>"}, {11, "<</Title(A)>>"}});
        EXPECT_EQ(report_of(folvex_bookmarks, pdf), "[]");
    }
}

TEST(BookmarksReport, UnresolvedPageTreeGivesTheNumber)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[40 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page>>");
    b.obj(10, "<</First 11 0 R>>");
    b.obj(11, "<</Title(A)/Dest[3 0 R/XYZ 0 792 0]>>");
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_bookmarks, b.bytes()), R"([{"title":"A","page":3}])");
}

TEST(BookmarksReport, ObjectStreams)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.obj(4, "<</Type/Page/Parent 2 0 R>>");
    b.objstm(
        20,
        {{10, "<</First 11 0 R>>"}, {11, "<</Title(Packed)/Dest 12 0 R>>"}, {12, "[4 0 R/Fit]"}});
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(folvex_bookmarks, b.bytes()), R"([{"title":"Packed","page":2}])");
}

TEST(BookmarksReport, MillionLevelsDeep)
{
    // Each item's /First is the next one: the walk keeps its own stack.
    constexpr int depth = 1000000;
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.obj(3, "<</First 10 0 R>>");
    for (int i = 0; i < depth; i++) {
        std::string body = "<</Title(x)";
        if (i + 1 < depth) {
            body += "/First " + std::to_string(11 + i) + " 0 R";
        }
        b.obj(10 + i, body + ">>");
    }
    b.trailer_only("/Root 1 0 R", 0); // an xref table of a million rows adds nothing
    std::string got = report_of(folvex_bookmarks, b.bytes());
    std::string want = "[";
    for (int i = 0; i + 1 < depth; i++) {
        want += R"({"title":"x","page":0,"children":[)";
    }
    want += R"({"title":"x","page":0})";
    for (int i = 0; i + 1 < depth; i++) {
        want += "]}";
    }
    want += "]";
    EXPECT_TRUE(got == want) << got.substr(0, 200);
}

TEST(BookmarksReport, LongSelfLoopsEnd)
{
    // Every item's /First and /Next point into the same chain.
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.obj(3, "<</First 10 0 R>>");
    for (int i = 0; i < 5000; i++) {
        b.obj(10 + i,
              "<</Title(i)/First 10 0 R/Next " + std::to_string(10 + (i + 1) % 5000) + " 0 R>>");
    }
    b.xref_trailer("/Root 1 0 R");
    std::string got = report_of(folvex_bookmarks, b.bytes());
    size_t items = 0;
    for (size_t p = got.find("\"title\""); p != std::string::npos;
         p = got.find("\"title\"", p + 1)) {
        items++;
    }
    EXPECT_EQ(items, 5000u);
}

} // namespace
