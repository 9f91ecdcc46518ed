// The stream extents: where the data of each stream the scan found end and
// where its object's "endobj" lies. The data end at /Length when
// "endstream" follows, else at a search for "endstream", else before
// "endobj", as long as no other header comes first. Large tables are worked
// out on worker threads.
#include "load/load.h"
#include "load/memo.h"
#include "load/push.h"
#include "load/scan_bytes.h"
#include "load/workers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

namespace {

// The first entry of the scan with each object number, for /Length
// references. The index keeps the last pair it gets for a number, so it is
// given the table in reverse order.
struct scan_index {
    num_index by_num;
    std::atomic<bool> built{false};
    std::mutex building;

    // Indexes objects once, on the first call from any thread; when memory
    // runs out by_num stays not ok and find walks the table.
    void
    build(const std::vector<objent>& objects)
    {
        if (built.load(std::memory_order_acquire)) {
            return;
        }
        std::unique_lock<std::mutex> hold(building, std::defer_lock);
        try {
            hold.lock();
        } catch (const std::system_error&) {
            return; // find walks the table
        }
        if (built.load(std::memory_order_relaxed)) {
            return;
        }
        int64_t max = 0;
        for (const objent& e : objects) {
            max = std::max(max, e.num());
        }
        size_t n = objects.size();
        // Without memory by_num stays not ok: find walks the table.
        (void)by_num.build_from(n, max, [&](size_t k) {
            size_t i = n - 1 - k;
            return std::pair<int64_t, int32_t>{objects[i].num(), static_cast<int32_t>(i)};
        });
        built.store(true, std::memory_order_release);
    }

