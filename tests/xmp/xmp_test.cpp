// XML entity decoding, the metadata object, the packet scan and the XMP
// report.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"
#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;
using namespace std::string_literals;

const std::string EMPTY_REPORT =
    "{\"dc:title\":\"\",\"dc:creator\":\"\",\"dc:description\":\"\",\"dc:subject\":\"\","
    "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\",\"pdf:Keywords\":\"\"}";

// The report of one packet text.
std::string
scan_json(std::string_view text)
{
    propvec list;
    xmp_scan(text, list);
    buf b;
    xmp_build_json(list, b);
    return std::string(b.view());
}

// The report with the standard keys given in order and then the others.
std::string
report(std::initializer_list<const char*> std_values, std::string_view others = "")
{
    const char* keys[] = {"dc:title",       "dc:creator",     "dc:description", "dc:subject",
                          "xmp:CreateDate", "xmp:ModifyDate", "pdf:Producer",   "pdf:Keywords"};
    std::string s = "{";
    size_t i = 0;
    auto v = std_values.begin();
    for (const char* k : keys) {
        s += (i++ ? ",\"" : "\"") + std::string(k) + "\":\"" + (v != std_values.end() ? *v++ : "") +
             "\"";
    }
    return s + std::string(others) + "}";
}

std::string
packet(std::string_view description_body)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\">"
           "<rdf:Description rdf:about=\"\">" +
           std::string(description_body) +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

TEST(XmpRead, XmlDecode)
{
    struct row {
        std::string in, want;
    } rows[] = {
        {"Fish &amp; Chips", "Fish & Chips"},
        {"&lt;b&gt;", "<b>"},
        {"&quot;q&quot; &apos;a&apos;", "\"q\" 'a'"},
        {"&#x41;&#x42; and more", "AB and more"},
        {"caf&#233;", "caf&#233;"},
        {"&#233;tude et plus", "\xC3\xA9tude et plus"},
        {"&#x20AC; symbol text", "\xE2\x82\xAC symbol text"},
        {"&#x1F600; smile text", "\xF0\x9F\x98\x80 smile text"},
        {"&#9; and a tab....", "&#9; and a tab...."},
        {"&#65 more text", "Amore text"},
        {"&copy; 2024 Some Text", "&copy; 2024 Some Text"},
        {"&#x110000; too big...", "&#x110000; too big..."},
        {"&#99999999999999999999999; x", "&#99999999999999999999999; x"},
        {"&#; and no digits at all", "&#; and no digits at all"},
        {"&#x; and no digits at all", "&#x; and no digits at all"},
        {"&#12345678901", "&#12345678901"},
        {"&am", "&am"},
        {"&", "&"},
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(xml_decode(r.in), r.want);
    }
}

// The XML text check gives one answer with and without its vector pass:
// each kind of byte at every place of texts around the vector width.
TEST(XmpRead, XmlTextCheckAtEveryPosition)
{
    struct row {
        std::string bytes;
        bool ok;
    } rows[] = {
        {"a", true},
        {"\n", true},
        {"\r", true},
        {"\t", true},
        {"\x7F", true},
        {"\xC3\xA9", true},
        {"\xEF\xBF\xBD", true},
        {"\x01", false},
        {"\x0B", false},
        {std::string(1, '\0'), false},
        {"\x80", false},
        {"\xEF\xBF\xBE", false},
        {"\xC3", false},
    };
    int saved = g_scan_vector_width;
    for (int width : {0, saved}) {
        g_scan_vector_width = width;
        for (const row& r : rows) {
            for (size_t n = 0; n <= 40; n++) {
                for (size_t at = 0; at <= n; at++) {
                    std::string text(n, 'x');
                    text.insert(at, r.bytes);
                    SCOPED_TRACE("width " + std::to_string(width) + ", length " +
                                 std::to_string(n) + ", at " + std::to_string(at));
                    EXPECT_EQ(is_xml_text(text), r.ok);
                }
            }
        }
    }
    g_scan_vector_width = saved;
}

