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
            for (int k = 0; k < n; k++) {
                auto klen = ssize(keys[k]);
                if (found[k] < 0 && p + 1 + klen <= end &&
                    std::memcmp(s.data() + p + 1, keys[k].data(), keys[k].size()) == 0 &&
                    (p + 1 + klen == end || !is_name_char(byte_at(s, p + 1 + klen)))) {
                    found[k] = p;
                    if (--missing == 0) {
                        return;
                    }
                }
            }
            p++;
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

namespace {

// Where the value of the key whose '/' is at key_pos begins in s[0, end):
// past the key's name and PDF white space; end when nothing follows.
int64_t
key_value_start(std::string_view s, int64_t end, int64_t key_pos)
{
    int64_t p = key_pos + 1;
    while (p < end && is_name_char(byte_at(s, p))) {
        p++;
    }
    while (p < end && is_pdf_ws(byte_at(s, p))) {
        p++;
    }
    return p;
}

} // namespace

std::optional<std::string>
info_value(std::string_view s, int64_t end, int64_t key_pos)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    int64_t p = key_value_start(s, end, key_pos);
    if (p >= end) {
        return std::nullopt;
    }
    if (std::optional<std::string> text = parse_string(s, end, p)) {
        return decode_text_string(*text);
    }
    if (byte_at(s, p) == '/') {
        int64_t q = p + 1;
        while (q < end && is_name_char(byte_at(s, q))) {
            q++;
        }
        if (q == p + 1) {
            return std::nullopt;
        }
        return std::string(s.substr(static_cast<size_t>(p + 1), static_cast<size_t>(q - p - 1)));
    }
    return std::nullopt;
}

std::string
info_keywords(std::string_view s, int64_t end, int64_t key_pos)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    int64_t p = key_value_start(s, end, key_pos);
    if (p >= end || byte_at(s, p) != '[') {
        return info_value(s, end, key_pos).value_or("");
    }
    p = skip_ws(s.substr(0, static_cast<size_t>(end)), p + 1);
    std::string out;
    auto add = [&](const std::string& text) {
        if (!out.empty()) {
            out.push_back(',');
        }
        out += decode_text_string(text);
    };
    while (p < end && byte_at(s, p) != ']') {
        unsigned char c = byte_at(s, p);
        if (c == '(') {
            add(*parse_literal_string(s, end, p));
            p = skip_literal(s, p + 1, end);
            if (p < 0) {
                break;
            }
        } else if (c == '<') {
            if (p + 1 >= end) {
                break;
            }
            if (byte_at(s, p + 1) == '<') {
                p++;
                continue;
            }
            add(*parse_hex_string(s, end, p));
            const void* gt = std::memchr(s.data() + p, '>', static_cast<size_t>(end - p));
            if (!gt) {
                break;
            }
            p = static_cast<const char*>(gt) - s.data() + 1;
        } else {
            p++;
        }
    }
    return out;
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
meta_read_region(std::string_view region, int64_t from, meta& m)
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
            m.field[f] = info_keywords(region, end, k);
            continue;
        }
        std::optional<std::string> v = info_value(region, end, k);
        if (v && f >= FIELD_CREATION_DATE) {
            v = normalize_pdf_date(*v);
        }
        if (v) {
            m.field[f] = std::move(*v);
        }
    }
}

void
meta_read_fields(const doc& d, meta& m)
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
        meta_read_region(r.s, r.from, m);
    }
}
