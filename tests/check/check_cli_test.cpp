// folvex check on the command line, sync as the repair of the equivalence
// findings, the writers' outputs checked again, and the corpus.
#include "check/check_fixture.h"
#include "cli/cli_support.h"
#include "folvex.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using check_fixture::build;
using check_fixture::pdfa_file;
using cli_support::cli;

// The check of path, or the error.
std::string
check_of(const std::string& path)
{
    // A failed check gives a null pointer, which is turned into text starting with "error: ". No
    // report starts like that, so callers can compare or search one string for both outcomes. The
    // copy also keeps the text usable after later library calls.
    const char* j = folvex_check(path.c_str());
    return j ? j : std::string("error: ") + folvex_last_error();
}

// The check of a conforming PDF/A-1B file.
const std::string CONFORMING = "{\"claims\":{\"part\":1,\"conformance\":\"B\",\"rev\":\"\"},"
                               "\"findings\":[],\"conforms\":true}";
// This relies on "conforms" being the last member of the report. An error text does not end that
// way, so a file that cannot be checked counts as not conforming.
bool
conforms(const std::string& path)
{
    return check_of(path).ends_with("\"conforms\":true}");
}

// Exit status 0 means that every file conforms, 1 that some file does not or could not be read,
// and 2 that the command line itself was wrong.
TEST(CheckCli, SummaryAndExitStatus)
{
    fixture::temp_dir dir;
    pdfa_file bad;
    // The 8 is the length of "(Report)" with its parentheses. Only Info is changed, so dc:title
    // still says Report and the two copies disagree.
    bad.info.replace(bad.info.find("(Report)"), 8, "(Other)");
    // Erasing without a length cuts everything from the tag to the end of the properties. The
    // summary below expects only xmp:CreateDate as missing, so that property has to stay the last
    // one in the fixture.
    bad.props.erase(bad.props.find("<xmp:CreateDate>"));
    dir.write("bad.pdf", build(bad));
    dir.write("good.pdf", build(pdfa_file{}));
    auto r = cli(dir, "check --summary good.pdf");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "good.pdf: PDF/A-1B, conforms\n");
    // One bad file among several is enough for status 1, and with more than one file a tally goes
    // to stderr, apart from the results on stdout.
    r = cli(dir, "check --summary good.pdf bad.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "good.pdf: PDF/A-1B, conforms\n"
                     "bad.pdf: PDF/A-1B, 2 errors: Title differs from dc:title; "
                     "xmp:CreateDate missing\n");
    EXPECT_EQ(r.err, "folvex: 1 conform, 1 do not, 0 failed\n");
    // A directory argument is expanded to its files, named with the "./" prefix. The rows are
    // expected in name order even with -j 2, and they end in CRLF. The last column stays empty for
    // files that could be checked.
    r = cli(dir, "check --csv -j 2 .");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "file,claims,conforms,errors,warnings,findings,error\r\n"
                     "./bad.pdf,PDF/A-1B,false,2,0,Title differs from dc:title; "
                     "xmp:CreateDate missing,\r\n"
                     "./good.pdf,PDF/A-1B,true,0,0,,\r\n");
    // With no format option the command prints the library's JSON unchanged, plus a newline.
    r = cli(dir, "check good.pdf");
    EXPECT_EQ(r.out, check_of(dir.path() + "/good.pdf") + "\n");
    r = cli(dir, "check missing.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "folvex: missing.pdf: cannot open\n");
    r = cli(dir, "check --summary --csv good.pdf");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "folvex: check: --summary, --csv and --pretty exclude each other\n"
                     "try 'folvex check --help'\n");
}

