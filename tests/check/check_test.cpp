// folvex_check: one passing and one failing file for every rule, each
// failing one with its exact finding.
#include "check/check.h"
#include "check/check_fixture.h"
#include "folvex.h"
#include "support/fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using check_fixture::build;
using check_fixture::finding;
using check_fixture::pdfa_file;

// One case of the table test. The change edits a default pdfa_file, which conforms as it stands,
// so the findings expected come from that edit alone. Several items are joined with commas, and an
// empty string stands for an empty array.
struct row {
    const char* name;
    std::function<void(pdfa_file&)> change;
    std::string findings; // the findings array's items
    // This is the claim of the default fixture, so a row that edits s.claim or replaces the packet
    // usually has to state its own value here. It is raw JSON, which is why a row can also give
    // null in place of an object.
    std::string claims = "{\"part\":1,\"conformance\":\"B\",\"rev\":\"\"}";
};

// Builds the file, writes it under one fixed name and runs the check on it. A null result becomes
// text starting with "NULL: " followed by the last error, because a std::string cannot be made
// from a null pointer, and the reason then shows up in the failed comparison. The returned text is
// copied into the string before the next check runs.
std::string
check_json(const fixture::temp_dir& dir, const pdfa_file& s)
{
    std::string path = dir.write("t.pdf", build(s));
    const char* got = folvex_check(path.c_str());
    return got ? got : std::string("NULL: ") + folvex_last_error();
}

// Part 4 is claimed with a revision year and no conformance level, and the rows using it expect an
// empty conformance in the claims object.
constexpr const char* P4_CLAIM = "pdfaid:part=\"4\" pdfaid:rev=\"2020\"";
// Pairs with P4_INFO: both name 09:30:00 UTC on the same day, so the ModDate twins agree and raise
// no finding of their own.
const std::string P4_PROPS = "<xmp:ModifyDate>2023-01-15T09:30:00Z</xmp:ModifyDate>";
constexpr const char* P4_INFO = "/ModDate (D:20230115093000Z)";
// Declares the prefixes on the pdfaExtension:schemas element. They are in scope only inside that
// element, which is why the ex:Gauge element that follows it as a sibling declares xmlns:ex again.
const std::string EXT_NS = "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                           "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
                           "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" "
                           "xmlns:ex=\"http://example.com/ns/\"";

// An extension schema declaring ex:Gauge with the fields given.
std::string
extension(const std::string& schema_fields, const std::string& type = "Integer")
{
    // Two parts are open: the schema's own fields and the value type of the property. The property
    // declared is Gauge, and the text ends with an ex:Gauge element of value 5, which fits the
    // default type Integer. With parseType "Resource" the fields stand directly inside each
    // rdf:li, without a nested rdf:Description.
    return "<pdfaExtension:schemas " + EXT_NS + "><rdf:Bag><rdf:li rdf:parseType=\"Resource\">" +
           schema_fields +
           "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
           "<pdfaProperty:name>Gauge</pdfaProperty:name><pdfaProperty:valueType>" +
           type +
           "</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>"
           "<pdfaProperty:description>d</pdfaProperty:description></rdf:li></rdf:Seq>"
           "</pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"
           "<ex:Gauge xmlns:ex=\"http://example.com/ns/\">5</ex:Gauge>";
}
// The prefix field comes last so that a row can drop it by cutting the string at its opening tag,
// leaving schema and namespaceURI in place. The namespace has to equal the one bound to ex in
// extension(), or the declaration would not cover ex:Gauge.
const std::string SCHEMA_FIELDS = "<pdfaSchema:schema>Example</pdfaSchema:schema>"
                                  "<pdfaSchema:namespaceURI>http://example.com/ns/"
                                  "</pdfaSchema:namespaceURI><pdfaSchema:prefix>ex"
                                  "</pdfaSchema:prefix>";

