// The signatures of a document: each signature field (/FT /Sig) whose value
// has a /ByteRange, with what it says of its signer and of what it covers.
#include "info/info.h"
#include "reports/reports.h"

#include <string>
#include <vector>

namespace {

// Where the value of key starts at the top level of the dictionary region
// r; -1 when absent or when nothing follows it.
int64_t
key_value(const region& r, std::string_view key)
{
    int64_t v = info_key_value(r.s, r.from, ssize(r.s), key);
    return v < ssize(r.s) ? v : -1;
}

// The text of key in the dictionary region r, "" when absent.
std::string
region_text(const doc& d, const region& r, std::string_view key)
{
    int64_t v = key_value(r, key);
    if (v < 0) {
        return "";
    }
    std::optional<std::string> bytes = doc_string(d, r.s, ssize(r.s), v);
    return bytes ? decode_text_string(*bytes) : "";
}

// The four integers of the /ByteRange array in r; false without them.
bool
byte_range(const region& r, int64_t range[4])
{
    int64_t v = key_value(r, "ByteRange");
    if (v < 0 || byte_at(r.s, v) != '[') {
        return false;
    }
    int64_t p = v + 1;
    for (int i = 0; i < 4; i++) {
        range[i] = parse_int_at(r.s, p);
        if (range[i] < 0) {
            return false;
        }
    }
    return true;
}

// The "%%EOF" markers at or after from: the revisions appended after a
// signature whose range ends there.
int64_t
count_eof_after(const doc& d, int64_t from)
{
    std::string_view s = d.bytes();
    int64_t n = 0;
    for (size_t at = s.find("%%EOF", static_cast<size_t>(std::max<int64_t>(from, 0)));
         at != std::string_view::npos; at = s.find("%%EOF", at + 5)) {
        n++;
    }
    return n;
}

} // namespace

// Saves reading the keys of every dictionary of the file.
bool
may_be_signature_field(const region& r)
{
    if (r.from < 0 || r.from >= ssize(r.s)) {
        return false;
    }
    std::string_view v = r.s.substr(static_cast<size_t>(r.from));
    int64_t p = 0;
#if defined(__SSE2__)
    // Both searches in one pass, 16 places at a time: '#' at a place, or
    // 'S', 'i' and 'g' starting there.
    if (g_scan_vector_width > 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(v.data());
        const __m128i hash = _mm_set1_epi8('#');
        const __m128i s0 = _mm_set1_epi8('S');
        const __m128i s1 = _mm_set1_epi8('i');
        const __m128i s2 = _mm_set1_epi8('g');
        for (; p + 18 <= ssize(v); p += 16) {
            __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
            __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + 1));
            __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p + 2));
            __m128i sig =
                _mm_and_si128(_mm_cmpeq_epi8(x0, s0),
                              _mm_and_si128(_mm_cmpeq_epi8(x1, s1), _mm_cmpeq_epi8(x2, s2)));
            if (_mm_movemask_epi8(_mm_or_si128(sig, _mm_cmpeq_epi8(x0, hash))) != 0) {
                return true;
            }
        }
    }
#endif
    std::string_view rest = v.substr(static_cast<size_t>(p));
    return rest.find('#') != std::string_view::npos || rest.find("Sig") != std::string_view::npos;
}

void
write_signatures(const doc& d, buf& out, std::span<const unsigned char> candidates)
{
    buf_str(out, ",\"signatures\":[");
    bool first = true;
    for (size_t i = 0; i < d.objects.size(); i++) {
        if (i >= candidates.size() || candidates[i] == 0) {
            continue;
        }
        region f = dict_region(d, d.objects[i]);
        int64_t ft = f.ok ? key_value(f, "FT") : -1;
        if (ft < 0 || byte_at(f.s, ft) != '/' || !name_is(f.s, ft, "Sig")) {
            continue;
        }
        int64_t v = key_value(f, "V");
        int64_t num = v >= 0 ? parse_ref_at(f.s, v) : -1;
        const objent* sig = num > 0 ? find_obj(d, num) : nullptr;
        region r = sig ? dict_region(d, *sig) : region{};
        int64_t range[4];
        if (!r.ok || !byte_range(r, range)) {
            continue;
        }
        int64_t end = range[2] + range[3];
        int64_t after = end >= 0 && end <= d.len ? count_eof_after(d, end) : 0;
        buf_str(out, first ? "{\"field\":" : ",{\"field\":");
        first = false;
        json_str_append(out, region_text(d, f, "T"));
        buf_str(out, ",\"signer\":");
        json_str_append(out, region_text(d, r, "Name"));
        buf_str(out, ",\"time\":");
        json_str_append(out, region_text(d, r, "M"));
        buf_fmt(out, ",\"object\":%ld,\"whole_file\":%s,\"revisions_after\":%ld}",
                static_cast<long>(num), range[0] == 0 && end == d.len ? "true" : "false",
                static_cast<long>(after));
    }
    buf_str(out, "]");
}