// Each row breaks the agreement between Info and XMP in one way, and sync must mend it whichever
// copy is taken as the source. The result is compared as a whole report, so the PDF/A claim has to
// survive too.
TEST(CheckCli, SyncRemovesEveryEquivalenceFinding)
{
    fixture::temp_dir dir;
    // The changes are lambdas without captures, which convert to plain function pointers. In the
    // row with the hour, "+01:00" becomes "Z" while the clock time stays: 09:00+01:00 is 08:00Z,
    // so the new value names an instant one hour later than Info does.
    struct {
        const char* name;
        void (*change)(pdfa_file&);
    } rows[] = {
        {"Title differs",
         [](pdfa_file& s) { s.info.replace(s.info.find("(Report)"), 8, "(Other)"); }},
        {"no xmp:CreateDate",
         [](pdfa_file& s) { s.props.erase(s.props.find("<xmp:CreateDate>")); }},
        {"CreateDate an hour off",
         [](pdfa_file& s) { s.props.replace(s.props.find("+01:00"), 6, "Z"); }},
        {"two creators",
         [](pdfa_file& s) {
             // The 20 is the length of the whole list item: 8 for the opening tag, 3 for the name
             // and 9 for the closing tag. Afterwards XMP has two creators where Info still names
             // one author.
             s.props.replace(s.props.find("<rdf:li>Ann</rdf:li>"), 20,
                             "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>");
         }},
        {"Keywords and Creator without twins",
         [](pdfa_file& s) { s.info += " /Keywords (a, b) /Creator (Editor)"; }},
    };
    for (const auto& r : rows) {
        for (const char* from : {"info", "xmp"}) {
            SCOPED_TRACE(std::string(r.name) + " --from " + from);
            // A fresh fixture for each round keeps one row's change from carrying over into the
            // next.
            pdfa_file s;
            r.change(s);
            std::string in = dir.write("in.pdf", build(s));
            // If the change had no effect, sync would have nothing to repair and the test would
            // pass for no reason.
            ASSERT_FALSE(conforms(in));
            auto run = cli(dir, std::string("sync --from ") + from + " in.pdf -o out.pdf");
            // out.pdf is not removed between rounds, so a failed run must stop the test here,
            // before the previous round's output is checked in its place.
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(check_of(dir.path() + "/out.pdf"), CONFORMING);
        }
    }
}

// A conforming file of each part, and one that claims nothing.
struct part_file {
    const char* name;
    // Applied to a default fixture, which already is the PDF/A-1B file; that is why the first row
    // changes nothing.
    void (*change)(pdfa_file&);
    // JSON text that goes into the expected report as it stands, so a file without a claim needs
    // the word null and not an empty string.
    std::string claims; // the check's "claims" member
    const char* claim;  // as the CLI names it, "" for none
};
const part_file PART_FILES[] = {
    {"PDF/A-1B", [](pdfa_file&) {}, "{\"part\":1,\"conformance\":\"B\",\"rev\":\"\"}", "PDF/A-1B"},
    {"PDF/A-2U",
     [](pdfa_file& s) {
         s.version = "1.7";
         s.claim = "pdfaid:part=\"2\" pdfaid:conformance=\"U\"";
         s.deflate = true;
     },
     "{\"part\":2,\"conformance\":\"U\",\"rev\":\"\"}", "PDF/A-2U"},
    {"PDF/A-3A",
     [](pdfa_file& s) {
         s.version = "1.7";
         s.claim = "pdfaid:part=\"3\" pdfaid:conformance=\"A\"";
     },
     "{\"part\":3,\"conformance\":\"A\",\"rev\":\"\"}", "PDF/A-3A"},
    {"PDF/A-4",
     [](pdfa_file& s) {
         // Part 4 is claimed with a revision in place of a conformance level. This row also drops
         // Info and replaces the properties instead of adding to them, so there are no Info
         // entries that would need XMP twins.
         s.version = "2.0";
         s.claim = "pdfaid:part=\"4\" pdfaid:rev=\"2020\"";
         s.has_info = false;
         s.props = "<xmp:ModifyDate>2023-01-15T09:30:00Z</xmp:ModifyDate>";
     },
     "{\"part\":4,\"conformance\":\"\",\"rev\":\"2020\"}", "PDF/A-4"},
    {"no claim", [](pdfa_file& s) { s.claim = ""; }, "null", ""},
};

// The check of a file that conforms, claiming as claims says.
std::string
conforming(const std::string& claims)
{
    // claims must already be valid JSON, since it is joined in without quoting.
    return "{\"claims\":" + claims + ",\"findings\":[],\"conforms\":true}";
}

