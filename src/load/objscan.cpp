#include "frame/test_knobs.h"
#include "load/load.h"
#include "load/memo.h"
#include "load/page_alloc.h"
#include "load/push.h"
#include "load/workers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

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

// Reads "N G" backwards from the "obj" at p into e, values that do not fit
// it going to ft; lost is set when a record of ft cannot be had. Returns
// false when the bytes before it are no object header, N is 0, or lost.
bool
read_header_numbers(std::string_view s, int64_t p, objent& e, far_table& ft, bool& lost)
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
    int64_t num = digits_value(s, n_start, n_end);
    if (num <= 0) {
        return false;
    }
    e.set_hdr_pos(n_start);
    lost = !e.set_num(num, ft) || !e.set_gen(digits_value(s, g_start, g_end), ft);
    return !lost;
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
    std::string_view s = file.substr(0, static_cast<size_t>(e.stream_kw()));
    int64_t end = ssize(s);
    for (int64_t k = find_name(s, e.dict_pos(), end, "Length"); k >= 0;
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
                if (!target || target->has_stream()) {
                    return -1;
                }
                return read_referenced_length(file, *target);
            }
        }
        return n;
    }
    return -1;
}

// The searches of the header scan, remembered from one header to the next.
// They only remember answers, so a scan gives the same entries whatever
// they hold; kept across the pieces one thread scans, a file without
// "endobj" costs each thread one pass instead of each piece.
struct scan_memos {
    kw_memo endobj{"endobj"};
    comment_memo comments;
};

// What the header scan carries from one header to the next: the memos, and
// the dictionary walk budget left. Dictionaries are short, so the walks to
// their closing ">>" add up to about the file size. Only a hostile file of
// unclosed "<<" after headers makes them long; past the budget a dictionary
// is searched for its close no further than the budget left, so such a file
// costs a few passes instead of one pass per header.
struct header_scan {
    std::string_view s;
    int64_t budget;
    scan_memos& memo;
    far_table& far;
    // An entry was left out because a record of far could not be had.
    bool lost = false;
};

// The walk from a header's "<<" towards its ">>": searched in [from, to)
// and found at close, -1 for none.
struct dict_walk {
    int64_t at = -1; // the header's "obj"
    int64_t from = -1;
    int64_t to = -1;
    int64_t close = -1;
};

// Reads the header whose "obj" is at `at` into e, charging its dictionary
// walk to st.budget and recording it in walk (from stays -1 without one).
// Returns whether e is an entry: false when no header is there, when the
// object has neither stream nor "endobj", or when st.far failed it (then
// st.lost is set).
bool
scan_header(header_scan& st, int64_t at, objent& e, dict_walk& walk)
{
    std::string_view s = st.s;
    int64_t len = ssize(s);
    bool lost = false;
    if (at < 2 || !kw_at(s, at, "obj") || !read_header_numbers(s, at, e, st.far, lost)) {
        st.lost = st.lost || lost;
        return false;
    }
    // The value may follow a comment: "1 0 obj % note" and the dictionary
    // on the next line.
    int64_t v = skip_ws_comments(s, at + 3, &st.memo.comments);
    int64_t end = -1;
    // "<<" opens a dictionary; a lone '<' is a hexadecimal string, whose '>'
    // must not be taken for half of a later dictionary's close.
    if (v + 1 < len && byte_at(s, v) == '<' && byte_at(s, v + 1) == '<') {
        lost = !e.set_dict_pos(v, st.far);
        int64_t to = st.budget < len - v ? v + st.budget : len;
        int64_t close = find_dict_close(s, v, to);
        st.budget -= (close >= 0 ? close : to) - v;
        walk = {.at = at, .from = v, .to = to, .close = close};
        int64_t k = close < 0 ? -1 : skip_ws(s, close + 2);
        if (kw_at(s, k, "stream")) {
            e.set_has_stream();
            if (find_name(s, v, k, "ObjStm") >= 0) {
                e.set_names_objstm();
            }
            lost = lost || !e.set_stream_kw(k, st.far) ||
                   !e.set_data_start(stream_data_start(s, k), st.far);
            st.lost = st.lost || lost;
            return !lost;
        }
        end = st.memo.endobj.find(s, v);
    } else {
        end = st.memo.endobj.find(s, at + 3);
    }
    if (end < 0) {
        return false;
    }
    lost = lost || !e.set_endobj_pos(end, st.far);
    st.lost = st.lost || lost;
    return !lost;
}

