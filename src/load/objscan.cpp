#include "load/load.h"
#include "load/memo.h"
#include "load/push.h"

#include <algorithm>
#include <cstring>

namespace {

// Space bytes around the numbers of an object header. Unlike PDF
// whitespace they include VT and leave out NUL.
constexpr bool
is_hdr_space(unsigned char c)
{
    return c == ' ' || c == 9 || c == 10 || c == 11 || c == 12 || c == 13;
}

// Decimal value of s[from, to), saturating.
int64_t
digits_value(std::string_view s, int64_t from, int64_t to)
{
    int64_t v = 0;
    for (int64_t i = from; i < to; i++) {
        int d = byte_at(s, i) - '0';
        v = v > (INT_SATURATED - d) / 10 ? INT_SATURATED : v * 10 + d;
    }
    return v;
}

// True when the byte at q is the last of a "%%EOF" marker. An update
// appended without a line break puts its first header right after it.
bool
ends_eof_marker(std::string_view s, int64_t q)
{
    return q >= 4 && std::memcmp(s.data() + q - 4, "%%EOF", 5) == 0;
}

// Reads "N G" backwards from the "obj" at p into e. Returns false when the
// bytes before it are no object header or N is 0.
bool
read_header_numbers(std::string_view s, int64_t p, objent& e)
{
    int64_t q = p - 1;
    while (q > 0 && is_hdr_space(byte_at(s, q))) {
        q--;
    }
    if (q == 0 || !is_digit(byte_at(s, q))) {
        return false;
    }
    int64_t g_end = q + 1;
    while (q > 0 && is_digit(byte_at(s, q))) {
        q--;
    }
    if (q == 0) {
        return false; // the digits of G reach the start, or only one byte precedes them
    }
    int64_t g_start = q + 1;
    if (!is_hdr_space(byte_at(s, q))) {
        return false;
    }
    while (q > 0 && is_hdr_space(byte_at(s, q))) {
        q--;
    }
    int64_t n_start;
    int64_t n_end = q + 1;
    if (q == 0) {
        if (!is_digit(byte_at(s, 0))) {
            return false;
        }
        n_start = 0;
    } else {
        if (!is_digit(byte_at(s, q))) {
            return false;
        }
        while (q > 0 && is_digit(byte_at(s, q))) {
            q--;
        }
        if (is_digit(byte_at(s, q))) {
            n_start = 0;
        } else {
            if (is_letter(byte_at(s, q)) && !ends_eof_marker(s, q)) {
                return false;
            }
            n_start = q + 1;
        }
    }
    e.num = digits_value(s, n_start, n_end);
    e.gen = digits_value(s, g_start, g_end);
    e.hdr_pos = n_start;
    return e.num > 0;
}

// First byte of stream data after the "stream" keyword at k.
int64_t
stream_data_start(std::string_view s, int64_t k)
{
    int64_t len = ssize(s);
    if (k + 6 >= len) {
        return k + 6;
    }
    int64_t a = k + 6;
    while (a < len && (byte_at(s, a) == ' ' || byte_at(s, a) == '\t')) {
        a++;
    }
    if (a < len && byte_at(s, a) == '\r') {
        return a + 1 < len && byte_at(s, a + 1) == '\n' ? a + 2 : a + 1;
    }
    if (a < len && byte_at(s, a) == '\n') {
        return a + 1;
    }
    return k + 7; // one byte after the keyword is taken as its line end
}

// The first entry of the scan with each object number, for /Length
// references. The index keeps the last pair it gets for a number, so it is
// given the table in reverse order.
struct scan_index {
    num_index by_num;
    bool built = false;

