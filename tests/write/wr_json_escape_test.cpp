// JSON escapes through the writers: \u text reaches the file as the
// character it stands for, and \u0000 is refused with the writer's JSON
// error before the input is read.
#include "folvex.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(WriteJsonEscapes, DecodedInEveryJsonWriter)
{
    // Both writers below start from the same in.pdf, so the second result owes nothing to the
    // first.
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", fixture::simple_pdf(1, "/Title(Old)"));
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_write_full(in.c_str(), out.c_str(),
                                "{\"title\":\"Caf\\u00e9 \\u0026 \\ud83d\\ude00\"}"),
              1)
        << folvex_last_error();
    std::string info = folvex_read(out.c_str());
    EXPECT_NE(info.find("\"title\":\"Caf\xC3\xA9 & \xF0\x9F\x98\x80\""), std::string::npos) << info;
    ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(),
                               "{\"dc:creator\":\"Caf\\u00e9 \\u0026 \\ud83d\\ude00\"}"),
              1)
        << folvex_last_error();
    std::string xmp = folvex_read_xmp(out.c_str());
    EXPECT_NE(xmp.find("\"dc:creator\":\"Caf\xC3\xA9 & \xF0\x9F\x98\x80\""), std::string::npos)
        << xmp;
}

TEST(WriteJsonEscapes, NulIsRefused)
{
    fixture::temp_dir dir;
    std::string out = dir.write("out.pdf", "OLD");
    // The input does not exist, so the JSON error can come out only if the text is checked before
    // the input is opened.
    std::string missing = dir.path() + "/missing.pdf";
    EXPECT_EQ(folvex_write_full(missing.c_str(), out.c_str(), "{\"title\":\"a\\u0000b\"}"), 0);
    EXPECT_EQ(wr::last_error_text(), "invalid JSON object for folvex_write_full");
    EXPECT_EQ(folvex_write_xmp(missing.c_str(), out.c_str(), "{\"dc:title\":\"a\\u0000b\"}"), 0);
    EXPECT_EQ(wr::last_error_text(), "invalid XMP JSON (flat object of strings required)");
    // The old bytes must survive both refusals, which a writer that truncated its output first
    // would fail.
    EXPECT_EQ(fixture::read_file(out), "OLD");
}

} // namespace