// The blank skip stops at the first byte that is no XML white space, with
// and without its vector pass, and never passes its end.
TEST(XmpRead, BlankSkipAtEveryPosition)
{
    int saved = g_scan_vector_width;
    for (int width : {0, saved}) {
        g_scan_vector_width = width;
        for (char stop : {'x', '\v', '\0', '<'}) {
            for (int64_t n = 0; n <= 40; n++) {
                for (int64_t at = 0; at <= n; at++) {
                    std::string text;
                    for (int64_t i = 0; i < n; i++) {
                        text.push_back(" \t\n\r"[i % 4]);
                    }
                    if (at < n) {
                        text[static_cast<size_t>(at)] = stop;
                    }
                    SCOPED_TRACE("width " + std::to_string(width) + ", length " +
                                 std::to_string(n) + ", stop at " + std::to_string(at));
                    EXPECT_EQ(skip_xml_blanks(text, 0, n), at);
                    EXPECT_EQ(skip_xml_blanks(text, 0, at), at);
                    EXPECT_EQ(skip_xml_blanks(text, at, n), at);
                }
            }
        }
    }
    g_scan_vector_width = saved;
}

TEST(XmpRead, SplitName)
{
    struct row {
        std::string name;
        int want;
        std::string prefix, local;
    } rows[] = {
        {"dc:title", 1, "dc", "title"},
        {"Title", 1, "", "Title"},
        {"rdf:Description", 1, "rdf", "Description"},
        {"rdf:li", 0, "rdf", "li"},
        {"rdf:RDF", 0, "rdf", "RDF"},
        {"rdf:Alt", 0, "rdf", "Alt"},
        {"x:xmpmeta", 0, "x", "xmpmeta"},
        {"x:adobe:xmp", 0, "x", "adobe:xmp"},
        {"x:other", 1, "x", "other"},
        {"a:b:c", 1, "a", "b:c"},
        {":x", 0, "keep", "keep"},
        {"dc:", 0, "keep", "keep"},
        {std::string(31, 'p') + ":l", 1, std::string(31, 'p'), "l"},
        {std::string(32, 'p') + ":l", 0, "keep", "keep"},
        {"p:" + std::string(47, 'l'), 1, "p", std::string(47, 'l')},
        {"p:" + std::string(48, 'l'), 0, "keep", "keep"},
        {std::string(48, 'l'), 0, "keep", "keep"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string prefix = "keep";
        std::string local = "keep";
        EXPECT_EQ(xmp_split_name(r.name, ssize(r.name), 0, prefix, local), r.want);
        EXPECT_EQ(prefix, r.prefix);
        EXPECT_EQ(local, r.local);
    }
    std::string p = "keep";
    std::string l = "keep";
    EXPECT_EQ(xmp_split_name("<dc:title>", 9, 1, p, l), 1);
    EXPECT_EQ(p + "|" + l, "dc|title");
}

TEST(XmpRead, Record)
{
    propvec list;
    xmp_record(list, "dc", "subject", "a", true);
    xmp_record(list, "dc", "subject", "b", true);
    xmp_record(list, "dc", "subject", "c", false);
    xmp_record(list, "", "Bare", "v", false);
    xmp_record(list, "dc", "title", "", true);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].key, "dc:subject");
    EXPECT_EQ(list.items[0].value, "a,b");
    EXPECT_EQ(list.items[1].key, "Bare");
    propvec_free(list);
    EXPECT_TRUE(list.items.empty() && list.by_key.empty());
}