// Each row is compared by its whole JSON text, so an extra finding, a changed message or another
// order of findings fails it just as a missing finding does. A new rule needs a row that triggers
// it and a row that passes it.
TEST(Check, EveryRuleHasAPassingAndAFailingFile)
{
    // The claims value expected when the file claims nothing, names a part that does not exist, or
    // has a packet that cannot be read.
    const std::string none = "null";
    // Many edits give a length counted by hand from the fixture's defaults. The pdf:Producer
    // element, for example, is 14 characters of opening tag, 10 of "Writer 1.0" and 15 of closing
    // tag, so erase takes 39; the CreateDate value takes 25. A changed default therefore means new
    // counts here. Edits without a count cut from a tag to the end of the string, or keep what
    // follows a tag, and so depend on the order of the elements in props.
    const row rows[] = {
        {"a conforming PDF/A-1B file", [](pdfa_file&) {}, ""},
        {"Title differs", [](pdfa_file& s) { s.info = "/Title (Other) /Author (Ann) /Producer (Writer 1.0) /CreationDate (D:20230115093000+01'00')"; },
         finding("PDF/A-1 6.7.3", "Title differs from dc:title", "Title", "dc:title", "Other", "Report")},
        {"dc:title missing", [](pdfa_file& s) { s.props = s.props.substr(s.props.find("<dc:creator>")); },
         finding("PDF/A-1 6.7.3", "dc:title missing", "Title", "dc:title", "Report")},
        {"dc:title without x-default takes its one item",
         [](pdfa_file& s) { s.props.replace(s.props.find(" xml:lang=\"x-default\""), 21, " xml:lang=\"en\""); }, ""},
        {"dc:creator of two items",
         [](pdfa_file& s) { s.props.replace(s.props.find("<rdf:li>Ann</rdf:li>"), 20, "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>"); },
         finding("PDF/A-1 6.7.3", "Author differs from dc:creator", "Author", "dc:creator", "Ann", "Ann, Bob")},
        {"dc:creator missing", [](pdfa_file& s) { s.props.erase(s.props.find("<dc:creator>"), 54); },
         finding("PDF/A-1 6.7.3", "dc:creator missing", "Author", "dc:creator", "Ann")},
        {"Subject without dc:description", [](pdfa_file& s) { s.info += " /Subject (S)"; },
         finding("PDF/A-1 6.7.3", "dc:description missing", "Subject", "dc:description", "S")},
        {"Subject and dc:description differ", [](pdfa_file& s) {
             // The default file has neither Subject nor dc:description, so both are appended, S on
             // one side and T on the other. Appending the first alone is the row above, which
             // reports a missing twin rather than a difference.
             s.info += " /Subject (S)";
             // dc:description is a language alternative like dc:title, so its text sits in an
             // x-default item, and the finding quotes that item's text as the XMP value.
             s.props += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:description>"; },
         finding("PDF/A-1 6.7.3", "Subject differs from dc:description", "Subject", "dc:description", "S", "T")},
        {"Keywords without pdf:Keywords", [](pdfa_file& s) { s.info += " /Keywords (a, b)"; },
         finding("PDF/A-1 6.7.3", "pdf:Keywords missing", "Keywords", "pdf:Keywords", "a, b")},
        {"Keywords differ", [](pdfa_file& s) { s.info += " /Keywords (a, b)"; s.props += "<pdf:Keywords>a,b</pdf:Keywords>"; },
         finding("PDF/A-1 6.7.3", "Keywords differs from pdf:Keywords", "Keywords", "pdf:Keywords", "a, b", "a,b")},
        {"Creator without xmp:CreatorTool", [](pdfa_file& s) { s.info += " /Creator <FEFF0045>"; },
         finding("PDF/A-1 6.7.3", "xmp:CreatorTool missing", "Creator", "xmp:CreatorTool", "E")},
        {"Creator and xmp:CreatorTool differ", [](pdfa_file& s) { s.info += " /Creator (E)"; s.props += "<xmp:CreatorTool>F</xmp:CreatorTool>"; },
         finding("PDF/A-1 6.7.3", "Creator differs from xmp:CreatorTool", "Creator", "xmp:CreatorTool", "E", "F")},
        {"Producer without pdf:Producer", [](pdfa_file& s) { s.props.erase(s.props.find("<pdf:Producer>"), 39); },
         finding("PDF/A-1 6.7.3", "pdf:Producer missing", "Producer", "pdf:Producer", "Writer 1.0")},
        {"Producer and pdf:Producer differ", [](pdfa_file& s) { s.props.replace(s.props.find("Writer 1.0"), 10, "Writer 2.0"); },
         finding("PDF/A-1 6.7.3", "Producer differs from pdf:Producer", "Producer", "pdf:Producer", "Writer 1.0", "Writer 2.0")},
        {"CreationDate without xmp:CreateDate", [](pdfa_file& s) { s.props.erase(s.props.find("<xmp:CreateDate>")); },
         finding("PDF/A-1 6.7.3", "xmp:CreateDate missing", "CreationDate", "xmp:CreateDate", "D:20230115093000+01'00'")},
        {"the same instant in another zone", [](pdfa_file& s) { s.props.replace(s.props.find("2023-01-15T09:30:00+01:00"), 25, "2023-01-15T08:30:00Z"); }, ""},
        {"an instant an hour off", [](pdfa_file& s) { s.props.replace(s.props.find("2023-01-15T09:30:00+01:00"), 25, "2023-01-15T09:30:00Z"); },
         finding("PDF/A-1 6.7.3", "CreationDate differs from xmp:CreateDate", "CreationDate", "xmp:CreateDate", "D:20230115093000+01'00'", "2023-01-15T09:30:00Z")},
        {"a date with a zone against one without", [](pdfa_file& s) { s.props.replace(s.props.find("2023-01-15T09:30:00+01:00"), 25, "2023-01-15T09:30:00"); },
         finding("PDF/A-1 6.7.3", "CreationDate differs from xmp:CreateDate", "CreationDate", "xmp:CreateDate", "D:20230115093000+01'00'", "2023-01-15T09:30:00")},
        {"ModDate without xmp:ModifyDate", [](pdfa_file& s) { s.info += " /ModDate (D:2023)"; },
         finding("PDF/A-1 6.7.3", "xmp:ModifyDate missing", "ModDate", "xmp:ModifyDate", "D:2023")},
        {"ModDate and xmp:ModifyDate at a year's precision", [](pdfa_file& s) { s.info += " /ModDate (D:2023)"; s.props += "<xmp:ModifyDate>2023</xmp:ModifyDate>"; }, ""},
        {"ModDate and xmp:ModifyDate differ", [](pdfa_file& s) { s.info += " /ModDate (D:2023)"; s.props += "<xmp:ModifyDate>2024</xmp:ModifyDate>"; },
         finding("PDF/A-1 6.7.3", "ModDate differs from xmp:ModifyDate", "ModDate", "xmp:ModifyDate", "D:2023", "2024")},
        {"an empty Author without dc:creator", [](pdfa_file& s) {
             // The Author key stays in the Info dictionary with an empty string. The row expects
             // no finding, so an empty entry asks for no twin in the packet.
             s.info.replace(s.info.find("(Ann)"), 5, "()"); s.props.erase(s.props.find("<dc:creator>"), 54); }, ""},
        {"an Info entry without its twin, claiming nothing", [](pdfa_file& s) { s.claim = ""; s.info += " /Keywords (k)"; },
         finding("PDF 14.3.3", "pdf:Keywords missing", "Keywords", "pdf:Keywords", "k"), "null"},
        {"PDF/A-2 leaves the pairing to the general rule, as a warning", [](pdfa_file& s) {
             // Under this claim the missing twin is cited from the general PDF clause and is only
             // a warning, so the file still conforms. The row before it shows the same clause as
             // an error when nothing is claimed. U is a valid level here, while a later row shows
             // that PDF/A-1 rejects it.
             s.claim = "pdfaid:part=\"2\" pdfaid:conformance=\"U\""; s.version = "1.7"; s.info += " /Subject (S)"; },
         finding("PDF 14.3.3", "dc:description missing", "Subject", "dc:description", "S", "", "", "warning"),
         "{\"part\":2,\"conformance\":\"U\",\"rev\":\"\"}"},
        {"PDF/A-4 with ModDate alone beside /PieceInfo", [](pdfa_file& s) {
             // The Info dictionary is replaced, not extended, so ModDate is its only key. Together
             // with /PieceInfo in the catalog this is the one case among these rows where a part 4
             // file has an Info dictionary and no finding. The catalog text starts with a space
             // because build() appends it directly.
             s.claim = P4_CLAIM; s.version = "2.0"; s.info = P4_INFO; s.props = P4_PROPS; s.catalog = " /PieceInfo << >>"; }, "",
         "{\"part\":4,\"conformance\":\"\",\"rev\":\"2020\"}"},
        {"PDF/A-4 with Info holding Title", [](pdfa_file& s) {
             // Leaves /PieceInfo out and adds a second key, so three findings are due, in this
             // order: the missing dc:title as a warning, the presence of Info without /PieceInfo,
             // and the key other than ModDate. The last two are errors, so the file does not
             // conform.
             s.claim = P4_CLAIM; s.version = "2.0"; s.info = std::string(P4_INFO) + " /Title (T)"; s.props = P4_PROPS; },
         finding("PDF 14.3.3", "dc:title missing", "Title", "dc:title", "T", "", "", "warning") + "," +
             finding("PDF/A-4 6.1.3", "Info dictionary present without /PieceInfo in the catalog") + "," +
             finding("PDF/A-4 6.1.3", "Info dictionary holds a key other than ModDate", "Title"),
         "{\"part\":4,\"conformance\":\"\",\"rev\":\"2020\"}"},
        {"PDF/A-4 without pdfaid:rev", [](pdfa_file& s) { s.claim = "pdfaid:part=\"4\""; s.version = "2.0"; s.has_info = false; s.props = ""; },
         finding("PDF/A-4 6.7.3", "pdfaid:rev missing", "", "pdfaid:rev"), "{\"part\":4,\"conformance\":\"\",\"rev\":\"\"}"},
        {"PDF/A-4 with a rev that is no year", [](pdfa_file& s) { s.claim = "pdfaid:part=\"4\" pdfaid:rev=\"20\""; s.version = "2.0"; s.has_info = false; s.props = ""; },
         finding("PDF/A-4 6.7.3", "pdfaid:rev is not a four-digit year", "", "pdfaid:rev", "", "20"), "{\"part\":4,\"conformance\":\"\",\"rev\":\"20\"}"},
        {"PDF/A-4E", [](pdfa_file& s) { s.claim = std::string(P4_CLAIM) + " pdfaid:conformance=\"E\""; s.version = "2.0"; s.has_info = false; s.props = ""; }, "",
         "{\"part\":4,\"conformance\":\"E\",\"rev\":\"2020\"}"},
        {"a part that does not exist", [](pdfa_file& s) { s.claim = "pdfaid:part=\"7\""; },
         finding("PDF 14.3.2", "pdfaid:part names no part of PDF/A", "", "pdfaid:part", "", "7", "", "warning"), none},
        {"pdfaid under another prefix", [](pdfa_file& s) { s.claim = "pdfaid:part=\"1\" xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\" id:conformance=\"B\""; },
         finding("PDF/A-1 6.7.11", "pdfaid property written with a prefix other than pdfaid", "", "id:conformance", "", "", "id")},
        {"no pdfaid:conformance", [](pdfa_file& s) { s.claim = "pdfaid:part=\"1\""; },
         finding("PDF/A-1 6.7.11", "pdfaid:conformance missing", "", "pdfaid:conformance"), "{\"part\":1,\"conformance\":\"\",\"rev\":\"\"}"},
        {"a level PDF/A-1 does not have", [](pdfa_file& s) { s.claim = "pdfaid:part=\"1\" pdfaid:conformance=\"U\""; },
         finding("PDF/A-1 6.7.11", "pdfaid:conformance is not a level of the part", "", "pdfaid:conformance", "", "U"),
         "{\"part\":1,\"conformance\":\"U\",\"rev\":\"\"}"},
        {"PDF/A-2 in a PDF 2.0 file", [](pdfa_file& s) { s.claim = "pdfaid:part=\"2\" pdfaid:conformance=\"B\""; s.version = "2.0"; },
         finding("PDF/A-2 6.1.2", "header version is not allowed for the part", "", "", "", "", "2.0"),
         "{\"part\":2,\"conformance\":\"B\",\"rev\":\"\"}"},
        {"PDF/A-1 in a PDF 1.7 file", [](pdfa_file& s) { s.version = "1.7"; }, ""},
        {"a packet the catalog does not name", [](pdfa_file& s) { s.in_catalog = false; },
         finding("PDF/A-1 6.7.2", "catalog has no /Metadata stream")},
        {"a metadata stream of another type", [](pdfa_file& s) { s.stream_dict = "/Type /XObject /Subtype /XML"; },
         finding("PDF/A-1 6.7.2", "metadata stream lacks /Type /Metadata", "", "", "", "", "XObject")},
        {"a metadata stream without /Subtype", [](pdfa_file& s) { s.stream_dict = "/Type /Metadata"; },
         finding("PDF/A-1 6.7.2", "metadata stream lacks /Subtype /XML")},
        {"a compressed packet in PDF/A-1", [](pdfa_file& s) { s.deflate = true; },
         finding("PDF/A-1 6.7.2", "metadata stream has a /Filter", "", "", "", "", "FlateDecode")},
        {"a compressed packet in PDF/A-2", [](pdfa_file& s) { s.deflate = true; s.claim = "pdfaid:part=\"2\" pdfaid:conformance=\"B\""; }, "",
         "{\"part\":2,\"conformance\":\"B\",\"rev\":\"\"}"},
        {"a packet that does not inflate", [](pdfa_file& s) { s.stream_dict += " /Filter /FlateDecode"; s.packet = "not deflated"; },
         finding("PDF 14.3.2", "metadata stream cannot be decoded"), none},
        {"a packet that is not XML", [](pdfa_file& s) { s.packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>"; },
         finding("PDF 14.3.2", "packet is not well-formed XMP", "", "", "", "", "the prefix rdf is not declared"), none},
        {"a packet header with bytes", [](pdfa_file& s) { s.header.insert(s.header.size() - 2, " bytes=\"1024\""); },
         finding("PDF/A-1 6.7.5", "packet header has a bytes attribute")},
        {"a packet header with encoding", [](pdfa_file& s) { s.header.insert(s.header.size() - 2, " encoding=\"UTF-8\""); },
         finding("PDF/A-1 6.7.5", "packet header has an encoding attribute")},
        {"descriptions about two resources", [](pdfa_file& s) { s.about = "uuid:1"; },
         finding("PDF/A-1 6.7.9", "rdf:about differs between rdf:Description elements", "", "rdf:about", "", "", "uuid:1")},
        {"a property no schema declares", [](pdfa_file& s) { s.props += "<ex:Gauge xmlns:ex=\"http://example.com/ns/\">5</ex:Gauge>"; },
         finding("PDF/A-1 6.7.9", "property is in no predefined schema and no extension schema", "", "ex:Gauge", "", "", "http://example.com/ns/")},
        {"a property an extension schema declares", [](pdfa_file& s) { s.props += extension(SCHEMA_FIELDS); }, ""},
        {"an undeclared property in a file claiming nothing", [](pdfa_file& s) { s.claim = ""; s.props += "<ex:Gauge xmlns:ex=\"http://example.com/ns/\">5</ex:Gauge>"; }, "", none},
        {"a value of the wrong type", [](pdfa_file& s) { s.props += "<xmp:Rating>high</xmp:Rating>"; },
         finding("PDF/A-1 6.7.9", "property value does not have the type of its schema", "", "xmp:Rating", "", "high", "Integer")},
        {"an extension schema without its prefix", [](pdfa_file& s) { s.props += extension(SCHEMA_FIELDS.substr(0, SCHEMA_FIELDS.find("<pdfaSchema:prefix>"))); },
         finding("PDF/A-1 6.7.8", "extension schema lacks a required field", "", "pdfaSchema:prefix", "", "", "http://example.com/ns/")},
        {"an extension property of an unknown type", [](pdfa_file& s) { s.props += extension(SCHEMA_FIELDS, "Gizmo"); },
         finding("PDF/A-1 6.7.8", "extension schema property has an unknown value type", "", "Gauge", "", "", "Gizmo")},
        {"no /ID in the trailer", [](pdfa_file& s) { s.id = false; },
         finding("PDF/A-1 6.1.3", "trailer has no /ID")},
    };
    // One directory serves the whole table, and each row writes its file to the same path in it.
    fixture::temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so that no edit carries over into the next one.
        pdfa_file s;
        r.change(s);
        // The expected verdict is worked out from the row's findings: one error is enough to make
        // conforms false, while warnings alone leave it true. The row with part 7 shows this,
        // since its only finding is a warning, its claims are null and it is still expected to
        // conform.
        bool errors = r.findings.find("\"severity\":\"error\"") != std::string::npos;
        EXPECT_EQ(check_json(dir, s), "{\"claims\":" + r.claims + ",\"findings\":[" + r.findings +
                                          "],\"conforms\":" + (errors ? "false" : "true") + "}");
    }
}

// Keeps the position of a rule in RULES equal to its id, so that either can stand for the other.
// Inserting a rule in the middle of the table without moving the ids in step fails here.
TEST(Check, RulesAreInTheOrderOfTheirIds)
{
    for (int i = 0; i < RULE_COUNT; i++) {
        EXPECT_EQ(RULES[i].id, i) << RULES[i].message;
        // A rule must cite something: the general clause or at least one entry of its clause
        // array. A rule with neither fails, and its message names it in the output.
        bool any = RULES[i].general != nullptr;
        for (const char* c : RULES[i].clause) {
            any = any || c != nullptr;
        }
        EXPECT_TRUE(any) << RULES[i].message;
    }
}

// Covers the two lookups apart: one needs a namespace and a property name, the other a namespace
// only. Flash and History check that other namespaces than Dublin Core are in the table.
TEST(Check, PredefinedSchemasAreFoundByNamespaceAndName)
{
    const schema_property* title = find_predefined("http://purl.org/dc/elements/1.1/", "title");
    // Has to be an ASSERT, as the next check reads through the pointer.
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->type, "Lang Alt");
    ASSERT_NE(find_predefined("http://ns.adobe.com/exif/1.0/", "Flash"), nullptr);
    ASSERT_NE(find_predefined("http://ns.adobe.com/xap/1.0/mm/", "History"), nullptr);
    // One letter more than a known name finds nothing, so names are matched whole and not by their
    // beginning.
    EXPECT_EQ(find_predefined("http://purl.org/dc/elements/1.1/", "titles"), nullptr);
    EXPECT_TRUE(is_predefined_ns("http://ns.adobe.com/camera-raw-settings/1.0/"));
    EXPECT_FALSE(is_predefined_ns("http://example.com/ns/"));
}

