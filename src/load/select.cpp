// The filter and the selection of the object table. The filter takes out
// the headers that lie inside other streams' data and the streams without
// an "endobj", and flags the headers inside a stream's dictionary; the
// selection keeps one entry for each object number and builds the number
// index.
#include "load/load.h"
#include "load/push.h"
#include "load/workers.h"

#include <algorithm>

namespace {

// Ranges of positions taken from the entries of a table, by start, and the
// largest end among the ranges up to each: a position lies in some range
// when it is below that end for the last range starting at or before it.
struct position_ranges {
    struct range {
        int64_t start, end;
    };
    std::vector<range> ranges;
    std::vector<int64_t> prefix;
    bool ok = false;

    // Collects the ranges range_of gives for the entries of t (those whose
    // start is below their end); ok stays false when their memory cannot be
    // had.
    template <class F> position_ranges(const std::vector<objent>& t, F range_of)
    {
        size_t n = 0;
        for (const objent& e : t) {
            range r = range_of(e);
            n += r.start < r.end ? 1 : 0;
        }
        ok = alloc_permitted();
        if (ok) {
            try {
                ranges.reserve(n);
                prefix.reserve(n);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok) {
            return;
        }
        for (const objent& e : t) {
            range r = range_of(e);
            if (r.start < r.end) {
                ranges.push_back(r);
            }
        }
        auto by_start = [](const range& x, const range& y) { return x.start < y.start; };
        if (!std::is_sorted(ranges.begin(), ranges.end(), by_start)) {
            std::sort(ranges.begin(), ranges.end(), by_start);
        }
        for (const range& r : ranges) {
            prefix.push_back(prefix.empty() ? r.end : std::max(prefix.back(), r.end));
        }
    }

    // Whether position h lies inside some range.
    [[nodiscard]] bool
    holds(int64_t h) const
    {
        auto it = std::upper_bound(ranges.begin(), ranges.end(), h,
                                   [](int64_t v, const range& r) { return v < r.start; });
        return it != ranges.begin() && h < prefix[static_cast<size_t>(it - ranges.begin()) - 1];
    }

    // holds for positions asked in ascending order, walking the ranges with
    // next (the ranges starting at or before the last position asked); a
    // position below the last one asked is searched for.
    [[nodiscard]] bool
    holds_walking(int64_t h, size_t& next, int64_t& last) const
    {
        if (h < last) {
            return holds(h);
        }
        last = h;
        while (next < ranges.size() && ranges[next].start <= h) {
            next++;
        }
        return next > 0 && h < prefix[next - 1];
    }
};

// The data ranges of the table's streams.
position_ranges
data_ranges(const std::vector<objent>& t)
{
    return position_ranges(t, [](const objent& e) {
        return e.has_stream() && e.data_start() >= 0
                   ? position_ranges::range{e.data_start(), e.data_end()}
                   : position_ranges::range{0, 0};
    });
}

} // namespace

namespace {

// Flags, for every entry of t, whether it leaves the table, worked out on n
// threads from ranges. False when memory or a thread could not be had.
bool
drop_flags_parallel(const std::vector<objent>& t, const position_ranges& ranges, int n,
                    std::vector<char>& drop)
{
    if (!fill_quiet(drop, t.size(), char{0})) {
        return false;
    }
    auto count = static_cast<int64_t>(t.size());
    int64_t size = piece_entries(count, n);
    return for_each_piece(n, (count + size - 1) / size, [&](int64_t k, int) {
        for (int64_t i = k * size; i < std::min(count, (k + 1) * size); i++) {
            const objent& e = t[static_cast<size_t>(i)];
            bool out = (e.has_stream() && e.endobj_pos() < 0) || ranges.holds(e.hdr_pos());
            drop[static_cast<size_t>(i)] = out ? 1 : 0;
        }
    });
}

// Flags the entries of d whose header lies inside the head of a stream:
// after the "<<" of its dictionary and before its data. Such a header is
// text of the stream's dictionary (a string holding "1 0 obj", say), and the
// object's value runs on into the stream's data. (No header starts at a
// "<<", so a head holding a header's position holds it after its start.)
// Without memory for the heads the document is marked as having lost
// objects.
void
mark_stream_heads(doc& d)
{
    std::vector<objent>& t = d.objects;
    if (std::none_of(t.begin(), t.end(), [](const objent& e) { return e.has_stream(); })) {
        return;
    }
    position_ranges heads(t, [](const objent& e) {
        return e.has_stream() && e.dict_pos() >= 0
                   ? position_ranges::range{e.dict_pos(), e.data_start()}
                   : position_ranges::range{0, 0};
    });
    if (!heads.ok) {
        d.objects_lost = true;
        return;
    }
    // The entries are in file order: one walk over them and the heads.
    size_t next = 0;
    int64_t last = -1;
    for (objent& e : t) {
        if (heads.holds_walking(e.hdr_pos(), next, last)) {
            e.set_in_stream_head();
        }
    }
}

} // namespace

void
filter_objects(doc& d)
{
    std::vector<objent>& t = d.objects;
    // The table is in file order here. Without room for the positions the
    // list stays empty, and no writer writes the document.
    if (fill_quiet(d.headers, t.size(), int64_t{-1})) {
        for (size_t i = 0; i < t.size(); i++) {
            d.headers[i] = t[i].hdr_pos();
        }
    }
    position_ranges ranges = data_ranges(t);
    std::vector<char> drop;
    int n = ranges.ok ? table_worker_count(d.len, static_cast<int64_t>(t.size())) : 1;
    bool flagged = n > 1 && drop_flags_parallel(t, ranges, n, drop);
    // Whether h lies in a stream's data: by the ranges, else by a pass over
    // the current table, the kept entries and those not yet examined.
    auto inside_stream = [&](int64_t h, size_t self, size_t kept) {
        if (ranges.ok) {
            return ranges.holds(h);
        }
        auto holds = [h](const objent& o) {
            return o.has_stream() && o.data_start() >= 0 && o.data_start() <= h && h < o.data_end();
        };
        auto first = t.begin();
        return std::any_of(first, first + static_cast<std::ptrdiff_t>(kept), holds) ||
               std::any_of(first + static_cast<std::ptrdiff_t>(self) + 1, t.end(), holds);
    };
    // The entries kept so far are t[0, kept): removal keeps the scan order,
    // so that among several definitions of a number the last one stays last.
    size_t kept = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const objent& e = t[i];
        if (flagged
                ? drop[i] != 0
                : (e.has_stream() && e.endobj_pos() < 0) || inside_stream(e.hdr_pos(), i, kept)) {
            continue;
        }
        if (kept != i) {
            t[kept] = t[i];
        }
        kept++;
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(kept), t.end());
    mark_stream_heads(d);
}

