// The folvex tool's command line: options on either side of the command,
// --opt=value, help for each command, one-line usage errors and the check
// of a JSON argument.
#include "cli/cli_support.h"
#include "support/fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using cli_support::cli;
using cli_support::run_result;

TEST(CliOptions, EitherSideOfTheCommandAndWithEquals)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", fixture::simple_pdf(1, "/Title(A)"));
    (void)dir.write("b.pdf", fixture::simple_pdf(2, "/Title(B)"));
    (void)dir.write("-r", fixture::simple_pdf(1));
    struct row {
        std::string args;
        std::string same_as;
    } rows[] = {
        {"--pretty info a.pdf", "info --pretty a.pdf"},
        {"-r info .", "info . -r"},
        {"-j 2 info a.pdf b.pdf", "info a.pdf b.pdf -j2"},
        {"--jobs=2 info a.pdf b.pdf", "info --jobs 2 a.pdf b.pdf"},
        {"info --jobs=2 a.pdf b.pdf", "info a.pdf b.pdf"},
        {"--csv info a.pdf", "info a.pdf --csv"},
        {"--summary inventory a.pdf", "inventory a.pdf --summary"},
        {"help info", "info --help"},
        {"--help info", "info -h"},
        {"help", "--help"},
        {"help strip", "strip --help"},
        {"--version info a.pdf", "--version"},
        {"info -- -r", "info ./-r"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        run_result got = cli(dir, r.args);
        run_result want = cli(dir, r.same_as);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.out, want.out);
        EXPECT_NE(got.out, "");
    }
    // Writers: --opt=value for every long option with a value, options
    // before the command.
    for (const char* args : {"-o out.pdf set a.pdf --title=T --author=Ann",
                             "set --output=out.pdf a.pdf --title T --author Ann",
                             "--title T set a.pdf --author=Ann -o out.pdf"}) {
        SCOPED_TRACE(args);
        std::remove((dir.path() + "/out.pdf").c_str());
        run_result got = cli(dir, args);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(cli(dir, "info out.pdf").out.rfind("{\"title\":\"T\",\"author\":\"Ann\",", 0),
                  0u);
    }
    EXPECT_EQ(cli(dir, "sync a.pdf --out-dir=. --from=xmp -o=x").status, 2);
    EXPECT_EQ(cli(dir, "sync a.pdf --output=synced.pdf --from=xmp").status, 0);
    EXPECT_EQ(cli(dir, "scrub a.pdf --out-dir=clean").status, 0);
    EXPECT_NE(fixture::read_file(dir.path() + "/clean/a.pdf"), "");
    // A value that looks like an option after an option that takes one.
    EXPECT_EQ(cli(dir, "set a.pdf -o out.pdf --title --x").status, 0);
    EXPECT_EQ(cli(dir, "info out.pdf").out.rfind("{\"title\":\"--x\",", 0), 0u);
}

// The options a --help text lists: the words starting with '-' in the
// first column of its option list, whose lines start with two spaces and a
// '-', two spaces ending the column.
std::set<std::string>
help_options(const std::string& help)
{
    std::set<std::string> listed;
    for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
        std::string column = help.substr(at + 3, help.find("  ", at + 3) - at - 3);
        for (size_t p = 0; p < column.size();) {
            size_t end = column.find(", ", p);
            std::string piece = column.substr(p, end == std::string::npos ? end : end - p);
            listed.insert(piece.substr(0, piece.find_first_of(" =")));
            p = end == std::string::npos ? column.size() : end + 2;
        }
    }
    return listed;
}

// The words of a line of text, split at spaces and line breaks.
std::set<std::string>
words(const std::string& text)
{
    std::set<std::string> out;
    for (size_t p = 0; p < text.size();) {
        size_t end = text.find_first_of(" \n", p);
        end = end == std::string::npos ? text.size() : end;
        if (end > p) {
            out.insert(text.substr(p, end - p));
        }
        p = end + 1;
    }
    return out;
}

