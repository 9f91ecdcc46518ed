// The folvex tool's output over several files: lines that name their file,
// CSV rows, standard input and a writer's output on standard output.
#include "cli/cli_support.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using cli_support::cli;
using cli_support::run_result;
using cli_support::shell;
using cli_support::titled;

TEST(CliLines, EveryLineOfSeveralFilesNamesItsFile)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", titled("A"));
    struct row {
        const char* command;
        const char* array_name; // the member an array report goes under, or null
    } rows[] = {
        {"info", nullptr},    {"xmp", nullptr},           {"security", nullptr},
        {"analyze", nullptr}, {"inventory", nullptr},     {"fonts", "fonts"},
        {"images", "images"}, {"bookmarks", "bookmarks"}, {"labels", "labels"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        run_result one = cli(dir, std::string(r.command) + " a.pdf");
        ASSERT_EQ(one.status, 0);
        std::string json = one.out.substr(0, one.out.size() - 1);
        std::string named =
            r.array_name ? "{\"file\":\"a.pdf\",\"" + std::string(r.array_name) + "\":" + json + "}"
                         : "{\"file\":\"a.pdf\"," + json.substr(1);
        run_result two = cli(dir, std::string(r.command) + " a.pdf missing.pdf");
        EXPECT_EQ(two.status, 1);
        EXPECT_EQ(two.out, named + "\n{\"file\":\"missing.pdf\",\"error\":\"cannot open\"}\n");
        EXPECT_EQ(two.err, "folvex: missing.pdf: cannot open\nfolvex: 1 ok, 1 failed\n");
        // A directory with one file is a run over several too.
        mkdir((dir.path() + "/d").c_str(), 0755);
        (void)dir.write("d/a.pdf", titled("A"));
        run_result in_dir = cli(dir, std::string(r.command) + " d");
        EXPECT_EQ(in_dir.out.rfind("{\"file\":\"d/a.pdf\",", 0), 0u) << in_dir.out;
        // One failing file alone prints nothing on stdout.
        run_result alone = cli(dir, std::string(r.command) + " missing.pdf");
        EXPECT_EQ(alone.out, "");
        EXPECT_EQ(alone.err, "folvex: missing.pdf: cannot open\n");
    }
}

TEST(CliLines, FileNamesAreJsonStringsAsTheLibraryWritesThem)
{
    fixture::temp_dir dir;
    struct row {
        std::string name; // the file name, a shell word in single quotes
        std::string json; // its JSON string
    } rows[] = {
        {"q\"b\\s.pdf", "\"q\\\"b\\\\s.pdf\""},
        {"t\tab.pdf", "\"t\\tab.pdf\""},
        {"caf\xC3\xA9.pdf", "\"caf\xC3\xA9.pdf\""},
        {"l\xE9.pdf", "\"l\xEF\xBF\xBD.pdf\""}, // Latin-1 byte: U+FFFD
        {"x\xED\xA0\x80.pdf", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.pdf\""}, // surrogate
        {"c\x01.pdf", "\"c\\u0001.pdf\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        (void)dir.write(r.name, titled("T"));
        run_result got = cli(dir, "info '" + r.name + "' '" + r.name + "'");
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out.rfind("{\"file\":" + r.json + ",\"title\":\"T\",", 0), 0u) << got.out;
    }
}

TEST(CliLines, CsvRows)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", fixture::simple_pdf(2, "/Title(One, \"two\")/Author(Line\\nbreak)"));
    (void)dir.write("b,c.pdf", titled("plain"));
    std::string a_size = std::to_string(fixture::read_file(dir.path() + "/a.pdf").size());
    std::string b_size = std::to_string(fixture::read_file(dir.path() + "/b,c.pdf").size());
    run_result got = cli(dir, "info --csv a.pdf b,c.pdf missing.pdf");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "file,title,author,subject,keywords,creator,producer,creation_date,"
                       "mod_date,pages,file_size,pdf_version,error\r\n"
                       "a.pdf,\"One, \"\"two\"\"\",\"Line\nbreak\",,,,,,,2," +
                           a_size +
                           ",1.7,\r\n"
                           "\"b,c.pdf\",plain,,,,,,,,1," +
                           b_size +
                           ",1.7,\r\n"
                           "missing.pdf,,,,,,,,,,,,cannot open\r\n");
    EXPECT_EQ(got.err, "folvex: missing.pdf: cannot open\nfolvex: 2 ok, 1 failed\n");

    // The columns are the members of the reports, in order, nested ones
    // under dotted names.
    run_result inv = cli(dir, "inventory --csv a.pdf");
    EXPECT_EQ(inv.status, 0);
    EXPECT_EQ(inv.out, "file,revisions,info.object,info.fields.title,info.fields.author,"
                       "info.fields.subject,info.fields.keywords,info.fields.creator,"
                       "info.fields.producer,info.fields.creation_date,info.fields.mod_date,"
                       "xmp,orphans.info,orphans.xmp,orphans.xref_streams,orphans.other,"
                       "piece_info,document_id.trailer,document_id.xref_streams,"
                       "annotation_authors,embedded_files,signatures,thumbnails,clean,error\r\n"
                       "a.pdf,1,5,\"One, \"\"two\"\"\",\"Line\nbreak\",,,,,,,[],[],[],[],0,[],"
                       "false,[],[],[],[],0,false,\r\n");
    // Every member of the Info report is a column.
    std::string json = cli(dir, "info b,c.pdf").out;
    std::string keys;
    for (size_t p = json.find("\":"); p != std::string::npos; p = json.find("\":", p + 1)) {
        size_t q = json.rfind('"', p - 1);
        keys += "," + json.substr(q + 1, p - q - 1);
    }
    EXPECT_EQ(cli(dir, "info --csv b,c.pdf").out.substr(0, keys.size() + 12),
              "file" + keys + ",error\r\n");

    for (const char* bad :
         {"info --csv --pretty a.pdf", "inventory --csv --summary a.pdf", "fonts --csv a.pdf"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(cli(dir, bad).status, 2);
    }
}

