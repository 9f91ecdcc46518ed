// Written files through real PDF readers: qpdf checks the structure,
// pdfinfo shows the Info fields, exiftool reads the XMP properties. Each
// test skips when its tool is missing.
#include "folvex.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;

// True when qpdf --check finds neither errors nor warnings.
bool
qpdf_clean(const std::string& path, std::string* report = nullptr)
{
    return fixture::run_command("qpdf --check " + fixture::shell_quoted(path) + " 2>&1", report) ==
           0;
}

std::string
tool_output(const std::string& cmd)
{
    std::string out;
    fixture::run_command(cmd + " 2>/dev/null", &out);
    return out;
}

// The value pdfinfo prints for a field, "" when it prints none.
std::string
pdfinfo_field(const std::string& path, const std::string& field)
{
    std::string out = tool_output("pdfinfo -enc UTF-8 " + fixture::shell_quoted(path));
    std::string key = "\n" + field + ":";
    out = "\n" + out;
    size_t at = out.find(key);
    if (at == std::string::npos) {
        return "";
    }
    size_t v = out.find_first_not_of(' ', at + key.size());
    size_t end = out.find('\n', v);
    return out.substr(v, end - v);
}

std::string
exif(const std::string& path, const std::string& tag)
{
    std::string out = tool_output("exiftool -s3 -" + tag + " " + fixture::shell_quoted(path));
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

#define NEED_TOOL(name)                                                                            \
    do {                                                                                           \
        if (!fixture::have_tool(name)) {                                                           \
            GTEST_SKIP() << name << " is not installed";                                           \
        }                                                                                          \
    } while (0)

// Valid inputs of the shapes the writers meet: plain objects with Info and
// XMP, and a file whose objects and xref live in streams.
std::vector<std::string>
valid_inputs(const fixture::temp_dir& dir)
{
    std::vector<std::string> paths;
    paths.push_back(dir.write("simple.pdf", fixture::simple_pdf(2, "/Title(Old)/Producer(P)")));
    paths.push_back(dir.write("bare.pdf", fixture::simple_pdf(1)));
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 4 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    b.stream(4, "/Type/Metadata/Subtype/XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    b.obj(5, "<</Title(T)/Trapped/False/Custom 6 0 R>>");
    b.obj(6, "(custom value)");
    b.xref_trailer("/Root 1 0 R/Info 5 0 R");
    paths.push_back(dir.write("xmp.pdf", b.bytes()));
    if (std::string corpus = fixture::corpus_dir(); !corpus.empty()) {
        for (const char* s : {"/samples/002-trivial-libre-office-writer/"
                              "002-trivial-libre-office-writer.pdf",
                              "/samples/020-xmp/output_with_metadata_pymupdf.pdf"}) {
            if (std::filesystem::exists(corpus + s)) {
                paths.push_back(corpus + s);
            }
        }
    }
    return paths;
}

TEST(WriteInterop, QpdfChecksEveryWriter)
{
    NEED_TOOL("qpdf");
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    for (const std::string& in : valid_inputs(dir)) {
        SCOPED_TRACE(in);
        std::string report;
        ASSERT_TRUE(qpdf_clean(in, &report)) << report;
        struct run {
            const char* name;
            int rc;
        } runs[] = {
            {"write", folvex_write(in.c_str(), out.c_str(), "T\xC3\xA9", "A", "S", "K")},
            {"check", qpdf_clean(out, &report) ? 1 : 0},
            {"write_full", folvex_write_full(in.c_str(), out.c_str(),
                                             "{\"title\":\"T\",\"creation_date\":\"2024-01-15\"}")},
            {"check", qpdf_clean(out, &report) ? 1 : 0},
            {"write_xmp", folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"T\"}")},
            {"check", qpdf_clean(out, &report) ? 1 : 0},
            {"clear", folvex_clear(in.c_str(), out.c_str())},
            {"check", qpdf_clean(out, &report) ? 1 : 0},
            {"clear_xmp", folvex_clear_xmp(in.c_str(), out.c_str())},
            {"check", qpdf_clean(out, &report) ? 1 : 0},
        };
        for (const run& r : runs) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.rc, 1) << folvex_last_error() << report;
        }
    }
}