    // The first entry numbered num, or nullptr.
    const objent*
    find(const std::vector<objent>& objects, int64_t num)
    {
        build(objects);
        if (!built.load(std::memory_order_acquire) || !by_num.ok) {
            for (const objent& e : objects) {
                if (e.num() == num) {
                    return &e;
                }
            }
            return nullptr;
        }
        int32_t i = by_num.get(num);
        return i < 0 ? nullptr : &objects[static_cast<size_t>(i)];
    }
};

// The integer value an indirect /Length points at: the object at hdr_pos
// read as "N G obj value". -1 when none is there.
int64_t
read_referenced_length(std::string_view s, const objent& target)
{
    int64_t p = skip_obj_header(s, target.hdr_pos());
    return p < 0 ? -1 : parse_int_at(s, p);
}

// The stream length from /Length. Negative when no usable key is there or
// the object a reference names is missing, a stream, or holds no integer
// that is not negative.
int64_t
read_stream_length(std::string_view file, const objent& e, const std::vector<objent>& objects,
                   scan_index& index)
{
    length_entry len =
        find_length_entry(file.substr(0, static_cast<size_t>(e.stream_kw())), e.dict_pos());
    if (len.ref < 0) {
        return len.length;
    }
    const objent* target = index.find(objects, len.ref);
    if (!target || target->has_stream()) {
        return -1;
    }
    return read_referenced_length(file, *target);
}

// Where a stream's data end and what follows them; known is false when the
// stream has no usable /Length and its entry stays as the scan left it.
struct extent {
    int64_t data_end = -1;
    int64_t endobj_pos = -1;
    bool no_endstream = false;
    bool known = false;
};

// The searches of one pass over the streams, remembered between entries.
struct extent_memos {
    kw_memo endstream{"endstream"};
    // An object ends at "endobj" as a token: not in a name such as /X_endobj.
    kw_memo endobj{"endobj", kw_bound::token};
    kw_memo own_endobj{"endobj", kw_bound::token}; // searched from data starts, for endobj_extent
};

// The data end after "endstream" was searched for from data_start: the byte
// before the keyword, less the line end before it; the file's end, with
// no_endstream, when the keyword never comes.
void
searched_end(std::string_view s, int64_t data_start, extent& x, extent_memos& m)
{
    int64_t f = m.endstream.find(s, data_start + 1);
    if (f < 0) {
        x.data_end = ssize(s);
        x.no_endstream = true;
        return;
    }
    int64_t end = f;
    if (f > data_start) {
        if (byte_at(s, f - 1) == '\n') {
            end--;
            if (end - 1 > data_start && byte_at(s, end - 1) == '\r') {
                end--;
            }
        } else if (byte_at(s, f - 1) == '\r') {
            end--;
        }
    }
    x.data_end = end;
}

// Whether a header of objects (which are in file order) other than e's
// lies after e's header and before end, or end is -1.
bool
swallows_header(const std::vector<objent>& objects, const objent& e, int64_t end)
{
    if (end < 0) {
        return true;
    }
    auto next = std::upper_bound(objects.begin(), objects.end(), e.hdr_pos(),
                                 [](int64_t h, const objent& o) { return h < o.hdr_pos(); });
    return next != objects.end() && next->hdr_pos() < end;
}

// The extent of a stream entry e whose "endstream" is missing: its data
// ends before the first "endobj" after it, less the white space there, when
// white space stands before it and it comes before the next header; else
// the extent is unknown.
extent
endobj_extent(std::string_view s, const objent& e, const std::vector<objent>& objects,
              extent_memos& m)
{
    int64_t f = m.own_endobj.find(s, e.data_start());
    if (swallows_header(objects, e, f) || f <= e.data_start() || !is_pdf_ws(byte_at(s, f - 1))) {
        return {};
    }
    extent x;
    x.known = true;
    x.no_endstream = true;
    x.endobj_pos = f;
    x.data_end = f;
    while (x.data_end > e.data_start() && is_pdf_ws(byte_at(s, x.data_end - 1))) {
        x.data_end--;
    }
    return x;
}

// The extent of stream entry e of objects. Without a usable /Length (none,
// or a reference to an object that is missing or is no number) the data
// ends at the "endstream" search, as readers take it, as long as no other
// header comes before its "endobj": a page's contents are not lost from
// every file written from it, and a damaged stream does not swallow the
// objects after it. A stream without "endstream" ends before its "endobj"
// as long as no header comes first. It reads no other entry's fields than the number,
// header position and stream flag.
extent
find_extent(std::string_view s, const objent& e, const std::vector<objent>& objects,
            scan_index& index, extent_memos& m)
{
    extent x;
    int64_t len = ssize(s);
    int64_t length = read_stream_length(s, e, objects, index);
    x.known = true;
    // Trust /Length when "endstream" follows the data; search otherwise.
    bool by_length = false;
    if (length >= 0 && length < len - e.data_start()) {
        int64_t b = e.data_start() + length;
        int64_t at = b;
        while (at < len && is_hdr_space(byte_at(s, at))) {
            at++;
        }
        if (at + 8 < len && std::memcmp(s.data() + at, "endstream", 9) == 0) {
            x.data_end = b;
            by_length = true;
        }
    }
    if (x.data_end < 0) {
        searched_end(s, e.data_start(), x, m);
    }
    x.data_end = std::max(x.data_end, e.data_start());
    x.endobj_pos = m.endobj.find(s, x.data_end + 1);
    if (x.endobj_pos < 0 || (length < 0 && swallows_header(objects, e, x.endobj_pos))) {
        extent before = endobj_extent(s, e, objects, m);
        // Data that /Length and "endstream" bound are data whether or not an
        // "endobj" follows: the stream leaves the table, and the headers
        // inside its data stay out of it with it.
        if (!before.known && by_length) {
            x.endobj_pos = -1;
            return x;
        }
        return before;
    }
    return x;
}

// Stores extent x in its entry e, positions that do not fit it going to ft.
// False when a record of ft could not be had: e then has no "endobj", so
// the filter drops it.
bool
apply_extent(objent& e, const extent& x, far_table& ft)
{
    if (!x.known) {
        return true;
    }
    if (x.no_endstream) {
        e.set_no_endstream();
    }
    if (e.set_data_end(x.data_end, ft) && e.set_endobj_pos(x.endobj_pos, ft)) {
        return true;
    }
    (void)e.set_endobj_pos(-1, ft);
    return false;
}

// The extents of d's streams worked out on n threads. Each thread writes
// the positions of its own entries only; the flags, which an entry may keep
// side by side with other entries' readable fields, are set afterwards.
// False when memory or a thread could not be had: the entries worked out so
// far then hold what the serial pass writes into them again.
bool
fix_extents_parallel(doc& d, int n)
{
    std::vector<extent_memos> memos;
    std::vector<std::vector<size_t>> unended;
    try {
        memos.resize(static_cast<size_t>(n));
        unended.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    scan_index index;
    std::atomic<bool> failed{false};
    std::atomic<bool> lost{false};
    auto count = static_cast<int64_t>(d.objects.size());
    int64_t size = piece_entries(count, n);
    std::string_view s = d.bytes();
    bool ok = for_each_piece(n, (count + size - 1) / size, [&](int64_t k, int slot) {
        auto at = static_cast<size_t>(slot);
        for (int64_t j = k * size; j < std::min(count, (k + 1) * size); j++) {
            objent& e = d.objects[static_cast<size_t>(j)];
            if (!e.has_stream()) {
                continue;
            }
            extent x = find_extent(s, e, d.objects, index, memos[at]);
            if (x.no_endstream && !push_quiet(unended[at], static_cast<size_t>(j))) {
                failed = true;
            }
            x.no_endstream = false;
            if (!apply_extent(e, x, d.far)) {
                lost = true;
            }
        }
    });
    if (!ok || failed) {
        return false;
    }
    for (const std::vector<size_t>& list : unended) {
        for (size_t j : list) {
            d.objects[j].set_no_endstream();
        }
    }
    d.objects_lost = d.objects_lost || lost;
    return true;
}

} // namespace

length_entry
find_length_entry(std::string_view s, int64_t from)
{
    int64_t end = ssize(s);
    for (int64_t k = find_name(s, from, end, "Length"); k >= 0;
         k = find_name(s, k + 1, end, "Length")) {
        // The byte after the name is passed over whatever it is.
        int64_t p = skip_ws(s, k + 8);
        if (p >= end) {
            return {};
        }
        int64_t at = p;
        unsigned char c = byte_at(s, p);
        if (c == '[') {
            int64_t last = -1;
            for (p++; p < end && byte_at(s, p) != ']';) {
                int64_t before = p;
                int64_t v = parse_int_at(s, p);
                if (p == before) {
                    p++; // nothing readable here: step one byte
                } else if (v >= 0) {
                    last = v;
                }
            }
            if (last >= 0) {
                return {.value = at, .value_end = p < end ? p + 1 : p, .length = last};
            }
            continue;
        }
        if (!is_digit(c) && c != '-') {
            continue;
        }
        int64_t n = parse_int_at(s, p);
        if (n < 0) {
            continue;
        }
        int64_t number_end = p;
        int64_t q = skip_ws(s, p);
        if (q < end && is_digit(byte_at(s, q))) {
            (void)parse_int_at(s, q);
            q = skip_ws(s, q);
            if (q < end && byte_at(s, q) == 'R' && (q + 1 >= end || !is_alnum(byte_at(s, q + 1)))) {
                return {.value = at, .value_end = q + 1, .ref = n};
            }
        }
        return {.value = at, .value_end = number_end, .length = n};
    }
    return {};
}

bool
read_object_at(doc& d, int64_t hdr, objent& e)
{
    e = objent{};
    if (!scan_object_header(d, hdr, e)) {
        return false;
    }
    if (!e.has_stream()) {
        return true;
    }
    scan_index index;
    extent_memos m;
    extent x = find_extent(d.bytes(), e, d.objects, index, m);
    return x.known && apply_extent(e, x, d.far) && e.endobj_pos() > 0;
}

void
fix_stream_extents(doc& d)
{
    int n = table_worker_count(d.len, static_cast<int64_t>(d.objects.size()));
    if (n > 1 && fix_extents_parallel(d, n)) {
        return;
    }
    scan_index index;
    extent_memos m;
    for (objent& e : d.objects) {
        if (e.has_stream() &&
            !apply_extent(e, find_extent(d.bytes(), e, d.objects, index, m), d.far)) {
            d.objects_lost = true;
        }
    }
}
