#include "info/info.h"
#include "syntax/syntax.h"

#include <cstring>

void
info_find_keys(std::string_view s, int64_t start, int64_t end, const std::string_view* keys, int n,
               int64_t* found)
{
    static constexpr byte_set INFO_BYTES = make_byte_set("<>[]()/");
    if (end > ssize(s)) {
        end = ssize(s);
    }
    int missing = n;
    for (int k = 0; k < n; k++) {
        found[k] = -1;
    }
    int depth = -1; // the dictionary's own "<<" brings it to 0
    std::string scratch;
    // The last byte of the range never begins a key.
    for (int64_t p = start < 0 ? 0 : start; p + 1 < end;) {
        p = skip_to(s, p, end - 1, INFO_BYTES);
        if (p + 1 >= end) {
            break;
        }
        unsigned char c = byte_at(s, p);
        unsigned char next = byte_at(s, p + 1);
        if ((c == '<' || c == '>') && next == c) {
            depth += c == '<' ? 1 : -1;
            p += 2;
        } else if (c == '[' || c == ']') {
            depth += c == '[' ? 1 : -1;
            p++;
        } else if (c == '(') {
            p = skip_literal(s, p + 1, end);
            if (p < 0) {
                return;
            }
        } else if (c == '/' && depth == 0) {
            std::string_view range = s.substr(0, static_cast<size_t>(end));
            int64_t q = skip_name(range, p);
            std::string_view name = read_name(range, p, scratch);
            for (int k = 0; k < n; k++) {
                if (found[k] < 0 && !keys[k].empty() && name == keys[k]) {
                    found[k] = p;
                    if (--missing == 0) {
                        return;
                    }
                }
            }
            p = q; // no delimiter lies inside the name
        } else {
            p++;
        }
    }
}

int64_t
info_find_key(std::string_view s, int64_t start, int64_t end, std::string_view key)
{
    int64_t found = -1;
    info_find_keys(s, start, end, &key, 1, &found);
    return found;
}

int64_t
info_key_value(std::string_view s, int64_t start, int64_t end, std::string_view key)
{
    int64_t k = info_find_key(s, start, end, key);
    return k < 0 ? -1 : skip_ws(s, skip_name(s, k));
}

namespace {

// Where the value of the key whose '/' is at key_pos begins in s[0, end):
// past the key's name and PDF white space; end when nothing follows.
int64_t
key_value_start(std::string_view s, int64_t end, int64_t key_pos)
{
    int64_t p = skip_name(s.substr(0, static_cast<size_t>(end)), key_pos);
    while (p < end && is_pdf_ws(byte_at(s, p))) {
        p++;
    }
    return p;
}

// Just past the 'R' of the reference "N G R" at p in s[0, end); -1 when no
// reference starts there.
int64_t
ref_end(std::string_view s, int64_t end, int64_t p)
{
    if (p < 0 || p >= end || !is_digit(byte_at(s, p))) {
        return -1;
    }
    return read_ref(s.substr(0, static_cast<size_t>(end)), p, ref_form::loose).end;
}

// The object that the reference at p in s[0, end) names, its value starting
// at the region's from. Not ok without d, without a reference at p, or when
// the object is not in the table. A stream's value is its dictionary, which
// no reader of text takes.
region
ref_target(std::string_view s, int64_t end, int64_t p, const doc* d)
{
    if (!d || ref_end(s, end, p) < 0) {
        return {};
    }
    const objent* e = find_obj(*d, parse_ref_at(s.substr(0, static_cast<size_t>(end)), p));
    if (!e) {
        return {};
    }
    if (e->in_objstm()) {
        if (!e->body() || e->body_len() <= 0) {
            return {};
        }
        std::string_view body(e->body(), static_cast<size_t>(e->body_len()));
        return {body, skip_ws(body, 0), true};
    }
    std::string_view f = d->bytes().substr(0, static_cast<size_t>(object_end(*d, *e)));
    if (e->hdr_pos() < 0 || e->hdr_pos() >= ssize(f)) {
        return {};
    }
    int64_t v = skip_obj_header(f, e->hdr_pos());
    return v < 0 ? region{} : region{f, v, true};
}

// Just past the string or name that starts at p in s[0, end), or end when
// a string does not close there; p when neither starts at p.
int64_t
text_value_end(std::string_view s, int64_t end, int64_t p)
{
    if (p < 0 || p >= end) {
        return p;
    }
    unsigned char c = byte_at(s, p);
    if (c == '(') {
        int64_t q = skip_literal(s, p + 1, end);
        return q < 0 ? end : q;
    }
    if (c == '<') {
        const void* gt = std::memchr(s.data() + p, '>', static_cast<size_t>(end - p));
        return gt ? static_cast<const char*>(gt) - s.data() + 1 : end;
    }
    return c == '/' ? skip_name(s.substr(0, static_cast<size_t>(end)), p) : p;
}

// Text of the value at p in s[0, end): a string as reported text
// (decrypted when d is given and encrypted), or a name's text; nullopt for
// any other kind of value and for a string that does not decrypt.
std::optional<std::string>
value_text(std::string_view s, int64_t end, int64_t p, const doc* d)
{
    if (p < 0 || p >= end) {
        return std::nullopt;
    }
    // A string that does not decrypt falls through to nullopt below.
    if (std::optional<std::string> text = d ? doc_string(*d, s, end, p) : parse_string(s, end, p)) {
        return decode_text_string(*text);
    }
    int64_t q = byte_at(s, p) == '/' ? text_value_end(s, end, p) : p;
    if (q <= p + 1) {
        return std::nullopt; // not a name, or an empty one
    }
    // A name's bytes, #xx decoded, are text like a string's.
    std::string scratch;
    return decode_text_string(read_name(s.substr(0, static_cast<size_t>(end)), p, scratch));
}

// Text of the value at p, or with d of the object a reference there names
// (one hop: a reference to a reference gives nullopt).
std::optional<std::string>
value_or_target_text(std::string_view s, int64_t end, int64_t p, const doc* d)
{
    if (region t = ref_target(s, end, p, d); t.ok) {
        return value_text(t.s, ssize(t.s), t.from, d);
    }
    return value_text(s, end, p, d);
}

// The strings of the array whose '[' is at p, decoded (and decrypted, with
// d) and joined with commas; with d and follow, elements given by reference
// are followed once, until the strings so read add up to as many bytes as
// the file holds.
std::string
join_array(std::string_view s, int64_t end, int64_t p, const doc* d, bool follow)
{
    p = skip_ws(s.substr(0, static_cast<size_t>(end)), p + 1);
    int64_t budget = d && follow ? d->len : 0;
    std::string out;
    auto add = [&](const std::optional<std::string>& text) {
        if (!text) {
            return;
        }
        if (!out.empty()) {
            out.push_back(',');
        }
        out += *text;
    };
    while (p < end && byte_at(s, p) != ']') {
        unsigned char c = byte_at(s, p);
        if (c == '<' && p + 1 >= end) {
            break;
        }
        // The first '<' of a "<<" is skipped like any other byte.
        if (c == '(' || (c == '<' && byte_at(s, p + 1) != '<')) {
            add(value_text(s, end, p, d));
            p = text_value_end(s, end, p);
        } else if (int64_t after = budget > 0 ? ref_end(s, end, p) : -1; after > 0) {
            // Every string read is charged, so that many references to one
            // long string cannot cost a pass over it each.
            region t = ref_target(s, end, p, d);
            if (t.ok) {
                budget -= text_value_end(t.s, ssize(t.s), t.from) - t.from;
                add(value_text(t.s, ssize(t.s), t.from, d));
            }
            p = after;
        } else {
            p++;
        }
    }
    return out;
}

} // namespace