// Every writer that can keep conformance keeps it: the output claims what
// the input claims and conforms. Those that cannot (a new packet, or none)
// say so on stderr for a file that claims a part.
TEST(CheckCli, WritersKeepConformance)
{
    fixture::temp_dir dir;
    struct {
        const char* name;
        const char* args;
        // For a file that claims a part this flag decides the outcome alone. For one that claims
        // nothing there is no claim to lose, and only write-xmp still ends in a warning.
        bool keeps; // false: the output loses the claim
    } rows[] = {
        {"set", "set in.pdf -o out.pdf --title 'New title' --author Bob", true},
        {"set-all", "set-all in.pdf -o out.pdf '{\"title\":\"T\",\"producer\":\"P\"}'", true},
        {"sync", "sync in.pdf -o out.pdf", true},
        {"sync --from xmp", "sync --from xmp in.pdf -o out.pdf", true},
        {"check --fix", "check --fix in.pdf -o out.pdf", true},
        {"clear", "clear in.pdf -o out.pdf", true},
        {"write-xmp", "write-xmp in.pdf -o out.pdf '{\"dc:title\":\"T\"}'", false},
        {"clear-xmp", "clear-xmp in.pdf -o out.pdf", false},
        {"scrub", "scrub in.pdf -o out.pdf", false},
        {"strip", "strip in.pdf -o out.pdf", false},
    };
    for (const part_file& p : PART_FILES) {
        pdfa_file s;
        p.change(s);
        std::string in = dir.write("in.pdf", build(s));
        // The input has to conform first; otherwise a finding in the output could not be blamed on
        // the writer.
        ASSERT_EQ(check_of(in), conforming(p.claims)) << p.name;
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(p.name) + ": " + r.name);
            // Without this, a writer that exits with 0 but writes nothing would be judged by the
            // output of the writer before it. The result of the call is ignored because in the
            // first round there is no such file.
            std::remove((dir.path() + "/out.pdf").c_str());
            auto run = cli(dir, r.args);
            // Losing conformance is a warning and not a failure, so even strip and scrub must exit
            // with 0.
            ASSERT_EQ(run.status, 0) << run.err;
            std::string got = check_of(dir.path() + "/out.pdf");
            bool write_xmp = std::string_view(r.name) == "write-xmp";
            // Two ways lead into this branch. For example, strip on the "no claim" file has keeps
            // false, but the empty claim lets it in, and it must still conform without a warning.
            // Strip on the PDF/A-1B file goes on to the checks below.
            if (r.keeps || (!*p.claim && !write_xmp)) {
                EXPECT_EQ(got, conforming(p.claims));
                EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
                continue;
            }
            // Only the start is compared, because the findings after it differ: write-xmp on the
            // file without a claim leaves four of them, while the others only lose the claim.
            EXPECT_TRUE(got.starts_with("{\"claims\":null")) << got;
            // The new packet of write-xmp is the caller's: on a file that
            // claims nothing its Info entries lose their twins.
            std::string why = *p.claim ? "its XMP metadata no longer claims the part"
                                       : "4 errors: Title differs from dc:title; dc:creator "
                                         "missing; pdf:Producer missing; xmp:CreateDate missing";
            // In the case with four errors the new packet holds only dc:title with the value T.
            // Info still says Report, so the titles differ, and its author, producer and creation
            // date have no XMP property at all.
            EXPECT_EQ(run.err, "folvex: in.pdf: warning: out.pdf no longer conforms to " +
                                   std::string(*p.claim ? p.claim : "the general metadata rules") +
                                   ": " + why + "\n");
        }
    }
}

// The corpus's PDF/A-1B file through every writer.
TEST(CheckCli, WritersKeepTheCorpusPdfaFile)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "the corpus is not there";
    }
    std::string f = corpus + "/samples/021-pdfa/crazyones-pdfa.pdf";
    ASSERT_EQ(check_of(f), CONFORMING);
    fixture::temp_dir dir;
    // The command is one string for a shell, so the path needs quoting; the expected messages
    // further down use the plain path.
    std::string q = fixture::shell_quoted(f);
    for (const char* args :
         {"set % -o out.pdf --title T", "set-all % -o out.pdf '{\"subject\":\"S\"}'",
          "sync % -o out.pdf", "sync --from xmp % -o out.pdf", "check --fix % -o out.pdf",
          "clear % -o out.pdf"}) {
        std::string line = args;
        // The % marks where the input path goes. Just the first one is replaced, so each command
        // may hold only one.
        line.replace(line.find('%'), 1, q);
        SCOPED_TRACE(line);
        auto run = cli(dir, line);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(check_of(dir.path() + "/out.pdf"), CONFORMING);
    }
    for (const char* writer : {"clear-xmp", "scrub", "strip"}) {
        SCOPED_TRACE(writer);
        auto run = cli(dir, std::string(writer) + " " + q + " -o out.pdf");
        ASSERT_EQ(run.status, 0) << run.err;
        // The warning names the input by the full path it was given on the command line, while
        // out.pdf stays relative.
        EXPECT_EQ(run.err, "folvex: " + f +
                               ": warning: out.pdf no longer conforms to PDF/A-1B: its XMP "
                               "metadata no longer claims the part\n");
    }
}

