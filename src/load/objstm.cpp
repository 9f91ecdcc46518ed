#include "frame/test_knobs.h"
#include "inflate/inflate.h"
#include "load/decrypt.h"
#include "load/load.h"
#include "load/push.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>

namespace {

constexpr int64_t OBJSTM_MAX_STORED = 268435456; // 256 MiB
constexpr uint64_t OBJSTM_MAX_RETRY_SIZE = 268435455;
constexpr int64_t OBJSTM_MAX_N = 100000;
constexpr int64_t OBJSTM_MAX_OBJECT = 1048576;

// Decoded blocks kept from one load for the next. A fresh block of
// megabytes costs the kernel a page fault and a zeroed page per 4 KiB at
// its first use, more than inflating into it; a kept block is written
// again without either. The library serves one caller at a time and
// unpacks object streams on the caller's thread, so the pool needs no
// lock. While allocation failures are injected it is left out, so that
// every block is a checked allocation.
constexpr int POOL_SLOTS = 8;
constexpr size_t POOL_MAX_BYTES = size_t{16} << 20;
// A kept block serves a request of at least a quarter of its size (or any
// request when it is small): a stream of kilobytes does not take a block
// of megabytes, which its shrink at the end would give back to the kernel.
constexpr size_t POOL_SMALL_BLOCK = size_t{256} << 10;

struct pooled_block {
    char* p = nullptr;
    size_t cap = 0;
};

struct block_pool {
    pooled_block slot[POOL_SLOTS];
    int count = 0;
    size_t bytes = 0;
};

block_pool g_pool;

bool
pool_on()
{
    return g_knobs.alloc_fail_countdown < 0;
}

void
pool_drop(int k)
{
    g_pool.bytes -= g_pool.slot[k].cap;
    g_pool.slot[k] = g_pool.slot[--g_pool.count];
}

// The smallest kept block of at least want bytes that may serve it, taken
// out of the pool; nullptr when there is none.
char*
pool_take(size_t want, size_t& cap)
{
    int best = -1;
    for (int k = 0; k < g_pool.count; k++) {
        size_t c = g_pool.slot[k].cap;
        if (c >= want && (c <= POOL_SMALL_BLOCK || c / 4 <= want) &&
            (best < 0 || c < g_pool.slot[best].cap)) {
            best = k;
        }
    }
    if (best < 0) {
        return nullptr;
    }
    char* p = g_pool.slot[best].p;
    cap = g_pool.slot[best].cap;
    pool_drop(best);
    return p;
}

// A block of at least size bytes, kept or new; its whole size in cap.
char*
take_block(size_t size, size_t& cap)
{
    if (pool_on()) {
        if (char* p = pool_take(size, cap)) {
            return p;
        }
    }
    cap = size;
    return static_cast<char*>(fv_malloc(size));
}

// A block of size bytes that the document's decode budget has room for (the
// caller charges what it uses), and its whole size in cap; nullptr, with the
// document marked as having lost objects, when the budget or the heap has
// none.
objstm_block
budget_block(doc& d, uint64_t size, size_t& cap)
{
    objstm_block block;
    if (size <= g_knobs.objstm_budget && d.decode_spent <= g_knobs.objstm_budget - size) {
        block.reset(take_block(size, cap));
    }
    // The stream's objects are then missing from the table.
    d.objects_lost = d.objects_lost || !block;
    return block;
}

// A block holding len bytes at the start of its cap bytes, cut down to them
// when most of it is empty.
void
fit_block(objstm_block& block, size_t cap, size_t len)
{
    size_t keep = len ? len : 1;
    if (cap / 2 < keep) {
        return;
    }
    if (void* small = std::realloc(block.get(), keep)) {
        (void)block.release();
        block.reset(static_cast<char*>(small));
    }
}

// The growth of one object stream's decode block. The first block (first
// bytes) is charged against the budget as a block that filled; the room
// beyond it, up to limit, must fit in what the budget has left then, the
// same whether it is taken at once or as the data come.
struct objstm_growth {
    doc& d;
    uint64_t first;
    uint64_t limit;
    size_t cap;            // the whole size of the block, at least the decoder's room
    bool admitted = false; // the budget had room for limit beyond first
    bool lost = false;     // the budget or the heap refused
};

// Grows the block to at least need bytes: doubling, at most limit. False
// when need passes limit or the budget or the heap refuses.
bool
grow_objstm_block(void* ctx, unsigned char** out, uint64_t* out_cap, uint64_t need)
{
    auto& g = *static_cast<objstm_growth*>(ctx);
    if (!g.admitted) {
        if (g.limit <= g.first) {
            return false;
        }
        uint64_t spent = g.d.decode_spent + g.first;
        if (g.limit > g_knobs.objstm_budget || spent > g_knobs.objstm_budget - g.limit) {
            g.lost = true;
            return false;
        }
        g.admitted = true;
    }
    if (need > g.limit) {
        return false;
    }
    uint64_t doubled = *out_cap <= g.limit / 2 ? 2 * *out_cap : g.limit;
    uint64_t size = std::max(need, doubled);
    if (size <= g.cap) {
        *out_cap = size;
        return true;
    }
    size_t cap = 0;
    if (char* kept = pool_on() ? pool_take(size, cap) : nullptr) {
        std::memcpy(kept, *out, *out_cap);
        objstm_block_free(*out);
        *out = reinterpret_cast<unsigned char*>(kept);
        *out_cap = size;
        g.cap = cap;
        return true;
    }
    void* p = fv_realloc(*out, size);
    if (p == nullptr) {
        g.lost = true;
        return false;
    }
    *out = static_cast<unsigned char*>(p);
    *out_cap = size;
    g.cap = size;
    return true;
}

// Decodes data, the stored bytes of an object stream whose dictionary runs
// from dict_pos to dict_end, into a new block, or copies them when the
// dictionary names no Flate filter; out_len receives the length of the
// bytes. nullptr when the block or its budget cannot be had or the data do
// not decode.
objstm_block
decode_objstm(doc& d, std::string_view data, int64_t dict_pos, int64_t dict_end, uint64_t& out_len)
{
    std::string_view s = d.bytes();
    auto n = static_cast<uint64_t>(data.size());
    const auto* src = reinterpret_cast<const unsigned char*>(data.data());
    uint64_t size = 8 * n + 64;
    size_t block_cap = 0;
    objstm_block block = budget_block(d, size, block_cap);
    if (!block || !names_flate(s, dict_pos, dict_end)) {
        if (block) {
            std::memcpy(block.get(), src, n);
            out_len = n;
            d.decode_spent += n;
            fit_block(block, block_cap, n);
        }
        return block;
    }
    // A block of 8n + 64 bytes holds most streams. One that fills grows as
    // the data come, up to the largest block a retry would take: the fourfold
    // sizes from 8n + 64 while at most 256 MiB (the decoder takes at most
    // 1 GiB), cut to what n bytes can decode to.
    uint64_t largest = size;
    while (largest <= OBJSTM_MAX_RETRY_SIZE) {
        largest *= 4;
    }
    objstm_growth g{.d = d,
                    .first = size,
                    .limit = std::min(std::min(largest, INFLATE_MAX_OUT), inflate_max_output(n)),
                    .cap = block_cap};
    inflate_grower grower{.grow = grow_objstm_block, .ctx = &g};
    auto* out = reinterpret_cast<unsigned char*>(block.release());
    uint64_t cap = size;
    uint64_t got = 0;
    bool full = false;
    int rc = inflate_decompress_grow(src, n, &out, &cap, grower, &got, &full);
    block.reset(reinterpret_cast<char*>(out));
    d.objects_lost = d.objects_lost || g.lost;
    // The charge is what a first block that filled and a retry at the
    // largest size would have cost.
    uint64_t charged = g.admitted ? g.first : 0;
    if (rc != 0) {
        bool filled = full && !g.lost;
        d.decode_spent += charged + (g.admitted ? (filled   ? g.limit
                                                   : g.lost ? 0
                                                            : n)
                                                : (full ? size : n));
        return nullptr;
    }
    d.decode_spent += charged + got;
    // Give back the room the data did not need, when it is most of the block.
    fit_block(block, g.cap, got);
    out_len = got;
    return block;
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

// Where the value of a contained object whose bytes are b starts: past an
// object header "N G" (with or without "obj") that stands before a
// dictionary, as in a stream whose offsets are off by one object; else 0.
// The readers of a contained object take the first dictionary in its bytes
// for its own, and a writer copies it from there.
int64_t
displaced_header_end(std::string_view b)
{
    int64_t p = skip_ws(b, 0);
    for (int k = 0; k < 2; k++) {
        int64_t digits = p;
        while (p < ssize(b) && is_digit(byte_at(b, p))) {
            p++;
        }
        if (p == digits || p >= ssize(b) || !is_pdf_ws(byte_at(b, p))) {
            return 0;
        }
        p = skip_ws(b, p);
    }
    if (kw_at(b, p, "obj")) {
        p = skip_ws(b, p + 3);
    }
    return p + 1 < ssize(b) && byte_at(b, p) == '<' && byte_at(b, p + 1) == '<' ? p : 0;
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
        // A number above MAX_OBJ_NUM never stays in the table.
        if (nums[k] <= 0 || nums[k] > MAX_OBJ_NUM || count < 1 || count > OBJSTM_MAX_OBJECT) {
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
        int64_t skip = displaced_header_end({base + start, static_cast<size_t>(count)});
        start += skip;
        count -= skip;
        objent c;
        if (!c.set_contained(base + start, count) || !c.set_num(nums[k], d.far) ||
            !push_quiet(d.objects, c)) {
            d.objects_lost = true;
        }
    }
}

// Appends the objects of the object stream e to the table.
void
unpack_one(doc& d, const objent& e)
{
    if (e.data_end() - e.data_start() > OBJSTM_MAX_STORED) {
        return;
    }
    std::string_view s = d.bytes();
    int64_t dict_end = e.stream_kw() > 0 ? e.stream_kw() : d.len;
    // An encrypted stream is decrypted as a whole; the objects it holds are
    // not encrypted again. Data that do not decrypt leave the stream unread,
    // as data that do not inflate do.
    block_ptr clear;
    std::string_view data;
    int stored = doc_stream_data(d, e, stream_kind::plain, clear, data);
    if (stored <= 0) {
        d.objects_lost = d.objects_lost || stored < 0;
        return;
    }
    uint64_t decoded = 0;
    objstm_block block = decode_objstm(d, data, e.dict_pos(), dict_end, decoded);
    clear.reset();
    if (!block) {
        return;
    }
    auto dlen = static_cast<int64_t>(decoded);
    int64_t n = key_int_at_least(s, e.dict_pos(), dict_end, "N", 1);
    int64_t first = key_int_at_least(s, e.dict_pos(), dict_end, "First", 0);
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
    if (!push_quiet(d.arena, objstm_block())) {
        d.objects_lost = true;
        return;
    }
    d.arena.back() = std::move(block);
    append_contained(d, base, dlen, first, nums, offs);
}

// Reserves room in the table for the objects the streams of d say they
// hold, when they are many, so that the table does not grow by doubling
// past them. /N is not trusted beyond that: the room is at most 64 entries
// per stored byte, and memory of room never filled is not touched.
void
reserve_contained(doc& d)
{
    int64_t said = 0;
    int64_t stored = 0;
    for (const objent& e : d.objects) {
        if (is_objstm_container(e)) {
            int64_t dict_end = e.stream_kw() > 0 ? e.stream_kw() : d.len;
            int64_t n = key_int_at_least(d.bytes(), e.dict_pos(), dict_end, "N", 1);
            said += n >= 1 && n <= OBJSTM_MAX_N ? n : 0;
            stored += std::max<int64_t>(e.data_end() - e.data_start(), 0);
        }
    }
    int64_t room = std::min(said, stored < INT64_MAX / 64 ? 64 * stored : INT64_MAX);
    if (room < 65536 || !alloc_permitted()) {
        return;
    }
    try {
        d.objects.reserve(d.objects.size() + static_cast<size_t>(room));
    } catch (const std::bad_alloc&) {
        // Growth by doubling then.
    } catch (const std::length_error&) {
    }
}

} // namespace

void
objstm_block_free(void* p) noexcept
{
    if (p == nullptr) {
        return;
    }
    size_t cap = malloc_usable_size(p);
    if (!pool_on() || cap > POOL_MAX_BYTES) {
        std::free(p);
        return;
    }
    // Room is made by letting the smallest kept blocks go, as long as they
    // are smaller than this one.
    while (g_pool.count == POOL_SLOTS || g_pool.bytes + cap > POOL_MAX_BYTES) {
        int small = 0;
        for (int k = 1; k < g_pool.count; k++) {
            if (g_pool.slot[k].cap < g_pool.slot[small].cap) {
                small = k;
            }
        }
        if (g_pool.count == 0 || g_pool.slot[small].cap >= cap) {
            std::free(p);
            return;
        }
        std::free(g_pool.slot[small].p);
        pool_drop(small);
    }
    g_pool.slot[g_pool.count++] = {static_cast<char*>(p), cap};
    g_pool.bytes += cap;
}

void
objstm_pool_release() noexcept
{
    while (g_pool.count > 0) {
        std::free(g_pool.slot[g_pool.count - 1].p);
        pool_drop(g_pool.count - 1);
    }
}

size_t
objstm_pool_bytes() noexcept
{
    return g_pool.bytes;
}

void
unpack_object_stream(doc& d, const objent& e)
{
    objent copy = e; // the table may move under e as it grows
    unpack_one(d, copy);
}

void
unpack_object_streams(doc& d)
{
    reserve_contained(d);
    size_t count = d.objects.size();
    for (size_t i = 0; i < count; i++) {
        objent e = d.objects[i];
        if (is_objstm_container(e)) {
            unpack_one(d, e);
        }
    }
}
