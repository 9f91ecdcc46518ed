// The scrub, byte for byte: only the objects the catalog reaches, without
// Info, /ID, XMP, /PieceInfo, thumbnails and markup annotations' authors and
// dates, everything else as the other writers copy it.
#include "folvex.h"
#include "support/fixture.h"
#include "support/report_fixture.h"
#include "support/wr_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using fixture::pdf_builder;

const std::string XMP_OLD = "<x:xmpmeta><dc:creator>Old XMP author</dc:creator></x:xmpmeta>";
const std::string XMP_NEW = "<x:xmpmeta><dc:creator>New XMP author</dc:creator></x:xmpmeta>";

wr::write_result
scrub(const std::string& input)
{
    return wr::run_writer(input, folvex_scrub);
}

// The page tree every fixture starts with: catalog 1 (with extra entries),
// pages 2, and page 3 (with extra entries).
void
page_tree(pdf_builder& b, const std::string& catalog_extra, const std::string& page_extra)
{
    b.obj(1, "<</Type/Catalog/Pages 2 0 R" + catalog_extra + ">>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + page_extra + ">>");
}

// Objects 2 and 3 as page_tree writes them with no extras, in the output.
wr::layout&
plain_tree(wr::layout& l, const std::string& catalog)
{
    return l.object(1, catalog + "\nendobj\n")
        .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
        .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n");
}

// An earlier revision with its own Info object and XMP packet, then an
// update with a new Info, a new packet and a new catalog.
std::string
two_revisions()
{
    pdf_builder b;
    page_tree(b, "/Metadata 5 0 R", "");
    b.obj(4, "<</Title(Old title)/Author(Old author)>>");
    b.stream(5, "/Type/Metadata/Subtype/XML", XMP_OLD);
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>");
    b.obj(6, "<</Title(New title)/Producer 8 0 R>>");
    b.stream(7, "/Type/Metadata/Subtype/XML", XMP_NEW);
    b.obj(8, "(Info string object)");
    b.xref_trailer("/Root 1 0 R/Info 6 0 R/ID[<0A0B><0C0D>]");
    return b.bytes();
}

TEST(Scrub, EarlierRevisionsAndTheirInfoAndXmpGo)
{
    wr::layout l;
    std::string want = plain_tree(l, "<</Type/Catalog/Pages 2 0 R>>").finish(4, "/Root 1 0 R");
    wr::write_result r = scrub(two_revisions());
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.error, "");
}

// A file without any trace comes out as a clear writes it.
TEST(Scrub, CleanFileMatchesClear)
{
    std::string in = fixture::simple_pdf(2);
    wr::write_result s = scrub(in);
    wr::write_result c = wr::run_writer(in, folvex_clear);
    ASSERT_EQ(s.rc, 1) << s.error;
    EXPECT_EQ(s.out, c.out);
}

TEST(Scrub, PageAndImageTracesGo)
{
    pdf_builder b;
    page_tree(b, "/PieceInfo<</App<</LastModified(D:2020)/Private 9 0 R>>>>",
              "/Resources<</XObject<</Im1 6 0 R>>>>/Contents 5 0 R/Metadata 7 0 R"
              "/PieceInfo<</Illustrator<</LastModified(D:20200101)/Private 8 0 R>>>>"
              "/Thumb 10 0 R");
    b.stream(5, "", "q /Im1 Do Q");
    b.stream(6,
             "/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8"
             "/ColorSpace/DeviceGray/Meta#64ata 11 0 R",
             "\x80");
    b.stream(7, "/Type/Metadata/Subtype/XML", XMP_OLD);
    b.obj(8, "<</Creator(Illustrator private data)>>");
    b.obj(9, "(catalog private data)");
    b.stream(10, "/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8", "\x01");
    b.stream(11, "/Type/Metadata/Subtype/XML", XMP_NEW);
    b.xref_trailer("/Root 1 0 R");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
            .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]"
                       "/Resources<</XObject<</Im1 6 0 R>>>>/Contents 5 0 R>>\nendobj\n")
            .object(5, "<</Length 11>>\nstream\nq /Im1 Do Q\nendstream\nendobj\n")
            .object(6, "<</Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8"
                       "/ColorSpace/DeviceGray/Length 1>>\nstream\n\x80\nendstream\nendobj\n")
            .finish(7, "/Root 1 0 R");
    wr::write_result r = scrub(b.bytes());
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_EQ(r.out, want);
}

// Markup annotations lose /T and /M wherever they stand among their keys,
// with the string objects only they named; a widget keeps its /T (the
// field's name) and loses its /M, a direct markup annotation in /Annots
// loses both too.
TEST(Scrub, MarkupAuthorsGoWidgetNamesStay)
{
    pdf_builder b;
    page_tree(b, "/AcroForm<</Fields[11 0 R]>>",
              "/Annots[10 0 R 11 0 R 12 0 R<</Subtype/Square/T(Direct author)/M(D:2021)"
              "/Rect[0 0 1 1]>>]");
    b.obj(10, "<</Type/Annot/Subtype/Text/T(Ann Author)/M(D:20200101)/Contents(Note)"
              "/Rect[0 0 9 9]>>");
    b.obj(11, "<</Type/Annot/Subtype/Widget/FT/Tx/T(field.name)/M(D:2019)/Rect[0 0 9 9]>>");
    b.obj(12, "<</T 13 0 R/M 14 0 R/Type/Annot/Subtype/Highlight/QuadPoints[0 0 1 1 0 1 1 0]>>");
    b.obj(13, "(Referenced author)");
    b.obj(14, "(D:20220101)");
    b.xref_trailer("/Root 1 0 R");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[11 0 R]>>>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
            .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]"
                       "/Annots[10 0 R 11 0 R 12 0 R<</Subtype/Square/Rect[0 0 1 1]>>]>>\n"
                       "endobj\n")
            .object(10, "<</Type/Annot/Subtype/Text/Contents(Note)/Rect[0 0 9 9]>>\nendobj\n")
            .object(11, "<</Type/Annot/Subtype/Widget/FT/Tx/T(field.name)"
                        "/Rect[0 0 9 9]>>\nendobj\n")
            .object(12, "<</Type/Annot/Subtype/Highlight/QuadPoints[0 0 1 1 0 1 1 0]>>\nendobj\n")
            .finish(13, "/Root 1 0 R");
    wr::write_result r = scrub(b.bytes());
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_EQ(r.out, want);
}

