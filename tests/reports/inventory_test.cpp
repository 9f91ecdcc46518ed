// The inventory of metadata traces: each kind of trace in a fixture of its
// own with the exact JSON, the reachability walk on loops and deep chains,
// and every corpus file giving JSON (valid UTF-8) or an error message.
#include "frame/frame.h"
#include "reports/reports.h"
#include "support/report_fixture.h"
#include "syntax/syntax.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using fixture::pdf_builder;
using report_fixture::document;
using report_fixture::report_of;

constexpr const char* NO_FIELDS =
    R"({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"",)"
    R"("creation_date":"","mod_date":""})";

// The expected inventory; each member holds the JSON of its value.
struct want {
    int revisions = 1;
    std::string info = std::string(R"({"object":0,"fields":)") + NO_FIELDS + "}";
    std::string xmp = "[]";
    std::string orphans = R"({"info":[],"xmp":[],"xref_streams":[],"other":0})";
    std::string piece_info = "[]";
    std::string document_id = R"({"trailer":false,"xref_streams":[]})";
    std::string authors = "[]";
    std::string embedded = "[]";
    std::string signatures = "[]";
    int thumbnails = 0;
    std::string last_modified = "[]";
    std::string tex_keys = "[]";
    std::string annotation_dates = "[]";
    std::string annotation_names = "[]";
    std::string metadata_entries = "[]";
    std::string nested_too_deep = "[]";
    bool clean = false;

    [[nodiscard]] std::string
    json() const
    {
        return "{\"revisions\":" + std::to_string(revisions) + ",\"info\":" + info +
               ",\"xmp\":" + xmp + ",\"orphans\":" + orphans + ",\"piece_info\":" + piece_info +
               ",\"document_id\":" + document_id + ",\"annotation_authors\":" + authors +
               ",\"embedded_files\":" + embedded + ",\"signatures\":" + signatures +
               ",\"thumbnails\":" + std::to_string(thumbnails) +
               ",\"last_modified\":" + last_modified + ",\"tex_keys\":" + tex_keys +
               ",\"annotation_dates\":" + annotation_dates +
               ",\"annotation_names\":" + annotation_names +
               ",\"metadata_entries\":" + metadata_entries +
               ",\"nested_too_deep\":" + nested_too_deep +
               ",\"clean\":" + (clean ? "true" : "false") + "}";
    }
};

// The fields object with a title and an author, the others empty.
std::string
title_author(const std::string& title, const std::string& author)
{
    return R"({"title":")" + title + R"(","author":")" + author +
           R"(","subject":"","keywords":"","creator":"","producer":"","creation_date":"",)"
           R"("mod_date":""})";
}

// An XMP packet with a title and a creator tool: two properties.
std::string
packet(const std::string& title)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           title +
           "</rdf:li></rdf:Alt></dc:title><xmp:CreatorTool>Writer</xmp:CreatorTool>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

constexpr const char* XMP_DICT = "/Type/Metadata/Subtype/XML";

// An earlier revision with its own Info and XMP packet under other numbers,
// and a later one that names new ones.
std::string
two_revisions()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    b.obj(4, "<</Title(Old title)/Author(Alice)>>");
    b.stream(5, XMP_DICT, packet("Old title"));
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>");
    b.obj(6, "<</Title(New title)/Author(Bob)>>");
    b.stream(7, XMP_DICT, packet("New title"));
    b.xref_trailer("/Root 1 0 R/Info 6 0 R");
    return b.bytes();
}

// Writes catalog 1, pages 2 and one page 3, each with its extra entries.
pdf_builder
base(std::string_view catalog_extra, std::string_view page_extra = "")
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R" + std::string(catalog_extra) + ">>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R" + std::string(page_extra) + ">>");
    return b;
}

