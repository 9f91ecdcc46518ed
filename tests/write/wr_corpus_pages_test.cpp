// Every writer over the corpus: its output reports as many pages as its
// input, or it fails with a message; and qpdf checks every output no worse
// than its input.
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The page count the Info report of path gives; -1 when it does not load.
int64_t
pages_of(const std::string& path)
{
    doc d;
    if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) != 0) {
        return -1;
    }
    return d.pages_ok ? static_cast<int64_t>(d.pages.size()) : 0;
}

// Inputs whose outputs qpdf takes worse, as they were before: an object
// stream of /Type /Potato holds the catalog, which qpdf reads out of it with
// a warning while the loader takes no such stream, so the writers name a
// catalog they cannot write ("unable to find /Root dictionary").
const char* const QPDF_WORSE[] = {"/qpdf/qtest/qpdf/bad35.pdf"};

bool
qpdf_worse_known(const std::string& path)
{
    for (const char* name : QPDF_WORSE) {
        if (path.ends_with(name)) {
            return true;
        }
    }
    return false;
}

// How badly qpdf --check takes path: 0 clean, 1 warnings, 2 errors.
int
qpdf_severity(const std::string& path)
{
    int rc =
        fixture::run_command("qpdf --check " + fixture::shell_quoted(path) + " >/dev/null 2>&1");
    return rc == 0 ? 0 : rc == 3 ? 1 : 2;
}

TEST(WriteCorpusPages, EveryWriterKeepsThePages)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    bool qpdf = fixture::have_tool("qpdf");
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    int written = 0;
    int checked = 0;
    for (const std::string& in : fixture::list_files(corpus)) {
        if (!in.ends_with(".pdf")) {
            continue;
        }
        int64_t pages = pages_of(in);
        int in_severity = -1; // asked once, when an output is checked
        struct writer {
            const char* name;
            std::function<int()> run;
        } writers[] = {
            {"write", [&] { return folvex_write(in.c_str(), out.c_str(), "T", 0, 0, 0); }},
            {"write_full",
             [&] { return folvex_write_full(in.c_str(), out.c_str(), "{\"producer\":\"P\"}"); }},
            {"write_xmp",
             [&] { return folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"T\"}"); }},
            {"write_synced",
             [&] { return folvex_write_synced(in.c_str(), out.c_str(), "{\"title\":\"T\"}"); }},
            {"clear", [&] { return folvex_clear(in.c_str(), out.c_str()); }},
            {"clear_xmp", [&] { return folvex_clear_xmp(in.c_str(), out.c_str()); }},
            {"scrub", [&] { return folvex_scrub(in.c_str(), out.c_str()); }},
        };
        for (const writer& w : writers) {
            std::remove(out.c_str());
            int rc = w.run();
            if (rc != 1) {
                EXPECT_NE(folvex_last_error()[0], 0) << w.name << " " << in;
                continue;
            }
            written++;
            EXPECT_EQ(pages_of(out), pages) << w.name << " " << in;
            if (qpdf && !qpdf_worse_known(in)) {
                in_severity = in_severity < 0 ? qpdf_severity(in) : in_severity;
                EXPECT_LE(qpdf_severity(out), in_severity) << w.name << " " << in;
                checked++;
            }
        }
    }
    EXPECT_GT(written, 3000);
    if (qpdf) {
        EXPECT_GT(checked, 1000);
    }
}

} // namespace
