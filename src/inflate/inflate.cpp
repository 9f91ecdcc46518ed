// Flate decoder: the two-byte zlib header, then DEFLATE blocks decoded with
// lookup tables. A fast loop runs while at least eight input bytes and a
// full match of output room remain; near either end a careful loop takes
// over that fetches input a byte at a time, so that running out of input is
// decided exactly as a reader taking one bit at a time would decide it.
#include "inflate/inflate.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Longest Huffman code. A reader taking one bit at a time gives up on a bit
// pattern that is no code only after this many bits.
constexpr unsigned MAX_BITS = 15;

// Decoding tables: a primary table indexed by the next ROOT bits, followed by
// subtables for the codes longer than that. The sizes bound every code that
// is accepted: a subtable of s bits serves a subtree with more than s leaves.
constexpr unsigned LIT_ROOT = 10;
constexpr unsigned LIT_ENOUGH = 2560;
constexpr unsigned DIST_ROOT = 8;
constexpr unsigned DIST_ENOUGH = 672;
constexpr unsigned CLEN_ROOT = 7;
constexpr unsigned CLEN_ENOUGH = 128;

// A table entry: bits 0-3 the code length (MAX_BITS for a pattern that is no
// code), bits 4-7 extra bits to read (or subtable bits for a link), bits
// 8-23 the value (literal byte, base length or distance, code-length symbol,
// subtable start), and one of the flags below.
constexpr uint32_t E_LITERAL = 0x80000000u;
constexpr uint32_t E_LINK = 0x40000000u;
constexpr uint32_t E_STOP = 0x20000000u;

// Values of an E_STOP entry: the block ends, or the data are damaged.
constexpr uint32_t STOP_END = 0;
constexpr uint32_t STOP_BAD_SYMBOL = 1;
constexpr uint32_t STOP_NO_CODE = 2;

constexpr uint32_t ENTRY_NO_CODE = E_STOP | (STOP_NO_CODE << 8) | MAX_BITS;

// Room the fast loop keeps at the end of the output: the longest match plus
// the bytes a word-wise copy may write past its end.
constexpr uint64_t FAST_OUT_ROOM = 258 + 8;

// Input the fast loop keeps: one 64-bit word per step.
constexpr uint64_t FAST_IN_ROOM = 8;

constexpr uint16_t LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which the code lengths of the code-length code are stored.
constexpr uint8_t CLEN_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Literal/length codes, distance codes and code-length codes get different
// entries for the same symbol number.
enum class code_kind { lit, dist, clen };

// How a block or a step of decoding ended: `more` (go on), `end` (end of
// block), `damaged` (stop with the bytes so far, a success) or `cut` (the
// input ended or the output is full, a failure).
enum class step { more, end, damaged, cut };

// The decoder's state for one call.
struct state {
    const unsigned char* in;
    uint64_t in_len;
    uint64_t in_pos;
    uint64_t bitbuf; // bits fetched but not used, least significant first
    unsigned bitcnt; // at most 63
    unsigned char* out;
    uint64_t out_cap;
    uint64_t out_pos;
    bool out_full;                // a cut came from lack of output room, not of input
    const inflate_grower* grower; // null: the output block is all there is
};

// Decoding tables for one dynamic block.
struct dynamic_tables {
    uint32_t lit[LIT_ENOUGH];
    uint32_t dist[DIST_ENOUGH];
    uint32_t clen[CLEN_ENOUGH];
};

// Returns the table entry of `sym` for a code of the given kind, length not
// yet included.
constexpr uint32_t
sym_entry(code_kind kind, unsigned sym)
{
    if (kind == code_kind::clen) {
        return sym << 8;
    }
    if (kind == code_kind::dist) {
        return (uint32_t{DIST_BASE[sym]} << 8) | (uint32_t{DIST_EXTRA[sym]} << 4);
    }
    if (sym < 256) {
        return E_LITERAL | (sym << 8);
    }
    if (sym == 256) {
        return E_STOP | (STOP_END << 8);
    }
    if (sym >= 286) {
        // 286 and 287 have fixed codes but stand for no length.
        return E_STOP | (STOP_BAD_SYMBOL << 8);
    }
    return (uint32_t{LEN_BASE[sym - 257]} << 8) | (uint32_t{LEN_EXTRA[sym - 257]} << 4);
}

