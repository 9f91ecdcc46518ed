// The folvex tool's writers as a user meets them: whole-sentence messages,
// standard input, one output file per input, hard links kept or not, the
// fields and keys they take, and runs over directories.
#include "cli/cli_support.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using cli_support::cli;
using cli_support::run_result;
using cli_support::shell;
using cli_support::titled;

// A file whose only object is a cross-reference stream: it reads, but no
// writer finds a document catalog in it.
const std::string NO_CATALOG = "%PDF-100 0 obj<</Type/XRef/Size 0/[]/W[0 0 0]/ 0>>stream\n"
                               "0endstream\nendobj\nstartxref\n7\n%%EOF";

// The title the Info report of path gives.
std::string
title_of(const fixture::temp_dir& dir, const std::string& path)
{
    std::string out = cli(dir, "info " + fixture::shell_quoted(path)).out;
    size_t at = out.find("\"title\":\"");
    return at == std::string::npos ? "?" : out.substr(at + 9, out.find('"', at + 9) - at - 9);
}

struct stat
stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(CliWriters, MessagesAreWholeSentences)
{
    fixture::temp_dir dir;
    (void)dir.write("nocat.pdf", NO_CATALOG);
    mkdir((dir.path() + "/d").c_str(), 0755);
    struct row {
        std::string args;
        std::string err;
    } rows[] = {
        {"strip nocat.pdf -o x.pdf", "folvex: nocat.pdf: no document catalog\n"},
        {"clear nocat.pdf -o x.pdf", "folvex: nocat.pdf: no document catalog\n"},
        {"set nocat.pdf -o x.pdf --title T", "folvex: nocat.pdf: no document catalog\n"},
        {"sync nocat.pdf --out-dir out", "folvex: nocat.pdf: no document catalog\n"},
        {"set d -o x.pdf --title T", "folvex: d: read error\n"},
        {"set missing.pdf -o x.pdf --title T", "folvex: missing.pdf: cannot open\n"},
        {"set - -o x.pdf --title T < nocat.pdf", "folvex: -: no document catalog\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        run_result got = cli(dir, r.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, r.err);
    }
}

TEST(CliWriters, StandardInput)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", titled("Old"));
    struct row {
        std::string line; // a shell line; out.pdf is its output
        std::string title;
    } rows[] = {
        {"set - -o out.pdf --title New < a.pdf", "New"},
        {"set-all - -o out.pdf '{\"title\":\"All\"}' < a.pdf", "All"},
        {"set - -o - --title Piped < a.pdf > out.pdf", "Piped"},
        {"clear - -o out.pdf < a.pdf", ""},
        {"clear-xmp - -o out.pdf < a.pdf", "Old"},
        {"write-xmp - -o out.pdf '{\"dc:title\":\"X\"}' < a.pdf", "Old"},
        {"sync - -o out.pdf < a.pdf", "Old"},
        {"strip - -o out.pdf < a.pdf", ""},
        {"scrub - -o - < a.pdf > out.pdf", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        std::remove((dir.path() + "/out.pdf").c_str());
        run_result got = cli(dir, r.line);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(title_of(dir, dir.path() + "/out.pdf"), r.title);
    }
    // Nothing is left in the private directory's place.
    EXPECT_EQ(fixture::list_files(dir.path()).size(), 3u); // a.pdf, out.pdf, .stderr
    struct refused {
        std::string args;
        std::string err;
    } refusals[] = {
        {"set - --in-place --title T",
         "folvex: set: --in-place cannot replace standard input\ntry 'folvex set --help'\n"},
        {"scrub - --out-dir o", "folvex: scrub: standard input (-) is written with -o OUT "
                                "alone\ntry 'folvex scrub --help'\n"},
        {"sync - --in-place", "folvex: sync: standard input (-) is written with -o OUT "
                              "alone\ntry 'folvex sync --help'\n"},
    };
    for (const refused& r : refusals) {
        SCOPED_TRACE(r.args);
        run_result got = cli(dir, r.args + " < a.pdf");
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err, r.err);
    }
    run_result junk =
        shell(dir, "echo junk | " + std::string(FOLVEX_CLI_PATH) + " set - -o out.pdf --title T");
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.err, "folvex: -: no PDF objects found \xE2\x80\x94 not a PDF\n");
}

