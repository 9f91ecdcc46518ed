// The write subcommands of the folvex tool: outputs, exit statuses and
// messages.
#include "support/fixture.h"
#include "support/wr_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct cli_result {
    int status;
    std::string out; // stdout and stderr together
};

cli_result
cli(const std::string& args)
{
    cli_result r;
    r.status = fixture::run_command(std::string(FOLVEX_CLI_PATH) + " " + args + " 2>&1", &r.out);
    return r;
}

TEST(WriteCli, Commands)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", fixture::simple_pdf(1, "/Title(Old)"));
    std::string out = dir.path() + "/out.pdf";
    struct row {
        std::string args;
        int status;
        std::string out_prefix;
    } rows[] = {
        {"set " + in + " -o " + out + " --title New --author Ann", 0, ""},
        {"info " + out, 0, "{\"title\":\"New\",\"author\":\"Ann\""},
        {"set-all " + in + " -o " + out + " '{\"subject\":\"S\",\"creation_date\":\"2024-01-15\"}'",
         0, ""},
        {"info " + out, 0, "{\"title\":\"Old\",\"author\":\"\",\"subject\":\"S\""},
        {"write-xmp " + in + " -o " + out + " '{\"dc:title\":\"X\"}'", 0, ""},
        {"xmp " + out, 0, "{\"dc:title\":\"X\""},
        {"clear-xmp " + out + " -o " + out, 0, ""},
        {"xmp " + out, 0, "{\"dc:title\":\"\""},
        {"clear " + in + " --output " + out, 0, ""},
        {"info " + out, 0, "{\"title\":\"\""},
        {"strip " + dir.path() + " " + dir.path() + "/stripped", 0, "2\n"},
        // Failures of the library: status 1 and the message.
        {"set /nonexistent.pdf -o " + out + " --title T", 1,
         "folvex: /nonexistent.pdf: cannot open\n"},
        {"write-xmp " + in + " -o " + out + " '{\"title\":\"x\"}'", 1,
         "folvex: " + in + ": invalid XMP property key (ns:Local required)\n"},
        {"set-all " + in + " -o " + out + " '{\"creation_date\":\"x\"}'", 1,
         "folvex: " + in + ": bad date for CreationDate: x\n"},
        {"strip /nonexistent " + out, 1, "folvex: cannot open directory /nonexistent\n"},
        {"strip " + in + " -o " + out, 0, ""},
        {"info " + out, 0, "{\"title\":\"\""},
        {"xmp /nonexistent.pdf", 1, "folvex: /nonexistent.pdf: cannot open\n"},
        // Usage errors: status 2, one line and where the help is.
        {"set " + in + " --title T", 2,
         "folvex: set: no output file given (-o OUT, or --in-place)\ntry 'folvex set --help'\n"},
        {"set " + in + " -o " + out, 2,
         "folvex: set: no field to set (--title, --author, --subject, --keywords, --creator or "
         "--producer)\n"
         "try 'folvex set --help'\n"},
        {"set -o " + out + " --title T", 2,
         "folvex: set: no FILE given\ntry 'folvex set --help'\n"},
        {"set " + in + " -o", 2, "folvex: set: option -o needs a value\ntry 'folvex set --help'\n"},
        {"clear " + in + " -o " + out + " --title T", 2,
         "folvex: clear: unknown option --title\ntry 'folvex clear --help'\n"},
        {"clear " + in + " extra -o " + out, 2,
         "folvex: clear: too many arguments\ntry 'folvex clear --help'\n"},
        {"set-all " + in + " -o " + out, 2,
         "folvex: set-all: no JSON given\ntry 'folvex set-all --help'\n"},
        {"strip " + dir.path(), 2,
         "folvex: strip: no output given (-o OUT, --in-place or --out-dir DIR)\n"
         "try 'folvex strip --help'\n"},
        {"xmp", 2, "folvex: xmp: no FILE given\ntry 'folvex xmp --help'\n"},
        // Help texts, each with an example.
        {"set --help", 0, "usage: folvex set FILE (-o OUT | --in-place)"},
        {"strip -h", 0, "usage: folvex strip FILE|DIR... (-o OUT | --in-place | --out-dir DIR)"},
        {"xmp --help", 0, "usage: folvex xmp [--all] [-r] [-j N] [--pretty] FILE|DIR..."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        cli_result got = cli(r.args);
        EXPECT_EQ(got.status, r.status) << got.out;
        EXPECT_TRUE(got.out.starts_with(r.out_prefix)) << got.out;
    }
    for (const char* cmd :
         {"xmp", "set", "set-all", "sync", "write-xmp", "clear", "clear-xmp", "strip"}) {
        SCOPED_TRACE(cmd);
        cli_result help = cli(std::string(cmd) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("\nexample"), std::string::npos);
        EXPECT_NE(help.out.find(":\n  folvex " + std::string(cmd) + " "), std::string::npos);
        EXPECT_NE(cli("--help").out.find("\n  " + std::string(cmd) + " "), std::string::npos);
    }
}