// Returns the Kraft balance of the code lengths lens[0, n) and fills
// count[0, MAX_BITS]: negative when over-subscribed, positive when
// incomplete, 0 when complete or when no symbol has a code at all.
constexpr int
code_balance(const uint8_t* lens, unsigned n, uint16_t* count)
{
    for (unsigned len = 0; len <= MAX_BITS; len++) {
        count[len] = 0;
    }
    for (unsigned sym = 0; sym < n; sym++) {
        count[lens[sym]]++;
    }
    if (count[0] == n) {
        return 0; // every lookup finds no code
    }
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        left = 2 * left - count[len];
        if (left < 0) {
            return left;
        }
    }
    return left;
}

// Returns the low `len` bits of `code` in reverse order: Huffman codes are
// packed starting with their most significant bit.
constexpr unsigned
reverse_bits(unsigned code, unsigned len)
{
    unsigned r = 0;
    for (unsigned i = 0; i < len; i++) {
        r = (r << 1) | ((code >> i) & 1);
    }
    return r;
}

// Puts the symbols of lens[0, n) that have a code into sorted in canonical
// order (by length, then by number), and the code of each, reversed into the
// order the bits arrive in, into revs. count holds the codes per length.
// Returns the number of such symbols.
constexpr unsigned
canonical_codes(const uint8_t* lens, unsigned n, const uint16_t* count, uint16_t* sorted,
                uint16_t* revs)
{
    uint16_t offs[MAX_BITS + 2] = {};
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        offs[len + 1] = static_cast<uint16_t>(offs[len] + count[len]);
    }
    for (unsigned sym = 0; sym < n; sym++) {
        if (lens[sym] != 0) {
            sorted[offs[lens[sym]]++] = static_cast<uint16_t>(sym);
        }
    }
    unsigned total = n - count[0];
    unsigned code = 0;
    unsigned prev_len = 0;
    for (unsigned i = 0; i < total; i++) {
        unsigned len = lens[sorted[i]];
        if (i > 0) {
            code = (code + 1) << (len - prev_len);
        }
        prev_len = len;
        revs[i] = static_cast<uint16_t>(reverse_bits(code, len));
    }
    return total;
}

// Fills table[0, cap) for the code lengths lens[0, n), which must not be
// over-subscribed. Patterns that are no code get ENTRY_NO_CODE. Returns false
// only if the subtables would not fit in cap entries.
constexpr bool
build_table(uint32_t* table, unsigned cap, unsigned root, const uint8_t* lens, unsigned n,
            code_kind kind)
{
    uint16_t count[MAX_BITS + 1] = {};
    int left = code_balance(lens, n, count);
    bool full = left == 0 && count[0] != n;
    unsigned size = 1u << root;
    if (!full) {
        for (unsigned i = 0; i < size; i++) {
            table[i] = ENTRY_NO_CODE;
        }
    }
    uint16_t sorted[288] = {};
    uint16_t revs[288] = {};
    unsigned total = canonical_codes(lens, n, count, sorted, revs);

    // Short codes fill every primary entry they prefix; longer codes sharing
    // their first `root` bits (adjacent in canonical order) share a subtable
    // as wide as the longest of them needs.
    unsigned next_free = size;
    unsigned i = 0;
    while (i < total) {
        unsigned len = lens[sorted[i]];
        if (len <= root) {
            uint32_t e = sym_entry(kind, sorted[i]) | len;
            for (unsigned j = revs[i]; j < size; j += 1u << len) {
                table[j] = e;
            }
            i++;
            continue;
        }
        unsigned prefix = revs[i] & (size - 1);
        unsigned last = i;
        while (last + 1 < total && (revs[last + 1] & (size - 1)) == prefix) {
            last++;
        }
        unsigned sub = lens[sorted[last]] - root;
        unsigned start = next_free;
        if (cap - start < (1u << sub)) {
            return false;
        }
        next_free += 1u << sub;
        if (!full) {
            for (unsigned j = start; j < next_free; j++) {
                table[j] = ENTRY_NO_CODE;
            }
        }
        table[prefix] = E_LINK | (start << 8) | (sub << 4);
        for (; i <= last; i++) {
            len = lens[sorted[i]];
            uint32_t e = sym_entry(kind, sorted[i]) | len;
            for (unsigned j = revs[i] >> root; j < (1u << sub); j += 1u << (len - root)) {
                table[start + j] = e;
            }
        }
    }
    return true;
}

