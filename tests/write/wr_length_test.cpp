// A stream whose /Length refers to an object the file does not keep still
// has its length in the written file.
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(WriteStreams, DanglingLengthReferenceBecomesTheLength)
{
    // Object 9 sits inside the data of stream 3, so it is not kept, yet the
    // length of stream 2 was read through it.
    std::string hidden = "9 0 obj 10 endobj";
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 4 0 R>>");
    b.raw("2 0 obj\n<</Length 9 0 R>>\nstream\n0123456789\nendstream\nendobj\n");
    b.stream(3, "", hidden);
    b.obj(4, "<</Type/Pages/Kids[5 0 R]/Count 1>>").obj(5, "<</Type/Page/Parent 4 0 R>>");
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";
    doc src;
    ASSERT_EQ(doc_load_ex(in.c_str(), src, 0), 0);
    ASSERT_NE(find_obj(src, 2), nullptr);
    ASSERT_EQ(find_obj(src, 9), nullptr);
    for (int clear_xmp = 0; clear_xmp < 2; clear_xmp++) {
        SCOPED_TRACE(clear_xmp);
        ASSERT_EQ(clear_xmp ? folvex_clear_xmp(in.c_str(), out.c_str())
                            : folvex_write(in.c_str(), out.c_str(), "T", nullptr, nullptr, nullptr),
                  1)
            << folvex_last_error();
        std::string written = fixture::read_file(out);
        EXPECT_NE(written.find("<</Length 10>>\nstream\n0123456789\n"), std::string::npos);
        doc d;
        ASSERT_EQ(doc_load_ex(out.c_str(), d, 0), 0);
        const objent* e = find_obj(d, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stream_len(), 10);
        EXPECT_EQ(d.pages.size(), 1u);
    }
}

} // namespace
