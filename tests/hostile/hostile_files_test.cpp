// Every export on generated hostile files: deep and looping trees, huge
// arrays and integers, object numbers at the cap, many object streams,
// inflation bombs, long runs of headers and openers, tiny files and every
// byte value. Each call's outcome is compared in full (long texts by length
// and digest). Set FOLVEX_HOSTILE_PRINT to print what the calls gave.
#include "folvex.h"
#include "hostile/hostile_gen.h"
#include "hostile/hostile_outcome.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using hostile::outcome;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The large cases cost 3-10 times more under the sanitizers; there (and
// when FOLVEX_HOSTILE_SMALL is set) they run at a tenth of their size. The
// bounds benchmark runs them at full size.
bool
small()
{
    return SANITIZED || std::getenv("FOLVEX_HOSTILE_SMALL") != nullptr;
}

int64_t
scale()
{
    return small() ? 10 : 1;
}

// Builds dir/input.pdf.
using maker = std::function<void(const std::string& path)>;

maker
bytes_of(std::string bytes)
{
    return [bytes = std::move(bytes)](const std::string& path) {
        hostile::write_with(path, [&](FILE* f) { hostile::put(f, bytes); });
    };
}

// Runs every export on the file make builds and compares the outcomes.
void
expect_outcomes(const char* what, const maker& make, const std::vector<outcome>& want)
{
    SCOPED_TRACE(what);
    wr::fixed_clock clock;
    fixture::temp_dir top;
    std::string dir = top.path() + "/case";
    fs::create_directory(dir);
    make(dir + "/input.pdf");
    std::vector<outcome> got = hostile::run_every_export(dir);
    if (std::getenv("FOLVEX_HOSTILE_PRINT")) {
        std::printf("%s:\n%s", what, hostile::format_outcomes(got).c_str());
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].call, want[i].call);
        EXPECT_EQ(got[i].text, want[i].text) << "call " << got[i].call;
    }
    // No temporary file is left next to the input or the outputs.
    for (const auto& e : fs::directory_iterator(top.path())) {
        EXPECT_EQ(e.path().filename().string().rfind(".folvex-", 0), std::string::npos);
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string(), "input.pdf");
    }
}

// The outcomes of a file every export refuses with the same error; the
// batch read lists nothing and the batch clear writes nothing.
std::vector<outcome>
refused_by_all(const std::string& error)
{
    std::vector<outcome> v;
    for (const char* call : {"read", "read_xmp", "fonts", "images", "bookmarks", "security",
                             "analyze", "page_labels", "compare"}) {
        v.push_back({call, "NULL: " + error});
    }
    v.push_back({"batch_read", "1: []"});
    for (const char* call : {"write", "clear", "write_xmp", "clear_xmp", "write_full"}) {
        v.push_back({call, "0: " + error});
    }
    v.push_back({"batch_clear", "0: "});
    return v;
}

std::string
compress(std::string_view data)
{
    return fixture::deflate(data, 6);
}

