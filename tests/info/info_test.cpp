// PDF strings, text-string decoding, Info fields and the Info report.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "info/info.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

std::optional<std::string>
literal(const std::string& s)
{
    return parse_literal_string(s, ssize(s), 0);
}

std::optional<std::string>
hex(const std::string& s)
{
    return parse_hex_string(s, ssize(s), 0);
}

TEST(InfoStrings, LiteralStrings)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"(Hello)", "Hello"},
        {"()", ""},
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(line\\\ntwo)", "linetwo"},
        {"(line\\\r\ntwo)", "linetwo"},
        {"(\\101\\60x)", "A0x"},
        {"(\\0a)", "\0a"s},
        {"(\\400)", "\0"s},
        {"(\\n\\r\\t\\b\\f\\q\\\\)", "\n\r\t\b\fq\\"},
        {"(abc", "abc"},
        {"(a\\", "a"},
        {"(raw\r\nline)", "raw\r\nline"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(literal(r.in), r.want);
    }
    EXPECT_EQ(literal("x(a)"), std::nullopt);
    EXPECT_EQ(parse_literal_string("(a)", 0, 0), std::nullopt);
}

TEST(InfoStrings, HexStrings)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"<48 65 6C 6C 6F>", "Hello"}, {"<4>", "\x40"}, {"<>", ""}, {"<4g1>", "\x41"},
        {"<ABC>", "\xAB\xC0"},         {"<4142", "AB"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(hex(r.in), r.want);
    }
    EXPECT_EQ(hex("(x)"), std::nullopt);
}

// Either kind of string at a position; a dictionary's "<<" and other values
// are none.
TEST(InfoStrings, StringAtPosition)
{
    struct row {
        std::string in;
        int64_t end, pos;
        std::optional<std::string> want;
    } rows[] = {
        {"/T (a)", 6, 3, "a"},        {"/T <41>", 7, 3, "A"},      {"/T <", 4, 3, ""},
        {"<<>>", 4, 0, std::nullopt}, {"<<>>", 1, 0, ""},          {"/N /x", 5, 3, std::nullopt},
        {"(a)", 3, -1, std::nullopt}, {"(a)", 3, 3, std::nullopt}, {"(abc)", 99, 0, "abc"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(parse_string(r.in, r.end, r.pos), r.want);
    }
}

// The eight fields read from one dictionary text, joined with '|'.
std::string
fields_of(const std::string& dict)
{
    meta m;
    meta_read_region(dict, 0, nullptr, m);
    std::string out;
    for (int f = 0; f < META_FIELDS; f++) {
        out += (f ? "|" : "") + m.field[f];
    }
    return out;
}

TEST(InfoFields, Values)
{
    struct row {
        std::string dict, want;
    } rows[] = {
        {"<</Title(Report)/Author(Ann)>>", "Report|Ann||||||"},
        {"<</Title 5 0 R>>", "|||||||"},
        {"<</Title [(x)]>>", "|||||||"},
        {"<</A <</Title (inner)>> /Subject (s)>>", "||s|||||"},
        {"<</Title /Draft#20One>>", "Draft One|||||||"},
        {"<</Ti#74le (escaped key)>>", "escaped key|||||||"},
        {"<</TitleX (a)/Title (b)>>", "b|||||||"},
        {"<</Title.x (b)>>", "|||||||"}, // "Title.x" is another key
        {"<</Keywords [(tax) (report) <32303233>]>>", "|||tax,report,2023||||"},
        {"<</Keywords (tax, report)>>", "|||tax, report||||"},
        {"<</Keywords []>>", "|||||||"},
        {"<</Keywords [(a(b)(c)) (d)]>>", "|||a(b)(c),d||||"},
        {"<</Keywords [() (a) () (b)]>>", "|||a,,b||||"},
        {"<</Keywords /Name>>", "|||Name||||"},
        {"<</Keywords 7>>", "|||||||"},
        {"<</CreationDate (D:2023)>>", "|||||||"},
        {"<</CreationDate (20230115)>>", "||||||2023-01-15|"},
        {"<</CreationDate (D:2023-01-15)>>", "|||||||"},
        {"<</ModDate (D:20230115093000+01'00')>>", "|||||||2023-01-15"},
        {"<</ModDate (D:20231399)>>", "|||||||2023-13-99"},
        {"<</Creator(c)/Producer<70726F64>>>", "||||c|prod||"},
        {"<</Title<FEFF00410042>>>", "AB|||||||"},
        {"<</Keywords[<FEFF00E9> (x)]>>", "|||\xC3\xA9,x||||"},
        {"<</ModDate<FEFF0044003A0032003000320034003000310030003200>>>", "|||||||2024-01-02"},
        {"<</Title(a)/Title(b)>>", "a|||||||"},
        {"<</X[/Title(no)]/Title(yes)>>", "yes|||||||"},
        {"<</X(/Title(no))/Title(yes)>>", "yes|||||||"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.dict);
        EXPECT_EQ(fields_of(r.dict), r.want);
    }
}

// Info report of a file built from the given bytes.
std::string
report_of(const std::string& bytes)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", bytes);
    const char* json = folvex_read(path.c_str());
    return json ? json : std::string("ERROR: ") + folvex_last_error();
}

