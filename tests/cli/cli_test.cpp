// The folvex tool over many files: directories, -r, -j, --pretty, the
// summary, --in-place.
#include "cli/cli_support.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using cli_support::cli;
using cli_support::run_result;
using cli_support::titled;

TEST(CliFiles, DirectoriesHiddenFilesAndRecursion)
{
    fixture::temp_dir dir;
    mkdir((dir.path() + "/in").c_str(), 0755);
    mkdir((dir.path() + "/in/sub").c_str(), 0755);
    mkdir((dir.path() + "/in/.hidden").c_str(), 0755);
    mkdir((dir.path() + "/in/x.pdf").c_str(), 0755); // a directory named like a PDF
    dir.write("in/b.pdf", titled("b"));
    dir.write("in/A.PDF", titled("A"));
    dir.write("in/.c.pdf", titled("hidden"));
    dir.write("in/notes.txt", "text");
    dir.write("in/sub/d.pdf", titled("d"));
    dir.write("in/.hidden/e.pdf", titled("e"));
    dir.write("in/bad.pdf", "not a pdf");

    run_result flat = cli(dir, "info " + dir.path() + "/in");
    EXPECT_EQ(flat.status, 1);
    // Sorted byte order: A.PDF, b.pdf, bad.pdf (which fails).
    ASSERT_EQ(std::count(flat.out.begin(), flat.out.end(), '\n'), 3) << flat.out;
    EXPECT_EQ(flat.out.find("{\"file\":\"" + dir.path() + "/in/A.PDF\",\"title\":\"A\""), 0u);
    EXPECT_NE(flat.out.find("\"title\":\"b\""), std::string::npos);
    EXPECT_NE(flat.err.find("bad.pdf: no PDF objects found"), std::string::npos) << flat.err;
    EXPECT_NE(flat.err.find("folvex: 2 ok, 1 failed\n"), std::string::npos) << flat.err;

    run_result deep = cli(dir, "info -r " + dir.path() + "/in");
    EXPECT_EQ(std::count(deep.out.begin(), deep.out.end(), '\n'), 4);
    EXPECT_NE(deep.out.find("\"title\":\"d\""), std::string::npos);
    EXPECT_EQ(deep.out.find("hidden"), std::string::npos);
    EXPECT_EQ(deep.out.find("\"title\":\"e\""), std::string::npos);
    EXPECT_NE(deep.err.find("folvex: 3 ok, 1 failed\n"), std::string::npos);
}

TEST(CliFiles, RecursionReachesEveryLevel)
{
    fixture::temp_dir dir;
    std::string deep = "in";
    mkdir((dir.path() + "/in").c_str(), 0755);
    for (int i = 0; i < 60; i++) {
        deep += "/d";
        mkdir((dir.path() + "/" + deep).c_str(), 0755);
    }
    mkdir((dir.path() + "/in/z").c_str(), 0755);
    dir.write(deep + "/deep.pdf", titled("deep"));
    dir.write("in/d/d/mid.pdf", titled("mid"));
    dir.write("in/z/side.pdf", titled("side"));
    dir.write("in/top.pdf", titled("top"));

    run_result flat = cli(dir, "info " + dir.path() + "/in");
    EXPECT_EQ(flat.status, 0);
    EXPECT_EQ(std::count(flat.out.begin(), flat.out.end(), '\n'), 1) << flat.out;

    // The files of all levels, sorted by path: in/d/..., in/top.pdf, in/z/side.pdf.
    run_result deep_run = cli(dir, "info -r " + dir.path() + "/in");
    EXPECT_EQ(deep_run.status, 0) << deep_run.err;
    ASSERT_EQ(std::count(deep_run.out.begin(), deep_run.out.end(), '\n'), 4) << deep_run.out;
    size_t at_deep = deep_run.out.find("\"title\":\"deep\"");
    size_t at_mid = deep_run.out.find("\"title\":\"mid\"");
    size_t at_top = deep_run.out.find("\"title\":\"top\"");
    size_t at_side = deep_run.out.find("\"title\":\"side\"");
    ASSERT_NE(at_side, std::string::npos);
    EXPECT_LT(at_deep, at_mid);
    EXPECT_LT(at_mid, at_top);
    EXPECT_LT(at_top, at_side);
    EXPECT_EQ(deep_run.err, "folvex: 4 ok, 0 failed\n");
}