TEST(XmpRead, KeyIndex)
{
    key_index index;
    EXPECT_EQ(index.find("a:b"), index.end());
    for (size_t i = 0; i < 5000; i++) {
        ASSERT_TRUE(index.add("k:" + std::to_string(i), i * 3));
    }
    EXPECT_EQ(index.size(), 5000u);
    for (size_t i = 0; i < 5000; i++) {
        const key_index::element* hit = index.find("k:" + std::to_string(i));
        ASSERT_NE(hit, index.end());
        EXPECT_EQ(hit->first, "k:" + std::to_string(i));
        EXPECT_EQ(hit->second, i * 3);
    }
    EXPECT_EQ(index.find("k:5000"), index.end());
    EXPECT_EQ(index.find("k:"), index.end());
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find("k:1"), index.end());
    ASSERT_TRUE(index.add("k:1", 7));
    EXPECT_EQ(index.find("k:1")->second, 7u);
}

TEST(XmpRead, PacketScan)
{
    struct row {
        std::string body, want;
    } rows[] = {
        // The worked example: containers, then plain elements.
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Annual report</rdf:li></rdf:Alt>"
         "</dc:title><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq>"
         "</dc:creator><dc:subject><rdf:Bag><rdf:li>finance</rdf:li><rdf:li>2023</rdf:li>"
         "</rdf:Bag></dc:subject><xmp:CreateDate>2023-01-15T09:30:00+01:00</xmp:CreateDate>"
         "<pdf:Producer>Writer 1.0</pdf:Producer><xmp:CreatorTool>Editor</xmp:CreatorTool>",
         report({"Annual report", "Ann,Bob", "", "finance,2023", "2023-01-15T09:30:00+01:00", "",
                 "Writer 1.0"},
                ",\"xmp:CreatorTool\":\"Editor\"")},
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li xml:lang=\"de\">B"
         "</rdf:li></rdf:Alt></dc:title>",
         report({"A,B"})},
        {"<dc:subject><rdf:Bag><rdf:li></rdf:li><rdf:li>   </rdf:li></rdf:Bag></dc:subject>",
         report({"", "", "", "   "})},
        {"<dc:subject><rdf:Bag rdf:about=\"\"><rdf:li>x</rdf:li></rdf:Bag></dc:subject>",
         report({})},
        {"<xmp:Rating>5</xmp:Rating>", report({}, ",\"xmp:Rating\":\"5\"")},
        {"<pdf:Producer>A &amp; B</pdf:Producer>", report({"", "", "", "", "", "", "A & B"})},
        {"<rdf:Description rdf:about=\"\" pdf:Producer=\"X\"/>", report({})},
        {"<Title>T</Title>", report({})},
        // Two bags under one name join; a plain element of a recorded name
        // does not replace the joined value.
        {"<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"
         "<dc:subject><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"
         "<dc:subject>plain</dc:subject>",
         report({"", "", "", "a,b"})},
        // The first plain value of a key wins; content is taken as it stands.
        {"<pdf:Keywords> k </pdf:Keywords><pdf:Keywords>second</pdf:Keywords>",
         report({"", "", "", "", "", "", "", " k "})},
        {"<a:b>x<c:d>y</c:d></a:b>", report({}, ",\"a:b\":\"x<c:d>y</c:d>\"")},
        {"<a:b>no end tag", report({})},
        {"<a:b\n attr=\"1\">v</a:b>", report({}, ",\"a:b\":\"v\"")},
        {"<a:b/><c:d>v</c:d>", report({}, ",\"c:d\":\"v\"")},
        // A container directly in rdf:li gets the key rdf:li.
        {"<rdf:li><rdf:Bag><rdf:li>v</rdf:li></rdf:Bag></rdf:li>", report({}, ",\"rdf:li\":\"v\"")},
        // A container open tag without a close tag, then a good one.
        {"<dc:title><rdf:Alt><rdf:li>x</rdf:li></dc:title>", report({})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        EXPECT_EQ(scan_json(packet(r.body)), r.want);
    }
    EXPECT_EQ(scan_json(""), EMPTY_REPORT);
    EXPECT_EQ(scan_json("not xml at all"), EMPTY_REPORT);
}

