#include "frame/test_knobs.h"
#include "inflate/inflate.h"
#include "load/load.h"
#include "load/push.h"

#include <algorithm>
#include <cstring>

uint64_t g_objstm_budget = uint64_t{2} << 30;

namespace {

constexpr int64_t OBJSTM_MAX_STORED = 268435456; // 256 MiB
constexpr uint64_t OBJSTM_MAX_RETRY_SIZE = 268435455;
constexpr int64_t OBJSTM_MAX_N = 100000;
constexpr int64_t OBJSTM_MAX_OBJECT = 1048576;

// A block of size bytes charged to the document's decode budget; nullptr when
// the budget or the heap has no room for it.
block_ptr
budget_block(doc& d, uint64_t size)
{
    if (size > g_objstm_budget || d.decode_spent > g_objstm_budget - size) {
        return nullptr;
    }
    return block_ptr(static_cast<char*>(fv_malloc(size)));
}

// Decodes the stream data of e into a new block; D receives the decoded
// length. nullptr when the stream cannot be had.
block_ptr
decode_objstm(doc& d, const objent& e, int64_t dict_end, uint64_t& out_len)
{
    std::string_view s = d.bytes();
    auto n = static_cast<uint64_t>(e.data_end - e.data_start);
    const auto* src = reinterpret_cast<const unsigned char*>(s.data() + e.data_start);
    uint64_t size = 8 * n + 64;
    if (find_name(s, e.dict_pos, dict_end, "FlateDecode") < 0) {
        block_ptr block = budget_block(d, size);
        if (block) {
            std::memcpy(block.get(), src, n);
            out_len = n;
            d.decode_spent += n;
        }
        return block;
    }
    // Too small a block is the one failure a larger block cures. The sizes
    // tried grow fourfold from 8n + 64 while at most 256 MiB (the decoder
    // takes at most 1 GiB), so after the first the largest of them is tried
    // at once, cut to what n bytes can decode to: the same bytes come out,
    // without the work of the sizes between. A failed attempt's block goes
    // at once.
    uint64_t largest = size;
    while (largest <= OBJSTM_MAX_RETRY_SIZE) {
        largest *= 4;
    }
    for (int attempt = 0; attempt < 2; attempt++) {
        block_ptr block = budget_block(d, size);
        if (!block) {
            return nullptr;
        }
        uint64_t got = 0;
        bool full = false;
        if (inflate_decompress_ex(src, n, reinterpret_cast<unsigned char*>(block.get()), size, &got,
                                  &full) == 0) {
            d.decode_spent += got;
            // Give back the room the data did not need.
            if (void* small = std::realloc(block.get(), got ? got : 1)) {
                (void)block.release();
                block.reset(static_cast<char*>(small));
            }
            out_len = got;
            return block;
        }
        d.decode_spent += full ? size : n;
        uint64_t next = std::min(std::min(largest, INFLATE_MAX_OUT), inflate_max_output(n));
        if (!full || next <= size) {
            return nullptr;
        }
        size = next;
    }
    return nullptr;
}

// The first value of a key /name in [from, end) that is at least min; -1
// when there is none.
int64_t
key_int_at_least(std::string_view s, int64_t from, int64_t end, std::string_view name, int64_t min)
{
    for (int64_t k = find_name(s, from, end, name); k >= 0; k = find_name(s, k + 1, end, name)) {
        int64_t p = k + 1 + ssize(name);
        int64_t v = parse_int_at(s.substr(0, static_cast<size_t>(end)), p);
        if (v >= min) {
            return v;
        }
    }
    return -1;
}

// Appends the objects of the object stream e to the table.
void
unpack_one(doc& d, const objent& e)
{
    if (e.data_end - e.data_start > OBJSTM_MAX_STORED) {
        return;
    }
    std::string_view s = d.bytes();
    int64_t dict_end = e.stream_kw > 0 ? e.stream_kw : d.len;
    uint64_t dlen = 0;
    block_ptr block = decode_objstm(d, e, dict_end, dlen);
    if (!block) {
        return;
    }
    auto D = static_cast<int64_t>(dlen);
    int64_t n = key_int_at_least(s, e.dict_pos, dict_end, "N", 1);
    int64_t first = key_int_at_least(s, e.dict_pos, dict_end, "First", 0);
    if (first < 0 || n < 1 || n > OBJSTM_MAX_N || first > D) {
        return;
    }
    std::vector<int64_t> nums;
    std::vector<int64_t> offs;
    if (!fill_quiet(nums, static_cast<size_t>(n), int64_t{0}) ||
        !fill_quiet(offs, static_cast<size_t>(n), int64_t{0})) {
        return;
    }
    std::string_view hdr(block.get(), static_cast<size_t>(D));
    int64_t p = 0;
    for (int64_t k = 0; k < n; k++) {
        nums[static_cast<size_t>(k)] = read_int_adv(hdr, p);
        offs[static_cast<size_t>(k)] = read_int_adv(hdr, p);
        if (nums[static_cast<size_t>(k)] < 0 || offs[static_cast<size_t>(k)] < 0) {
            return;
        }
    }
    const char* base = block.get();
    if (!push_quiet(d.arena, block_ptr())) {
        return;
    }
    d.arena.back() = std::move(block);
    for (int64_t k = 0; k < n; k++) {
        int64_t off = offs[static_cast<size_t>(k)];
        int64_t count = k + 1 < n ? offs[static_cast<size_t>(k) + 1] - off
                                  : (off <= D - first ? D - (first + off) : -1);
        if (nums[static_cast<size_t>(k)] <= 0 || count < 1 || count > OBJSTM_MAX_OBJECT) {
            continue;
        }
        // Offsets are not trusted: an object never reaches past the block.
        if (off >= D - first) {
            continue;
        }
        int64_t start = first + off;
        if (count > D - start) {
            count = D - start;
        }
        objent c;
        c.num = nums[static_cast<size_t>(k)];
        c.in_objstm = 1;
        c.body = base + start;
        c.body_len = count;
        (void)push_quiet(d.objects, c);
    }
}

} // namespace

void
unpack_object_streams(doc& d)
{
    size_t count = d.objects.size();
    for (size_t i = 0; i < count; i++) {
        objent e = d.objects[i];
        if (is_objstm_container(d, e)) {
            unpack_one(d, e);
        }
    }
}
