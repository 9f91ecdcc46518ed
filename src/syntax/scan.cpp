#include "syntax/syntax.h"

#include <algorithm>
#include <cstring>

// The block scans have a build for SSE2, which every x86-64 processor has,
// and one for AVX2, chosen once when the library is loaded; elsewhere they
// test a block of bytes at a time in plain code.
#if defined(__x86_64__) && defined(__GNUC__)
#define VECTOR_SCANS 1
#include <immintrin.h>
#endif

int64_t
skip_ws(std::string_view s, int64_t pos)
{
    int64_t len = ssize(s);
    if (pos < 0) {
        pos = 0;
    }
    while (pos < len && is_pdf_ws(byte_at(s, pos))) {
        pos++;
    }
    return pos < len ? pos : len;
}

namespace {

#if defined(VECTOR_SCANS)

// Bits of the 16 bytes at q that equal one of c.
inline unsigned
stop_bits_16(const unsigned char* q, const __m128i (&c)[5])
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, c[0]), _mm_cmpeq_epi8(v, c[1]));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, c[2]), _mm_cmpeq_epi8(v, c[3])));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, c[4]));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// What skip_clear_blocks returns, 16 bytes at a time.
int64_t
clear_blocks_sse2(const unsigned char* b, int64_t p, int64_t end, const stop_bytes& stops)
{
    __m128i c[5];
    for (int i = 0; i < 5; i++) {
        c[i] = _mm_set1_epi8(static_cast<char>(stops.c[i]));
    }
    for (; p + 16 <= end; p += 16) {
        unsigned bits = stop_bits_16(b + p, c);
        if (bits != 0) {
            return p + __builtin_ctz(bits);
        }
    }
    return p;
}

// What skip_clear_blocks returns, 32 bytes at a time.
__attribute__((target("avx2"))) int64_t
clear_blocks_avx2(const unsigned char* b, int64_t p, int64_t end, const stop_bytes& stops)
{
    __m256i c[5];
    for (int i = 0; i < 5; i++) {
        c[i] = _mm256_set1_epi8(static_cast<char>(stops.c[i]));
    }
    for (; p + 32 <= end; p += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p));
        __m256i m = _mm256_or_si256(_mm256_cmpeq_epi8(v, c[0]), _mm256_cmpeq_epi8(v, c[1]));
        m = _mm256_or_si256(
            m, _mm256_or_si256(_mm256_cmpeq_epi8(v, c[2]), _mm256_cmpeq_epi8(v, c[3])));
        m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, c[4]));
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(m));
        if (bits != 0) {
            return p + __builtin_ctz(bits);
        }
    }
    return clear_blocks_sse2(b, p, end, stops);
}

// Bits of the 16 starts at i where a holds ca and z holds cz.
inline unsigned
pair_bits_16(const unsigned char* a, __m128i ca, const unsigned char* z, __m128i cz, int64_t i)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + i));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, ca), _mm_cmpeq_epi8(y, cz))));
}

// What skip_clear_pairs returns, 16 starts at a time.
int64_t
clear_pairs_sse2(const unsigned char* a, unsigned char ca, const unsigned char* z, unsigned char cz,
                 int64_t i, int64_t last)
{
    __m128i va = _mm_set1_epi8(static_cast<char>(ca));
    __m128i vz = _mm_set1_epi8(static_cast<char>(cz));
    for (; i + 16 <= last + 1; i += 16) {
        unsigned bits = pair_bits_16(a, va, z, vz, i);
        if (bits != 0) {
            return i + __builtin_ctz(bits);
        }
    }
    return i;
}

// What skip_clear_pairs returns, 32 starts at a time.
__attribute__((target("avx2"))) int64_t
clear_pairs_avx2(const unsigned char* a, unsigned char ca, const unsigned char* z, unsigned char cz,
                 int64_t i, int64_t last)
{
    __m256i va = _mm256_set1_epi8(static_cast<char>(ca));
    __m256i vz = _mm256_set1_epi8(static_cast<char>(cz));
    for (; i + 32 <= last + 1; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + i));
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vz))));
        if (bits != 0) {
            return i + __builtin_ctz(bits);
        }
    }
    return clear_pairs_sse2(a, ca, z, cz, i, last);
}

// 32 with AVX2, 16 without.
int
widest_scan() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 ? 32 : 16;
}

#endif