TEST(XmpRead, ParentBeyondReach)
{
    std::string far =
        "<dc:title>" + std::string(1030, ' ') + "<rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></dc:title>";
    EXPECT_EQ(scan_json(far), EMPTY_REPORT);
    std::string near =
        "<dc:title>" + std::string(1000, ' ') + "<rdf:Alt><rdf:li>x</rdf:li></rdf:Alt></dc:title>";
    EXPECT_EQ(scan_json(near), report({"x"}));
}

TEST(XmpRead, TraceLines)
{
    std::string text = "<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag><dc:subject><rdf:Bag><rdf:li>b"
                       "</rdf:li></rdf:Bag></dc:subject>";
    setenv("FVDBG2", "", 1);
    testing::internal::CaptureStderr();
    std::string json = scan_json(text);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("FVDBG2");
    EXPECT_EQ(err, "[mm] tag@0 ns= local= bend=27\n[mm] tag@49 ns=dc local=subject bend=76\n");
    EXPECT_EQ(json, report({"", "", "", "b"}));
    testing::internal::CaptureStderr();
    (void)scan_json(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Hostile packets stay linear: many open tags without close tags, many
// distinct unclosed elements, and one long name.
TEST(XmpRead, HostilePacketsStayFast)
{
    std::string many;
    for (int i = 0; i < 60000; i++) {
        many += "<p:n" + std::to_string(i) + ">x<rdf:Alt>";
    }
    std::string lts(1 << 20, '<');
    std::string blanks = "<a:b " + std::string(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    for (const std::string* t : {&many, &lts, &blanks}) {
        EXPECT_EQ(scan_json(*t), EMPTY_REPORT);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The document: catalog 1, pages 2, and the given further objects.
class xmp_doc {
public:
    explicit xmp_doc(const std::string& bytes)
    {
        path_ = dir_.write("x.pdf", bytes);
        EXPECT_EQ(doc_load_ex(path_.c_str(), d_, 0), 0) << error_text();
    }
    const doc&
    get() const
    {
        return d_;
    }
    const std::string&
    path() const
    {
        return path_;
    }

private:
    fixture::temp_dir dir_;
    std::string path_;
    doc d_;
};

int64_t
xmp_num(const std::string& bytes)
{
    xmp_doc d(bytes);
    const objent* e = find_xmp_obj(d.get());
    return e ? e->num() : -1;
}

TEST(XmpRead, FindMetadataObject)
{
    auto with = [](std::string_view catalog, auto&& more) {
        pdf_builder b;
        b.obj(1, catalog);
        b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
        more(b);
        b.xref_trailer("/Root 1 0 R");
        return b.bytes();
    };
    auto two_streams = [](pdf_builder& b) {
        b.stream(5, "/Type/Metadata", "first");
        b.stream(12, "/Type /Metadata /Subtype /XML", "second");
    };
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R/Metadata 12 0 R>>", two_streams)), 12);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R/Metadata 12 5 R>>", two_streams)), 12);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R/Metadata 40 0 R>>", two_streams)), 5);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R>>", two_streams)), 5);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R/Metadata/None>>", two_streams)), 5);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R>>",
                           [](pdf_builder& b) { b.obj(7, "<</Type/Metadata>>"); })),
              -1);
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R>>",
                           [](pdf_builder& b) { b.stream(7, "/Type/Metadatas", "x"); })),
              -1);
    // Through the catalog any object counts, stream or not.
    EXPECT_EQ(xmp_num(with("<</Type/Catalog/Pages 2 0 R/Metadata 7 0 R>>",
                           [](pdf_builder& b) { b.obj(7, "<</Type/Metadata>>"); })),
              7);
}

std::string
doc_with_metadata(std::string_view dict_entries, std::string_view data, int64_t length = -1)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.stream(3, dict_entries, data, length);
    b.xref_trailer("/Root 1 0 R");
    return b.bytes();
}

std::string
read_xmp(const std::string& bytes, std::string* error = nullptr)
{
    fixture::temp_dir dir;
    std::string path = dir.write("x.pdf", bytes);
    const char* json = folvex_read_xmp(path.c_str());
    if (error) {
        *error = folvex_last_error();
    }
    return json ? json : "(null)";
}