TEST(CliWriters, TwoInputsForOneOutputAreRefused)
{
    fixture::temp_dir dir;
    for (const char* p : {"q/b", "q/c"}) {
        fixture::run_command("mkdir -p " + dir.path() + "/" + p);
        (void)dir.write(std::string(p) + "/1.pdf", titled(p));
    }
    for (const char* command : {"sync", "strip", "scrub"}) {
        SCOPED_TRACE(command);
        run_result got = cli(dir, std::string(command) + " q/b/1.pdf q/c/1.pdf --out-dir o");
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err, "folvex: " + std::string(command) +
                               ": two files would be written to o/1.pdf\ntry 'folvex " + command +
                               " --help'\n");
        EXPECT_EQ(fixture::list_files(dir.path() + "/o").size(), 0u);
        // A directory operand keeps the paths below it apart.
        run_result tree = cli(dir, std::string(command) + " -r q --out-dir " + command);
        EXPECT_EQ(tree.status, 0) << tree.err;
        EXPECT_EQ(tree.err, "folvex: 2 ok, 0 failed\n");
        EXPECT_EQ(fixture::list_files(dir.path() + "/" + command),
                  (std::vector<std::string>{dir.path() + "/" + command + "/b/1.pdf",
                                            dir.path() + "/" + command + "/c/1.pdf"}));
    }
    EXPECT_EQ(title_of(dir, dir.path() + "/sync/c/1.pdf"), "q/c");
    // Without -r a directory gives its own files only.
    EXPECT_EQ(cli(dir, "sync q --out-dir flat").err, "folvex: 0 ok, 0 failed\n");
}

// --in-place on a file with a second hard link: by default the new file
// takes the name by a rename, and the other link keeps the old version;
// --keep-links rewrites the inode that both names share.
TEST(CliWriters, InPlaceAndHardLinks)
{
    struct row {
        std::string command; // FILE then the rest
        std::string title;   // the new file's title
    } rows[] = {
        {"set a.pdf --in-place --title New", "New"},
        {"set a.pdf -o a.pdf --title New", "New"},
        {"set-all a.pdf --in-place '{\"title\":\"New\"}'", "New"},
        {"clear a.pdf --in-place", ""},
        {"sync a.pdf --in-place", "Old"},
        {"strip a.pdf --in-place", ""},
        {"scrub a.pdf --in-place", ""},
    };
    for (const row& r : rows) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(r.command + (keep ? " --keep-links" : ""));
            fixture::temp_dir dir;
            std::string a = dir.write("a.pdf", titled("Old"));
            std::string b = dir.path() + "/b.pdf";
            ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
            ASSERT_EQ(chmod(a.c_str(), 0640), 0);
            ino_t before = stat_of(a).st_ino;
            run_result got = cli(dir, r.command + (keep ? " --keep-links" : ""));
            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.err, keep ? ""
                                    : "folvex: note: a.pdf: its other hard link keeps the old "
                                      "version (--keep-links rewrites the file through them)\n");
            EXPECT_EQ(title_of(dir, a), r.title);
            EXPECT_EQ(stat_of(a).st_mode & 07777, 0640u);
            EXPECT_EQ(stat_of(a).st_ino == before, keep);
            EXPECT_EQ(stat_of(a).st_nlink, keep ? 2u : 1u);
            EXPECT_EQ(fixture::read_file(b) == fixture::read_file(a), keep);
            if (!keep) {
                EXPECT_EQ(fixture::read_file(b), titled("Old"));
            }
            // Nothing is left beside the file.
            EXPECT_EQ(fixture::list_files(dir.path()).size(), 3u); // a, b, .stderr
        }
    }
    // Three names: the note counts the others.
    fixture::temp_dir dir;
    std::string a = dir.write("a.pdf", titled("Old"));
    ASSERT_EQ(link(a.c_str(), (dir.path() + "/b.pdf").c_str()), 0);
    ASSERT_EQ(link(a.c_str(), (dir.path() + "/c.pdf").c_str()), 0);
    EXPECT_EQ(cli(dir, "set a.pdf --in-place --title T").err,
              "folvex: note: a.pdf: its 2 other hard links keep the old version (--keep-links "
              "rewrites the file through them)\n");
    // A file with one name is replaced without a note.
    EXPECT_EQ(cli(dir, "set a.pdf --in-place --title T2").err, "");
}