// Outcomes of every export, in the order run_every_export gives them.
const std::vector<outcome> DEEP_CHAINS = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":119666955,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks",
     R"~(41888884 bytes, fnv da1e05bd7b48ec87: [{"title":"L1","page":0,"children":[{"title":"L2","page":0,"children":[{"title":"L3","page":0,"children":[{"title":"L4","page":0,"children":[{"title":"L5","page...)~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":119666955,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":119666955,"pages":0,"objects":2000003})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":119666955,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":159667208,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":159667040,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":159667896,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":159667166,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":159667177,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":159667040,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> DEEP_CHAINS_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":11466944,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks",
     R"~(4088883 bytes, fnv f5017c28ed30273b: [{"title":"L1","page":0,"children":[{"title":"L2","page":0,"children":[{"title":"L3","page":0,"children":[{"title":"L4","page":0,"children":[{"title":"L5","page...)~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":11466944,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":11466944,"pages":0,"objects":200003})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":11466944,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":15467193,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":15467027,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":15467879,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":15467151,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":15467162,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":15467027,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> KIDS_LOOP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":278,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":278,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":278,"pages":0,"objects":4})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":278,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":527,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":371,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1203,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":485,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":496,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":371,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> NEXT_LOOP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":373,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([{"title":"a","page":0},{"title":"b","page":0}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":373,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":373,"pages":1,"objects":6})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":373,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":662,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":506,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1339,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":620,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":631,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":506,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> FIRST_LOOP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":388,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks",
     R"~([{"title":"a","page":0,"children":[{"title":"b","page":0,"children":[]}]}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":388,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":388,"pages":1,"objects":6})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":388,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":677,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":521,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1354,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":635,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":646,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":521,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> PREV_LOOP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":384,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([{"title":"a","page":0},{"title":"b","page":0}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":384,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":384,"pages":1,"objects":6})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":384,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":673,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":517,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1350,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":631,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":642,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":517,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> SELF_LOOP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":356,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([{"title":"a","page":0,"children":[]}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":356,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":356,"pages":1,"objects":5})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":356,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":625,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":469,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1302,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":583,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":594,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":469,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> MILLION_KIDS = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1000000,"file_size":6000226,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":6000226,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":6000226,"pages":1000000,"objects":3})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1000000,"file_size":6000226,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1000000,"file_size":6000455,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1000000,"file_size":6000299,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1000000,"file_size":6001131,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1000000,"file_size":6000413,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1000000,"file_size":6000424,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1000000,"file_size":6000299,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> FORTY_DIGITS = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1621,"pdf_version":"1.9999999999999"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images",
     R"~([{"page":0,"width":9223372036854775807,"height":9223372036854775807,"bpp":0,"filter":"none","size_bytes":3}])~"},
    {"bookmarks", R"~([{"title":"item","page":0}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":1621,"fonts_bytes":0,"images_bytes":3,"streams_bytes":0,"overhead_bytes":1618,"pages":0,"objects":7})~"},
    {"page_labels",
     R"~([{"start":0,"style":"decimal","prefix":"","start_num":9223372036854775807}])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1621,"pdf_version":"1.9999999999999"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1373,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1214,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2051,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1331,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1342,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1214,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> NUMBER_CAP = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":438,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":438,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":438,"pages":1,"objects":3})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":438,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":167772552,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":167772416,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":167773208,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":167772510,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":167772521,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":167772416,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> MANY_OBJSTMS = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":11740008,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":11740008,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":11740008,"pages":1,"objects":100003})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":11740008,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":6789364,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":6789198,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":6790050,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":6789322,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":6789333,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":6789198,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> BOMB_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":8893,"pdf_version":"1.7"})~"},
    {"read_xmp", R"~(NULL: failed to decode the XMP stream)~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":8893,"fonts_bytes":0,"images_bytes":0,"streams_bytes":4284,"overhead_bytes":4609,"pages":1,"objects":4})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":8893,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":4905,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":4749,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1166,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":468,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":4874,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":354,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> BOMB_LARGE = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":6243336,"pdf_version":"1.7"})~"},
    {"read_xmp", R"~(NULL: failed to decode the XMP stream)~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":6243336,"fonts_bytes":0,"images_bytes":0,"streams_bytes":3121501,"overhead_bytes":3121835,"pages":1,"objects":4})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":6243336,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":3122128,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":3121972,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1166,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":468,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":3122097,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":354,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> BOMB_LARGE_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":624911,"pdf_version":"1.7"})~"},
    {"read_xmp", R"~(NULL: failed to decode the XMP stream)~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":624911,"fonts_bytes":0,"images_bytes":0,"streams_bytes":312290,"overhead_bytes":312621,"pages":1,"objects":4})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":624911,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":312915,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":312759,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":1166,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":468,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":312884,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":354,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> OPENERS = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":104857632,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":104857632,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":104857632,"pages":0,"objects":1})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":104857632,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":104857877,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":104857721,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":104858537,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":104857835,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":104857846,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":104857721,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> OPENERS_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":2097132,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":2097132,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":2097132,"pages":0,"objects":1})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":2097132,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2097375,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":2097219,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2098035,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2097333,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2097344,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":2097219,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> MILLION_KIDS_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":100000,"file_size":600224,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":600224,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":600224,"pages":100000,"objects":3})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":100000,"file_size":600224,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":100000,"file_size":600453,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":100000,"file_size":600297,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":100000,"file_size":601129,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":100000,"file_size":600411,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":100000,"file_size":600422,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":100000,"file_size":600297,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> MANY_OBJSTMS_SMALL = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1157183,"pdf_version":"1.7"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":1157183,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":1157183,"pages":1,"objects":10003})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1157183,"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":659359,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":659195,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":660043,"pdf_version":"1.4"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":659317,"pdf_version":"1.4"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":659328,"pdf_version":"1.4"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":659195,"pdf_version":"1.4"})~"},
};
const std::vector<outcome> EVERY_BYTE = {
    {"read",
     R"~(1562 bytes, fnv 61021de8cee14fa1: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts",
     R"~(708 bytes, fnv f4dac1dd5b2f6cd2: [{"name":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u...)~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":3232,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":3232,"pages":1,"objects":5})~"},
    {"page_labels",
     R"~([{"start":0,"style":"decimal","prefix":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvw","start_num":1}])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: 1583 bytes, fnv 35022a87635e4d63: [{"file":"input.pdf","title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛...)~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":1,"file_size":2391,"pdf_version":"1.4"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1480,"pdf_version":"1.4"})~"},
    {"write_xmp",
     R"~(1 => 1582 bytes, fnv 3ddb8ddd29d982e0: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"clear_xmp",
     R"~(1 => 1582 bytes, fnv b4f5bad0e2b63188: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"write_full",
     R"~(1 => 1070 bytes, fnv 569961fd36649261: {"title":"F","author":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\...)~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1480,"pdf_version":"1.4"})~"},
};