// Objects with non-zero generations resolve through the new xref table
// (the input's own table lists them all with generation 0, so qpdf calls
// the input damaged; the loader does not read it).
TEST(WriteInterop, GenerationsResolve)
{
    NEED_TOOL("qpdf");
    fixture::temp_dir dir;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 1 R>>", 2);
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>", 1);
    b.obj(3, "<</Type/Page/Parent 2 1 R/MediaBox[0 0 612 792]>>");
    b.obj(4, "<</Title(T)>>", 3);
    b.xref_trailer("/Root 1 2 R/Info 4 3 R");
    std::string in = dir.write("gen.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "New", 0, 0, 0), 1);
    std::string report;
    EXPECT_TRUE(qpdf_clean(out, &report)) << report;
    if (fixture::have_tool("pdfinfo")) {
        EXPECT_EQ(pdfinfo_field(out, "Title"), "New");
        EXPECT_EQ(pdfinfo_field(out, "Pages"), "1");
    }
}

TEST(WriteInterop, PdfinfoShowsTheFields)
{
    NEED_TOOL("pdfinfo");
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    for (const std::string& in : valid_inputs(dir)) {
        SCOPED_TRACE(in);
        ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "Caf\xC3\xA9 report", "Ann", "Tax", "a, b"),
                  1);
        EXPECT_EQ(pdfinfo_field(out, "Title"), "Caf\xC3\xA9 report");
        EXPECT_EQ(pdfinfo_field(out, "Author"), "Ann");
        EXPECT_EQ(pdfinfo_field(out, "Subject"), "Tax");
        EXPECT_EQ(pdfinfo_field(out, "Keywords"), "a, b");
        ASSERT_EQ(folvex_write_full(in.c_str(), out.c_str(),
                                    "{\"title\":\"Full\",\"author\":\"B\",\"subject\":\"S\","
                                    "\"keywords\":\"K\",\"creator\":\"C\",\"producer\":\"P\"}"),
                  1);
        EXPECT_EQ(pdfinfo_field(out, "Title"), "Full");
        EXPECT_EQ(pdfinfo_field(out, "Author"), "B");
        EXPECT_EQ(pdfinfo_field(out, "Subject"), "S");
        EXPECT_EQ(pdfinfo_field(out, "Keywords"), "K");
        EXPECT_EQ(pdfinfo_field(out, "Creator"), "C");
        EXPECT_EQ(pdfinfo_field(out, "Producer"), "P");
        ASSERT_EQ(folvex_clear(out.c_str(), out.c_str()), 1);
        EXPECT_EQ(pdfinfo_field(out, "Title"), "");
        EXPECT_EQ(pdfinfo_field(out, "Producer"), "");
    }
}

TEST(WriteInterop, ExiftoolReadsTheXmp)
{
    NEED_TOOL("exiftool");
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    for (const std::string& in : valid_inputs(dir)) {
        SCOPED_TRACE(in);
        ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(),
                                   "{\"dc:title\":\"Annual report\",\"dc:creator\":\"Ann, Bob\","
                                   "\"pdf:Producer\":\"Writer & Co\"}"),
                  1);
        EXPECT_EQ(exif(out, "XMP-dc:Title"), "Annual report");
        EXPECT_EQ(exif(out, "XMP-dc:Creator"), "Ann, Bob");
        EXPECT_EQ(exif(out, "XMP-pdf:Producer"), "Writer & Co");
        EXPECT_EQ(exif(out, "XMP-xmp:ModifyDate").size(), 20u) << exif(out, "XMP-xmp:ModifyDate");
        ASSERT_EQ(folvex_clear_xmp(out.c_str(), out.c_str()), 1);
        EXPECT_EQ(exif(out, "XMP-dc:Title"), "");
    }
}

TEST(WriteInterop, StrippedFilesShowNothing)
{
    NEED_TOOL("pdfinfo");
    NEED_TOOL("exiftool");
    fixture::temp_dir in;
    fixture::temp_dir out;
    fixture::temp_dir src;
    for (const std::string& p : valid_inputs(src)) {
        std::string name = std::filesystem::path(p).filename().string();
        std::string bytes = fixture::read_file(p);
        in.write(name, bytes);
        std::string staged = in.path() + "/" + name;
        // Give every file a title and XMP first.
        ASSERT_EQ(folvex_write(staged.c_str(), staged.c_str(), "Secret", "Ann", 0, 0), 1);
        ASSERT_EQ(folvex_write_xmp(staged.c_str(), staged.c_str(), "{\"dc:title\":\"Secret\"}"), 1);
    }
    int n = folvex_batch_clear(in.path().c_str(), out.path().c_str());
    ASSERT_EQ(n, static_cast<int>(wr::dir_names(in.path()).size()));
    for (const std::string& name : wr::dir_names(out.path())) {
        SCOPED_TRACE(name);
        std::string p = out.path() + "/" + name;
        EXPECT_EQ(pdfinfo_field(p, "Title"), "");
        EXPECT_EQ(pdfinfo_field(p, "Author"), "");
        EXPECT_EQ(exif(p, "XMP-dc:Title"), "");
        EXPECT_EQ(exif(p, "PDF:Title"), "");
        if (fixture::have_tool("qpdf")) {
            std::string report;
            EXPECT_TRUE(qpdf_clean(p, &report)) << report;
        }
    }
}

