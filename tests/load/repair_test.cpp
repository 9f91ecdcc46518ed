// Files as producers and damage leave them: a comment between "obj" and the
// value, an update whose definitions come after an older one removed from
// the table, an update glued to "%%EOF", a startxref that is off, object
// streams filtered /Fl, and input from a pipe. Each case checks the report
// and what the writers then write.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixture::pdf_builder;

// The Info fields a case reports; the others are always empty.
struct fields {
    std::string title;
    std::string author;
    std::string dates = {}; // creation and modification date, both this
};

// The exact folvex_read text of a file with these fields.
std::string
report(const fields& f, int pages, size_t size, const char* version = "1.4")
{
    return R"({"title":")" + f.title + R"(","author":")" + f.author +
           R"(","subject":"","keywords":"","creator":"","producer":"","creation_date":")" +
           f.dates + R"(","mod_date":")" + f.dates + R"(","pages":)" + std::to_string(pages) +
           R"(,"file_size":)" + std::to_string(size) + R"(,"pdf_version":")" + version + R"("})";
}

// folvex_read of the file at path, or the error text after "error: ".
std::string
read_path(const std::string& path)
{
    const char* json = folvex_read(path.c_str());
    return json ? json : "error: " + std::string(folvex_last_error());
}

std::string
read_bytes(const std::string& bytes)
{
    fixture::temp_dir dir;
    return read_path(dir.write("in.pdf", bytes));
}

// Checks what the writers make of bytes: folvex_write with a new title keeps
// the other fields the input reports, folvex_clear leaves none, both keep the
// version, and qpdf
// reads both outputs without errors.
void
expect_writes(const std::string& bytes, const fields& in, int pages)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string src = dir.write("in.pdf", bytes);
    std::string out = dir.path() + "/out.pdf";
    bool qpdf = fixture::have_tool("qpdf");
    // The writers keep a header version above 1.4.
    std::string version = wr::json_field(read_path(src).c_str(), "pdf_version");
    version = version < "1.4" ? "1.4" : version;
    auto check = [&](const fields& want) {
        EXPECT_EQ(read_path(out),
                  report(want, pages, fixture::read_file(out).size(), version.c_str()));
        if (qpdf) {
            EXPECT_NE(fixture::run_command("qpdf --check '" + out + "' >/dev/null 2>&1"), 2);
        }
    };
    ASSERT_EQ(folvex_write(src.c_str(), out.c_str(), "Set", nullptr, nullptr, nullptr), 1)
        << folvex_last_error();
    {
        SCOPED_TRACE("write");
        check({"Set", in.author, "2024-01-15"});
    }
    ASSERT_EQ(folvex_clear(src.c_str(), out.c_str()), 1) << folvex_last_error();
    {
        SCOPED_TRACE("clear");
        check({});
    }
}

// A catalog, a page tree of one page and an Info dictionary 4 with these
// entries, in the builder given.
pdf_builder&
one_page(pdf_builder& b, std::string_view info)
{
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>").obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    return b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>").obj(4, info);
}

// The classic example, written by hand: comments after "obj" and the
// dictionary on the next line.
std::string
hello_world()
{
    std::string body = "BT\n70 50 TD\n/F1 12 Tf\n(Hello, world!) Tj\nET";
    std::string s = "%PDF-1.4\n"
                    "1 0 obj  % entry point\n<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\nendobj\n"
                    "2 0 obj\n<<\n  /Type /Pages\n  /MediaBox [ 0 0 200 200 ]\n  /Count 1\n"
                    "  /Kids [ 3 0 R ]\n>>\nendobj\n"
                    "3 0 obj  % page 1\n<<\n  /Type /Page\n  /Parent 2 0 R\n"
                    "  /Resources << /Font << /F1 4 0 R >> >>\n  /Contents 5 0 R\n>>\nendobj\n"
                    "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>\nendobj\n"
                    "5 0 obj  % page content\n<< /Length " +
                    std::to_string(body.size()) + " >>\nstream\n" + body +
                    "\nendstream\nendobj\n"
                    "6 0 obj % document information\n<< /Title (Hello) /Author (Me) >>\nendobj\n"
                    "7 0 obj % a number\n42\nendobj\n";
    size_t x = s.size();
    s += "xref\n0 8\n0000000000 65535 f \n";
    for (int n = 1; n <= 7; n++) {
        s += wr::xref_line(static_cast<int64_t>(s.find(std::to_string(n) + " 0 obj")));
    }
    return s + "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(x) +
           "\n%%EOF\n";
}