// set and set-all write the packet too unless --info-only; sync brings
// the copies into step either way; clear says the packet keeps its copy.
TEST(WriteCli, SyncedCopies)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", fixture::simple_pdf(1, "/Title(Old)"));
    std::string packed = dir.path() + "/packed.pdf";
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(cli("write-xmp " + in + " -o " + packed + " '{\"dc:title\":\"X\"}'").status, 0);
    auto xmp_title = [&] { return cli("xmp " + out).out; };
    struct row {
        std::string args;
        int status;
        std::string out;     // the whole output of the command
        std::string xmp_has; // what the XMP report of OUT then holds
    } rows[] = {
        {"set " + packed + " -o " + out + " --title 'A & <b>'", 0, "", "\"dc:title\":\"A & <b>\""},
        {"set " + packed + " -o " + out + " --title T --info-only", 0, "", "\"dc:title\":\"X\""},
        {"set-all " + packed + " -o " + out + " '{\"author\":\"Ann\"}'", 0, "",
         "\"dc:creator\":\"Ann\""},
        {"set-all " + packed + " -o " + out + " --info-only '{\"author\":\"Ann\"}'", 0, "",
         "\"dc:creator\":\"\""},
        {"sync " + packed + " -o " + out, 0, "", "\"dc:title\":\"Old\""},
        {"sync " + packed + " -o " + out + " --from xmp", 0, "", "\"dc:title\":\"X\""},
        {"clear " + packed + " -o " + out, 0,
         "folvex: note: " + out +
             ": the XMP packet keeps its copy of the metadata, which XMP-aware readers show; "
             "strip or scrub removes it too\n",
         "\"dc:title\":\"X\""},
        {"clear " + in + " -o " + out, 0, "", "\"dc:title\":\"\""},
        {"sync " + packed + " " + in + " -o " + out, 2,
         "folvex: sync: -o takes one FILE (--out-dir DIR for several)\ntry 'folvex sync --help'\n",
         ""},
        {"sync " + packed + " --from pdf --in-place", 2,
         "folvex: sync: --from takes info or xmp\ntry 'folvex sync --help'\n", ""},
        {"sync " + packed, 2,
         "folvex: sync: give one of -o OUT, --in-place and --out-dir DIR\n"
         "try 'folvex sync --help'\n",
         ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        cli_result got = cli(r.args);
        EXPECT_EQ(got.status, r.status) << got.out;
        if (r.status == 2) {
            EXPECT_EQ(got.out, r.out);
            continue;
        }
        EXPECT_EQ(got.out, r.out);
        EXPECT_NE(xmp_title().find(r.xmp_has), std::string::npos) << xmp_title();
    }
    // --out-dir writes each file under its own name; the Info title of
    // --from xmp is the packet's.
    ASSERT_EQ(cli("sync " + packed + " --out-dir " + dir.path() + " --from xmp").status, 0);
    EXPECT_NE(cli("info " + packed).out.find("\"title\":\"X\""), std::string::npos);
}

} // namespace