// Every writer over the whole corpus: no crash, and a clean qpdf check of
// each output whose input is clean. The one known exception: a file whose
// object streams name their filter by the abbreviation /Fl, which the
// loader does not decode, so its catalog is lost.
TEST(WriteInterop, CorpusSmoke)
{
    NEED_TOOL("qpdf");
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    int checked = 0;
    for (const std::string& in : fixture::list_files(corpus)) {
        if (!in.ends_with(".pdf") || in.ends_with("/filter-abbreviation.pdf")) {
            continue;
        }
        bool clean = qpdf_clean(in);
        struct writer {
            const char* name;
            std::function<int()> run;
        } writers[] = {
            {"write", [&] { return folvex_write(in.c_str(), out.c_str(), "T", 0, 0, "k"); }},
            {"write_full",
             [&] { return folvex_write_full(in.c_str(), out.c_str(), "{\"producer\":\"P\"}"); }},
            {"write_xmp",
             [&] { return folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"T\"}"); }},
            {"clear", [&] { return folvex_clear(in.c_str(), out.c_str()); }},
            {"clear_xmp", [&] { return folvex_clear_xmp(in.c_str(), out.c_str()); }},
        };
        for (const writer& w : writers) {
            int rc = w.run();
            EXPECT_TRUE(rc == 1 || folvex_last_error()[0] != 0) << in;
            if (clean && rc == 1) {
                std::string report;
                EXPECT_TRUE(qpdf_clean(out, &report)) << w.name << " " << in << "\n" << report;
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

// Every corpus file that loads and is not encrypted takes the four fields
// and reads them back, values that hold the words a scan reads as keywords
// included. The exceptions: damaged files without a catalog the loader can
// find, which the writers refuse.
const char* const FIELDS_EXCEPTIONS[] = {
    // No header, no startxref, catalogs only inside damaged or undecodable
    // bodies: "no document catalog".
    "/qpdf/qtest/qpdf/inspect.pdf",
    "/qpdf/qtest/qpdf/issue-99b.pdf",
    // A cross-reference stream is the only object.
    "/qpdf/qtest/qpdf/issue-141a.pdf",
    "/qpdf/qtest/qpdf/issue-141b.pdf",
};

// True when path ends with one of the names.
template <size_t N>
bool
listed(const std::string& path, const char* const (&names)[N])
{
    for (const char* name : names) {
        if (path.ends_with(name)) {
            return true;
        }
    }
    return false;
}

TEST(WriteInterop, CorpusFieldsReadBack)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    const char* title = "The objective (of the trailer)";
    const char* author = "A. Author";
    const char* subject = "xref and streams";
    const char* keywords = "k1, k2";
    int checked = 0;
    for (const std::string& in : fixture::list_files(corpus)) {
        if (!in.ends_with(".pdf") || !folvex_read(in.c_str()) || wr::is_encrypted(in)) {
            continue; // an encrypted file reads but is not written
        }
        SCOPED_TRACE(in);
        int rc = folvex_write(in.c_str(), out.c_str(), title, author, subject, keywords);
        if (listed(in, FIELDS_EXCEPTIONS)) {
            EXPECT_EQ(std::string(folvex_last_error()), "no document catalog in " + in);
            continue;
        }
        EXPECT_EQ(rc, 1) << folvex_last_error();
        if (rc != 1) {
            continue;
        }
        const char* json = folvex_read(out.c_str());
        EXPECT_EQ(wr::json_field(json, "title"), title);
        EXPECT_EQ(wr::json_field(json, "author"), author);
        EXPECT_EQ(wr::json_field(json, "subject"), subject);
        EXPECT_EQ(wr::json_field(json, "keywords"), keywords);
        checked++;
    }
    EXPECT_GT(checked, 100);
}

} // namespace