// XMP attached to the catalog, a page, an image, a form, a font, an
// annotation and a dictionary of another kind, all reached from the catalog.
std::string
owned_packets()
{
    pdf_builder b = base("/Metadata 10 0 R/Foo 30 0 R",
                         "/Metadata 11 0 R/Resources<</XObject<</Im1 20 0 R/Fm1 22 0 R>>"
                         "/Font<</F1 23 0 R>>>>/Annots[25 0 R]");
    for (int n = 10; n <= 16; n++) {
        b.stream(n, XMP_DICT, packet("T"));
    }
    b.obj(20, "<</Type/XObject/Subtype/Image/Metadata 12 0 R/Width 1/Height 1>>");
    b.obj(22, "<</Subtype/Form/Metadata 13 0 R>>");
    b.obj(23, "<</Type/Font/Subtype/Type1/FontDescriptor 24 0 R>>");
    b.obj(24, "<</Type/FontDescriptor/Metadata 14 0 R>>");
    b.obj(25, "<</Subtype/Text/Metadata 15 0 R>>");
    b.obj(30, "<</Type/Foo/Metadata 16 0 R>>");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

// One entry of the "xmp" list.
std::string
xmp_item(int num, const char* owner, size_t size, int properties)
{
    return "{\"object\":" + std::to_string(num) + ",\"owner\":\"" + owner +
           "\",\"size\":" + std::to_string(size) + ",\"properties\":" + std::to_string(properties) +
           "}";
}

struct inv_case {
    const char* what;
    std::string pdf;
    want w;
};

// Annotations of a page: markup ones with authors (one twice, one in
// UTF-16BE), a widget whose /T is a field name, a link.
std::string
annotated()
{
    pdf_builder b = base("", "/Annots[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]");
    b.obj(10, "<</Type/Annot/Subtype/Text/T(Alice)/M(D:20240101)>>");
    b.obj(11, "<</Subtype/Highlight/T(Bob)>>");
    b.obj(12, "<</Type/Annot/Subtype/Widget/T(name_field)/FT/Tx>>");
    b.obj(13, "<</Type/Annot/Subtype/Ink/T(Alice)>>");
    b.obj(14, "<</Type/Annot/Subtype/FreeText/T<FEFF00C9006C>>>");
    b.obj(15, "<</Type/Annot/Subtype/Link/T(not an author)>>");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

// A cross-reference stream of an earlier save copied as an ordinary object,
// with its /ID, under a classic table.
std::string
copied_xref_stream()
{
    pdf_builder b = base("");
    b.stream(9, "/Type/XRef/Size 10/W[1 2 1]/ID[<0A0B><0C0D>]/Root 1 0 R", "");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

// A file whose last section is a cross-reference stream with /ID; an older
// one without /ID stands before it.
std::string
xref_stream_trailer()
{
    pdf_builder b = base("");
    b.xref_stream(8, "/Size 9/W[1 2 1]/Root 1 0 R");
    b.xref_stream(9, "/Size 10/W[1 2 1]/Root 1 0 R/ID[<0A><0B>]/Prev 0");
    return b.bytes();
}

// A page with a thumbnail image and the catalog's embedded file, named in
// UTF-16BE too.
std::string
thumb_and_file()
{
    pdf_builder b =
        base("/Names<</EmbeddedFiles<</Names[(a.txt) 10 0 R <FEFF00E9002E0074> 12 0 R]>>>>",
             "/Thumb 20 0 R");
    b.obj(10, "<</Type/Filespec/F(a.txt)/EF<</F 11 0 R>>>>");
    b.stream(11, "/Type/EmbeddedFile", "hello");
    b.obj(12, "<</Type/Filespec/UF<FEFF00E9002E0074>/EF<</F 11 0 R>>>>");
    b.stream(20, "/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8", "x");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

// Unreached objects: an old Info whose title is a string object of its own,
// an outline-like dictionary with a /Title and a /Parent, a stream.
std::string
dead_objects()
{
    pdf_builder b = base("");
    b.obj(8, "<</Title 9 0 R/Producer(Old producer)>>");
    b.obj(9, "(Secret title)");
    b.obj(10, "<</Title(Chapter)/Parent 11 0 R>>");
    b.stream(12, "", "data 1 0 R");
    b.xref_trailer("/Root 1 0 R/ID[<01><02>]");
    return b.bytes();
}

// A linearized file: the first-page section's "%%EOF" does not count, and
// the linearization dictionary and hint stream are no orphans.
std::string
linearized()
{
    pdf_builder b("%PDF-1.7\n");
    b.obj(7, "<</Linearized 1/L 1000/H[300 20]/O 3/E 900/N 1/T 800>>");
    b.raw(
        "xref\n7 1\n0000000009 00000 n\r\ntrailer\n<</Size 8/Root 1 0 R>>\nstartxref\n0\n%%EOF\n");
    std::string pad(static_cast<size_t>(300 - b.size()), ' ');
    b.raw(pad);
    b.stream(8, "/S 10", "hint");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

std::vector<inv_case>
trace_cases()
{
    std::vector<inv_case> cases;
    cases.push_back({"a clean file", document("", {""}), want{.clean = true}});
    {
        // The update redefines the Info object under its own number: the
        // table shows only the new one, the old bytes stay in the file.
        pdf_builder b = base("");
        b.obj(4, "<</Title(Old)/Author(Alice)>>").xref_trailer("/Root 1 0 R");
        b.obj(4, "<<>>").xref_trailer("/Root 1 0 R");
        want w;
        w.revisions = 2;
        w.orphans = R"({"info":[],"xmp":[],"xref_streams":[],"other":1})";
        cases.push_back({"an update over an old Info is not clean", b.bytes(), w});
    }
    {
        want w;
        w.revisions = 2;
        w.info = R"({"object":6,"fields":)" + title_author("New title", "Bob") + "}";
        w.xmp = "[" + xmp_item(5, "unreferenced", packet("Old title").size(), 2) + "," +
                xmp_item(7, "catalog", packet("New title").size(), 2) + "]";
        w.orphans = R"({"info":[{"object":4,"fields":)" + title_author("Old title", "Alice") +
                    R"(}],"xmp":[5],"xref_streams":[],"other":0})";
        cases.push_back({"an earlier revision with its Info and XMP", two_revisions(), w});
    }
    {
        want w;
        size_t n = packet("T").size();
        w.xmp = "[" + xmp_item(10, "catalog", n, 2) + "," + xmp_item(11, "page", n, 2) + "," +
                xmp_item(12, "image", n, 2) + "," + xmp_item(13, "form", n, 2) + "," +
                xmp_item(14, "font", n, 2) + "," + xmp_item(15, "annotation", n, 2) + "," +
                xmp_item(16, "other", n, 2) + "]";
        cases.push_back({"packets of every owner", owned_packets(), w});
    }
    {
        want w;
        w.piece_info = "[1,3]";
        pdf_builder b = base("/PieceInfo<</App<</LastModified(D:2020)/Private(x)>>>>",
                             "/PieceInfo<</App<</Private 10 0 R>>>>");
        b.obj(10, "<</Data(private)>>");
        b.xref_trailer("/Root 1 0 R");
        cases.push_back({"PieceInfo in the catalog and a page", b.bytes(), w});
    }
    {
        want w;
        w.authors = "[\"Alice\",\"Bob\",\"\xC3\x89l\"]";
        w.annotation_dates = "[10]";
        cases.push_back({"markup authors; widget and link /T do not count", annotated(), w});
    }
    {
        want w;
        w.orphans = R"({"info":[],"xmp":[],"xref_streams":[9],"other":0})";
        w.document_id = R"({"trailer":false,"xref_streams":[9]})";
        cases.push_back({"/ID in a copied cross-reference stream", copied_xref_stream(), w});
    }
    {
        want w;
        w.revisions = 2;
        w.orphans = R"({"info":[],"xmp":[],"xref_streams":[8],"other":0})";
        w.document_id = R"({"trailer":true,"xref_streams":[]})";
        cases.push_back({"a cross-reference stream as the trailer", xref_stream_trailer(), w});
    }
    {
        want w;
        w.thumbnails = 1;
        w.embedded = "[\"a.txt\",\"\xC3\xA9.t\"]";
        cases.push_back({"a thumbnail and embedded files", thumb_and_file(), w});
    }
    {
        want w;
        w.orphans = R"({"info":[{"object":8,"fields":{"title":"Secret title","author":"",)"
                    R"("subject":"","keywords":"","creator":"","producer":"Old producer",)"
                    R"("creation_date":"","mod_date":""}}],"xmp":[],"xref_streams":[],"other":3})";
        w.document_id = R"({"trailer":true,"xref_streams":[]})";
        cases.push_back({"dead objects and a trailer /ID", dead_objects(), w});
    }
    // The trailer's /ID as the reader takes it: a key of the trailer itself,
    // written with a # escape too, past many nested dictionaries, but not
    // a key of a dictionary inside it.
    std::pair<const char*, std::string> trailers[] = {
        {"true", "/Root 1 0 R/I#44[<0A><0B>]"},
        {"true",
         "/X" + std::string(2000, '<') + std::string(2000, '>') + "/Root 1 0 R/ID[<0A><0B>]"},
        {"false", "/Root 1 0 R/X<</ID[<0A><0B>]>>"},
        {"false", "/Root 1 0 R/X" + std::string(2000, '<') + std::string(2000, '>')},
    };
    for (const auto& [id, trailer] : trailers) {
        pdf_builder b = base("");
        b.xref_trailer(trailer);
        want w;
        w.document_id = std::string(R"({"trailer":)") + id + R"(,"xref_streams":[]})";
        w.clean = true;
        cases.push_back({"a trailer /ID", b.bytes(), w});
    }
    cases.push_back({"a linearized file", linearized(), want{.clean = true}});
    return cases;
}

// The "revisions" of an inventory, -1 when it gives none.
int
revisions_of(std::string_view bytes)
{
    std::string json = report_of(folvex_inventory, bytes);
    std::string key = "{\"revisions\":";
    return json.starts_with(key) ? std::atoi(json.c_str() + key.size()) : -1;
}

// A revision ends at a "startxref" keyword, a number and "%%EOF": one in a
// string, a comment or a name, or in the data of a stream the table does not
// hold, ends none; one that stands as a keyword in a value, or after a
// trailer holding strings, does.
TEST(InventoryRevisions, OnlyKeywordsEndARevision)
{
    const std::string end = "startxref\n0\n%%EOF\n";
    struct row {
        const char* what;
        std::string catalog_extra; // entries of the catalog
        std::string after;         // bytes after the first revision
        int want;
    };
    const row rows[] = {
        {"a literal string", "/Note(\n" + end + ")", "", 1},
        {"a string nested in a string", "/Note(a(\n" + end + ")b)", "", 1},
        {"a hexadecimal string", "/Note<" + end + ">", "", 1},
        {"a comment", "/Note 1 %c " + std::string("startxref 0 %%EOF") + "\n", "", 1},
        {"a name", "/Note/startxref 0 %%EOF\n", "", 1},
        {"a keyword in a value", "/Note " + end, "", 2},
        // A run of '<' opens dictionaries in pairs; an odd last one starts
        // a hexadecimal string.
        {"a hexadecimal string after dictionary openings", "/Note[<<<" + end + ">>>]", "", 1},
        {"a keyword after dictionary openings", "/Note[<<<<" + end + ">>>>]", "", 2},
        {"stream data no object holds", "",
         "5 0 obj\n<</Length 20>>\nstream\n" + end + "endstream\n", 1},
        {"an update after a trailer with strings", "",
         "4 0 obj\n<</A 1>>\nendobj\ntrailer\n<</Root 1 0 R/X(\n" + end + ")>>\n" + end, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bytes = document(r.catalog_extra, {""}) + r.after;
        EXPECT_EQ(revisions_of(bytes), r.want) << bytes;
    }
}

// Objects that each open a string holding a section end, and whose
// "endobj" lies in it: the walk from each header runs to the end of the
// file. Past a few passes over the file the section ends count without a
// walk, so the answer comes in time proportional to the file.
TEST(InventoryRevisions, WalksThatCoverTheFileManyTimesStop)
{
    std::string bytes = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                        "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
    const int n = 20000;
    for (int k = 3; k < 3 + n; k++) {
        bytes += std::to_string(k) + " 0 obj\n(startxref 0 %%EOF\nendobj\n";
    }
    bytes += "trailer\n<</Root 1 0 R>>\n";
    int got = revisions_of(bytes);
    EXPECT_GT(got, 1);
    EXPECT_LT(got, n);
}

TEST(Inventory, EachKindOfTrace)
{
    for (const inv_case& c : trace_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report_of(folvex_inventory, c.pdf), c.w.json());
    }
}

// A dictionary nested depth levels deep around inner, as a page's /X.
std::string
nested(int depth, const std::string& inner)
{
    std::string v;
    for (int i = 1; i < depth; i++) {
        v += "<</A";
    }
    v += "<<" + inner;
    for (int i = 0; i < depth; i++) {
        v += ">>";
    }
    return v;
}

// The traces the scrub removes beyond Info, XMP and /PieceInfo, each in the
// list of its own key: inline annotations in /Annots, keys written with #
// escapes, annotation dates and names of every subtype, a popup's author, a
// markup subtype given by reference, page and form /LastModified, pdfTeX's
// keys, a stream of /Subtype /XML, and a value nested past the depth the
// walk reads keys at. A widget's /T is a field name and counts as nothing.
TEST(Inventory, TracesTheScrubRemoves)
{
    struct row {
        const char* what;
        std::string page_extra;
        std::string objects; // "N body" pairs after the page tree, one per line
        want w;
    } rows[] = {
        {"inline annotations in /Annots",
         "/Annots[<</Subtype/Ink/T(Inline author)/M(D:2020)/NM(id-1)>>"
         "<</Type/Annot/Subtype/Link/CreationDate(D:2019)>>]",
         "",
         {.authors = R"(["Inline author"])", .annotation_dates = "[3]", .annotation_names = "[3]"}},
        {"keys written with # escapes",
         "/Piece#49nfo<</A 1>>/#54humb 10 0 R/Meta#64ata 11 0 R",
         "10 <</Width 1>>\n11 <</Type/Metadata/Subtype/XML/Length 0>>\nstream\n\nendstream",
         {.xmp = R"([{"object":11,"owner":"page","size":0,"properties":0}])",
          .piece_info = "[3]",
          .thumbnails = 1}},
        {"a widget keeps its name, loses its date; a popup loses its author",
         "/Annots[10 0 R 11 0 R]",
         "10 <</Subtype/Widget/T(field)/M(D:2020)>>\n11 <</Subtype/Popup/T(Pop author)>>",
         {.authors = R"(["Pop author"])", .annotation_dates = "[10]"}},
        {"a markup subtype given by reference",
         "/Annots[10 0 R]",
         "10 <</Subtype 11 0 R/T(Hidden author)>>\n11 /FreeText",
         {.authors = R"(["Hidden author"])"}},
        {"page and form /LastModified, pdfTeX keys",
         "/LastModified(D:2021)/Resources<</XObject<</F 10 0 R>>>>",
         "10 <</Subtype/Form/LastModified(D:2020)/PTEX.FileName(/home/me/a.pdf)"
         "/PTEX.Fullbanner(This is pdfTeX)>>",
         {.last_modified = "[3,10]", .tex_keys = "[10]"}},
        {"a /Metadata naming no stream", "/Metadata<</Note(x)>>", "", {.metadata_entries = "[3]"}},
        {"a stream of /Subtype /XML without /Type",
         "/Foo 10 0 R",
         "10 <</Subtype/XML/Length 0>>\nstream\n\nendstream",
         {.xmp = R"([{"object":10,"owner":"unreferenced","size":0,"properties":0}])"}},
        {"keys nested past the walk's depth",
         "/X" + nested(260, "/PieceInfo 1"),
         "",
         {.nested_too_deep = "[3]"}},
        {"nesting within the walk's depth",
         "/X" + nested(250, "/PieceInfo 1"),
         "",
         {.piece_info = "[3]"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pdf_builder b = base("", r.page_extra);
        std::string_view rest = r.objects;
        while (!rest.empty()) {
            size_t nl = rest.find("\n1");
            std::string line(rest.substr(0, nl == std::string_view::npos ? rest.size() : nl));
            rest = nl == std::string_view::npos ? "" : rest.substr(nl + 1);
            size_t sp = line.find(' ');
            b.obj(std::stoi(line.substr(0, sp)), line.substr(sp + 1));
        }
        b.xref_trailer("/Root 1 0 R");
        EXPECT_EQ(report_of(folvex_inventory, b.bytes()), r.w.json());
    }
}

// Signature fields are found in plain objects and in object streams, their
// keys read as names are read ('#' escapes decoded); a text field is none.
TEST(Inventory, SignatureFields)
{
    pdf_builder b = base("/AcroForm<</Fields[10 0 R 12 0 R 14 0 R]>>");
    b.obj(10, "<</FT/Sig/T(Sig1)/V 11 0 R>>");
    b.obj(11, "<</Type/Sig/Name(Ann)/M(D:2024)/ByteRange[0 10 20 5]>>");
    b.objstm(20, {{12, "<</FT/Sig/T(Sig2)/V 13 0 R>>"}, {14, "<</FT/Tx/T(Name)/V(x)>>"}});
    b.obj(13, "<</Type/Sig/Name(Bob)/ByteRange[0 5 6 7]>>");
    b.xref_trailer("/Root 1 0 R");
    std::string got = report_of(folvex_inventory, b.bytes());
    EXPECT_NE(got.find(R"({"field":"Sig1","signer":"Ann","time":"D:2024","object":11,)"
                       R"("whole_file":false,"revisions_after":1})"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find(R"({"field":"Sig2","signer":"Bob","time":"","object":13,)"
                       R"("whole_file":false,"revisions_after":1})"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("Name"), std::string::npos) << got;

    pdf_builder escaped = base("/AcroForm<</Fields[10 0 R]>>");
    escaped.obj(10, "<</F#54/#53ig/#54(Sig1)/#56 11 0 R>>");
    escaped.obj(11, "<</Type/Sig/N#61me(Ann)/#4d(D:2024)/Byte#52ange[0 10 20 5]>>");
    escaped.xref_trailer("/Root 1 0 R");
    got = report_of(folvex_inventory, escaped.bytes());
    EXPECT_NE(got.find(R"({"field":"Sig1","signer":"Ann","time":"D:2024","object":11,)"),
              std::string::npos)
        << got;
}

// The search for what a signature field needs, "Sig" or a '#', finds them
// at every place, with and without its vector pass, and nothing else.
TEST(Inventory, SignatureFieldSearchAtEveryPosition)
{
    int saved = g_scan_vector_width;
    for (int width : {0, saved}) {
        g_scan_vector_width = width;
        for (std::string_view mark : {"Sig", "#", "SSig", "Si", "ig", "SIg", "S"}) {
            bool found = mark.find("Sig") != std::string_view::npos || mark == "#";
            for (size_t n = 0; n <= 40; n++) {
                for (size_t at = 0; at <= n; at++) {
                    std::string text(n, 'x');
                    text.insert(at, mark);
                    for (int64_t from : {int64_t{0}, static_cast<int64_t>(at)}) {
                        SCOPED_TRACE("width " + std::to_string(width) + ", \"" + text + "\" from " +
                                     std::to_string(from));
                        EXPECT_EQ(may_be_signature_field({text, from, true}), found);
                    }
                }
            }
        }
    }
    g_scan_vector_width = saved;
}

// An object the trailer's /Info names that is no dictionary shows as no
// Info, and nothing reaches it: it is an orphan, as the scrub drops it.
TEST(Inventory, TrailerInfoThatIsNoDictionary)
{
    pdf_builder b = base("");
    b.obj(4, "[/Title(T)]");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    want w;
    w.orphans = R"({"info":[],"xmp":[],"xref_streams":[],"other":1})";
    EXPECT_EQ(report_of(folvex_inventory, b.bytes()), w.json());
}

// A reference loop through the catalog, objects inside an object stream
// reached by reference, and a reference written "N R".
TEST(Inventory, WalkFollowsEveryReferenceOnce)
{
    pdf_builder b = base("/Loop 10 0 R/Packed 21 0 R");
    b.obj(10, "<</Next 11 0 R>>");
    b.obj(11, "<</Back 1 0 R/Next 10 0 R/R 12 R/Rotate 0>>");
    b.obj(12, "<<>>");
    b.objstm(20, {{21, "<</Inner 22 0 R>>"}, {22, "(inner)"}, {23, "<</Dead true>>"}});
    b.xref_trailer("/Root 1 0 R");
    // "12 R" lacks its generation: no reference, as the scrub reads it too,
    // so 12 is an orphan beside 23.
    want w;
    w.orphans = R"({"info":[],"xmp":[],"xref_streams":[],"other":2})";
    EXPECT_EQ(report_of(folvex_inventory, b.bytes()), w.json());
}

// A chain of a million objects, each naming the next: the walk is iterative
// and reaches them all; the same chain hanging from nothing is all orphans.
TEST(Inventory, MillionDeepChain)
{
    constexpr int DEPTH = 1000000;
    for (bool rooted : {true, false}) {
        SCOPED_TRACE(rooted ? "rooted" : "unreached");
        pdf_builder b = base(rooted ? "/Chain 10 0 R" : "");
        // Written raw: the table of offsets would cost a search per object.
        std::string chain;
        for (int i = 0; i < DEPTH; i++) {
            chain += std::to_string(10 + i) + " 0 obj\n<</N " + std::to_string(11 + i) +
                     " 0 R>>\nendobj\n";
        }
        b.raw(chain);
        b.trailer_only("/Root 1 0 R", b.size());
        want w;
        w.orphans = R"({"info":[],"xmp":[],"xref_streams":[],"other":)" +
                    std::to_string(rooted ? 0 : DEPTH) + "}";
        w.clean = rooted;
        EXPECT_EQ(report_of(folvex_inventory, b.bytes()), w.json());
    }
}

// Without any trailer the Info the reports show is the first dictionary that
// looks like one; a trailer /Info naming no object gives none.
TEST(Inventory, InfoAsTheReportsChooseIt)
{
    pdf_builder b = base("");
    b.obj(4, "<</Producer(P)/Title(T)>>");
    want w;
    w.info = R"({"object":4,"fields":{"title":"T","author":"","subject":"","keywords":"",)"
             R"("creator":"","producer":"P","creation_date":"","mod_date":""}})";
    EXPECT_EQ(report_of(folvex_inventory, b.bytes()), w.json());
    b.xref_trailer("/Root 1 0 R/Info 40 0 R");
    want orphan;
    orphan.orphans = R"({"info":[{"object":4,"fields":{"title":"T","author":"","subject":"",)"
                     R"("keywords":"","creator":"","producer":"P","creation_date":"",)"
                     R"("mod_date":""}}],"xmp":[],"xref_streams":[],"other":0})";
    EXPECT_EQ(report_of(folvex_inventory, b.bytes()), orphan.json());
}

TEST(Inventory, FailuresAsTheOtherReports)
{
    EXPECT_EQ(folvex_inventory(nullptr), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    fixture::temp_dir dir;
    std::string path = dir.write("in.pdf", "no pdf here");
    EXPECT_EQ(folvex_inventory(path.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()),
              "no PDF objects found \xE2\x80\x94 not a PDF: " + path);
    path = dir.write("enc.pdf",
                     document("", {""}, {{10, "<</Filter/Standard/P -4>>"}}, "/Encrypt 10 0 R"));
    EXPECT_EQ(folvex_inventory(path.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "encrypted PDFs are not supported: " + path);
}

// The tool's inventory command: JSON lines like the other reports, the
// one-line summary, directories and usage errors.
TEST(Inventory, Command)
{
    fixture::temp_dir dir;
    std::string old = dir.write("old.pdf", two_revisions());
    std::string clean = dir.write("clean.pdf", document("", {""}));
    std::string err = dir.path() + "/err.txt";
    auto run = [&](const std::string& args, std::string* out) {
        out->clear();
        return fixture::run_command(
            std::string(FOLVEX_CLI_PATH) + " inventory " + args + " 2>" + err, out);
    };
    std::string out;
    EXPECT_EQ(run(old, &out), 0);
    EXPECT_EQ(out, std::string(folvex_inventory(old.c_str())) + "\n");
    EXPECT_EQ(run("--summary " + old + " " + clean, &out), 0);
    EXPECT_EQ(out,
              old + ": 2 revisions, Info (2 fields), 2 XMP packets (1 unreferenced), 1 old Info\n" +
                  clean + ": 1 revision, clean\n");
    EXPECT_EQ(run("--summary -j 2 " + dir.path(), &out), 0);
    EXPECT_EQ(out,
              clean + ": 1 revision, clean\n" + old +
                  ": 2 revisions, Info (2 fields), 2 XMP packets (1 unreferenced), 1 old Info\n");
    EXPECT_EQ(fixture::read_file(err), "folvex: 2 ok, 0 failed\n");
    std::string missing = dir.path() + "/missing.pdf";
    EXPECT_EQ(run("--summary " + missing, &out), 1);
    EXPECT_EQ(fixture::read_file(err), "folvex: " + missing + ": cannot open\n");
    EXPECT_EQ(run("--pretty " + clean, &out), 0);
    EXPECT_EQ(out.rfind("{\n  \"revisions\": 1,\n", 0), 0u);
    EXPECT_EQ(run("", &out), 2);
    EXPECT_EQ(run("--bogus " + clean, &out), 2);
    EXPECT_EQ(run("--help", &out), 0);
    EXPECT_EQ(out.rfind("usage: folvex inventory [--summary | --csv | --pretty]", 0), 0u);
}

// Every corpus file gives JSON that is valid UTF-8, or an error message.
TEST(InventoryCorpus, JsonOrError)
{
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    int json = 0;
    for (const std::string& path : fixture::list_files(dir)) {
        SCOPED_TRACE(path);
        const char* text = folvex_inventory(path.c_str());
        if (!text) {
            EXPECT_STRNE(folvex_last_error(), "");
            continue;
        }
        json++;
        std::string_view s(text);
        for (size_t i = 0; i < s.size();) {
            size_t n = utf8_len_at(s, i);
            ASSERT_GT(n, 0u) << "byte " << i;
            i += n;
        }
        EXPECT_EQ(s.front(), '{');
        EXPECT_NE(s.find(",\"clean\":"), std::string_view::npos);
    }
    EXPECT_GT(json, 0);
}

} // namespace
