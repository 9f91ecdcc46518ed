// Object streams whose contents outgrow the first decode block: each is
// decoded once into a block that grows, with the decode budget charged as
// for a first block that filled and one retry at the largest size.
#include "frame/test_knobs.h"
#include "load/load.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;

// Loads bytes from a scratch file; returns doc_load_ex's result.
int
load_bytes(const std::string& bytes, doc& d)
{
    fixture::temp_dir dir;
    std::string path = dir.write("t.pdf", bytes);
    return doc_load_ex(path.c_str(), d, 0);
}

// A catalog in an object stream with object 10 of body text; the stream's
// stored and decoded sizes go to stored and decoded.
std::string
objstm_file(const std::string& text, uint64_t& stored, uint64_t& decoded)
{
    std::string head = "1 0 10 30 ";
    std::string body = std::string("<</Type/Catalog>>") + std::string(12, ' ') + "\n" + text + "\n";
    decoded = head.size() + body.size();
    stored = fixture::deflate(head + body).size();
    pdf_builder b;
    b.objstm(9, {{1, "<</Type/Catalog>>            "}, {10, text}});
    return b.bytes();
}

// A text of n bytes that deflates to about n / ratio bytes.
std::string
text_of(size_t n, size_t period)
{
    std::string s;
    s.reserve(n);
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>('a' + (s.size() % period == 0 ? (x >> 16) % 26 : 0)));
    }
    return s;
}

TEST(ObjstmGrowth, OutputsAcrossEveryGrowthDecodeOnceWithTheSameCharge)
{
    struct row {
        const char* name;
        std::string text;
    };
    const row rows[] = {
        {"fits the first block", text_of(2000, 1)},
        {"just past the first block", std::string(5000, 'a')},
        {"past one doubling", std::string(40000, 'b')},
        {"past many doublings", std::string(1000000, 'c')},
        {"mixed text past a few doublings", text_of(600000, 40)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        uint64_t n = 0;
        uint64_t decoded = 0;
        std::string file = objstm_file(r.text, n, decoded);
        doc d;
        ASSERT_EQ(load_bytes(file, d), 0);
        const objent* e = find_obj(d, 10);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->body(), static_cast<size_t>(e->body_len())), r.text + "\n");
        EXPECT_FALSE(d.objects_lost);
        // A block that filled is charged whole, then what came out.
        uint64_t first = 8 * n + 64;
        EXPECT_EQ(d.decode_spent, decoded <= first ? decoded : first + decoded);
    }
}

TEST(ObjstmGrowth, BudgetAdmitsTheGrowthOnlyWithRoomForTheLargestBlock)
{
    uint64_t n = 0;
    uint64_t decoded = 0;
    std::string file = objstm_file(std::string(200000, 'x'), n, decoded);
    uint64_t first = 8 * n + 64;
    uint64_t largest = 1032 * n + 4096; // what n bytes can decode to
    ASSERT_GT(decoded, first);
    struct row {
        const char* name;
        uint64_t budget;
        bool loaded;
        uint64_t spent;
    };
    const row rows[] = {
        {"room for the first block and the largest", first + largest, true, first + decoded},
        {"one byte short of it", first + largest - 1, false, first},
        {"room for the first block only", first, false, first},
        {"no room for the first block", first - 1, false, 0},
    };
    uint64_t saved = g_knobs.objstm_budget;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        g_knobs.objstm_budget = r.budget;
        doc d;
        int rc = load_bytes(file, d);
        g_knobs.objstm_budget = saved;
        EXPECT_EQ(rc == 0 && find_obj(d, 10) != nullptr, r.loaded);
        EXPECT_EQ(d.objects_lost, !r.loaded);
        EXPECT_EQ(d.decode_spent, r.spent);
    }
}

TEST(ObjstmGrowth, FailedGrowthLosesTheStreamQuietly)
{
    uint64_t n = 0;
    uint64_t decoded = 0;
    std::string file = objstm_file(std::string(1000000, 'q'), n, decoded);
    // Each countdown fails a later allocation: the file block, the table,
    // the decode block or one of its growths. A load either fails with the
    // error set or leaves object 10 whole or missing, with the loss marked.
    bool saw_lost = false;
    for (long k = 1; k < 40; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        fixture::temp_dir dir;
        std::string path = dir.write("t.pdf", file);
        doc d;
        g_knobs.alloc_fail_countdown = k;
        int rc = doc_load_ex(path.c_str(), d, 0);
        g_knobs.alloc_fail_countdown = -1;
        if (rc != 0) {
            continue;
        }
        const objent* e = find_obj(d, 10);
        if (e == nullptr) {
            EXPECT_TRUE(d.objects_lost);
            saw_lost = true;
        } else {
            EXPECT_EQ(e->body_len(), 1000001);
        }
    }
    EXPECT_TRUE(saw_lost);
}

} // namespace