// The fixed literal/length and distance codes.
struct fixed_tables {
    uint32_t lit[1u << LIT_ROOT];
    uint32_t dist[1u << DIST_ROOT];
};

// Returns the tables of the fixed codes: literal/length lengths 8 (0-143),
// 9 (144-255), 7 (256-279) and 8 (280-287); 30 distance codes of 5 bits, so
// that the patterns of 30 and 31 are no code.
constexpr fixed_tables
build_fixed_tables()
{
    fixed_tables t{};
    uint8_t lens[288] = {};
    for (unsigned sym = 0; sym < 288; sym++) {
        lens[sym] = sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
    }
    build_table(t.lit, 1u << LIT_ROOT, LIT_ROOT, lens, 288, code_kind::lit);
    for (unsigned sym = 0; sym < 30; sym++) {
        lens[sym] = 5;
    }
    build_table(t.dist, 1u << DIST_ROOT, DIST_ROOT, lens, 30, code_kind::dist);
    return t;
}

constexpr fixed_tables FIXED = build_fixed_tables();

// Returns the entry for the code at the bottom of `bits`, following a link
// into its subtable.
inline uint32_t
lookup(const uint32_t* table, unsigned root, uint64_t bits)
{
    uint32_t e = table[bits & ((1u << root) - 1)];
    if (e & E_LINK) {
        unsigned sub = (e >> 4) & 15;
        e = table[((e >> 8) & 0xffff) + ((bits >> root) & ((1u << sub) - 1))];
    }
    return e;
}

// Returns the input word at p, least significant byte first.
inline uint64_t
load_le64(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
    }
    return w;
}

// Moves input bytes into the bit buffer one at a time while one fits.
inline void
fill_bytes(state& s)
{
    while (s.bitcnt < 56 && s.in_pos < s.in_len) {
        s.bitbuf |= uint64_t{s.in[s.in_pos++]} << s.bitcnt;
        s.bitcnt += 8;
    }
}

// Returns true when n (at most 32) bits are in the bit buffer, false when
// the input ends first.
inline bool
need_bits(state& s, unsigned n)
{
    if (s.bitcnt < n) {
        fill_bytes(s);
    }
    return s.bitcnt >= n;
}

// Returns the next n bits, which must be in the buffer, and drops them.
inline uint32_t
take_bits(state& s, unsigned n)
{
    auto v = static_cast<uint32_t>(s.bitbuf & ((uint64_t{1} << n) - 1));
    s.bitbuf >>= n;
    s.bitcnt -= n;
    return v;
}

// Looks up the next code without dropping it. Returns false when the code,
// or for a pattern that is no code MAX_BITS bits, runs past the input.
inline bool
peek_code(state& s, const uint32_t* table, unsigned root, uint32_t& e)
{
    fill_bytes(s);
    // Bits past the input read as zeros; a code found through them is
    // rejected by its length.
    e = lookup(table, root, s.bitbuf & ((uint64_t{1} << s.bitcnt) - 1));
    return (e & 15) <= s.bitcnt;
}

// Copies a match from dist (2 to 7) bytes back up to end; may write up to 7
// bytes past it. Kept out of line so that the fast loop stays small.
[[gnu::noinline]] void
copy_short_match(unsigned char* dst, const unsigned char* end, uint32_t dist)
{
    // A word of the pattern, built from the dist bytes already there, holds
    // the same bytes at every multiple of dist: it is stored again and again
    // that many bytes on, and nothing just written is read back.
    const unsigned char* from = dst - dist;
    unsigned char word[8];
    for (uint32_t i = 0; i < 8; i++) {
        word[i] = from[i % dist];
    }
    uint64_t v = 0;
    std::memcpy(&v, word, 8);
    const uint32_t stride = 8 / dist * dist;
    while (dst < end) {
        std::memcpy(dst, &v, 8);
        dst += stride;
    }
}