TEST(XmpRead, Report)
{
    std::string body = packet("<dc:title><rdf:Alt><rdf:li>T</rdf:li></rdf:Alt></dc:title>"
                              "<xmp:Rating>5</xmp:Rating>");
    std::string want = report({"T"}, ",\"xmp:Rating\":\"5\"");
    EXPECT_EQ(read_xmp(doc_with_metadata("/Type/Metadata/Subtype/XML", body)), want);
    // Compressed with FlateDecode, also when another filter is named first.
    EXPECT_EQ(
        read_xmp(doc_with_metadata("/Type/Metadata/Filter/FlateDecode", fixture::deflate(body))),
        want);
    EXPECT_EQ(
        read_xmp(doc_with_metadata("/Filter[/ASCIIHexDecode/FlateDecode]", fixture::deflate(body))),
        want);
    // A stream under another filter is scanned as stored.
    EXPECT_EQ(read_xmp(doc_with_metadata("/Filter/ASCII85Decode", body)), want);
    EXPECT_EQ(read_xmp(fixture::simple_pdf()), EMPTY_REPORT);
    EXPECT_EQ(read_xmp(doc_with_metadata("/Type/Metadata", "")), EMPTY_REPORT);
}

TEST(XmpRead, CompressedStreamDamagedAfterSomeBytes)
{
    std::string body = packet("<pdf:Producer>P</pdf:Producer>") + std::string(70000, ' ');
    std::string z = fixture::deflate(body, 0); // stored blocks of 65535 bytes
    // Damage the second stored block's NLEN, well after the property.
    size_t second = 2 + 5 + 65535;
    ASSERT_GT(z.size(), second + 5);
    z[second + 3] ^= 0x55;
    EXPECT_EQ(read_xmp(doc_with_metadata("/Filter/FlateDecode", z)),
              report({"", "", "", "", "", "", "P"}));
}

// Padding makes packets compress far better than 16:1; /Fl is short for
// /FlateDecode. A stream that is cut stays a failure.
TEST(XmpRead, CompressedFilters)
{
    std::string body = packet("<pdf:Producer>P</pdf:Producer><xmp:Rating>5</xmp:Rating>");
    std::string padded = body + std::string(40000, ' ');
    std::string z = fixture::deflate(padded);
    ASSERT_GT(padded.size(), z.size() * 16);
    std::string want = report({"", "", "", "", "", "", "P"}, ",\"xmp:Rating\":\"5\"");
    std::string failed = "(null) failed to decode the XMP stream";
    struct row {
        std::string dict, data, want;
    } rows[] = {
        {"/Type/Metadata/Filter/FlateDecode", z, want},
        {"/Type/Metadata/Filter/Fl", fixture::deflate(body), want},
        {"/Filter[/Fl]", z, want},
        {"/Subtype/XML/Filter /Fl/Type/Metadata", fixture::deflate(body), want},
        {"/Filter/Flx", body, want}, // another name: scanned as stored
        {"/Filter/FlateDecode", z.substr(0, z.size() - 8), failed},
        {"/Filter/Fl", z.substr(0, z.size() / 2), failed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.dict);
        std::string error;
        std::string json = read_xmp(doc_with_metadata(r.dict, r.data), &error);
        EXPECT_EQ(json == "(null)" ? json + " " + error : json, r.want);
    }
}