int64_t
copy_end(const doc& d, const objent& e)
{
    int64_t end = object_end(d, e);
    // The copy starts at the dictionary, or after the header.
    int64_t from = e.dict_pos() >= 0 ? e.dict_pos() : e.hdr_pos() + 1;
    auto next = std::lower_bound(d.headers.begin(), d.headers.end(), from);
    if (next == d.headers.end() || *next >= end) {
        return end;
    }
    // A header inside a string or a comment of the value is text of it: the
    // value runs on to its "endobj". One that stands between its tokens
    // starts the next object.
    int64_t h = *next;
    std::string_view s = d.bytes().substr(0, static_cast<size_t>(h + 1));
    for (int64_t i = from; i < h;) {
        unsigned char c = byte_at(s, i);
        if (c == '(' || c == '%' || c == '<') {
            i = skip_text(s, i);
            if (i > h) {
                return end;
            }
        } else {
            i++;
        }
    }
    return h;
}

bool
holds_header(const doc& d, int64_t from, int64_t to)
{
    auto next = std::lower_bound(d.headers.begin(), d.headers.end(), from);
    return next != d.headers.end() && *next < to;
}

void
drop_freed_objects(doc& d)
{
    if (d.freed.empty()) {
        return;
    }
    // The generation a deletion gave the number, 0 when it was not deleted.
    auto freed_gen = [&](int64_t num) {
        auto it =
            std::lower_bound(d.freed.begin(), d.freed.end(), std::pair<int64_t, int64_t>{num, 0});
        return it != d.freed.end() && it->first == num ? it->second : 0;
    };
    // A header after the section defines its number anew, in a revision
    // whose section was never read.
    std::vector<int64_t> renewed;
    for (const objent& e : d.objects) {
        if (!e.in_objstm() && e.hdr_pos() > d.freed_at && freed_gen(e.num()) > 0 &&
            !push_quiet(renewed, e.num())) {
            return; // everything stays
        }
    }
    // A classic table cannot list an object of an object stream: a file
    // written for readers of both kinds lists those as free. A stream
    // section lists them, but an object stream after the section may define
    // the number anew: then every contained object stays.
    bool contained_go = d.freed_by_stream;
    for (const objent& e : d.objects) {
        contained_go = contained_go && !(is_objstm_container(e) && e.hdr_pos() > d.freed_at);
    }
    std::sort(renewed.begin(), renewed.end());
    std::erase_if(d.objects, [&](const objent& e) {
        return (!e.in_objstm() || contained_go) && e.gen() < freed_gen(e.num()) &&
               !std::binary_search(renewed.begin(), renewed.end(), e.num());
    });
}

