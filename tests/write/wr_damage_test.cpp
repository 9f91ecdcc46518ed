// Damaged and updated files through the writers: a body without its own
// "endobj", headers inside the data of a stream that has none, objects the
// newest revision deleted, an object stream whose bodies start with a
// header, pages without a page tree, an Info dictionary without a trailer.
// Each case checks the report and the exact objects a writer writes.
#include "folvex.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;

// folvex_read of the file at path, or the error text after "error: ".
std::string
read_path(const std::string& path)
{
    const char* json = folvex_read(path.c_str());
    return json ? json : "error: " + std::string(folvex_last_error());
}

// The JSON members of a report text from "pages" on.
std::string
pages_member(const std::string& report)
{
    size_t at = report.find("\"pages\":");
    return at == std::string::npos ? report : report.substr(at, report.find(',', at) - at);
}

std::string
clear_bytes(const std::string& input)
{
    return wr::run_writer(input,
                          [](const char* in, const char* out) { return folvex_clear(in, out); })
        .out;
}

// A catalog without "endobj" before the next header is copied up to that
// header, its open dictionary closed; a header inside a string of the value
// is text of it, and the value is copied to its "endobj" with that string
// written as hexadecimal, so that the header does not read as an object of
// the new file.
TEST(WriteDamage, BodyEndsBeforeTheNextHeader)
{
    struct body_case {
        const char* what;
        std::string catalog; // object 1, up to object 8's header
        std::string want;    // what the clear writes for object 1
    };
    const body_case cases[] = {
        {"closed", "<</Type/Catalog/Pages 2 0 R>>\n", "<</Type/Catalog/Pages 2 0 R>>\nendobj\n"},
        {"unclosed", "<</Type/Catalog/Pages 2 0 R\n",
         "<</Type/Catalog/Pages 2 0 R\n\n>>\nendobj\n"},
        {"header in a string", "<</Type/Catalog/Pages 2 0 R/X(see\n",
         "<</Type/Catalog/Pages 2 0 R/X<7365650A382030206F626A0A3C3C2F5469746C65284F6C64292F4175"
         "74686F7228416C696365293E3E0A>\n>>\nendobj\n"},
    };
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string in = "%PDF-1.4\n1 0 obj\n" + c.catalog +
                         "8 0 obj\n<</Title(Old)/Author(Alice)>>\nendobj\n"
                         "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                         "trailer\n<</Root 1 0 R/Info 8 0 R>>\n%%EOF\n";
        std::string out = clear_bytes(in);
        std::string obj1 = "1 0 obj\n" + c.want;
        EXPECT_NE(out.find(obj1), std::string::npos) << out;
        EXPECT_EQ(out.find("8 0 obj"), std::string::npos) << out;
    }
}

// Data that /Length and "endstream" bound hide the headers in them, also
// when no "endobj" follows and the stream itself leaves the table.
TEST(WriteDamage, HeadersInDataOfAStreamWithoutEndobj)
{
    std::string data = "9 0 obj <</Producer (Fake)>> endobj\n";
    std::string in = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                     "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                     "3 0 obj\n<</Length " +
                     std::to_string(data.size()) + ">>\nstream\n" + data +
                     "endstream\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";
    fixture::temp_dir dir;
    std::string path = dir.write("in.pdf", in);
    EXPECT_EQ(wr::json_field(folvex_read(path.c_str()), "producer"), "");
    std::string out = clear_bytes(in);
    EXPECT_EQ(out.find("Fake"), std::string::npos) << out;
    EXPECT_EQ(out.find("9 0 obj"), std::string::npos) << out;
    EXPECT_EQ(out.find("3 0 obj"), std::string::npos) << out;
}

