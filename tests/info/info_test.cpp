// PDF strings, text-string decoding, Info fields and the Info report.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "info/info.h"
#include "support/fixture.h"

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

TEST(InfoStrings, TextStringDecoding)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"plain", "plain"},
        {"\xFE\xFF\x00\x41\x00\x42"s, "AB"},
        {"\xFE\xFF\x00\x43\x00\x61\x00\x66\x00\xE9"s, "Caf\xC3\xA9"},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"}, // a surrogate pair
        {"\xFE\xFF\xD8\x3D\x00\x41"s, "\xEF\xBF\xBD"
                                      "A"},         // unpaired high
        {"\xFE\xFF\xDE\x00"s, "\xEF\xBF\xBD"},      // unpaired low
        {"\xFE\xFF\x00\x41\x42"s, "A\xEF\xBF\xBD"}, // a lone last byte
        {"\xFE\xFF\x00\x41\x00\x00\x00\x42"s, "A"}, // U+0000 ends the text
        {"\xEF\xBB\xBFUTF-8 \xC3\xA9", "UTF-8 \xC3\xA9"},
        {"\xE9t\xE9", "\xE9t\xE9"}, // PDFDocEncoding bytes stay
        {"ab\0cd"s, "ab"},
        {"\xFE\xFF"s, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        EXPECT_EQ(decode_text_string(r.in), r.want);
    }
}

// The eight fields read from one dictionary text, joined with '|'.
std::string
fields_of(const std::string& dict)
{
    meta m;
    meta_read_region(dict, 0, m);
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
        {"<</Title /Draft#20One>>", "Draft|||||||"},
        {"<</TitleX (a)/Title (b)>>", "b|||||||"},
        {"<</Title.x (b)>>", "|||||||"}, // the key matches, but ".x" is no value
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

TEST(InfoReport, ChoosesTheInfoDictionary)
{
    using fixture::pdf_builder;
    // Without a trailer /Info: a Producer, or Creator with Title/Author.
    pdf_builder a;
    a.obj(1, "<</Type/Catalog>>").obj(2, "<</Producer(X)>>").xref_trailer("/Root 1 0 R");
    EXPECT_EQ(report_of(a.bytes()), report("", "X", 0, a.size(), "1.7"));

    pdf_builder b;
    b.obj(1, "<</Title(T)/Author(A)>>").obj(2, "<</Title(T2)/Creator(C)>>");
    std::string got = report_of(b.bytes());
    EXPECT_NE(got.find("\"title\":\"T2\""), std::string::npos) << got;

    // The trailer's /Info wins even when another object has a Producer.
    pdf_builder c;
    c.obj(1, "<</Producer(P)>>").obj(2, "<</Subject(S)>>").xref_trailer("/Info 2 0 R");
    got = report_of(c.bytes());
    EXPECT_NE(got.find("\"subject\":\"S\",\"keywords\":\"\",\"creator\":\"\",\"producer\":\"\""),
              std::string::npos)
        << got;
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
        g_alloc_fail_countdown = n;
        const char* json = folvex_read(path.c_str());
        g_alloc_fail_countdown = -1;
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
