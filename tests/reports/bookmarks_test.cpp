// The bookmarks report: the outline tree from the catalog's /Outlines, with
// titles, destination pages and children; loops and deep nesting end.
#include "support/report_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using report_fixture::document;
using report_fixture::object_list;
using report_fixture::report_of;

// Three pages (objects 3, 4, 5), /Outlines 10 with /First 11, and the items;
// catalog_extra goes into the catalog after /Outlines.
std::string
outline_doc(const object_list& items, std::string_view outlines = "<</Type/Outlines/First 11 0 R>>",
            std::string_view catalog_extra = "")
{
    object_list objects = items;
    objects.emplace_back(10, std::string(outlines));
    return document("/Outlines 10 0 R" + std::string(catalog_extra), {"", "", ""}, objects);
}

// Items 11, 12, ... chained by /Next, one per destination value.
object_list
items_with_dests(const std::vector<std::string>& dests)
{
    object_list items;
    for (size_t i = 0; i < dests.size(); i++) {
        std::string body = "<</Title(" + std::to_string(i + 1) + ")" + dests[i];
        if (i + 1 < dests.size()) {
            body += "/Next " + std::to_string(12 + i) + " 0 R";
        }
        items.emplace_back(static_cast<int64_t>(11 + i), body + ">>");
    }
    return items;
}

// The pages the report gives for the items, in order, as "p1 p2 ...".
std::string
pages_of(const std::string& json)
{
    std::string pages;
    for (size_t p = json.find("\"page\":"); p != std::string::npos;
         p = json.find("\"page\":", p + 1)) {
        pages += (pages.empty() ? "" : " ") + std::to_string(std::atoi(json.c_str() + p + 7));
    }
    return pages;
}

struct named_case {
    const char* what;
    const char* catalog;            // entries added to the catalog
    object_list objects;            // from 20 on
    std::vector<std::string> dests; // the item entries
    const char* want;               // the pages of the items
};