TEST(LoadRepair, CommentAfterObj)
{
    std::string hello = hello_world();
    EXPECT_EQ(read_bytes(hello), report({"Hello", "Me"}, 1, hello.size()));
    expect_writes(hello, {"Hello", "Me"}, 1);
    doc d;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", hello);
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0);
    const objent* content = find_obj(d, 5);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->stream_len(), 43);
    // A value that is no dictionary is copied from its first byte.
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1);
    EXPECT_NE(fixture::read_file(out).find("\n7 0 obj\n42\nendobj\n"), std::string::npos);

    // A comment that opens the body of an object in an object stream stays
    // at the start of the object the writers make of it.
    pdf_builder b;
    b.objstm(10, {{1, "% the catalog\n<</Type/Catalog/Pages 2 0 R>>"},
                  {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"}});
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
    b.obj(4, "<</Title(Packed)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 4 0 R");
    std::string packed = b.bytes();
    EXPECT_EQ(read_bytes(packed), report({"Packed", "Ann"}, 1, packed.size(), "1.7"));
    expect_writes(packed, {"Packed", "Ann"}, 1);
}

TEST(LoadRepair, HeaderInsideACommentStillCounts)
{
    std::string s = "%PDF-1.4\n%1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                    "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                    "3 0 obj <</Type/Page/Parent 2 0 R>> endobj\n";
    doc d;
    fixture::temp_dir dir;
    ASSERT_EQ(doc_load_ex(dir.write("in.pdf", s).c_str(), d, 0), 0);
    const objent* cat = find_obj(d, 1);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->hdr_pos(), 10);
    EXPECT_EQ(cat->dict_pos(), static_cast<int64_t>(s.find("<<")));
    EXPECT_EQ(read_bytes(s), report({}, 1, s.size()));
}

// An uncompressed content stream that holds the text of an object header,
// then an update that redefines the Info dictionary 5.
std::string
shadowed_update()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>").obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>");
    b.stream(4, "", "BT (5 0 obj << >> endobj) Tj ET");
    b.obj(5, "<</Title(Old)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 5 0 R");
    int64_t prev = static_cast<int64_t>(b.bytes().rfind("\nxref\n") + 1);
    b.obj(5, "<</Title(New)/Author(Bob)>>");
    int64_t x = b.size();
    b.raw("xref\n0 1\n0000000000 65535 f \n5 1\n" + wr::xref_line(b.offset_of(5)));
    return b.trailer_only("/Size 6/Root 1 0 R/Info 5 0 R/Prev " + std::to_string(prev), x).bytes();
}

TEST(LoadRepair, NewestDefinitionWins)
{
    std::string s = shadowed_update();
    EXPECT_EQ(read_bytes(s), report({"New", "Bob"}, 1, s.size(), "1.7"));
    expect_writes(s, {"New", "Bob"}, 1);
}

// A header glued to the "%%EOF" before it: the catalog of an update that
// names a new page tree of two pages and an outline.
std::string
glued_update()
{
    pdf_builder base;
    one_page(base, "<</Title(Old)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 4 0 R");
    std::string s = base.bytes();
    int64_t prev = static_cast<int64_t>(s.rfind("\nxref\n") + 1);
    s.pop_back(); // the line break after "%%EOF"
    pdf_builder b(s);
    b.obj(1, "<</Type/Catalog/Pages 8 0 R/Outlines 6 0 R>>");
    b.obj(4, "<</Title(New)/Author(Bob)>>");
    b.obj(5, "<</Type/Page/Parent 8 0 R/MediaBox[0 0 200 200]>>");
    b.obj(6, "<</Type/Outlines/First 7 0 R/Last 7 0 R/Count 1>>");
    b.obj(7, "<</Title(Chapter)/Parent 6 0 R/Dest[5 0 R/Fit]>>");
    b.obj(8, "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>");
    return b.xref_trailer("/Root 1 0 R/Info 4 0 R/Prev " + std::to_string(prev)).bytes();
}

TEST(LoadRepair, UpdateGluedToEof)
{
    std::string s = glued_update();
    ASSERT_NE(s.find("%%EOF1 0 obj"), std::string::npos);
    EXPECT_EQ(read_bytes(s), report({"New", "Bob"}, 2, s.size(), "1.7"));
    fixture::temp_dir dir;
    const char* outline = folvex_bookmarks(dir.write("in.pdf", s).c_str());
    ASSERT_NE(outline, nullptr);
    EXPECT_STREQ(outline, R"([{"title":"Chapter","page":2}])");
    expect_writes(s, {"New", "Bob"}, 2);
}

// A document of one page whose Info dictionary 4 does not look like one to
// the search that stands in for a lost trailer (Title and Author only).
std::string
classic_file()
{
    pdf_builder b;
    one_page(b, "<</Title(Report)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 4 0 R");
    return b.bytes();
}

// The same document with its trailer in a cross-reference stream, startxref
// pointing a line early.
std::string
xref_stream_file()
{
    pdf_builder b;
    one_page(b, "<</Title(Report)/Author(Ann)>>");
    b.raw("% one more line\n");
    int64_t at = b.size();
    b.stream(9, "/Type/XRef/Size 10/W[1 2 1]/Root 1 0 R/Info 4 0 R", "");
    return b.raw("startxref\n" + std::to_string(at - 16) + "\n%%EOF\n").bytes();
}

