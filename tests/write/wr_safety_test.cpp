// Writes that can be trusted: no value a writer copies or sets turns into
// objects of the written file, a non-dictionary Info is not a reason to keep
// the old title, objects are written whole, a load that lost objects is not
// written, a file without a catalog is refused, and the xref table stays
// short however far apart the object numbers lie.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "write/write.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using fixture::pdf_builder;

// The title that closes its string and dictionary in a naive writer and
// adds a catalog with a JavaScript action and the action itself.
constexpr const char* INJECTED_TITLE =
    "Quarterly report) >> endobj 1 0 obj << /Type /Catalog /Pages 2 0 R /OpenAction 9 0 R >> "
    "endobj 9 0 obj << /S /JavaScript /JS (app.alert(1)) >> endobj 8 0 obj << /T (";

struct writer {
    const char* name;
    std::function<int(const char* in, const char* out)> run;
};

const std::vector<writer>&
writers()
{
    static const std::vector<writer> all = {
        {"write",
         [](const char* in, const char* out) { return folvex_write(in, out, "N", 0, 0, 0); }},
        {"clear", [](const char* in, const char* out) { return folvex_clear(in, out); }},
        {"write_xmp",
         [](const char* in, const char* out) {
             return folvex_write_xmp(in, out, "{\"dc:title\":\"N\"}");
         }},
        {"clear_xmp", [](const char* in, const char* out) { return folvex_clear_xmp(in, out); }},
        {"write_full",
         [](const char* in, const char* out) {
             return folvex_write_full(in, out, "{\"title\":\"N\"}");
         }},
    };
    return all;
}

// The object numbers a load of path finds; empty when it does not load.
std::set<int64_t>
object_numbers(const std::string& path)
{
    doc d;
    std::set<int64_t> nums;
    if (doc_load_ex(path.c_str(), d, 0) == 0) {
        for (const objent& e : d.objects) {
            nums.insert(e.num());
        }
    }
    return nums;
}

// A builder holding the catalog 1 and its empty page tree 2.
pdf_builder
catalog_and_pages()
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    return b;
}

std::string
hex_of(std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string s = "<";
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        s += HEX[u >> 4];
        s += HEX[u & 15];
    }
    return s + ">";
}

std::string
defused(std::string_view text)
{
    buf b;
    append_defused(b, text);
    return std::string(b.view());
}

