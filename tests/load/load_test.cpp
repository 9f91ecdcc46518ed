// Loading: errors, version, trailers, the object scan, stream extents,
// filtering, selection, object streams and the page tree.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;

// Loads bytes from a scratch file; returns doc_load_ex's result.
int
load_bytes(const std::string& bytes, doc& d, int allow_encrypted = 0)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", bytes);
    return doc_load_ex(path.c_str(), d, allow_encrypted);
}

// "num gen" of every table entry, in table order.
std::string
table_of(const doc& d)
{
    std::string out;
    for (const objent& e : d.objects) {
        out += (out.empty() ? "" : " ") + std::to_string(e.num()) + (e.in_objstm() ? "c" : "");
    }
    return out;
}

TEST(Load, ErrorsInOrderOfChecks)
{
    fixture::temp_dir dir;
    doc d;
    EXPECT_EQ(doc_load_ex(nullptr, d, 0), -1);
    EXPECT_STREQ(error_text(), "NULL path argument");
    std::string missing = dir.path() + "/missing.pdf";
    EXPECT_EQ(doc_load_ex(missing.c_str(), d, 0), -1);
    EXPECT_EQ(std::string(error_text()), "cannot open " + missing);
    std::string empty = dir.write("empty.pdf", "");
    EXPECT_EQ(doc_load_ex(empty.c_str(), d, 0), -1);
    EXPECT_EQ(std::string(error_text()), "empty input file: " + empty);
    std::string text = dir.write("text.pdf", "just some text, no objects at all\n");
    EXPECT_EQ(doc_load_ex(text.c_str(), d, 0), -1);
    EXPECT_EQ(std::string(error_text()), "no PDF objects found \xE2\x80\x94 not a PDF: " + text);
    EXPECT_EQ(doc_load_ex(dir.path().c_str(), d, 0), -1);
    EXPECT_EQ(std::string(error_text()), "read error on " + dir.path());
}

