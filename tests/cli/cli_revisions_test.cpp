// The tool's incremental writes: the refusal to rewrite a signed file whole,
// --incremental and --break-signatures, revisions and revert.
#include "cli_support.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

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

bool
exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The refusal and --incremental through the other ways in: standard input
// to -o, and sync over a directory to --out-dir and in place. A signed file
// of the directory is refused whole and the others written; with
// --incremental each output is its input and an update after it.
TEST(CliRevisions, IncrementalThroughStandardInputAndDirectories)
{
    std::string src = signed_corpus_file();
    if (src.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    fixture::temp_dir dir;
    std::string bytes = fixture::read_file(src);
    std::string plain = cli_support::titled("Plain");
    (void)dir.write("s.pdf", bytes);
    ASSERT_EQ(fixture::run_command("mkdir " + fixture::shell_quoted(dir.path() + "/in")), 0);
    (void)dir.write("in/s.pdf", bytes);
    (void)dir.write("in/p.pdf", plain);
    const std::string refusal = "the file is signed, and rewriting it whole breaks its "
                                "signatures; --incremental keeps them, --break-signatures "
                                "rewrites it anyway\n";
    cli_support::run_result r = cli(dir, "set - -o o.pdf --title T < s.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "folvex: -: " + refusal);
    EXPECT_FALSE(exists(dir.path() + "/o.pdf"));
    r = cli(dir, "set - -o - --title T < s.pdf > o.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::read_file(dir.path() + "/o.pdf"), "");
    r = cli(dir, "set - -o - --incremental --title T < s.pdf > o.pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = fixture::read_file(dir.path() + "/o.pdf");
    EXPECT_EQ(out.substr(0, bytes.size()), bytes);
    EXPECT_NE(out.find("/Title (T)", bytes.size()), std::string::npos);

    r = cli(dir, "sync in --out-dir out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "folvex: in/s.pdf: " + refusal + "folvex: 1 ok, 1 failed\n");
    EXPECT_FALSE(exists(dir.path() + "/out/s.pdf"));
    EXPECT_TRUE(exists(dir.path() + "/out/p.pdf"));
    r = cli(dir, "sync in --out-dir inc --incremental");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::read_file(dir.path() + "/inc/s.pdf").substr(0, bytes.size()), bytes);
    EXPECT_EQ(fixture::read_file(dir.path() + "/inc/p.pdf").substr(0, plain.size()), plain);
    r = cli(dir, "sync in --in-place --incremental");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fixture::read_file(dir.path() + "/in/s.pdf").substr(0, bytes.size()), bytes);
    EXPECT_GT(fixture::read_file(dir.path() + "/in/s.pdf").size(), bytes.size());
}

} // namespace