// What skip_clear_blocks returns, a block of bytes at a time.
int64_t
clear_blocks_plain(const unsigned char* b, int64_t p, int64_t end, const stop_bytes& stops)
{
    while (p + SCAN_BLOCK <= end) {
        const unsigned char* q = b + p;
        unsigned char hit = 0;
        for (int64_t i = 0; i < SCAN_BLOCK; i++) {
            for (unsigned char c : stops.c) {
                hit |= static_cast<unsigned char>(q[i] == c);
            }
        }
        if (hit != 0) {
            break;
        }
        p += SCAN_BLOCK;
    }
    return p;
}

// What skip_clear_pairs returns, a block of starts at a time.
int64_t
clear_pairs_plain(const unsigned char* a, unsigned char ca, const unsigned char* z,
                  unsigned char cz, int64_t i, int64_t last)
{
    while (i + SCAN_BLOCK <= last + 1) {
        unsigned char hit = 0;
        for (int64_t j = 0; j < SCAN_BLOCK; j++) {
            hit |= static_cast<unsigned char>((a[i + j] == ca) & (z[i + j] == cz));
        }
        if (hit != 0) {
            break;
        }
        i += SCAN_BLOCK;
    }
    return i;
}

// Skips the starts from i on that are no candidate, where a holds ca and z
// holds cz: returns the first candidate, or a start fewer than SCAN_BLOCK
// before it or before last + 1.
int64_t
skip_clear_pairs(const unsigned char* a, unsigned char ca, const unsigned char* z, unsigned char cz,
                 int64_t i, int64_t last)
{
#if defined(VECTOR_SCANS)
    if (g_scan_vector_width >= 32) {
        return clear_pairs_avx2(a, ca, z, cz, i, last);
    }
    if (g_scan_vector_width >= 16) {
        return clear_pairs_sse2(a, ca, z, cz, i, last);
    }
#endif
    return clear_pairs_plain(a, ca, z, cz, i, last);
}

} // namespace

#if defined(VECTOR_SCANS)
int g_scan_vector_width = widest_scan();
#else
int g_scan_vector_width = 0;
#endif

int64_t
skip_clear_blocks(std::string_view s, int64_t p, int64_t end, const stop_bytes& stops)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
#if defined(VECTOR_SCANS)
    if (g_scan_vector_width >= 32) {
        return clear_blocks_avx2(b, p, end, stops);
    }
    if (g_scan_vector_width >= 16) {
        return clear_blocks_sse2(b, p, end, stops);
    }
#endif
    return clear_blocks_plain(b, p, end, stops);
}

namespace {

// First start in [from, last] where pat lies, for a pat of two bytes or
// more, or -1; k is the index of its rarest byte. Starts are tested on that
// byte and one at pat's other end, 16 or 32 at a time in vector registers.
// The plain build takes candidates for the rare byte from memchr at first;
// in binary runs, where any one byte turns up every few hundred bytes, that
// would cost a call per candidate, so after a few false ones it tests
// blocks of starts on both bytes.
int64_t
find_two_byte_filtered(const char* base, int64_t from, int64_t last, std::string_view pat,
                       int64_t k)
{
    constexpr int FALSE_CANDIDATES = 8;
    int64_t k2 = k == 0 ? ssize(pat) - 1 : 0;
    const auto* a = reinterpret_cast<const unsigned char*>(base) + k;
    const auto* z = reinterpret_cast<const unsigned char*>(base) + k2;
    auto ca = static_cast<unsigned char>(pat[static_cast<size_t>(k)]);
    auto cz = static_cast<unsigned char>(pat[static_cast<size_t>(k2)]);
    // Patterns are a few bytes long: a loop beats a call to memcmp.
    auto matches = [&](int64_t j) {
        if (a[j] != ca || z[j] != cz) {
            return false;
        }
        for (size_t t = 0; t < pat.size(); t++) {
            if (base[j + static_cast<int64_t>(t)] != pat[t]) {
                return false;
            }
        }
        return true;
    };
    if (g_scan_vector_width > 0) {
        for (int64_t i = from; i <= last;) {
            i = skip_clear_pairs(a, ca, z, cz, i, last);
            // The skip stops at a candidate, or fewer than 16 starts from the
            // end, where the rest are tested one by one.
            int64_t stop = last + 1 - i >= 16 ? i + 1 : last + 1;
            for (; i < stop; i++) {
                if (matches(i)) {
                    return i;
                }
            }
        }
        return -1;
    }
    int misses = 0;
    for (int64_t i = from; i <= last;) {
        int64_t stop = last + 1;
        if (misses < FALSE_CANDIDATES) {
            const void* hit = std::memchr(a + i, ca, static_cast<size_t>(last - i + 1));
            if (!hit) {
                return -1;
            }
            i = static_cast<const unsigned char*>(hit) - a;
            stop = i + 1;
            misses++;
        } else {
            i = skip_clear_pairs(a, ca, z, cz, i, last);
            stop = last - i + 1 < SCAN_BLOCK ? last + 1 : i + SCAN_BLOCK;
        }
        for (int64_t j = i; j < stop; j++) {
            if (matches(j)) {
                return j;
            }
        }
        i = stop;
    }
    return -1;
}

} // namespace

