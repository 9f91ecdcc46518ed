// The report subcommands of the folvex tool: output lines, failures on
// stderr, exit statuses and help texts.
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace {

struct run_result {
    int status;
    std::string out;
};

run_result
cli(const std::string& args, const std::string& err_file = "/dev/null")
{
    run_result r;
    r.status =
        fixture::run_command(std::string(FOLVEX_CLI_PATH) + " " + args + " 2>" + err_file, &r.out);
    return r;
}

TEST(CliReports, FileReportsPrintOneLineEach)
{
    fixture::temp_dir dir;
    std::string a = dir.write("a.pdf", fixture::simple_pdf(1));
    std::string missing = dir.path() + "/missing.pdf";
    const char* commands[] = {"fonts", "images", "bookmarks", "security", "analyze", "labels"};
    for (const char* c : commands) {
        SCOPED_TRACE(c);
        run_result one = cli(std::string(c) + " " + a);
        EXPECT_EQ(one.status, 0);
        ASSERT_EQ(one.out.find('\n'), one.out.size() - 1);
        std::string json = one.out.substr(0, one.out.size() - 1);
        // Several files: each line names its file, an array under the
        // report's name.
        std::string named = json[0] == '['
                                ? "{\"file\":\"" + a + "\",\"" + std::string(c) + "\":" + json + "}"
                                : "{\"file\":\"" + a + "\"," + json.substr(1);
        run_result ok = cli(std::string(c) + " " + a + " " + a);
        EXPECT_EQ(ok.status, 0);
        EXPECT_EQ(ok.out, named + "\n" + named + "\n");
        std::string err = dir.path() + "/err.txt";
        run_result bad = cli(std::string(c) + " " + missing + " " + a, err);
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out,
                  "{\"file\":\"" + missing + "\",\"error\":\"cannot open\"}\n" + named + "\n");
        // Several files end with a count of ok and failed ones.
        EXPECT_EQ(fixture::read_file(err),
                  "folvex: " + missing + ": cannot open\nfolvex: 1 ok, 1 failed\n");
        EXPECT_EQ(cli(c).status, 2);
        EXPECT_EQ(cli(std::string(c) + " --bogus " + a).status, 2);
        run_result help = cli(std::string(c) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: folvex ") + c + " [-r] [-j N] [--pretty", 0),
                  0u);
        EXPECT_NE(help.out.find("example:\n  folvex " + std::string(c) + " "), std::string::npos);
    }
    EXPECT_EQ(cli("security " + a).out,
              "{\"encrypted\":false,\"method\":\"none\",\"key_length\":0,\"permissions\":{"
              "\"print\":true,\"modify\":true,\"copy\":true,\"annotate\":true}}\n");
}

TEST(CliReports, BatchAndCompare)
{
    fixture::temp_dir dir;
    std::string pdf = fixture::simple_pdf(1, "/Title(T)");
    std::string a = dir.write("a.pdf", pdf);
    std::string b = dir.write("b.txt", "not listed");
    run_result batch = cli("batch " + dir.path());
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out, "[{\"file\":\"a.pdf\",\"title\":\"T\",\"author\":\"\",\"subject\":\"\","
                         "\"keywords\":\"\",\"creator\":\"\",\"producer\":\"\","
                         "\"creation_date\":\"\",\"mod_date\":\"\",\"pages\":1,\"file_size\":" +
                             std::to_string(pdf.size()) + ",\"pdf_version\":\"1.7\"}]\n");
    std::string err = dir.path() + "/err.out";
    std::string nodir = dir.path() + "/nodir";
    run_result missing = cli("batch " + nodir, err);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(fixture::read_file(err), "folvex: " + nodir + ": cannot open directory\n");
    EXPECT_EQ(cli("batch").status, 2);
    EXPECT_EQ(cli("batch a b").status, 2);
    // The library's directory read neither descends nor spreads the work.
    for (const char* refused : {"-r", "-j 3", "--jobs=2", "--recursive"}) {
        SCOPED_TRACE(refused);
        std::string refusal = dir.path() + "/refused.txt";
        run_result got = cli("batch " + std::string(refused) + " " + dir.path(), refusal);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        std::string flag = refused[1] == 'j' || refused[2] == 'j' ? "-j" : "-r";
        EXPECT_EQ(fixture::read_file(refusal),
                  "folvex: batch: " + flag +
                      " is not supported (folvex info -r -j N DIR reads a tree)\n"
                      "try 'folvex batch --help'\n");
    }
    EXPECT_NE(cli("batch --help").out.find("example:\n  folvex batch "), std::string::npos);

    run_result same = cli("compare " + a + " " + a);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "{\"added\":{},\"removed\":{},\"changed\":{},\"same\":[\"title\","
                        "\"author\",\"subject\",\"keywords\",\"creator\",\"producer\","
                        "\"creation_date\",\"mod_date\"]}\n");
    run_result bad = cli("compare " + a + " " + b, err);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(fixture::read_file(err), "folvex: " + b + ": no PDF objects found — not a PDF\n");
    EXPECT_EQ(cli("compare " + a).status, 2);
    EXPECT_EQ(cli("compare " + a + " " + a + " " + a).status, 2);
    EXPECT_NE(cli("compare --help").out.find("example:\n  folvex compare "), std::string::npos);
}

} // namespace