TEST(Load, VersionHeader)
{
    struct row {
        std::string prefix;
        const char* want;
    } rows[] = {
        {"%PDF-1.7\n", "1.7"},
        {"%PDF-1.10\n", "1.10"},
        {"%PDF-.5\n", ".5"},
        {"%PDF-x\n", ""},
        {"%PDF-2.0\n", "2.0"},
        {"", ""},
        {"garbage%PDF-1.4\n", ""}, // the byte before must not be a letter or digit
        {"-- %PDF-1.4\n", "1.4"},
        {"%PDF-1.2345678901234567890\n", "1.2345678901234"},
        {std::string(1024, ' ') + "%PDF-1.3\n", ""},
        {std::string(1023, ' ') + "%PDF-1.3\n", "1.3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.prefix.substr(0, 30));
        doc d;
        ASSERT_EQ(load_bytes(r.prefix + "1 0 obj\n<</Type/Catalog>>\nendobj\n", d), 0);
        EXPECT_STREQ(d.version, r.want);
    }
}

TEST(Load, ObjectHeaders)
{
    struct row {
        std::string bytes;
        std::string want; // table of numbers
    } rows[] = {
        {"1 0 obj 5 endobj", "1"},
        {"12 0 obj 5 endobj", "12"},
        {" x1 0 obj 5 endobj 2 0 obj 6 endobj", "2"},
        {" -1 0 obj 5 endobj", "1"},
        {" 0 0 obj 5 endobj 3 0 obj 1 endobj", "3"},
        {" 1 0obj 5 endobj 3 0 obj 1 endobj", "3"},
        {" 1\t0\r\nobj 5 endobj", "1"},
        {" 1\x0b"
         "0\x0bobj 5 endobj",
         "1"},                                           // VT counts as a space here
        {" 3 0 obj << /A 1 >> 4 0 obj 7 endobj", "3 4"}, // both end at the one endobj
        {"x 8388607 0 obj 1 endobj 8388608 0 obj 2 endobj", "8388607"},
        {"x 99999999999999999999999999999999999999 0 obj 1 endobj 5 0 obj 2 endobj", "5"},
        // An update glued to "%%EOF"; any other letter still rejects the header.
        {"%%EOF1 0 obj 5 endobj", "1"},
        {"x\n%%EOF12 0 obj 5 endobj", "12"},
        {"%%EOX1 0 obj 5 endobj 2 0 obj 6 endobj", "2"},
        {"%EOF1 0 obj 5 endobj 2 0 obj 6 endobj", "2"},
        {" EOF1 0 obj 5 endobj 2 0 obj 6 endobj", "2"},
        {"%%eof1 0 obj 5 endobj 2 0 obj 6 endobj", "2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        doc d;
        ASSERT_EQ(load_bytes(r.bytes, d), 0) << error_text();
        EXPECT_EQ(table_of(d), r.want);
    }
    doc d;
    EXPECT_EQ(load_bytes("3 0 obj << /A 1 >>", d), -1); // no endobj anywhere
}

TEST(Load, ObjectPositions)
{
    std::string bytes = "%PDF-1.4\n3 0 obj 42 endobj\n4 2 obj <</A 1>> endobj\n";
    doc d;
    ASSERT_EQ(load_bytes(bytes, d), 0);
    const objent* e = find_obj(d, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hdr_pos(), 9);
    EXPECT_EQ(e->dict_pos(), -1);
    EXPECT_EQ(e->endobj_pos(), static_cast<int64_t>(bytes.find("endobj")));
    EXPECT_EQ(e->obj_end(), e->endobj_pos() + 6);
    const objent* f = find_obj(d, 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->gen(), 2);
    EXPECT_EQ(f->dict_pos(), static_cast<int64_t>(bytes.find("<</A")));
    EXPECT_EQ(f->has_stream(), 0);
}

TEST(Load, StreamDataStartAndEnd)
{
    struct row {
        std::string after_kw; // bytes from just after "stream"
        int64_t start_offset; // data_start minus the keyword's end
        int64_t data_len;
    } rows[] =
        {
            {"\r\nabcde\nendstream", 2, 5}, {"\nabcde\nendstream", 1, 5},
            {" \nabcde\nendstream", 2, 5},  {"\rabcde\nendstream", 1, 5},
            {";abcde\nendstream", 1, 5}, // one byte after the keyword is taken as its line end
        };
    for (const row& r : rows) {
        SCOPED_TRACE(r.after_kw);
        std::string head = "1 0 obj\n<</Length 5>>\nstream";
        doc d;
        ASSERT_EQ(load_bytes(head + r.after_kw + "\nendobj\n", d), 0);
        const objent* e = find_obj(d, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->data_start(), static_cast<int64_t>(head.size()) + r.start_offset);
        EXPECT_EQ(e->stream_len(), r.data_len);
    }
}

// A stream's dictionary ends at the ">>" after its last value: one that
// ends in a hexadecimal string is a stream's, and a ">>" in a comment closes
// nothing (it does not make the rest of the line the stream keyword's).
TEST(Load, StreamDictionaryEndsAfterStringsAndComments)
{
    struct row {
        std::string obj; // object 1
        bool stream;
        int64_t dict_close; // of the '>' that closes it, -1 when it does not
    } rows[] = {
        {"<</Length 3/ID <AB>>>stream\nabc\nendstream", true, 19},
        {"<</Length 3/ID<ab>>>\nstream\nabc\nendstream", true, 18},
        {"<</Length 3 % >>\n>>\nstream\nabc\nendstream", true, 17},
        {"<</Length 3/A(>>)>>stream\nabc\nendstream", true, 17},
        {"<</Length 3 % >>stream\n>>", false, 23},
        {"<</Length 3/ID <AB>>", false, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.obj);
        doc d;
        std::string head = "1 0 obj\n";
        ASSERT_EQ(load_bytes(head + r.obj + "\nendobj\n9 0 obj 1 endobj\n", d), 0);
        const objent* e = find_obj(d, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->has_stream(), r.stream);
        if (r.stream) {
            EXPECT_EQ(d.bytes().substr(static_cast<size_t>(e->data_start()),
                                       static_cast<size_t>(e->stream_len())),
                      "abc");
        }
        int64_t from = static_cast<int64_t>(head.size());
        EXPECT_EQ(find_dict_close(d.bytes(), from, d.len),
                  r.dict_close < 0 ? -1 : from + r.dict_close);
    }
}

TEST(Load, StreamLengths)
{
    struct row {
        std::string obj;   // the stream object, number 1
        std::string extra; // further objects
        int64_t want_len;  // -1: the stream is removed
    } rows[] = {
        {"<</Length 10>>\nstream\n0123456789\nendstream", "", 10},
        {"<</Length 9999>>\nstream\n0123456789\r\nendstream", "", 10},
        {"<</Length 3>>\nstream\n0123456789\nendstream", "", 10}, // no endstream after 3 bytes
        {"<</Length 5 0 R>>\nstream\n0123456789\nendstream", "5 0 obj 10 endobj\n", 10},
        {"<</Length 5 0 R>>\nstream\n0123456789\nendstream", "5 0 obj 4 endobj\n", 10},
        // Without a usable length the data ends at "endstream", as long as
        // no other header comes before the object's "endobj".
        {"<</Length 5 0 R>>\nstream\n0123456789\nendstream", "", 10},
        {"<</Length 5 0 R>>\nstream\n0123456789\nendstream",
         "5 0 obj <</Length 1>> stream\nx\nendstream endobj\n", 10},
        {"<</Filter/X>>\nstream\n0123456789\nendobj\n2 0 obj (a) endobj\n3 0 obj <<>> "
         "stream\nx\nendstream",
         "", 10},
        {"<</Filter/X>>\nstream\n0123\n2 0 obj <<>> stream\nx\nendstream", "", -1},
        // Without "endstream" the data ends before "endobj", unless another
        // header comes first.
        {"<</Length 10>>\nstream\n0123456789\r\n", "", 10},
        {"<</Length 3>>\nstream\n0123\n2 0 obj 5", "", -1},
        {"<</Length [ 4 7 ]>>\nstream\n0123456\nendstream", "", 7},
        // Of two definitions of the length object, the first in the file counts.
        {"<</Length 5 0 R>>\nstream\nab endstream cd\nendstream",
         "5 0 obj 15 endobj\n5 0 obj 2 endobj\n", 15},
        {"<</Length 5 0 R>>\nstream\nab endstream cd\nendstream",
         "5 0 obj 2 endobj\n5 0 obj 15 endobj\n", 2},
        {"<</Filter/X>>\nstream\n0123456789\nendstream", "", 10},
        {"<</Length -4 /Length 10>>\nstream\n0123456789\nendstream", "", 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.obj + " | " + r.extra);
        doc d;
        std::string bytes = "1 0 obj\n" + r.obj + "\nendobj\n" + r.extra + "9 0 obj 1 endobj\n";
        ASSERT_EQ(load_bytes(bytes, d), 0);
        const objent* e = find_obj(d, 1);
        if (r.want_len < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stream_len(), r.want_len);
        EXPECT_EQ(e->endobj_pos(), static_cast<int64_t>(bytes.find("endobj")));
    }
}

TEST(Load, HeadersInsideStreamDataAreRemoved)
{
    std::string embedded = "7 0 obj <</Title(inner)>> endobj\n8 0 obj 1 endobj";
    for (int64_t length : {static_cast<int64_t>(embedded.size()), int64_t{9999}}) {
        SCOPED_TRACE(length);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog>>").stream(2, "", embedded, length);
        doc d;
        ASSERT_EQ(load_bytes(b.bytes(), d), 0);
        EXPECT_EQ(table_of(d), "1 2");
    }
}

TEST(Load, SelectionKeepsOneEntryPerNumber)
{
    pdf_builder b;
    b.obj(4, "(first)").obj(1, "<</Type/Catalog>>").obj(4, "(second)");
    b.objstm(20, {{5, "(in stream)"}, {4, "(contained)"}}, false);
    b.objstm(21, {{5, "(later stream)"}}, false);
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(table_of(d), "1 4 5c");
    const objent* four = find_obj(d, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->hdr_pos(), b.offset_of(4)); // the later definition
    const objent* five = find_obj(d, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(std::string(five->body(), static_cast<size_t>(five->body_len())), "(later stream)\n");
    EXPECT_EQ(find_obj(d, 20), nullptr); // containers never stay
    EXPECT_EQ(d.max_num, 5);
}

// Object 5 defined three times, the text of a fourth definition inside a
// stream's data between them.
std::string
three_definitions()
{
    pdf_builder b;
    b.obj(5, "(first)").obj(1, "<</Type/Catalog>>");
    b.stream(2, "", "5 0 obj (inside) endobj");
    b.obj(5, "(second)").obj(3, "<<>>").obj(5, "(third)");
    return b.bytes();
}

TEST(Load, LastDefinitionInTheFileWins)
{
    std::string bytes = three_definitions();
    doc d;
    ASSERT_EQ(load_bytes(bytes, d), 0);
    // Removal keeps the scan order of the rest.
    EXPECT_EQ(table_of(d), "1 2 3 5");
    const objent* five = find_obj(d, 5);
    ASSERT_NE(five, nullptr);
    auto last = static_cast<int64_t>(bytes.rfind("5 0 obj"));
    EXPECT_EQ(five->hdr_pos(), last);

    // Without memory for the ranges the filter tests each header against the
    // current table: the same entries go, the same order stays.
    d.objects.clear();
    scan_objects(d);
    fix_stream_extents(d);
    EXPECT_EQ(table_of(d), "5 1 2 5 5 3 5");
    g_knobs.alloc_fail_countdown = 1;
    filter_objects(d);
    bool hit = g_knobs.alloc_fail_countdown == 0;
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_TRUE(hit);
    EXPECT_EQ(table_of(d), "5 1 2 5 3 5");
    ASSERT_EQ(d.objects.size(), 6u);
    EXPECT_EQ(d.objects[5].hdr_pos(), last);
}

TEST(Load, OutOfMemoryInSelection)
{
    pdf_builder b;
    b.obj(4, "(first)").obj(1, "<</Type/Catalog>>").obj(4, "(second)");
    b.objstm(20, {{5, "(in stream)"}, {4, "(contained)"}}, false);
    b.objstm(21, {{5, "(later stream)"}}, false);
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", b.bytes());
    const std::string failures[] = {"out of memory", "read error on " + path,
                                    "no PDF objects found \xE2\x80\x94 not a PDF: " + path};
    // Fail each checked allocation of the load in turn: no exception leaves
    // it, and it either loads or fails with one of its messages. Without the
    // winners of each number the selection keeps the duplicates.
    bool saw_fallback = false;
    for (long n = 1;; n++) {
        SCOPED_TRACE(n);
        doc d;
        int rc = -1;
        g_knobs.alloc_fail_countdown = n;
        EXPECT_NO_THROW(rc = doc_load_ex(path.c_str(), d, 0));
        bool hit = g_knobs.alloc_fail_countdown == 0;
        g_knobs.alloc_fail_countdown = -1;
        if (!hit) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(table_of(d), "1 4 5c");
            break;
        }
        if (rc != 0) {
            std::string err = error_text();
            EXPECT_TRUE(err == failures[0] || err == failures[1] || err == failures[2]) << err;
            continue;
        }
        EXPECT_EQ(find_obj(d, 20), nullptr);
        EXPECT_EQ(find_obj(d, 21), nullptr);
        saw_fallback = saw_fallback || table_of(d) == "4 1 4 5c 5c";
    }
    EXPECT_TRUE(saw_fallback);
}

TEST(Load, UncompressedObjectStream)
{
    pdf_builder b;
    b.objstm(9,
             {{10, "<</Type/Catalog/Pages 11 0 R>>"},
              {11, "<</Type/Pages/Kids[12 0 R]>>"},
              {12, "<</Type/Page>>"}},
             false);
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(table_of(d), "10c 11c 12c");
    EXPECT_EQ(d.root_num, 10); // found by its /Catalog
    EXPECT_EQ(d.pages_ok, 1);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].num, 12);
}

