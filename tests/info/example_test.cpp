// The example file shipped in examples/ is the one this builder writes, so
// the README's first command always shows a known report.
#include "folvex.h"
#include "support/fixture.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string
example_pdf()
{
    return fixture::simple_pdf(2,
                               "/Title(An example for folvex)/Author(The folvex developers)"
                               "/Subject(PDF metadata)/Keywords[(example)(metadata)]"
                               "/Creator(folvex test fixture)/Producer(folvex)"
                               "/CreationDate(D:20261222120000Z)/ModDate(D:20261222120000Z)",
                               "1.7");
}

TEST(Example, ShippedFileMatchesBuilder)
{
    std::string path = std::string(FOLVEX_SOURCE_DIR) + "/examples/example.pdf";
    if (std::getenv("FOLVEX_WRITE_EXAMPLE")) {
        std::ofstream(path, std::ios::binary) << example_pdf();
    }
    ASSERT_EQ(fixture::read_file(path), example_pdf());
    const char* json = folvex_read(path.c_str());
    ASSERT_NE(json, nullptr) << folvex_last_error();
    EXPECT_STREQ(json, "{\"title\":\"An example for folvex\",\"author\":\"The folvex developers\","
                       "\"subject\":\"PDF metadata\",\"keywords\":\"example,metadata\","
                       "\"creator\":\"folvex test fixture\",\"producer\":\"folvex\","
                       "\"creation_date\":\"2026-12-22\",\"mod_date\":\"2026-12-22\",\"pages\":2,"
                       "\"file_size\":675,\"pdf_version\":\"1.7\"}");
}

} // namespace
