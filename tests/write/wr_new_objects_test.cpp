// Crafted files through every writer: a written file holds no object whose
// number the input's load (its scan and its object streams) did not give,
// besides the new Info dictionary and XMP stream. Each file hides object
// 27 (or 9, or 8) where a rewrite could bring it to light: in stream data
// whose /Length a reload could read otherwise, behind a body that runs over
// a dropped stream, in a string or a stream dictionary as the header of an
// object the newest section deleted, between a number and a cut entry, and
// in an object-stream value where a scan reads "obj" in a longer word.
#include "crypt/crypt.h"
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"
#include "support/wr_support.h"
#include "xmp/xmp.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using fixture::pdf_builder;

// What the load of a file gives: its object numbers and the numbers of its
// Info dictionary and XMP stream (-1 for none); loads is false when it does
// not load.
struct load_numbers {
    bool loads = false;
    std::set<int64_t> nums;
    int64_t info = -1;
    int64_t xmp = -1;
};

load_numbers
numbers_of(const std::string& path)
{
    load_numbers n;
    doc d;
    n.loads = doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) == 0;
    if (!n.loads) {
        return n;
    }
    for (const objent& e : d.objects) {
        n.nums.insert(e.num());
    }
    n.info = d.info_num;
    const objent* x = find_xmp_obj(d);
    n.xmp = x ? x->num() : -1;
    return n;
}

// The numbers of the written file at out that the input's load did not
// give, other than the file's own Info dictionary and XMP stream; {-1} when
// the file does not load.
std::vector<int64_t>
added_numbers(const load_numbers& in, const std::string& out)
{
    load_numbers o = numbers_of(out);
    if (!o.loads) {
        return {-1};
    }
    std::vector<int64_t> added;
    for (int64_t n : o.nums) {
        if (!in.nums.count(n) && n != o.info && n != o.xmp) {
            added.push_back(n);
        }
    }
    return added;
}

// The writers of one file, each given the input and output paths.
struct writer {
    const char* name;
    int (*run)(const char* in, const char* out);
};

const writer WRITERS[] = {
    {"write", [](const char* in,
                 const char* out) { return folvex_write(in, out, "T", "A", nullptr, "k1, k2"); }},
    {"write_full",
     [](const char* in, const char* out) {
         return folvex_write_full(in, out, R"({"producer":"P","mod_date":"2024-01-15"})");
     }},
    {"clear", [](const char* in, const char* out) { return folvex_clear(in, out); }},
    {"clear_xmp", [](const char* in, const char* out) { return folvex_clear_xmp(in, out); }},
    {"write_xmp",
     [](const char* in, const char* out) {
         return folvex_write_xmp(in, out, R"({"dc:title":"X","xmp:Rating":"5"})");
     }},
    {"write_synced",
     [](const char* in, const char* out) {
         return folvex_write_synced(in, out, R"({"title":"T","mod_date":"2024-01-15"})");
     }},
    {"scrub", [](const char* in, const char* out) { return folvex_scrub(in, out); }},
};

