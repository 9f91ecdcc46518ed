// New objects of a written file (the Info dictionary, the metadata stream)
// when the object numbers already reach the highest one a reader keeps.
#include "folvex.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using fixture::pdf_builder;

TEST(HostileNumbers, NewObjectsStayBelowTheNumberCap)
{
    // Objects 3, 8388606 and 8388607 (the catalog), no Info and no XMP: the
    // new Info and metadata objects take the lowest free numbers, 1 and 2,
    // since 8388608 would not be read back.
    pdf_builder b;
    b.obj(8388607, "<</Type/Catalog/Pages 8388606 0 R>>");
    b.obj(8388606, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 8388606 0 R>>");
    b.trailer_only("/Root 8388607 0 R", 0);
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";

    ASSERT_EQ(folvex_write(in.c_str(), out.c_str(), "Capped", nullptr, nullptr, nullptr), 1);
    std::string bytes = fixture::read_file(out);
    EXPECT_NE(bytes.find("\n1 0 obj\n<< /Title (Capped)"), std::string::npos);
    EXPECT_NE(bytes.find("/Info 1 0 R"), std::string::npos);
    std::string json = folvex_read(out.c_str());
    EXPECT_EQ(json.rfind("{\"title\":\"Capped\",", 0), 0u) << json;

    ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"Capped\"}"), 1);
    bytes = fixture::read_file(out);
    EXPECT_NE(bytes.find("\n1 0 obj\n<<"), std::string::npos);
    EXPECT_NE(bytes.find("\n2 0 obj\n<</Type /Metadata"), std::string::npos);
    EXPECT_NE(bytes.find("/Metadata 2 0 R"), std::string::npos);
    const char* xmp = folvex_read_xmp(out.c_str());
    ASSERT_NE(xmp, nullptr) << folvex_last_error();
    EXPECT_EQ(std::string(xmp).rfind("{\"dc:title\":\"Capped\",", 0), 0u) << xmp;

    // One below the cap: the Info object takes 8388607, the metadata the
    // lowest free number.
    pdf_builder c;
    c.obj(8388606, "<</Type/Catalog/Pages 2 0 R>>");
    c.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    c.obj(3, "<</Type/Page/Parent 2 0 R>>");
    c.trailer_only("/Root 8388606 0 R", 0);
    in = dir.write("in2.pdf", c.bytes());
    ASSERT_EQ(folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"Below\"}"), 1);
    bytes = fixture::read_file(out);
    EXPECT_NE(bytes.find("\n8388607 0 obj\n<<"), std::string::npos);
    EXPECT_NE(bytes.find("/Info 8388607 0 R"), std::string::npos);
    EXPECT_NE(bytes.find("/Metadata 1 0 R"), std::string::npos);
    xmp = folvex_read_xmp(out.c_str());
    ASSERT_NE(xmp, nullptr) << folvex_last_error();
    EXPECT_EQ(std::string(xmp).rfind("{\"dc:title\":\"Below\",", 0), 0u) << xmp;
}

} // namespace
