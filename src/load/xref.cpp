#include "load/load.h"
#include "load/memo.h"
#include "load/push.h"
#include "load/xref_chain.h"

#include <algorithm>
#include <cstring>

namespace {

// The integer after the first key /name at or after a start that reads as
// one of 0 or more; -1 when no key has such a value. Remembered, since
// trailers that share one bound ask it again from increasing starts.
struct key_memo {
    std::string_view name;
    int64_t from = 0;
    int64_t end = -1;
    int64_t key_pos = -2;
    int64_t value = -1;

    int64_t
    find(std::string_view s, int64_t f)
    {
        if (key_pos != -2 && end == ssize(s) && f >= from && (key_pos == -1 || key_pos >= f)) {
            return value;
        }
        from = f;
        end = ssize(s);
        key_pos = -1;
        value = -1;
        for (int64_t k = find_name(s, f, end, name); k >= 0; k = find_name(s, k + 1, end, name)) {
            int64_t p = k + 1 + ssize(name);
            int64_t v = parse_int_at(s, p);
            if (v >= 0) {
                key_pos = k;
                value = v;
                break;
            }
        }
        return value;
    }
};

// /Encrypt in a trailer or xref stream dictionary whose "<<" is at from:
// the flag, the first dictionary that has it, and the first object number
// above 0 seen.
void
read_encrypt(doc& d, std::string_view s, int64_t from)
{
    int64_t k = find_name(s, from, ssize(s), "Encrypt");
    if (k < 0) {
        return;
    }
    d.encrypted = 1;
    if (d.encrypt_trailer < 0) {
        d.encrypt_trailer = from;
    }
    if (d.encrypt_num < 0) {
        int64_t p = k + 8;
        int64_t v = parse_int_at(s, p);
        if (v > 0) {
            d.encrypt_num = v;
        }
    }
}

// Every trailer at or after from; the last one in the file that names /Root
// (/Info) wins.
void
read_classic_trailers(doc& d, int64_t from)
{
    std::string_view s = d.bytes();
    kw_memo next_startxref{"startxref"};
    key_memo root{"Root"};
    key_memo info{"Info"};
    for (int64_t t = find_kw(s, from, "trailer"); t >= 0; t = find_kw(s, t + 1, "trailer")) {
        int64_t b = skip_ws(s, t + 7);
        int64_t e = next_startxref.find(s, b);
        if (e < 0) {
            e = d.len;
        }
        if (b >= e || byte_at(s, b) != '<') {
            continue;
        }
        d.trailer_found = true;
        std::string_view tr = s.substr(0, static_cast<size_t>(e));
        if (int64_t v = root.find(tr, b); v >= 0) {
            d.trailer_root = v;
        }
        if (int64_t v = info.find(tr, b); v >= 0) {
            d.trailer_info = v;
        }
        if (find_name(tr, b, e, "ID") >= 0) {
            d.id_trailer = b;
        }
        read_encrypt(d, tr, b);
    }
}

// The cross-reference stream dictionary whose value starts at r (just past
// its object header). Returns its /Prev position, or -1 when it has none.
int64_t
read_xref_dict(doc& d, int64_t r)
{
    std::string_view s = d.bytes();
    int64_t e = d.len;
    if (r < d.len && byte_at(s, r) == '<') {
        d.trailer_found = true;
        int64_t k = dict_stream_kw(s, r);
        if (k > 0) {
            e = k;
        }
    }
    std::string_view dict = s.substr(0, static_cast<size_t>(e));
    auto key_int = [&](std::string_view name, int64_t& found) {
        int64_t k = find_name(dict, r, e, name);
        if (k < 0) {
            return false;
        }
        int64_t q = k + 1 + ssize(name);
        found = parse_int_at(dict, q);
        return true;
    };
    int64_t v = -1;
    if (key_int("Root", v) && d.trailer_root < 0 && v >= 0) {
        d.trailer_root = v;
    }
    if (key_int("Info", v) && d.trailer_info < 0 && v >= 0) {
        d.trailer_info = v;
    }
    if (d.id_trailer < 0 && find_name(dict, r, e, "ID") >= 0) {
        d.id_trailer = r;
    }
    read_encrypt(d, dict, r);
    int64_t prev = -1;
    if (!key_int("Prev", prev)) {
        return -1;
    }
    return prev;
}

// A cross-reference stream section whose object header starts at p. Returns
// the /Prev position to read next, or -1 to stop.
int64_t
read_xref_stream(doc& d, int64_t p)
{
    int64_t r = skip_obj_header(d.bytes(), p);
    return r < 0 ? -1 : read_xref_dict(d, r);
}

// Whether the object dictionary at r has a top-level /Type /XRef among the
// bytes before to (or before its close when that comes first).
bool
has_xref_type(std::string_view s, int64_t r, int64_t to)
{
    if (r >= to || byte_at(s, r) != '<') {
        return false;
    }
    int64_t close = find_dict_close(s, r, to);
    int64_t t = find_name_top(s, r, close >= 0 ? close : to);
    if (t < 0) {
        return false;
    }
    int64_t v = skip_ws(s, t + 5);
    return find_name(s, v, v + 6, "XRef") == v;
}

// Whether position p, a startxref value, is where a classic section ("xref")
// or a cross-reference stream object begins, PDF whitespace aside.
bool
leads_to_xref(std::string_view s, int64_t p)
{
    if (p < 0 || p >= ssize(s)) {
        return false;
    }
    p = skip_ws(s, p);
    if (kw_at(s, p, "xref")) {
        return true;
    }
    if (p >= ssize(s) || !is_digit(byte_at(s, p))) {
        return false;
    }
    int64_t r = skip_obj_header(s, p);
    return r >= 0 && has_xref_type(s, r, ssize(s));
}

// Where the nearest "obj" or "endobj" keyword that starts before c starts,
// or -1 when there is none.
int64_t
find_obj_kw_before(std::string_view s, int64_t c)
{
    for (size_t at = c > 0 ? s.rfind("obj", static_cast<size_t>(c - 1)) : std::string_view::npos;
         at != std::string_view::npos; at = at ? s.rfind("obj", at - 1) : std::string_view::npos) {
        auto a = static_cast<int64_t>(at);
        if (kw_at(s, a, "obj")) {
            return a;
        }
        if (a >= 3 && kw_at(s, a - 3, "endobj")) {
            return a - 3;
        }
    }
    return -1;
}

// Where the dictionary of the last object with /Type /XRef begins, searched
// backwards from the end of the file; -1 when there is none. Each object is
// judged once, by the bytes up to its last "/Type /XRef", so the search is
// one pass over the file.
int64_t
find_last_xref_dict(std::string_view s)
{
    int64_t len = ssize(s);
    int64_t opener = -2; // the keyword find_obj_kw_before gave for the last candidate
    int64_t judged = -1; // the opener judged last; it failed
    for (size_t at = s.rfind("/XRef"); at != std::string_view::npos;
         at = at ? s.rfind("/XRef", at - 1) : std::string_view::npos) {
        auto c = static_cast<int64_t>(at);
        int64_t q = c;
        while (q > 0 && is_pdf_ws(byte_at(s, q - 1))) {
            q--;
        }
        if ((c + 5 < len && is_name_char(byte_at(s, c + 5))) || q < 5 ||
            std::memcmp(s.data() + q - 5, "/Type", 5) != 0) {
            continue;
        }
        // The keyword found for a later candidate holds while it lies before c.
        if (opener == -2 || opener >= c) {
            opener = find_obj_kw_before(s, c);
        }
        if (opener < 0) {
            return -1;
        }
        if (opener == judged || !kw_at(s, opener, "obj")) {
            continue; // judged already, or after an "endobj": in no object
        }
        judged = opener;
        int64_t r = skip_ws_comments(s.substr(0, static_cast<size_t>(c)), opener + 3);
        if (has_xref_type(s, r, c + 5)) {
            return r;
        }
    }
    return -1;
}

// When startxref leads to no cross-reference data: the last trailer
// dictionary of the file, else the dictionary of the last cross-reference
// stream.
void
read_fallback_trailer(doc& d)
{
    std::string_view s = d.bytes();
    for (int64_t t = rfind_kw(s, d.len, "trailer"); t >= 0; t = rfind_kw(s, t, "trailer")) {
        int64_t b = skip_ws(s, t + 7);
        if (b < d.len && byte_at(s, b) == '<') {
            read_classic_trailers(d, t);
            return;
        }
    }
    int64_t r = find_last_xref_dict(s);
    if (r >= 0) {
        (void)read_xref_dict(d, r);
    }
}

// Whether an object header of number num starts at offset off.
bool
header_of_at(std::string_view s, int64_t off, int64_t num)
{
    if (off < 0 || off >= ssize(s) || !is_digit(byte_at(s, off)) || skip_obj_header(s, off) < 0) {
        return false;
    }
    int64_t p = off;
    return parse_int_at(s, p) == num;
}

// The objects the classic section whose "xref" is at p marks deleted, into
// d.freed: the free entries whose generation went up by the deletion (1 to
// 65534; 65535 marks a number never to be used, 0 one never used). A
// section that does not read as one, or one in-use entry of which does not
// lead to a header of its number, gives none: such a table is no record of
// what the newest revision dropped.
void
read_free_entries(doc& d, int64_t p)
{
    std::string_view s = d.bytes();
    std::vector<std::pair<int64_t, int64_t>> freed;
    int64_t q = p + 4;
    for (;;) {
        q = skip_ws(s, q);
        if (q >= d.len || kw_at(s, q, "trailer")) {
            break;
        }
        if (!is_digit(byte_at(s, q))) {
            return;
        }
        int64_t first = parse_int_at(s, q);
        int64_t count = parse_int_at(s, q);
        if (first < 0 || count < 0 || count > MAX_OBJ_NUM + 1 - first) {
            return;
        }
        for (int64_t k = 0; k < count; k++) {
            int64_t off = parse_int_at(s, q);
            int64_t gen = parse_int_at(s, q);
            q = skip_ws(s, q);
            if (off < 0 || gen < 0 || q >= d.len) {
                return;
            }
            unsigned char kind = byte_at(s, q++);
            if (kind == 'f') {
                if (first + k > 0 && gen > 0 && gen < 65535 &&
                    !push_quiet(freed, std::pair<int64_t, int64_t>{first + k, gen})) {
                    return;
                }
            } else if (kind != 'n' || !header_of_at(s, off, first + k)) {
                return;
            }
        }
    }
    std::sort(freed.begin(), freed.end());
    d.freed = std::move(freed);
    d.freed_at = p;
}

// As read_free_entries, for the cross-reference stream whose object header
// is at p: its free entries (type 0, the generation in the third field),
// none when a row of an object at an offset does not lead to a header of
// its number.
void
read_stream_free_entries(doc& d, int64_t p)
{
    std::string_view s = d.bytes();
    xref_section x;
    std::string why;
    if (!read_xref_section(d, p, x, why)) {
        return;
    }
    // Subsections that list a number twice make no record either; without
    // them each row is the entry of its number.
    std::vector<xref_subsection> subs = x.subs;
    std::sort(subs.begin(), subs.end(),
              [](const xref_subsection& a, const xref_subsection& b) { return a.first < b.first; });
    for (size_t k = 1; k < subs.size(); k++) {
        if (subs[k].first < subs[k - 1].first + subs[k - 1].count) {
            return;
        }
    }
    std::vector<std::pair<int64_t, int64_t>> freed;
    for (const xref_subsection& sub : x.subs) {
        for (int64_t i = 0; i < sub.count; i++) {
            int64_t num = sub.first + i;
            xref_entry e = xref_row_entry(x, sub.at + i);
            if (e.type == 0) {
                if (num > 0 && e.f3 > 0 && e.f3 < 65535 &&
                    !push_quiet(freed, std::pair<int64_t, int64_t>{num, e.f3})) {
                    return;
                }
            } else if (e.type == 1 && !header_of_at(s, e.f2, num)) {
                return;
            }
        }
    }
    std::sort(freed.begin(), freed.end());
    d.freed = std::move(freed);
    d.freed_at = p;
    d.freed_by_stream = true;
}

} // namespace

void
read_trailers(doc& d)
{
    std::string_view s = d.bytes();
    // The last free-standing "startxref": searched from the end, where it is.
    // Without one, or when it leads nowhere, the last trailer stands in.
    int64_t last = rfind_kw(s, d.len, "startxref");
    int64_t p = -1;
    if (last >= 0) {
        p = last + 9;
        p = parse_int_at(s, p);
    }
    if (!leads_to_xref(s, p)) {
        read_fallback_trailer(d);
        return;
    }
    int sections = 0;
    while (p >= 0 && p < d.len && sections < 32) {
        p = skip_ws(s, p);
        if (p >= d.len) {
            return;
        }
        if (kw_at(s, p, "xref")) {
            read_classic_trailers(d, p + 4);
            // Only the newest section says what the newest revision freed,
            // and not one that a cross-reference stream completes.
            if (sections == 0 && find_name(s, p, d.len, "XRefStm") < 0) {
                read_free_entries(d, p);
            }
            return;
        }
        if (!is_digit(byte_at(s, p))) {
            return;
        }
        if (sections == 0) {
            read_stream_free_entries(d, p);
        }
        sections++;
        p = read_xref_stream(d, p);
    }
}
