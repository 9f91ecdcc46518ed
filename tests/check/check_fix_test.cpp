// check --fix: the equivalence repaired as sync repairs it, and the
// properties a PDF/A packet uses without a schema declared in it, with the
// type their values show; the exact findings before and after.
#include "check/check_fixture.h"
#include "cli/cli_support.h"
#include "folvex.h"
#include "support/fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using check_fixture::build;
using check_fixture::finding;
using check_fixture::pdfa_file;
using cli_support::cli;

// The leading space lets this follow an element name directly. It is a plain pointer, so an
// expression that begins with two literals has to wrap one of them in std::string before + can
// join them.
constexpr const char* EX = " xmlns:ex=\"http://example.com/ns/\"";
// Declared once on the outer schemas element, which puts all three prefixes in scope for
// everything nested in it.
const std::string EXT_NS = " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
                           " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
                           " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\"";
const std::string UNDEFINED = "property is in no predefined schema and no extension schema";

// How often part occurs in s.
int
count_of(const std::string& s, const std::string& part)
{
    // The search goes on one character after each hit, so overlapping hits would count too: "aa"
    // is found twice in "aaa".
    int n = 0;
    for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) {
        n++;
    }
    return n;
}

// The check's JSON of a PDF/A-1B file with the findings given.
std::string
report(const std::string& findings, const std::string& claims = "")
{
    // The verdict is derived from the findings and not passed in: one finding of severity error
    // makes it false, and an empty list makes it true. A test therefore cannot expect findings and
    // a verdict that contradict each other.
    bool errors = findings.find("\"severity\":\"error\"") != std::string::npos;
    return "{\"claims\":" +
           (claims.empty() ? std::string("{\"part\":1,\"conformance\":\"B\",\"rev\":\"\"}")
                           : claims) +
           ",\"findings\":[" + findings + "],\"conforms\":" + (errors ? "false" : "true") + "}";
}

// The declaration of one property as the fix writes it.
std::string
declared(const std::string& name, const std::string& type)
{
    // The two elements are expected side by side with no white space between them, so a change in
    // how the fix lays out its XML shows up here.
    return "<pdfaProperty:name>" + name + "</pdfaProperty:name><pdfaProperty:valueType>" + type +
           "</pdfaProperty:valueType>";
}

// An extension schema bag holding one schema for namespace ns that
// declares Known as Text, with or without its property sequence.
std::string
schemas(const std::string& ns, bool with_property)
{
    // Without the property sequence the schema names its namespace but declares nothing, which
    // makes the fix create the sequence instead of adding to an existing one.
    std::string property =
        with_property ? "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">" +
                            std::string("<pdfaProperty:name>Known</pdfaProperty:name>"
                                        "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
                                        "<pdfaProperty:category>external</pdfaProperty:category>"
                                        "<pdfaProperty:description>d</pdfaProperty:description>"
                                        "</rdf:li></rdf:Seq></pdfaSchema:property>")
                      : "";
    // The schema's prefix is p although the packets use ex for the same namespace. The fix must
    // therefore find the right schema by its namespace URI and not by the prefix.
    return "<pdfaExtension:schemas" + EXT_NS +
           "><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>S</pdfaSchema:schema>"
           "<pdfaSchema:namespaceURI>" +
           ns + "</pdfaSchema:namespaceURI><pdfaSchema:prefix>p</pdfaSchema:prefix>" + property +
           "</rdf:li></rdf:Bag></pdfaExtension:schemas>";
}

