// The writing exports: argument checks and error texts, round trips
// through the readers, the safe replacement of the output file, and the
// batch strip.
#include "folvex.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixture::pdf_builder;
namespace fs = std::filesystem;

const std::string EMPTY_XMP =
    "{\"dc:title\":\"\",\"dc:creator\":\"\",\"dc:description\":\"\",\"dc:subject\":\"\","
    "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\",\"pdf:Keywords\":\"\"}";

// A one-page file with Info (Title, Producer, Trapped, a custom key) and
// an XMP stream named by the catalog.
std::string
rich_pdf()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 5 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    b.obj(4, "<</Title(Old title)/Producer(Prod)/Trapped/False/Custom(keep me)"
             "/ModDate(D:20000101000000Z)>>");
    b.stream(5, "/Type/Metadata/Subtype/XML",
             "<x:xmpmeta><rdf:RDF><rdf:Description><pdf:Producer>XP</pdf:Producer>"
             "</rdf:Description></rdf:RDF></x:xmpmeta>");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    return b.bytes();
}

std::string
read_info(const std::string& path)
{
    const char* j = folvex_read(path.c_str());
    return j ? j : std::string("(null) ") + folvex_last_error();
}

std::string
read_xmp(const std::string& path)
{
    const char* j = folvex_read_xmp(path.c_str());
    return j ? j : std::string("(null) ") + folvex_last_error();
}

// Each call's own message, checked right after the call.
TEST(WriteExports, ErrorTexts)
{
    const char* in = "/nonexistent/in.pdf";
    const char* out = "/nonexistent/out.pdf";
    struct row {
        const char* name;
        std::function<int()> call;
        const char* error;
    } rows[] = {
        {"write NULL in", [&] { return folvex_write(nullptr, out, "t", 0, 0, 0); },
         "NULL path argument"},
        {"write NULL out", [&] { return folvex_write(in, nullptr, "t", 0, 0, 0); },
         "NULL path argument"},
        {"write no field", [&] { return folvex_write(in, out, 0, 0, 0, 0); },
         "no fields to set (all fields are NULL)"},
        {"write missing in", [&] { return folvex_write(in, out, "t", 0, 0, 0); },
         "cannot open /nonexistent/in.pdf"},
        {"clear NULL", [&] { return folvex_clear(in, nullptr); }, "NULL path argument"},
        {"clear missing in", [&] { return folvex_clear(in, out); },
         "cannot open /nonexistent/in.pdf"},
        {"clear_xmp NULL", [&] { return folvex_clear_xmp(nullptr, out); }, "NULL path argument"},
        {"clear_xmp missing in", [&] { return folvex_clear_xmp(in, out); },
         "cannot open /nonexistent/in.pdf"},
        {"write_xmp NULL json", [&] { return folvex_write_xmp(in, out, nullptr); },
         "NULL path argument"},
        {"write_xmp NULL in", [&] { return folvex_write_xmp(nullptr, out, "{}"); },
         "NULL path argument"},
        {"write_xmp bad json", [&] { return folvex_write_xmp(in, out, "{\"a\":1}"); },
         "invalid XMP JSON (flat object of strings required)"},
        {"write_xmp empty", [&] { return folvex_write_xmp(in, out, " { } "); },
         "XMP JSON is empty"},
        {"write_xmp no colon", [&] { return folvex_write_xmp(in, out, "{\"title\":\"x\"}"); },
         "invalid XMP property key (ns:Local required)"},
        {"write_xmp trailing colon", [&] { return folvex_write_xmp(in, out, "{\"dc:\":\"x\"}"); },
         "invalid XMP property key (ns:Local required)"},
        {"write_xmp blank",
         [&] { return folvex_write_xmp(in, out, "{\"dc:a\":\"x\",\"dc:ti tle\":\"x\"}"); },
         "invalid XMP property key (ns:Local required)"},
        {"write_xmp empty key", [&] { return folvex_write_xmp(in, out, "{\"\":\"x\"}"); },
         "invalid XMP property key (ns:Local required)"},
        {"write_xmp leading colon",
         [&] { return folvex_write_xmp(in, out, "{\":x\":\"v\",\"a:b:c\":\"v\"}"); },
         "invalid XMP property name: :x"},
        {"write_full NULL json", [&] { return folvex_write_full(in, out, nullptr); },
         "NULL path argument"},
        {"write_full NULL out", [&] { return folvex_write_full(in, nullptr, "{}"); },
         "NULL path argument"},
        {"write_full bad json", [&] { return folvex_write_full(in, out, "{\"title\":[]}"); },
         "invalid JSON object for folvex_write_full"},
        {"write_full no field",
         [&] { return folvex_write_full(in, out, "{\"Title\":\"x\",\"colour\":\"red\"}"); },
         "no recognised fields in the JSON object"},
        {"write_full date checked after the load",
         [&] { return folvex_write_full(in, out, "{\"creation_date\":\"bad\"}"); },
         "cannot open /nonexistent/in.pdf"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        folvex_init();
        EXPECT_EQ(r.call(), 0);
        EXPECT_STREQ(folvex_last_error(), r.error);
    }
}

TEST(WriteExports, WriterErrorsNeedingAFile)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    EXPECT_EQ(folvex_write(in.c_str(), "/nonexistent/dir/out.pdf", "t", 0, 0, 0), 0);
    EXPECT_STREQ(folvex_last_error(), "cannot write /nonexistent/dir/out.pdf");
    std::string out = dir.path() + "/out.pdf";
    EXPECT_EQ(folvex_write_full(in.c_str(), out.c_str(), "{\"creation_date\":\"15/01/2024\"}"), 0);
    EXPECT_STREQ(folvex_last_error(), "bad date for CreationDate: 15/01/2024");
    EXPECT_EQ(folvex_write_full(in.c_str(), out.c_str(), "{\"mod_date\":\"\"}"), 0);
    EXPECT_STREQ(folvex_last_error(), "bad date for ModDate: ");
    EXPECT_FALSE(fs::exists(out));
    // A success clears an earlier failure's text.
    EXPECT_EQ(folvex_clear(in.c_str(), out.c_str()), 1);
    EXPECT_STREQ(folvex_last_error(), "");
}