std::string
report(const std::string& title, const std::string& producer, int pages, int64_t size,
       const std::string& version)
{
    return "{\"title\":\"" + title +
           "\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\",\"creator\":\"\",\"producer\":"
           "\"" +
           producer +
           "\",\"creation_date\":\"\",\"mod_date\":\"\",\"pages\":" + std::to_string(pages) +
           ",\"file_size\":" + std::to_string(size) + ",\"pdf_version\":\"" + version + "\"}";
}

// The whole Info report: the eight fields given joined with '|'.
std::string
report_fields(const std::string& fields, int pages, int64_t size,
              const std::string& version = "1.7")
{
    std::string out = "{";
    size_t at = 0;
    for (int f = 0; f < META_FIELDS; f++) {
        size_t bar = fields.find('|', at);
        std::string value = fields.substr(at, bar == std::string::npos ? bar : bar - at);
        at = bar == std::string::npos ? fields.size() : bar + 1;
        out += std::string(f ? "," : "") + "\"" + FIELDS[f] + "\":\"" + value + "\"";
    }
    return out + ",\"pages\":" + std::to_string(pages) + ",\"file_size\":" + std::to_string(size) +
           ",\"pdf_version\":\"" + version + "\"}";
}

// The search for a dictionary that looks like Info runs only when no
// trailer dictionary was found at all.
TEST(InfoReport, ChoosesTheInfoDictionary)
{
    using fixture::pdf_builder;
    struct row {
        const char* what;
        std::string bytes;
        std::string want; // the eight fields joined with '|'
    } rows[] = {
        {"no trailer: a Producer", pdf_builder().obj(1, "<</Producer(X)>>").bytes(), "|||||X||"},
        {"no trailer: Title with Creator, not Title with Author",
         pdf_builder()
             .obj(1, "<</Title(T)/Author(A)>>")
             .obj(2, "<</Title(T2)/Creator(C)>>")
             .bytes(),
         "T2||||C|||"},
        {"a trailer without /Info",
         pdf_builder()
             .obj(1, "<</Type/Catalog>>")
             .obj(2, "<</Producer(X)>>")
             .xref_trailer("/Root 1 0 R")
             .bytes(),
         "|||||||"},
        {"a cross-reference stream without /Info",
         pdf_builder()
             .obj(1, "<</Type/Catalog>>")
             .obj(2, "<</Title(Fig)/Creator(plot)>>")
             .xref_stream(3, "/Root 1 0 R")
             .bytes(),
         "|||||||"},
        {"a trailer whose /Info is not in the file",
         pdf_builder()
             .obj(1, "<</Type/Catalog>>")
             .obj(2, "<</Producer(X)>>")
             .xref_trailer("/Root 1 0 R/Info 9 0 R")
             .bytes(),
         "|||||||"},
        {"the trailer's /Info wins over a Producer elsewhere",
         pdf_builder()
             .obj(1, "<</Producer(P)>>")
             .obj(2, "<</Subject(S)>>")
             .xref_trailer("/Info 2 0 R")
             .bytes(),
         "||S|||||"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(report_of(r.bytes), report_fields(r.want, 0, ssize(r.bytes)));
    }
}

// A paper whose embedded figure left its own Info-like dictionary: once the
// Info is cleared, the figure's fields must not pass for the document's.
TEST(InfoReport, ClearedFileKeepsNoFiguresMetadata)
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>")
        .obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
        .obj(3, "<</Type/Page/Parent 2 0 R>>")
        .obj(4, "<</Creator(TeX)/Producer(pdfTeX-1.40)>>")
        .obj(5, "<</Title(Figure 1)/Author(Bob)/Creator(matplotlib)>>")
        .xref_trailer("/Root 1 0 R/Info 4 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("paper.pdf", b.bytes());
    std::string out = dir.path() + "/cleared.pdf";
    EXPECT_EQ(report_of(b.bytes()), report_fields("||||TeX|pdfTeX-1.40||", 1, b.size()));
    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1) << folvex_last_error();
    std::string cleared = fixture::read_file(out);
    ASSERT_NE(cleared.find("/Title(Figure 1)"), std::string::npos);
    EXPECT_EQ(report_of(cleared), report_fields("|||||||", 1, ssize(cleared), "1.7"));
    // Compare shows the fields as removed, not as turned into the figure's.
    const char* json = folvex_compare(in.c_str(), out.c_str());
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(json, R"({"added":{},"removed":{"creator":"TeX","producer":"pdfTeX-1.40"},)"
                       R"("changed":{},"same":["title","author","subject","keywords",)"
                       R"("creation_date","mod_date"]})");
}