// Reserves room in v for the entries of a region of n bytes, when it is at
// least least bytes. The room is an estimate above what real files hold;
// the memory of room never filled is not touched. Growth simply goes on
// past it.
template <class V>
void
reserve_entries(V& v, int64_t n, int64_t least)
{
    if (n < least || !alloc_permitted()) {
        return;
    }
    try {
        v.reserve(v.size() + static_cast<size_t>(n / 16));
    } catch (const std::bad_alloc&) {
        // Growth by doubling then.
    } catch (const std::length_error&) {
    }
}

// The scan of every "obj" at or after p, in file order, with budget left for
// dictionary walks: entries go to the end of d.objects, and objects are
// lost when the table cannot grow.
void
scan_from(doc& d, int64_t p, int64_t budget)
{
    std::string_view s = d.bytes();
    scan_memos memo;
    header_scan st{s, budget, memo, d.far};
    if (d.objects.capacity() == d.objects.size()) {
        // Below a MiB growth by doubling costs little.
        reserve_entries(d.objects, d.len - p, int64_t{1} << 20);
    }
    // "obj" never counts as the last three bytes of the file.
    std::string_view body = s.substr(0, static_cast<size_t>(d.len - 1));
    while (p <= d.len - 4) {
        p = find_bytes(body, p, "obj");
        if (p < 0) {
            break;
        }
        int64_t at = p++;
        objent e;
        dict_walk walk;
        if (scan_header(st, at, e, walk) && !push_quiet(d.objects, e)) {
            d.objects_lost = true;
        }
    }
    d.objects_lost = d.objects_lost || st.lost;
}

// One piece of a parallel scan: the entries of the headers whose "obj"
// starts in [from, to), and their dictionary walks in sum.
struct scan_piece {
    int64_t from = 0;
    int64_t to = 0;
    std::vector<objent, page_alloc<objent>> objects;
    // What the walks spent, and the least serial budget ahead of the piece
    // under which each walk gets the bound it had here. cut when some walk
    // stopped short of the end of the file: its bound is left to the merge.
    int64_t walk_spent = 0;
    int64_t walk_need = 0;
    bool walk_cut = false;
    // The "obj" where the piece stopped because the walks of all pieces
    // had used the budget up: it and the rest are left to the merge.
    int64_t stop = -1;
    bool failed = false; // memory ran out
    bool lost = false;   // entries left out for want of far records
};

// Dictionary walk bytes the pieces of one parallel scan may spend between
// them. Each piece has the whole serial budget for itself, so that a walk
// reaches the end of the file in a piece whenever it does in the serial
// scan; this shared count keeps a hostile file from costing that per piece.
struct walk_spend {
    int64_t cap;
    std::atomic<int64_t> spent{0};

    explicit walk_spend(int64_t c) : cap(c)
    {}
};