TEST(Load, ObjectStreamHeaders)
{
    struct row {
        std::string dict; // /Type/ObjStm plus these
        std::string data;
        std::string want;
    } rows[] = {
        {"/N 3/First 15",
         "10 0 11 25 12 40"
         ""
         "",
         ""},
        {"/N 2/First 8", "10 0 x 3(a)(b)", ""}, // a non-number in the header
        {"/N 0/First 4", "10 0(a)", ""},
        {"/N 100001/First 4", "10 0(a)", ""},
        {"/N 1/First 99", "10 0(a)", ""}, // First beyond the data
        {"/N 2/First 8", "10 0 11 3(a)(b)", "10c 11c"},
        {"/N 2/First 8", "10 0 11 90(a)(b)", "10c"}, // 11 starts beyond the data
        {"/N 2/First 8", "10 4 11 0(a)(b)", "11c"},  // a decreasing offset
    };
    // The last object would start beyond the data: it is passed over.
    rows[0].data = "10 0 11 25 12 40" + std::string(24, ' ') + "(x)";
    rows[0].want = "10c 11c";
    for (const row& r : rows) {
        SCOPED_TRACE(r.dict + " " + r.data);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog>>").stream(2, "/Type/ObjStm" + r.dict, r.data);
        doc d;
        ASSERT_EQ(load_bytes(b.bytes(), d), 0);
        std::string table = table_of(d);
        EXPECT_EQ(table, "1" + std::string(r.want.empty() ? "" : " ") + r.want);
    }
}

