// The XMP writer writes well-formed packets only: keys that are names in a
// declared namespace, values that XML can hold, a packet the reader can
// read again; language alternatives stay one text.
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs folvex_write_xmp on small PDFs and checks what ends up in the output file. Accepted JSON
// objects are written, then the packet is cut out of the file's bytes and given to an XML parser,
// to the library's own reader or to exiftool. Refusal tests put OLD in the output first, so
// unchanged bytes show that a failed call did not touch it, and they compare the exact error text
// straight after the call. Other tests call the name check, the size count and the packet builder
// directly. The last test varies the form of the document catalog, since a new packet has to be
// named from there.
const std::string OLD = "OLD CONTENT\n";

std::string
input_pdf()
{
    return fixture::simple_pdf(1, "/Title(Old)");
}

// The XMP packet inside a written file, "" when there is none.
std::string
packet_of(const std::string& bytes)
{
    // Works on the raw file bytes, so it finds a packet only where the stream is stored
    // unfiltered. The first packet is taken, and one that ends in anything but end="w" counts as
    // none.
    size_t start = bytes.find("<?xpacket begin=");
    std::string end = "<?xpacket end=\"w\"?>";
    // The search begins at the opening marker, so an end marker standing earlier in the file
    // cannot pair with it.
    size_t stop = bytes.find(end, start == std::string::npos ? 0 : start);
    if (start == std::string::npos || stop == std::string::npos) {
        return "";
    }
    // The length takes in the 19 bytes of the end marker: with start 100 and stop 400, 319 bytes
    // are returned.
    return bytes.substr(start, stop + end.size() - start);
}

// "" when an XML parser takes the file at path, else what it said.
std::string
xml_parse_error(const std::string& path)
{
    std::string out;
    // The path goes to the shell between single quotes, so it must hold none itself. 2>&1 brings
    // the parser's error message into out.
    int rc = fixture::run_command("python3 -c 'import xml.dom.minidom,sys; "
                                  "xml.dom.minidom.parse(sys.argv[1])' '" +
                                      path + "' 2>&1",
                                  &out);
    // A command that fails without printing anything still gives a text, because "" means that the
    // parser took the file.
    return rc == 0 ? "" : out.empty() ? "failed" : out;
}

TEST(WriteXmpSafety, AcceptedPacketsParse)
{
    // The skip covers the whole test, the check with folvex_read_xmp included.
    if (!fixture::have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed: no XML parser to check the packets with";
    }
    const std::vector<std::string> rows = {
        "{\"dc:title\":\"Hello, world\"}",
        "{\"dc:creator\":\"Ann, Bob\",\"dc:subject\":\",a,, b\"}",
        "{\"dc:description\":\"a<b & \\\"c\\\" 'd' >\",\"dc:rights\":\"\\u00a9 2024\"}",
        "{\"xmp:Rating\":\"5\",\"xmp:ModifyDate\":\"2024-01-15T10:30:00Z\"}",
        "{\"pdf:Keywords\":\"tab\\there\\nline\\r\",\"pdf:Producer\":\"\"}",
        "{\"photoshop:x-y_z1\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F \xEF\xBF\xBD \xC2\x85\"}",
        "{\"exif:_a\":\"\\ud83d\\ude00\",\"iptc:A1\":\"\\ud800 lone\"}",
        "{\"dc:title\":\"]]> <![CDATA[ &amp; <!-- x -->\"}",
    };
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string out = dir.path() + "/out.pdf";
    std::string xml = dir.path() + "/packet.xml";
    for (const std::string& json : rows) {
        SCOPED_TRACE(json);
        // Every row writes to the same out path, so a failed write has to end the test here;
        // otherwise the checks below would look at the packet of the row before.
        ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(), json.c_str()), 1)
            << folvex_last_error();
        std::string packet = packet_of(fixture::read_file(out));
        ASSERT_FALSE(packet.empty());
        // Replaces the file that xml names; the parser needs the packet alone, without the PDF
        // around it.
        dir.write("packet.xml", packet);
        EXPECT_EQ(xml_parse_error(xml), "") << packet;
        EXPECT_NE(folvex_read_xmp(out.c_str()), nullptr);
    }
}

