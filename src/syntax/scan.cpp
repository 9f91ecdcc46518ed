#include "syntax/syntax.h"

#include <algorithm>
#include <cstring>

// The block scans get a second build for AVX2, chosen when the process
// starts on a processor that has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_CLONES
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

// What skip_clear_blocks returns, for the bytes at b.
WIDE_CLONES int64_t
clear_blocks(const unsigned char* b, int64_t p, int64_t end, const stop_bytes& stops)
{
    unsigned char c0 = stops.c[0];
    unsigned char c1 = stops.c[1];
    unsigned char c2 = stops.c[2];
    unsigned char c3 = stops.c[3];
    unsigned char c4 = stops.c[4];
    while (p + SCAN_BLOCK <= end) {
        const unsigned char* q = b + p;
        unsigned char hit = 0;
        for (int64_t i = 0; i < SCAN_BLOCK; i++) {
            hit |= static_cast<unsigned char>((q[i] == c0) | (q[i] == c1) | (q[i] == c2) |
                                              (q[i] == c3) | (q[i] == c4));
        }
        if (hit != 0) {
            break;
        }
        p += SCAN_BLOCK;
    }
    return p;
}

} // namespace

// A plain function for the callers in other files: a call to a function
// with clones must see their attribute in every declaration.
int64_t
skip_clear_blocks(std::string_view s, int64_t p, int64_t end, const stop_bytes& stops)
{
    return clear_blocks(reinterpret_cast<const unsigned char*>(s.data()), p, end, stops);
}

namespace {

// Rank of each byte by how rarely PDF files hold it: the common letters
// by a fixed ranking, every other byte rarest.
struct byte_ranks {
    unsigned char rank[256];
};

constexpr byte_ranks
make_byte_ranks()
{
    constexpr std::string_view COMMON = "/ etaoinsrhldcumfpgwybvkxjqz";
    byte_ranks r{};
    for (unsigned char& x : r.rank) {
        x = static_cast<unsigned char>(COMMON.size());
    }
    for (size_t i = 0; i < COMMON.size(); i++) {
        r.rank[static_cast<unsigned char>(COMMON[i])] = static_cast<unsigned char>(i);
    }
    return r;
}

constexpr byte_ranks BYTE_RANKS = make_byte_ranks();

// Index in pat of the byte least likely to occur in PDF files (the first of
// the rarest; the last byte when all are '/'): testing it first finds few
// false candidates.
size_t
rare_index(std::string_view pat)
{
    size_t best = pat.size() - 1;
    unsigned best_rank = 0;
    for (size_t i = 0; i < pat.size(); i++) {
        unsigned r = BYTE_RANKS.rank[static_cast<unsigned char>(pat[i])];
        if (r > best_rank) {
            best = i;
            best_rank = r;
        }
    }
    return best;
}

// Start of the first block of SCAN_BLOCK starts at i, i + SCAN_BLOCK, ...
// where a has ca and z has cz at one start, or that does not fit below
// last + 1.
WIDE_CLONES int64_t
skip_clear_pairs(const unsigned char* a, unsigned char ca, const unsigned char* z, unsigned char cz,
                 int64_t i, int64_t last)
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

// First start in [from, last] where pat lies, for a pat of two bytes or
// more, or -1. Candidates for its rarest byte, at k, come from memchr and
// are checked on a byte at its other end first. Binary runs, where any one
// byte turns up every few hundred bytes, would cost a call per candidate:
// after a few false ones, blocks of starts are tested on both bytes at once.
int64_t
find_two_byte_filtered(const char* base, int64_t from, int64_t last, std::string_view pat)
{
    constexpr int FALSE_CANDIDATES = 8;
    auto k = static_cast<int64_t>(rare_index(pat));
    int64_t k2 = k == 0 ? ssize(pat) - 1 : 0;
    const auto* a = reinterpret_cast<const unsigned char*>(base) + k;
    const auto* z = reinterpret_cast<const unsigned char*>(base) + k2;
    auto ca = static_cast<unsigned char>(pat[static_cast<size_t>(k)]);
    auto cz = static_cast<unsigned char>(pat[static_cast<size_t>(k2)]);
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
            if (a[j] == ca && z[j] == cz && std::memcmp(base + j, pat.data(), pat.size()) == 0) {
                return j;
            }
        }
        i = stop;
    }
    return -1;
}

} // namespace