TEST(WriteSafety, DefusedValues)
{
    struct row {
        std::string in;
        std::string want;
    } rows[] = {
        {"", ""},
        {"(plain)", "(plain)"},
        {"(an objective)", hex_of("an objective")},
        {"(startxref)", hex_of("startxref")},
        {"(endstream)", hex_of("endstream")},
        {"(trailer)", hex_of("trailer")},
        {"(OBJ Stream)", "(OBJ Stream)"},
        // Nested parentheses and escapes: the bytes as they decode.
        {"(a (obj) b)", hex_of("a (obj) b")},
        {"(\\(obj\\))", hex_of("(obj)")},
        {"(ob\\\nj)", hex_of("obj")},
        {"(o\\142j)", hex_of("obj")},
        // Written as it stands this holds the word; it decodes to TAB "railer".
        {"(\\trailer)", hex_of("\trailer")},
        {"[(a) (1 0 obj) /N 1 0 R]", "[(a) " + hex_of("1 0 obj") + " /N 1 0 R]"},
        {"<</A (x) % 7 0 obj <<>> endobj\n/B 2>>", "<</A (x)  \n/B 2>>"},
        {"% only a comment", " "},
        {"1 %c\r2", "1  \r2"},
        // Hexadecimal strings are copied; one with bytes that are neither
        // hex digits nor white space is written again from its digits.
        {"<6F626A>", "<6F626A>"},
        {"<6F 62\n6A>", "<6F 62\n6A>"},
        {"<4%(1>(obj)", "<41>" + hex_of("obj")},
        {"<31 30 obj>", "<3130B0>"},
        // A bare structure word, which no value holds, becomes null; names
        // are names.
        {"[1 0 obj]", "[1 0 null]"},
        {"<<>> stream x endstream", "<<>> null x null"},
        {"1 0 R endobj 2 0 obj", "1 0 R null 2 0 null"},
        {"/obj /stream xref trailer startxref", "/obj /stream null null null"},
        {"objects streams", "objects streams"},
        {"<<(obj)>>", "<<" + hex_of("obj") + ">>"},
        // An unclosed string runs to the end of the text.
        {"(unclosed obj", hex_of("unclosed obj")},
        {"(unclosed", "(unclosed"},
        {"/objective 1", "/objective 1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(defused(r.in), r.want);
    }
}

TEST(WriteSafety, NewValuesHoldingKeywordsAreHex)
{
    struct row {
        std::string text;
        std::string want;
    } rows[] = {
        {"Quarterly report", "(Quarterly report)"},
        {"objective", hex_of("objective")},
        {"a (b) xref", hex_of("a (b) xref")},
        {"trailer\x01", hex_of("trailer\x01")},
        {"Caf\xC3\xA9 obj", "<FEFF00430061006600E90020006F0062006A>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        buf b;
        pdf_escape_literal(b, r.text);
        EXPECT_EQ(b.view(), r.want);
    }
}

// Set with a title built to add objects, then clear the result: neither
// file holds an object the input did not have besides the new Info
// dictionary, and the title reads back exactly.
TEST(WriteSafety, InjectedTitleAddsNoObject)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", fixture::simple_pdf(1));
    std::string s1 = dir.path() + "/s1.pdf";
    std::string s2 = dir.path() + "/s2.pdf";
    std::set<int64_t> before = object_numbers(in);
    ASSERT_EQ(before, (std::set<int64_t>{1, 2, 3}));
    for (const std::string& title : std::vector<std::string>{
             INJECTED_TITLE, "The objective", "streams", "see startxref", "trailer park"}) {
        SCOPED_TRACE(title);
        ASSERT_EQ(folvex_write(in.c_str(), s1.c_str(), title.c_str(), "obj", 0, 0), 1)
            << folvex_last_error();
        std::string bytes = fixture::read_file(s1);
        EXPECT_NE(bytes.find("/Title " + hex_of(title) + " /Author " + hex_of("obj")),
                  std::string::npos);
        EXPECT_EQ(object_numbers(s1), (std::set<int64_t>{1, 2, 3, 4}));
        EXPECT_EQ(wr::json_field(folvex_read(s1.c_str()), "title"), title);
        ASSERT_EQ(folvex_clear(s1.c_str(), s2.c_str()), 1) << folvex_last_error();
        EXPECT_EQ(object_numbers(s2), before);
        EXPECT_EQ(fixture::read_file(s2).find("JavaScript"), std::string::npos);
    }
}

// An Info dictionary whose old values hold the words: carried over, each
// literal string holding one becomes hex, a comment a space, and the twice
// written file has no new object.
TEST(WriteSafety, CarriedValuesAreDefused)
{
    wr::fixed_clock clock;
    pdf_builder b = catalog_and_pages();
    b.objstm(5, {{4, "<</Title(old 1 0 obj <</Type/Catalog>> endobj)/Producer(P)"
                     "/Custom[(x) % 8 0 obj\n(9 0 obj (y) endobj)]>>"}});
    b.xref_trailer("/Root 1 0 R/Info 4 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string s1 = dir.path() + "/s1.pdf";
    std::string s2 = dir.path() + "/s2.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), s1.c_str(), 0, "Ann", 0, 0), 1) << folvex_last_error();
    std::string info = "<< /Title" + hex_of("old 1 0 obj <</Type/Catalog>> endobj") +
                       " /Author (Ann) /Producer(P) /CreationDate (" + wr::FIXED_PDF_DATE +
                       ") /ModDate (" + wr::FIXED_PDF_DATE + ") /Custom[(x)  \n" +
                       hex_of("9 0 obj (y) endobj") + "]>>";
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(4, info + "\nendobj\n")
                           .finish(5, "/Root 1 0 R/Info 4 0 R");
    EXPECT_EQ(wr::mask_id(fixture::read_file(s1)), want);
    EXPECT_EQ(wr::json_field(folvex_read(s1.c_str()), "title"),
              "old 1 0 obj <</Type/Catalog>> endobj");
    EXPECT_EQ(object_numbers(s1), (std::set<int64_t>{1, 2, 4}));
    ASSERT_EQ(folvex_write(s1.c_str(), s2.c_str(), "T", 0, 0, 0), 1) << folvex_last_error();
    EXPECT_EQ(object_numbers(s2), (std::set<int64_t>{1, 2, 4}));
}

// Objects of an object stream written plainly: strings that hold the words
// become hex and comments spaces, so the clear of a crafted file is the
// same document, and so is the clear of that.
TEST(WriteSafety, ContainedObjectsAddNoObject)
{
    pdf_builder b;
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.objstm(7, {{1, "<</Type/Catalog/Pages 2 0 R/Names(x 1 0 obj <</Type/Catalog/Pages 2 0 R"
                     "/OpenAction 9 0 R>> endobj 9 0 obj <</S/JavaScript/JS(app.alert\\(1\\))>> "
                     "endobj)>>"},
                 {3, "[1 2] % 8 0 obj <</Evil true>> endobj"},
                 {4, "(plain)"}});
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string s1 = dir.path() + "/s1.pdf";
    std::string s2 = dir.path() + "/s2.pdf";
    ASSERT_EQ(object_numbers(in), (std::set<int64_t>{1, 2, 3, 4}));
    ASSERT_EQ(folvex_clear(in.c_str(), s1.c_str()), 1) << folvex_last_error();
    std::string names = hex_of("x 1 0 obj <</Type/Catalog/Pages 2 0 R/OpenAction 9 0 R>> endobj 9 "
                               "0 obj <</S/JavaScript/JS(app.alert(1))>> endobj");
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R/Names" + names + ">>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(3, "[1 2]  \nendobj\n")
                           .object(4, "(plain)\nendobj\n")
                           .finish(5, "/Root 1 0 R");
    EXPECT_EQ(wr::mask_id(fixture::read_file(s1)), want);
    EXPECT_EQ(object_numbers(s1), (std::set<int64_t>{1, 2, 3, 4}));
    ASSERT_EQ(folvex_clear(s1.c_str(), s2.c_str()), 1) << folvex_last_error();
    EXPECT_EQ(wr::mask_id(fixture::read_file(s2)), want);
}

// A header inside a stream's dictionary (here in a string) starts an
// object of the scan whose value runs on into the stream's data: copied as
// it stands, the data would be a plain object's text in the new file, and
// the header hidden in them an object. Such an object is written as null.
TEST(WriteSafety, ObjectsInsideAStreamDictionaryDoNotCarryItsData)
{
    std::string data = "99 0 obj <</Evil true>> endobj";
    pdf_builder b = catalog_and_pages();
    b.stream(5, "/Note(7 0 obj)", data);
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    ASSERT_EQ(object_numbers(in), (std::set<int64_t>{1, 2, 5, 7}));
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        std::string once = dir.path() + "/once.pdf";
        std::string twice = dir.path() + "/twice.pdf";
        ASSERT_EQ(w.run(in.c_str(), once.c_str()), 1) << folvex_last_error();
        ASSERT_EQ(w.run(once.c_str(), twice.c_str()), 1) << folvex_last_error();
        for (const std::string& out : {once, twice}) {
            std::set<int64_t> nums = object_numbers(out);
            EXPECT_EQ(nums.count(99), 0u) << out;
            std::string bytes = fixture::read_file(out);
            EXPECT_NE(bytes.find("7 0 obj\nnull\nendobj\n"), std::string::npos) << out;
            EXPECT_EQ(bytes.find(data), bytes.rfind(data)) << "the data are written once";
        }
    }
}

// The page tree's dictionary does not close before its "endobj"; in the
// input the ">>" of the Info object 4 (no dictionary itself) closes it, so
// it is no stream. Dropped or rewritten, that Info no longer closes it, and
// copied as it stands the dictionary would run on to the ">>" before the
// "stream" of object 30 and read as an object stream holding object 20.
// Written closed where it ended, it reads as it did.
TEST(WriteSafety, UnclosedDictionariesAreClosedWhereTheyEnd)
{
    struct row {
        const char* pages;   // the value of object 2
        const char* written; // how the writers put it out
    };
    const row rows[] = {
        {"<</Type/Pages/Kids[3 0 R]/Count 1/X <</A 1>>",
         "<</Type/Pages/Kids[3 0 R]/Count 1/X <</A 1>>\n\n>>\nendobj\n"},
        {"<</Type/Pages/Kids[3 0 R]/Count 1/T (a(b",
         "<</Type/Pages/Kids[3 0 R]/Count 1/T (a(b\n))\n>>\nendobj\n"},
        {"<</Type/Pages/Kids[3 0 R]/Count 1/T (a\\",
         "<</Type/Pages/Kids[3 0 R]/Count 1/T (a\\\n)\n>>\nendobj\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pages);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.obj(2, r.pages);
        b.obj(3, "<</Type/Page/Parent 2 0 R>>");
        b.obj(4, "<*/Title(T)>>");
        b.obj(30, "<|/Type/ObjStm/N 1/First 5/Length 13>>\nstream\n20 0 (hidden)\nendstream");
        b.xref_trailer("/Root 1 0 R/Info 4 0 R");
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", b.bytes());
        ASSERT_EQ(object_numbers(in), (std::set<int64_t>{1, 2, 3, 4, 30}));
        for (const writer& w : writers()) {
            SCOPED_TRACE(w.name);
            std::string out = dir.path() + "/out.pdf";
            ASSERT_EQ(w.run(in.c_str(), out.c_str()), 1) << folvex_last_error();
            std::set<int64_t> nums = object_numbers(out);
            EXPECT_EQ(nums.count(20), 0u);
            EXPECT_EQ(nums.count(2), 1u);
            EXPECT_NE(fixture::read_file(out).find(std::string("2 0 obj\n") + r.written),
                      std::string::npos);
        }
    }
}

// /Info naming a stream, a number, a hex string or an array: set and
// set-all write a new Info dictionary and the old object stays.
TEST(WriteSafety, InfoThatIsNoDictionaryGetsANewOne)
{
    wr::fixed_clock clock;
    const std::string dict = "<< /Title (New) /CreationDate (" + std::string(wr::FIXED_PDF_DATE) +
                             ") /ModDate (" + wr::FIXED_PDF_DATE + ")>>\nendobj\n";
    struct row {
        const char* what;
        std::string object; // object 3 as written, after its header line
        std::function<void(pdf_builder&)> add;
    } rows[] = {
        {"stream", "<</Title(Old)/Length 4>>\nstream\ndata\nendstream\nendobj\n",
         [](pdf_builder& b) { b.stream(3, "/Title(Old)", "data"); }},
        {"number", "42\nendobj\n", [](pdf_builder& b) { b.obj(3, "42"); }},
        {"hex string", "<4F6C64>\nendobj\n", [](pdf_builder& b) { b.obj(3, "<4F6C64>"); }},
        {"array", "[/Title(Old)]\nendobj\n", [](pdf_builder& b) { b.obj(3, "[/Title(Old)]"); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pdf_builder b = catalog_and_pages();
        r.add(b);
        b.xref_trailer("/Root 1 0 R/Info 3 0 R");
        std::string want = wr::layout()
                               .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                               .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                               .object(3, r.object)
                               .object(4, dict)
                               .finish(5, "/Root 1 0 R/Info 4 0 R");
        wr::write_result w = wr::run_writer(b.bytes(), [](const char* in, const char* out) {
            return folvex_write(in, out, "New", 0, 0, 0);
        });
        EXPECT_EQ(w.rc, 1) << w.error;
        EXPECT_EQ(w.out, want);
        w = wr::run_writer(b.bytes(), [](const char* in, const char* out) {
            int rc = folvex_write_full(in, out, "{\"title\":\"New\"}");
            return rc == 1 ? wr::json_field(folvex_read(out), "title") == "New" : -1;
        });
        EXPECT_EQ(w.rc, 1) << w.error;
    }
}

// Every allocation of a write failing in turn: the write gives the bytes
// it gives without failures or fails with the target untouched; it never
// writes an object cut or empty.
TEST(WriteSafety, FailedAllocationsNeverWriteACutObject)
{
    std::string big = "<</Type/Annot/Contents<" + std::string(3 << 20, 'A') + ">>>";
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0/Annots[3 0 R]>>");
    b.obj(3, big);
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.write("out.pdf", "OLD\n");
    doc d;
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0);
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0/Annots[3 0 R]>>\nendobj\n")
                           .object(3, big + "\nendobj\n")
                           .finish(4, "/Root 1 0 R");
    // Copied from the input, the big object takes no allocation; built in
    // memory, it takes several as the buffer grows.
    for (int path : {0, 2}) {
        SCOPED_TRACE(path);
        g_knobs.write_path = path;
        int failed = 0;
        for (long k = 1; k <= 24; k++) {
            SCOPED_TRACE(k);
            g_knobs.alloc_fail_countdown = k;
            bool ok = doc_write(d, out.c_str(), {.info = info_mode::remove});
            g_knobs.alloc_fail_countdown = -1;
            if (ok) {
                EXPECT_EQ(wr::mask_id(fixture::read_file(out)), want);
                dir.write("out.pdf", "OLD\n");
                continue;
            }
            failed++;
            EXPECT_STREQ(error_text(), "out of memory");
            EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
        }
        EXPECT_GT(failed, path == 0 ? 0 : 1);
    }
    g_knobs.write_path = 0;
}

// A 280 MiB object is written whole. Heavy (about a gigabyte of memory and
// as much disk traffic): run with FOLVEX_HEAVY_TESTS=1.
TEST(WriteSafety, HugeObjectIsWrittenWhole)
{
    if (!std::getenv("FOLVEX_HEAVY_TESTS")) {
        GTEST_SKIP() << "set FOLVEX_HEAVY_TESTS=1 to write a 280 MiB object";
    }
    const size_t size = size_t{280} << 20;
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0/Annots[3 0 R]>>");
    b.obj(3, "<</Type/Annot/Contents<" + std::string(size, '4') + ">>>");
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "T", 0, 0, 0), 1) << folvex_last_error();
    std::string bytes = fixture::read_file(out);
    std::string head = "3 0 obj\n<</Type/Annot/Contents<";
    size_t at = bytes.find(head);
    ASSERT_NE(at, std::string::npos);
    size_t data = at + head.size();
    EXPECT_EQ(bytes.find_first_not_of('4', data), data + size);
    EXPECT_EQ(bytes.compare(data + size, 12, ">>>\nendobj\n4"), 0);
}

// A one-page file of n objects beyond the catalog, pages and page.
std::string
many_objects(int n)
{
    std::string s = fixture::simple_pdf(1);
    s.resize(s.rfind("\nxref\n") + 1);
    for (int i = 0; i < n; i++) {
        s += std::to_string(i + 4) + " 0 obj\n[" + std::to_string(i) + "]\nendobj\n";
    }
    return s + "trailer\n<</Root 1 0 R>>\n";
}

// Each allocation of the load failing in turn: a load that lost objects is
// written by no writer ("out of memory", the target untouched); any other
// load keeps every object.
TEST(WriteSafety, LoadThatLostObjectsIsNotWritten)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", many_objects(300));
    std::string out = dir.write("out.pdf", "OLD\n");
    int lost = 0;
    for (long k = 1; k <= 40; k++) {
        SCOPED_TRACE(k);
        doc d;
        g_knobs.alloc_fail_countdown = k;
        int rc = doc_load_ex(in.c_str(), d, 0);
        g_knobs.alloc_fail_countdown = -1;
        if (rc != 0) {
            continue;
        }
        if (!d.objects_lost) {
            EXPECT_EQ(d.objects.size(), 303u);
            continue;
        }
        lost++;
        EXPECT_LT(d.objects.size(), 303u);
        EXPECT_FALSE(doc_write(d, out.c_str(), {.values = {"T"}}));
        EXPECT_STREQ(error_text(), "out of memory");
        EXPECT_FALSE(doc_write(d, out.c_str(), {.info = info_mode::remove}));
        EXPECT_STREQ(error_text(), "out of memory");
        EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
    }
    EXPECT_GT(lost, 3);
}

