// The object header scan: each "N G obj" header in the file, stream data
// included (the filter drops those inside data later), becomes an entry of
// the table in file order, with its dictionary, stream keyword and data
// start. Large files are scanned in pieces on worker threads, and the merge
// gives the table the serial scan gives.
#include "load/load.h"
#include "load/memo.h"
#include "load/page_alloc.h"
#include "load/push.h"
#include "load/scan_bytes.h"
#include "load/workers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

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

// The searches of the header scan, remembered from one header to the next.
// They only remember answers, so a scan gives the same entries whatever
// they hold; kept across the pieces one thread scans, a file without
// "endobj" costs each thread one pass instead of each piece.
struct scan_memos {
    // An object ends at "endobj" as a token: not in a name such as /X_endobj.
    kw_memo endobj{"endobj", kw_bound::token};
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

bool
scan_object_header(doc& d, int64_t hdr, objent& e)
{
    std::string_view s = d.bytes();
    int64_t p = hdr;
    // "N G obj": the keyword after the two numbers and the white space.
    for (int part = 0; part < 2; part++) {
        if (p >= d.len || !is_digit(byte_at(s, p))) {
            return false;
        }
        while (p < d.len && is_digit(byte_at(s, p))) {
            p++;
        }
        int64_t q = p;
        while (p < d.len && is_hdr_space(byte_at(s, p))) {
            p++;
        }
        if (p == q) {
            return false;
        }
    }
    scan_memos memo;
    header_scan st{s, dict_walk_budget(d.len), memo, d.far};
    dict_walk walk;
    return scan_header(st, p, e, walk) && e.hdr_pos() == hdr;
}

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