// One byte by memchr; longer patterns by a filter on two of their bytes.
int64_t
find_bytes(std::string_view s, int64_t from, std::string_view pat)
{
    int64_t len = ssize(s);
    auto plen = static_cast<int64_t>(pat.size());
    if (from < 0 || plen == 0 || from + plen > len) {
        return -1;
    }
    if (plen == 1) {
        const void* hit = std::memchr(s.data() + from, pat[0], static_cast<size_t>(len - from));
        return hit ? static_cast<const char*>(hit) - s.data() : -1;
    }
    return find_two_byte_filtered(s.data(), from, len - plen, pat);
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

} // namespace

int64_t
skip_literal(std::string_view s, int64_t pos, int64_t end)
{
    int depth = 1;
    while (pos < end) {
        pos = skip_to_any<'\\', '(', ')'>(s, pos, end);
        if (pos >= end) {
            break;
        }
        unsigned char c = byte_at(s, pos);
        if (c == '\\') {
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

int64_t
find_kw(std::string_view s, int64_t from, std::string_view kw)
{
    auto n = static_cast<int64_t>(kw.size());
    for (int64_t i = from < 0 ? 0 : from;; i++) {
        i = find_bytes(s, i, kw);
        if (i < 0) {
            return -1;
        }
        if (free_standing(s, i, n)) {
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

bool
kw_at(std::string_view s, int64_t pos, std::string_view kw)
{
    auto n = static_cast<int64_t>(kw.size());
    if (pos < 0 || pos + n > ssize(s)) {
        return false;
    }
    return std::memcmp(s.data() + pos, kw.data(), kw.size()) == 0 && free_standing(s, pos, n);
}

int64_t
find_name(std::string_view s, int64_t from, int64_t to, std::string_view name)
{
    int64_t end = to < ssize(s) ? to : ssize(s);
    if (from < 0) {
        from = 0;
    }
    if (end <= from) {
        return -1;
    }
    std::string_view range = s.substr(0, static_cast<size_t>(end));
    char pat[64];
    if (name.size() + 1 > sizeof pat) {
        return -1;
    }
    pat[0] = '/';
    std::memcpy(pat + 1, name.data(), name.size());
    std::string_view key(pat, name.size() + 1);
    auto klen = static_cast<int64_t>(key.size());
    for (int64_t i = from;; i++) {
        i = find_bytes(range, i, key);
        if (i < 0) {
            return -1;
        }
        if (i + klen == end || !is_name_char(byte_at(s, i + klen))) {
            return i;
        }
    }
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

int64_t
find_dict_close(std::string_view s, int64_t from, int64_t to)
{
    if (to > ssize(s)) {
        to = ssize(s);
    }
    if (from < 0) {
        from = 0;
    }
    int64_t depth = 0;
    int64_t p = from;
    while (p < to) {
        p = skip_to_any<'<', '>', '('>(s, p, to);
        if (p >= to) {
            return -1;
        }
        unsigned char c = byte_at(s, p);
        if (c == '(') {
            if (p + 1 >= to) {
                return -1;
            }
            p = skip_literal(s, p + 1, to);
            if (p < 0) {
                return -1;
            }
            continue;
        }
        if (p + 1 >= to) {
            return -1;
        }
        if (byte_at(s, p + 1) != c) {
            p++;
            continue;
        }
        if (c == '<') {
            depth++;
        } else if (--depth == 0) {
            return p;
        }
        p += 2;
    }
    return -1;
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