TEST(HostileFiles, TinyFiles)
{
    const std::string not_pdf = "no PDF objects found — not a PDF: $DIR/input.pdf";
    struct row {
        const char* what;
        std::string bytes;
        std::string error;
    } rows[] = {
        {"0 bytes", "", "empty input file: $DIR/input.pdf"},
        {"1 byte", "%", not_pdf},
        {"7 bytes", "1 0 obj", not_pdf},
        {"8 bytes", "%PDF-1.7", not_pdf},
    };
    for (const row& r : rows) {
        expect_outcomes(r.what, bytes_of(r.bytes), refused_by_all(r.error));
    }
}

TEST(HostileFiles, InflationBombDecoderCheck)
{
    // The bomb generator itself: zlib agrees on what it decodes to.
    const size_t zeros = 10000000;
    std::string z = hostile::deflate_bomb("head", zeros);
    std::string out(zeros + 100, '\x7f');
    uLongf n = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                         reinterpret_cast<const Bytef*>(z.data()), z.size()),
              Z_OK);
    out.resize(n);
    EXPECT_EQ(out, "head" + std::string(zeros, '\0'));
    EXPECT_LT(z.size() * 1000, n);
}

TEST(HostileFiles, DeepChains)
{
    // A /Pages chain and an outline nested through /First, each a million
    // levels deep (a tenth under the sanitizers).
    int64_t depth = 1000000 / scale();
    expect_outcomes(
        "deep chains", [&](const std::string& p) { hostile::write_deep_chains(p, depth); },
        small() ? DEEP_CHAINS_SMALL : DEEP_CHAINS);
}