bool
is_objstm_container(const objent& e)
{
    return !e.in_objstm() && e.has_stream() && e.dict_pos() >= 0 && e.names_objstm();
}

namespace {

// The winning plain and contained entry of each number up to m: the last
// one in table order within each kind, containers left out.
struct winners {
    num_index plain;
    num_index contained;
    bool ok = false;
};

// The winners of the table; ok false when memory ran out.
winners
find_winners(const doc& d, int64_t m)
{
    winners w;
    if (!alloc_permitted()) {
        return w;
    }
    using pair = std::pair<int64_t, int32_t>;
    size_t n = d.objects.size();
    w.ok = w.plain.build_from(n, m, [&](size_t i) {
        const objent& e = d.objects[i];
        return e.num() > m || e.in_objstm() || is_objstm_container(e)
                   ? pair{-1, 0}
                   : pair{e.num(), static_cast<int32_t>(i)};
    }) && w.contained.build_from(n, m, [&](size_t i) {
        const objent& e = d.objects[i];
        return e.num() > m || !e.in_objstm() ? pair{-1, 0} : pair{e.num(), static_cast<int32_t>(i)};
    });
    return w;
}

// Whether entry i keeps its place: a plain entry unless it is a container
// or another plain entry wins its number, a contained one only when no plain
// entry has the number and it wins among the contained ones. Without the
// winners, duplicate plain entries all stay.
bool
keeps_place(const doc& d, size_t i, const winners& w)
{
    const objent& e = d.objects[i];
    if (e.num() > MAX_OBJ_NUM) {
        return false;
    }
    auto self = static_cast<int32_t>(i);
    if (w.ok) {
        return e.in_objstm() ? w.plain.get(e.num()) == -1 && w.contained.get(e.num()) == self
                             : !is_objstm_container(e) && w.plain.get(e.num()) == self;
    }
    if (e.in_objstm()) {
        return std::none_of(d.objects.begin(), d.objects.end(),
                            [&](const objent& o) { return !o.in_objstm() && o.num() == e.num(); });
    }
    return !is_objstm_container(e);
}

// Indexes the table by number; the index stays not ok when memory ran out.
void
index_table(doc& d)
{
    bool ok = d.index.build_from(d.objects.size(), d.max_num, [&](size_t i) {
        return std::pair<int64_t, int32_t>{d.objects[i].num(), static_cast<int32_t>(i)};
    });
    if (!ok) {
        d.index = num_index{};
    }
}

// The entries of d that keep their place, each copied to a new table while
// it can grow; the others are lost.
void
select_by_copy(doc& d, const winners& w)
{
    // The new table takes what it can hold: room for all of the old one when
    // that can be had, else each entry is appended while the table can grow.
    std::vector<objent> kept;
    if (alloc_permitted()) {
        try {
            kept.reserve(d.objects.size());
        } catch (const std::bad_alloc&) {
        }
    }
    for (size_t i = 0; i < d.objects.size(); i++) {
        if (!keeps_place(d, i, w)) {
            continue;
        }
        if (push_quiet(kept, d.objects[i])) {
            d.max_num = std::max(d.max_num, d.objects[i].num());
        } else {
            d.objects_lost = true;
        }
    }
    d.objects = std::move(kept);
}

// The entries of d that keep their place, moved to the front of the table in
// order, without a second table. False, d unchanged, when the flags of the
// entries kept cannot be had.
bool
select_in_place(doc& d, const winners& w)
{
    std::vector<char> keep;
    if (!fill_quiet(keep, d.objects.size(), char{0})) {
        return false;
    }
    // Every answer first: keeps_place may look at any entry of the table.
    for (size_t i = 0; i < keep.size(); i++) {
        keep[i] = keeps_place(d, i, w) ? 1 : 0;
    }
    std::vector<objent>& t = d.objects;
    size_t kept = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (keep[i] == 0) {
            continue;
        }
        d.max_num = std::max(d.max_num, t[i].num());
        if (kept != i) {
            t[kept] = t[i];
        }
        kept++;
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(kept), t.end());
    return true;
}

} // namespace

void
select_objects(doc& d)
{
    int64_t m = 0;
    for (const objent& e : d.objects) {
        if (e.num() <= MAX_OBJ_NUM && e.num() > m) {
            m = e.num();
        }
    }
    bool indexed = false;
    {
        winners w = find_winners(d, m);
        if (!select_in_place(d, w)) {
            select_by_copy(d, w);
        }
        indexed = w.ok;
    } // the winners go before the index comes
    d.index = num_index{};
    if (indexed) {
        index_table(d);
    }
}
