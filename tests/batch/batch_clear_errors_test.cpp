// The batch strip says what it did not write: the library keeps the count
// as its result and the last failure's text, naming the file; the tool
// names every file not written, with the reason, and exits 1.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string NOT_PDF = "no PDF objects found \xE2\x80\x94 not a PDF: ";

std::string
small_pdf()
{
    return fixture::simple_pdf(1, "/Title(Old)");
}

// A page whose content stream is 100 kB long.
std::string
big_pdf()
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>");
    b.stream(4, "", std::string(100000, ' '));
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

// "count error" of a strip of in into out.
std::string
strip(const std::string& in, const std::string& out)
{
    int n = folvex_batch_clear(in.c_str(), out.c_str());
    return std::to_string(n) + " " + folvex_last_error();
}

TEST(BatchClearErrors, LastFailureNamesTheFile)
{
    fixture::temp_dir in;
    fixture::temp_dir out;
    in.write("a.pdf", small_pdf());
    in.write("broken.pdf", "not a PDF at all");
    EXPECT_EQ(strip(in.path(), out.path()), "1 " + NOT_PDF + in.path() + "/broken.pdf");
    fs::remove(in.path() + "/broken.pdf");
    // An output path that cannot be written.
    in.write("b.pdf", small_pdf());
    fs::create_directory(out.path() + "/b.pdf");
    EXPECT_EQ(strip(in.path(), out.path()), "1 cannot write " + out.path() + "/b.pdf");
    // Full success clears the text.
    fs::remove(out.path() + "/b.pdf");
    EXPECT_EQ(strip(in.path(), out.path()), "2 ");
}

// The strip runs in a child whose file-size limit lets the small files
// through but not the big one, as a nearly full disk would.
TEST(BatchClearErrors, FullDiskNamesTheFileNotWritten)
{
    fixture::temp_dir in;
    fixture::temp_dir out;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        in.write(name, small_pdf());
    }
    in.write("big.pdf", big_pdf());
    std::string msg = wr::with_file_size_limit(50000, [&] { return strip(in.path(), out.path()); });
    EXPECT_EQ(msg, "3 short write to " + out.path() + "/big.pdf");
    EXPECT_EQ(wr::dir_names(out.path()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
}

// Every failed allocation of the load or the write gives a text naming the
// file, also those whose own text names none ("out of memory").
TEST(BatchClearErrors, TextsWithoutAPathGetTheFile)
{
    fixture::temp_dir in;
    fixture::temp_dir out;
    std::string file = in.write("a.pdf", small_pdf());
    bool named_by_batch = false;
    for (long n = 1; n < 1000; n++) {
        SCOPED_TRACE(n);
        g_knobs.alloc_fail_countdown = n;
        int count = folvex_batch_clear(in.path().c_str(), out.path().c_str());
        bool hit = g_knobs.alloc_fail_countdown == 0;
        g_knobs.alloc_fail_countdown = -1;
        std::string error = folvex_last_error();
        if (!hit) {
            EXPECT_EQ(count, 1);
            break;
        }
        if (count == 0) {
            EXPECT_TRUE(error.find(file) != std::string::npos ||
                        error.find(out.path() + "/a.pdf") != std::string::npos)
                << error;
            named_by_batch = named_by_batch || error == "out of memory: " + file;
        }
    }
    EXPECT_TRUE(named_by_batch);
}

struct tool_result {
    int status = 0;
    std::string out;
    std::vector<std::string> err; // its lines, sorted
};

tool_result
run_strip(const std::string& in, const std::string& out, const fixture::temp_dir& scratch)
{
    tool_result r;
    std::string err_path = scratch.path() + "/stderr";
    r.status = fixture::run_command(std::string(FOLVEX_CLI_PATH) + " strip '" + in + "' '" + out +
                                        "' 2>'" + err_path + "'",
                                    &r.out);
    std::string err = fixture::read_file(err_path);
    for (size_t p = 0; p < err.size();) {
        size_t nl = err.find('\n', p);
        size_t end = nl == std::string::npos ? err.size() : nl;
        r.err.push_back(err.substr(p, end - p));
        p = end + 1;
    }
    std::sort(r.err.begin(), r.err.end());
    return r;
}

TEST(BatchClearErrors, ToolNamesEveryFileNotStripped)
{
    fixture::temp_dir scratch;
    fixture::temp_dir in;
    fixture::temp_dir out;
    const std::string& i = in.path();
    const std::string& o = out.path();
    in.write("good.pdf", small_pdf());
    in.write("broken1.pdf", "not a PDF");
    in.write("broken2.pdf", "");
    in.write("notes.txt", "not listed");
    tool_result r = run_strip(i, o, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, (std::vector<std::string>{
                         "folvex: " + i + "/broken1.pdf: " + NOT_PDF.substr(0, NOT_PDF.size() - 2),
                         "folvex: " + i + "/broken2.pdf: empty input file",
                     }));
    fs::remove(i + "/broken1.pdf");
    fs::remove(i + "/broken2.pdf");
    // Two outputs that cannot be written: each is named with its reason,
    // the one the library failed last and the other alike.
    for (const char* name : {"b1.pdf", "b2.pdf"}) {
        in.write(name, small_pdf());
        fs::create_directory(o + "/" + name);
    }
    r = run_strip(i, o, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, (std::vector<std::string>{
                         "folvex: " + i + "/b1.pdf: cannot write " + o + "/b1.pdf",
                         "folvex: " + i + "/b2.pdf: cannot write " + o + "/b2.pdf",
                     }));
    // An output directory named with a slash at its end gives paths with
    // one slash.
    r = run_strip(i, o + "/", scratch);
    EXPECT_EQ(r.err, (std::vector<std::string>{
                         "folvex: " + i + "/b1.pdf: cannot write " + o + "/b1.pdf",
                         "folvex: " + i + "/b2.pdf: cannot write " + o + "/b2.pdf",
                     }));
    // All written: status 0, nothing on stderr.
    fs::remove(o + "/b1.pdf");
    fs::remove(o + "/b2.pdf");
    r = run_strip(i, o, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3\n");
    EXPECT_TRUE(r.err.empty());
    // In place: every file is replaced, each is seen as written.
    r = run_strip(i, i, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3\n");
    EXPECT_TRUE(r.err.empty());
}

} // namespace