TEST(HostileFiles, Loops)
{
    struct row {
        const char* what;
        std::string bytes;
        std::vector<outcome> want;
    } rows[] = {
        {"/Kids back to an ancestor", hostile::kids_loop_pdf(), KIDS_LOOP},
        {"/Next loop", hostile::outline_pdf({"/Title(a)/Next 6 0 R", "/Title(b)/Next 5 0 R"}, 6),
         NEXT_LOOP},
        {"/First loop",
         hostile::outline_pdf({"/Title(a)/First 6 0 R", "/Title(b)/Parent 5 0 R/First 5 0 R"}, 5),
         FIRST_LOOP},
        {"/Prev loop",
         hostile::outline_pdf({"/Title(a)/Next 6 0 R/Prev 6 0 R", "/Title(b)/Prev 5 0 R"}, 6),
         PREV_LOOP},
        {"item its own /First and /Next",
         hostile::outline_pdf({"/Title(a)/First 5 0 R/Next 5 0 R/Last 5 0 R"}, 5), SELF_LOOP},
    };
    for (const row& r : rows) {
        expect_outcomes(r.what, bytes_of(r.bytes), r.want);
    }
}

TEST(HostileFiles, MillionKids)
{
    expect_outcomes(
        "/Kids of a million references",
        [](const std::string& p) { hostile::write_wide_kids(p, 1000000 / scale()); },
        small() ? MILLION_KIDS_SMALL : MILLION_KIDS);
}

TEST(HostileFiles, FortyDigitIntegers)
{
    expect_outcomes("integers of 40 digits", bytes_of(hostile::huge_integers_pdf()), FORTY_DIGITS);
}

TEST(HostileFiles, ObjectNumberCap)
{
    expect_outcomes("object numbers at and beyond 8388607",
                    bytes_of(hostile::object_number_cap_pdf()), NUMBER_CAP);
}

TEST(HostileFiles, HundredThousandObjectStreams)
{
    expect_outcomes(
        "100,000 object streams",
        [](const std::string& p) { hostile::write_many_objstms(p, 100000 / scale(), compress); },
        small() ? MANY_OBJSTMS_SMALL : MANY_OBJSTMS);
}

TEST(HostileFiles, InflationBombs)
{
    const uint64_t gib = uint64_t{1} << 30;
    struct row {
        const char* what;
        uint64_t objstm_zeros;
        uint64_t xmp_zeros;
        std::vector<outcome> want;
    } rows[] = {
        // A few KB that inflate a thousandfold: within every bound.
        {"4 MiB from 4 KB", 4u << 20, 4u << 20, BOMB_SMALL},
        // A few MB that would inflate to GiBs: past the largest block.
        {"3 GiB from 3 MB", 3 * gib / scale(), 3 * gib / scale(),
         small() ? BOMB_LARGE_SMALL : BOMB_LARGE},
    };
    for (const row& r : rows) {
        expect_outcomes(
            r.what,
            [&](const std::string& p) {
                hostile::write_inflation_bombs(p, r.objstm_zeros, r.xmp_zeros);
            },
            r.want);
    }
}

TEST(HostileFiles, LongRuns)
{
    // 200 MB of headers without "endobj", and 100 MB of openers with and
    // without a far "endobj" (a fiftieth under the sanitizers).
    uint64_t mb = (uint64_t{1} << 20) / (small() ? 50 : 1);
    expect_outcomes(
        "headers without endobj",
        [&](const std::string& p) { hostile::write_repeated(p, "", "1 0 obj ", 200 * mb); },
        refused_by_all("no PDF objects found — not a PDF: $DIR/input.pdf"));
    expect_outcomes(
        "openers without endobj",
        [&](const std::string& p) {
            hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", 100 * mb);
        },
        refused_by_all("no PDF objects found — not a PDF: $DIR/input.pdf"));
    expect_outcomes(
        "openers before one endobj",
        [&](const std::string& p) {
            hostile::write_repeated(p, "%PDF-1.7\n1 0 obj\n", "<<(", 100 * mb,
                                    "\nendobj\ntrailer<</Root 1 0 R>>\n");
        },
        small() ? OPENERS_SMALL : OPENERS);
}

TEST(HostileFiles, EveryByteValue)
{
    expect_outcomes("names and strings with every byte", bytes_of(hostile::every_byte_pdf()),
                    EVERY_BYTE);
}

} // namespace