// Copies a match of len bytes from dist bytes back, in 8-byte words; may
// write up to 7 bytes past the match.
inline void
copy_match(unsigned char* dst, uint32_t len, uint32_t dist)
{
    const unsigned char* from = dst - dist;
    unsigned char* end = dst + len;
    if (dist >= 8) {
        // Each word's source lies wholly before its destination.
        do {
            std::memcpy(dst, from, 8);
            dst += 8;
            from += 8;
        } while (dst < end);
    } else if (dist == 1) {
        uint64_t v = 0x0101010101010101ull * *from;
        do {
            std::memcpy(dst, &v, 8);
            dst += 8;
        } while (dst < end);
    } else {
        copy_short_match(dst, end, dist);
    }
}

// Returns true when need more output bytes fit, after growing the block
// through the grower when they do not; false, with out_full set, when there
// is no grower, it refuses, or the block would pass INFLATE_MAX_OUT.
bool
room_for(state& s, uint64_t need)
{
    if (s.out_cap - s.out_pos >= need) {
        return true;
    }
    uint64_t want = s.out_pos + need;
    if (s.grower != nullptr && want <= INFLATE_MAX_OUT &&
        s.grower->grow(s.grower->ctx, &s.out, &s.out_cap, want) && s.out != nullptr &&
        s.out_cap >= want && s.out_cap <= INFLATE_MAX_OUT) {
        return true;
    }
    s.out_full = true;
    return false;
}

// Decodes symbols of a Huffman block while FAST_IN_ROOM input bytes and
// FAST_OUT_ROOM output bytes remain. Returns `more` when it stops for lack
// of room, else `end` or `damaged`; never `cut`. Kept in one piece so that
// the pointers and the bit buffer stay in registers through the hot loop.
step
decode_fast(state& s, const uint32_t* lit, const uint32_t* dist)
{
    const unsigned char* ip = s.in + s.in_pos;
    const unsigned char* const in_end = s.in + s.in_len;
    unsigned char* const out_begin = s.out;
    unsigned char* op = s.out + s.out_pos;
    unsigned char* const out_end = s.out + s.out_cap;
    uint64_t bitbuf = s.bitbuf;
    unsigned bitcnt = s.bitcnt;
    step result = step::more;

    while (in_end - ip >= static_cast<ptrdiff_t>(FAST_IN_ROOM) &&
           out_end - op >= static_cast<ptrdiff_t>(FAST_OUT_ROOM)) {
        // Top up to at least 56 bits: enough for a length code with its
        // extra bits and a distance code with its extra bits (15+5+15+13).
        bitbuf |= load_le64(ip) << bitcnt;
        ip += (63 - bitcnt) >> 3;
        bitcnt |= 56;

        uint32_t e = lookup(lit, LIT_ROOT, bitbuf);
        bitbuf >>= e & 15;
        bitcnt -= e & 15;
        if (e & E_LITERAL) {
            *op++ = static_cast<unsigned char>(e >> 8);
            continue;
        }
        if (e & E_STOP) {
            result = ((e >> 8) & 0xff) == STOP_END ? step::end : step::damaged;
            break;
        }
        unsigned extra = (e >> 4) & 15;
        uint32_t len = ((e >> 8) & 0xffff) + static_cast<uint32_t>(bitbuf & ((1u << extra) - 1));
        bitbuf >>= extra;
        bitcnt -= extra;

        e = lookup(dist, DIST_ROOT, bitbuf);
        if (e & E_STOP) {
            result = step::damaged;
            break;
        }
        bitbuf >>= e & 15;
        bitcnt -= e & 15;
        extra = (e >> 4) & 15;
        uint32_t d = ((e >> 8) & 0xffff) + static_cast<uint32_t>(bitbuf & ((1u << extra) - 1));
        bitbuf >>= extra;
        bitcnt -= extra;
        if (d > static_cast<uint64_t>(op - out_begin)) {
            result = step::damaged;
            break;
        }
        copy_match(op, len, d);
        op += len;
    }

    s.in_pos = static_cast<uint64_t>(ip - s.in);
    s.out_pos = static_cast<uint64_t>(op - out_begin);
    s.bitbuf = bitbuf;
    s.bitcnt = bitcnt;
    return result;
}