// The completion script offers each command's options as its help lists
// them, and every command.
TEST(CliOptions, CompletionFollowsTheHelp)
{
    if (!fixture::have_tool("bash")) {
        GTEST_SKIP() << "bash is not installed";
    }
    fixture::temp_dir dir;
    std::string script = std::string(FOLVEX_SOURCE_DIR) + "/tools/cli/folvex.bash-completion";
    auto complete = [&](const std::string& line) {
        std::string out;
        // COMP_WORDS as bash fills it for the line typed so far.
        std::string cmd = "bash -c 'source " + script + "; COMP_WORDS=(" + line +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _folvex; "
                          "echo \"${COMPREPLY[*]}\"'";
        EXPECT_EQ(fixture::run_command("cd " + dir.path() + " && " + cmd, &out), 0);
        return words(out);
    };
    run_result tool = cli(dir, "--help");
    std::set<std::string> commands = {"help"};
    for (size_t at = tool.out.find("commands:\n"), p = tool.out.find("\n  ", at);
         p != std::string::npos && tool.out.compare(p + 3, 1, " ") != 0 &&
         p < tool.out.find("\n\n", at);
         p = tool.out.find("\n  ", p + 1)) {
        std::string name = tool.out.substr(p + 3, tool.out.find(' ', p + 3) - p - 3);
        commands.insert(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(complete("folvex " + name + " -"), help_options(cli(dir, name + " --help").out));
    }
    EXPECT_EQ(commands.size(), 23u);
    EXPECT_EQ(complete("folvex \"\""), commands);
    EXPECT_EQ(complete("folvex --pretty \"\""), commands);
    EXPECT_EQ(complete("folvex -j 4 info -"), help_options(cli(dir, "info --help").out));
    EXPECT_EQ(complete("folvex sync a.pdf --from \"\""), (std::set<std::string>{"info", "xmp"}));
    (void)dir.write("a.pdf", "");
    (void)dir.write("notes.txt", "");
    EXPECT_EQ(complete("folvex info \"\""), (std::set<std::string>{"a.pdf"}));
}

// The manual page has an entry for every command the tool's help names,
// and the options of every command.
TEST(CliOptions, ManPageCoversEveryCommand)
{
    fixture::temp_dir dir;
    std::string page = fixture::read_file(std::string(FOLVEX_SOURCE_DIR) + "/man/folvex.1");
    ASSERT_NE(page, "");
    auto roff = [](std::string text) {
        for (size_t p = text.find('-'); p != std::string::npos; p = text.find('-', p + 2)) {
            text.insert(p, "\\");
        }
        return text;
    };
    std::string tool = cli(dir, "--help").out;
    size_t end = tool.find("\n\n", tool.find("commands:\n"));
    size_t n = 0;
    for (size_t p = tool.find("\n  ", tool.find("commands:\n")); p < end;
         p = tool.find("\n  ", p + 1), n++) {
        std::string name = tool.substr(p + 3, tool.find(' ', p + 3) - p - 3);
        SCOPED_TRACE(name);
        EXPECT_NE(page.find("\n.B " + roff(name)), std::string::npos);
        for (const std::string& option : help_options(cli(dir, name + " --help").out)) {
            EXPECT_NE(page.find(roff(option)), std::string::npos) << option;
        }
    }
    EXPECT_EQ(n, 22u);
    EXPECT_NE(page.find("\n.B folvex help\n"), std::string::npos);
}

// The options of each command as its parser takes them; each must be in
// its help, and its help lists no other.
TEST(CliOptions, EachHelpListsEveryOption)
{
    fixture::temp_dir dir;
    const std::vector<std::string> report = {"-r",       "--recursive", "-j",    "--jobs",
                                             "--pretty", "-h",          "--help"};
    const std::vector<std::string> writer = {
        "-o", "--output", "--in-place", "--keep-links", "--break-signatures", "-h", "--help"};
    const std::vector<std::string> many = {"-o",        "--output", "--in-place",  "--keep-links",
                                           "--out-dir", "-r",       "--recursive", "-j",
                                           "--jobs",    "-h",       "--help"};
    auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct row {
        std::string command;
        std::vector<std::string> options;
    } rows[] = {
        {"info", with(report, {"--csv"})},
        {"fonts", report},
        {"images", report},
        {"bookmarks", report},
        {"security", report},
        {"analyze", report},
        {"labels", report},
        {"xmp", with(report, {"--all"})},
        {"inventory", with(report, {"--summary", "--csv"})},
        {"batch", {"--pretty", "-h", "--help"}},
        {"compare", {"--pretty", "-h", "--help"}},
        {"set", with(writer, {"--title", "--author", "--subject", "--keywords", "--creator",
                              "--producer", "--info-only", "--incremental"})},
        {"set-all", with(writer, {"--info-only", "--incremental"})},
        {"write-xmp", writer},
        {"clear", writer},
        {"clear-xmp", writer},
        {"sync",
         {"-o", "--output", "--in-place", "--keep-links", "--out-dir", "-r", "--recursive",
          "--from", "--incremental", "--break-signatures", "-h", "--help"}},
        {"revisions", report},
        {"revert", {"-o", "--output", "-h", "--help"}},
        {"strip", many},
        {"scrub", many},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        run_result help = cli(dir, r.command + " --help");
        EXPECT_EQ(help.status, 0);
        std::set<std::string> listed = help_options(help.out);
        EXPECT_EQ(listed, std::set<std::string>(r.options.begin(), r.options.end()));
        if (listed.count("--in-place")) {
            EXPECT_NE(help.out.find("keeps its owner and mode"), std::string::npos);
            EXPECT_NE(help.out.find("not atomic"), std::string::npos);
        }
    }
    // The tool's own help names each command and the help command.
    run_result tool = cli(dir, "--help");
    for (const row& r : rows) {
        EXPECT_NE(tool.out.find("\n  " + r.command + " "), std::string::npos) << r.command;
    }
    EXPECT_NE(tool.out.find("folvex help COMMAND"), std::string::npos);
}

TEST(CliOptions, UsageErrorsAreOneLineAndWhereTheHelpIs)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", fixture::simple_pdf(1));
    struct row {
        std::string args;
        std::string err;
    } rows[] = {
        {"", "folvex: no command given\ntry 'folvex --help'\n"},
        {"--pretty", "folvex: no command given\ntry 'folvex --help'\n"},
        {"bogus a.pdf", "folvex: unknown command bogus\ntry 'folvex --help'\n"},
        {"help bogus", "folvex: unknown command bogus\ntry 'folvex --help'\n"},
        {"info", "folvex: info: no FILE given\ntry 'folvex info --help'\n"},
        {"info --bogus a.pdf", "folvex: info: unknown option --bogus\ntry 'folvex info --help'\n"},
        {"info --pretty=yes a.pdf",
         "folvex: info: unknown option --pretty=yes\ntry 'folvex info --help'\n"},
        {"info -j 0 a.pdf",
         "folvex: info: -j needs a number from 1 to 256\ntry 'folvex info --help'\n"},
        {"info a.pdf -j", "folvex: info: -j needs a number\ntry 'folvex info --help'\n"},
        {"info --csv --pretty a.pdf",
         "folvex: info: --csv and --pretty exclude each other\ntry 'folvex info --help'\n"},
        {"fonts --csv a.pdf", "folvex: fonts: unknown option --csv\ntry 'folvex fonts --help'\n"},
        {"compare a.pdf", "folvex: compare: two FILEs needed\ntry 'folvex compare --help'\n"},
        {"clear a.pdf", "folvex: clear: no output file given (-o OUT, or --in-place)\n"
                        "try 'folvex clear --help'\n"},
        {"scrub a.pdf", "folvex: scrub: no output given (-o OUT, --in-place or --out-dir DIR)\n"
                        "try 'folvex scrub --help'\n"},
        {"strip a.pdf a.pdf",
         "folvex: strip: no output given (-o OUT, --in-place or --out-dir DIR)\n"
         "try 'folvex strip --help'\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        run_result got = cli(dir, r.args);
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, r.err);
    }
}