// Scans the headers of pc as the serial scan would with a fresh budget,
// until the walks of all pieces pass spend's cap or memory runs out.
void
scan_piece_headers(doc& d, scan_piece& pc, walk_spend& spend, scan_memos& memo)
{
    std::string_view s = d.bytes();
    int64_t len = ssize(s);
    int64_t full = dict_walk_budget(len);
    header_scan st{s, full, memo, d.far};
    reserve_entries(pc.objects, pc.to - pc.from, 0);
    int64_t flushed = full;
    // Only a match starting below pc.to, and never the last three bytes.
    std::string_view body = s.substr(0, static_cast<size_t>(std::min(pc.to + 2, len - 1)));
    for (int64_t p = pc.from; p < pc.to;) {
        p = find_bytes(body, p, "obj");
        if (p < 0 || p >= pc.to) {
            break;
        }
        int64_t at = p++;
        int64_t own = flushed - st.budget;
        if (own >= int64_t{1} << 20) {
            spend.spent.fetch_add(own, std::memory_order_relaxed);
            flushed = st.budget;
            own = 0;
        }
        if (spend.spent.load(std::memory_order_relaxed) + own > spend.cap) {
            pc.stop = at;
            return;
        }
        objent e;
        dict_walk walk;
        bool entry = scan_header(st, at, e, walk);
        pc.lost = pc.lost || st.lost;
        if (walk.from >= 0) {
            // The serial bound is the end of the file as long as the serial
            // budget, less the walks before this one, reaches it.
            pc.walk_cut = pc.walk_cut || walk.to != len;
            pc.walk_need = std::max(pc.walk_need, len - walk.from + pc.walk_spent);
            pc.walk_spent += (walk.close >= 0 ? walk.close : walk.to) - walk.from;
        }
        if (entry && !push_quiet(pc.objects, e)) {
            pc.failed = true;
            return;
        }
    }
    spend.spent.fetch_add(flushed - st.budget, std::memory_order_relaxed);
}

// Where the serial scan has to take over from the pieces: the start of the
// first piece with a walk whose bound may differ from the one the serial
// budget gives, or the first stop. piece is the count of pieces taken
// whole; keep the entries taken from the next one; resume -1 when every
// piece holds.
struct takeover {
    size_t piece = 0;
    size_t keep = 0;
    int64_t resume = -1;
    int64_t budget = 0; // the serial budget at resume
};

// Replays the serial budget over the pieces' walks in file order. A header
// without a walk does not depend on the budget, and one whose walk had the
// serial bound got the serial result, so everything before the takeover is
// what the serial scan finds.
takeover
find_takeover(int64_t len, const std::vector<scan_piece>& pieces)
{
    takeover t;
    t.budget = dict_walk_budget(len);
    for (; t.piece < pieces.size(); t.piece++) {
        const scan_piece& pc = pieces[t.piece];
        if (pc.walk_cut || t.budget < pc.walk_need) {
            t.keep = 0;
            t.resume = pc.from;
            return t;
        }
        t.budget -= pc.walk_spent;
        if (pc.stop >= 0) {
            t.keep = pc.objects.size();
            t.resume = pc.stop;
            return t;
        }
    }
    return t;
}

// Copies the table entries [from, to) out of the pieces on n threads, in
// chunks, giving the pages of the pieces back as they are copied. start[i]
// is where piece i goes in d.objects. False when a thread could not be had.
bool
copy_releasing(doc& d, std::vector<scan_piece>& pieces, const std::vector<size_t>& start,
               size_t from, size_t to, int n)
{
    constexpr size_t chunk = 16384;
    auto chunks = static_cast<int64_t>((to - from + chunk - 1) / chunk);
    return for_each_piece(n, chunks, [&](int64_t k, int) {
        size_t a = from + static_cast<size_t>(k) * chunk;
        size_t b = std::min(a + chunk, to);
        // The last piece starting at or before a holds it.
        auto i = static_cast<size_t>(std::upper_bound(start.begin(), start.end(), a) -
                                     start.begin() - 1);
        while (a < b) {
            size_t m = std::min(b, start[i + 1]) - a;
            const objent* src = pieces[i].objects.data() + (a - start[i]);
            std::copy_n(src, m, d.objects.data() + a);
            release_pages(src, m * sizeof(objent));
            a += m;
            i++;
        }
    });
}

