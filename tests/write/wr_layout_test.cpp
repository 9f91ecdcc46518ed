// The rewritten file layout, byte for byte: object order and bodies, new
// objects, the xref table, the trailer, the XMP stream and the catalog.
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "write/write.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;
using namespace std::string_literals;

const std::string NOW = wr::FIXED_PDF_DATE;

// The file one writer call produces from input; "" when it failed.
template <class F>
std::string
rewrite(const std::string& input, F&& write)
{
    // The directory object has to live until the output has been read back, since both the input
    // and the output file lie in it.
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input);
    std::string out = dir.path() + "/out.pdf";
    doc d;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a string. After a failed write the "" returned also makes the caller's
    // comparison fail.
    EXPECT_EQ(doc_load_ex(in.c_str(), d, 0), 0) << error_text();
    bool ok = write(d, out.c_str());
    EXPECT_TRUE(ok) << error_text();
    // The file ID goes through mask_id so that the rest of the output can be compared with a fixed
    // expected text.
    return ok ? wr::mask_id(fixture::read_file(out)) : "";
}

// Passes only the first value, which is the title. Fields without a value keep what the input had,
// as /Producer(P) does in the first layout test.
std::string
set_meta(const std::string& input, const char* title)
{
    return rewrite(input, [&](const doc& d, const char* out) {
        return doc_write(d, out, {.values = {title}});
    });
}

// Removing Info writes no dates, so tests that use only this helper need no fixed_clock.
std::string
clear_meta(const std::string& input)
{
    return rewrite(input, [&](const doc& d, const char* out) {
        return doc_write(d, out, {.info = info_mode::remove});
    });
}

// Sets both modes explicitly, where set_meta and clear_meta leave the XMP mode at its default. The
// packet is a view, so its text must outlive the call.
std::string
write2(const std::string& input, info_mode info, xmp_mode xmp, std::string_view packet = "")
{
    return rewrite(input, [&](const doc& d, const char* out) {
        return doc_write(d, out, {.info = info, .xmp = xmp, .packet = packet});
    });
}

// Objects 1, 2 and 5 with the Info dictionary 2.
std::string
sparse_doc()
{
    // Numbers 3 and 4 are left out on purpose: the rewritten xref table has to fill that gap with
    // free entries.
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 5 0 R>>");
    b.obj(2, "<</Title(Old)/Producer(P)>>");
    b.obj(5, "<</Type/Pages/Kids[]/Count 0>>");
    b.xref_trailer("/Root 1 0 R/Info 2 0 R");
    return b.bytes();
}

// /Length counts the packet alone, not the line break written before endstream: "<new/>" gives
// /Length 6, and an empty packet gives 0.
std::string
xmp_body(std::string_view packet)
{
    return "<</Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
           ">>\nstream\n" + std::string(packet) + "\nendstream\nendobj\n";
}