// Decodes symbols of a Huffman block one at a time with every bound checked.
// Returns `end`, `damaged`, `cut` when a code or its extra bits run past the
// input or a literal or match does not fit in the output, or `more` once the
// output block has grown, so that the fast loop may take over again.
step
decode_careful(state& s, const uint32_t* lit, const uint32_t* dist)
{
    for (;;) {
        uint32_t e;
        if (!peek_code(s, lit, LIT_ROOT, e)) {
            return step::cut;
        }
        if ((e & E_STOP) && ((e >> 8) & 0xff) == STOP_NO_CODE) {
            return step::damaged;
        }
        take_bits(s, e & 15);
        if (e & E_LITERAL) {
            bool grow = s.out_pos == s.out_cap;
            if (grow && !room_for(s, 1)) {
                return step::cut;
            }
            s.out[s.out_pos++] = static_cast<unsigned char>(e >> 8);
            if (grow) {
                return step::more;
            }
            continue;
        }
        if (e & E_STOP) {
            return ((e >> 8) & 0xff) == STOP_END ? step::end : step::damaged;
        }
        unsigned extra = (e >> 4) & 15;
        if (!need_bits(s, extra)) {
            return step::cut;
        }
        uint32_t len = ((e >> 8) & 0xffff) + take_bits(s, extra);

        if (!peek_code(s, dist, DIST_ROOT, e)) {
            return step::cut;
        }
        if (e & E_STOP) {
            return step::damaged;
        }
        take_bits(s, e & 15);
        extra = (e >> 4) & 15;
        if (!need_bits(s, extra)) {
            return step::cut;
        }
        uint32_t d = ((e >> 8) & 0xffff) + take_bits(s, extra);
        if (d > s.out_pos) {
            return step::damaged;
        }
        bool grow = len > s.out_cap - s.out_pos;
        if (grow && !room_for(s, len)) {
            return step::cut;
        }
        unsigned char* dst = s.out + s.out_pos;
        for (uint32_t i = 0; i < len; i++) {
            dst[i] = dst[i - static_cast<int64_t>(d)];
        }
        s.out_pos += len;
        if (grow) {
            return step::more;
        }
    }
}

// Decodes one Huffman block with the given tables. Returns `end`, `damaged`
// or `cut` (input ended inside the block, or output full). Each growth of
// the output hands the block back to the fast loop.
step
decode_codes(state& s, const uint32_t* lit, const uint32_t* dist)
{
    for (;;) {
        step r = decode_fast(s, lit, dist);
        if (r != step::more) {
            return r;
        }
        r = decode_careful(s, lit, dist);
        if (r != step::more) {
            return r;
        }
    }
}

// Copies a stored block. Returns `end`, `damaged` when NLEN is not the ones'
// complement of LEN, or `cut` when LEN, NLEN or the data reach past the input
// or the data do not fit in the output, grown or not.
step
decode_stored(state& s)
{
    // Stored blocks start at a byte boundary: the bits left in the current
    // byte are dropped, and whole bytes fetched ahead go back to the input.
    s.in_pos -= s.bitcnt >> 3;
    s.bitbuf = 0;
    s.bitcnt = 0;
    if (s.in_len - s.in_pos < 4) {
        return step::cut;
    }
    const unsigned char* p = s.in + s.in_pos;
    unsigned len = p[0] | (unsigned{p[1]} << 8);
    unsigned nlen = p[2] | (unsigned{p[3]} << 8);
    s.in_pos += 4;
    if (nlen != (~len & 0xffff)) {
        return step::damaged;
    }
    if (s.in_len - s.in_pos < len) {
        return step::cut;
    }
    if (!room_for(s, len)) {
        return step::cut;
    }
    if (len > 0) {
        std::memcpy(s.out + s.out_pos, s.in + s.in_pos, len);
    }
    s.in_pos += len;
    s.out_pos += len;
    return step::end;
}

