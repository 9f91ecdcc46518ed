// The reports on the real-world corpus, against qpdf, mutool and pdfimages:
// page labels and outline titles as qpdf reads them, image sizes as
// pdfimages lists them; and every report gives JSON or a message.
#include "folvex.h"
#include "support/fixture.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

std::vector<std::string>
corpus_pdfs_with(std::string_view marker)
{
    std::vector<std::string> pdfs;
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        return pdfs;
    }
    for (const std::string& f : fixture::list_files(dir)) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pdf") == 0 &&
            fixture::read_file(f).find(marker) != std::string::npos) {
            pdfs.push_back(f);
        }
    }
    return pdfs;
}

// qpdf's page labels in this report's form; "SKIP" when a prefix is not
// plain ASCII text or a value has a form the report does not give.
constexpr const char* LABELS_FROM_QPDF = R"(
import json, sys
j = json.load(sys.stdin)
styles = {"/D": "decimal", "/R": "roman_upper", "/r": "roman_lower",
          "/A": "alpha_upper", "/a": "alpha_lower"}
out = []
for e in j.get("pagelabels", []):
    l = e["label"]
    p = l.get("/P", "u:")
    if not isinstance(p, str) or not p.startswith("u:") or not all(32 <= ord(c) < 127 for c in p[2:]) or len(p) > 129:
        print("SKIP"); sys.exit(0)
    st = l.get("/St", 1)
    if not isinstance(st, int) or st <= 0:
        st = 1
    out.append({"start": e["index"], "style": styles.get(l.get("/S"), "decimal"),
                "prefix": p[2:], "start_num": st})
print(json.dumps(out, separators=(",", ":")))
)";

// The outline title trees of qpdf (stdin) and of this report (the file
// named first): "SAME", "SKIP" when qpdf finds no outline or titles that are
// not plain ASCII, or both trees.
constexpr const char* OUTLINES_VS_QPDF = R"(
import json, sys
q = json.load(sys.stdin).get("outlines", [])
ours = json.load(open(sys.argv[1], encoding="utf-8", errors="replace"))
def tree(items, kids):
    return [(i["title"], tree(i.get(kids) or [], kids)) for i in items]
a, b = tree(q, "kids"), tree(ours, "children")
def ascii(t):
    return all(all(32 <= ord(c) < 127 for c in s) and ascii(k) for s, k in t)
print("SKIP" if not a or not ascii(a) else "SAME" if a == b else "%r\n%r" % (a, b))
)";

// The page of every outline item, of qpdf (stdin) and of this report (the
// file named first): "SAME", "SKIP" when qpdf finds no outline or the trees
// differ in shape, else one line per item that differs. What qpdf's
// destpageposfrom1 leaves at 0 is worked out from its own reading of the
// file where the report's rule goes further: a destination dictionary's /D
// array (qpdf 11 gives no page for it), and a destination naming an object
// that is no page of the list, where the report gives the number itself.
// With a second argument, also the counts of items, of items qpdf puts on a
// page (by destpageposfrom1, and by its resolved destination) that the
// report gives page 0.
constexpr const char* OUTLINE_PAGES_VS_QPDF = R"(
import json, re, sys
j = json.load(sys.stdin)
q = j.get("outlines", [])
ours = json.load(open(sys.argv[1], encoding="utf-8", errors="replace"))
def num(v):
    if isinstance(v, bool):
        return None
    if isinstance(v, int):
        return v
    m = re.fullmatch(r"(\d+) \d+ R", v) if isinstance(v, str) else None
    return int(m.group(1)) if m else None
pages = {}
for i, p in enumerate(j.get("pages", [])):
    pages.setdefault(num(p.get("object")), i + 1)
def want(item):
    p = item.get("destpageposfrom1") or 0
    if p > 0:
        return p
    d = item.get("dest")
    if isinstance(d, dict):
        d = d.get("/D")
    n = num(d[0]) if isinstance(d, list) and d else None
    if n is None or n <= 0:
        return 0
    return pages.get(n, n)
def shape(items, kids):
    return [shape(i.get(kids) or [], kids) for i in items]
if not q or shape(q, "kids") != shape(ours, "children"):
    print("SKIP")
    sys.exit(0)
diffs, counts = [], [0, 0, 0]
def walk(a, b):
    for x, y in zip(a, b):
        w = want(x)
        counts[0] += 1
        counts[1] += (x.get("destpageposfrom1") or 0) > 0 and y["page"] == 0
        counts[2] += w > 0 and y["page"] == 0
        if w != y["page"]:
            diffs.append("%s: qpdf %d, report %d" % (x["title"], w, y["page"]))
        walk(x.get("kids") or [], y.get("children") or [])