TEST(WriteLayout, SetModeReplacesInfoInPlace)
{
    // The clock must be fixed before the write, because /CreationDate and /ModDate are taken from
    // it and compared with NOW.
    wr::fixed_clock clock;
    // The new title comes first, then the old entries that were not replaced, then the dates. The
    // argument of finish is one more than the highest object number, here 5 + 1 = 6, which is also
    // the count in "0 6" of the xref table.
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 5 0 R>>\nendobj\n")
                           .object(2, "<< /Title (New) /Producer(P) /CreationDate (" + NOW +
                                          ") /ModDate (" + NOW + ")>>\nendobj\n")
                           .object(5, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .finish(6, "/Root 1 0 R/Info 2 0 R");
    std::string got = set_meta(sparse_doc(), "New");
    EXPECT_EQ(got, want);
    // The pieces the layout fixes, spelled out once.
    EXPECT_EQ(got.substr(0, 23), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n");
    EXPECT_NE(got.find("xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n"), std::string::npos);
    // Two free entries in a row can only be objects 3 and 4, since entry 0 is followed by object
    // 1, which is in use.
    EXPECT_NE(got.find("0000000000 65535 f \n0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(got.find(">>\nstartxref "), std::string::npos);
    EXPECT_TRUE(got.ends_with("\n%%EOF\n"));
}

TEST(WriteLayout, ClearModeLeavesInfoOut)
{
    // Object 2 goes together with the trailer's /Info, and nothing is renumbered: object 5 keeps
    // its number, so the table still has 6 entries.
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 5 0 R>>\nendobj\n")
                           .object(5, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .finish(6, "/Root 1 0 R");
    EXPECT_EQ(clear_meta(sparse_doc()), want);
}

TEST(WriteLayout, NewInfoObjectIsAppended)
{
    // The highest number in the input is 2, so the new Info dictionary becomes object 3 and the
    // trailer gains a reference to it.
    wr::fixed_clock clock;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.xref_trailer("/Root 1 0 R");
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(3, "<< /Title (T) /CreationDate (" + NOW + ") /ModDate (" + NOW +
                                          ")>>\nendobj\n")
                           .finish(4, "/Root 1 0 R/Info 3 0 R");
    EXPECT_EQ(set_meta(b.bytes(), "T"), want);
    // Clearing a file without Info still rewrites it.
    std::string cleared = wr::layout()
                              .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                              .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                              .finish(3, "/Root 1 0 R");
    EXPECT_EQ(clear_meta(b.bytes()), cleared);
}

TEST(WriteLayout, BodiesOfEveryKind)
{
    // White space between "obj" and the body is dropped, while what stands before "endobj" is
    // kept, as object 6 shows. Object stream 9 is not written itself; its contents become the
    // plain objects 10 and 11. Its header "10 0 11 8" is 9 bytes long, hence /First 9, and object
    // 11 begins at offset 8 because <</B 2>> fills the first 8 bytes.
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.raw("3 0 obj\n42\nendobj\n");
    b.stream(4, "/Type/XObject", "abc");
    b.raw("6 0 obj   <</A 1>>  endobj\n");
    b.raw("7 0 obj\n(a string)endobj\n");
    // An uncompressed object stream whose objects end without white space.
    b.stream(9, "/Type/ObjStm/N 2/First 9", "10 0 11 8<</B 2>><</C 3>>");
    b.xref_trailer("/Root 1 0 R");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
            .object(3, "42\nendobj\n")
            .object(4, "<</Type/XObject/Length 3>>\nstream\nabc\nendstream\nendobj\n")
            .object(6, "<</A 1>>  endobj\n")
            .object(7, "(a string)endobj\n")
            .object(10, "<</B 2>>endobj\n")
            .object(11, "<</C 3>>endobj\n")
            .finish(12, "/Root 1 0 R");
    EXPECT_EQ(clear_meta(b.bytes()), want);
}

TEST(WriteLayout, InfoFromObjectStreamBecomesPlainObject)
{
    wr::fixed_clock clock;
    // The Info dictionary keeps number 3 when it leaves the object stream, so the trailer
    // reference stays valid. Stream 4 is dropped after unpacking, and the table therefore ends at
    // 3.
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.objstm(4, {{3, "<</Author(A)>>"}});
    b.xref_trailer("/Root 1 0 R/Info 3 0 R");
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(3, "<< /Title (T) /Author(A) /CreationDate (" + NOW +
                                          ") /ModDate (" + NOW + ")>>\nendobj\n")
                           .finish(4, "/Root 1 0 R/Info 3 0 R");
    EXPECT_EQ(set_meta(b.bytes(), "T"), want);
}

// An object written as "N G obj" is listed with generation G, and the
// trailer's references carry the generations written.
TEST(WriteLayout, GenerationsReachTheXrefAndTrailer)
{
    wr::fixed_clock clock;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>", 3);
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>", 1);
    b.obj(4, "<</Title(X)>>", 2);
    // Generation 70000 is above 65535, the highest an xref entry can carry, so object 5 is
    // expected without it, at the layout's default generation.
    b.obj(5, "<</Huge 1>>", 70000);
    b.xref_trailer("/Root 1 3 R/Info 4 2 R");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n", 3)
            .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n", 1)
            .object(4,
                    "<< /Title (Y) /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>\nendobj\n",
                    2)
            .object(5, "<</Huge 1>>\nendobj\n")
            .finish(6, "/Root 1 3 R/Info 4 2 R");
    EXPECT_EQ(set_meta(b.bytes(), "Y"), want);
    // Searching want is enough, because the comparison above has matched it with the output. The
    // generation is padded to five digits.
    EXPECT_NE(want.find(" 00003 n \n"), std::string::npos);
}

// A catalog with /Metadata 7 0 R and a metadata stream 7: the stream is
// rewritten in place and the catalog points to it again.
std::string
catalog_with_metadata(bool in_objstm)
{
    pdf_builder b;
    // Both variants must lead to the same output. Object stream 9 disappears on writing and does
    // not count towards the highest number, so a new Info dictionary gets 8 in either case.
    if (in_objstm) {
        b.objstm(9, {{1, "<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>"}});
    } else {
        b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>");
    }
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.stream(7, "/Type/Metadata/Subtype/XML", "<x>old</x>");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

TEST(WriteLayout, XmpReplacedInPlace)
{
    wr::fixed_clock clock;
    // No values are passed and the input has no Info, so the new dictionary holds the two dates
    // and nothing else.
    std::string info = "<< /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>\nendobj\n";
    for (bool objstm : {false, true}) {
        SCOPED_TRACE(objstm ? "catalog in an object stream" : "plain catalog");
        // Contained objects end with the line break the fixture put after them.
        std::string want = wr::layout()
                               .object(1, "<</Type/Catalog/Pages 2 0 R /Metadata 7 0 R>>\nendobj\n")
                               .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                               .object(7, xmp_body("<new/>"))
                               .object(8, info)
                               .finish(9, "/Root 1 0 R/Info 8 0 R");
        EXPECT_EQ(write2(catalog_with_metadata(objstm), info_mode::update, xmp_mode::replace_or_add,
                         "<new/>"),
                  want);
    }
}

TEST(WriteLayout, XmpRemovedWithCatalogReference)
{
    wr::fixed_clock clock;
    for (bool objstm : {false, true}) {
        SCOPED_TRACE(objstm ? "catalog in an object stream" : "plain catalog");
        // Stream 7 and the catalog's reference to it have to go together, or the catalog would
        // point to an object that no longer exists.
        std::string want = wr::layout()
                               .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                               .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                               .finish(3, "/Root 1 0 R");
        // Info mode 0 with XMP mode 3, as the batch strip writes. The table
        // ends at the highest number written.
        EXPECT_EQ(write2(catalog_with_metadata(objstm), info_mode::remove, xmp_mode::remove), want);
    }
}

TEST(WriteLayout, NewInfoAndXmpObjectsAfterAllOthers)
{
    wr::fixed_clock clock;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.obj(9, "<</X 1>>");
    b.xref_trailer("/Root 1 0 R");
    // New numbers start after the highest one, 9, and not in the gap from 3 to 8: Info takes 10
    // and the XMP stream 11. The catalog is written first but already names 11, so the number must
    // be settled before any body is written.
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R /Metadata 11 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
            .object(9, "<</X 1>>\nendobj\n")
            .object(10, "<< /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>\nendobj\n")
            .object(11, xmp_body(""))
            .finish(12, "/Root 1 0 R/Info 10 0 R");
    EXPECT_EQ(write2(b.bytes(), info_mode::update, xmp_mode::replace_or_add, ""), want);
    // An empty packet still produces a stream object, with nothing between its two line breaks.
    EXPECT_NE(want.find("/Length 0>>\nstream\n\nendstream\n"), std::string::npos);
    // Removing a metadata stream that is not there still rewrites the catalog.
    std::string cleared =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
            .object(9, "<</X 1>>\nendobj\n")
            .object(10, "<< /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>\nendobj\n")
            .finish(11, "/Root 1 0 R/Info 10 0 R");
    EXPECT_EQ(write2(b.bytes(), info_mode::update, xmp_mode::remove), cleared);
}

TEST(WriteLayout, MetadataOfAPageIsTheOneRewritten)
{
    wr::fixed_clock clock;
    // Only the page refers to metadata stream 4; the catalog has no /Metadata. The writer still
    // picks stream 4: removal leaves it out, and replacement reuses its number and adds a
    // reference to the catalog. The page dictionary is copied unchanged.
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/Metadata 4 0 R>>");
    b.stream(4, "/Type/Metadata", "old");
    b.xref_trailer("/Root 1 0 R");
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
                           .object(3, "<</Type/Page/Parent 2 0 R/Metadata 4 0 R>>\nendobj\n")
                           .finish(4, "/Root 1 0 R");
    EXPECT_EQ(write2(b.bytes(), info_mode::remove, xmp_mode::remove), want);
    std::string got = write2(b.bytes(), info_mode::remove, xmp_mode::replace_or_add, "P");
    EXPECT_NE(got.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R /Metadata 4 0 R>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(got.find("4 0 obj\n" + xmp_body("P")), std::string::npos);
}

TEST(WriteLayout, KeptXmpLeavesTheCatalog)
{
    wr::fixed_clock clock;
    std::string got = rewrite(catalog_with_metadata(false), [](const doc& d, const char* out) {
        return doc_write(d, out, {.info = info_mode::set, .values = {"T"}});
    });
    // No space before /Metadata shows that the catalog was copied as it stood; a rewritten one
    // reads "2 0 R /Metadata".
    EXPECT_NE(got.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(got.find("7 0 obj\n<</Type/Metadata/Subtype/XML/Length 10>>\nstream\n<x>old</x>"),
              std::string::npos);
    EXPECT_NE(got.find("8 0 obj\n<< /Title (T) /CreationDate (" + NOW + ") /ModDate (" + NOW +
                       ")>>\nendobj\n"),
              std::string::npos);
}

TEST(WriteLayout, RemoveMetadataReferences)
{
    // A reference goes only if the key is exactly /Metadata, the object number is not 0 and R ends
    // its token. The generation may be missing, as in "7 R". White space after R goes too, so "/A
    // 1/Metadata 7 0 R /B 2" becomes "/A 1/B 2". A value of another kind stays, yet the search
    // continues behind it and into nested dictionaries. Text cut off before R is left alone.
    struct row {
        std::string in, want;
    } rows[] = {
        {"<</Metadata 7 0 R>>", "<<>>"},
        {"<</A 1/Metadata 7 0 R /B 2>>", "<</A 1/B 2>>"},
        {"<</Metadata 7 R>>", "<<>>"},
        {"<</Metadata /X/Metadata 8 0 R>>", "<</Metadata /X>>"},
        {"<</MetadataX 7 0 R>>", "<</MetadataX 7 0 R>>"},
        {"<</Metadata 0 0 R>>", "<</Metadata 0 0 R>>"},
        {"<</Metadata 7 0 Rx>>", "<</Metadata 7 0 Rx>>"},
        {"<</A<</Metadata 3 0 R>>>>", "<</A<<>>>>"},
        {"<</Metadata 7 0 R\r\n\x0b\f\t/B 1>>", "<</B 1>>"},
        {"<</Metadata#20 7 0 R>>", "<</Metadata#20 7 0 R>>"},
        {"<</Metadata  12  5  R/Metadata 13 0 R>>", "<<>>"},
        {"<</Metadata", "<</Metadata"},
        {"<</Metadata 7 0", "<</Metadata 7 0"},
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        // The function edits its argument in place, so it works on a copy and the row keeps its
        // input.
        std::string t = r.in;
        dict_remove_metadata_ref(t);
        EXPECT_EQ(t, r.want);
    }
}

// Contained objects whose bytes end in a number or a name get a line break
// before "endobj"; a closing delimiter or white space does not, nor does a
// comment, which is written as one space.
TEST(WriteLayout, ContainedValuesDoNotRunIntoEndobj)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    // The header "3 0 4 4 5 10 6 15 " is 18 bytes long, which gives /First 18. The values touch
    // each other: 1234 at 0, /Quack at 4, (str) at 10 and the comment at 15. Copied as it is, the
    // comment would swallow the "endobj" after it, and 1234 would merge with it into one token.
    b.stream(9, "/Type/ObjStm/N 4/First 18", "3 0 4 4 5 10 6 15 1234/Quack(str)% note");
    b.xref_trailer("/Root 1 0 R");
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(3, "1234\nendobj\n")
                           .object(4, "/Quack\nendobj\n")
                           .object(5, "(str)endobj\n")
                           .object(6, " endobj\n")
                           .finish(7, "/Root 1 0 R");
    EXPECT_EQ(clear_meta(b.bytes()), want);
}

// A trailer /Info naming the page tree's root is no Info dictionary: it is
// neither dropped nor replaced.
TEST(WriteLayout, InfoNamingAStructuralObjectIsKept)
{
    wr::fixed_clock clock;
    // Object 2 carries a /Title, so looking for Info keys alone would take it for an Info
    // dictionary. The second case makes the same demand for the catalog.
    for (const char* info : {"/Info 2 0 R", "/Info 1 0 R"}) {
        SCOPED_TRACE(info);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.obj(2, "<</Type/Pages/Kids[]/Count 0/Title(no)>>");
        b.xref_trailer(std::string("/Root 1 0 R") + info);
        wr::layout kept;
        kept.object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[]/Count 0/Title(no)>>\nendobj\n");
        // Objects 1 and 2 stay byte for byte, and only the trailer's /Info entry disappears.
        EXPECT_EQ(clear_meta(b.bytes()), kept.finish(3, "/Root 1 0 R"));
        // The same layout is extended after finish has been called on it, so finish must leave the
        // objects collected so far in place. The new Info dictionary becomes object 3 and the
        // trailer names it instead of the structural object.
        kept.object(3,
                    "<< /Title (T) /CreationDate (" + NOW + ") /ModDate (" + NOW + ")>>\nendobj\n");
        EXPECT_EQ(set_meta(b.bytes(), "T"), kept.finish(4, "/Root 1 0 R/Info 3 0 R"));
    }
}

TEST(WriteLayout, NullOutputPath)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", sparse_doc());
    doc d;
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0);
    // The path is checked for Info-only and for XMP writes alike, and each must return false with
    // the same message.
    EXPECT_FALSE(doc_write(d, nullptr, {.values = {"T"}}));
    EXPECT_STREQ(error_text(), "NULL output path");
    EXPECT_FALSE(doc_write(d, nullptr, {.xmp = xmp_mode::replace_or_add, .packet = "x"}));
    EXPECT_STREQ(error_text(), "NULL output path");
}

TEST(WriteLayout, OutOfMemoryOutcomes)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", sparse_doc());
    std::string out = dir.path() + "/out.pdf";
    doc d;
    // Loading comes before the knob is armed, so its own allocations cannot use up the countdown.
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0);
    // The first checked allocation of a set-mode write is the Info text's.
    g_knobs.alloc_fail_countdown = 1;
    EXPECT_FALSE(doc_write(d, out.c_str(), {.values = {"T"}}));
    // The knob is switched off straight after the call, before the message is checked. Without
    // that, a countdown not yet used up could fail an unrelated allocation.
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_STREQ(error_text(), "failed to build the Info dict");
    // In clear mode it is the output buffer's.
    g_knobs.alloc_fail_countdown = 1;
    EXPECT_FALSE(doc_write(d, out.c_str(), {.info = info_mode::remove}));
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_STREQ(error_text(), "out of memory");
    // Neither of the two failed writes may leave any bytes at the output path.
    EXPECT_EQ(wr::file_or_empty(out), "");
}

} // namespace