TEST(WriteExports, RoundTrips)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    std::string out = dir.path() + "/out.pdf";
    auto info = [](const std::string& fields) {
        return "{" + fields + ",\"pages\":1,\"file_size\":";
    };

    ASSERT_EQ(
        folvex_write(in.c_str(), out.c_str(), "Caf\xC3\xA9 \xE2\x82\xAC", nullptr, "", "a, b"), 1);
    EXPECT_TRUE(read_info(out).starts_with(info(
        "\"title\":\"Caf\xC3\xA9 \xE2\x82\xAC\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"a, "
        "b\",\"creator\":\"\",\"producer\":\"Prod\",\"creation_date\":\"2024-01-15\","
        "\"mod_date\":\"2024-01-15\"")))
        << read_info(out);
    std::string bytes = fixture::read_file(out);
    // Entries under other keys are carried over.
    EXPECT_NE(bytes.find(" /Trapped/False /Custom(keep me)>>"), std::string::npos);
    EXPECT_NE(bytes.find("/Title <FEFF0043006100660"), std::string::npos);

    ASSERT_EQ(folvex_write_full(in.c_str(), out.c_str(),
                                "{\"title\":\"T\",\"author\":\"A\",\"subject\":\"S\","
                                "\"keywords\":\"K\",\"creator\":\"C\",\"producer\":\"P\","
                                "\"creation_date\":\"2020-02-03\",\"mod_date\":\"20210405\","
                                "\"title\":\"second\",\"colour\":\"red\"}"),
              1);
    EXPECT_TRUE(read_info(out).starts_with(
        info("\"title\":\"T\",\"author\":\"A\",\"subject\":\"S\",\"keywords\":\"K\","
             "\"creator\":\"C\",\"producer\":\"P\",\"creation_date\":\"2020-02-03\","
             "\"mod_date\":\"2021-04-05\"")))
        << read_info(out);
    // XMP untouched by the full write.
    EXPECT_NE(read_xmp(out).find("\"pdf:Producer\":\"XP\""), std::string::npos);

    ASSERT_EQ(folvex_write_full(in.c_str(), out.c_str(), "{\"producer\":\"New\"}"), 1);
    EXPECT_NE(fixture::read_file(out).find("/ModDate(D:20000101000000Z)"), std::string::npos);

    ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(),
                               "{\"dc:title\":\"X & Y\",\"dc:creator\":\"Ann, Bob\","
                               "\"xmp:Rating\":\"5\"}"),
              1);
    EXPECT_EQ(read_xmp(out),
              "{\"dc:title\":\"X & Y\",\"dc:creator\":\"Ann,Bob\",\"dc:description\":\"\","
              "\"dc:subject\":\"\",\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":"
              "\"2024-01-15T10:30:00Z\",\"pdf:Producer\":\"\",\"pdf:Keywords\":\"\","
              "\"xmp:Rating\":\"5\"}");
    // The Info dictionary is refreshed, its entries kept.
    EXPECT_TRUE(read_info(out).starts_with(
        info("\"title\":\"Old title\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\","
             "\"creator\":\"\",\"producer\":\"Prod\",\"creation_date\":\"2024-01-15\","
             "\"mod_date\":\"2024-01-15\"")));

    ASSERT_EQ(folvex_clear_xmp(in.c_str(), out.c_str()), 1);
    EXPECT_EQ(read_xmp(out), EMPTY_XMP);
    EXPECT_EQ(fixture::read_file(out).find("/Metadata"), std::string::npos);

    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1);
    EXPECT_TRUE(read_info(out).starts_with(
        info("\"title\":\"\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\","
             "\"creator\":\"\",\"producer\":\"\",\"creation_date\":\"\",\"mod_date\":\"\"")));
    // The XMP stream stays with a plain Info clear.
    EXPECT_NE(read_xmp(out).find("\"pdf:Producer\":\"XP\""), std::string::npos);
}