TEST(Load, ClassicTrailers)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>").obj(2, "<</Title(a)>>").obj(3, "<</Title(b)>>");
    b.xref_trailer("/Root 1 0 R/Info 2 0 R");
    // An incremental update: the last trailer wins.
    b.obj(3, "<</Title(c)>>");
    int64_t x = b.size();
    b.raw("xref\n0 1\n0000000000 65535 f\r\n");
    b.trailer_only("/Prev 1/Root 1 0 R/Info 3 0 R", x);
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(d.trailer_root, 1);
    EXPECT_EQ(d.trailer_info, 3);
    EXPECT_EQ(d.info_num, 3);

    struct row {
        std::string tail;
        int64_t root, info;
    } rows[] = {
        // startxref leads to no section: the last trailer dictionary counts.
        {"trailer<</Root 1 0 R/Info 2 0 R>>startxref\n-5\n", 1, 2},
        {"trailer<</Root 1 0 R>>startxref\n999999\n", 1, -1},
        {"trailer<</Root 1 0 R>>startxref\n", 1, -1},
        {"trailer [/Root 1 0 R]\ntrailer<</Info 2 0 R>>\nstartxref\nX\n", -1, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.tail);
        doc e;
        ASSERT_EQ(load_bytes("1 0 obj <</Type/Catalog>> endobj 2 0 obj <<>> endobj " + r.tail, e),
                  0);
        EXPECT_EQ(e.trailer_root, r.root);
        EXPECT_EQ(e.trailer_info, r.info);
    }
    // Written without spaces; a trailer that is no dictionary is skipped.
    std::string head = "1 0 obj <</Type/Catalog>> endobj 2 0 obj <<>> endobj ";
    std::string tight = head + "xref\ntrailer (x) trailer<</Root 1 0 R/Info 2 0 R>>startxref\n" +
                        std::to_string(head.size()) + "\n%%EOF";
    doc t;
    ASSERT_EQ(load_bytes(tight, t), 0);
    EXPECT_EQ(t.trailer_root, 1);
    EXPECT_EQ(t.trailer_info, 2);
}