// Compares an Info date with its XMP twin by the moment each names, not by its text. In the first
// row 09:30 at one hour ahead of UTC is 08:30 UTC, so the two agree; in the last, midnight at 5
// hours 30 minutes behind UTC is 05:30 UTC. A date without a zone equals only another without one,
// since its instant is unknown. One second of difference counts, but a fraction of a second in the
// XMP date does not.
TEST(Check, DatesAreComparedAsInstants)
{
    struct {
        const char* pdf;
        const char* xmp;
        bool same;
    } rows[] = {
        {"D:20230115093000+01'00'", "2023-01-15T08:30:00Z", true},
        {"D:20230115093000Z", "2023-01-15T09:30:00Z", true},
        {"D:20230115093000Z00'00'", "2023-01-15T09:30:00+00:00", true},
        {"D:20230115", "2023-01-15", true},
        {"D:202301150930", "2023-01-15T09:30", true},
        {"D:20230115093000", "2023-01-15T09:30:00", true},
        {"D:20230115093000", "2023-01-15T09:30:00Z", false},
        {"D:20230115093001Z", "2023-01-15T09:30:00Z", false},
        {"D:20230115093000Z", "2023-01-15T09:30:00.5Z", true},
        {"D:20230101000000-05'30'", "2023-01-01T05:30:00Z", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.pdf) + " " + r.xmp);
        // Both dates must be readable in their own form first. Otherwise a row expecting false
        // could pass because a date failed to parse rather than because the two differ.
        ASSERT_TRUE(read_date(r.pdf, date_form::pdf) && read_date(r.xmp, date_form::xmp));
        EXPECT_EQ(same_twin_date(r.pdf, r.xmp), r.same);
    }
    // Each copy holds its own form only.
    for (const char* bad :
         {"D:2023-01-15", "D:20231301", "yesterday", "D:20230115093000X", "2023-01-15"}) {
        // The PDF form needs the "D:" prefix, digits without separators, a month within 1 to 12
        // and a known zone letter. The last string is a good XMP date and is still refused here.
        EXPECT_FALSE(read_date(bad, date_form::pdf)) << bad;
        // An unreadable date equals nothing, even its own text: the last string is the same on
        // both sides and the answer is still false.
        EXPECT_FALSE(same_twin_date(bad, "2023-01-15")) << bad;
    }
    for (const char* bad :
         {"2023/01/15", "2023-01-15T09", "2023-01-15T09:30+1", "20230115", "D:20230115"}) {
        // The XMP form refuses slashes, an hour without minutes, a zone offset that is not
        // complete, and a date without hyphens. A PDF date is refused as well.
        EXPECT_FALSE(read_date(bad, date_form::xmp)) << bad;
        // The same rule from the other side: for the last string both arguments are "D:20230115",
        // and they do not match because the second is not in XMP form.
        EXPECT_FALSE(same_twin_date("D:20230115", bad)) << bad;
    }
}

// Both failures return null and leave the reason in folvex_last_error. The message is read
// straight after each call, and the second one replaces the first. A missing file is a failure of
// the call, not a finding in a report.
TEST(Check, FailsOnAMissingFileAndANullPath)
{
    EXPECT_EQ(folvex_check(nullptr), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_check("/nonexistent/x.pdf"), nullptr);
    EXPECT_STREQ(folvex_last_error(), "cannot open /nonexistent/x.pdf");
}

} // namespace
