// The folvex tool over many files: links to directories, the batch
// report's order, files without a page tree, and the progress line.
#include "cli/cli_support.h"
#include "support/fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using cli_support::cli;
using cli_support::run_result;
using cli_support::titled;

// A file with a catalog but no page tree.
const std::string NO_PAGES = "%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n"
                             "2 0 obj\n<</Title(np)>>\nendobj\n"
                             "trailer\n<</Root 1 0 R/Info 2 0 R>>\n%%EOF\n";

size_t
lines(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(CliRuns, LinksToDirectoriesAreFollowedOnce)
{
    fixture::temp_dir dir;
    mkdir((dir.path() + "/in").c_str(), 0755);
    mkdir((dir.path() + "/in/sub").c_str(), 0755);
    mkdir((dir.path() + "/other").c_str(), 0755);
    (void)dir.write("in/top.pdf", titled("top"));
    (void)dir.write("in/sub/deep.pdf", titled("deep"));
    (void)dir.write("other/side.pdf", titled("side"));
    // A loop back up the tree, a loop to itself, a second way into sub, and
    // a way out to a directory listed nowhere else.
    ASSERT_EQ(symlink("..", (dir.path() + "/in/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (dir.path() + "/in/self").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir.path() + "/in/again").c_str()), 0);
    ASSERT_EQ(symlink("../other", (dir.path() + "/in/out").c_str()), 0);
    for (const char* command : {"info -r in", "info -r -j 3 in", "inventory -r --summary in"}) {
        SCOPED_TRACE(command);
        run_result got = cli(dir, command);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(lines(got.out), 3u) << got.out;
        EXPECT_EQ(got.err, "folvex: 3 ok, 0 failed\n");
        EXPECT_NE(got.out.find("side"), std::string::npos);
    }
    // The writers list directories the same way.
    run_result scrub = cli(dir, "scrub -r in --out-dir clean");
    EXPECT_EQ(scrub.err, "folvex: 3 ok, 0 failed\n");
}

TEST(CliRuns, BatchIsSortedByName)
{
    fixture::temp_dir dir;
    mkdir((dir.path() + "/d").c_str(), 0755);
    // Created out of order, so that directory order is unlikely to be
    // sorted order.
    for (const char* name : {"m.pdf", "b.pdf", "z.pdf", "a.pdf", "B.pdf", "k.pdf"}) {
        (void)dir.write(std::string("d/") + name, titled(name));
    }
    run_result got = cli(dir, "batch d");
    EXPECT_EQ(got.status, 0) << got.err;
    std::string order;
    for (size_t p = got.out.find("{\"file\":\""); p != std::string::npos;
         p = got.out.find("{\"file\":\"", p + 1)) {
        order += got.out.substr(p + 9, got.out.find('"', p + 9) - p - 9) + " ";
    }
    EXPECT_EQ(order, "B.pdf a.pdf b.pdf k.pdf m.pdf z.pdf ");
}

TEST(CliRuns, FilesWithoutAPageTreeAreNamed)
{
    fixture::temp_dir dir;
    mkdir((dir.path() + "/d").c_str(), 0755);
    (void)dir.write("d/good.pdf", titled("good"));
    (void)dir.write("d/np.pdf", NO_PAGES);
    run_result one = cli(dir, "info d/np.pdf");
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("\"pages\":0,"), std::string::npos) << one.out;
    EXPECT_EQ(one.err, ""); // the one line shows it
    const std::string warning = "folvex: d/np.pdf: warning: no page tree was found (0 pages)\n";
    run_result several = cli(dir, "info d/good.pdf d/np.pdf");
    EXPECT_EQ(several.status, 0);
    EXPECT_EQ(several.err, warning + "folvex: 2 ok, 0 failed\n");
    EXPECT_EQ(cli(dir, "info --csv d").err, warning + "folvex: 2 ok, 0 failed\n");
    EXPECT_EQ(cli(dir, "batch d").err, warning);
    EXPECT_EQ(cli(dir, "batch d/").err, warning);
    EXPECT_EQ(cli(dir, "fonts d").err, "folvex: 2 ok, 0 failed\n");
}

TEST(CliRuns, ProgressLine)
{
    fixture::temp_dir dir;
    std::string files;
    for (int i = 0; i < 3; i++) {
        files += " " + dir.write("f" + std::to_string(i) + ".pdf", titled("t"));
    }
    files += " missing.pdf";
    // Not a terminal: no progress, as with FOLVEX_PROGRESS=0.
    const std::string plain = "folvex: missing.pdf: cannot open\nfolvex: 3 ok, 1 failed\n";
    EXPECT_EQ(cli(dir, "info" + files).err, plain);
    EXPECT_EQ(cli_support::shell(dir, "FOLVEX_PROGRESS=0 " + std::string(FOLVEX_CLI_PATH) +
                                          " info" + files)
                  .err,
              plain);
    // Forced: the first file's line, cleared before the message and at
    // the end.
    for (const char* command : {" info", " info -j 2", " scrub --out-dir o"}) {
        SCOPED_TRACE(command);
        run_result got = cli_support::shell(
            dir, "FOLVEX_PROGRESS=1 " + std::string(FOLVEX_CLI_PATH) + command + files);
        EXPECT_EQ(got.err.rfind("\rfolvex: 1/4 files, 0 failed, ", 0), 0u) << got.err;
        EXPECT_NE(got.err.find(" files/s, "), std::string::npos) << got.err;
        EXPECT_NE(got.err.find(" left\033[K"), std::string::npos) << got.err;
        EXPECT_NE(got.err.find("\r\033[Kfolvex: missing.pdf: cannot open\n"), std::string::npos)
            << got.err;
        EXPECT_TRUE(got.err.ends_with("folvex: 3 ok, 1 failed\n")) << got.err;
    }
    // On a terminal (script gives the tool one) the line is drawn unless
    // FOLVEX_PROGRESS=0.
    if (fixture::have_tool("script")) {
        for (const char* env : {"", "FOLVEX_PROGRESS=0 "}) {
            SCOPED_TRACE(env);
            std::string line = std::string(env) + FOLVEX_CLI_PATH + " info" + files + " >/dev/null";
            run_result tty =
                cli_support::shell(dir, "script -qc " + fixture::shell_quoted(line) + " /dev/null");
            EXPECT_EQ(tty.out.find("\rfolvex: 1/4 files, 0 failed, ") != std::string::npos,
                      std::string(env).empty())
                << tty.out;
            EXPECT_NE(tty.out.find("folvex: 3 ok, 1 failed"), std::string::npos) << tty.out;
        }
    }
    // One file: no line.
    EXPECT_EQ(cli_support::shell(dir, "FOLVEX_PROGRESS=1 " + std::string(FOLVEX_CLI_PATH) +
                                          " info missing.pdf")
                  .err,
              "folvex: missing.pdf: cannot open\n");
}

} // namespace