// Each refused pair leaves the output as it was, and is refused before the
// input is read.
TEST(WriteXmpSafety, RefusedPairsWriteNothing)
{
    // The keys fail for an undeclared or empty prefix, a second colon, a bad first character, a
    // difference in case, or a prefix that belongs to the packet's own markup (rdf, x, xml). The
    // values fail for control characters, raw or as JSON escapes, and for bytes that are not
    // UTF-8: C0 AF and E0 80 AF are overlong, ED A0 80 is a surrogate, F4 90 80 80 lies above
    // U+10FFFF and E2 82 is cut short. EF BF BF is well-formed but encodes U+FFFF, which XML does
    // not allow.
    struct row {
        std::string key;
        std::string value; // the bytes of the JSON string, between its quotes
        std::string error;
    } rows[] = {
        {"foo:bar", "v", "invalid XMP property name: foo:bar"},
        {":x", "v", "invalid XMP property name: :x"},
        {"a:b:c", "v", "invalid XMP property name: a:b:c"},
        {"dc:b:c", "v", "invalid XMP property name: dc:b:c"},
        {"-x:y", "v", "invalid XMP property name: -x:y"},
        {"1dc:title", "v", "invalid XMP property name: 1dc:title"},
        {"dc:1title", "v", "invalid XMP property name: dc:1title"},
        {"dc:-title", "v", "invalid XMP property name: dc:-title"},
        {"DC:title", "v", "invalid XMP property name: DC:title"},
        {"rdf:li", "v", "invalid XMP property name: rdf:li"},
        {"x:xmpmeta", "v", "invalid XMP property name: x:xmpmeta"},
        {"xml:lang", "v", "invalid XMP property name: xml:lang"},
        {"dc:title", "a\x01z", "invalid XMP property value for dc:title"},
        {"dc:title", "\x1F", "invalid XMP property value for dc:title"},
        {"dc:title", "\x0B", "invalid XMP property value for dc:title"},
        {"dc:title", "\\b", "invalid XMP property value for dc:title"},
        {"dc:title", "\\f", "invalid XMP property value for dc:title"},
        {"dc:title", "\\u001b", "invalid XMP property value for dc:title"},
        {"dc:title", "\\ufffe", "invalid XMP property value for dc:title"},
        {"xmp:Label", "\xC3", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\x80", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xFF", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xC0\xAF", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xE0\x80\xAF", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xED\xA0\x80", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xF4\x90\x80\x80", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xEF\xBF\xBF", "invalid XMP property value for xmp:Label"},
        {"xmp:Label", "\xE2\x82", "invalid XMP property value for xmp:Label"},
    };
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string out = dir.write("out.pdf", OLD);
    // Never created, so opening it would fail.
    std::string missing = dir.path() + "/missing.pdf";
    for (const row& r : rows) {
        SCOPED_TRACE(r.key + " = " + r.value);
        // A good pair first: the whole object is refused.
        std::string json = "{\"dc:creator\":\"Ann\",\"" + r.key + "\":\"" + r.value + "\"}";
        // Both inputs must give the same property error. If the input were opened before the pairs
        // are checked, the missing one would give an error about the file instead.
        for (const std::string& from : {in, missing}) {
            EXPECT_EQ(folvex_write_xmp(from.c_str(), out.c_str(), json.c_str()), 0);
            EXPECT_EQ(wr::last_error_text(), r.error);
            EXPECT_EQ(fixture::read_file(out), OLD);
        }
    }
    // The refused calls must not leave a temporary file beside the output either.
    EXPECT_EQ(wr::dir_names(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
}

TEST(WriteXmpSafety, PropertyNames)
{
    // The list mixes both outcomes: the six ASCII keys must be taken, and the last one, with the
    // byte C3 in it, must be refused.
    for (const char* key :
         {"dc:title", "xmp:A", "pdf:_x", "photoshop:a.b", "exif:a-1", "iptc:Z9", "dc:t\xC3\xA9"}) {
        SCOPED_TRACE(key);
        // Non-ASCII name characters are not taken.
        EXPECT_EQ(is_xmp_property_name(key),
                  std::string_view(key).find('\xC3') == std::string::npos);
    }
    // A dot may stand inside a local name, as in photoshop:a.b above, but not first. The prefix
    // has to match as a whole: dcx is not taken for dc.
    for (const char* key : {"", "dc", "dc:", ":", "dc:.a", "dc:a b", "dc:a>", "dcx:a", "my:a"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(is_xmp_property_name(key));
    }
}

TEST(WriteXmpSafety, TooLargePacketIsRefused)
{
    // Each '&' is written as "&amp;": the packet passes the reader's limit
    // although the value is a fifth of it.
    std::string value(XMP_PACKET_MAX / 5 + 1, '&');
    jsonobj o;
    o.keys = {"dc:subject"};
    o.values = {value};
    // Shows that the value really is large enough, apart from whether the write below refuses it.
    EXPECT_GT(xmp_packet_size(o), XMP_PACKET_MAX);
    // Has to be built before value is cleared on the next line.
    std::string json = "{\"dc:subject\":\"" + value + "\"}";
    value.clear();
    jsonobj_free(o);
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string out = dir.write("out.pdf", OLD);
    EXPECT_EQ(folvex_write_xmp(in.c_str(), out.c_str(), json.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "XMP packet too large");
    EXPECT_EQ(fixture::read_file(out), OLD);
}

TEST(WriteXmpSafety, PacketSizeIsTheBuiltLength)
{
    // Lives to the end of the test, so that building and measuring a row happen under the same
    // clock.
    wr::fixed_clock clock;
    // Covers the places where counting and building could drift apart: no properties at all, a
    // comma in a text that is not split, empty list pieces, the five escaped characters, and an
    // empty value.
    const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {},
        {{"dc:title", "a, b & c"}},
        {{"dc:subject", ",x,, y<"}, {"xmp:ModifyDate", "2024"}},
        {{"pdf:Producer", "\"'<>&"}, {"dc:rights", ""}},
    };
    for (const auto& pairs : rows) {
        jsonobj o;
        for (const auto& [k, v] : pairs) {
            o.keys.push_back(k);
            o.values.push_back(v);
        }
        buf b = build_xmp_packet(o);
        SCOPED_TRACE(std::string(b.view()));
        // Equality is required, so a size that is merely an upper bound would fail.
        EXPECT_EQ(xmp_packet_size(o), b.len);
    }
}

// Language alternatives read back as the one text given, commas and all;
// other properties are still lists of the pieces.
TEST(WriteXmpSafety, LanguageAlternativesAreOneText)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input_pdf());
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(),
                               "{\"dc:title\":\"Hello, world\",\"dc:description\":\"a, b\","
                               "\"dc:rights\":\"x,y\",\"dc:subject\":\"a, b\"}"),
              1);
    std::string packet = packet_of(fixture::read_file(out));
    for (const char* key : {"dc:title", "dc:description", "dc:rights"}) {
        SCOPED_TRACE(key);
        // Both searches must stop at the same offset: the first place where the property opens is
        // then also the place where it opens straight into an rdf:Alt with an x-default item.
        EXPECT_EQ(packet.find(std::string("<") + key + "><rdf:Alt><rdf:li xml:lang=\"x-default\">"),
                  packet.find(std::string("<") + key + ">"));
    }
    std::string report = folvex_read_xmp(out.c_str());
    EXPECT_NE(report.find("\"dc:title\":\"Hello, world\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"dc:description\":\"a, b\""), std::string::npos) << report;
    // dc:subject is split at the comma and the space after it is dropped, so "a, b" becomes two
    // items, without a language on them.
    EXPECT_NE(packet.find("<dc:subject><rdf:Alt><rdf:li>a</rdf:li><rdf:li>b</rdf:li>"),
              std::string::npos);
    // The checks above have already run by now; the skip leaves out just the comparison with
    // exiftool.
    if (!fixture::have_tool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    std::string shown;
    // -sep '|' joins list items with a bar, which tells a list of two (a|b) from one text with a
    // comma in it (x,y). -s3 prints bare values, one to a line.
    fixture::run_command("exiftool -sep '|' -s3 -XMP-dc:Title -XMP-dc:Rights -XMP-dc:Subject '" +
                             out + "' 2>/dev/null",
                         &shown);
    EXPECT_EQ(shown, "Hello, world\nx,y\na|b\n");
}

} // namespace