// Every row also carries a wrong title, so a single run has to declare the properties and repair
// the equivalence, and the output must have no findings left.
TEST(CheckFix, DeclaresWhatThePacketUsesAndSyncs)
{
    struct row {
        const char* name;
        std::string props;                // added to the fixture's properties
        // Joined with commas and without the brackets, since report() adds those. The title
        // finding is common to all rows and is added in the loop.
        std::string before;               // the findings of the input
        // Pieces that must each occur somewhere in the output; together they show both the type
        // chosen and the place where the declaration went.
        std::vector<std::string> written; // texts the output's packet holds
    };
    // An array gets a number type only if all its items fit: a and 2 give Bag Text, while 1 and 2
    // give Seq Integer. An Alt with a language becomes Lang Alt, rdf:resource becomes URI and 1.5
    // becomes Real. Known is declared already, so only New is a finding in the third row, and the
    // expected text there shows its item directly after Known's in the same sequence.
    const row rows[] = {
        {"an integer",
         "<ex:Gauge" + std::string(EX) + ">5</ex:Gauge>",
         finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:Gauge", "", "", "http://example.com/ns/"),
         {declared("Gauge", "Integer"), "<pdfaSchema:prefix>ex</pdfaSchema:prefix>"}},
        {"arrays and a URI",
         "<ex:Names" + std::string(EX) +
             "><rdf:Bag><rdf:li>a</rdf:li><rdf:li>2</rdf:li></rdf:Bag></ex:Names>"
             "<ex:Counts" +
             EX +
             "><rdf:Seq><rdf:li>1</rdf:li><rdf:li>2</rdf:li></rdf:Seq></ex:Counts>"
             "<ex:Label" +
             EX +
             "><rdf:Alt><rdf:li xml:lang=\"x-default\">L</rdf:li></rdf:Alt></ex:Label>"
             "<ex:Link" +
             EX + " rdf:resource=\"http://example.com/\"/>",
         finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:Names", "", "", "http://example.com/ns/") +
             "," +
             finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:Counts", "", "",
                     "http://example.com/ns/") +
             "," +
             finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:Label", "", "", "http://example.com/ns/") +
             "," +
             finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:Link", "", "", "http://example.com/ns/"),
         {declared("Names", "Bag Text"), declared("Counts", "Seq Integer"),
          declared("Label", "Lang Alt"), declared("Link", "URI")}},
        {"into the sequence of the schema for the namespace",
         schemas("http://example.com/ns/", true) + "<ex:Known" + EX + ">k</ex:Known><ex:New" + EX +
             ">n</ex:New>",
         finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:New", "", "", "http://example.com/ns/"),
         {declared("Known", "Text") +
          "<pdfaProperty:category>external</pdfaProperty:category>"
          "<pdfaProperty:description>d</pdfaProperty:description>"
          "</rdf:li><rdf:li rdf:parseType=\"Resource\" "
          "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/"
          "property#\">" +
          declared("New", "Text")}},
        {"into a schema without a property sequence",
         schemas("http://example.com/ns/", false) + "<ex:New" + EX + ">1.5</ex:New>",
         finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:New", "", "", "http://example.com/ns/"),
         {"</pdfaSchema:prefix><pdfaSchema:property xmlns:pdfaSchema=", declared("New", "Real")}},
        {"a new schema beside another namespace's",
         schemas("http://other.example/", true) + "<ex:New" + EX + ">x</ex:New>",
         finding("PDF/A-1 6.7.9", UNDEFINED, "", "ex:New", "", "", "http://example.com/ns/"),
         {"<pdfaSchema:namespaceURI>http://other.example/</pdfaSchema:namespaceURI>",
          "<pdfaSchema:namespaceURI>http://example.com/ns/</pdfaSchema:namespaceURI>",
          declared("New", "Text")}},
    };
    fixture::temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pdfa_file s;
        s.props += r.props;
        // Changes Info alone, so dc:title keeps Report. The default source of the fix must settle
        // this without being told which copy to use.
        s.info.replace(s.info.find("(Report)"), 8, "(Other)");
        std::string in = dir.write("in.pdf", build(s));
        // The order is fixed as well: the undeclared properties come before the title, although
        // their rule number is the higher one.
        EXPECT_EQ(folvex_check(in.c_str()),
                  report(r.before + "," +
                         finding("PDF/A-1 6.7.3", "Title differs from dc:title", "Title",
                                 "dc:title", "Other", "Report")));
        // Removes the previous row's output, so the texts searched for below can only come from
        // this run.
        std::remove((dir.path() + "/out.pdf").c_str());
        auto run = cli(dir, "check --fix in.pdf -o out.pdf");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        // With --fix the command reports on the file it wrote and not on its input, hence the
        // empty findings.
        EXPECT_EQ(run.out, report("") + "\n");
        std::string out = fixture::read_file(dir.path() + "/out.pdf");
        for (const std::string& w : r.written) {
            // The search runs over the raw bytes of the file, so it only works while the packet is
            // stored uncompressed.
            EXPECT_NE(out.find(w), std::string::npos) << w;
        }
        // The claim must be there exactly once: the fix may not add a second one, nor leave a
        // readable older packet beside the new one.
        EXPECT_EQ(count_of(out, "pdfaid:part"), 1);
    }
}