walk(q, ours)
print("\n".join(diffs) if diffs else "SAME")
if len(sys.argv) > 2:
    print("COUNTS %d %d %d" % tuple(counts))
)";

std::string
write_script(const fixture::temp_dir& dir, const char* name, const char* text)
{
    return dir.write(name, text);
}

// Files whose labels differ from qpdf's on purpose, with the reason.
const std::map<std::string, std::string> LABEL_DIFFERENCES = {
    {"page-labels-no-zero.pdf", "qpdf adds a decimal range at index 0 that the file does not "
                                "have"},
    {"page-labels-num-tree-damaged.pdf", "qpdf repairs the damaged tree, dropping and sorting "
                                         "entries; the report lists them as they stand"},
};

// Outlines whose title trees differ from qpdf's on purpose.
const std::map<std::string, std::string> OUTLINE_DIFFERENCES = {
    {"outlines-with-loop.pdf", "qpdf writes an item again where a loop meets it; the report "
                               "writes each item once"},
};

std::string
base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool
have_oracle(const char* tool)
{
    return fixture::have_tool(tool) && fixture::have_tool("python3");
}

TEST(ReportsCorpus, PageLabelsAgreeWithQpdf)
{
    if (!have_oracle("qpdf")) {
        GTEST_SKIP() << "qpdf or python3 not installed";
    }
    std::vector<std::string> pdfs = corpus_pdfs_with("/PageLabels");
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus files with /PageLabels at " << FOLVEX_CORPUS_DIR;
    }
    fixture::temp_dir dir;
    std::string script = write_script(dir, "labels.py", LABELS_FROM_QPDF);
    int compared = 0;
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        const char* ours = folvex_page_labels(f.c_str());
        if (!ours || LABEL_DIFFERENCES.count(base_name(f))) {
            continue; // encrypted or not loadable: qpdf's view may differ
        }
        std::string mine = ours;
        std::string want;
        // Only files qpdf reads without warnings.
        if (fixture::run_command("qpdf --json=2 --json-key=pagelabels " + fixture::shell_quoted(f) +
                                     " 2>/dev/null > " + dir.path() + "/q.json",
                                 nullptr) != 0 ||
            fixture::run_command("python3 " + script + " < " + dir.path() + "/q.json", &want) !=
                0) {
            continue;
        }
        if (!want.empty() && want.back() == '\n') {
            want.pop_back();
        }
        if (want == "SKIP") {
            continue;
        }
        EXPECT_EQ(mine, want);
        compared++;
    }
    EXPECT_GT(compared, 5);
}

// Runs the script over qpdf's JSON (the given --json-key options) and this
// report for every file with an outline that qpdf reads without warnings,
// expecting "SAME" unless it says "SKIP"; returns the number compared.
int
compare_outlines_with_qpdf(const std::vector<std::string>& pdfs, const char* script_text,
                           const std::string& keys)
{
    fixture::temp_dir dir;
    std::string script = write_script(dir, "outlines.py", script_text);
    int compared = 0;
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        const char* ours = folvex_bookmarks(f.c_str());
        if (!ours || std::string_view(ours) == "[]" || OUTLINE_DIFFERENCES.count(base_name(f))) {
            continue;
        }
        std::string mine = dir.write("ours.json", ours);
        std::string verdict;
        if (fixture::run_command("qpdf --json=2 " + keys + " " + fixture::shell_quoted(f) +
                                     " 2>/dev/null > " + dir.path() + "/q.json",
                                 nullptr) != 0 ||
            fixture::run_command("python3 " + script + " " + mine + " < " + dir.path() + "/q.json",
                                 &verdict) != 0) {
            continue;
        }
        if (verdict.rfind("SKIP", 0) == 0) {
            continue;
        }
        EXPECT_EQ(verdict, "SAME\n");
        compared++;
    }
    return compared;
}

TEST(ReportsCorpus, OutlineTitlesAgreeWithQpdf)
{
    if (!have_oracle("qpdf")) {
        GTEST_SKIP() << "qpdf or python3 not installed";
    }
    std::vector<std::string> pdfs = corpus_pdfs_with("/Outlines");
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus files with /Outlines at " << FOLVEX_CORPUS_DIR;
    }
    EXPECT_GT(compare_outlines_with_qpdf(pdfs, OUTLINES_VS_QPDF, "--json-key=outlines"), 3);
}