// A one-page file whose Info (object 4) has the given entries, with more
// objects after it, some of them packed in an object stream (object 30).
std::string
info_file(const std::string& info, const std::vector<std::pair<int64_t, std::string>>& objects,
          const std::vector<std::pair<int64_t, std::string>>& packed = {})
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>")
        .obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
        .obj(3, "<</Type/Page/Parent 2 0 R>>")
        .obj(4, "<<" + info + ">>");
    for (const auto& [num, body] : objects) {
        b.obj(num, body);
    }
    if (!packed.empty()) {
        b.objstm(30, packed);
    }
    b.stream(40, "", "a stream");
    return b.xref_trailer("/Root 1 0 R/Info 4 0 R").bytes();
}

// Info values given by reference are read from the object named, one hop.
TEST(InfoReport, ValuesByReference)
{
    struct row {
        const char* what;
        std::string bytes;
        std::string want; // the eight fields joined with '|'
    } rows[] = {
        {"a literal string", info_file("/Title 12 0 R/Author(direct)", {{12, "(Report)"}}),
         "Report|direct||||||"},
        {"a UTF-16BE string", info_file("/Author 12 0 R", {{12, "<FEFF00C400F6>"}}),
         "|\xC3\x84\xC3\xB6||||||"},
        {"PDFDocEncoding", info_file("/Title 12 0 R", {{12, "(Caf\\351)"}}), "Caf\xC3\xA9|||||||"},
        {"an object-stream member", info_file("/Subject 12 0 R", {}, {{12, "(packed)"}}),
         "||packed|||||"},
        {"a date", info_file("/CreationDate 12 0 R", {{12, "(D:20230115093000Z)"}}),
         "||||||2023-01-15|"},
        {"a name", info_file("/Creator 12 0 R", {{12, "/Named"}}), "||||Named|||"},
        {"every field at once",
         info_file("/Title 12 0 R/Author 13 0 R/Subject 14 0 R/Keywords 15 0 R/Creator 16 0 R"
                   "/Producer 17 0 R/CreationDate 18 0 R/ModDate 19 0 R",
                   {{12, "(t)"}, {13, "(a)"}, {15, "(k)"}, {16, "(c)"}, {17, "(p)"}},
                   {{14, "(s)"}, {18, "(D:20200101)"}, {19, "(D:20210202)"}}),
         "t|a|s|k|c|p|2020-01-01|2021-02-02"},
        {"keyword elements",
         info_file("/Keywords[(a) 12 0 R (c) 99 0 R 13 0 R]", {{12, "(b)"}}, {{13, "<FEFF0064>"}}),
         "|||a,b,c,d||||"},
        {"a keyword array", info_file("/Keywords 12 0 R", {{12, "[(x) 13 0 R (y)]"}, {13, "(no)"}}),
         "|||x,y||||"},
        {"a keyword string", info_file("/Keywords 12 0 R", {{12, "(k1, k2)"}}), "|||k1, k2||||"},
        {"a reference to a reference", info_file("/Title 12 0 R", {{12, "13 0 R"}, {13, "(deep)"}}),
         "|||||||"},
        {"a stream", info_file("/Title 40 0 R", {}), "|||||||"},
        {"a missing object", info_file("/Title 99 0 R", {}), "|||||||"},
        {"a number", info_file("/Title 12 0 R", {{12, "42"}}), "|||||||"},
        {"a dictionary", info_file("/Title 12 0 R", {{12, "<</T(x)>>"}}), "|||||||"},
        {"an array", info_file("/Title 12 0 R", {{12, "[(x)]"}}), "|||||||"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(report_of(r.bytes), report_fields(r.want, 1, ssize(r.bytes)));
    }
}

// Batch read and compare read the same referenced values, and compare the
// decoded texts: one title by reference, one direct, in two encodings.
TEST(InfoReport, ReferencesInBatchReadAndCompare)
{
    fixture::temp_dir dir;
    std::string a = info_file("/Title 12 0 R/Author(Ann)", {{12, "(Caf\\351 \\200)"}});
    std::string b = info_file("/Title<FEFF00430061006600E9 0020 2022>/Author 12 0 R",
                              {{12, "<FEFF0041006E006E>"}});
    std::string pa = dir.write("a.pdf", a);
    std::string pb = dir.write("b.pdf", b);
    const char* json = folvex_compare(pa.c_str(), pb.c_str());
    ASSERT_NE(json, nullptr) << folvex_last_error();
    EXPECT_STREQ(json, R"({"added":{},"removed":{},"changed":{},"same":["title","author",)"
                       R"("subject","keywords","creator","producer","creation_date","mod_date"]})");
    fixture::temp_dir one;
    one.write("a.pdf", a);
    const char* batch = nullptr;
    ASSERT_EQ(folvex_batch_read(one.path().c_str(), &batch), 1);
    EXPECT_EQ(std::string(batch),
              "[{\"file\":\"a.pdf\"," +
                  report_fields("Caf\xC3\xA9 \xE2\x80\xA2|Ann||||||", 1, ssize(a)).substr(1) + "]");
}

// Setting the title keeps the other entries as they were, references
// included, and they still read through the objects they name.
TEST(InfoReport, WriteKeepsFieldsGivenByReference)
{
    fixture::temp_dir dir;
    std::string in =
        dir.write("in.pdf", info_file("/Title 12 0 R/Author 13 0 R/Keywords[14 0 R (k2)]",
                                      {{12, "(Old)"}, {13, "(Ann)"}}, {{14, "(k1)"}}));
    std::string out = dir.path() + "/out.pdf";
    wr::fixed_clock clock;
    ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "New", nullptr, nullptr, nullptr), 1)
        << folvex_last_error();
    std::string written = fixture::read_file(out);
    EXPECT_NE(written.find("/Author 13 0 R"), std::string::npos) << written;
    EXPECT_EQ(report_of(written),
              report_fields("New|Ann||k1,k2|||2024-01-15|2024-01-15", 1, ssize(written), "1.7"));
}