// Through the exports: every writer, every allocation failing in turn,
// gives its usual bytes or fails with the target untouched.
TEST(WriteSafety, WritersUnderFailedAllocations)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", many_objects(100));
    std::string out = dir.path() + "/out.pdf";
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(w.run(in.c_str(), out.c_str()), 1) << folvex_last_error();
        std::string want = wr::mask_id(fixture::read_file(out));
        int oom = 0;
        for (long k = 1; k <= 30; k++) {
            SCOPED_TRACE(k);
            dir.write("out.pdf", "OLD\n");
            g_knobs.alloc_fail_countdown = k;
            int rc = w.run(in.c_str(), out.c_str());
            g_knobs.alloc_fail_countdown = -1;
            if (rc == 1) {
                EXPECT_EQ(wr::mask_id(fixture::read_file(out)), want);
                continue;
            }
            oom += std::string(folvex_last_error()) == "out of memory" ? 1 : 0;
            EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
        }
        EXPECT_GT(oom, 0);
    }
}

// The page check reads the new file back: an allocation that fails there
// fails the write with "out of memory", never with a page count it could
// not read, and the target stays as it was. Every allocation from the
// write's start on fails in turn, until one that the write never reaches.
TEST(WriteSafety, FailedAllocationInThePageCheckIsOutOfMemory)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", many_objects(20));
    std::string out = dir.path() + "/out.pdf";
    doc d;
    ASSERT_EQ(doc_load_ex(in.c_str(), d, 0), 0);
    ASSERT_EQ(d.pages.size(), 1u);
    int failed = 0;
    long k = 1;
    for (; k <= 400; k++) {
        SCOPED_TRACE(k);
        dir.write("out.pdf", "OLD\n");
        g_knobs.alloc_fail_countdown = k;
        bool ok = doc_write(d, out.c_str(), {.info = info_mode::remove});
        bool reached = g_knobs.alloc_fail_countdown == 0;
        g_knobs.alloc_fail_countdown = -1;
        if (!reached) {
            ASSERT_TRUE(ok) << error_text();
            break;
        }
        if (ok) {
            continue;
        }
        failed++;
        EXPECT_STREQ(error_text(), "out of memory");
        EXPECT_EQ(fixture::read_file(out), "OLD\n");
    }
    EXPECT_LT(k, 400);
    EXPECT_GT(failed, 3);
}