// An update that names a new Info dictionary 6, with its startxref off.
std::string
update_file()
{
    pdf_builder b;
    one_page(b, "<</Title(Draft)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 4 0 R");
    int64_t prev = static_cast<int64_t>(b.bytes().rfind("\nxref\n") + 1);
    b.obj(6, "<</Title(Report)/Author(Ann)>>");
    int64_t x = b.size();
    b.raw("xref\n0 1\n0000000000 65535 f \n6 1\n" + wr::xref_line(b.offset_of(6)));
    return b.trailer_only("/Size 7/Root 1 0 R/Info 6 0 R/Prev " + std::to_string(prev), x + 3)
        .bytes();
}

// Every line break of s as CR LF.
std::string
crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return out;
}

TEST(LoadRepair, TrailerWhenStartxrefIsOff)
{
    std::string classic = classic_file();
    size_t xref = classic.rfind("\nxref\n") + 1;
    std::string inserted = classic;
    inserted.insert(xref, "% an inserted line\n");
    std::string past = classic;
    size_t sx = past.rfind("startxref\n") + 10;
    past.replace(sx, past.find('\n', sx) - sx, std::to_string(xref + 1));
    std::string no_startxref = classic.substr(0, classic.rfind("startxref"));
    struct row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"a line inserted before xref", inserted},
        {"startxref one byte past xref", past},
        {"every line break as CR LF", crlf(classic)},
        {"a cross-reference stream", xref_stream_file()},
        {"an update", update_file()},
        {"no startxref at all", no_startxref},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(read_bytes(r.bytes), report({"Report", "Ann"}, 1, r.bytes.size(), "1.7"));
        expect_writes(r.bytes, {"Report", "Ann"}, 1);
        doc d;
        fixture::temp_dir dir;
        ASSERT_EQ(doc_load_ex(dir.write("in.pdf", r.bytes).c_str(), d, 0), 0);
        EXPECT_TRUE(d.trailer_found);
        EXPECT_EQ(d.trailer_root, 1);
    }
}

TEST(LoadRepair, FlAbbreviation)
{
    std::string head = "1 0 2 29 ";
    std::string data = head + "<</Type/Catalog/Pages 2 0 R>>\n<</Type/Pages/Kids[3 0 R]/Count 1>>";
    for (const char* filter : {"/Filter/Fl", "/Filter[/Fl]"}) {
        SCOPED_TRACE(filter);
        pdf_builder b;
        b.stream(10, "/Type/ObjStm/N 2/First 9" + std::string(filter), fixture::deflate(data));
        b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
        b.obj(4, "<</Title(Short)/Author(Ann)>>").xref_trailer("/Root 1 0 R/Info 4 0 R");
        std::string s = b.bytes();
        EXPECT_EQ(read_bytes(s), report({"Short", "Ann"}, 1, s.size(), "1.7"));
        expect_writes(s, {"Short", "Ann"}, 1);
    }
}

// Runs read on the path of the read end of a pipe that a child process
// fills with bytes.
template <class F>
void
with_pipe(const std::string& bytes, F&& read)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                _exit(1);
            }
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    read("/dev/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(LoadRepair, PipeIsReadToItsEnd)
{
    // Larger than the first block and the pipe's buffer: read in several
    // blocks, the block grown more than once.
    std::string s =
        fixture::simple_pdf(1, "/Title(Piped)/Author(Ann)") + "%" + std::string(300000, 'x') + "\n";
    with_pipe(s, [&](const std::string& path) {
        EXPECT_EQ(read_path(path), report({"Piped", "Ann"}, 1, s.size(), "1.7"));
    });
    with_pipe("", [&](const std::string& path) {
        EXPECT_EQ(read_path(path), "error: empty input file: " + path);
    });
    // The block cannot grow: the read fails as for a regular file.
    with_pipe(s, [&](const std::string& path) {
        doc d;
        g_knobs.alloc_fail_countdown = 3;
        EXPECT_EQ(doc_load_ex(path.c_str(), d, 0), -1);
        g_knobs.alloc_fail_countdown = -1;
        EXPECT_EQ(std::string(error_text()), "read error on " + path);
    });
}

} // namespace

// An object whose value is a hexadecimal string is no dictionary: a stream
// dictionary later in the file does not make it a stream, and a reference
// to it reads the string.
TEST(LoadRepair, HexStringObjectIsNoDictionary)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>");
    b.obj(4, "<</Title(Short)/Author 5 0 R>>");
    b.obj(5, "<FEFF0041006E006E>");
    b.stream(6, "", "abc");
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    std::string s = b.bytes();
    EXPECT_EQ(read_bytes(s), report({"Short", "Ann"}, 1, s.size(), "1.7"));
    doc d;
    fixture::temp_dir dir;
    ASSERT_EQ(doc_load_ex(dir.write("in.pdf", s).c_str(), d, 0), 0);
    const objent* hex = find_obj(d, 5);
    const objent* stream = find_obj(d, 6);
    ASSERT_TRUE(hex && stream);
    EXPECT_FALSE(hex->has_stream());
    EXPECT_EQ(hex->dict_pos(), -1);
    EXPECT_TRUE(stream->has_stream());
    EXPECT_EQ(stream->data_end() - stream->data_start(), 3);
}