    const objent*
    find(const std::vector<objent>& objects, int64_t num)
    {
        if (!built) {
            built = true;
            try {
                std::vector<std::pair<int64_t, int32_t>> pairs;
                pairs.reserve(objects.size());
                int64_t max = 0;
                for (size_t i = objects.size(); i-- > 0;) {
                    pairs.emplace_back(objects[i].num, static_cast<int32_t>(i));
                    max = std::max(max, objects[i].num);
                }
                (void)by_num.build(std::move(pairs), max);
            } catch (const std::bad_alloc&) {
                // by_num stays without an index: the linear pass below.
            }
        }
        if (!by_num.ok) {
            for (const objent& e : objects) {
                if (e.num == num) {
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
    int64_t p = skip_obj_header(s, target.hdr_pos);
    return p < 0 ? -1 : parse_int_at(s, p);
}

// The stream length from /Length. Negative when no usable key is there or
// the object a reference names is missing, a stream, or holds no integer
// that is not negative.
int64_t
read_stream_length(std::string_view file, const objent& e, const std::vector<objent>& objects,
                   scan_index& index)
{
    std::string_view s = file.substr(0, static_cast<size_t>(e.stream_kw));
    int64_t end = ssize(s);
    for (int64_t k = find_name(s, e.dict_pos, end, "Length"); k >= 0;
         k = find_name(s, k + 1, end, "Length")) {
        int64_t p = skip_ws(s, k + 8);
        if (p >= end) {
            return -1;
        }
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
                return last;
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
        int64_t q = skip_ws(s, p);
        if (q < end && is_digit(byte_at(s, q))) {
            (void)parse_int_at(s, q);
            q = skip_ws(s, q);
            if (q < end && byte_at(s, q) == 'R' && (q + 1 >= end || !is_alnum(byte_at(s, q + 1)))) {
                const objent* target = index.find(objects, n);
                if (!target || target->has_stream) {
                    return -1;
                }
                return read_referenced_length(file, *target);
            }
        }
        return n;
    }
    return -1;
}

} // namespace

void
scan_objects(doc& d)
{
    std::string_view s = d.bytes();
    if (d.len <= 3) {
        return;
    }
    kw_memo endobj{"endobj"};
    comment_memo comments;
    // Dictionaries are short, so the walks to their closing ">>" add up to
    // about the file size. Only a hostile file of unclosed "<<" after headers
    // makes them long; past this budget a dictionary is searched for its close
    // no further than the budget left, so such a file costs a few passes
    // instead of one pass per header.
    int64_t dict_budget = dict_walk_budget(d.len);
    // "obj" never counts as the last three bytes of the file.
    std::string_view body = s.substr(0, static_cast<size_t>(d.len - 1));
    for (int64_t p = 0; p <= d.len - 4;) {
        p = find_bytes(body, p, "obj");
        if (p < 0) {
            break;
        }
        int64_t at = p++;
        if (at < 2 || !kw_at(s, at, "obj")) {
            continue;
        }
        objent e;
        if (!read_header_numbers(s, at, e)) {
            continue;
        }
        // The value may follow a comment: "1 0 obj % note" and the
        // dictionary on the next line.
        int64_t v = skip_ws_comments(s, at + 3, &comments);
        // "<<" opens a dictionary; a lone '<' is a hexadecimal string, whose
        // '>' must not be taken for half of a later dictionary's close.
        if (v + 1 < d.len && byte_at(s, v) == '<' && byte_at(s, v + 1) == '<') {
            e.dict_pos = v;
            int64_t to = dict_budget < d.len - v ? v + dict_budget : d.len;
            int64_t close = find_dict_close(s, v, to);
            dict_budget -= (close >= 0 ? close : to) - v;
            int64_t k = close < 0 ? -1 : skip_ws(s, close + 2);
            k = kw_at(s, k, "stream") ? k : -1;
            if (k >= 0) {
                e.stream_kw = k;
                e.has_stream = 1;
                e.data_start = stream_data_start(s, k);
                if (!push_quiet(d.objects, e)) {
                    d.objects_lost = true;
                }
                continue;
            }
            e.endobj_pos = endobj.find(s, v);
        } else {
            e.endobj_pos = endobj.find(s, at + 3);
        }
        if (e.endobj_pos < 0) {
            continue;
        }
        e.obj_end = e.endobj_pos + 6;
        if (!push_quiet(d.objects, e)) {
            d.objects_lost = true;
        }
    }
}

void
fix_stream_extents(doc& d)
{
    std::string_view s = d.bytes();
    scan_index index;
    kw_memo endstream{"endstream"};
    kw_memo endobj{"endobj"};
    for (objent& e : d.objects) {
        if (!e.has_stream) {
            continue;
        }
        int64_t length = read_stream_length(s, e, d.objects, index);
        if (length < 0) {
            continue;
        }
        // Trust /Length when "endstream" follows the data; search otherwise.
        int64_t end = -1;
        if (length < d.len - e.data_start) {
            int64_t b = e.data_start + length;
            int64_t at = b;
            while (at < d.len && is_hdr_space(byte_at(s, at))) {
                at++;
            }
            if (at + 8 < d.len && std::memcmp(s.data() + at, "endstream", 9) == 0) {
                end = b;
            }
        }
        if (end < 0) {
            int64_t f = endstream.find(s, e.data_start + 1);
            if (f < 0) {
                end = d.len;
                e.no_endstream = 1;
            } else {
                end = f;
                if (f > e.data_start) {
                    if (byte_at(s, f - 1) == '\n') {
                        end--;
                        if (end - 1 > e.data_start && byte_at(s, end - 1) == '\r') {
                            end--;
                        }
                    } else if (byte_at(s, f - 1) == '\r') {
                        end--;
                    }
                }
            }
        }
        e.data_end = std::max(end, e.data_start);
        e.stream_len = e.data_end - e.data_start;
        e.endobj_pos = endobj.find(s, e.data_end + 1);
        if (e.endobj_pos >= 0) {
            e.obj_end = e.endobj_pos + 6;
        }
    }
}

namespace {

// The data ranges of the table's streams, by start, and the largest end
// among the ranges up to each: a position lies in some stream's data when it
// is below that end for the last range starting at or before it.
struct data_ranges {
    struct range {
        int64_t start, end;
    };
    std::vector<range> ranges;
    std::vector<int64_t> prefix;
    bool ok = false;

    // Collects the ranges of t; ok stays false when their memory cannot be had.
    explicit data_ranges(const std::vector<objent>& t)
    {
        ok = alloc_permitted();
        if (ok) {
            try {
                ranges.reserve(t.size() + 1);
                prefix.reserve(t.size() + 1);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok) {
            return;
        }
        for (const objent& e : t) {
            if (e.has_stream && e.data_start >= 0 && e.data_start < e.data_end) {
                ranges.push_back({e.data_start, e.data_end});
            }
        }
        std::sort(ranges.begin(), ranges.end(),
                  [](const range& a, const range& b) { return a.start < b.start; });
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
};

} // namespace

void
filter_objects(doc& d)
{
    std::vector<objent>& t = d.objects;
    data_ranges ranges(t);
    // Whether h lies in a stream's data: by the ranges, else by a pass over
    // the current table, the kept entries and those not yet examined.
    auto inside_stream = [&](int64_t h, size_t self, size_t kept) {
        if (ranges.ok) {
            return ranges.holds(h);
        }
        auto holds = [h](const objent& o) {
            return o.has_stream && o.data_start >= 0 && o.data_start <= h && h < o.data_end;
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
        if ((e.has_stream && e.endobj_pos < 0) || inside_stream(e.hdr_pos, i, kept)) {
            continue;
        }
        if (kept != i) {
            t[kept] = t[i];
        }
        kept++;
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(kept), t.end());
}

bool
is_objstm_container(const doc& d, const objent& e)
{
    if (e.in_objstm || !e.has_stream || e.dict_pos < 0) {
        return false;
    }
    int64_t end = e.stream_kw > 0 ? e.stream_kw : d.len;
    return find_name(d.bytes(), e.dict_pos, end, "ObjStm") >= 0;
}

namespace {

// The object-stream containers of the table. Flags for every entry when
// memory allows, else each answer is worked out when asked.
struct container_flags {
    const doc& d;
    std::vector<char> flags;
    bool have = false;

    explicit container_flags(const doc& dd) : d(dd)
    {
        have = fill_quiet(flags, d.objects.size(), char{0});
        for (size_t i = 0; have && i < flags.size(); i++) {
            flags[i] = is_objstm_container(d, d.objects[i]) ? 1 : 0;
        }
    }

    [[nodiscard]] bool
    at(size_t i) const
    {
        return have ? flags[i] != 0 : is_objstm_container(d, d.objects[i]);
    }
};

// The winning plain and contained entry of each number up to m: the last
// one in table order within each kind, containers left out.
struct winners {
    num_index plain;
    num_index contained;
    bool ok = false;
};

// The winners of the table; ok false when memory ran out.
winners
find_winners(const doc& d, const container_flags& container, int64_t m)
{
    winners w;
    if (!alloc_permitted()) {
        return w;
    }
    try {
        std::vector<std::pair<int64_t, int32_t>> p;
        std::vector<std::pair<int64_t, int32_t>> c;
        for (size_t i = 0; i < d.objects.size(); i++) {
            const objent& e = d.objects[i];
            if (e.num > m) {
                continue;
            }
            if (e.in_objstm) {
                c.emplace_back(e.num, static_cast<int32_t>(i));
            } else if (!container.at(i)) {
                p.emplace_back(e.num, static_cast<int32_t>(i));
            }
        }
        w.ok = w.plain.build(std::move(p), m) && w.contained.build(std::move(c), m);
    } catch (const std::bad_alloc&) {
        w.ok = false;
    }
    return w;
}

// Whether entry i keeps its place: a plain entry unless it is a container
// or another plain entry wins its number, a contained one only when no plain
// entry has the number and it wins among the contained ones. Without the
// winners, duplicate plain entries all stay.
bool
keeps_place(const doc& d, size_t i, const container_flags& container, const winners& w)
{
    const objent& e = d.objects[i];
    if (e.num > MAX_OBJ_NUM) {
        return false;
    }
    auto self = static_cast<int32_t>(i);
    if (w.ok) {
        return e.in_objstm ? w.plain.get(e.num) == -1 && w.contained.get(e.num) == self
                           : !container.at(i) && w.plain.get(e.num) == self;
    }
    if (e.in_objstm) {
        return std::none_of(d.objects.begin(), d.objects.end(),
                            [&](const objent& o) { return !o.in_objstm && o.num == e.num; });
    }
    return !container.at(i);
}

// Indexes the table by number; the index stays not ok when memory ran out.
void
index_table(doc& d)
{
    try {
        std::vector<std::pair<int64_t, int32_t>> pairs;
        pairs.reserve(d.objects.size());
        for (size_t i = 0; i < d.objects.size(); i++) {
            pairs.emplace_back(d.objects[i].num, static_cast<int32_t>(i));
        }
        (void)d.index.build(std::move(pairs), d.max_num);
    } catch (const std::bad_alloc&) {
        d.index = num_index{};
    }
}

} // namespace

void
select_objects(doc& d)
{
    int64_t m = 0;
    for (const objent& e : d.objects) {
        if (e.num <= MAX_OBJ_NUM && e.num > m) {
            m = e.num;
        }
    }
    container_flags container(d);
    winners w = find_winners(d, container, m);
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
        if (!keeps_place(d, i, container, w)) {
            continue;
        }
        if (push_quiet(kept, d.objects[i])) {
            d.max_num = std::max(d.max_num, d.objects[i].num);
        } else {
            d.objects_lost = true;
        }
    }
    d.objects = std::move(kept);
    d.index = num_index{};
    if (w.ok) {
        index_table(d);
    }
}