// The first revision: a catalog with an outline (object 4), one page.
pdf_builder
outlined_revision()
{
    pdf_builder b("%PDF-1.4\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    b.obj(4, "<</Type/Outlines/First 5 0 R/Last 5 0 R/Count 1>>");
    b.obj(5, "<</Title(Old chapter)/Parent 4 0 R/Dest[3 0 R/Fit]>>");
    b.xref_trailer("/Root 1 0 R");
    return b;
}

// An update whose section marks 4 and 5 free with the given generation
// entries ("00001 f" deletes generation 0; "65535 f" is the filler of a
// number never used).
std::string
update_freeing(const std::string& entry)
{
    pdf_builder b = outlined_revision();
    std::string s = b.bytes();
    int64_t prev = static_cast<int64_t>(s.rfind("xref\n"));
    s += "% the outline deleted\n";
    int64_t xref = static_cast<int64_t>(s.size());
    s += "xref\n0 1\n0000000000 65535 f \n4 2\n" + entry + entry + "trailer\n<</Root 1 0 R/Size 6" +
         "/Prev " + std::to_string(prev) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

// Objects the newest section deleted stay out of the table and of every
// written file; a filler entry deletes nothing.
TEST(WriteDamage, ObjectsDeletedByTheNewestSection)
{
    fixture::temp_dir dir;
    std::string deleted = dir.write("deleted.pdf", update_freeing("0000000005 00001 f \n"));
    EXPECT_STREQ(folvex_bookmarks(deleted.c_str()), "[]");
    std::string out = clear_bytes(fixture::read_file(deleted));
    EXPECT_EQ(out.find("4 0 obj"), std::string::npos) << out;
    EXPECT_EQ(out.find("Old chapter"), std::string::npos) << out;

    std::string filler = dir.write("filler.pdf", update_freeing("0000000000 65535 f \n"));
    EXPECT_STREQ(folvex_bookmarks(filler.c_str()), R"([{"title":"Old chapter","page":1}])");

    // A definition after the section is a later revision's: it stays.
    std::string renewed = fixture::read_file(deleted) +
                          "4 0 obj\n<</Type/Outlines/First 5 0 R/Last 5 0 R/Count 1>>\nendobj\n";
    std::string again = dir.write("renewed.pdf", renewed);
    EXPECT_STREQ(folvex_bookmarks(again.c_str()), "[]");
    EXPECT_NE(clear_bytes(renewed).find("4 0 obj"), std::string::npos);
}

// A row of a cross-reference stream of widths 1, 4 and 2.
std::string
xref_row(int type, int64_t f2, int64_t f3)
{
    std::string row(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) {
        row.push_back(static_cast<char>((f2 >> shift) & 0xFF));
    }
    row.push_back(static_cast<char>((f3 >> 8) & 0xFF));
    row.push_back(static_cast<char>(f3 & 0xFF));
    return row;
}

// An update whose cross-reference stream (object 9, stored rows) lists 4
// and 5 with the given rows after the first revision's bytes (and the
// subsections between 0 and 9 that index names).
std::string
stream_update(const std::string& first, const std::string& rows_4_5,
              const std::string& index = "4 2")
{
    std::string s = first;
    int64_t prev = static_cast<int64_t>(s.rfind("xref\n"));
    int64_t at = static_cast<int64_t>(s.size());
    std::string rows = xref_row(0, 0, 65535) + rows_4_5 + xref_row(1, at, 0);
    s += "9 0 obj\n<</Type/XRef/W[1 4 2]/Index[0 1 " + index + " 9 1]/Size 10/Root 1 0 R/Prev " +
         std::to_string(prev) + "/Length " + std::to_string(rows.size()) + ">>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return s;
}

// A cross-reference stream deletes as a table does, the objects of object
// streams too; a filler row deletes nothing, nor does a stream one of whose
// rows of objects at an offset leads to no header of its number, or whose
// subsections list a number twice.
TEST(WriteDamage, ObjectsDeletedByANewestCrossReferenceStream)
{
    pdf_builder contained("%PDF-1.5\n");
    contained.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R>>");
    contained.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    contained.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    contained.objstm(6, {{4, "<</Type/Outlines/First 5 0 R/Last 5 0 R/Count 1>>"},
                         {5, "<</Title(Old chapter)/Parent 4 0 R/Dest[3 0 R/Fit]>>"}});
    contained.xref_trailer("/Root 1 0 R");
    const std::string plain = outlined_revision().bytes();
    const std::string freeing = xref_row(0, 5, 1) + xref_row(0, 0, 1);
    const std::string filler = xref_row(0, 0, 65535) + xref_row(0, 0, 65535);
    // Row 4 of an object at offset 0, where no header of 4 starts.
    const std::string stray = xref_row(1, 0, 0) + xref_row(0, 0, 1);
    struct deletion_case {
        const char* what;
        std::string file;
        bool deleted;
    };
    const deletion_case cases[] = {
        {"plain objects", stream_update(plain, freeing), true},
        {"objects of an object stream", stream_update(contained.bytes(), freeing), true},
        {"filler rows", stream_update(plain, filler), false},
        {"a row leading to no header", stream_update(plain, stray), false},
        {"subsections listing 5 twice",
         stream_update(plain, freeing + xref_row(0, 0, 1), "4 2 5 1"), false},
    };
    fixture::temp_dir dir;
    for (const deletion_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.write("in.pdf", c.file);
        EXPECT_STREQ(folvex_bookmarks(path.c_str()),
                     c.deleted ? "[]" : R"([{"title":"Old chapter","page":1}])");
        std::string out = clear_bytes(c.file);
        EXPECT_EQ(out.find("Old chapter") == std::string::npos, c.deleted) << out;
    }
}

// An object stream whose bodies start with a header before their
// dictionary: the page tree it holds reads, and is written as the
// dictionary, so that the written file keeps its page.
TEST(WriteDamage, ObjectStreamBodyWithAHeader)
{
    pdf_builder b("%PDF-1.5\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.objstm(9, {{2, "2 0 <</Type/Pages/Kids[3 0 R]/Count 1>>"}}, true);
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    EXPECT_EQ(pages_member(read_path(in)), "\"pages\":1");
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "T", nullptr, nullptr, nullptr), 1)
        << folvex_last_error();
    EXPECT_NE(fixture::read_file(out).find("2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\n"),
              std::string::npos);
    EXPECT_EQ(pages_member(read_path(out)), "\"pages\":1");
}

// Pages whose catalog names no page tree in the file count as they stand;
// a writer that keeps them keeps the count, the scrub, which keeps only
// what the catalog reaches, fails and writes nothing.
TEST(WriteDamage, PagesWithoutAPageTree)
{
    pdf_builder b("%PDF-1.4\n");
    b.obj(1, "<</Type/Catalog/Pages 5 0 R>>");
    b.obj(3, "<</Type/Page/Parent 5 0 R/MediaBox[0 0 10 10]>>");
    b.obj(4, "<</Type/Page/Parent 5 0 R/MediaBox[0 0 10 10]>>");
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    EXPECT_EQ(pages_member(read_path(in)), "\"pages\":2");
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1) << folvex_last_error();
    EXPECT_EQ(pages_member(read_path(out)), "\"pages\":2");
    std::string scrubbed = dir.path() + "/scrubbed.pdf";
    EXPECT_EQ(folvex_scrub(in.c_str(), scrubbed.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "page count would change from 2 to 0 in writing " + in);
    EXPECT_EQ(wr::file_or_empty(scrubbed), "");
}

// Without any trailer the Info the report shows is the first dictionary
// that looks like one: clear removes it, set keeps its other fields.
TEST(WriteDamage, InfoWithoutATrailer)
{
    wr::fixed_clock clock;
    std::string in = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                     "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                     "7 0 obj\n<</Producer(Maker)/Title(Draft)/Custom(x)>>\nendobj\n";
    fixture::temp_dir dir;
    std::string path = dir.write("in.pdf", in);
    EXPECT_EQ(wr::json_field(folvex_read(path.c_str()), "producer"), "Maker");

    std::string cleared = clear_bytes(in);
    EXPECT_EQ(cleared.find("Maker"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("7 0 obj"), std::string::npos) << cleared;

    std::string out = dir.path() + "/set.pdf";
    ASSERT_EQ(folvex_write(path.c_str(), out.c_str(), nullptr, "Ann", nullptr, nullptr), 1);
    std::string set = fixture::read_file(out);
    EXPECT_NE(set.find("7 0 obj\n<< /Title(Draft) /Author (Ann) /Producer(Maker) "
                       "/CreationDate (D:20240115103000Z) /ModDate (D:20240115103000Z) "
                       "/Custom(x)>>\nendobj\n"),
              std::string::npos)
        << set;
    EXPECT_NE(set.find("/Info 7 0 R"), std::string::npos) << set;
    EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "producer"), "Maker");
}

} // namespace
