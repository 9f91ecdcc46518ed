// XML entity and character reference decoding of XMP property values.
#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <cstring>

namespace {

struct entity {
    std::string_view text;
    char ch;
};

constexpr entity ENTITIES[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'},
};

// The position after a numeric reference "&#...;" starting at i, with its
// code point in v; -1 when it is not decoded. Only references with at least
// ten bytes after the '&' are read; the byte ending the digits is consumed
// whatever it is. Values up to 31 and above U+10FFFF stay as text.
int64_t
read_char_ref(std::string_view s, int64_t i, uint32_t& v)
{
    int64_t n = ssize(s);
    if (!(i + 10 < n) || byte_at(s, i + 1) != '#') {
        return -1;
    }
    int64_t p = i + 2;
    int base = 10;
    if (byte_at(s, p) == 'x' || byte_at(s, p) == 'X') {
        base = 16;
        p++;
    }
    uint64_t value = 0;
    int64_t digits = 0;
    for (; p < n; p++) {
        unsigned char c = byte_at(s, p);
        int d = base == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (d < 0) {
            break;
        }
        if (value <= 0x10FFFF) {
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
        digits++;
    }
    if (p >= n || digits == 0 || value <= 31 || value > 0x10FFFF) {
        return -1;
    }
    v = static_cast<uint32_t>(value);
    return p + 1;
}

} // namespace

std::string
xml_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    int64_t n = ssize(s);
    for (int64_t i = 0; i < n;) {
        const void* amp = std::memchr(s.data() + i, '&', static_cast<size_t>(n - i));
        if (!amp) {
            out.append(s.data() + i, static_cast<size_t>(n - i));
            break;
        }
        int64_t a = static_cast<const char*>(amp) - s.data();
        out.append(s.data() + i, static_cast<size_t>(a - i));
        i = a;
        bool done = false;
        for (const entity& e : ENTITIES) {
            if (s.substr(static_cast<size_t>(i)).starts_with(e.text)) {
                out.push_back(e.ch);
                i += ssize(e.text);
                done = true;
                break;
            }
        }
        if (done) {
            continue;
        }
        uint32_t v = 0;
        int64_t next = read_char_ref(s, i, v);
        if (next >= 0) {
            append_utf8(out, v);
            i = next;
        } else {
            out.push_back('&');
            i++;
        }
    }
    return out;
}

int64_t
skip_xml_blanks(std::string_view s, int64_t from, int64_t to)
{
    int64_t k = from;
#if defined(__SSE2__)
    // 16 bytes at a time while they are all blanks.
    if (g_scan_vector_width > 0) {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (; to - k >= 16; k += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k));
            __m128i blank =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(blank));
            if (bits != 0xFFFF) {
                return k + __builtin_ctz(~bits);
            }
        }
    }
#endif
    while (k < to && is_xml_blank(byte_at(s, k))) {
        k++;
    }
    return k;
}

bool
is_xml_text(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
        // Most of a packet is printable ASCII and line ends (its padding
        // too): 16 such bytes are passed over at once. Taken as signed, the
        // bytes from 0x80 on are below 0x20 as well.
        if (g_scan_vector_width > 0) {
            const __m128i low = _mm_set1_epi8(0x20);
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i tab = _mm_set1_epi8('\t');
            while (text.size() - i >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                __m128i ends =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                 _mm_cmpeq_epi8(v, tab));
                __m128i other = _mm_andnot_si128(ends, _mm_cmplt_epi8(v, low));
                if (_mm_movemask_epi8(other) != 0) {
                    break;
                }
                i += 16;
            }
            if (i >= text.size()) {
                break;
            }
        }
#endif
        // The rest of the printable ASCII and line ends go a byte at a time
        // without decoding.
        auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x20 && c < 0x80) || c == '\n' || c == '\r' || c == '\t') {
            i++;
            continue;
        }
        size_t n = utf8_len_at(text, i);
        if (n == 0) {
            return false;
        }
        uint32_t cp = n == 1 ? static_cast<unsigned char>(text[i])
                             : static_cast<unsigned char>(text[i]) & (0x7Fu >> n);
        for (size_t k = 1; k < n; k++) {
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        if (!is_xml_char(cp)) {
            return false;
        }
        i += n;
    }
    return true;
}