std::optional<std::string>
info_value(std::string_view s, int64_t end, int64_t key_pos, const doc* d)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    return value_or_target_text(s, end, key_value_start(s, end, key_pos), d);
}

std::string
info_keywords(std::string_view s, int64_t end, int64_t key_pos, const doc* d)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    int64_t p = key_value_start(s, end, key_pos);
    if (p < end && byte_at(s, p) == '[') {
        return join_array(s, end, p, d, true);
    }
    // An array given by reference: its own elements are not followed.
    region t = ref_target(s, end, p, d);
    if (t.ok && t.from < ssize(t.s) && byte_at(t.s, t.from) == '[') {
        return join_array(t.s, ssize(t.s), t.from, d, false);
    }
    return value_or_target_text(s, end, p, d).value_or("");
}

std::optional<std::string>
normalize_pdf_date(std::string_view text)
{
    if (text.substr(0, 2) == "D:") {
        text.remove_prefix(2);
    }
    if (text.size() < 8) {
        return std::nullopt;
    }
    for (size_t i = 0; i < 8; i++) {
        if (!is_digit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    std::string out;
    out.append(text.substr(0, 4))
        .append("-")
        .append(text.substr(4, 2))
        .append("-")
        .append(text.substr(6, 2));
    return out;
}

void
meta_read_region(std::string_view region, int64_t from, const doc* d, meta& m, bool whole_dates)
{
    int64_t end = ssize(region);
    std::string_view keys[META_FIELDS];
    int64_t found[META_FIELDS];
    for (int f = 0; f < META_FIELDS; f++) {
        keys[f] = INFO_KEYS[f];
    }
    info_find_keys(region, from, end, keys, META_FIELDS, found);
    for (int f = 0; f < META_FIELDS; f++) {
        int64_t k = found[f];
        if (k < 0) {
            continue;
        }
        if (f == FIELD_KEYWORDS) {
            m.field[f] = info_keywords(region, end, k, d);
            continue;
        }
        std::optional<std::string> v = info_value(region, end, k, d);
        if (v && f >= FIELD_CREATION_DATE && !whole_dates) {
            v = normalize_pdf_date(*v);
        }
        if (v) {
            m.field[f] = std::move(*v);
        }
    }
}

void
meta_read_fields(const doc& d, meta& m, bool whole_dates)
{
    m = meta{};
    if (d.info_num < 0 || d.objects.empty()) {
        return;
    }
    const objent* e = find_obj(d, d.info_num);
    if (!e) {
        return;
    }
    region r = dict_region(d, *e);
    if (r.ok) {
        meta_read_region(r.s, r.from, &d, m, whole_dates);
    }
}