// Returns true when the code lengths lens[0, n) may be used for literal/
// length or distance codes: complete, without any code, or a single code of
// one bit.
bool
usable_code(const uint8_t* lens, unsigned n)
{
    uint16_t count[MAX_BITS + 1];
    int left = code_balance(lens, n, count);
    return left == 0 || (left > 0 && count[0] + count[1] == n);
}

// Reads the code-length code of a dynamic block (three bits per length in
// CLEN_ORDER, the rest zero) and builds its table. Returns `more`, `damaged`
// unless it is complete (or has no code at all, so that the first lookup
// fails), or `cut` when the input ends.
step
read_clen_code(state& s, unsigned ncode, uint32_t* table)
{
    uint8_t clens[19] = {};
    for (unsigned i = 0; i < ncode; i++) {
        if (!need_bits(s, 3)) {
            return step::cut;
        }
        clens[CLEN_ORDER[i]] = static_cast<uint8_t>(take_bits(s, 3));
    }
    uint16_t count[MAX_BITS + 1];
    if (code_balance(clens, 19, count) != 0) {
        return step::damaged;
    }
    build_table(table, CLEN_ENOUGH, CLEN_ROOT, clens, 19, code_kind::clen);
    return step::more;
}

// Reads total code lengths into lens with the code-length code clen.
// Literal/length and distance lengths form one sequence, so a repeat may run
// from the one into the other. Returns `more`, `damaged` for a bad code or
// repeat, or `cut` when the input ends.
step
read_code_lengths(state& s, const uint32_t* clen, uint8_t* lens, unsigned total)
{
    unsigned index = 0;
    while (index < total) {
        uint32_t e;
        if (!peek_code(s, clen, CLEN_ROOT, e)) {
            return step::cut;
        }
        if (e & E_STOP) {
            return step::damaged;
        }
        take_bits(s, e & 15);
        unsigned sym = (e >> 8) & 0xff;
        if (sym < 16) {
            lens[index++] = static_cast<uint8_t>(sym);
            continue;
        }
        // 16 repeats the previous length 3-6 times, 17 and 18 give 3-10 and
        // 11-138 zeros.
        if (sym == 16 && index == 0) {
            return step::damaged;
        }
        uint8_t value = 0;
        if (sym == 16) {
            value = lens[index - 1];
        }
        unsigned nbits = sym == 16 ? 2u : sym == 17 ? 3u : 7u;
        if (!need_bits(s, nbits)) {
            return step::cut;
        }
        unsigned repeat = (sym == 18 ? 11u : 3u) + take_bits(s, nbits);
        if (repeat > total - index) {
            return step::damaged;
        }
        for (unsigned i = 0; i < repeat; i++) {
            lens[index++] = value;
        }
    }
    return step::more;
}

// Reads the code lengths of a dynamic block, builds its tables and decodes
// it. Returns `end`, `damaged` for any fault in the code description, or
// `cut` when the input ends inside the block or the output is full.
step
decode_dynamic(state& s, dynamic_tables& t)
{
    if (!need_bits(s, 14)) {
        return step::cut;
    }
    unsigned nlen = take_bits(s, 5) + 257;
    unsigned ndist = take_bits(s, 5) + 1;
    unsigned ncode = take_bits(s, 4) + 4;
    if (nlen > 286 || ndist > 30) {
        return step::damaged;
    }
    if (step r = read_clen_code(s, ncode, t.clen); r != step::more) {
        return r;
    }
    uint8_t lens[286 + 30] = {};
    if (step r = read_code_lengths(s, t.clen, lens, nlen + ndist); r != step::more) {
        return r;
    }
    // The end-of-block symbol needs a code.
    if (lens[256] == 0) {
        return step::damaged;
    }
    if (!usable_code(lens, nlen) || !usable_code(lens + nlen, ndist)) {
        return step::damaged;
    }
    if (!build_table(t.lit, LIT_ENOUGH, LIT_ROOT, lens, nlen, code_kind::lit) ||
        !build_table(t.dist, DIST_ENOUGH, DIST_ROOT, lens + nlen, ndist, code_kind::dist)) {
        return step::damaged; // cannot happen: the sizes bound every usable code
    }
    return decode_codes(s, t.lit, t.dist);
}