bool
has(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// The findings of a check's JSON, each object's text, in order.
std::vector<std::string>
findings_of(const std::string& j)
{
    // The report is cut up by searching the text, not by parsing it. This depends on each finding
    // starting with "rule" and ending with a string member. A report with an empty list, or an
    // error text, lacks the opening pattern and gives an empty result.
    std::vector<std::string> out;
    size_t p = j.find("\"findings\":[{");
    size_t end = j.rfind("}],\"conforms\"");
    // The pattern is 13 characters long, so adding 12 puts p on the first opening brace. A failed
    // search is kept as npos, since adding to it would wrap round to a small, valid-looking
    // position.
    for (p = p == std::string::npos ? p : p + 12; p != std::string::npos && p < end;) {
        size_t q = j.find("\"},{\"rule\"", p);
        // The match starts at the closing quote of a finding, so q + 1 is its brace. The last
        // finding has no match before end, and end is already the position of its brace.
        q = q == std::string::npos || q > end ? end : q + 1;
        out.push_back(j.substr(p, q + 1 - p));
        // Steps over the brace and the comma to the next finding. After the last one this is past
        // end, which stops the loop.
        p = q + 2;
    }
    return out;
}

// True for a finding of an Info entry against its XMP twin.
bool
is_equivalence(const std::string& finding)
{
    // Both names must be filled in. A finding about an undeclared property has an empty info_key,
    // for instance, so sync is not expected to remove it.
    return finding.find("\"info_key\":\"\"") == std::string::npos &&
           finding.find("\"xmp_property\":\"\"") == std::string::npos;
}

// Every corpus file that claims a part, or has equivalence findings, is
// checked and synced from either copy: the equivalence findings are gone,
// and every other finding is the input's.
TEST(CheckCorpus, ClaimedFilesAndSync)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "the corpus is not there";
    }
    fixture::temp_dir dir;
    int claimed = 0;
    // Holds the files with equivalence findings in the order they are listed. The exact comparison
    // at the end means that a new corpus file whose copies disagree has to be added there.
    std::vector<std::string> paired;
    for (const std::string& f : fixture::list_files(corpus)) {
        std::string j = check_of(f);
        std::vector<std::string> before = findings_of(j);
        bool claims = j.starts_with("{\"claims\":{");
        bool equivalence = false;
        std::vector<std::string> rest;
        // rest keeps the report's order, because it is compared element by element with the
        // findings after the sync.
        for (const std::string& fd : before) {
            equivalence = equivalence || is_equivalence(fd);
            if (!is_equivalence(fd)) {
                rest.push_back(fd);
            }
        }
        // Skips files of other types, files that could not be checked, and files with neither a
        // claim nor a disagreement, for which a sync would show nothing.
        if (!f.ends_with(".pdf") || has(j, "error: ") || (!claims && !equivalence)) {
            continue;
        }
        claimed += claims ? 1 : 0;
        if (equivalence) {
            // The extra 1 drops the slash after the corpus directory, so the expected names do not
            // depend on where the corpus lies.
            paired.push_back(f.substr(corpus.size() + 1));
        }
        for (const char* from : {"info", "xmp"}) {
            SCOPED_TRACE(f + " --from " + from);
            std::remove((dir.path() + "/out.pdf").c_str());
            auto run = cli(dir, std::string("sync --from ") + from + " " +
                                    fixture::shell_quoted(f) + " -o out.pdf");
            // A refusal is accepted only with this message; any other failing run is reported by
            // the check inside.
            if (run.status != 0) {
                // A date XMP cannot hold ("D:...Z07'46'"): sync says why and
                // writes nothing.
                EXPECT_NE(run.err.find(": cannot update the XMP packet: "), std::string::npos)
                    << run.err;
                continue;
            }
            // Equality works in both directions: sync must remove each equivalence finding and
            // must neither add nor drop another one.
            EXPECT_EQ(findings_of(check_of(dir.path() + "/out.pdf")), rest);
        }
    }
    // Guards against a corpus in which no claim was recognised, where the loop would have little
    // to check.
    EXPECT_GE(claimed, 1);
    // The files whose two copies disagree, as exiftool shows them too.
    EXPECT_EQ(paired, (std::vector<std::string>{
                          "qpdf/examples/qtest/mod-info/files/source1.pdf",
                          "samples/020-xmp/output_with_metadata_pymupdf.pdf",
                      }));
}

} // namespace