TEST(ReportsCorpus, OutlinePagesAgreeWithQpdf)
{
    if (!have_oracle("qpdf")) {
        GTEST_SKIP() << "qpdf or python3 not installed";
    }
    // Every file: a catalog in an object stream hides /Outlines from a byte
    // search.
    std::vector<std::string> pdfs = corpus_pdfs_with("");
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    EXPECT_GT(compare_outlines_with_qpdf(pdfs, OUTLINE_PAGES_VS_QPDF,
                                         "--json-key=outlines --json-key=pages"),
              50);
}

TEST(ReportsCorpus, OutlineTitlesAgreeWithMutool)
{
    if (!fixture::have_tool("mutool")) {
        GTEST_SKIP() << "mutool not installed";
    }
    std::string file = fixture::corpus_dir() + "/samples/014-outlines/014-outlines.pdf";
    std::vector<std::string> pdfs = corpus_pdfs_with("/Outlines");
    int compared = 0;
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        const char* ours = folvex_bookmarks(f.c_str());
        std::string out;
        if (!ours ||
            fixture::run_command("mutool show " + fixture::shell_quoted(f) + " outline 2>/dev/null",
                                 &out) != 0) {
            continue;
        }
        // mutool prints one line per item: indentation, a marker, the
        // quoted title and the destination.
        std::vector<std::string> theirs;
        std::istringstream lines(out);
        bool plain = true;
        for (std::string line; std::getline(lines, line);) {
            size_t a = line.find('"');
            size_t b = line.rfind("\"\t");
            if (a == std::string::npos || b == std::string::npos || b <= a) {
                plain = false;
                break;
            }
            std::string t = line.substr(a + 1, b - a - 1);
            plain &= std::all_of(t.begin(), t.end(), [](char c) {
                return c >= 32 && c < 127 && c != '"' && c != '\\';
            });
            theirs.push_back(t);
        }
        if (!plain || theirs.empty()) {
            continue;
        }
        std::vector<std::string> mine;
        std::string j = ours;
        for (size_t p = j.find("{\"title\":\""); p != std::string::npos;
             p = j.find("{\"title\":\"", p + 1)) {
            size_t start = p + 10;
            mine.push_back(j.substr(start, j.find('"', start) - start));
        }
        EXPECT_EQ(mine, theirs);
        compared++;
    }
    if (compared == 0) {
        GTEST_SKIP() << "no outline with plain titles in the corpus";
    }
}

TEST(ReportsCorpus, ImageSizesAgreeWithPdfimages)
{
    if (!fixture::have_tool("pdfimages")) {
        GTEST_SKIP() << "pdfimages not installed";
    }
    std::vector<std::string> pdfs = corpus_pdfs_with("/Image");
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus files with images at " << FOLVEX_CORPUS_DIR;
    }
    int compared = 0;
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        const char* ours = folvex_images(f.c_str());
        std::string out;
        if (!ours ||
            fixture::run_command("pdfimages -list " + fixture::shell_quoted(f) + " 2>/dev/null",
                                 &out) != 0) {
            continue;
        }
        // Distinct image objects that pdfimages drew, by size.
        std::map<int, std::pair<long, long>> objects;
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream row(line);
            int page, num, object, gen;
            std::string type, color, enc, interp;
            long w, h, comp, bpc;
            if (row >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >>
                    object >> gen &&
                object > 0) {
                objects[object] = {w, h};
            }
        }
        std::map<std::pair<long, long>, int> want;
        for (const auto& [obj, size] : objects) {
            want[size]++;
        }
        std::map<std::pair<long, long>, int> have;
        std::string j = ours;
        for (size_t p = j.find("\"width\":"); p != std::string::npos;
             p = j.find("\"width\":", p + 1)) {
            long w = 0;
            long h = 0;
            if (std::sscanf(j.c_str() + p, "\"width\":%ld,\"height\":%ld", &w, &h) == 2) {
                have[{w, h}]++;
            }
        }
        for (const auto& [size, n] : want) {
            EXPECT_GE(have[size], n) << size.first << "x" << size.second;
        }
        compared += want.empty() ? 0 : 1;
    }
    EXPECT_GT(compared, 5);
}

TEST(ReportsCorpus, EveryReportGivesJsonOrAMessage)
{
    std::vector<std::string> pdfs = corpus_pdfs_with("");
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        for (auto* report : {folvex_fonts, folvex_images, folvex_bookmarks, folvex_security,
                             folvex_analyze, folvex_page_labels}) {
            const char* json = report(f.c_str());
            if (json) {
                std::string j = json;
                ASSERT_FALSE(j.empty());
                EXPECT_TRUE((j.front() == '[' && j.back() == ']') ||
                            (j.front() == '{' && j.back() == '}'));
            } else {
                EXPECT_STRNE(folvex_last_error(), "");
            }
        }
    }
}

} // namespace