int64_t
find_bytes_at_rare(std::string_view s, int64_t from, std::string_view pat, int64_t k)
{
    int64_t len = ssize(s);
    auto plen = static_cast<int64_t>(pat.size());
    if (from < 0 || plen == 0 || from + plen > len || k < 0 || k >= plen) {
        return -1;
    }
    if (plen == 1) {
        const void* hit = std::memchr(s.data() + from, pat[0], static_cast<size_t>(len - from));
        return hit ? static_cast<const char*>(hit) - s.data() : -1;
    }
    return find_two_byte_filtered(s.data(), from, len - plen, pat, k);
}

namespace {

bool
free_standing(std::string_view s, int64_t i, int64_t n)
{
    int64_t len = ssize(s);
    if (i > 0 && is_alnum(byte_at(s, i - 1))) {
        return false;
    }
    return i + n == len || !is_alnum(byte_at(s, i + n));
}

// free_standing for kw_bound::token.
bool
token_standing(std::string_view s, int64_t i, int64_t n)
{
    int64_t len = ssize(s);
    if (i > 0 && (byte_at(s, i - 1) == '/' || is_pdf_regular(byte_at(s, i - 1)))) {
        return false;
    }
    return i + n == len || !is_pdf_regular(byte_at(s, i + n));
}

} // namespace

namespace {

// The walk of skip_literal from pos, where the string is depth deep: the
// position after its close, or -1 with depth what is still open at end and
// escaped whether the last byte is a backslash that escapes the next.
int64_t
walk_literal(std::string_view s, int64_t pos, int64_t end, int64_t& depth, bool& escaped)
{
    escaped = false;
    while (pos < end) {
        pos = skip_to_any<'\\', '(', ')'>(s, pos, end);
        if (pos >= end) {
            break;
        }
        unsigned char c = byte_at(s, pos);
        if (c == '\\') {
            escaped = pos + 1 >= end;
            pos += 2;
            continue;
        }
        pos++;
        if (c == '(') {
            depth++;
        } else if (--depth == 0) {
            return pos;
        }
    }
    return -1;
}

} // namespace

int64_t
skip_literal(std::string_view s, int64_t pos, int64_t end)
{
    int64_t depth = 1;
    bool escaped = false;
    return walk_literal(s, pos, end, depth, escaped);
}

int64_t
find_kw(std::string_view s, int64_t from, std::string_view kw, kw_bound bound)
{
    auto n = static_cast<int64_t>(kw.size());
    for (int64_t i = from < 0 ? 0 : from;; i++) {
        i = find_bytes(s, i, kw);
        if (i < 0) {
            return -1;
        }
        if (bound == kw_bound::token ? token_standing(s, i, n) : free_standing(s, i, n)) {
            return i;
        }
    }
}

int64_t
rfind_kw(std::string_view s, int64_t end, std::string_view kw)
{
    if (end <= 0 || kw.empty()) {
        return -1;
    }
    // Candidates are the earlier bytes equal to the keyword's first, found
    // backwards by memrchr; most files have it within the last few bytes.
    int64_t last = std::min(end - 1, ssize(s) - ssize(kw));
    while (last >= 0) {
        const void* p = memrchr(s.data(), kw[0], static_cast<size_t>(last) + 1);
        if (p == nullptr) {
            return -1;
        }
        int64_t at = static_cast<const char*>(p) - s.data();
        if (kw_at(s, at, kw)) {
            return at;
        }
        last = at - 1;
    }
    return -1;
}

namespace {

// Position of the CR or LF that ends the comment at p, or -1 when the comment
// runs to end.
int64_t
comment_end(std::string_view s, int64_t p, int64_t end)
{
    p = skip_to_any<'\r', '\n'>(s, p, end);
    return p < end ? p : -1;
}

// Just past the '>' that closes the hex string whose '<' is at p, or -1 when
// it does not close before end.
int64_t
hex_string_end(std::string_view s, int64_t p, int64_t end)
{
    const void* gt = std::memchr(s.data() + p + 1, '>', static_cast<size_t>(end - p - 1));
    return gt ? static_cast<const char*>(gt) - s.data() + 1 : -1;
}

} // namespace

