// The compact object-table entry: values that fit are kept as 32-bit
// numbers and distances from the header, the rest in far records, and every
// accessor answers what a table of whole 64-bit fields would.
#include "frame/test_knobs.h"
#include "hostile/hostile_gen.h"
#include "load/load.h"
#include "support/fixture.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int64_t GIB = int64_t{1} << 30;

static_assert(sizeof(objent) <= 48);

// An entry as a table of whole fields holds it.
struct plain_entry {
    int64_t num = 0;
    int64_t gen = 0;
    int64_t hdr_pos = -1;
    int64_t dict_pos = -1;
    int64_t stream_kw = -1;
    int64_t data_start = -1;
    int64_t data_end = -1;
    int64_t endobj_pos = -1;
    int64_t obj_end = -1;
    int64_t stream_len = -1;
    int has_stream = 0;
    int no_endstream = 0;
    int in_objstm = 0;
    std::string body;

    bool operator==(const plain_entry&) const = default;
};

// The accessors of e, and the bytes of a contained object.
plain_entry
plain_of(const objent& e)
{
    plain_entry p{e.num(),        e.gen(),
                  e.hdr_pos(),    e.dict_pos(),
                  e.stream_kw(),  e.data_start(),
                  e.data_end(),   e.endobj_pos(),
                  e.obj_end(),    e.stream_len(),
                  e.has_stream(), e.no_endstream(),
                  e.in_objstm(),  {}};
    if (e.body()) {
        p.body.assign(e.body(), static_cast<size_t>(e.body_len()));
    }
    return p;
}

// One line per field of p, for a readable failure.
std::string
describe(const plain_entry& p)
{
    std::string out;
    for (int64_t v : {p.num, p.gen, p.hdr_pos, p.dict_pos, p.stream_kw, p.data_start, p.data_end,
                      p.endobj_pos, p.obj_end, p.stream_len, int64_t{p.has_stream},
                      int64_t{p.no_endstream}, int64_t{p.in_objstm}}) {
        out += std::to_string(v) + ' ';
    }
    return out + p.body.substr(0, 40);
}

// The table of path loaded as plain entries, with every value of a plain
// object in a far record when wide is set. rc is doc_load_ex's result.
std::vector<plain_entry>
load_table(const std::string& path, bool wide, int& rc, bool& lost)
{
    g_knobs.entries_all_far = wide;
    doc d;
    rc = doc_load_ex(path.c_str(), d, 1);
    g_knobs.entries_all_far = false;
    lost = d.objects_lost;
    std::vector<plain_entry> out;
    for (const objent& e : d.objects) {
        out.push_back(plain_of(e));
        // A table of whole fields set these two where it set the end.
        EXPECT_EQ(out.back().obj_end, e.endobj_pos() < 0 ? -1 : e.endobj_pos() + 6);
        EXPECT_EQ(out.back().stream_len, e.data_end() < 0 ? -1 : e.data_end() - e.data_start());
    }
    if (wide && rc == 0) {
        size_t plain = 0;
        for (const objent& e : d.objects) {
            plain += e.in_objstm() ? 0 : 1;
        }
        EXPECT_GE(d.far.size(), plain);
    }
    return out;
}

// Expects the compact table of path to answer as the whole-field one.
void
expect_compact_matches_wide(const std::string& path)
{
    int rc = 0;
    int wide_rc = 0;
    bool lost = false;
    bool wide_lost = false;
    std::vector<plain_entry> compact = load_table(path, false, rc, lost);
    std::vector<plain_entry> wide = load_table(path, true, wide_rc, wide_lost);
    EXPECT_EQ(rc, wide_rc);
    EXPECT_EQ(lost, wide_lost);
    ASSERT_EQ(compact.size(), wide.size());
    for (size_t i = 0; i < compact.size(); i++) {
        if (!(compact[i] == wide[i])) {
            ADD_FAILURE() << "entry " << i << ": " << describe(compact[i]) << " vs "
                          << describe(wide[i]);
            return;
        }
    }
}

TEST(TableEntry, CorpusMatchesWholeFields)
{
    std::error_code ec;
    std::string dir = fixture::corpus_dir();
    if (!fs::is_directory(dir, ec)) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    std::vector<std::string> files = fixture::list_files(dir);
    for (const std::string& f :
         fixture::list_files(std::string(FOLVEX_SOURCE_DIR) + "/fuzz/corpus")) {
        files.push_back(f);
    }
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        expect_compact_matches_wide(f);
    }
}

