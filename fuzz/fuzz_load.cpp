// Arbitrary bytes through a load and the Info report. Checks the invariants
// of a loaded document, not just survival.
#include "folvex.h"
#include "fuzz_common.h"
#include "load/load.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void
check_position(const doc& d, int64_t p)
{
    FUZZ_ASSERT(p == -1 || (p >= 0 && p <= d.len));
}

void
check_doc(const doc& d)
{
    FUZZ_ASSERT(!d.objects.empty());
    std::vector<int64_t> nums;
    int64_t max = 0;
    // Plain entries come first, in the order of their headers in the file.
    int64_t last_hdr = -1;
    bool contained_seen = false;
    for (const objent& e : d.objects) {
        FUZZ_ASSERT(!(contained_seen && !e.in_objstm()));
        contained_seen = contained_seen || e.in_objstm();
        if (!e.in_objstm()) {
            FUZZ_ASSERT(e.hdr_pos() > last_hdr);
            last_hdr = e.hdr_pos();
        }
        FUZZ_ASSERT(e.num() >= 1 && e.num() <= MAX_OBJ_NUM);
        FUZZ_ASSERT(e.num() <= d.max_num);
        nums.push_back(e.num());
        max = e.num() > max ? e.num() : max;
        FUZZ_ASSERT(find_obj(d, e.num()) == &e);
        if (e.in_objstm()) {
            FUZZ_ASSERT(e.body() != nullptr && e.body_len() >= 1 && e.body_len() <= 1048576);
            continue;
        }
        for (int64_t p : {e.hdr_pos(), e.dict_pos(), e.stream_kw(), e.data_start(), e.data_end(),
                          e.endobj_pos(), e.obj_end()}) {
            check_position(d, p);
        }
        FUZZ_ASSERT(e.hdr_pos() >= 0);
        FUZZ_ASSERT(e.endobj_pos() >= 0);
        if (e.has_stream()) {
            FUZZ_ASSERT(e.data_start() >= 0 && e.data_start() <= e.data_end());
            FUZZ_ASSERT(e.stream_len() == e.data_end() - e.data_start());
            FUZZ_ASSERT(e.endobj_pos() > e.data_end());
        }
    }
    FUZZ_ASSERT(max == d.max_num);
    std::sort(nums.begin(), nums.end());
    FUZZ_ASSERT(std::adjacent_find(nums.begin(), nums.end()) == nums.end());
    FUZZ_ASSERT(std::strlen(d.version) < sizeof d.version);
    for (const pageent& p : d.pages) {
        FUZZ_ASSERT(find_obj(d, p.num) != nullptr);
        FUZZ_ASSERT(p.rotate >= 0 && p.rotate < 360);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzz_write_input(data, size);
    {
        doc d;
        int rc = doc_load_ex(path.c_str(), d, 1);
        if (rc == 0) {
            check_doc(d);
        } else {
            FUZZ_ASSERT(error_text()[0] != 0);
        }
    }
    const char* json = folvex_read(path.c_str());
    FUZZ_ASSERT(json != nullptr || folvex_last_error()[0] != 0);
    if (json) {
        size_t n = std::strlen(json);
        FUZZ_ASSERT(n >= 2 && json[0] == '{' && json[n - 1] == '}');
    }
    return 0;
}