// Decodes blocks up to and including the final one. Returns `end` after the
// final block, `damaged` at a fault in the data, or `cut` when the input
// ends inside a block or the output is too small.
step
decode_blocks(state& s)
{
    dynamic_tables t;
    for (;;) {
        if (!need_bits(s, 3)) {
            return step::cut;
        }
        unsigned final_block = take_bits(s, 1);
        unsigned type = take_bits(s, 2);
        step r;
        switch (type) {
        case 0: r = decode_stored(s); break;
        case 1: r = decode_codes(s, FIXED.lit, FIXED.dist); break;
        case 2: r = decode_dynamic(s, t); break;
        default: r = step::damaged; break;
        }
        if (r != step::end || final_block) {
            return r;
        }
    }
}

// Decodes src into out[0, out_cap), growing it through grower when there is
// one. Returns 0 with *out_count set, or -1 with *out_count 0 (and
// *out_full, when not null, telling whether room ran out); out and out_cap
// name the block as it is at the end either way.
int
run_decoder(const unsigned char* src, uint64_t src_len, unsigned char*& out, uint64_t& out_cap,
            const inflate_grower* grower, uint64_t* out_count, bool* out_full)
{
    if (out_full != nullptr) {
        *out_full = false;
    }
    if (out_count == nullptr) {
        return -1;
    }
    *out_count = 0;
    if (src == nullptr || src_len < 2 || out_cap > INFLATE_MAX_OUT ||
        (out == nullptr && out_cap > 0)) {
        return -1;
    }
    // The header check value and the window size are not looked at; the
    // Adler-32 trailer and anything else after the final block are ignored.
    if ((src[0] & 0x0f) != 8 || (src[1] & 0x20) != 0) {
        return -1;
    }
    state s{.in = src + 2,
            .in_len = src_len - 2,
            .in_pos = 0,
            .bitbuf = 0,
            .bitcnt = 0,
            .out = out,
            .out_cap = out_cap,
            .out_pos = 0,
            .out_full = false,
            .grower = grower};
    step r = decode_blocks(s);
    out = s.out;
    out_cap = s.out_cap;
    if (r == step::cut) {
        if (out_full != nullptr) {
            *out_full = s.out_full;
        }
        return -1;
    }
    *out_count = s.out_pos;
    return 0;
}

} // namespace

int
inflate_decompress_ex(const unsigned char* src, uint64_t src_len, unsigned char* out,
                      uint64_t out_cap, uint64_t* out_count, bool* out_full)
{
    return run_decoder(src, src_len, out, out_cap, nullptr, out_count, out_full);
}

// Returns 0 with *out_count bytes decoded, also when damaged data end the output early;
// -1 when out_count is null, else -1 with *out_count 0 when src is null (or out with room),
// src_len < 2, out_cap > 1 GiB, the method is not 8, a preset dictionary is flagged, the
// input ends inside a block or the output is full.
int
inflate_decompress(const unsigned char* src, uint64_t src_len, unsigned char* out, uint64_t out_cap,
                   uint64_t* out_count)
{
    return inflate_decompress_ex(src, src_len, out, out_cap, out_count, nullptr);
}

int
inflate_decompress_grow(const unsigned char* src, uint64_t src_len, unsigned char** out,
                        uint64_t* out_cap, const inflate_grower& grower, uint64_t* out_count,
                        bool* out_full)
{
    if (out == nullptr || out_cap == nullptr || grower.grow == nullptr) {
        if (out_full != nullptr) {
            *out_full = false;
        }
        if (out_count != nullptr) {
            *out_count = 0;
        }
        return -1;
    }
    return run_decoder(src, src_len, *out, *out_cap, &grower, out_count, out_full);
}