// The catalog 1, its page tree 2 and page 3.
pdf_builder
one_page()
{
    pdf_builder b("%PDF-1.4\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    return b;
}

// Stream data holding "endstream" and object 27 after it: only a /Length
// that gives the whole of it keeps 27 inside the data.
const std::string DATA_WITH_27 =
    "0123456789\nendstream\nendobj\n27 0 obj\n<</Producer(x)>>\nendobj\nabcdef";

// Stream num of DATA_WITH_27 whose /Length is object len_num.
std::string
stream_with_length_ref(int num, int len_num)
{
    return std::to_string(num) + " 0 obj\n<</Length " + std::to_string(len_num) +
           " 0 R>>\nstream\n" + DATA_WITH_27 + "\nendstream\nendobj\n";
}

// b with an update whose section deletes object 9 (generation 0).
std::string
with_9_deleted(pdf_builder b)
{
    b.xref_trailer("/Root 1 0 R");
    std::string s = b.bytes();
    auto prev = static_cast<int64_t>(s.rfind("xref\n"));
    auto xref = static_cast<int64_t>(s.size());
    s += "xref\n0 1\n0000000000 65535 f \n9 1\n0000000000 00001 f \ntrailer\n<</Root 1 0 R/Size "
         "10/Prev " +
         std::to_string(prev) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

struct hiding_case {
    const char* what;
    std::string bytes;
    int64_t hidden; // the number the input's load does not give, 0 for none
};

std::vector<hiding_case>
hiding_cases()
{
    std::vector<hiding_case> cases;
    std::string len = std::to_string(DATA_WITH_27.size());

    // The scan's first object 5 gives the length, the one loaded another.
    pdf_builder twice = one_page();
    twice.raw("5 0 obj\n" + len + "\nendobj\n" + stream_with_length_ref(4, 5) +
              "5 0 obj\n7\nendobj\n");
    twice.xref_trailer("/Root 1 0 R");
    cases.push_back({"a /Length reference to a number defined twice", twice.bytes(), 27});

    // Written in number order, stream 6 comes first, and a header for 9
    // inside its data is the first the scan of the new file finds.
    pdf_builder first = one_page();
    first.raw("9 0 obj\n" + len + "\nendobj\n" + stream_with_length_ref(8, 9));
    first.raw("6 0 obj\n<</Length 16>>\nstream\n9 0 obj 7 endobj\nendstream\nendobj\n");
    first.xref_trailer("/Root 1 0 R");
    cases.push_back({"a /Length reference a later stream's data shadows", first.bytes(), 27});

    // Object 7 has no "endobj" before stream 6, which has none after its
    // data: 7 runs to the "endobj" inside those data, over 6 and over 8.
    pdf_builder over = one_page();
    over.raw("7 0 obj\n<</A 1>>\n6 0 obj\n<</Length 19>>\nstream\n8 0 obj\n(x)\nendobj\n\n"
             "endstream\n");
    over.xref_trailer("/Root 1 0 R");
    cases.push_back({"a body running over a stream the load dropped", over.bytes(), 8});

    pdf_builder head = one_page();
    head.stream(4, "/Note(9 0 obj)", "abc");
    cases.push_back(
        {"a stream dictionary holding a deleted object's header", with_9_deleted(head), 9});

    pdf_builder text = one_page();
    text.obj(4, "<</Note(9 0 obj)>>");
    cases.push_back({"a string holding a deleted object's header", with_9_deleted(text), 9});

    pdf_builder comment = one_page();
    comment.obj(4, "<</A 1 % 9 0 obj\n>>");
    cases.push_back({"a comment holding a deleted object's header", with_9_deleted(comment), 9});

    // Object 7, written after 5, holds in a string a metadata stream 5
    // that the real 5, after it in the file, wins over: copied as it stands,
    // it would win in the new file, and be taken for its XMP stream.
    pdf_builder swap("%PDF-1.4\n");
    swap.obj(1, "[/Type/Catalog/Pages 2 0 R]");
    swap.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    swap.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    swap.obj(7,
             "<</Note(5 0 obj <</Type/Metadata/Subtype/XML/Length 3>>stream\nabc\nendstream\n)>>");
    swap.obj(5, "<</A 1>>");
    swap.xref_trailer("/Root 1 0 R");
    cases.push_back(
        {"a header in a string that would win over the object written", swap.bytes(), 0});
    // The same under a catalog that can name a new XMP stream.
    std::string swap_dict = swap.bytes();
    swap_dict.replace(swap_dict.find("[/Type/Catalog/Pages 2 0 R]"), 27,
                      "<</Type/Catalog/Pages 2 0 R>>");
    cases.push_back(
        {"a header in a string that would win, under a dictionary catalog", swap_dict, 0});

    // Paths that held already: data that /Length bounds, "endobj" and
    // headers in them included; an objects' header in a string of a value,
    // which the load gives; a new XMP stream where the catalog cannot name
    // it.
    pdf_builder bounded = one_page();
    bounded.stream(4, "", DATA_WITH_27);
    bounded.xref_trailer("/Root 1 0 R");
    cases.push_back({"stream data a direct /Length bounds", bounded.bytes(), 27});

    pdf_builder given = one_page();
    given.obj(4, "<</Note(9 0 obj <</Producer(x)>>)>>");
    given.xref_trailer("/Root 1 0 R");
    cases.push_back({"a string holding a header the load gives", given.bytes(), 0});

    pdf_builder in_head("%PDF-1.4\n");
    in_head.stream(5, "/Note(1 0 obj <</Type/Catalog/Pages 2 0 R>>)", "abc");
    in_head.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    in_head.xref_trailer("/Root 1 0 R");
    cases.push_back({"a catalog inside a stream dictionary", in_head.bytes(), 0});

    const std::pair<const char*, const char*> catalogs[] = {
        {"an unclosed catalog", "<</Type/Catalog/Pages 2 0 R"},
        {"an array for a catalog", "[/Type/Catalog/Pages 2 0 R]"}};
    for (const auto& [what, cat] : catalogs) {
        pdf_builder odd("%PDF-1.4\n");
        odd.obj(1, cat);
        odd.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        odd.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
        odd.xref_trailer("/Root 1 0 R");
        cases.push_back({what, odd.bytes(), 0});
    }

    pdf_builder catalog("%PDF-1.4\n");
    catalog.obj(1, "<</Type/Catalog/Pages 2 0 R/X 27 /Metadata 4 0 R 0 obj>>");
    catalog.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    catalog.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    catalog.stream(4, "/Type/Metadata/Subtype/XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    catalog.xref_trailer("/Root 1 0 R");
    cases.push_back({"a catalog's /Metadata between a number and obj", catalog.bytes(), 27});

    pdf_builder page("%PDF-1.4\n");
    page.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    page.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    page.obj(3, "<</Type/Page/Parent 2 0 R/X 27 /Thumb 5 0 R 0 obj/Contents 4 0 R>>");
    page.stream(4, "/X 27 /Metadata 5 0 R 0 obj", "q Q");
    page.obj(5, "<<>>");
    page.xref_trailer("/Root 1 0 R");
    cases.push_back({"entries a scrub cuts between a number and obj", page.bytes(), 27});

    // A new length for the stream, 27 bytes long, next to "0 obj".
    const std::string data27 = "0123456789abcdefghijklmnopq";
    pdf_builder next_to = one_page();
    next_to.raw("4 0 obj\n<</Length 15 0 obj>>\nstream\n" + data27 + "\nendstream\nendobj\n");
    next_to.raw("5 0 obj\n<</Length 6 0 R 0 obj>>\nstream\n" + data27 + "\nendstream\nendobj\n");
    next_to.obj(6, "2");
    next_to.xref_trailer("/Root 1 0 R");
    cases.push_back({"a stream's new length next to 0 obj", next_to.bytes(), 27});

    pdf_builder word = one_page();
    word.objstm(6, {{5, "[27 0 obj_ 1 x.endobj]"}});
    word.xref_trailer("/Root 1 0 R");
    cases.push_back({"an object-stream value holding obj_", word.bytes(), 27});

    pdf_builder info = one_page();
    info.objstm(6, {{5, "<</Producer(p)/Custom[27 0 obj_]>>"}});
    info.xref_trailer("/Root 1 0 R/Info 5 0 R");
    cases.push_back({"an Info dictionary in an object stream holding obj_", info.bytes(), 27});
    return cases;
}

TEST(WriteNewObjects, NoWriterBringsAHiddenObjectToLight)
{
    wr::fixed_clock clock;
    for (const hiding_case& c : hiding_cases()) {
        SCOPED_TRACE(c.what);
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", c.bytes);
        load_numbers facts = numbers_of(in);
        ASSERT_TRUE(facts.loads);
        ASSERT_TRUE(c.hidden == 0 || facts.nums.count(c.hidden) == 0);
        std::string out = dir.path() + "/out.pdf";
        for (const writer& w : WRITERS) {
            SCOPED_TRACE(w.name);
            std::remove(out.c_str());
            if (w.run(in.c_str(), out.c_str()) != 1) {
                // The synced write refuses a packet it cannot edit, the
                // scrub a file its own check finds traces in, the XMP
                // write a catalog that cannot name its new stream.
                std::string error = wr::last_error_text();
                EXPECT_TRUE(error.starts_with("cannot update the XMP packet: ") ||
                            error.starts_with("metadata would remain after the scrub") ||
                            (std::string_view(w.name) == "write_xmp" &&
                             error.starts_with("cannot name the XMP stream in the catalog of ")))
                    << error;
                continue;
            }
            EXPECT_EQ(added_numbers(facts, out), std::vector<int64_t>{});
        }
        // The batch strip, over a directory holding only the input.
        std::string batch_in = dir.path() + "/in";
        std::string batch_out = dir.path() + "/out";
        ASSERT_EQ(mkdir(batch_in.c_str(), 0755), 0);
        ASSERT_EQ(std::rename(in.c_str(), (batch_in + "/in.pdf").c_str()), 0);
        ASSERT_EQ(folvex_batch_clear(batch_in.c_str(), batch_out.c_str()), 1)
            << folvex_last_error();
        EXPECT_EQ(added_numbers(facts, batch_out + "/in.pdf"), std::vector<int64_t>{});
        std::remove((batch_in + "/in.pdf").c_str());
        std::remove((batch_out + "/in.pdf").c_str());
        rmdir(batch_in.c_str());
        rmdir(batch_out.c_str());
        std::remove(out.c_str());
    }
}

// Hexadecimal digits of bytes.
std::string
hex_digits(const unsigned char* p, size_t n)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += HEX[p[i] >> 4];
        out += HEX[p[i] & 15];
    }
    return out;
}

// An RC4 40-bit file (revision 2) that opens with the empty password, its
// /Encrypt dictionary 4 standing, as a header in a string, in the
// dictionary of stream 5: the load reads it there, and every writer keeps
// it, written as the dictionary alone, so that the new file opens too.
TEST(WriteNewObjects, EncryptDictionaryInAStreamDictionaryIsKept)
{
    static constexpr unsigned char PAD[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                              0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                              0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                              0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    unsigned char owner[32];
    unsigned char id[16];
    std::memset(owner, 0x41, sizeof owner);
    std::memset(id, 0x11, sizeof id);
    const unsigned char perms[4] = {0xFC, 0xFF, 0xFF, 0xFF}; // /P -4
    md5_state st;
    md5_init(st);
    md5_update(st, PAD, sizeof PAD);
    md5_update(st, owner, sizeof owner);
    md5_update(st, perms, sizeof perms);
    md5_update(st, id, sizeof id);
    unsigned char key[MD5_SIZE];
    md5_final(st, key);
    rc4_state rc;
    rc4_init(rc, key, 5);
    unsigned char user[32];
    rc4_apply(rc, PAD, user, sizeof user);
    std::string dict = "<</Filter/Standard/V 1/R 2/O<" + hex_digits(owner, 32) + ">/U<" +
                       hex_digits(user, 32) + ">/P -4>>";
    pdf_builder b("%PDF-1.4\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.stream(5, "/Note(4 0 obj " + dict + ")", "abc");
    std::string ids = "<" + hex_digits(id, 16) + ">";
    b.xref_trailer("/Root 1 0 R/Encrypt 4 0 R/ID[" + ids + ids + "]");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    doc src;
    ASSERT_EQ(doc_load_ex(in.c_str(), src, ENCRYPTED_OPEN), 0) << folvex_last_error();
    ASSERT_TRUE(src.crypt.open);
    std::string out = dir.path() + "/out.pdf";
    for (const writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(w.run(in.c_str(), out.c_str()), 1) << folvex_last_error();
        EXPECT_NE(fixture::read_file(out).find("4 0 obj\n" + dict + "endobj\n"), std::string::npos);
        doc d;
        EXPECT_EQ(doc_load_ex(out.c_str(), d, ENCRYPTED_OPEN), 0) << folvex_last_error();
        EXPECT_TRUE(d.crypt.open);
    }
}

// A catalog that does not close by itself names the new XMP stream, in its
// own dictionary, when the write closes it.
TEST(WriteNewObjects, UnclosedCatalogNamesTheNewPacket)
{
    pdf_builder b("%PDF-1.4\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</DA(x");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    b.xref_trailer("/Root 1 0 R");
    wr::write_result r = wr::run_writer(b.bytes(), [](const char* in, const char* out) {
        return folvex_write_xmp(in, out, R"({"dc:title":"X"})");
    });
    ASSERT_EQ(r.rc, 1) << r.error;
    EXPECT_NE(
        r.out.find("1 0 obj\n<</Type/Catalog/Pages 2 0 R/AcroForm<</DA(x\n)\n>> /Metadata 5 0 "
                   "R>>endobj\n"),
        std::string::npos)
        << r.out;
}

// The length the loader reads is the one the writer gives the data: a
// /Length reference stays only when its object, written as it stands and
// the only header of its number, gives the data's length; else it becomes
// that length, as does a wrong one, and a stream without one gets one. The
// scrub writes the length directly and leaves the object out.
TEST(WriteNewObjects, StreamLengthIsTheLengthWritten)
{
    struct length_case {
        const char* what;
        std::string dict;    // stream 4's dictionary entries, data "abc"
        std::string objects; // written after it
        std::string want;    // the dictionary written
    };
    const length_case cases[] = {
        {"a reference that gives it", "/Length 5 0 R", "5 0 obj\n3\nendobj\n", "<</Length 5 0 R>>"},
        {"a reference that does not", "/Length 5 0 R", "5 0 obj\n2\nendobj\n", "<</Length 3>>"},
        {"a reference to a number defined twice", "/Length 5 0 R",
         "5 0 obj\n3\nendobj\n5 0 obj\n3\nendobj\n", "<</Length 3>>"},
        {"a reference with its header in a string", "/Length 5 0 R",
         "5 0 obj\n3\nendobj\n6 0 obj\n(5 0 obj 3 endobj)\nendobj\n", "<</Length 3>>"},
        {"none", "/Filter/X", "", "<</Length 3 /Filter/X>>"},
        {"the right one", "/Length 3", "", "<</Length 3>>"},
        {"a wrong one", "/Length 2", "", "<</Length 3>>"},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.what);
        pdf_builder b = one_page();
        b.raw("4 0 obj\n<<" + c.dict + ">>\nstream\nabc\nendstream\nendobj\n" + c.objects);
        b.xref_trailer("/Root 1 0 R");
        wr::write_result r = wr::run_writer(
            b.bytes(), [](const char* in, const char* out) { return folvex_clear(in, out); });
        ASSERT_EQ(r.rc, 1) << r.error;
        EXPECT_NE(r.out.find("4 0 obj\n" + c.want + "\nstream\nabc\nendstream\n"),
                  std::string::npos)
            << r.out;
    }
    // The scrub keeps the object of a reference that stays, and leaves out
    // one that only a /Length written as the length named.
    for (const char* length : {"3", "2"}) {
        SCOPED_TRACE(length);
        bool stays = std::string(length) == "3";
        pdf_builder page("%PDF-1.4\n");
        page.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
        page.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        page.obj(3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R>>");
        page.raw("4 0 obj\n<</Length 5 0 R>>\nstream\nabc\nendstream\nendobj\n");
        page.obj(5, length);
        page.xref_trailer("/Root 1 0 R");
        wr::write_result r = wr::run_writer(
            page.bytes(), [](const char* in, const char* out) { return folvex_scrub(in, out); });
        ASSERT_EQ(r.rc, 1) << r.error;
        std::string dict = stays ? "<</Length 5 0 R>>" : "<</Length 3>>";
        EXPECT_NE(r.out.find("4 0 obj\n" + dict + "\nstream\nabc\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("5 0 obj") != std::string::npos, stays) << r.out;
    }
}

} // namespace

namespace {

// The bytes of object num in the file at path from its dictionary to its
// "endobj" as a load reads them; "" when it has none.
std::string
loaded_value(const std::string& path, int64_t num)
{
    doc d;
    if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) != 0) {
        return "";
    }
    const objent* e = find_obj(d, num);
    if (!e || e->in_objstm() || e->dict_pos() < 0 || e->endobj_pos() < e->dict_pos()) {
        return "";
    }
    return std::string(d.bytes().substr(static_cast<size_t>(e->dict_pos()),
                                        static_cast<size_t>(e->endobj_pos() - e->dict_pos())));
}

} // namespace

// A name that holds "endobj" is no keyword: an object in an object stream
// holding one, written as a plain object by set and clear, reloads whole,
// and so does a plain one, written again.
TEST(WriteNewObjects, NameHoldingEndobjKeepsTheValueWhole)
{
    const char* names[] = {"/X_endobj", "/endobj", "/A.endobj", "/endobj.x", "/A#20endobj"};
    const writer writers[] = {WRITERS[0], WRITERS[2]}; // set and clear
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string value = std::string("<</Type/Annot") + name + " 1/Contents(whole value)>>";
        pdf_builder b("%PDF-1.5\n");
        b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Annots[5 0 R]>>");
        b.objstm(6, {{5, value}});
        b.xref_trailer("/Root 1 0 R");
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", b.bytes());
        for (const writer& w : writers) {
            SCOPED_TRACE(w.name);
            std::string out = dir.path() + "/out.pdf";
            std::string again = dir.path() + "/again.pdf";
            ASSERT_EQ(w.run(in.c_str(), out.c_str()), 1) << wr::last_error_text();
            // The object stream ends each value with a line break.
            EXPECT_EQ(loaded_value(out, 5), value + "\n");
            ASSERT_EQ(w.run(out.c_str(), again.c_str()), 1) << wr::last_error_text();
            EXPECT_EQ(loaded_value(again, 5), value + "\n");
        }
    }
}

// A value cut at the next header (its object has no "endobj" of its own)
// that ends in a name, a lone '/' or a number is written with a line break
// before "endobj", which would else be part of it: the object reloads.
TEST(WriteNewObjects, ValueCutAtAHeaderKeepsItsEndobj)
{
    // The header's number follows the value with no byte between them.
    for (const char* value : {"/", "/A.", "/A_", "1.", "[1 2]"}) {
        SCOPED_TRACE(value);
        pdf_builder b = one_page();
        b.raw(std::string("4 0 obj ") + value);
        b.obj(5, "(x)");
        ASSERT_NE(b.bytes().find(std::string(value) + "5 0 obj"), std::string::npos);
        b.xref_trailer("/Root 1 0 R");
        wr::write_result r = wr::run_writer(
            b.bytes(), [](const char* in, const char* out) { return folvex_clear(in, out); });
        ASSERT_EQ(r.rc, 1) << r.error;
        std::string want = std::string("4 0 obj\n") + value;
        want += value[std::strlen(value) - 1] == ']' ? "endobj\n" : "\nendobj\n";
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
        fixture::temp_dir dir;
        std::string out = dir.write("out.pdf", r.out);
        EXPECT_TRUE(numbers_of(out).nums.count(4)) << r.out;
    }
}