// The value of "key":"..." in a JSON text without escapes in that value.
std::string
json_field(const std::string& json, const std::string& key)
{
    size_t at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) {
        return "(no " + key + ")";
    }
    at += key.size() + 4;
    return json.substr(at, json.find('"', at) - at);
}

// pdfinfo prints Info texts as UTF-8: the PDFDocEncoding rows that depart
// from Latin-1, the undefined bytes among them, agree with it.
TEST(InfoReport, PdfDocEncodingAgreesWithPdfinfo)
{
    if (!fixture::have_tool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo is not installed";
    }
    std::string rows;
    for (int c = 0x18; c <= 0xFF; c++) {
        if ((c >= 0x18 && c <= 0x1F) || c >= 0x7F || (c >= 'a' && c <= 'z')) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            rows += esc;
        }
    }
    std::string bytes = fixture::simple_pdf(1, "/Title(Caf\\351 \\200 \\240)/Author(" + rows + ")");
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", bytes);
    std::string printed;
    ASSERT_EQ(fixture::run_command("pdfinfo " + path, &printed), 0);
    std::string json = report_of(bytes);
    EXPECT_EQ(json_field(json, "title"), "Caf\xC3\xA9 \xE2\x80\xA2 \xE2\x82\xAC");
    for (const char* key : {"Title", "Author"}) {
        SCOPED_TRACE(key);
        size_t at = printed.find(std::string(key) + ":");
        ASSERT_NE(at, std::string::npos) << printed;
        at = printed.find_first_not_of(' ', at + std::strlen(key) + 1);
        std::string field = key == std::string("Title") ? "title" : "author";
        EXPECT_EQ(printed.substr(at, printed.find('\n', at) - at), json_field(json, field));
    }
}