int64_t
skip_ws_comments(std::string_view s, int64_t pos, comment_memo* memo)
{
    int64_t len = ssize(s);
    int64_t p = skip_ws(s, pos);
    while (p < len && byte_at(s, p) == '%') {
        // No CR or LF lies between a remembered comment's start and its line
        // end, so a comment starting in between ends there too.
        if (memo && memo->from >= 0 && memo->from <= p && p <= memo->end) {
            p = memo->end;
        } else {
            int64_t e = comment_end(s, p, len);
            e = e < 0 ? len : e;
            if (memo) {
                *memo = {p, e};
            }
            p = e;
        }
        p = skip_ws(s, p);
    }
    return p;
}

int64_t
find_name_top(std::string_view s, int64_t from, int64_t to)
{
    int64_t end = to < ssize(s) ? to : ssize(s);
    if (from < 0) {
        from = 0;
    }
    int depth = 0;
    int64_t p = from;
    while (p < end) {
        p = skip_to_any<'%', '(', '<', '>', '/'>(s, p, end);
        if (p >= end) {
            return -1;
        }
        unsigned char c = byte_at(s, p);
        switch (c) {
        case '%':
            p = comment_end(s, p, end);
            if (p < 0) {
                return -1;
            }
            break;
        case '(':
            p = skip_literal(s, p + 1, end);
            if (p < 0) {
                return -1;
            }
            break;
        case '<':
            if (p + 1 >= end) {
                return -1;
            }
            if (byte_at(s, p + 1) == '<') {
                depth++;
                p += 2;
            } else {
                p = hex_string_end(s, p, end);
                if (p < 0) {
                    return -1;
                }
            }
            break;
        case '>':
            if (p + 1 < end && byte_at(s, p + 1) == '>') {
                if (depth > 0) {
                    depth--;
                }
                p += 2;
            } else {
                p++;
            }
            break;
        case '/':
            if (depth <= 1 && p + 5 <= end && std::memcmp(s.data() + p + 1, "Type", 4) == 0 &&
                (p + 5 >= end || !is_name_char(byte_at(s, p + 5)))) {
                return p;
            }
            p++;
            break;
        default: p++;
        }
    }
    return -1;
}

namespace {

// The walk of find_dict_close: the first '>' of the ">>" that closes the
// dictionary opening at from, below to, or -1 with open holding what the
// walk left open at to. Strings and comments are read as the value lexer
// reads them: a literal string to its balancing ')', a hexadecimal string
// to its first '>', a comment to the end of its line; a ">>" in any of them
// closes nothing. Inlined: find_dict_close runs once per header.
[[gnu::always_inline]] inline int64_t
walk_dict(std::string_view s, int64_t from, int64_t to, dict_tail& open)
{
    to = std::min(to, ssize(s));
    int64_t p = std::max<int64_t>(from, 0);
    while (p < to) {
        p = skip_to_any<'<', '>', '(', '%'>(s, p, to);
        if (p >= to) {
            break;
        }
        unsigned char c = byte_at(s, p);
        if (c == '(') {
            int64_t parens = 1;
            p = walk_literal(s, p + 1, to, parens, open.escaped);
            if (p < 0) {
                open.parens = parens;
                return -1;
            }
            continue;
        }
        if (c == '%') {
            p = comment_end(s, p, to);
            if (p < 0) {
                open.comment = true;
                return -1;
            }
            continue;
        }
        bool pair = p + 1 < to && byte_at(s, p + 1) == c;
        if (c == '<' && !pair) {
            p = hex_string_end(s, p, to);
            if (p < 0) {
                open.hex = true;
                return -1;
            }
            continue;
        }
        if (!pair) {
            p++; // a '>' alone
            continue;
        }
        if (c == '<') {
            open.dicts++;
        } else if (--open.dicts == 0) {
            return p;
        }
        p += 2;
    }
    return -1;
}

} // namespace

int64_t
find_dict_close(std::string_view s, int64_t from, int64_t to)
{
    dict_tail open;
    return walk_dict(s, from, to, open);
}

dict_tail
dict_open_at(std::string_view s, int64_t from, int64_t to)
{
    dict_tail open;
    return walk_dict(s, from, to, open) < 0 ? open : dict_tail{};
}

int64_t
dict_stream_kw(std::string_view s, int64_t from)
{
    int64_t c = find_dict_close(s, from, ssize(s));
    if (c < 0) {
        return -1;
    }
    int64_t p = skip_ws(s, c + 2);
    return kw_at(s, p, "stream") ? p : -1;
}