TEST(Load, EncryptionFlag)
{
    for (const char* enc : {"/Encrypt 7 0 R", "/Encrypt <</Filter/Standard>>"}) {
        SCOPED_TRACE(enc);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog/Pages 2 0 R>>").obj(2, "<</Type/Pages/Kids[3 0 R]>>");
        b.obj(3, "<</Type/Page>>").obj(4, "<</Title(x)>>");
        b.xref_trailer(std::string("/Root 1 0 R/Info 4 0 R") + enc);
        doc d;
        ASSERT_EQ(load_bytes(b.bytes(), d), -1);
        EXPECT_NE(std::string(error_text()).find("encrypted PDFs are not supported: "),
                  std::string::npos);
        doc e;
        ASSERT_EQ(load_bytes(b.bytes(), e, 1), 0);
        EXPECT_EQ(e.encrypted, 1);
        EXPECT_EQ(e.encrypt_num, enc[9] == '7' ? 7 : -1);
        EXPECT_EQ(e.root_num, -1);
        EXPECT_EQ(e.info_num, 4);
        EXPECT_TRUE(e.pages.empty());
        EXPECT_EQ(e.pages_ok, 0);
    }
}

TEST(Load, CrossReferenceStreams)
{
    // A chain of 40 xref streams linked by /Prev: only the first 32 are read.
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>").obj(2, "<<>>");
    int64_t prev = -1;
    for (int i = 0; i < 40; i++) {
        int64_t at = b.size();
        std::string dict = prev < 0 ? "" : "/Prev " + std::to_string(prev);
        if (i == 0) {
            dict += "/Info 2 0 R"; // oldest section: beyond the 32 read
        }
        if (i == 39) {
            dict += "/Root 1 0 R";
        }
        b.stream(100 + i, "/Type/XRef" + dict, "");
        prev = at;
    }
    b.raw("startxref\n" + std::to_string(prev) + "\n%%EOF\n");
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(d.trailer_root, 1);
    EXPECT_EQ(d.trailer_info, -1);

    // A /Prev that leads to a classic table: its trailer's /Root overwrites.
    pdf_builder c;
    c.obj(1, "<</Type/Catalog>>").obj(2, "<</Type/Catalog>>");
    int64_t x = c.size();
    c.raw("xref\n0 1\n0000000000 65535 f\r\ntrailer<</Root 2 0 R>>\n");
    c.xref_stream(50, "/Root 1 0 R/Prev " + std::to_string(x));
    doc e;
    ASSERT_EQ(load_bytes(c.bytes(), e), 0);
    EXPECT_EQ(e.trailer_root, 2);
}