TEST(CliWriters, SetTakesCreatorAndProducer)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", titled("Old"));
    // A packet for the XMP twins.
    ASSERT_EQ(cli(dir, "write-xmp a.pdf -o p.pdf '{\"dc:title\":\"Old\"}'").status, 0);
    for (const char* only : {"", " --info-only"}) {
        SCOPED_TRACE(only);
        run_result got =
            cli(dir, std::string("set p.pdf -o out.pdf --creator 'Writer 9' --producer P") + only);
        EXPECT_EQ(got.status, 0) << got.err;
        std::string info = cli(dir, "info out.pdf").out;
        EXPECT_NE(info.find("\"title\":\"Old\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\","
                            "\"creator\":\"Writer 9\",\"producer\":\"P\""),
                  std::string::npos)
            << info;
        EXPECT_EQ(info.find("\"mod_date\":\"\""), std::string::npos) << info;
        std::string xmp = cli(dir, "xmp out.pdf").out;
        EXPECT_EQ(xmp.find("\"xmp:CreatorTool\":\"Writer 9\"") != std::string::npos,
                  std::string(only).empty())
            << xmp;
    }
}

TEST(CliWriters, SetAllRefusesUnknownKeys)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", titled("Old"));
    const std::string known = " (the keys are title, author, subject, keywords, creator, "
                              "producer, creation_date and mod_date)";
    struct row {
        std::string json;
        std::string err;
    } rows[] = {
        {R"('{"title":"a","bogus":"b"}')", "unknown key bogus" + known},
        {R"('{"Title":"a","x\"y":"b","mod_date":"2024-01-01"}')",
         "unknown keys Title, x\"y" + known},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        for (const char* only : {"", " --info-only"}) {
            run_result got =
                cli(dir, "set-all a.pdf -o out.pdf" + std::string(only) + " " + r.json);
            EXPECT_EQ(got.status, 2);
            EXPECT_EQ(got.err, "folvex: set-all: " + r.err + "\ntry 'folvex set-all --help'\n");
            EXPECT_EQ(fixture::read_file(dir.path() + "/out.pdf"), "");
        }
    }
    // Every known key goes through.
    EXPECT_EQ(cli(dir, "set-all a.pdf -o out.pdf '{\"title\":\"t\",\"author\":\"a\","
                       "\"subject\":\"s\",\"keywords\":\"k\",\"creator\":\"c\",\"producer\":\"p\","
                       "\"creation_date\":\"2024-01-15\",\"mod_date\":\"2024-01-16\"}'")
                  .status,
              0);
}

TEST(CliWriters, EveryHelpHasAnOptionsHeading)
{
    fixture::temp_dir dir;
    std::string tool = cli(dir, "--help").out;
    size_t end = tool.find("\n\n", tool.find("commands:\n"));
    for (size_t p = tool.find("\n  ", tool.find("commands:\n")); p < end;
         p = tool.find("\n  ", p + 1)) {
        std::string name = tool.substr(p + 3, tool.find(' ', p + 3) - p - 3);
        SCOPED_TRACE(name);
        std::string help = cli(dir, name + " --help").out;
        size_t heading = help.find("\noptions:\n");
        EXPECT_NE(heading, std::string::npos);
        EXPECT_EQ(help.find("\n  -"), heading + 9); // the first option follows it
    }
}

} // namespace