// An Info object that is also the catalog's /AcroForm keeps that role:
// the eight Info keys and every entry with a string value go (custom Info
// entries are text), with the objects only they named; the others stay.
TEST(Scrub, SharedInfoKeepsItsOtherRole)
{
    pdf_builder b;
    page_tree(b, "/AcroForm 4 0 R", "/Annots[5 0 R]");
    b.obj(4, "<</Fields[5 0 R]/Title(Form title)/Author(Form author)/DA(/Helv 0 Tf 0 g)"
             "/Producer 6 0 R/CreationDate(D:2018)/NeedAppearances true>>");
    b.obj(5, "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[0 0 9 9]>>");
    b.obj(6, "(Producer string)");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R/AcroForm 4 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
            .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[5 0 R]>>\n"
                       "endobj\n")
            .object(4, "<</Fields[5 0 R]/NeedAppearances true>>\nendobj\n")
            .object(5, "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[0 0 9 9]>>\nendobj\n")
            .finish(6, "/Root 1 0 R");
    wr::write_result r = scrub(b.bytes());
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_EQ(r.out, want);
}

// Objects of object streams are written as plain objects (strings holding
// structure words as hexadecimal strings); the object stream, the metadata
// stream and the cross-reference streams, old and new, with their /ID, go.
TEST(Scrub, ObjectStreamsAndOldXrefStreamsGo)
{
    pdf_builder b;
    b.xref_stream(9, "/Size 10/Root 1 0 R/ID[<AA01><BB02>]/Info 8 0 R");
    b.objstm(6, {{1, "<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R>>"},
                 {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                 {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[4 0 R]>>"},
                 {4, "<</Type/Annot/Subtype/FreeText/Contents(see the object)/T(Stream author)"
                     "/Rect[0 0 9 9]>>"},
                 {8, "<</Author(Stream Info author)>>"}});
    b.stream(5, "/Type/Metadata/Subtype/XML", XMP_NEW);
    b.xref_stream(7, "/Size 10/Root 1 0 R/ID[<AA01><CC03>]/Info 8 0 R/Prev 15");
    std::string want =
        wr::layout()
            .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
            .object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n")
            .object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[4 0 R]>>\n"
                       "endobj\n")
            .object(4, "<</Type/Annot/Subtype/FreeText/Contents<73656520746865206F626A656374>"
                       "/Rect[0 0 9 9]>>\nendobj\n")
            .finish(5, "/Root 1 0 R");
    wr::write_result r = scrub(b.bytes());
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_EQ(r.out, want);
}

// Keys are matched whole, at the top level of their dictionary only; a
// value that merely names a trace key stays, and a cut between two regular
// tokens leaves a space.
TEST(Scrub, OnlyWholeKeysAreCut)
{
    struct row {
        const char* page_extra;
        const char* want_extra;
    } rows[] = {
        {"/MetadataX 1/Thumbs 2", "/MetadataX 1/Thumbs 2"},
        {"/S/Metadata/K/PieceInfo", "/S/Metadata/K/PieceInfo"},
        {"/A[/Thumb<</Thumb 1>>]", "/A[/Thumb<<>>]"},
        {"/A 1/Thumb 5 0 R/B 2", "/A 1/B 2"},
        {"/A true/Thumb[1 2]/B 2", "/A true/B 2"},
        {"/Thumb % note\n 5 0 R/B 2", "/B 2"},
        {"/T(x)/M(y)", "/T(x)/M(y)"},
        {"/Subtype/Ink/T(x)", "/Subtype/Ink"},
        {"/Subtype/Ink/X<</T(inner)>>", "/Subtype/Ink/X<</T(inner)>>"},
        {"/Thumb", ""},
        {"/PTEX.InfoDict 5 0 R/PTEX.FileName(a.pdf)", ""},
        {"/PTEX.Fullbanner(This is pdfTeX)/PTEX.PageNumber 1", "/PTEX.PageNumber 1"},
        {"/LastModified(D:2020)/Rotate 0", "/Rotate 0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.page_extra);
        pdf_builder b;
        page_tree(b, "", r.page_extra);
        b.stream(5, "", "thumb");
        b.xref_trailer("/Root 1 0 R");
        wr::write_result out = scrub(b.bytes());
        ASSERT_EQ(out.rc, 1) << out.error;
        std::string page =
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + std::string(r.want_extra) + ">>";
        EXPECT_NE(out.out.find("3 0 obj\n" + page + "\nendobj\n"), std::string::npos) << out.out;
        EXPECT_EQ(out.out.find("thumb"), std::string::npos);
    }
}

// The traces beyond Info, XMP and /PieceInfo go wherever they stand: inline
// annotations' authors, dates and names, a popup's author, a markup subtype
// given by reference, page and form /LastModified and pdfTeX's keys; a
// widget keeps its /T. The scrubbed file's inventory is clean.
TEST(Scrub, EveryTraceKindGoes)
{
    struct row {
        const char* page_extra;
        const char* obj10; // object 10, reached from the page's /Annots or /Resources
        const char* want_page_extra;
        const char* want_obj10;
    } rows[] = {
        {"/Annots[<</Subtype/Ink/T(Inline author)/M(D:2020)/NM(id-1)/C[1 0 0]>>"
         "<</Type/Annot/Subtype/Link/CreationDate(D:2019)/Border[0 0 0]>>]",
         nullptr, "/Annots[<</Subtype/Ink/C[1 0 0]>><</Type/Annot/Subtype/Link/Border[0 0 0]>>]",
         nullptr},
        {"/Annots[10 0 R]", "<</Subtype/Widget/T(field)/M(D:2020)/NM(w)/FT/Tx>>", "/Annots[10 0 R]",
         "<</Subtype/Widget/T(field)/FT/Tx>>"},
        {"/Annots[10 0 R]", "<</Subtype/Popup/T(Pop author)/Open false>>", "/Annots[10 0 R]",
         "<</Subtype/Popup/Open false>>"},
        {"/Annots[10 0 R]", "<</Subtype 11 0 R/T(Hidden author)/Contents(c)>>", "/Annots[10 0 R]",
         "<</Subtype 11 0 R/Contents(c)>>"},
        {"/LastModified(D:2021)/Resources<</XObject<</F 10 0 R>>>>",
         "<</Subtype/Form/LastModified(D:2020)/PTEX.FileName(/home/me/a.pdf)"
         "/PTEX.Fullbanner(This is pdfTeX)/BBox[0 0 1 1]>>",
         "/Resources<</XObject<</F 10 0 R>>>>", "<</Subtype/Form/BBox[0 0 1 1]>>"},
        {"/Meta#64ata 12 0 R/Piece#49nfo<</A 1>>/#54humb 12 0 R/Rotate 0", nullptr, "/Rotate 0",
         nullptr},
        // Keys before the /Subtype that makes them an annotation's: string
        // values, a comment before one, a reference, an array, and an inner
        // annotation in a dictionary of another kind.
        {"/Annots[10 0 R]", "<</T(Early)/M % note\n(D:2020)/NM<6E6D>/Contents(c)/Subtype/Text>>",
         "/Annots[10 0 R]", "<</Contents(c)/Subtype/Text>>"},
        {"/Annots[10 0 R]", "<</M 12 0 R/T(Early)/Type/Annot/Subtype/Square>>", "/Annots[10 0 R]",
         "<</Type/Annot/Subtype/Square>>"},
        {"/Annots[10 0 R]", "<</T[(x)12 0 R]/M(D:2020)/X<</M 5>>/Subtype/Ink>>", "/Annots[10 0 R]",
         "<</X<</M 5>>/Subtype/Ink>>"},
        {"/Annots[10 0 R]", "<</T(name)/Kids[<</T(inner)/M(D:1)/Subtype/Ink>>]/FT/Tx>>",
         "/Annots[10 0 R]", "<</T(name)/Kids[<</Subtype/Ink>>]/FT/Tx>>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.page_extra);
        pdf_builder b;
        page_tree(b, "", r.page_extra);
        if (r.obj10) {
            b.obj(10, r.obj10);
        }
        b.obj(11, "/FreeText");
        b.stream(12, "", "trace data");
        b.xref_trailer("/Root 1 0 R");
        wr::write_result out = scrub(b.bytes());
        ASSERT_EQ(out.rc, 1) << out.error;
        std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" +
                           std::string(r.want_page_extra) + ">>";
        EXPECT_NE(out.out.find("3 0 obj\n" + page + "\nendobj\n"), std::string::npos) << out.out;
        if (r.want_obj10) {
            EXPECT_NE(out.out.find("10 0 obj\n" + std::string(r.want_obj10) + "\nendobj\n"),
                      std::string::npos)
                << out.out;
        }
        EXPECT_EQ(out.out.find("trace data"), std::string::npos);
        EXPECT_NE(report_fixture::report_of(folvex_inventory, out.out).find(R"("clean":true)"),
                  std::string::npos);
    }
}

// The custom entries of an Info dictionary that the catalog also reaches
// go with the eight, and a trailer /Info that names the catalog takes the
// eight from it; past the depth the walk reads keys at, the scrub fails and
// writes nothing.
TEST(Scrub, ReachedInfoAndDeepNesting)
{
    pdf_builder b;
    page_tree(b, "/OpenAction 4 0 R", "");
    b.obj(4, "<</Title(T)/Company(ACME)/SourceModified<443A32303230>/S/JavaScript>>");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    wr::write_result out = scrub(b.bytes());
    ASSERT_EQ(out.rc, 1) << out.error;
    EXPECT_NE(out.out.find("4 0 obj\n<</S/JavaScript>>\nendobj\n"), std::string::npos) << out.out;

    // A trailer /Info that names the catalog: the catalog loses the eight
    // keys only.
    pdf_builder c;
    page_tree(c, "/Title(Secret)/Lang(en)", "");
    c.xref_trailer("/Root 1 0 R/Info 1 0 R");
    out = scrub(c.bytes());
    ASSERT_EQ(out.rc, 1) << out.error;
    EXPECT_NE(out.out.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R/Lang(en)>>\nendobj\n"),
              std::string::npos)
        << out.out;

    std::string deep;
    for (int i = 0; i < 300; i++) {
        deep += "<</A";
    }
    deep += "<</Metadata 5 0 R>>";
    for (int i = 0; i <= 300; i++) {
        deep += ">>";
    }
    fixture::temp_dir dir;
    pdf_builder d;
    page_tree(d, "", "/X" + deep);
    d.stream(5, "/Type/Metadata/Subtype/XML", XMP_OLD);
    d.xref_trailer("/Root 1 0 R");
    std::string in = dir.write("deep.pdf", d.bytes());
    std::string target = dir.write("out.pdf", "old");
    EXPECT_EQ(folvex_scrub(in.c_str(), target.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "dictionaries nested too deep to scrub " + in);
    EXPECT_EQ(fixture::read_file(target), "old");
}

// References and key names inside strings are text, and keys are names
// with their #xx escapes decoded: the inventory and the scrub of such a file
// are those of its plain twin, whose strings name nothing and whose keys
// are written plainly.
TEST(Scrub, StringsAndEscapedKeysReadAsTheirPlainTwin)
{
    struct twin {
        std::string note, metadata, piece_info;
    };
    auto build = [](const twin& t) {
        pdf_builder b;
        b.obj(1, "<</Type/Catalog/Pages 2 0 R/Note" + t.note + t.metadata + " 6 0 R>>");
        b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + t.piece_info +
                     "<</App<</Private 8 0 R>>>>>>");
        b.obj(4, "<</Title(Orphan title)/Author(Someone)>>");
        b.stream(5, "/Type/Metadata/Subtype/XML", XMP_OLD);
        b.stream(6, "/Type/Metadata/Subtype/XML", XMP_NEW);
        b.obj(8, "<</LastModified(D:20200101)>>");
        b.xref_trailer("/Root 1 0 R");
        return b.bytes();
    };
    const std::string note_refs = "(see 4 0 R, /Metadata 5 0 R)";
    const std::string note_text = "(see 4 0 X, /Metadata 5 0 X)";
    std::string escaped = build({note_refs, "/Meta#64ata", "/Pie#63eInfo"});
    std::string plain = build({note_text, "/Metadata", "/PieceInfo"});

    std::string inventory = report_fixture::report_of(folvex_inventory, plain);
    EXPECT_NE(inventory.find(R"("orphans":{"info":[{"object":4,)"), std::string::npos) << inventory;
    EXPECT_NE(inventory.find(R"("piece_info":[3])"), std::string::npos) << inventory;
    EXPECT_EQ(report_fixture::report_of(folvex_inventory, escaped), inventory);

    wr::write_result a = scrub(escaped);
    wr::write_result b = scrub(plain);
    ASSERT_EQ(a.rc, 1) << a.error;
    ASSERT_EQ(b.rc, 1) << b.error;
    size_t at = a.out.find(note_refs);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(a.out.replace(at, note_refs.size(), note_text), b.out);
    for (const char* gone : {"4 0 obj", "5 0 obj", "6 0 obj", "8 0 obj", "Metadata 6", "Pie"}) {
        EXPECT_EQ(b.out.find(gone), std::string::npos) << gone;
    }
    EXPECT_NE(report_fixture::report_of(folvex_inventory, a.out).find(R"("clean":true)"),
              std::string::npos);
}

TEST(Scrub, ErrorsLeaveTheOutputAlone)
{
    fixture::temp_dir dir;
    std::string out = dir.write("out.pdf", "old");
    pdf_builder enc;
    page_tree(enc, "", "");
    enc.obj(4, "<</Filter/Standard/V 1/R 2/O<00>/U<00>/P -4>>");
    enc.xref_trailer("/Root 1 0 R/Encrypt 4 0 R");
    std::string encrypted = dir.write("enc.pdf", enc.bytes());
    std::string missing = dir.path() + "/missing.pdf";
    struct row {
        const char* in;
        const char* out;
        std::string want;
    } rows[] = {
        {encrypted.c_str(), out.c_str(), "encrypted PDFs are not supported: " + encrypted},
        {missing.c_str(), out.c_str(), "cannot open " + missing},
        {nullptr, out.c_str(), "NULL path argument"},
        {encrypted.c_str(), nullptr, "NULL path argument"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        EXPECT_EQ(folvex_scrub(r.in, r.out), 0);
        EXPECT_EQ(wr::last_error_text(), r.want);
        EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "old");
    }
}

// In place: the input path may be the output path, and a second scrub
// changes nothing. The xref table ends at the last object kept.
TEST(Scrub, InPlace)
{
    fixture::temp_dir dir;
    std::string path = dir.write("in.pdf", two_revisions());
    ASSERT_EQ(folvex_scrub(path.c_str(), path.c_str()), 1) << folvex_last_error();
    std::string got = wr::mask_id(fixture::read_file(path));
    EXPECT_EQ(got.find("title"), std::string::npos);
    EXPECT_EQ(got.find("XMP"), std::string::npos);
    ASSERT_EQ(folvex_scrub(path.c_str(), path.c_str()), 1);
    EXPECT_EQ(wr::mask_id(fixture::read_file(path)), got);
}

struct cli_result {
    int status;
    std::string out;
    std::string err;
};

// The tool run in dir with args; stdout and stderr apart.
cli_result
cli(const fixture::temp_dir& dir, const std::string& args)
{
    std::string err_path = dir.path() + "/.stderr";
    cli_result r;
    r.status = fixture::run_command("cd " + dir.path() + " && " + std::string(FOLVEX_CLI_PATH) +
                                        " " + args + " 2>" + err_path,
                                    &r.out);
    r.err = fixture::read_file(err_path);
    return r;
}

std::string
first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

TEST(ScrubCli, OutputModes)
{
    fixture::temp_dir dir;
    std::string want = scrub(two_revisions()).out;
    mkdir((dir.path() + "/in").c_str(), 0755);
    mkdir((dir.path() + "/in/sub").c_str(), 0755);
    (void)dir.write("in/a.pdf", two_revisions());
    (void)dir.write("in/sub/b.PDF", two_revisions());
    (void)dir.write("c.pdf", two_revisions());

    cli_result r = cli(dir, "scrub c.pdf -o out.pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(wr::mask_id(fixture::read_file(dir.path() + "/out.pdf")), want);

    r = cli(dir, "scrub -r -j 2 --out-dir clean in c.pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "folvex: 3 ok, 0 failed\n");
    for (const char* f : {"/clean/a.pdf", "/clean/sub/b.PDF", "/clean/c.pdf"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(wr::mask_id(fixture::read_file(dir.path() + f)), want);
    }

    r = cli(dir, "scrub --in-place in");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wr::mask_id(fixture::read_file(dir.path() + "/in/a.pdf")), want);
    EXPECT_EQ(fixture::read_file(dir.path() + "/in/sub/b.PDF"), two_revisions());

    r = cli(dir, "scrub missing.pdf c.pdf --out-dir clean2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "folvex: missing.pdf: cannot open\nfolvex: 1 ok, 1 failed\n");
}

TEST(ScrubCli, UsageErrors)
{
    fixture::temp_dir dir;
    (void)dir.write("c.pdf", two_revisions());
    (void)dir.write("d.pdf", two_revisions());
    mkdir((dir.path() + "/sub").c_str(), 0755);
    (void)dir.write("sub/c.pdf", two_revisions());
    struct row {
        const char* args;
        const char* first_line;
    } rows[] = {
        {"scrub c.pdf", "folvex: scrub: no output given (-o OUT, --in-place or --out-dir DIR)"},
        {"scrub -o x.pdf", "folvex: scrub: no FILE given"},
        {"scrub c.pdf d.pdf -o x.pdf",
         "folvex: scrub: -o takes one FILE; use --out-dir for several"},
        {"scrub sub -o x.pdf", "folvex: scrub: -o takes one FILE; use --out-dir for several"},
        {"scrub c.pdf -o x.pdf --in-place",
         "folvex: scrub: -o, --in-place and --out-dir exclude each other"},
        {"scrub c.pdf sub/c.pdf --out-dir o",
         "folvex: scrub: two files would be written to o/c.pdf"},
        {"scrub c.pdf --out-dir", "folvex: scrub: option --out-dir needs a value"},
        {"scrub c.pdf --in-place --pretty", "folvex: scrub: unknown option --pretty"},
        {"scrub c.pdf --in-place -j 0", "folvex: scrub: -j needs a number from 1 to 256"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        cli_result got = cli(dir, r.args);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(first_line(got.err), r.first_line);
    }
    EXPECT_EQ(fixture::read_file(dir.path() + "/c.pdf"), two_revisions());
    cli_result help = cli(dir, "scrub --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(first_line(help.out),
              "usage: folvex scrub FILE|DIR... (-o OUT | --in-place | --out-dir DIR) [-r] [-j N]");
}

// A signature field, as /FT /Sig, or a signature dictionary makes the tool
// warn; the file is scrubbed all the same.
TEST(ScrubCli, SignedFileWarns)
{
    fixture::temp_dir dir;
    struct row {
        const char* field;
        bool warns;
    } rows[] = {
        {"<</FT /Sig/T(Signature1)/V 5 0 R>>", true},
        {"<</FT/Tx/T(name)/V<</Type/Sig>>>>", true},
        {"<</FT/Tx/T(Sig)/V(/Sig is named)/SigFlags 3>>", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.field);
        pdf_builder b;
        page_tree(b, "/AcroForm<</Fields[4 0 R]>>", "");
        b.obj(4, r.field);
        b.obj(5, "<</Filter/Adobe.PPKLite/ByteRange[0 1 2 3]/Contents<00>>>");
        b.xref_trailer("/Root 1 0 R");
        (void)dir.write("s.pdf", b.bytes());
        cli_result got = cli(dir, "scrub s.pdf -o out.pdf");
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, r.warns ? "folvex: s.pdf: warning: the file is signed; the signatures "
                                     "of out.pdf are no longer valid\n"
                                   : "");
    }
}

// The corpus proof

// Appends the UTF-8 form of cp.
void
put_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The JSON string starting at the '"' at i, decoded; i ends past it.
std::string
json_string_at(const std::string& j, size_t& i)
{
    std::string out;
    for (i++; i < j.size() && j[i] != '"'; i++) {
        if (j[i] != '\\' || i + 1 >= j.size()) {
            out += j[i];
            continue;
        }
        char e = j[++i];
        if (e != 'u' || i + 4 >= j.size()) {
            out += e == 'n'   ? '\n'
                   : e == 't' ? '\t'
                   : e == 'r' ? '\r'
                   : e == 'b' ? '\b'
                   : e == 'f' ? '\f'
                              : e;
            continue;
        }
        auto cp = static_cast<uint32_t>(std::stoul(j.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < j.size() && j[i + 1] == '\\') {
            auto lo = static_cast<uint32_t>(std::stoul(j.substr(i + 3, 4), nullptr, 16));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
        }
        put_utf8(out, cp);
    }
    i++;
    return out;
}

// The string values of a flat JSON object (the Info and XMP reports).
std::vector<std::string>
json_string_values(const std::string& j)
{
    std::vector<std::string> values;
    bool key = true;
    for (size_t i = 0; i < j.size();) {
        if (j[i] == '"') {
            std::string s = json_string_at(j, i);
            if (!key) {
                values.push_back(s);
            }
            key = !key;
        } else {
            if (j[i] == ',' && !key) {
                key = true; // a value that was no string
            }
            i++;
        }
    }
    return values;
}

// The "pages" number of an Info report, -1 when absent.
long
report_pages(const std::string& j)
{
    size_t at = j.find("\"pages\":");
    return at == std::string::npos ? -1 : std::strtol(j.c_str() + at + 8, nullptr, 10);
}

std::string
lower_hex(std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        out += HEX[u >> 4];
        out += HEX[u & 15];
    }
    return out;
}

// The forms a value can take in qpdf's QDF output: its UTF-8 bytes, and the
// hexadecimal strings of its UTF-16BE form and, when every character is
// below U+0100, of its one-byte form.
std::vector<std::string>
written_forms(const std::string& value)
{
    std::string utf16 = "\xFE\xFF";
    std::string latin1;
    bool one_byte = true;
    for (size_t i = 0; i < value.size();) {
        auto c = static_cast<unsigned char>(value[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < value.size(); k++) {
            cp = cp << 6 | (static_cast<unsigned char>(value[i + k]) & 0x3F);
        }
        i += n;
        one_byte = one_byte && cp < 0x100;
        latin1 += static_cast<char>(cp & 0xFF);
        if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            for (uint32_t u : {0xD800 | v >> 10, 0xDC00 | (v & 0x3FF)}) {
                utf16 += static_cast<char>(u >> 8);
                utf16 += static_cast<char>(u & 0xFF);
            }
        } else {
            utf16 += static_cast<char>(cp >> 8);
            utf16 += static_cast<char>(cp & 0xFF);
        }
    }
    std::vector<std::string> forms{value, lower_hex(utf16)};
    if (one_byte && latin1 != value) {
        forms.push_back(lower_hex(latin1));
    }
    return forms;
}

// qpdf --check as a rank: 0 clean, 1 warnings, 2 errors.
int
qpdf_rank(const std::string& path)
{
    int rc =
        fixture::run_command("qpdf --check " + fixture::shell_quoted(path) + " >/dev/null 2>&1");
    return rc == 0 ? 0 : rc == 3 ? 1 : 2;
}

// The page count qpdf shows, "" when it shows none.
std::string
qpdf_pages(const std::string& path)
{
    std::string out;
    fixture::run_command("qpdf --show-npages " + fixture::shell_quoted(path) + " 2>/dev/null",
                         &out);
    return out;
}

// The SHA-1 of every page of path rendered at 50 dpi, "" when pdftoppm
// fails or takes more than seconds.
std::string
render_digest(const std::string& path, int seconds)
{
    std::string out;
    // pdftoppm writes one file per page under a root name (to stdout only
    // with -singlefile), so the pages go to a private directory.
    int rc = fixture::run_command(
        "bash -c " +
            fixture::shell_quoted("set -o pipefail; d=$(mktemp -d) || exit 1; timeout " +
                                  std::to_string(seconds) + " pdftoppm -q -r 50 " +
                                  fixture::shell_quoted(path) +
                                  " \"$d/p\" 2>/dev/null && cat \"$d\"/p*.ppm | sha1sum; " +
                                  "rc=$?; rm -rf \"$d\"; exit $rc"),
        &out);
    return rc == 0 ? out : "";
}

// One corpus file that loads and was scrubbed.
struct corpus_case {
    std::string in;
    std::string out;
    std::vector<std::string> values = {}; // the input's Info and XMP values of 4 bytes or more
    long pages_in = 0;
    long pages_out = 0;
    // Filled by the checks.
    int qpdf_in = 0;
    int qpdf_out = 0;
    std::string npages_in = {};
    std::string npages_out = {};
    std::vector<std::string> values_left = {};
    int rendered = -1; // -1 not tried or not renderable, 0 different, 1 identical
};

// Files where a check fails for a reason the scrub does not own.
struct known_exception {
    const char* file;  // the end of its path
    const char* check; // "structure" (qpdf --check and the page counts) or "value"
    const char* why;
};
constexpr known_exception KNOWN_EXCEPTIONS[] = {
    {"/qpdf/bad35.pdf", "structure",
     "its object stream's /Type is /Potato: the loader reads no objects from it, and every "
     "writer (clear too) writes the file without its catalog"},
    {"/018-base64-image/base64image.pdf", "value",
     "the Creator \"PDF Annotator\" is also the /Name of an optional content group"},
    {"/mod-info/files/empty-info.pdf", "value",
     "the XMP attribute pdfx:FormerlyKnownAs=\"source\" is also part of the key /Resources"},
    {"/mod-info/files/no-info.pdf", "value",
     "the XMP attribute pdfx:FormerlyKnownAs=\"source\" is also part of the key /Resources"},
};

bool
is_excepted(const std::string& path, const char* check)
{
    return std::any_of(std::begin(KNOWN_EXCEPTIONS), std::end(KNOWN_EXCEPTIONS),
                       [&](const known_exception& k) {
                           return path.ends_with(k.file) && std::strcmp(k.check, check) == 0;
                       });
}

// The JSON text of a report, "" when it failed.
std::string
text_or_empty(const char* json)
{
    return json ? json : "";
}

// Scrubs every corpus file that loads into dir; failures go to failed.
std::vector<corpus_case>
scrub_corpus(const fixture::temp_dir& dir, std::vector<std::string>& failed)
{
    std::vector<corpus_case> cases;
    for (const std::string& in : fixture::list_files(fixture::corpus_dir())) {
        std::string info = text_or_empty(folvex_read(in.c_str()));
        if (info.empty() || wr::is_encrypted(in)) {
            continue; // no PDF the loader reads, or encrypted: read but not written
        }
        corpus_case c{.in = in, .out = dir.path() + "/" + std::to_string(cases.size()) + ".pdf"};
        c.pages_in = report_pages(info);
        c.values = json_string_values(info);
        for (const std::string& v :
             json_string_values(text_or_empty(folvex_read_xmp(in.c_str())))) {
            c.values.push_back(v);
        }
        std::erase_if(c.values, [](const std::string& v) { return v.size() < 4; });
        if (folvex_scrub(in.c_str(), c.out.c_str()) != 1) {
            std::string e = wr::last_error_text();
            // Pages that no page tree of the catalog reaches are left out,
            // and the scrub fails rather than lose them.
            EXPECT_TRUE(e == "no document catalog in " + in || e == "out of memory" ||
                        e == "object regions overlap too much to scrub " + in ||
                        (e.starts_with("page count would change from ") &&
                         e.ends_with(" to 0 in writing " + in)))
                << in << ": " << e;
            failed.push_back(in + ": " + e);
            continue;
        }
        c.pages_out = report_pages(text_or_empty(folvex_read(c.out.c_str())));
        // The output's inventory finds nothing a scrub would remove.
        std::string inventory = text_or_empty(folvex_inventory(c.out.c_str()));
        EXPECT_NE(inventory.find("\"clean\":true}"), std::string::npos) << in << ": " << inventory;
        cases.push_back(std::move(c));
    }
    return cases;
}

// Runs the outside tools over one case, rendering it when render is set.
void
check_case(corpus_case& c, bool render)
{
    c.qpdf_in = qpdf_rank(c.in);
    c.qpdf_out = qpdf_rank(c.out);
    c.npages_in = qpdf_pages(c.in);
    c.npages_out = qpdf_pages(c.out);
    std::string qdf;
    fixture::run_command("qpdf --qdf --object-streams=disable " + fixture::shell_quoted(c.out) +
                             " - 2>/dev/null",
                         &qdf);
    for (const std::string& v : c.values) {
        for (const std::string& form : written_forms(v)) {
            if (qdf.find(form) != std::string::npos) {
                c.values_left.push_back(v);
                break;
            }
        }
    }
    if (!render) {
        return;
    }
    std::string in_digest = render_digest(c.in, 20);
    if (!in_digest.empty()) {
        c.rendered = render_digest(c.out, 60) == in_digest ? 1 : 0;
    }
}

// Rendering every page is slow: the first files are rendered, enough for
// 200 of them to be compared (a few cannot be rendered at all).
constexpr size_t RENDERED_FILES = 300;

// Every corpus file that loads scrubs, or fails for a listed reason; the
// output is never worse for qpdf, keeps its page count, holds none of the
// input's Info and XMP values, and renders like the input.
TEST(ScrubCorpus, EveryFileScrubsCleanly)
{
    if (fixture::corpus_dir().empty()) {
        GTEST_SKIP() << "no corpus";
    }
    for (const char* tool : {"qpdf", "pdftoppm", "sha1sum", "bash"}) {
        if (!fixture::have_tool(tool)) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    fixture::temp_dir dir;
    std::vector<std::string> failed;
    std::vector<corpus_case> cases = scrub_corpus(dir, failed);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 6; t++) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++) {
                check_case(cases[i], i < RENDERED_FILES);
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    size_t identical = 0;
    size_t renderable = 0;
    size_t excepted = 0;
    for (const corpus_case& c : cases) {
        SCOPED_TRACE(c.in);
        if (is_excepted(c.in, "structure")) {
            // The limit is the loader's: clear writes the same structure.
            std::string cleared = dir.path() + "/cleared.pdf";
            ASSERT_EQ(folvex_clear(c.in.c_str(), cleared.c_str()), 1);
            EXPECT_EQ(qpdf_rank(cleared), c.qpdf_out);
            excepted++;
        } else {
            EXPECT_NE(c.rendered, 0) << "renders differently";
            EXPECT_LE(c.qpdf_out, c.qpdf_in);
            EXPECT_EQ(c.pages_out, c.pages_in);
            if (c.qpdf_in < 2) {
                EXPECT_EQ(c.npages_out, c.npages_in);
            }
        }
        if (is_excepted(c.in, "value")) {
            excepted++;
        } else {
            EXPECT_TRUE(c.values_left.empty()) << c.values_left.front();
        }
        renderable += c.rendered >= 0 ? 1 : 0;
        identical += c.rendered == 1 ? 1 : 0;
    }
    EXPECT_GE(identical, 200u);
    std::printf("scrubbed %zu files (%zu failed: a listed reason), %zu of %zu renderable ones "
                "pixel-identical, %zu known exceptions\n",
                cases.size(), failed.size(), identical, renderable, excepted);
    for (const std::string& f : failed) {
        std::printf("  not scrubbed: %s\n", f.c_str());
    }
}

} // namespace

namespace {

// A catalog without an "endobj" of its own ran over the next object up to
// that one's "endobj": its copy ends before the next header, so the scrub
// leaves the Info-like object 8 behind and what it writes is clean.
TEST(ScrubCli, DamagedBodyEndsBeforeTheNextHeader)
{
    fixture::temp_dir dir;
    std::string pdf = "%PDF-1.4\n"
                      "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\n"
                      "8 0 obj\n<</Title(Old)/Author(Alice)>>\nendobj\n"
                      "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
                      "trailer\n<</Root 1 0 R>>\n%%EOF\n";
    (void)dir.write("s.pdf", pdf);
    cli_result got = cli(dir, "scrub s.pdf -o out.pdf");
    EXPECT_EQ(got.status, 0) << got.err;
    std::string out = fixture::read_file(dir.path() + "/out.pdf");
    EXPECT_NE(out.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Alice"), std::string::npos) << out;
    EXPECT_EQ(out.find("8 0 obj"), std::string::npos) << out;
}

// A catalog value that holds the end of a saved revision as keywords (a
// bare "startxref", a number and the comment "%%EOF", outside strings): the
// inventory counts a second revision in the input and in what the scrub
// writes, which copies the value as it stands. The scrub reads its new file
// back, finds it and fails loudly, and the target, new or existing, named
// or the input itself, stays byte for byte as it was.
constexpr const char* SECTION_END_IN_VALUE =
    "%PDF-1.4\n"
    "1 0 obj\n<</Type/Catalog/Pages 2 0 R/Note startxref\n0\n%%EOF\n>>\nendobj\n"
    "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
    "trailer\n<</Root 1 0 R>>\nstartxref\n0\n%%EOF\n";

TEST(ScrubCli, WhatRemainsFailsTheFile)
{
    struct row {
        const char* args;
        const char* existing; // the target's bytes before, nullptr for none
        const char* target;
        const char* want_err;
    } rows[] = {
        {"scrub s.pdf -o out.pdf", nullptr, "out.pdf",
         "folvex: s.pdf: metadata would remain after the scrub (revisions)\n"},
        {"scrub s.pdf -o existing.pdf", "old bytes", "existing.pdf",
         "folvex: s.pdf: metadata would remain after the scrub (revisions)\n"},
        {"scrub s.pdf --in-place", SECTION_END_IN_VALUE, "s.pdf",
         "folvex: s.pdf: metadata would remain after the scrub (revisions)\n"},
        {"scrub in --out-dir out", nullptr, "out/s.pdf",
         "folvex: in/s.pdf: metadata would remain after the scrub (revisions)\n"
         "folvex: 0 ok, 1 failed\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        fixture::temp_dir dir;
        (void)dir.write("s.pdf", SECTION_END_IN_VALUE);
        mkdir((dir.path() + "/in").c_str(), 0755);
        (void)dir.write("in/s.pdf", SECTION_END_IN_VALUE);
        if (r.existing && std::string(r.target) != "s.pdf") {
            (void)dir.write(r.target, r.existing);
        }
        cli_result got = cli(dir, r.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, r.want_err);
        std::string target = dir.path() + "/" + r.target;
        struct stat st {};
        if (r.existing) {
            EXPECT_EQ(fixture::read_file(target), r.existing);
        } else {
            EXPECT_NE(stat(target.c_str(), &st), 0);
        }
    }
}

// The library's scrub keeps the rule itself: what remains in its new file
// fails the call with the keys of the inventory that found it, and an
// existing target stays as it was.
TEST(Scrub, WhatRemainsFailsTheCall)
{
    fixture::temp_dir dir;
    std::string in = dir.write("s.pdf", SECTION_END_IN_VALUE);
    std::string out = dir.write("existing.pdf", "old bytes");
    EXPECT_EQ(folvex_scrub(in.c_str(), out.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "metadata would remain after the scrub (revisions): " + in);
    EXPECT_EQ(fixture::read_file(out), "old bytes");
    EXPECT_EQ(folvex_scrub(in.c_str(), in.c_str()), 0);
    EXPECT_EQ(fixture::read_file(in), SECTION_END_IN_VALUE);
}

// A pipe cannot be replaced: the scrub builds its file aside and writes it
// into the pipe only once the file has passed its check, so a failed scrub
// writes nothing there.
TEST(Scrub, PipeGetsOnlyACheckedFile)
{
    fixture::temp_dir dir;
    std::string bad = dir.write("s.pdf", SECTION_END_IN_VALUE);
    pdf_builder b;
    page_tree(b, "", "");
    b.xref_trailer("/Root 1 0 R");
    std::string good = dir.write("good.pdf", b.bytes());
    std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so that the scrub's open for writing does
    // not wait.
    int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    auto drain = [&] {
        std::string got;
        char block[4096];
        for (ssize_t n; (n = read(rd, block, sizeof block)) > 0;) {
            got.append(block, static_cast<size_t>(n));
        }
        return got;
    };
    EXPECT_EQ(folvex_scrub(bad.c_str(), fifo.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "metadata would remain after the scrub (revisions): " + bad);
    EXPECT_EQ(drain(), "");
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_scrub(good.c_str(), out.c_str()), 1) << folvex_last_error();
    ASSERT_EQ(folvex_scrub(good.c_str(), fifo.c_str()), 1) << folvex_last_error();
    // Each scrub writes a fresh /ID: the two files differ only there.
    EXPECT_EQ(wr::mask_id(drain()), wr::mask_id(fixture::read_file(out)));
    close(rd);
}

} // namespace