TEST(Load, CatalogChoice)
{
    struct row {
        std::string bytes;
        int64_t root;
    } rows[] = {
        {"1 0 obj <</X 1>> endobj 2 0 obj <</Type/Catalog>> endobj trailer<</Root 9 0 R>>", 2},
        {"3 0 obj <</X 1>> endobj", 1},
        {"3 0 obj <</X 1>> endobj 4 0 obj <</A/Catalog>> endobj", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        doc d;
        ASSERT_EQ(load_bytes(r.bytes, d), 0);
        EXPECT_EQ(d.root_num, r.root);
        EXPECT_EQ(d.pages_ok, 0);
    }
}

// A document whose page tree is given as objects 1 (catalog) onwards.
doc
load_tree(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R")
{
    pdf_builder b;
    for (size_t i = 0; i < objects.size(); i++) {
        b.obj(static_cast<int64_t>(i) + 1, objects[i]);
    }
    b.xref_trailer(trailer);
    doc d;
    EXPECT_EQ(load_bytes(b.bytes(), d), 0);
    return d;
}

std::string
pages_of(const doc& d)
{
    std::string out = d.pages_ok ? "ok:" : "failed:";
    for (const pageent& p : d.pages) {
        out += " " + std::to_string(p.num) + "/" + std::to_string(p.parent) + "/" +
               std::to_string(p.rotate);
    }
    return out;
}

TEST(Load, PageTree)
{
    const std::string cat = "<</Type/Catalog/Pages 2 0 R>>";
    struct row {
        std::vector<std::string> objects;
        std::string want;
        std::string trailer = "/Root 1 0 R";
    } rows[] = {
        {{cat, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", "<</Type/Page>>", "<</Type/Page>>"},
         "ok: 3/2/0 4/2/0"},
        {{cat, "<</Type/Pages/Rotate 90/Kids[3 0 R 4 0 R]>>", "<</Type/Page>>",
          "<</Type/Page/Rotate 180>>"},
         "ok: 3/2/90 4/2/90"},
        {{cat, "<</Type/Pages/Rotate -90/Kids[3 0 R]>>", "<</Type/Page>>"}, "ok: 3/2/0"},
        {{cat, "<</Type/Pages/Rotate 450/Kids[3 0 R]>>", "<</Type/Page>>"}, "ok: 3/2/90"},
        {{cat, "<</Type/Pages/Rotate 270/Kids[3 0 R]>>", "<</Type/Pages/Rotate -5/Kids[4 0 R]>>",
          "<</Type/Page>>"},
         "ok: 4/3/270"},
        {{"<</X 1>>", "<</Type/Pages/Kids[3 0 R]>>", "<</Type/Page>>"}, "ok: 3/2/0", "/Root 2 0 R"},
        {{"<</Type/Page>>"}, "ok: 1/-1/0"},
        {{cat, "<</Type/Pages/Kids[3 0 R 2 0 R]>>", "<</Type/Page>>"}, "failed: 3/2/0"},
        {{cat, "<</Type/Pages/Kids[3 0 R <</Type/Page>>]>>", "<</Type/Page>>"}, "failed:"},
        {{cat, "<</Type/Pages/Kids[3 0 R 9 0 R]>>", "<</Type/Page>>"}, "failed: 3/2/0"},
        {{cat, "<</Type/Pages/Kids[3 4]>>", "<</Type/Page>>", "<</Type/Page>>"}, "ok: 3/2/0"},
        {{cat, "<</Type/Pages/Kids[3 0 R 4 0 R]>>", "<</Type/Pages/Kids[]>>", "<</Type/Page>>"},
         "ok: 4/2/0"},
        {{cat, "<</Type/Pages/Kids[3 0 R 3 0 R]>>", "<</Type/Page>>"}, "ok: 3/2/0 3/2/0"},
        {{cat, "<</Type/Pages/Kids[3 0 R]>>", "<</Type/Font>>"}, "failed:"},
        {{cat, "<</Type/Pages>>"}, "failed:"},
        {{"<</Type/Catalog>>"}, "failed:"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        doc d = load_tree(r.objects, r.trailer);
        EXPECT_EQ(pages_of(d), r.want);
    }
}

// A catalog, a chain of depth /Pages nodes, and one page at the bottom.
std::vector<std::string>
page_chain(int depth)
{
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>"};
    for (int i = 0; i < depth; i++) {
        objects.push_back("<</Type/Pages/Kids[" + std::to_string(i + 3) + " 0 R]>>");
    }
    objects.push_back("<</Type/Page>>");
    return objects;
}

TEST(Load, DeepPageTreeEndsAsFailedWalk)
{
    doc d = load_tree(page_chain(MAX_PAGE_DEPTH + 10));
    EXPECT_EQ(d.pages_ok, 0);
    doc e = load_tree(page_chain(MAX_PAGE_DEPTH - 1));
    EXPECT_EQ(e.pages_ok, 1);
    EXPECT_EQ(e.pages.size(), 1u);
}

TEST(Load, OutOfMemoryForVisitedFlags)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>").obj(2, "<</Type/Pages/Kids[3 0 R]>>");
    b.obj(3, "<</Type/Page>>").xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", b.bytes());
    // Fail each checked allocation of a load in turn: every outcome is clean
    // (a load, or a failure with its message), and the visited flags of the
    // page walk give "out of memory".
    bool saw_oom = false;
    for (long n = 1;; n++) {
        doc d;
        g_knobs.alloc_fail_countdown = n;
        int rc = doc_load_ex(path.c_str(), d, 0);
        bool hit = g_knobs.alloc_fail_countdown == 0;
        g_knobs.alloc_fail_countdown = -1;
        if (!hit) {
            EXPECT_EQ(rc, 0);
            break;
        }
        if (rc != 0) {
            EXPECT_NE(std::string(error_text()), "");
            saw_oom = saw_oom || std::string(error_text()) == "out of memory";
        }
    }
    EXPECT_TRUE(saw_oom);
}

} // namespace

namespace {

TEST(LoadObjectStreams, CompressedAndRetried)
{
    // 2000 bytes of one object inflate to far more than 8 x stored + 64: the
    // first block is too small and a larger one is tried.
    std::string big = "(" + std::string(200000, 'a') + ")";
    pdf_builder b;
    b.objstm(9, {{10, "<</Type/Catalog/Pages 11 0 R>>"},
                 {11, "<</Type/Pages/Kids[12 0 R]>>"},
                 {12, "<</Type/Page>>"},
                 {13, big}});
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(table_of(d), "10c 11c 12c 13c");
    const objent* e = find_obj(d, 13);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->body(), static_cast<size_t>(e->body_len())), big + "\n");
    EXPECT_EQ(d.pages.size(), 1u);
}

TEST(LoadObjectStreams, DecodeBudgetSkipsWhatWouldPassIt)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>");
    b.objstm(9, {{10, "(" + std::string(100000, 'x') + ")"}});
    b.objstm(19, {{20, "(small)"}});
    uint64_t saved = g_knobs.objstm_budget;
    g_knobs.objstm_budget = 50000; // room for the small stream only
    doc d;
    int rc = load_bytes(b.bytes(), d);
    g_knobs.objstm_budget = saved;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(table_of(d), "1 20c");
    doc all;
    ASSERT_EQ(load_bytes(b.bytes(), all), 0);
    EXPECT_EQ(table_of(all), "1 10c 20c");
}