// The one retry after a block too small for the packet comes out of the
// document's decode budget together with the first block.
TEST(XmpRead, RetryWithinDecodeBudget)
{
    std::string padded = packet("<pdf:Producer>P</pdf:Producer>") + std::string(40000, ' ');
    std::string z = fixture::deflate(padded);
    std::string pdf = doc_with_metadata("/Filter/FlateDecode", z);
    uint64_t first = (z.size() + 64) * 16;
    ASSERT_LT(first, padded.size());
    // The retry's block is what is left of the budget after the first: one
    // byte short of the packet fails, the packet's size is enough.
    uint64_t saved = g_knobs.objstm_budget;
    std::string error;
    g_knobs.objstm_budget = first + padded.size() - 1;
    EXPECT_EQ(read_xmp(pdf, &error), "(null)");
    EXPECT_EQ(error, "failed to decode the XMP stream");
    g_knobs.objstm_budget = first + padded.size();
    EXPECT_EQ(read_xmp(pdf, &error), report({"", "", "", "", "", "", "P"}));
    g_knobs.objstm_budget = first - 1;
    EXPECT_EQ(read_xmp(pdf, &error), "(null)");
    g_knobs.objstm_budget = saved;
}

// A long run of '<' and many properties: each '<' of the run starts a name
// too long to split, and every property keeps its value and its place.
TEST(XmpRead, LongRunsAndManyProperties)
{
    std::string many;
    std::string many_json;
    for (int i = 0; i < 3000; i++) {
        std::string n = std::to_string(i);
        many += "<ns:p" + n + ">v" + n + "</ns:p" + n + ">\n";
        many_json += ",\"ns:p" + n + "\":\"v" + n + "\"";
    }
    std::string lts(20000, '<');
    struct row {
        std::string body, want;
    } rows[] = {
        {lts + "<pdf:Producer>P</pdf:Producer>", report({"", "", "", "", "", "", "P"})},
        {"<dc:subject><rdf:Bag>" + lts + "<rdf:li>a</rdf:li></rdf:Bag></dc:subject>",
         report({"", "", "", "a"})},
        {"<a:b>" + lts + "</a:b>", report({})},
        {lts + "a:b>x</a:b>", report({}, ",\"a:b\":\"x\"")},
        {"<a:b>x" + lts + "</a:b><c:d>y</c:d>",
         report({}, ",\"a:b\":\"x" + lts + "\",\"c:d\":\"y\"")},
        {many, report({}, many_json)},
        // Repeated keys keep their first value; containers join.
        {many + many + "<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>" +
             "<dc:subject><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></dc:subject><ns:p7>late</ns:p7>",
         report({"", "", "", "a,b"}, many_json)},
        // Element content that holds markup before its own end tag.
        {"<a:b>x<c:d>y</c:d>z</a:b>" + many, report({}, ",\"a:b\":\"x<c:d>y</c:d>z\"" + many_json)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body.substr(0, 60));
        EXPECT_EQ(scan_json(packet(r.body)), r.want);
    }
    EXPECT_EQ(read_xmp(doc_with_metadata("/Filter/FlateDecode", fixture::deflate(packet(many)))),
              report({}, many_json));
}

TEST(XmpRead, Errors)
{
    std::string error;
    std::string body = packet("<pdf:Producer>P</pdf:Producer>");
    std::string z = fixture::deflate(body);
    EXPECT_EQ(read_xmp(doc_with_metadata("/Filter/FlateDecode", z.substr(0, z.size() / 2)), &error),
              "(null)");
    EXPECT_EQ(error, "failed to decode the XMP stream");
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.obj(3, "<</Type/Metadata>>");
    b.xref_trailer("/Root 1 0 R");
    EXPECT_EQ(read_xmp(b.bytes(), &error), "(null)");
    EXPECT_EQ(error, "failed to decode the XMP stream");
    EXPECT_EQ(folvex_read_xmp(nullptr), nullptr);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_read_xmp("/nonexistent/x.pdf"), nullptr);
    EXPECT_STREQ(folvex_last_error(), "cannot open /nonexistent/x.pdf");
}

TEST(XmpRead, ReportSlotAfterFailure)
{
    fixture::temp_dir dir;
    std::string good = dir.write("g.pdf", fixture::simple_pdf());
    const char* first = folvex_read_xmp(good.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), EMPTY_REPORT);
    EXPECT_STREQ(folvex_last_error(), "");
    EXPECT_EQ(folvex_read_xmp("/nonexistent"), nullptr);
}

} // namespace
