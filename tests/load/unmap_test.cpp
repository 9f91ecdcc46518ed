// Releasing a large mapped input: torn down in pieces on the load's threads,
// it leaves nothing mapped and the reports stay those of a read load.
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// A valid document followed by a comment line of 20 MiB.
std::string
big_pdf()
{
    return fixture::simple_pdf(1, "/Title(Unmapped)") + "%" + std::string(size_t{20} << 20, 'x') +
           "\n";
}

// How many lines of /proc/self/maps name path.
int
mappings_of(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);) {
        n += line.find(path) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Sets FOLVEX_THREADS and FOLVEX_MMAP for one scope; unsets both after.
class env_scope {
public:
    env_scope(const char* threads, const char* mmap)
    {
        setenv("FOLVEX_THREADS", threads, 1);
        setenv("FOLVEX_MMAP", mmap, 1);
    }
    ~env_scope()
    {
        unsetenv("FOLVEX_THREADS");
        unsetenv("FOLVEX_MMAP");
    }
    env_scope(const env_scope&) = delete;
    env_scope& operator=(const env_scope&) = delete;
};

TEST(Unmap, LargeMappingsGoWholeOnEveryThreadCount)
{
    fixture::temp_dir dir;
    std::string path = dir.write("big.pdf", big_pdf());
    std::string want;
    {
        env_scope env("1", "0");
        const char* r = folvex_read(path.c_str());
        ASSERT_NE(r, nullptr);
        want = r;
    }
    struct row {
        const char* threads;
        const char* mmap;
        bool mapped;
    };
    const row rows[] = {{"1", "1", true}, {"2", "1", true}, {"8", "1", true}, {"8", "0", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("threads ") + r.threads + ", mmap " + r.mmap);
        env_scope env(r.threads, r.mmap);
        {
            doc d;
            ASSERT_EQ(doc_load_ex(path.c_str(), d, 0), 0);
            EXPECT_EQ(d.data.mapped(), r.mapped);
            EXPECT_EQ(mappings_of(path), r.mapped ? 1 : 0);
        }
        EXPECT_EQ(mappings_of(path), 0);
        const char* got = folvex_read(path.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got, want);
        EXPECT_EQ(mappings_of(path), 0);
    }
}

} // namespace
