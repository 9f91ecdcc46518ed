#include "load/load.h"
#include "load/memo.h"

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

// /Encrypt in a trailer or xref stream dictionary: the flag, and the first
// object number above 0 seen.
void
read_encrypt(doc& d, std::string_view s, int64_t from)
{
    int64_t k = find_name(s, from, ssize(s), "Encrypt");
    if (k < 0) {
        return;
    }
    d.encrypted = 1;
    if (d.encrypt_num < 0) {
        int64_t p = k + 8;
        int64_t v = parse_int_at(s, p);
        if (v > 0) {
            d.encrypt_num = v;
        }
    }
}

// Every trailer after the classic section at p; the last one in the file
// that names /Root (/Info) wins.
void
read_classic_trailers(doc& d, int64_t p)
{
    std::string_view s = d.bytes();
    kw_memo next_startxref{"startxref"};
    key_memo root{"Root"};
    key_memo info{"Info"};
    for (int64_t t = find_kw(s, p + 4, "trailer"); t >= 0; t = find_kw(s, t + 1, "trailer")) {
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
        read_encrypt(d, tr, b);
    }
}

// A cross-reference stream section whose object header starts at p. Returns
// the /Prev position to read next, or -1 to stop.
int64_t
read_xref_stream(doc& d, int64_t p)
{
    std::string_view s = d.bytes();
    int64_t r = skip_obj_header(s, p);
    if (r < 0) {
        return -1;
    }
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
    read_encrypt(d, dict, r);
    int64_t prev = -1;
    if (!key_int("Prev", prev)) {
        return -1;
    }
    return prev;
}

} // namespace

void
read_trailers(doc& d)
{
    std::string_view s = d.bytes();
    // The last free-standing "startxref": searched from the end, where it is.
    int64_t last = -1;
    for (size_t at = s.rfind("startxref"); at != std::string_view::npos;
         at = at ? s.rfind("startxref", at - 1) : std::string_view::npos) {
        if (kw_at(s, static_cast<int64_t>(at), "startxref")) {
            last = static_cast<int64_t>(at);
            break;
        }
    }
    if (last < 0) {
        return;
    }
    int64_t p = last + 9;
    p = parse_int_at(s, p);
    int sections = 0;
    while (p >= 0 && p < d.len && sections < 32) {
        p = skip_ws(s, p);
        if (p >= d.len) {
            return;
        }
        if (kw_at(s, p, "xref")) {
            read_classic_trailers(d, p);
            return;
        }
        if (!is_digit(byte_at(s, p))) {
            return;
        }
        sections++;
        p = read_xref_stream(d, p);
    }
}