// A table entry's body as text.
std::string
body_of(const doc& d, int64_t num)
{
    const objent* e = find_obj(d, num);
    return e ? std::string(e->body(), static_cast<size_t>(e->body_len())) : "(missing)";
}

TEST(LoadObjectStreams, KeptBlocksServeLaterLoadsAlike)
{
    // Loads in turn whose streams decode to 4 MB, 8 KB, 4 MB of other
    // bytes, 40 MB and 8 KB: each later load decodes into blocks an earlier
    // one gave back, grows out of them or takes a new one, and reads the
    // same objects as from fresh blocks.
    struct step {
        size_t size;
        char fill;
    };
    const std::vector<step> steps = {
        {4 << 20, 'a'}, {8 << 10, 'b'}, {4 << 20, 'c'}, {40 << 20, 'd'}, {8 << 10, 'e'}};
    constexpr size_t PART = 512 << 10; // objects of a stream stay below 1 MiB each
    objstm_pool_release();
    size_t kept_most = 0;
    for (const step& st : steps) {
        std::vector<std::pair<int64_t, std::string>> objects;
        std::string want;
        for (size_t done = 0; done < st.size; done += PART) {
            std::string text = "(" + std::string(std::min(PART, st.size - done), st.fill) + ")";
            objects.emplace_back(10 + ssize(objects), text);
            want += " " + std::to_string(objects.back().first) + "c";
        }
        pdf_builder b;
        b.obj(1, "<</Type/Catalog>>");
        b.objstm(9, objects);
        {
            doc d;
            ASSERT_EQ(load_bytes(b.bytes(), d), 0);
            EXPECT_EQ(table_of(d), "1" + want);
            for (const auto& [num, text] : objects) {
                EXPECT_TRUE(body_of(d, num) == text + "\n") << st.size << " " << num;
            }
        }
        kept_most = std::max(kept_most, objstm_pool_bytes());
        EXPECT_LE(objstm_pool_bytes(), size_t{16} << 20);
    }
    EXPECT_GE(kept_most, size_t{4} << 20);
    folvex_cleanup();
    EXPECT_EQ(objstm_pool_bytes(), 0u);
}

TEST(LoadObjectStreams, NoBlockIsKeptWhileAllocationsFail)
{
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>");
    b.objstm(9, {{10, "(" + std::string(1 << 19, 'a') + ")"},
                 {11, "(" + std::string(1 << 19, 'b') + ")"}});
    objstm_pool_release();
    g_knobs.alloc_fail_countdown = 1000000;
    {
        doc d;
        EXPECT_EQ(load_bytes(b.bytes(), d), 0);
    }
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_EQ(objstm_pool_bytes(), 0u);
}

TEST(LoadObjectStreams, TruncatedStreamIsSkipped)
{
    std::string data = "10 0 (" + std::string(5000, 'q') + ")";
    std::string z = fixture::deflate(data);
    z.resize(z.size() / 2);
    pdf_builder b;
    b.obj(1, "<</Type/Catalog>>").stream(9, "/Type/ObjStm/N 1/First 5/Filter/FlateDecode", z);
    doc d;
    ASSERT_EQ(load_bytes(b.bytes(), d), 0);
    EXPECT_EQ(table_of(d), "1");
}

} // namespace