TEST(WriteExports, OutputMayBeTheInput)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    ASSERT_EQ(folvex_write(in.c_str(), in.c_str(), "Replaced", 0, 0, 0), 1);
    EXPECT_NE(read_info(in).find("\"title\":\"Replaced\""), std::string::npos);
    EXPECT_EQ(wr::dir_names(dir.path()), std::vector<std::string>{"in.pdf"});
}

// No file of the directory but the expected ones: no temporary file is
// left behind.
void
expect_only(const std::string& dir, std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    EXPECT_EQ(wr::dir_names(dir), names);
}

TEST(WriteExports, ReplaceKeepsPermissionsAndFollowsLinks)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    std::string out = dir.write("out.pdf", "OLD");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(fixture::read_file(out), "OLD");

    // A new file gets 0666 less the umask.
    mode_t mask = umask(022);
    std::string fresh = dir.path() + "/fresh.pdf";
    ASSERT_EQ(folvex_clear(in.c_str(), fresh.c_str()), 1);
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A link is followed: the file it names is replaced, the link stays.
    std::string link = dir.path() + "/link.pdf";
    ASSERT_EQ(symlink("out.pdf", link.c_str()), 0);
    ASSERT_EQ(folvex_write(in.c_str(), link.c_str(), "via link", 0, 0, 0), 1);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_info(out).find("\"title\":\"via link\""), std::string::npos);
    expect_only(dir.path(), {"in.pdf", "out.pdf", "fresh.pdf", "link.pdf"});
}

TEST(WriteExports, FailedReplaceLeavesTheOldFile)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    // A directory as the output path.
    std::string sub = dir.path() + "/sub.pdf";
    fs::create_directory(sub);
    EXPECT_EQ(folvex_clear(in.c_str(), sub.c_str()), 0);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot write " + sub);
    EXPECT_TRUE(fs::is_directory(sub));
    // A link to a file in a missing directory.
    std::string dangling = dir.path() + "/dangling.pdf";
    ASSERT_EQ(symlink("missing/x.pdf", dangling.c_str()), 0);
    EXPECT_EQ(folvex_clear(in.c_str(), dangling.c_str()), 0);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot write " + dangling);
    expect_only(dir.path(), {"in.pdf", "sub.pdf", "dangling.pdf"});
}