// The names left in dir, "." and ".." aside.
std::vector<std::string>
names_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

TEST(CliLines, StandardInputAndOutput)
{
    fixture::temp_dir dir;
    (void)dir.write("a.pdf", titled("A"));
    std::string single = cli(dir, "info a.pdf").out;
    EXPECT_EQ(cli(dir, "info - < a.pdf").out, single);
    EXPECT_EQ(cli(dir, "info /dev/stdin < a.pdf").out, single);
    EXPECT_EQ(shell(dir, "cat a.pdf | " FOLVEX_CLI_PATH " info -").out, single);
    run_result two = cli(dir, "info - a.pdf < a.pdf");
    EXPECT_EQ(two.out.rfind("{\"file\":\"-\",\"title\":\"A\",", 0), 0u) << two.out;
    run_result empty = cli(dir, "info - < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "folvex: -: empty input file\n");
    EXPECT_EQ(cli(dir, "compare - a.pdf < a.pdf").status, 0);

    // A writer's "-o -" writes the new file to stdout through a private
    // temporary file, which is gone afterwards.
    mkdir((dir.path() + "/tmp").c_str(), 0700);
    std::string env = "TMPDIR=" + dir.path() + "/tmp ";
    struct row {
        std::string args;
        std::string title; // the title of the file on stdout
    } rows[] = {
        {"set a.pdf -o - --title New", "New"},
        {"set-all a.pdf -o - '{\"title\":\"All\"}'", "All"},
        {"write-xmp a.pdf -o - '{\"dc:title\":\"X\"}'", "A"},
        {"clear a.pdf -o -", ""},
        {"clear-xmp a.pdf -o -", "A"},
        {"sync a.pdf -o -", "A"},
        {"strip a.pdf -o -", ""},
        {"scrub a.pdf -o -", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        run_result got = shell(dir, env + FOLVEX_CLI_PATH " " + r.args + " | " + env +
                                        FOLVEX_CLI_PATH " info -");
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out.rfind("{\"title\":\"" + r.title + "\",", 0), 0u) << got.out;
        EXPECT_EQ(names_in(dir.path() + "/tmp"), std::vector<std::string>{});
    }
    EXPECT_EQ(fixture::read_file(dir.path() + "/a.pdf"), titled("A"));
    // A failed write prints nothing on stdout.
    for (const char* args : {"set missing.pdf -o - --title T", "strip missing.pdf -o -",
                             "scrub missing.pdf -o -", "clear missing.pdf -o -"}) {
        SCOPED_TRACE(args);
        run_result got = shell(dir, env + FOLVEX_CLI_PATH " " + args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "folvex: missing.pdf: cannot open\n");
        EXPECT_EQ(names_in(dir.path() + "/tmp"), std::vector<std::string>{});
    }
}

TEST(CliLines, StripTakesFiles)
{
    fixture::temp_dir dir;
    std::string pdf = fixture::simple_pdf(1, "/Title(T)/Author(A)");
    mkdir((dir.path() + "/in").c_str(), 0755);
    (void)dir.write("in/a.pdf", pdf);
    // The directory form writes what the library's directory strip writes;
    // the file forms write the same bytes.
    run_result old_form = cli(dir, "strip in dirout");
    EXPECT_EQ(old_form.status, 0) << old_form.err;
    EXPECT_EQ(old_form.out, "1\n");
    // The second /ID string hashes the time of the write; the identifiers
    // have tests of their own.
    std::string want = wr::mask_id(fixture::read_file(dir.path() + "/dirout/a.pdf"));
    ASSERT_NE(want, "");
    ASSERT_NE(want, pdf);
    (void)dir.write("b.pdf", pdf);
    (void)dir.write("plain", pdf);
    struct row {
        std::string args;
        std::string written; // the file that then holds the stripped bytes
    } rows[] = {
        {"strip in/a.pdf -o one.pdf", "one.pdf"},
        {"strip in/a.pdf --output=sub/two.pdf", "sub/two.pdf"},
        {"strip in/a.pdf -o no-extension", "no-extension"},
        {"strip b.pdf --in-place", "b.pdf"},
        {"strip plain --in-place", "plain"},
        {"strip in --out-dir od", "od/a.pdf"},
        {"strip " + dir.path() + "/in/a.pdf -o abs.pdf", "abs.pdf"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        run_result got = cli(dir, r.args);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(wr::mask_id(fixture::read_file(dir.path() + "/" + r.written)), want);
    }
    EXPECT_EQ(names_in(dir.path() + "/sub"), std::vector<std::string>{"two.pdf"});
    EXPECT_EQ(fixture::read_file(dir.path() + "/in/a.pdf"), pdf);
    (void)dir.write("bad.pdf", "not a PDF");
    run_result bad = cli(dir, "strip bad.pdf b.pdf --out-dir od2");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "folvex: bad.pdf: no PDF objects found \xE2\x80\x94 not a PDF\n"
                       "folvex: 1 ok, 1 failed\n");
    EXPECT_EQ(names_in(dir.path() + "/od2"), std::vector<std::string>{"b.pdf"});
    EXPECT_EQ(cli(dir, "strip b.pdf").err,
              "folvex: strip: no output given (-o OUT, --in-place or --out-dir DIR)\n"
              "try 'folvex strip --help'\n");
}

} // namespace
