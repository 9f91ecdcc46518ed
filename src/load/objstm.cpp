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

// A block of size bytes that the document's decode budget has room for (the
// caller charges what it uses); nullptr, with the document marked as having
// lost objects, when the budget or the heap has none.
block_ptr
budget_block(doc& d, uint64_t size)
{
    block_ptr block;
    if (size <= g_objstm_budget && d.decode_spent <= g_objstm_budget - size) {
        block.reset(static_cast<char*>(fv_malloc(size)));
    }
    // The stream's objects are then missing from the table.
    d.objects_lost = d.objects_lost || !block;
    return block;
}

// Decodes the stream data of e into a new block, or copies it when the
// dictionary (up to dict_end) names no Flate filter; out_len receives the
// length of the bytes. nullptr when the block or its budget cannot be had or
// the data do not decode.
block_ptr
decode_objstm(doc& d, const objent& e, int64_t dict_end, uint64_t& out_len)
{
    std::string_view s = d.bytes();
    auto n = static_cast<uint64_t>(e.data_end - e.data_start);
    const auto* src = reinterpret_cast<const unsigned char*>(s.data() + e.data_start);
    uint64_t size = 8 * n + 64;
    if (!names_flate(s, e.dict_pos, dict_end)) {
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

// The object numbers and offsets of the n pairs at the start of hdr. False
// when their memory cannot be had or any number fails to read as 0 or more.
bool
read_pairs(std::string_view hdr, int64_t n, std::vector<int64_t>& nums, std::vector<int64_t>& offs)
{
    if (!fill_quiet(nums, static_cast<size_t>(n), int64_t{0}) ||
        !fill_quiet(offs, static_cast<size_t>(n), int64_t{0})) {
        return false;
    }
    int64_t p = 0;
    for (size_t k = 0; k < nums.size(); k++) {
        nums[k] = read_int_adv(hdr, p);
        offs[k] = read_int_adv(hdr, p);
        if (nums[k] < 0 || offs[k] < 0) {
            return false;
        }
    }
    return true;
}

// Appends a contained entry for each pair whose object has 1 to
// OBJSTM_MAX_OBJECT bytes, cut at the end of the dlen bytes of the block at
// base; the objects start first bytes into the block.
void
append_contained(doc& d, const char* base, int64_t dlen, int64_t first,
                 const std::vector<int64_t>& nums, const std::vector<int64_t>& offs)
{
    size_t n = nums.size();
    for (size_t k = 0; k < n; k++) {
        int64_t off = offs[k];
        int64_t count =
            k + 1 < n ? offs[k + 1] - off : (off <= dlen - first ? dlen - (first + off) : -1);
        if (nums[k] <= 0 || count < 1 || count > OBJSTM_MAX_OBJECT) {
            continue;
        }
        // Offsets are not trusted: an object never reaches past the block.
        if (off >= dlen - first) {
            continue;
        }
        int64_t start = first + off;
        if (count > dlen - start) {
            count = dlen - start;
        }
        objent c;
        c.num = nums[k];
        c.in_objstm = 1;
        c.body = base + start;
        c.body_len = count;
        if (!push_quiet(d.objects, c)) {
            d.objects_lost = true;
        }
    }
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
    uint64_t decoded = 0;
    block_ptr block = decode_objstm(d, e, dict_end, decoded);
    if (!block) {
        return;
    }
    auto dlen = static_cast<int64_t>(decoded);
    int64_t n = key_int_at_least(s, e.dict_pos, dict_end, "N", 1);
    int64_t first = key_int_at_least(s, e.dict_pos, dict_end, "First", 0);
    if (first < 0 || n < 1 || n > OBJSTM_MAX_N || first > dlen) {
        return;
    }
    std::vector<int64_t> nums;
    std::vector<int64_t> offs;
    if (!read_pairs({block.get(), static_cast<size_t>(dlen)}, n, nums, offs)) {
        // The offsets not filled: their memory was not there.
        d.objects_lost = d.objects_lost || offs.size() != static_cast<size_t>(n);
        return;
    }
    const char* base = block.get();
    if (!push_quiet(d.arena, block_ptr())) {
        d.objects_lost = true;
        return;
    }
    d.arena.back() = std::move(block);
    append_contained(d, base, dlen, first, nums, offs);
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