TEST(TableEntry, HostileFilesMatchWholeFields)
{
    auto text = [](std::string_view s) { return std::string(s); };
    struct row {
        const char* what;
        std::function<void(const std::string&)> write;
    };
    const std::vector<row> rows = {
        {"deep chains", [](const std::string& p) { hostile::write_deep_chains(p, 300); }},
        {"wide kids", [](const std::string& p) { hostile::write_wide_kids(p, 10000); }},
        {"many object streams",
         [&](const std::string& p) { hostile::write_many_objstms(p, 500, text); }},
        {"headers without endobj",
         [](const std::string& p) { hostile::write_repeated(p, "", "1 0 obj ", 1 << 18); }},
        {"openers before one endobj",
         [](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", 1 << 18,
                                     "\nendobj\ntrailer<</Root 1 0 R>>\n");
         }},
        {"streams without endstream",
         [](const std::string& p) {
             hostile::write_repeated(p, "%PDF-1.7\n", "3 0 obj <</Length 99>> stream\n1 0 obj ",
                                     1 << 18);
         }},
        {"integers of 40 digits",
         [](const std::string& p) {
             hostile::write_with(p, [](FILE* f) { hostile::put(f, hostile::huge_integers_pdf()); });
         }},
        {"object number cap",
         [](const std::string& p) {
             hostile::write_with(
                 p, [](FILE* f) { hostile::put(f, hostile::object_number_cap_pdf()); });
         }},
        {"every byte",
         [](const std::string& p) {
             hostile::write_with(p, [](FILE* f) { hostile::put(f, hostile::every_byte_pdf()); });
         }},
        {"generations past 16 and 32 bits",
         [](const std::string& p) {
             hostile::write_with(p, [](FILE* f) {
                 hostile::put(f, "%PDF-1.7\n1 70000 obj <</Type/Catalog>> endobj\n"
                                 "2 4294967301 obj <</Length 3>> stream\nabc\nendstream endobj\n"
                                 "99999999999 0 obj 5 endobj\n");
                 hostile::put_tail(f, "/Root 1 70000 R");
             });
         }},
    };
    fixture::temp_dir dir;
    std::string path = dir.path() + "/input.pdf";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.write(path);
        expect_compact_matches_wide(path);
    }
}

TEST(TableEntry, ValuesBeyondThirtyTwoBits)
{
    struct row {
        const char* what;
        int64_t hdr;
        int64_t pos; // set as every position after the header
        int64_t num;
        int64_t gen;
        size_t records; // far records the entry needs
    };
    const std::vector<row> rows = {
        {"small", 100, 200, 7, 0, 0},
        {"last distance kept", 0, 4294967293, 8388607, 65535, 0},
        {"first distance kept far", 0, 4294967294, 1, 0, 1},
        {"5 GiB past the header", 3 * GIB, 8 * GIB, 12, 1, 1},
        {"header past 4 GiB, close by", 6 * GIB, 6 * GIB + 10, 12, 1, 0},
        {"generation past 16 bits", 10, 20, 3, 70000, 0},
        {"generation past 32 bits", 10, 20, 3, int64_t{1} << 33, 1},
        {"saturated number", 10, 20, INT64_MAX, 0, 1},
        {"no positions", 10, -1, 5, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        far_table ft;
        objent e;
        e.set_hdr_pos(r.hdr);
        ASSERT_TRUE(e.set_num(r.num, ft));
        ASSERT_TRUE(e.set_gen(r.gen, ft));
        ASSERT_TRUE(e.set_dict_pos(r.pos, ft));
        ASSERT_TRUE(e.set_stream_kw(r.pos, ft));
        ASSERT_TRUE(e.set_data_start(r.pos, ft));
        ASSERT_TRUE(e.set_data_end(r.pos, ft));
        ASSERT_TRUE(e.set_endobj_pos(r.pos, ft));
        EXPECT_EQ(ft.size(), r.records);
        objent copy = e;
        plain_entry want{r.num,
                         r.gen,
                         r.hdr,
                         r.pos,
                         r.pos,
                         r.pos,
                         r.pos,
                         r.pos,
                         r.pos < 0 ? -1 : r.pos + 6,
                         r.pos < 0 ? -1 : 0,
                         0,
                         0,
                         0,
                         {}};
        EXPECT_EQ(describe(plain_of(copy)), describe(want));
        EXPECT_EQ(copy.body(), nullptr);
        EXPECT_EQ(copy.body_len(), 0);
    }
}

TEST(TableEntry, ContainedObjects)
{
    far_table ft;
    const char text[] = "<</A 1>>";
    objent e;
    ASSERT_TRUE(e.set_contained(text, 8));
    ASSERT_TRUE(e.set_num(42, ft));
    EXPECT_EQ(e.in_objstm(), 1);
    EXPECT_EQ(e.body(), text);
    EXPECT_EQ(e.body_len(), 8);
    plain_entry want{42, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 1, "<</A 1>>"};
    EXPECT_EQ(describe(plain_of(e)), describe(want));
    // A contained object has no far record: a number that needs one fails.
    EXPECT_FALSE(e.set_num(INT64_MAX, ft));
    EXPECT_EQ(ft.size(), 0U);
    objent far;
    ASSERT_TRUE(far.set_num(INT64_MAX, ft));
    EXPECT_FALSE(far.set_contained(text, 8));
    EXPECT_FALSE(objent{}.set_contained(text, int64_t{1} << 32));
}

} // namespace