// Object streams skipped for the decode budget: every writer fails, the
// reports still read.
TEST(WriteSafety, ObjectStreamsOverTheBudgetAreNotWritten)
{
    pdf_builder b = catalog_and_pages();
    b.objstm(5, {{3, "<</Title(in the stream)>>"}, {4, "[1 2 3]"}});
    b.xref_trailer("/Root 1 0 R/Info 3 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.write("out.pdf", "OLD\n");
    uint64_t budget = g_knobs.objstm_budget;
    g_knobs.objstm_budget = 16;
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.run(in.c_str(), out.c_str()), 0);
        EXPECT_STREQ(folvex_last_error(), "out of memory");
        EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
    }
    EXPECT_NE(folvex_read(in.c_str()), nullptr);
    EXPECT_NE(folvex_analyze(in.c_str()), nullptr);
    g_knobs.objstm_budget = budget;
    EXPECT_EQ(folvex_write(in.c_str(), out.c_str(), "T", 0, 0, 0), 1);
}

// The first lines of /proc/self/status give the address space in use.
long
address_space_kib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmSize: %ld", &kib) == 1) {
            break;
        }
    }
    if (f) {
        std::fclose(f);
    }
    return kib;
}

// "rc error" of folvex_write run in a child whose address space may grow
// by extra_mib beyond what it uses at the start.
std::string
write_in_small_space(const std::string& in, const std::string& out, long extra_mib)
{
    return wr::in_child([&] {
        auto limit = static_cast<rlim_t>(address_space_kib() + extra_mib * 1024) * 1024;
        rlimit lim{limit, limit};
        setrlimit(RLIMIT_AS, &lim);
        int rc = folvex_write(in.c_str(), out.c_str(), "T", 0, 0, 0);
        return std::to_string(rc) + " " + folvex_last_error();
    });
}