// The write runs in a child whose file-size limit stops it half-way; the
// child sends back its result and error text.
TEST(WriteExports, ShortWriteLeavesTheOldFile)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", rich_pdf());
    for (bool same : {false, true}) {
        SCOPED_TRACE(same ? "output is the input" : "separate output");
        std::string out = same ? in : dir.write("out.pdf", "OLD CONTENT");
        std::string before = fixture::read_file(out);
        std::string msg = wr::with_file_size_limit(100, [&] {
            int rc = folvex_write(in.c_str(), out.c_str(), "new", 0, 0, 0);
            return std::to_string(rc) + " " + folvex_last_error();
        });
        EXPECT_EQ(msg, "0 short write to " + out);
        EXPECT_EQ(fixture::read_file(out), before);
        expect_only(dir.path(), same ? std::vector<std::string>{"in.pdf"}
                                     : std::vector<std::string>{"in.pdf", "out.pdf"});
        if (!same) {
            fs::remove(out);
        }
    }
}

TEST(BatchClear, SelectsPdfNamesAndStrips)
{
    fixture::temp_dir in;
    fixture::temp_dir out_parent;
    for (const char* name : {"a.pdf", "B.PDF", "x.pdf", ".hidden.pdf", "Mixed.Pdf"}) {
        in.write(name, rich_pdf());
    }
    in.write("notes.txt", rich_pdf());
    in.write(".pdf", rich_pdf());
    in.write("broken.pdf", "not a PDF at all");
    fs::create_directory(in.path() + "/sub.pdf");
    std::string out = out_parent.path() + "/stripped";
    EXPECT_EQ(folvex_batch_clear(in.path().c_str(), out.c_str()), 4);
    // The last file not written, in listing order, gives the error text.
    std::string error = folvex_last_error();
    EXPECT_TRUE(error ==
                    "no PDF objects found \xE2\x80\x94 not a PDF: " + in.path() + "/broken.pdf" ||
                error == "read error on " + in.path() + "/sub.pdf")
        << error;
    expect_only(out, {"a.pdf", "B.PDF", "x.pdf", "Mixed.Pdf"});
    std::string a = out + "/a.pdf";
    EXPECT_NE(read_info(a).find("\"title\":\"\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\","
                                "\"creator\":\"\",\"producer\":\"\",\"creation_date\":\"\","
                                "\"mod_date\":\"\""),
              std::string::npos);
    EXPECT_EQ(read_xmp(a), EMPTY_XMP);
    std::string bytes = fixture::read_file(a);
    EXPECT_EQ(bytes.find("/Info"), std::string::npos);
    EXPECT_EQ(bytes.find("/Metadata"), std::string::npos);
    // An existing output directory is used as it is.
    EXPECT_EQ(folvex_batch_clear(in.path().c_str(), out.c_str()), 4);
}

TEST(BatchClear, InPlaceReadsTheListingFirst)
{
    fixture::temp_dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 60; i++) {
        names.push_back("f" + std::to_string(i) + ".pdf");
        dir.write(names.back(), rich_pdf());
    }
    EXPECT_EQ(folvex_batch_clear(dir.path().c_str(), dir.path().c_str()), 60);
    expect_only(dir.path(), names);
    EXPECT_EQ(read_xmp(dir.path() + "/f7.pdf"), EMPTY_XMP);
}

TEST(BatchClear, LongPathsAreNotCut)
{
    fixture::temp_dir top;
    std::string in = top.path();
    for (int i = 0; i < 6; i++) {
        in += "/" + std::string(200, static_cast<char>('a' + i));
    }
    fs::create_directories(in);
    std::string name = std::string(200, 'n') + ".pdf";
    std::string file = in + "/" + name;
    {
        std::string bytes = rich_pdf();
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ASSERT_GT(file.size(), 1100u);
    std::string out = in + "/out";
    EXPECT_EQ(folvex_batch_clear(in.c_str(), out.c_str()), 1);
    expect_only(out, {name});
}

TEST(BatchClear, Errors)
{
    EXPECT_EQ(folvex_batch_clear(nullptr, "/tmp"), -1);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_batch_clear("/tmp", nullptr), -1);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_batch_clear("/nonexistent/in", "/tmp"), -1);
    EXPECT_STREQ(folvex_last_error(), "cannot open directory /nonexistent/in");
    fixture::temp_dir in;
    std::string out = in.path() + "/missing/out";
    EXPECT_EQ(folvex_batch_clear(in.path().c_str(), out.c_str()), -1);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot create directory " + out);
    // No PDF: 0, and the output directory is made.
    std::string made = in.path() + "/made";
    EXPECT_EQ(folvex_batch_clear(in.path().c_str(), made.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(made));
}

} // namespace