TEST(InfoReport, WholeText)
{
    std::string two = fixture::simple_pdf(2, "/Title(Report)", "2.0");
    EXPECT_EQ(report_of(two), report("Report", "", 2, ssize(two), "2.0"));
    std::string noversion = "1 0 obj <</Title(T)/Producer(P)>> endobj";
    EXPECT_EQ(report_of(noversion), report("T", "P", 0, ssize(noversion), "1.0"));
    // UTF-16BE titles come out as UTF-8; control bytes are escaped.
    std::string utf16 = fixture::simple_pdf(1, "/Title<FEFF0043006100660065 00E9>/Producer(a\tb)");
    EXPECT_EQ(report_of(utf16), report("Cafe\xC3\xA9", "a\\tb", 1, ssize(utf16), "1.7"));
    // A page tree that cannot be walked gives 0 pages, the fields still filled.
    std::string broken = "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                         "2 0 obj <</Type/Pages/Kids[7 0 R]>> endobj\n"
                         "3 0 obj <</Title(kept)/Producer(p)>> endobj\n";
    EXPECT_EQ(report_of(broken), report("kept", "p", 0, ssize(broken), "1.4"));
}

TEST(InfoReport, Errors)
{
    fixture::temp_dir dir;
    std::string text = dir.write("notes.pdf", "no objects here");
    EXPECT_EQ(folvex_read(text.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()),
              "no PDF objects found \xE2\x80\x94 not a PDF: " + text);
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog>>").xref_trailer("/Root 1 0 R/Encrypt 5 0 R");
    std::string enc = dir.write("enc.pdf", b.bytes());
    EXPECT_EQ(folvex_read(enc.c_str()), nullptr);
    EXPECT_EQ(std::string(folvex_last_error()), "encrypted PDFs are not supported: " + enc);
}

TEST(InfoReport, JsonOutOfMemoryGivesItsMessage)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", fixture::simple_pdf(1, "/Title(x)"));
    // Fail allocations from the n-th on until one lands in the JSON buffer.
    bool saw = false;
    for (long n = 1; n < 200 && !saw; n++) {
        g_knobs.alloc_fail_countdown = n;
        const char* json = folvex_read(path.c_str());
        g_knobs.alloc_fail_countdown = -1;
        if (!json && std::string(folvex_last_error()) == "failed to build JSON") {
            saw = true;
        }
        if (json) {
            EXPECT_EQ(json[0], '{');
        }
    }
    EXPECT_TRUE(saw);
}

} // namespace
