// Arbitrary bytes as a PDF through the XMP report, and as a packet text
// through the scan. Checks the report's shape and the property list.
#include "folvex.h"
#include "fuzz_common.h"
#include "xmp/xmp.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

constexpr const char* FIRST_KEY = "{\"dc:title\":";

void
check_list(const propvec& list)
{
    std::unordered_set<std::string> seen;
    FUZZ_ASSERT(list.by_key.size() == list.items.size());
    for (size_t i = 0; i < list.items.size(); i++) {
        const xmp_prop& p = list.items[i];
        FUZZ_ASSERT(!p.key.empty() && !p.value.empty());
        FUZZ_ASSERT(seen.insert(p.key).second);
        auto it = list.by_key.find(p.key);
        FUZZ_ASSERT(it != list.by_key.end() && it->second == i && it->first == p.key);
        // prefix:local, 31 and 47 bytes at most, or a bare local name
        size_t colon = p.key.find(':');
        FUZZ_ASSERT(colon == std::string::npos
                        ? p.key.size() <= XMP_LOCAL_MAX
                        : colon >= 1 && colon <= XMP_PREFIX_MAX && p.key.size() - colon - 1 >= 1 &&
                              p.key.size() - colon - 1 <= XMP_LOCAL_MAX);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    propvec list;
    xmp_scan(text, list);
    check_list(list);
    buf b;
    xmp_build_json(list, b);
    FUZZ_ASSERT(b.len >= 2 && std::memcmp(b.data, FIRST_KEY, std::strlen(FIRST_KEY)) == 0 &&
                b.data[b.len - 1] == '}');

    std::string path = fuzz_write_input(data, size);
    const char* json = folvex_read_xmp(path.c_str());
    if (json) {
        size_t n = std::strlen(json);
        FUZZ_ASSERT(std::strncmp(json, FIRST_KEY, std::strlen(FIRST_KEY)) == 0);
        FUZZ_ASSERT(json[n - 1] == '}');
        FUZZ_ASSERT(folvex_last_error()[0] == 0);
    } else {
        FUZZ_ASSERT(folvex_last_error()[0] != 0);
    }
    return 0;
}