// Appends the pieces' entries to d.objects in file order, then the serial
// scan from the takeover. False, with d unchanged, when the table cannot
// grow to hold them or a thread cannot be had.
bool
merge_pieces(doc& d, std::vector<scan_piece>& pieces, int n)
{
    takeover t = find_takeover(d.len, pieces);
    size_t base = d.objects.size();
    std::vector<size_t> start;
    if (!alloc_permitted()) {
        return false;
    }
    try {
        start.resize(pieces.size() + 1, base);
        for (size_t k = 0; k < pieces.size(); k++) {
            size_t taken = k < t.piece ? pieces[k].objects.size() : k == t.piece ? t.keep : 0;
            start[k + 1] = start[k] + taken;
        }
        d.objects.reserve(start.back());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The table grows a part at a time, so that the pieces and their copies
    // are not held whole at once.
    size_t part = std::max(start.back() / 16, size_t{1} << 17);
    size_t freed = 0;
    for (size_t from = base; from < start.back(); from += part) {
        size_t to = std::min(from + part, start.back());
        d.objects.resize(to); // within the room reserved
        if (!copy_releasing(d, pieces, start, from, to, n)) {
            d.objects.resize(base);
            return false;
        }
        for (; freed < pieces.size() && start[freed + 1] <= to; freed++) {
            pieces[freed].objects = {};
        }
    }
    for (size_t k = 0; k < pieces.size() && k <= t.piece; k++) {
        d.objects_lost = d.objects_lost || pieces[k].lost;
    }
    if (t.resume >= 0) {
        scan_from(d, t.resume, t.budget);
    }
    return true;
}

// The header scan on n threads, one piece of the file at a time. False,
// with d unchanged, when a thread, a piece or the merge failed: the caller
// then scans serially.
bool
scan_parallel(doc& d, int n)
{
    int64_t size = piece_bytes(d.len, n);
    int64_t count = (d.len + size - 1) / size;
    std::vector<scan_piece> pieces;
    std::vector<scan_memos> memos;
    walk_spend spend{dict_walk_budget(d.len)};
    try {
        pieces.resize(static_cast<size_t>(count));
        memos.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool ok = for_each_piece(n, count, [&](int64_t k, int slot) {
        scan_piece& pc = pieces[static_cast<size_t>(k)];
        pc.from = k * size;
        pc.to = std::min(pc.from + size, d.len);
        scan_piece_headers(d, pc, spend, memos[static_cast<size_t>(slot)]);
    });
    if (!ok ||
        std::any_of(pieces.begin(), pieces.end(), [](const scan_piece& pc) { return pc.failed; })) {
        return false;
    }
    return merge_pieces(d, pieces, n);
}

} // namespace

void
scan_objects(doc& d)
{
    if (d.len <= 3) {
        return;
    }
    // The scan looks at every "obj" in the file, stream data included (the
    // filter drops headers inside data later), and what it makes of one
    // depends on the bytes and on the walk budget alone. So pieces of the
    // file can be scanned apart and joined in file order, as long as each
    // walk had the bound the budget gives at its place in the file.
    int n = worker_count(d.len);
    if (n > 1 && scan_parallel(d, n)) {
        return;
    }
    scan_from(d, 0, dict_walk_budget(d.len));
}

namespace {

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
    kw_memo endobj{"endobj"};
    kw_memo own_endobj{"endobj"}; // searched from data starts, for endobj_extent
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
    if (length >= 0 && length < len - e.data_start()) {
        int64_t b = e.data_start() + length;
        int64_t at = b;
        while (at < len && is_hdr_space(byte_at(s, at))) {
            at++;
        }
        if (at + 8 < len && std::memcmp(s.data() + at, "endstream", 9) == 0) {
            x.data_end = b;
        }
    }
    if (x.data_end < 0) {
        searched_end(s, e.data_start(), x, m);
    }
    x.data_end = std::max(x.data_end, e.data_start());
    x.endobj_pos = m.endobj.find(s, x.data_end + 1);
    if (x.endobj_pos < 0 || (length < 0 && swallows_header(objects, e, x.endobj_pos))) {
        return endobj_extent(s, e, objects, m);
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

// Entries per piece when count entries are split for n threads.
int64_t
piece_entries(int64_t count, int n)
{
    if (g_knobs.parallel_piece_size > 0) {
        return g_knobs.parallel_piece_size;
    }
    int64_t pieces = int64_t{4} * n;
    return std::max<int64_t>((count + pieces - 1) / pieces, 1);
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