TEST(CliFiles, WorkersKeepTheInputOrder)
{
    fixture::temp_dir dir;
    std::string args = "info";
    for (int i = 0; i < 40; i++) {
        args += " " + dir.write("f" + std::to_string(i) + ".pdf", titled("t" + std::to_string(i)));
    }
    args += " " + dir.path() + "/missing.pdf";
    run_result serial = cli(dir, args);
    for (const char* j : {"-j 4", "-j3", "--jobs=16"}) {
        SCOPED_TRACE(j);
        run_result par = cli(dir, args + " " + j);
        EXPECT_EQ(par.status, 1);
        EXPECT_EQ(par.out, serial.out);
        EXPECT_EQ(par.err, serial.err);
    }
    for (const char* bad : {"-j 0", "-j x", "-j", "-j 9999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(cli(dir, args + " " + bad).status, 2);
    }
}

TEST(CliFiles, PrettyKeepsEveryByte)
{
    fixture::temp_dir dir;
    // A title with a PDFDocEncoding byte (reported as UTF-8), a quote, a
    // backslash and braces.
    std::string f = dir.write("p.pdf", fixture::simple_pdf(1, "/Title(Caf\xE9 \\\"{x}\\\\ ,:[)"));
    run_result compact = cli(dir, "info " + f);
    run_result pretty = cli(dir, "info --pretty " + f);
    EXPECT_EQ(pretty.status, 0);
    EXPECT_NE(pretty.out.find("  \"title\": \"Caf\xC3\xA9 \\\"{x}\\\\ ,:[\",\n"), std::string::npos)
        << pretty.out;
    // Removing the added white space outside strings gives the compact text.
    std::string squeezed;
    bool in_string = false;
    for (size_t i = 0; i < pretty.out.size(); i++) {
        char c = pretty.out[i];
        if (in_string) {
            squeezed += c;
            if (c == '\\') {
                squeezed += pretty.out[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            squeezed += c;
        } else if (c != ' ' && c != '\n') {
            squeezed += c;
        }
    }
    EXPECT_EQ(squeezed + "\n", compact.out);
}

TEST(CliFiles, InPlaceReplacesTheInputOnly)
{
    fixture::temp_dir dir;
    std::string f = dir.write("doc.pdf", titled("old"));
    chmod(f.c_str(), 0640);
    run_result r = cli(dir, "set " + f + " --in-place --title New");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(cli(dir, "info " + f).out.find("\"title\":\"New\""), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(cli(dir, "clear " + f + " --in-place").status, 0);
    EXPECT_NE(cli(dir, "info " + f).out.find("\"title\":\"\""), std::string::npos);
    EXPECT_EQ(cli(dir, "clear " + f).status, 2); // neither -o nor --in-place
    EXPECT_EQ(cli(dir, "clear " + f + " --in-place -o x.pdf").status, 2);
}

} // namespace

namespace {

// xmp --all prints the library's full report, one line per file, and with
// --pretty indented.
TEST(CliFiles, XmpAll)
{
    fixture::temp_dir dir;
    std::string plain = dir.write("a.pdf", fixture::simple_pdf(1));
    run_result all = cli(dir, "xmp --all " + plain);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, "{\"document\":null,\"others\":[]}\n");
    run_result pretty = cli(dir, "xmp --pretty --all " + plain);
    EXPECT_EQ(pretty.out, "{\n  \"document\": null,\n  \"others\": []\n}\n");
    run_result flat = cli(dir, "xmp " + plain);
    EXPECT_EQ(flat.out.substr(0, 14), "{\"dc:title\":\"\"");
    run_result missing = cli(dir, "xmp --all " + dir.path() + "/none.pdf");
    EXPECT_EQ(missing.status, 1);
}

} // namespace
