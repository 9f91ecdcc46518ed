// The tool's incremental writes: the refusal to rewrite a signed file whole,
// --incremental and --break-signatures, revisions and revert.
#include "cli_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using cli_support::cli;

// The corpus's signed file, "" without the corpus.
std::string
signed_corpus_file()
{
    std::string dir = fixture::corpus_dir();
    return dir.empty() ? "" : dir + "/qpdf/qpdf/qtest/qpdf/digitally-signed.pdf";
}

TEST(CliRevisions, SignedFileIsRewrittenOnlyWithAnOption)
{
    std::string src = signed_corpus_file();
    if (src.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    fixture::temp_dir dir;
    std::string bytes = fixture::read_file(src);
    (void)dir.write("s.pdf", bytes);
    const std::string refusal =
        "folvex: s.pdf: the file is signed, and rewriting it whole breaks its signatures; "
        "--incremental keeps them, --break-signatures rewrites it anyway\n";
    struct row {
        const char* args;
    } refused[] = {{"set s.pdf --in-place --title T"},
                   {"set-all s.pdf --in-place '{\"title\":\"T\"}'"},
                   {"sync s.pdf --in-place"},
                   {"clear s.pdf -o c.pdf"}};
    for (const row& r : refused) {
        SCOPED_TRACE(r.args);
        cli_support::run_result res = cli(dir, r.args);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, refusal);
        EXPECT_EQ(fixture::read_file(dir.path() + "/s.pdf"), bytes);
    }
    EXPECT_EQ(cli(dir, "set s.pdf -o b.pdf --break-signatures --title T").status, 0);
    cli_support::run_result inc = cli(dir, "set s.pdf --in-place --incremental --title T");
    EXPECT_EQ(inc.status, 0) << inc.err;
    std::string after = fixture::read_file(dir.path() + "/s.pdf");
    EXPECT_EQ(after.substr(0, bytes.size()), bytes);
    EXPECT_EQ(cli(dir, "sync s.pdf --in-place --incremental").status, 0);
    cli_support::run_result inv = cli(dir, "inventory s.pdf");
    EXPECT_NE(inv.out.find("\"signatures\":[{\"field\":\"Signature2\",\"signer\":\"John Doe\","
                           "\"time\":\"D:20190927205452+09'00'\",\"object\":21,"
                           "\"whole_file\":false,\"revisions_after\":2}]"),
              std::string::npos)
        << inv.out;
    cli_support::run_result revs = cli(dir, "revisions s.pdf");
    EXPECT_EQ(revs.status, 0);
    EXPECT_EQ(revs.out.rfind(
                  "{\"revisions\":[{\"xref\":68538,\"kind\":\"stream\",\"end\":-1},{\"xref\":116,"
                  "\"kind\":\"stream\",\"end\":68846},{\"xref\":",
                  0),
              0u)
        << revs.out;
    EXPECT_EQ(cli(dir, "revert s.pdf -o r.pdf").status, 0);
    EXPECT_EQ(fixture::read_file(dir.path() + "/r.pdf"), after);
    EXPECT_EQ(cli(dir, "revert r.pdf -o r.pdf").status, 0);
    EXPECT_EQ(fixture::read_file(dir.path() + "/r.pdf"), bytes);
    cli_support::run_result last = cli(dir, "revert r.pdf -o x.pdf");
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.err, "folvex: r.pdf: the last revision is not an appended update\n");
}

TEST(CliRevisions, BrokenChainNamesSetWithoutIncremental)
{
    fixture::temp_dir dir;
    std::string bytes = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    (void)dir.write("a.pdf", bytes);
    cli_support::run_result r = cli(dir, "set a.pdf --in-place --incremental --title T");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "folvex: a.pdf: cannot update incrementally (no startxref); rewrite the file "
                     "with set, without --incremental\n");
    EXPECT_EQ(fixture::read_file(dir.path() + "/a.pdf"), bytes);
    EXPECT_EQ(cli(dir, "set a.pdf --incremental --info-only -o b.pdf --title T").status, 2);
}

} // namespace