TEST(CliOptions, BadJsonIsAUsageErrorThatNamesTheFault)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", fixture::simple_pdf(1));
    struct row {
        std::string json; // a shell word
        std::string fault;
    } rows[] = {
        {"'{\"title\" \"x\"}'", "expected ':' at offset 9"},
        {"'[\"x\"]'", "expected '{' at offset 0"},
        {"''", "expected '{' at offset 0"},
        {"'{\"title\":1}'", "expected a string value at offset 9"},
        {"'{\"title\":\"x\",}'", "expected a string key at offset 13"},
        {"'{title:\"x\"}'", "expected a string key at offset 1"},
        {"'{\"title\":\"x\"'", "expected ',' or '}' at offset 12"},
        {"'{\"title\":\"x\" \"y\"}'", "expected ',' or '}' at offset 13"},
        {"'{\"title\":\"x}'", "unterminated string at offset 9"},
        {"'{\"title\":\"\\u00\"}'", "bad \\u escape at offset 10"},
        {"'{\"title\":\"\\u0000\"}'", "bad \\u escape at offset 10"},
        {"'{\"title\":\"x\"} y'", "unexpected text after the object at offset 14"},
    };
    for (const char* command : {"set-all", "write-xmp"}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(command) + " " + r.json);
            run_result got = cli(dir, std::string(command) + " a.pdf -o out.pdf " + r.json);
            EXPECT_EQ(got.status, 2);
            EXPECT_EQ(got.err, "folvex: " + std::string(command) + ": invalid JSON: " + r.fault +
                                   "\ntry 'folvex " + command + " --help'\n");
            EXPECT_EQ(fixture::read_file(dir.path() + "/out.pdf"), "");
        }
    }
    // What the writers take goes through: white space anywhere, escapes.
    EXPECT_EQ(cli(dir, "set-all a.pdf -o out.pdf ' { \"title\" : \"x\\u00e9\\n\" } '").status, 0);
    EXPECT_EQ(cli(dir, "info out.pdf").out.rfind("{\"title\":\"x\xC3\xA9\\n\",", 0), 0u);
    EXPECT_EQ(cli(dir, "set-all a.pdf -o out.pdf '{}'").err,
              "folvex: a.pdf: no recognised fields in the JSON object\n");
}

} // namespace
