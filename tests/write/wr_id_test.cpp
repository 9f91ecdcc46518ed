// The trailer's /ID of every writer's output, byte for byte: the input's
// first string kept and a new second one, both new for a file without one,
// fresh random ones from the scrub; and the header's version.
#include "crypt/crypt.h"
#include "folvex.h"
#include "frame/test_knobs.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string
hex(std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        out.push_back(HEX[u >> 4]);
        out.push_back(HEX[u & 15]);
    }
    return out;
}

std::string
md5_of(std::string_view s)
{
    unsigned char d[MD5_SIZE];
    md5(s.data(), s.size(), d);
    return {reinterpret_cast<const char*>(d), sizeof d};
}

// The second string the writers make: MD5 of the first string, the date,
// the bytes before the xref table, then each new text after its length.
std::string
second_id(std::string_view first, int64_t xref, std::string_view info, std::string_view packet)
{
    std::string in(first);
    in += wr::FIXED_PDF_DATE + std::to_string(xref);
    in += std::to_string(info.size()) + " " + std::string(info);
    in += std::to_string(packet.size()) + " " + std::string(packet);
    return md5_of(in);
}

// The startxref offset of a written file.
int64_t
xref_of(const std::string& file)
{
    size_t at = file.rfind("startxref ");
    return at == std::string::npos ? -1 : std::stoll(file.substr(at + 10));
}

// The text of object num's value as written: after "num 0 obj\n", before
// "\nendobj".
std::string
value_of(const std::string& file, int num)
{
    std::string head = std::to_string(num) + " 0 obj\n";
    size_t at = file.find(head);
    size_t end = at == std::string::npos ? at : file.find("\nendobj", at);
    return end == std::string::npos ? "" : file.substr(at + head.size(), end - at - head.size());
}

std::string
input(std::string_view trailer_extra, std::string_view header = "%PDF-1.7\n")
{
    fixture::pdf_builder b{std::string(header)};
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
    b.obj(3, "<</Title(Old)>>");
    b.xref_trailer("/Root 1 0 R/Info 3 0 R" + std::string(trailer_extra));
    return b.bytes();
}

TEST(WriteId, FirstStringKeptSecondNew)
{
    wr::fixed_clock clock;
    struct row {
        const char* what;
        std::string trailer;
        std::string first; // the first string written
    };
    const row rows[] = {
        {"hex strings", "/ID[<0A0B><0C0D>]", "\x0A\x0B"},
        {"literal strings", "/ID [(ab\\)c) (x)]", "ab)c"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", input(r.trailer));
        std::string out = dir.path() + "/out.pdf";
        ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "New", nullptr, nullptr, nullptr), 1);
        std::string file = fixture::read_file(out);
        std::string info = value_of(file, 3);
        EXPECT_EQ(info, "<< /Title (New) /CreationDate (D:20240115103000Z) /ModDate "
                        "(D:20240115103000Z)>>");
        std::string want = "/ID [<" + hex(r.first) + "><" +
                           hex(second_id(r.first, xref_of(file), info, "")) + ">]>>";
        EXPECT_NE(file.find(want), std::string::npos) << file;
    }
}

TEST(WriteId, FileWithoutIdGetsOne)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input(""));
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_clear(in.c_str(), out.c_str()), 1) << folvex_last_error();
    std::string file = fixture::read_file(out);
    std::string id = hex(second_id("", xref_of(file), "", ""));
    EXPECT_TRUE(file.ends_with("trailer\n<</Size 3/Root 1 0 R/ID [<" + id + "><" + id +
                               ">]>>\nstartxref " + std::to_string(xref_of(file)) + "\n%%EOF\n"))
        << file;
}

TEST(WriteId, ScrubWritesAFreshOne)
{
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input("/ID[<0A0B><0C0D>]"));
    std::string out = dir.path() + "/out.pdf";
    g_knobs.random_fixed = 1;
    int rc = folvex_scrub(in.c_str(), out.c_str());
    g_knobs.random_fixed = 0;
    ASSERT_EQ(rc, 1) << folvex_last_error();
    // The draws are MD5 of the counter 1, then 2: the second string first.
    uint64_t one = 1;
    uint64_t two = 2;
    std::string a = md5_of({reinterpret_cast<const char*>(&one), sizeof one});
    std::string b = md5_of({reinterpret_cast<const char*>(&two), sizeof two});
    std::string file = fixture::read_file(out);
    EXPECT_NE(file.find("/ID [<" + hex(b) + "><" + hex(a) + ">]>>"), std::string::npos) << file;
    EXPECT_EQ(file.find("0A0B"), std::string::npos);
    // Two scrubs draw two identifiers.
    std::string again = dir.path() + "/again.pdf";
    ASSERT_EQ(folvex_scrub(in.c_str(), again.c_str()), 1);
    EXPECT_NE(fixture::read_file(again), file);
}

TEST(WriteId, HeaderVersion)
{
    wr::fixed_clock clock;
    const struct {
        const char* header;
        const char* written;
    } rows[] = {
        {"%PDF-2.0\n", "%PDF-2.0\n"}, {"%PDF-1.7\n", "%PDF-1.7\n"}, {"%PDF-1.10\n", "%PDF-1.10\n"},
        {"%PDF-1.4\n", "%PDF-1.4\n"}, {"%PDF-1.3\n", "%PDF-1.4\n"}, {"%PDF-x\n", "%PDF-1.4\n"},
        {"%PDF-.5\n", "%PDF-1.4\n"},  {"", "%PDF-1.4\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.header);
        wr::write_result w = wr::run_writer(input("", r.header), folvex_clear);
        ASSERT_EQ(w.rc, 1) << w.error;
        EXPECT_TRUE(w.out.starts_with(std::string(r.written) + "%\xE2\xE3\xCF\xD3\n1 0 obj\n"));
    }
}

// Every writer's output of every corpus file it writes has an /ID.
TEST(WriteId, CorpusOutputsHaveOne)
{
    if (fixture::corpus_dir().empty()) {
        GTEST_SKIP() << "no corpus";
    }
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    int written = 0;
    for (const std::string& in : fixture::list_files(fixture::corpus_dir())) {
        for (int (*w)(const char*, const char*) : {folvex_clear, folvex_scrub}) {
            if (w(in.c_str(), out.c_str()) != 1) {
                continue;
            }
            written++;
            std::string file = fixture::read_file(out);
            size_t t = file.rfind("trailer\n<<");
            EXPECT_TRUE(t != std::string::npos && file.find("/ID [<", t) != std::string::npos)
                << in;
        }
    }
    EXPECT_GT(written, 100);
}

} // namespace
