// Files built to make a scanner go quadratic or deep. Each must load (or be
// refused) with the result below; a regression shows up as a test that does
// not finish.
#include "folvex.h"
#include "load/load.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string
repeat(const std::string& unit, int n)
{
    std::string out;
    // Reserving the exact final size keeps the build linear, with no regrowth copies. The cast
    // widens n before the product, so n must not be negative: it would wrap to a huge size.
    out.reserve(unit.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        out += unit;
    }
    return out;
}

// Numbers start at 1 because the loader rejects a header for object 0. For n = 2 and the tail "<<
// " the result is "1 0 obj << 2 0 obj << ", so each header names a different object.
std::string
numbered(const std::string& tail, int n)
{
    std::string out;
    for (int i = 1; i <= n; i++) {
        out += std::to_string(i) + " 0 obj " + tail;
    }
    return out;
}

TEST(Hostile, ManyHeadersWithoutEnd)
{
    // Large enough that a quadratic pass needs about 4 * 10^10 steps, yet below 8388607, the
    // highest object number the loader accepts, so numbered() yields n usable objects.
    const int n = 200000;
    struct row {
        const char* what;
        std::string bytes;
        int want_rc;
        // Rows that repeat number 1 expect one entry, since selection keeps one per number;
        // numbered rows expect all n.
        size_t want_objects;
    } rows[] = {
        {"headers, no endobj", repeat("1 0 obj ", n), -1, 0},
        {"unclosed dictionaries, no endobj", repeat("1 0 obj << ", n), -1, 0},
        {"unclosed dictionaries, one endobj", repeat("1 0 obj << ", n) + " endobj", 0, 1},
        {"distinct objects sharing one endobj", numbered("<< ", n) + " endobj", 0,
         static_cast<size_t>(n)},
        {"catalogs sharing one endobj", numbered("<< /Type/Catalog ", n) + " endobj", 0,
         static_cast<size_t>(n)},
        {"streams without endstream", repeat("1 0 obj <</Length 5>> stream\n", n), -1, 0},
        {"trailers without startxref", repeat("trailer<<", n) + "xref 1 0 obj 2 endobj", 0, 1},
        {"headers inside one comment line", numbered("%", n) + "\n<<>> endobj", 0,
         static_cast<size_t>(n)},
        {"trailers, startxref off", repeat("trailer ", n) + "1 0 obj 2 endobj startxref\nX\n", 0,
         1},
        {"one object of many /Type /XRef, startxref off",
         "1 0 obj <</Type/Page " + repeat("/Type /XRef ", n) + ">> endobj startxref\nX\n", 0, 1},
        {"headers and /Type /XRef in one comment line, startxref off",
         repeat("1 0 obj %/Type /XRef ", n) + "\nendobj startxref\nX\n", 0, 1},
    };
    fixture::temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = dir.write("h.pdf", r.bytes);
        doc d;
        EXPECT_EQ(doc_load_ex(path.c_str(), d, 0), r.want_rc) << error_text();
        EXPECT_EQ(d.objects.size(), r.want_objects);
        // The public entry point reads the same file again and must return null exactly when the
        // direct load is refused.
        const char* json = folvex_read(path.c_str());
        EXPECT_EQ(json != nullptr, r.want_rc == 0);
    }
}

} // namespace