TEST(BookmarksReport, ActionsAndNamedDestinations)
{
    const named_case cases[] = {
        {"goto action inline and by reference, other actions",
         "",
         {{20, "<</S/GoTo/D[5 0 R/Fit]>>"}, {21, "<</S/URI/URI(http://example.org)>>"}},
         {"/A<</S/GoTo/D[4 0 R/Fit]>>", "/A 20 0 R", "/A 21 0 R", "/A<</S/Launch/D[4 0 R]>>",
          "/A<</Type/Action/S /GoTo /D 22 0 R>>", "/A 40 0 R", "/A<</D[4 0 R]>>"},
         "2 3 0 0 0 0 0"},
        {"a destination by reference, /Dest before /A",
         "",
         {{22, "[5 0 R/Fit]"}},
         {"/A<</S/GoTo/D 22 0 R>>", "/Dest/Missing/A<</S/GoTo/D[4 0 R]>>", "/Title2(/A [3 0 R])"},
         "3 0 0"},
        {"names through the /Dests dictionary",
         "/Dests 20 0 R",
         {{20, "<</Chap1[4 0 R/Fit]/Chap2 21 0 R/Chap3<</D[5 0 R/XYZ 0 0 0]>>/Ch#20ap 22 0 R"
               "/Chap,4[3 0 R]/Loop/Chap1/Other(text)>>"},
          {21, "[3 0 R/Fit]"},
          {22, "<</D 21 0 R>>"}},
         {"/Dest/Chap1", "/Dest /Chap2", "/Dest/Chap3", "/Dest/Ch#20ap", "/Dest/Chap,4",
          "/Dest/Missing", "/Dest/Loop", "/Dest/Other", "/A<</S/GoTo/D/Chap3>>"},
         "2 1 3 1 1 0 0 0 3"},
        {"an inline /Dests dictionary", "/Dests<</A[5 0 R]>>", {}, {"/Dest/A", "/Dest/B"}, "3 0"},
        {"keys written with '#' escapes",
         "/#44ests<</#41[5 0 R]>>/Names<</Dests<</#4eames[(n)<</#44[4 0 R]>>]>>>>",
         {},
         {"/#41<</S/GoTo/#44[4 0 R/Fit]>>", "/A<</#53/GoTo/D[3 0 R]>>", "/Dest/A", "/Dest(n)"},
         "2 1 3 2"},
        {"strings through the name tree with kids",
         "/Names<</Dests 20 0 R>>",
         {{20, "<</Kids[21 0 R 22 0 R]>>"},
          {21, "<</Limits[(a)(b)]/Names[(a)[3 0 R/Fit](b)23 0 R]>>"},
          {22, "<</Limits[(c)(e)]/Names[<63> <</D[5 0 R/Fit]>> (d\\051) 24 0 R (e) [4 0 R]]>>"},
          {23, "[4 0 R/Fit]"},
          {24, "<</S/GoTo/D[5 0 R]>>"},
          {25, "(c)"}},
         {"/Dest(a)", "/Dest(b)", "/Dest(c)", "/Dest<61>", "/Dest(zz)", "/Dest 25 0 R",
          "/A<</S/GoTo/D(e)>>", "/A 26 0 R", "/Dest(d\\051)", "/Dest(d))"},
         "1 2 3 1 0 3 2 0 3 0"},
        {"inline tree nodes and the names by reference",
         "/Names 20 0 R",
         {{20, "<</Dests<</Kids[<</Names 21 0 R>>]>>>>"}, {21, "[(k)[5 0 R/Fit](j)[4 0 R]]"}},
         {"/Dest(k)", "/Dest(j)"},
         "3 2"},
        {"a name tree loop",
         "/Names<</Dests 20 0 R>>",
         {{20, "<</Kids[21 0 R 20 0 R]>>"},
          {21, "<</Kids[20 0 R 21 0 R 22 0 R]/Names[(a)[4 0 R/Fit]]>>"},
          {22, "<</Kids[21 0 R]/Names[(b)[5 0 R]]>>"}},
         {"/Dest(a)", "/Dest(b)", "/Dest(c)"},
         "2 3 0"},
        {"damaged names arrays resynchronise",
         "/Names<</Dests<</Names[/x (a)[3 0 R] 7 (b) [[4 0 R] (q)] (c) <</D[5 0 R]>> (d)]>>>>",
         {},
         {"/Dest(a)", "/Dest(b)", "/Dest(q)", "/Dest(c)", "/Dest(d)"},
         "1 0 0 3 0"},
        {"a file with only one source serves both forms",
         "/Names<</Dests<</Names[(a)[4 0 R]]>>>>",
         {},
         {"/Dest/a", "/Dest(a)"},
         "2 2"},
        {"a file with only a /Dests dictionary serves strings",
         "/Dests<</a[5 0 R]>>",
         {},
         {"/Dest/a", "/Dest(a)"},
         "3 3"},
        {"with both sources, names and strings keep to their own",
         "/Dests<</a[5 0 R]>>/Names<</Dests<</Names[(b)[4 0 R]]>>>>",
         {},
         {"/Dest/a", "/Dest(a)", "/Dest(b)", "/Dest/b"},
         "3 0 2 0"},
    };
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.what);
        object_list objects = items_with_dests(c.dests);
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        std::string got = report_of(
            folvex_bookmarks, outline_doc(objects, "<</Type/Outlines/First 11 0 R>>", c.catalog));
        EXPECT_EQ(pages_of(got), c.want) << got;
    }
}

TEST(BookmarksReport, NamedDestinationJson)
{
    // The whole report for a tree item, a /Dests item and a /GoTo item.
    std::string pdf =
        outline_doc({{11, "<</Title(Tree)/Dest(sec.1)/Next 12 0 R/First 13 0 R>>"},
                     {12, "<</Title(Dict)/Dest/Intro>>"},
                     {13, "<</Title(Action)/A 22 0 R>>"},
                     {20, "<</Kids[21 0 R]>>"},
                     {21, "<</Names[(sec.1)<</D[4 0 R/XYZ 0 700 null]>>]>>"},
                     {22, "<</S/GoTo/D(sec.1)>>"},
                     {23, "<</Intro[5 0 R/Fit]>>"}},
                    "<</Type/Outlines/First 11 0 R>>", "/Names<</Dests 20 0 R>>/Dests 23 0 R");
    EXPECT_EQ(report_of(folvex_bookmarks, pdf),
              R"([{"title":"Tree","page":2,"children":[{"title":"Action","page":2}]},)"
              R"({"title":"Dict","page":3}])");
}