TEST(CheckFix, SimpleTypesInAttributeForm)
{
    fixture::temp_dir dir;
    pdfa_file s;
    // The claim is attribute text inside the packet, so what is appended becomes further
    // attributes beside it. The values cover the edges of the type choice: a negative decimal, a
    // time without seconds, an escaped ampersand, and an empty value, which falls back to Text.
    s.claim += " xmlns:ex=\"http://example.com/ns/\" ex:A=\"True\" ex:B=\"-2.5\" "
               "ex:C=\"2023-01-15T09:30Z\" ex:D=\"a &amp; b\" ex:E=\"\"";
    std::string in = dir.write("in.pdf", build(s));
    std::string before;
    // The findings are expected in the order of the attributes.
    for (const char* p : {"ex:A", "ex:B", "ex:C", "ex:D", "ex:E"}) {
        before += (before.empty() ? "" : ",") +
                  finding("PDF/A-1 6.7.9", UNDEFINED, "", p, "", "", "http://example.com/ns/");
    }
    EXPECT_EQ(folvex_check(in.c_str()), report(before));
    // Shows that --from and --summary can be combined with --fix; the summary line then carries
    // the name of the output.
    auto run = cli(dir, "check --fix --from xmp in.pdf -o out.pdf --summary");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out.pdf: PDF/A-1B, conforms\n");
    std::string out = fixture::read_file(dir.path() + "/out.pdf");
    // Only the first entry spells out std::pair. The list's element type is deduced from it, and
    // the braced entries after it convert to that type.
    for (const auto& [name, type] :
         {std::pair{"A", "Boolean"}, {"B", "Real"}, {"C", "Date"}, {"D", "Text"}, {"E", "Text"}}) {
        EXPECT_NE(out.find(declared(name, type)), std::string::npos) << name;
    }
}

// What the fix leaves alone or refuses.
TEST(CheckFix, NeverClaimsAndRefusesWhatItCannotDeclare)
{
    fixture::temp_dir dir;
    const std::string gauge = "<ex:Gauge" + std::string(EX) + ">5</ex:Gauge>";
    // A file that claims nothing gets no schema and no claim; nor does a
    // PDF/A-4 file, whose rules do not ask for schemas.
    for (const char* claim : {"", "pdfaid:part=\"4\" pdfaid:rev=\"2020\""}) {
        SCOPED_TRACE(claim);
        pdfa_file s;
        s.claim = claim;
        s.props += gauge;
        // The part 4 file needs its own version and no Info, while the file without a claim keeps
        // the defaults. An empty string is the mark for no claim throughout this loop.
        if (*claim) {
            s.version = "2.0";
            s.has_info = false;
        }
        dir.write("in.pdf", build(s));
        auto run = cli(dir, "check --fix in.pdf -o out.pdf");
        EXPECT_EQ(run.status, 0) << run.err;
        std::string out = fixture::read_file(dir.path() + "/out.pdf");
        // ex:Gauge stays undeclared in both outputs, and the reports below still have no findings,
        // because neither file is held to the rule on schemas.
        EXPECT_EQ(out.find("pdfaExtension"), std::string::npos);
        EXPECT_EQ(count_of(out, "pdfaid:part"), *claim ? 1 : 0);
        EXPECT_EQ(run.out,
                  *claim ? report("", "{\"part\":4,\"conformance\":\"\",\"rev\":\"2020\"}") + "\n"
                         : report("", "null") + "\n");
    }
    pdfa_file s;
    // The default claim is PDF/A-1B, so this property does need a declaration. Its value has a
    // field of its own, ex:W, which no simple value type describes.
    s.props += "<ex:Box" + std::string(EX) + " rdf:parseType=\"Resource\"><ex:W>1</ex:W></ex:Box>";
    dir.write("in.pdf", build(s));
    // The loop above left an out.pdf in this directory; without its removal the check that nothing
    // was written would fail.
    std::remove((dir.path() + "/out.pdf").c_str());
    auto run = cli(dir, "check --fix in.pdf -o out.pdf");
    // A file that cannot be fixed gives status 1 and an empty stdout, unlike the wrong command
    // lines below, which give 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "folvex: in.pdf: cannot update the XMP packet: cannot declare ex:Box: its "
                       "value is a structure\n");
    // The refusal comes before any output exists, so no partly fixed file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.pdf"));
    run = cli(dir, "check --fix in.pdf");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "folvex: check: --fix and -o OUT go together, --from only with them\n"
                       "try 'folvex check --help'\n");
    run = cli(dir, "check --from xmp in.pdf");
    EXPECT_EQ(run.status, 2);
    // The same name twice still counts as two files: with a single output only one input is
    // accepted.
    run = cli(dir, "check --fix in.pdf in.pdf -o out.pdf");
    EXPECT_EQ(run.err, "folvex: check: --fix takes one FILE\ntry 'folvex check --help'\n");
}

} // namespace