// Under a real memory limit the object table stops growing: the write
// then fails, or it writes every object.
TEST(WriteSafety, MemoryLimitNeverWritesPartOfTheObjects)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
#endif
    const int n = 300000;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", many_objects(n));
    std::string out = dir.write("out.pdf", "OLD\n");
    int oom = 0;
    for (long extra : {32L, 64L, 512L}) {
        SCOPED_TRACE(extra);
        std::string got = write_in_small_space(in, out, extra);
        if (got == "1 ") {
            doc d;
            ASSERT_EQ(doc_load_ex(out.c_str(), d, 0), 0);
            EXPECT_EQ(d.objects.size(), static_cast<size_t>(n + 4));
            dir.write("out.pdf", "OLD\n");
            continue;
        }
        EXPECT_TRUE(got == "0 out of memory" || got == "0 read error on " + in) << got;
        oom += got == "0 out of memory" ? 1 : 0;
        EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
    }
    EXPECT_GT(oom, 0);
}

// No object of the file is a catalog, or the only one is an object stream:
// each writer fails, naming the input, and writes nothing.
TEST(WriteSafety, NoCatalogIsRefused)
{
    pdf_builder none;
    none.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    none.obj(3, "<</Title(T)>>");
    none.xref_trailer("/Info 3 0 R");
    pdf_builder missing;
    missing.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    missing.xref_trailer("/Root 7 0 R");
    pdf_builder container;
    container.objstm(1, {{2, "(a)"}});
    container.xref_trailer("");
    for (const auto& [what, bytes] :
         {std::pair{"no catalog", none.bytes()}, std::pair{"/Root names nothing", missing.bytes()},
          std::pair{"object 1 a container", container.bytes()}}) {
        for (const writer& w : writers()) {
            SCOPED_TRACE(std::string(what) + " " + w.name);
            fixture::temp_dir dir;
            std::string in = dir.write("in.pdf", bytes);
            std::string out = dir.write("out.pdf", "OLD\n");
            EXPECT_EQ(w.run(in.c_str(), out.c_str()), 0);
            EXPECT_EQ(std::string(folvex_last_error()), "no document catalog in " + in);
            EXPECT_EQ(wr::mask_id(fixture::read_file(out)), "OLD\n");
        }
    }
    // A /Root that names nothing while a catalog exists: that one is written.
    pdf_builder found = catalog_and_pages();
    found.xref_trailer("/Root 7 0 R");
    wr::write_result r = wr::run_writer(
        found.bytes(), [](const char* in, const char* out) { return folvex_clear(in, out); });
    EXPECT_EQ(r.rc, 1) << r.error;
    EXPECT_NE(r.out.find("/Root 1 0 R"), std::string::npos);
}