TEST(BookmarksReport, NameTreeDepthIsBounded)
{
    // A chain of 300 nodes: names below the 256th level are not read.
    object_list objects = items_with_dests({"/Dest(n200)", "/Dest(n299)"});
    for (int i = 0; i < 300; i++) {
        std::string body = "<<";
        if (i + 1 < 300) {
            body += "/Kids[" + std::to_string(101 + i) + " 0 R]";
        }
        body += "/Names[(n" + std::to_string(i) + ")[4 0 R]]>>";
        objects.emplace_back(100 + i, body);
    }
    std::string pdf =
        outline_doc(objects, "<</Type/Outlines/First 11 0 R>>", "/Names<</Dests 100 0 R>>");
    EXPECT_EQ(pages_of(report_of(folvex_bookmarks, pdf)), "2 0");
}

TEST(BookmarksReport, LargeNameTree)
{
    // 100,000 leaves under one root and 40,000 items naming them: the table
    // is read once for the whole report.
    constexpr int leaves = 100000;
    constexpr int items = 40000;
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R/Names<</Dests 4 0 R>>>>");
    b.obj(2, "<</Type/Pages/Kids[5 0 R 6 0 R]/Count 2>>");
    b.obj(3, "<</First 10 0 R>>");
    std::string kids = "<</Kids[";
    for (int i = 0; i < leaves; i++) {
        kids += std::to_string(100000 + i) + " 0 R ";
    }
    b.obj(4, kids + "]>>");
    b.obj(5, "<</Type/Page/Parent 2 0 R>>");
    b.obj(6, "<</Type/Page/Parent 2 0 R>>");
    for (int i = 0; i < items; i++) {
        std::string body = "<</Title(x)/Dest(k" + std::to_string(i * 2) + ")";
        if (i + 1 < items) {
            body += "/Next " + std::to_string(11 + i) + " 0 R";
        }
        b.obj(10 + i, body + ">>");
    }
    for (int i = 0; i < leaves; i++) {
        b.obj(100000 + i,
              "<</Names[(k" + std::to_string(i) + ")[" + (i % 2 ? "5" : "6") + " 0 R/Fit]]>>");
    }
    b.trailer_only("/Root 1 0 R", 0);
    std::string got = report_of(folvex_bookmarks, b.bytes());
    std::string want = "[";
    for (int i = 0; i < items; i++) {
        want += std::string(i ? "," : "") + R"({"title":"x","page":2})";
    }
    want += "]";
    EXPECT_TRUE(got == want) << got.substr(0, 200);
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
         R"([{"title":"A","page":0},{"title":"B","page":0},{"title":"C","page":1}])"},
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

namespace {

// The outline dictionary may stand inline in the catalog instead of in an
// object of its own.
TEST(BookmarksReport, OutlinesInlineInTheCatalog)
{
    std::string pdf = document(
        "/Outlines<</Type/Outlines/First 11 0 R/Count 2>>", {"", ""},
        {{11, "<</Title(A)/Dest[3 0 R/Fit]/Next 12 0 R>>"}, {12, "<</Title(B)/Dest[4 0 R/Fit]>>"}});
    EXPECT_EQ(report_of(folvex_bookmarks, pdf),
              R"([{"title":"A","page":1},{"title":"B","page":2}])");
    // A /First after the inline dictionary's close is not its own.
    std::string outside = document("/Outlines<</Type/Outlines>>/First 11 0 R", {""},
                                   {{11, "<</Title(A)/Dest[3 0 R/Fit]>>"}});
    EXPECT_EQ(report_of(folvex_bookmarks, outside), "[]");
}

} // namespace