// A write that gives the document an XMP stream the catalog does not name
// yet names it from the catalog's dictionary, or fails with the target as
// it was: a catalog that is a stream, an array, a string or a number has
// no room for a /Metadata entry. One that names its stream already keeps
// it, and the stream takes the new packet.
TEST(WriteXmpSafety, CatalogThatCannotNameThePacketFailsTheWrite)
{
    const std::string page_tree = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
    const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>";
    // Holds no title, so ">X<" in the output can come only from the new packet.
    const std::string packet_stream = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    struct catalog_case {
        const char* what;
        std::string bytes;
        // True when the write must succeed, false when it must fail and leave the target alone.
        bool written;
    };
    std::vector<catalog_case> cases;
    // Puts the given text in as object 1, which the trailer names as /Root; objects 2 and 3 are
    // the same in each case.
    auto plain = [&](const char* what, const std::string& catalog, bool written) {
        fixture::pdf_builder b("%PDF-1.4\n");
        b.obj(1, catalog);
        b.obj(2, page_tree);
        b.obj(3, page);
        b.xref_trailer("/Root 1 0 R");
        cases.push_back({what, b.bytes(), written});
    };
    plain("an array", "[/Type/Catalog/Pages 2 0 R]", false);
    // Begins with '<' as a dictionary does, but with a single one, so looking at the first byte
    // alone would not tell them apart.
    plain("a hexadecimal string", "<54797065>", false);
    plain("a number", "42", false);
    plain("a dictionary", "<</Type/Catalog/Pages 2 0 R>>", true);

    // The dictionary of this stream has the right /Type and /Pages, yet the object as a whole is a
    // stream, so no entry can be added.
    fixture::pdf_builder stream("%PDF-1.4\n");
    stream.stream(1, "/Type/Catalog/Pages 2 0 R", "q Q");
    stream.obj(2, page_tree);
    stream.obj(3, page);
    stream.xref_trailer("/Root 1 0 R");
    cases.push_back({"a stream", stream.bytes(), false});

    // The page's metadata stream is the one the write rewrites: the catalog
    // would still name none.
    fixture::pdf_builder page_xmp("%PDF-1.4\n");
    page_xmp.stream(1, "/Type/Catalog/Pages 2 0 R", "q Q");
    page_xmp.obj(2, page_tree);
    page_xmp.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Metadata 4 0 R>>");
    page_xmp.stream(4, "/Type/Metadata/Subtype/XML", packet_stream);
    page_xmp.xref_trailer("/Root 1 0 R");
    cases.push_back({"a stream, with a page's metadata stream", page_xmp.bytes(), false});

    // Here /Metadata is already in the catalog, so the catalog itself need not change and the
    // write can go through.
    fixture::pdf_builder named("%PDF-1.4\n");
    named.stream(1, "/Type/Catalog/Pages 2 0 R/Metadata 4 0 R", "q Q");
    named.obj(2, page_tree);
    named.obj(3, page);
    named.stream(4, "/Type/Metadata/Subtype/XML", packet_stream);
    named.xref_trailer("/Root 1 0 R");
    cases.push_back({"a stream naming its metadata stream", named.bytes(), true});

    // The dictionary starts after a space, so leading white space inside an object stream must not
    // hide that it is one.
    const std::tuple<const char*, const char*, bool> in_objstm[] = {
        {"an array in an object stream", "[/Type/Catalog]", false},
        {"a dictionary in an object stream", " <</Type/Catalog/Pages 2 0 R>>", true}};
    for (const auto& [what, catalog, written] : in_objstm) {
        fixture::pdf_builder b("%PDF-1.5\n");
        b.objstm(5, {{1, catalog}});
        b.obj(2, page_tree);
        b.obj(3, page);
        b.xref_trailer("/Root 1 0 R");
        cases.push_back({what, b.bytes(), written});
    }

    for (const catalog_case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", c.bytes);
        std::string out = dir.write("out.pdf", OLD);
        int rc = folvex_write_xmp(in.c_str(), out.c_str(), R"({"dc:title":"X"})");
        if (!c.written) {
            EXPECT_EQ(rc, 0);
            // The message ends with the input path, which differs for each case because each has
            // its own directory.
            EXPECT_EQ(wr::last_error_text(), "cannot name the XMP stream in the catalog of " + in);
            EXPECT_EQ(fixture::read_file(out), OLD);
            continue;
        }
        ASSERT_EQ(rc, 1) << wr::last_error_text();
        doc d;
        ASSERT_EQ(doc_load_ex(out.c_str(), d, 0), 0);
        const objent* x = find_catalog_xmp_obj(d);
        ASSERT_NE(x, nullptr);
        // The stream the catalog names must also be the one that the general search picks, or
        // readers using one or the other would see different packets.
        EXPECT_EQ(x, find_xmp_obj(d));
        block_ptr block;
        // A view owns no bytes, so block is declared beside it and stays alive until the text has
        // been checked.
        std::string_view text;
        EXPECT_TRUE(xmp_read_packet(d, *x, block, text));
        EXPECT_NE(text.find(">X<"), std::string_view::npos) << text;
    }
}