// Objects numbered 1, 2 and far: up to 1,024 unused numbers stay free
// entries of one subsection, more start a new one.
TEST(WriteSafety, XrefSubsectionsAfterLongGaps)
{
    auto input = [](int64_t far) {
        pdf_builder b = catalog_and_pages();
        b.obj(far, "(far)");
        b.trailer_only("/Root 1 0 R", 0);
        return b.bytes();
    };
    std::string objects = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
                          "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                          "2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
    auto far_object = [](int64_t far) { return std::to_string(far) + " 0 obj\n(far)\nendobj\n"; };
    auto clear = [](const char* in, const char* out) { return folvex_clear(in, out); };
    // A gap of exactly 1,024: the one subsection of old.
    std::string want = wr::layout()
                           .object(1, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n")
                           .object(2, "<</Type/Pages/Kids[]/Count 0>>\nendobj\n")
                           .object(1027, "(far)\nendobj\n")
                           .finish(1028, "/Root 1 0 R");
    EXPECT_EQ(wr::run_writer(input(1027), clear).out, want);
    // 1,025 unused numbers: two subsections.
    std::string body = objects + far_object(1028);
    std::string split = body + "xref\n0 3\n" + wr::xref_line(0, 65535, false) + wr::xref_line(15) +
                        wr::xref_line(60) + "1028 1\n" + wr::xref_line(106) +
                        "trailer\n<</Size 1029/Root 1 0 R" + wr::MASKED_ID + ">>\nstartxref " +
                        std::to_string(body.size()) + "\n%%EOF\n";
    EXPECT_EQ(wr::run_writer(input(1028), clear).out, split);
    // The highest number there is: the table stays short.
    body = objects + far_object(MAX_OBJ_NUM);
    split = body + "xref\n0 3\n" + wr::xref_line(0, 65535, false) + wr::xref_line(15) +
            wr::xref_line(60) + "8388607 1\n" + wr::xref_line(106) +
            "trailer\n<</Size 8388608/Root 1 0 R" + wr::MASKED_ID + ">>\nstartxref " +
            std::to_string(body.size()) + "\n%%EOF\n";
    EXPECT_EQ(wr::run_writer(input(MAX_OBJ_NUM), clear).out, split);
}

// Readers accept the split tables: qpdf checks files with gaps before,
// between and after the objects, written by every writer.
TEST(WriteSafety, QpdfChecksSplitTables)
{
    if (!fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    pdf_builder between;
    between.obj(1, "<</Type/Catalog/Pages 5000 0 R>>");
    between.obj(5000, "<</Type/Pages/Kids[8388606 0 R]/Count 1>>");
    between.obj(8388606, "<</Type/Page/Parent 5000 0 R/MediaBox[0 0 612 792]>>");
    between.obj(8388607, "<</Title(far Info)>>");
    between.trailer_only("/Root 1 0 R/Info 8388607 0 R", 0);
    pdf_builder before;
    before.obj(3000, "<</Type/Catalog/Pages 3001 0 R>>");
    before.obj(3001, "<</Type/Pages/Kids[3002 0 R]/Count 1>>");
    before.obj(3002, "<</Type/Page/Parent 3001 0 R/MediaBox[0 0 612 792]>>");
    before.trailer_only("/Root 3000 0 R", 0);
    for (const std::string& bytes : {between.bytes(), before.bytes()}) {
        for (const writer& w : writers()) {
            SCOPED_TRACE(w.name);
            wr::write_result r = wr::run_writer(bytes, [&](const char* in, const char* out) {
                int rc = w.run(in, out);
                std::string cmd = "qpdf --check '" + std::string(out) + "' >/dev/null 2>&1";
                return rc == 1 && fixture::run_command(cmd) == 0 ? 1 : 0;
            });
            EXPECT_EQ(r.rc, 1) << r.error;
            EXPECT_LT(r.out.size(), 4000u);
        }
    }
}

} // namespace
