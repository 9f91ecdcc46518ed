// The real-world corpus: every file loads or is refused with a message, and
// page counts agree with qpdf on the files qpdf reads cleanly.
#include "folvex.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

std::vector<std::string>
corpus_pdfs()
{
    std::vector<std::string> pdfs;
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        return pdfs;
    }
    for (const std::string& f : fixture::list_files(dir)) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pdf") == 0) {
            pdfs.push_back(f);
        }
    }
    return pdfs;
}

TEST(Corpus, EveryFileGivesJsonOrAMessage)
{
    std::vector<std::string> pdfs = corpus_pdfs();
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    int ok = 0;
    for (const std::string& f : pdfs) {
        SCOPED_TRACE(f);
        const char* json = folvex_read(f.c_str());
        if (json) {
            ok++;
            std::string j = json;
            EXPECT_EQ(j.front(), '{');
            EXPECT_EQ(j.back(), '}');
        } else {
            EXPECT_NE(std::string(folvex_last_error()), "");
        }
    }
    EXPECT_GT(ok, static_cast<int>(pdfs.size()) * 3 / 4);
}

// Files where the page count differs from qpdf's on purpose, with the reason.
const std::map<std::string, std::string> PAGE_COUNT_DIFFERENCES = {
    {"deep-pages.pdf", "the tree ends in a /Pages node listing itself; qpdf rebuilds the list "
                       "from the /Page objects it finds"},
    {"direct-pages.pdf", "/Kids holds direct page dictionaries, which fail the walk"},
    {"many-nulls.pdf", "/Count 0 beside a /Kids entry: the walk follows /Kids, qpdf /Count"},
    {"no-pages-types.pdf", "page objects without /Type /Page are not pages to the walk"},
    {"pages-loop.pdf", "a /Pages node reached twice fails the walk; qpdf repairs the tree"},
    {"xref-compressed-in-compressed.pdf",
     "page-tree objects sit in an object stream held inside another object stream"},
};

int
pages_in(const std::string& json)
{
    size_t at = json.find("\"pages\":");
    return at == std::string::npos ? -1 : std::stoi(json.substr(at + 8));
}

TEST(Corpus, PageCountsAgreeWithQpdf)
{
    std::vector<std::string> pdfs = corpus_pdfs();
    if (pdfs.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    if (!fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    int compared = 0;
    for (const std::string& f : pdfs) {
        std::string out;
        // Exit status 0: qpdf read the file without warnings.
        if (fixture::run_command("qpdf --show-npages '" + f + "' 2>/dev/null", &out) != 0) {
            continue;
        }
        std::string name = f.substr(f.rfind('/') + 1);
        if (PAGE_COUNT_DIFFERENCES.count(name)) {
            continue;
        }
        const char* json = folvex_read(f.c_str());
        if (!json && std::string(folvex_last_error()).find("encrypted") != std::string::npos) {
            continue; // encrypted files are refused by design
        }
        SCOPED_TRACE(f);
        ASSERT_NE(json, nullptr) << folvex_last_error();
        EXPECT_EQ(pages_in(json), std::stoi(out));
        compared++;
    }
    EXPECT_GT(compared, 100);
}

} // namespace
