// Flate decoder tests: round trips against zlib, DEFLATE streams written bit
// by bit for every kind of damage, truncation and lack of room, and the
// FlateDecode streams of the PDF corpus.
#include "inflate/inflate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

using bytes = std::vector<unsigned char>;

struct decoded {
    int result;
    uint64_t count;
    bytes data;
};

// Decodes src into a heap block of exactly cap bytes, from a heap copy of
// exactly src.size() bytes, so that the sanitizers see any access outside
// either block.
decoded
decode(const bytes& src, uint64_t cap)
{
    std::unique_ptr<unsigned char[]> in(new unsigned char[src.size()]);
    if (!src.empty()) {
        std::memcpy(in.get(), src.data(), src.size());
    }
    std::unique_ptr<unsigned char[]> out(new unsigned char[cap]);
    uint64_t count = 0xdeadbeef;
    int r = inflate_decompress(in.get(), src.size(), out.get(), cap, &count);
    decoded d{r, count, {}};
    if (r == 0 && count <= cap) {
        d.data.assign(out.get(), out.get() + count);
    }
    return d;
}

// The bytes of s.
bytes
to_bytes(std::string_view s)
{
    return bytes(s.begin(), s.end());
}

// zlib stream of data written by compress2 at the given level.
bytes
zlib_compress(const bytes& data, int level)
{
    uLongf len = compressBound(data.size());
    bytes out(len);
    EXPECT_EQ(compress2(out.data(), &len, data.data(), data.size(), level), Z_OK);
    out.resize(len);
    return out;
}

// zlib stream of data written by deflate with the given parameters.
bytes
zlib_deflate(const bytes& data, int level, int strategy, int window_bits, int mem_level)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, mem_level, strategy), Z_OK);
    bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's decoding of a zlib stream, or nothing when zlib does not reach the
// end of the stream (it also checks the header and the Adler-32 trailer).
std::optional<bytes>
zlib_inflate(const bytes& src)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return std::nullopt;
    }
    bytes out(std::max<size_t>(src.size() * 4, 1024));
    z.next_in = const_cast<unsigned char*>(src.data());
    z.avail_in = static_cast<uInt>(src.size());
    int r = Z_OK;
    while (r == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() >= (size_t{1} << 28)) {
                break;
            }
            out.resize(out.size() * 2);
        }
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        r = inflate(&z, Z_NO_FLUSH);
    }
    size_t total = z.total_out;
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        return std::nullopt;
    }
    out.resize(total);
    return out;
}

// Pseudo-random bytes.
bytes
random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes out(n);
    for (auto& b : out) {
        b = static_cast<unsigned char>(rng());
    }
    return out;
}

// Words, spaces, punctuation and line breaks, with a skewed word choice so
// that both short and far matches occur.
bytes
text_like(size_t n, unsigned seed)
{
    static const char* const WORDS[] = {
        "the",   "of",      "and",    "stream", "object", "page",   "font",    "metadata",
        "xref",  "trailer", "Length", "Filter", "decode", "header", "Adobe",   "Producer",
        "1 0 R", "endobj",  "<<",     ">>",     "/Type",  "/Pages", "content", "dictionary",
        "a",     "is",      "in",     "to",     "that",   "with",   "for",     "compressed"};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        unsigned r = rng();
        const char* w = WORDS[(r % 32) * ((r >> 8) % 4) / 4 + ((r >> 16) % 2)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back((r >> 20) % 11 == 0 ? '\n' : (r >> 20) % 7 == 0 ? ',' : ' ');
        if ((r >> 24) % 5 == 0) {
            out.push_back(static_cast<unsigned char>('0' + (r >> 27) % 10));
        }
    }
    out.resize(n);
    return out;
}

// Long runs of one byte and of short patterns (distances 1 to 7), which
// make overlapping copies.
bytes
runs(size_t n)
{
    bytes out;
    unsigned period = 1;
    while (out.size() < n) {
        size_t run = 300 + 37 * period;
        for (size_t i = 0; i < run && out.size() < n; i++) {
            out.push_back(static_cast<unsigned char>('A' + i % period));
        }
        period = period % 7 + 1;
    }
    return out;
}

// A random block repeated with small changes, giving distances up to 32 KiB.
bytes
far_repeats(size_t n, unsigned seed)
{
    bytes base = random_bytes(30000, seed);
    bytes out;
    std::mt19937 rng(seed + 1);
    while (out.size() < n) {
        out.insert(out.end(), base.begin(), base.end());
        base[rng() % base.size()] ^= 0x5a;
    }
    out.resize(n);
    return out;
}

struct sample {
    const char* name;
    bytes data;
};

// The data of the round trips: empty, tiny, random, text-like, runs, far
// repeats.
std::vector<sample>
samples()
{
    return {
        {"empty", {}},
        {"one byte", {'x'}},
        {"random 1000", random_bytes(1000, 1)},
        {"random 100000", random_bytes(100000, 2)},
        {"text 300", text_like(300, 3)},
        {"text 200000", text_like(200000, 4)},
        {"runs 100000", runs(100000)},
        {"zeros 70000", bytes(70000, 0)},
        {"far repeats 150000", far_repeats(150000, 5)},
    };
}

// Checks that src decodes to want, and that one byte less room fails.
void
expect_round_trip(const bytes& src, const bytes& want)
{
    for (uint64_t extra : {uint64_t{0}, uint64_t{1000}}) {
        SCOPED_TRACE("room beyond the output " + std::to_string(extra));
        decoded d = decode(src, want.size() + extra);
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.count, want.size());
        ASSERT_TRUE(d.data == want);
    }
    if (!want.empty()) {
        decoded d = decode(src, want.size() - 1);
        EXPECT_EQ(d.result, -1);
        EXPECT_EQ(d.count, 0u);
    }
}

TEST(InflateRoundTrip, Compress2AllLevels)
{
    for (const sample& s : samples()) {
        for (int level = 0; level <= 9; level++) {
            SCOPED_TRACE(std::string(s.name) + ", level " + std::to_string(level));
            expect_round_trip(zlib_compress(s.data, level), s.data);
        }
    }
}

TEST(InflateRoundTrip, DeflateStrategies)
{
    struct row {
        const char* name;
        int level, strategy, window_bits, mem_level;
    };
    const row rows[] = {
        {"fixed codes", 6, Z_FIXED, 15, 8},
        {"Huffman only", 6, Z_HUFFMAN_ONLY, 15, 8},
        {"run length", 6, Z_RLE, 15, 8},
        {"filtered", 6, Z_FILTERED, 15, 8},
        {"small window, small blocks", 9, Z_DEFAULT_STRATEGY, 9, 1},
        {"fast, small blocks", 1, Z_DEFAULT_STRATEGY, 15, 1},
    };
    for (const row& r : rows) {
        for (const sample& s : samples()) {
            SCOPED_TRACE(std::string(r.name) + ", " + s.name);
            expect_round_trip(zlib_deflate(s.data, r.level, r.strategy, r.window_bits, r.mem_level),
                              s.data);
        }
    }
}

// Writes DEFLATE bits least significant first, as the format packs them.
class bit_writer {
public:
    // Appends the low n bits of v, least significant first (zeros past
    // bit 63).
    bit_writer&
    bits(uint64_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; i++) {
            bit(i < 64 ? (v >> i) & 1 : 0);
        }
        return *this;
    }
    // Appends a Huffman code of n bits, most significant first.
    bit_writer&
    code(uint32_t c, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) {
            bit((c >> i) & 1);
        }
        return *this;
    }
    // Returns the number of bits written.
    [[nodiscard]] size_t
    bit_count() const
    {
        return out_.size() * 8 - (used_ == 0 ? 0 : 8 - used_);
    }
    // Pads with zero bits to a byte boundary.
    bit_writer&
    align()
    {
        while (used_ != 0) {
            bit(0);
        }
        return *this;
    }
    // Appends whole bytes at a byte boundary.
    bit_writer&
    raw(const bytes& b)
    {
        align();
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    // Appends a stored block of the given bytes (LEN and NLEN from b.size()
    // unless nlen is given).
    bit_writer&
    stored(bool final_block, const bytes& b, std::optional<uint16_t> nlen = std::nullopt)
    {
        bits(final_block, 1).bits(0, 2).align();
        auto len = static_cast<uint16_t>(b.size());
        uint16_t n = nlen ? *nlen : static_cast<uint16_t>(~len);
        raw({static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8),
             static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)});
        return raw(b);
    }
    // The zlib stream: header 78 9C, the bits padded to a byte, and the
    // Adler-32 of `adler_of` when given.
    bytes
    zlib(const std::optional<bytes>& adler_of = std::nullopt)
    {
        align();
        bytes z = {0x78, 0x9c};
        z.insert(z.end(), out_.begin(), out_.end());
        if (adler_of) {
            uLong a = adler32(1, adler_of->data(), static_cast<uInt>(adler_of->size()));
            for (int shift = 24; shift >= 0; shift -= 8) {
                z.push_back(static_cast<unsigned char>(a >> shift));
            }
        }
        return z;
    }

private:
    // Appends one bit.
    void
    bit(unsigned b)
    {
        if (used_ == 0) {
            out_.push_back(0);
        }
        out_.back() |= static_cast<unsigned char>(b << used_);
        used_ = (used_ + 1) % 8;
    }

    bytes out_;
    unsigned used_ = 0;
};

constexpr unsigned LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr unsigned DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr unsigned CLEN_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

// Writes a literal/length symbol with the fixed code.
void
fixed_sym(bit_writer& w, unsigned sym)
{
    if (sym < 144) {
        w.code(0x30 + sym, 8);
    } else if (sym < 256) {
        w.code(0x190 + sym - 144, 9);
    } else if (sym < 280) {
        w.code(sym - 256, 7);
    } else {
        w.code(0xc0 + sym - 280, 8);
    }
}

// Returns the symbol whose base is the largest one not above v.
unsigned
base_index(const unsigned* base, unsigned n, unsigned v)
{
    unsigned i = n - 1;
    while (base[i] > v) {
        i--;
    }
    return i;
}

// Writes a length with the fixed code, and its extra bits.
void
fixed_length(bit_writer& w, unsigned len)
{
    unsigned i = base_index(LEN_BASE, 29, len);
    fixed_sym(w, 257 + i);
    w.bits(len - LEN_BASE[i], LEN_EXTRA[i]);
}

// Writes a distance with the fixed (five-bit) code, and its extra bits.
void
fixed_distance(bit_writer& w, unsigned dist)
{
    unsigned i = base_index(DIST_BASE, 30, dist);
    w.code(i, 5).bits(dist - DIST_BASE[i], DIST_EXTRA[i]);
}

// Writes a fixed-code block of literals.
void
fixed_literals(bit_writer& w, bool final_block, std::string_view text, bool end = true)
{
    w.bits(final_block, 1).bits(1, 2);
    for (unsigned char c : text) {
        fixed_sym(w, c);
    }
    if (end) {
        fixed_sym(w, 256);
    }
}

// Canonical codes for the lengths lens, as DEFLATE assigns them.
std::vector<uint32_t>
canonical_codes(const std::vector<uint8_t>& lens)
{
    unsigned count[16] = {};
    for (uint8_t l : lens) {
        count[l]++;
    }
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (unsigned len = 1; len < 16; len++) {
        c = (c + count[len - 1]) << 1;
        next[len] = c;
    }
    std::vector<uint32_t> codes(lens.size());
    for (size_t s = 0; s < lens.size(); s++) {
        if (lens[s] != 0) {
            codes[s] = next[lens[s]]++;
        }
    }
    return codes;
}

// The code-length code the tests use unless they give their own: all 19
// symbols, 0 to 12 with four bits and 13 to 18 with five (complete).
std::vector<uint8_t>
default_clens()
{
    std::vector<uint8_t> l(19);
    for (unsigned s = 0; s < 19; s++) {
        l[s] = s < 13 ? 4 : 5;
    }
    return l;
}

// One code-length symbol with the value of its extra bits.
struct clen_sym {
    unsigned sym;
    int extra; // -1: the extra bits are left out
};

// Writes a dynamic block header: HLIT, HDIST, HCLEN fields, all 19 lengths
// of the code-length code clens, then the symbols seq coded with it.
void
dynamic_header_raw(bit_writer& w, bool final_block, unsigned hlit, unsigned hdist,
                   const std::vector<uint8_t>& clens, const std::vector<clen_sym>& seq)
{
    w.bits(final_block, 1).bits(2, 2).bits(hlit, 5).bits(hdist, 5).bits(15, 4);
    for (unsigned i = 0; i < 19; i++) {
        w.bits(clens[CLEN_ORDER[i]], 3);
    }
    std::vector<uint32_t> codes = canonical_codes(clens);
    for (const clen_sym& s : seq) {
        w.code(codes[s.sym], clens[s.sym]);
        if (s.extra < 0) {
            continue;
        }
        if (s.sym == 16) {
            w.bits(s.extra, 2);
        } else if (s.sym == 17) {
            w.bits(s.extra, 3);
        } else if (s.sym == 18) {
            w.bits(s.extra, 7);
        }
    }
}

// Writes a dynamic block header for the given literal/length and distance
// code lengths, each length written as itself.
void
dynamic_header(bit_writer& w, bool final_block, const std::vector<uint8_t>& lit,
               const std::vector<uint8_t>& dist)
{
    std::vector<clen_sym> seq;
    for (uint8_t l : lit) {
        seq.push_back({l, -1});
    }
    for (uint8_t l : dist) {
        seq.push_back({l, -1});
    }
    dynamic_header_raw(w, final_block, static_cast<unsigned>(lit.size() - 257),
                       static_cast<unsigned>(dist.size() - 1), default_clens(), seq);
}

// Literal/length lengths of nlen symbols with the given (symbol, length)
// pairs set and the rest zero.
std::vector<uint8_t>
lengths(size_t n, std::initializer_list<std::pair<unsigned, uint8_t>> set)
{
    std::vector<uint8_t> l(n);
    for (auto [sym, len] : set) {
        l[sym] = len;
    }
    return l;
}

// The literal/length code of the small dynamic blocks: 'a', 'b', 256 and 257
// (length 3) with two bits each.
std::vector<uint8_t>
small_lit()
{
    return lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
}

struct stream_case {
    const char* name;
    bytes src;
    uint64_t cap;
    int want_result;
    std::string want; // the decoded bytes when want_result is 0
};

// Checks each case, and that zlib agrees with every complete stream.
void
check_cases(const std::vector<stream_case>& cases)
{
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        decoded d = decode(c.src, c.cap);
        EXPECT_EQ(d.result, c.want_result);
        if (c.want_result == 0) {
            EXPECT_EQ(d.count, c.want.size());
            EXPECT_EQ(std::string(d.data.begin(), d.data.end()), c.want);
        } else {
            EXPECT_EQ(d.count, 0u);
        }
        std::optional<bytes> z = zlib_inflate(c.src);
        if (z) {
            EXPECT_EQ(d.result, 0);
            EXPECT_EQ(std::string(z->begin(), z->end()), c.want) << "zlib decodes it otherwise";
        }
    }
}

// A faulty or cut stream whose bits end exactly at a byte boundary after
// `tail`, so that a decoder which misses the fault needs more input. A
// stored block "xy" and a fixed block of k nine-bit literals (k from 0 to 7)
// come first, shifting the tail into place and showing in the count.
struct tail_case {
    const char* name;
    std::function<void(bit_writer&)> tail;
    int want_result;           // with 0, the bytes before the tail are wanted
    const char* tail_out = ""; // and those the tail decodes before its fault
};

// Builds each tail case with the k that ends it on a byte, and checks it.
void
check_tail_cases(const std::vector<tail_case>& rows)
{
    std::vector<stream_case> cases;
    for (const tail_case& r : rows) {
        for (unsigned k = 0; k < 8; k++) {
            bit_writer w;
            w.stored(false, to_bytes("xy"));
            fixed_literals(w, false, std::string(k, '\xc8'));
            r.tail(w);
            if (w.bit_count() % 8 == 0) {
                cases.push_back({r.name, w.zlib(), 1000, r.want_result,
                                 "xy" + std::string(k, '\xc8') + r.tail_out});
                break;
            }
        }
    }
    ASSERT_EQ(cases.size(), rows.size());
    check_cases(cases);
}

// One table of every fault a stream can hold; long because each row is a case.
TEST(InflateDamage, FaultsStopWithTheBytesBefore)
{
    std::vector<uint8_t> cl_over(19);
    cl_over[0] = cl_over[1] = cl_over[2] = 1;
    std::vector<uint8_t> cl_one(19);
    cl_one[0] = 1;
    const std::vector<tail_case> rows = {
        {"stored block with wrong NLEN, data missing",
         [](bit_writer& w) {
             w.bits(1, 1).bits(0, 2).align().raw({3, 0, 0xfc, 0xfe});
         },
         0},
        {"block type 3", [](bit_writer& w) { w.bits(1, 1).bits(3, 2); }, 0},
        {"287 literal/length codes",
         [](bit_writer& w) { w.bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(0, 4); }, 0},
        {"288 literal/length codes",
         [](bit_writer& w) { w.bits(1, 1).bits(2, 2).bits(31, 5).bits(0, 5).bits(0, 4); }, 0},
        {"31 distance codes",
         [](bit_writer& w) { w.bits(1, 1).bits(2, 2).bits(0, 5).bits(30, 5).bits(0, 4); }, 0},
        {"over-subscribed code-length code",
         [&](bit_writer& w) { dynamic_header_raw(w, true, 1, 0, cl_over, {}); }, 0},
        {"code-length code of one 1-bit code",
         [&](bit_writer& w) { dynamic_header_raw(w, true, 1, 0, cl_one, {}); }, 0},
        {"code-length code without codes, 15 bits after",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, std::vector<uint8_t>(19), {});
             w.bits(0, 15);
         },
         0},
        {"repeat 16 with no previous length",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(), {{16, -1}});
         },
         0},
        {"repeat 17 running past the lengths",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(), {{18, 127}, {18, 107}, {17, 1}});
         },
         0},
        {"repeat 16 running past the lengths",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(),
                                {{18, 127}, {18, 107}, {1, -1}, {16, 0}});
         },
         0},
        {"repeat 18 one past the lengths",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(), {{18, 127}, {18, 111}});
         },
         0},
        {"no code for 256",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(258, {{'a', 1}, {257, 1}}), {1});
         },
         0},
        {"over-subscribed literal/length code",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(258, {{'a', 1}, {'b', 1}, {256, 1}}), {1});
         },
         0},
        {"incomplete literal/length code of two codes",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(258, {{'a', 2}, {256, 2}}), {1});
         },
         0},
        {"incomplete literal/length code of three codes",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(258, {{'a', 1}, {'b', 2}, {256, 3}}), {1});
         },
         0},
        {"over-subscribed distance code",
         [](bit_writer& w) {
             dynamic_header(w, true, small_lit(), {1, 1, 1});
         },
         0},
        {"incomplete distance code of two codes",
         [](bit_writer& w) {
             dynamic_header(w, true, small_lit(), {1, 2});
         },
         0},
        {"distance beyond the output",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 'a');
             fixed_length(w, 3);
             fixed_distance(w, 12);
         },
         0, "a"},
        {"distance 32768",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 'a');
             fixed_length(w, 258);
             fixed_distance(w, 32768);
         },
         0, "a"},
        {"fixed symbol 286",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 286);
         },
         0},
        {"fixed symbol 287",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 287);
         },
         0},
        {"fixed distance code 30 with 15 bits",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_length(w, 3);
             w.code(30, 5).bits(0, 10);
         },
         0},
        {"fixed distance code 31 with 15 bits",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_length(w, 3);
             w.code(31, 5).bits(0x3ff, 10);
         },
         0},
        {"pattern of no code with 15 bits",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(257, {{256, 1}}), {0});
             w.code(1, 1).bits(0, 14);
         },
         0},
        {"length with an empty distance code, 15 bits after",
         [](bit_writer& w) {
             dynamic_header(w, true, small_lit(), {0});
             w.code(3, 2).bits(0, 15);
         },
         0},
        {"distance pattern missing from a one-code distance code",
         [](bit_writer& w) {
             dynamic_header(w, true, small_lit(), {1});
             w.code(0, 2).code(3, 2).code(1, 1).bits(0x3fff, 14);
         },
         0, "a"},
    };
    check_tail_cases(rows);
}

// One table of every place the input can end; long because each row is a case.
TEST(InflateCut, InputEndsInsideABlock)
{
    const std::vector<tail_case> rows = {
        {"no block after a block that is not final", [](bit_writer&) {}, -1},
        {"block header cut", [](bit_writer& w) { w.bits(1, 1).bits(0, 1); }, -1},
        {"stored LEN and NLEN cut",
         [](bit_writer& w) {
             w.bits(1, 1).bits(0, 2).align().raw({3, 0, 0xfc});
         },
         -1},
        {"stored data one byte short",
         [](bit_writer& w) {
             w.bits(1, 1).bits(0, 2).align().raw({10, 0, 0xf5, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
         -1},
        {"fixed block without end code",
         [](bit_writer& w) { fixed_literals(w, true, "abc", false); }, -1},
        {"match cut in its extra bits",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 'a');
             fixed_sym(w, 284); // lengths 227 to 257, five extra bits
             w.bits(0, 4);
         },
         -1},
        {"match cut before its distance",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 'a');
             fixed_length(w, 4);
         },
         -1},
        {"match cut in its distance extra bits",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_sym(w, 'a');
             fixed_length(w, 4);
             w.code(29, 5).bits(0, 12);
         },
         -1},
        {"dynamic header fields cut",
         [](bit_writer& w) { w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 3); }, -1},
        {"287 codes, the header fields cut",
         [](bit_writer& w) { w.bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(0, 3); }, -1},
        {"code-length code lengths cut",
         [](bit_writer& w) {
             w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(15, 4).bits(0, 18 * 3 + 2);
         },
         -1},
        {"dynamic code lengths cut",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(), {{18, 127}});
         },
         -1},
        {"repeat 18 cut in its extra bits",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, default_clens(), {{18, -1}});
             w.bits(0, 6);
         },
         -1},
        {"code-length code without codes, 14 bits after",
         [](bit_writer& w) {
             dynamic_header_raw(w, true, 1, 0, std::vector<uint8_t>(19), {});
             w.bits(0, 14);
         },
         -1},
        {"pattern of no code, 14 bits",
         [](bit_writer& w) {
             dynamic_header(w, true, lengths(257, {{256, 1}}), {0});
             w.code(1, 1).bits(0, 13);
         },
         -1},
        {"fixed distance code 30, 14 bits",
         [](bit_writer& w) {
             w.bits(1, 1).bits(1, 2);
             fixed_length(w, 3);
             w.code(30, 5).bits(0, 9);
         },
         -1},
        {"length with an empty distance code, 14 bits after",
         [](bit_writer& w) {
             dynamic_header(w, true, small_lit(), {0});
             w.code(3, 2).bits(0, 14);
         },
         -1},
    };
    check_tail_cases(rows);
}

// One list of hand-built streams; long because each block builds one case.
TEST(InflateValid, HandWrittenStreams)
{
    std::vector<stream_case> cases;
    {
        bit_writer w;
        w.stored(true, {});
        cases.push_back({"empty stored final block", w.zlib(bytes{}), 0, 0, ""});
    }
    {
        bit_writer w;
        fixed_literals(w, true, "");
        cases.push_back({"empty fixed final block", w.zlib(bytes{}), 0, 0, ""});
    }
    {
        bit_writer w;
        w.stored(false, to_bytes("xy"));
        w.bits(1, 1).bits(1, 2);
        fixed_sym(w, 'a');
        fixed_length(w, 3);
        fixed_distance(w, 3);
        fixed_sym(w, 256);
        cases.push_back(
            {"distance reaching the first byte", w.zlib(to_bytes("xyaxya")), 6, 0, "xyaxya"});
    }
    {
        bit_writer w;
        fixed_literals(w, true, "ab", false);
        fixed_length(w, 258);
        fixed_distance(w, 2);
        fixed_sym(w, 256);
        std::string want = "ab";
        while (want.size() < 260) {
            want += want.substr(want.size() - 2, 2);
        }
        cases.push_back({"longest match at distance 2", w.zlib(to_bytes(want)), 260, 0, want});
    }
    {
        bit_writer w;
        dynamic_header(w, true, small_lit(), {1, 1});
        // a b, then length 3 at distance 2 (distance code 1), then the end.
        w.code(0, 2).code(1, 2).code(3, 2).code(1, 1).code(2, 2);
        cases.push_back({"small dynamic block", w.zlib(to_bytes("ababa")), 5, 0, "ababa"});
    }
    {
        bit_writer w;
        dynamic_header(w, true, lengths(257, {{256, 1}}), {0});
        w.code(0, 1);
        cases.push_back({"single one-bit code", w.zlib(bytes{}), 0, 0, ""});
    }
    {
        bit_writer w;
        dynamic_header(w, true, lengths(258, {{'q', 1}, {256, 1}}), {1});
        w.code(0, 1).code(0, 1).code(1, 1);
        cases.push_back(
            {"single one-bit distance code, unused", w.zlib(to_bytes("qq")), 2, 0, "qq"});
    }
    {
        // 'a', 'b', 256 with two bits each, then one repeat 16 of that 2 for
        // symbol 257 and all four distance codes, ending at the last length.
        bit_writer w;
        dynamic_header_raw(
            w, true, 1, 3, default_clens(),
            {{18, 97 - 11}, {2, -1}, {2, -1}, {18, 138 - 11}, {18, 19 - 11}, {2, -1}, {16, 2}});
        // a b, length 3 (257) at distance 2 (code 01), then the end.
        w.code(0, 2).code(1, 2).code(3, 2).code(1, 2).code(2, 2);
        cases.push_back({"repeat 16 running from literal/length into distance lengths",
                         w.zlib(to_bytes("ababa")), 5, 0, "ababa"});
    }
    {
        bit_writer w;
        fixed_literals(w, false, "ab");
        w.stored(false, to_bytes("cd"));
        dynamic_header(w, true, small_lit(), {1, 1});
        w.code(0, 2).code(3, 2).code(1, 1).code(2, 2);
        cases.push_back({"fixed, stored, dynamic", w.zlib(to_bytes("abcdadad")), 8, 0, "abcdadad"});
    }
    check_cases(cases);
}

TEST(InflateCut, OutputTooSmall)
{
    std::vector<stream_case> cases;
    {
        bit_writer w;
        w.stored(true, to_bytes("0123456789"));
        cases.push_back({"stored data one byte too many", w.zlib(), 9, -1, ""});
        cases.push_back({"stored data filling the output", w.zlib(), 10, 0, "0123456789"});
    }
    {
        bit_writer w;
        fixed_literals(w, true, "abc");
        cases.push_back({"literal without room", w.zlib(), 2, -1, ""});
        cases.push_back({"literals with no room at all", w.zlib(), 0, -1, ""});
    }
    {
        bit_writer w;
        w.bits(1, 1).bits(1, 2);
        fixed_sym(w, 'a');
        fixed_length(w, 10);
        fixed_distance(w, 1);
        fixed_sym(w, 256);
        cases.push_back({"match one byte too long", w.zlib(), 10, -1, ""});
        cases.push_back({"match filling the output", w.zlib(), 11, 0, "aaaaaaaaaaa"});
    }
    {
        // Damage after the output is full is still damage.
        bit_writer w;
        fixed_literals(w, false, "abc");
        w.bits(1, 1).bits(3, 2);
        cases.push_back({"block type 3 with the output full", w.zlib(), 3, 0, "abc"});
    }
    check_cases(cases);
}

// A valid stream of "hello" with the header bytes h0 h1.
bytes
hello_stream(unsigned char h0, unsigned char h1)
{
    bit_writer w;
    w.stored(true, to_bytes("hello"));
    bytes z = w.zlib(to_bytes("hello"));
    z[0] = h0;
    z[1] = h1;
    return z;
}

TEST(InflateHeader, RefusedAndAcceptedHeaders)
{
    struct row {
        const char* name;
        bytes src;
        uint64_t cap;
        int want;
    };
    const row rows[] = {
        {"no bytes", {}, 100, -1},
        {"one byte", {0x78}, 100, -1},
        {"78 9C", hello_stream(0x78, 0x9c), 100, 0},
        {"78 01", hello_stream(0x78, 0x01), 100, 0},
        {"wrong check value 78 00", hello_stream(0x78, 0x00), 100, 0},
        {"window size 256 (08)", hello_stream(0x08, 0x1d), 100, 0},
        {"window size field 15 (F8)", hello_stream(0xf8, 0x00), 100, 0},
        {"method 9", hello_stream(0x79, 0x9c), 100, -1},
        {"method 7", hello_stream(0x77, 0x9c), 100, -1},
        {"method 0", hello_stream(0x70, 0x9c), 100, -1},
        {"preset dictionary 78 BC", hello_stream(0x78, 0xbc), 100, -1},
        {"preset dictionary 78 20", hello_stream(0x78, 0x20), 100, -1},
        {"capacity 1 GiB + 1", hello_stream(0x78, 0x9c), 0x40000001, -1},
        {"capacity 2^63", hello_stream(0x78, 0x9c), uint64_t{1} << 63, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The refused capacities are never written to: a small block will do.
        std::unique_ptr<unsigned char[]> out(new unsigned char[100]);
        std::unique_ptr<unsigned char[]> in(new unsigned char[r.src.size()]);
        std::copy(r.src.begin(), r.src.end(), in.get());
        uint64_t count = 77;
        int got = inflate_decompress(in.get(), r.src.size(), out.get(), r.cap, &count);
        EXPECT_EQ(got, r.want);
        if (r.want == 0) {
            EXPECT_EQ(count, 5u);
            EXPECT_EQ(std::memcmp(out.get(), "hello", 5), 0);
        } else {
            EXPECT_EQ(count, 0u);
        }
    }
}

TEST(InflateHeader, CapacityOfExactly1GiB)
{
    // Pages of the block that are never written cost nothing.
    std::unique_ptr<unsigned char[]> out(new unsigned char[0x40000000]);
    bytes src = zlib_compress(text_like(5000, 9), 9);
    uint64_t count = 0;
    ASSERT_EQ(inflate_decompress(src.data(), src.size(), out.get(), 0x40000000, &count), 0);
    EXPECT_EQ(count, 5000u);
    EXPECT_EQ(std::memcmp(out.get(), text_like(5000, 9).data(), 5000), 0);
}

TEST(InflateTrailer, AdlerIsNotChecked)
{
    bytes data = text_like(4000, 11);
    bytes good = zlib_compress(data, 6);
    bytes wrong = good;
    wrong.back() ^= 1;
    bytes missing(good.begin(), good.end() - 4);
    bytes half(good.begin(), good.end() - 2);
    bytes extra = good;
    extra.insert(extra.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
    const sample rows[] = {
        {"right Adler-32", good},   {"wrong Adler-32", wrong},           {"no Adler-32", missing},
        {"half an Adler-32", half}, {"bytes after the Adler-32", extra},
    };
    for (const sample& r : rows) {
        SCOPED_TRACE(r.name);
        decoded d = decode(r.data, data.size());
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(d.data == data);
    }
}

TEST(InflateCapacity, HundredBytesNeedAHundred)
{
    bytes hundred = text_like(100, 12);
    std::string text(hundred.begin(), hundred.end());
    std::vector<sample> rows;
    rows.push_back({"compress2 level 0", zlib_compress(hundred, 0)});
    rows.push_back({"compress2 level 9", zlib_compress(hundred, 9)});
    {
        bit_writer w;
        fixed_literals(w, true, text);
        rows.push_back({"fixed literals", w.zlib()});
    }
    {
        bit_writer w;
        w.bits(1, 1).bits(1, 2);
        fixed_sym(w, 'z');
        fixed_length(w, 99);
        fixed_distance(w, 1);
        fixed_sym(w, 256);
        hundred.assign(100, 'z');
        rows.push_back({"one literal and a 99-byte match", w.zlib()});
    }
    for (const sample& r : rows) {
        SCOPED_TRACE(r.name);
        decoded d99 = decode(r.data, 99);
        EXPECT_EQ(d99.result, -1);
        EXPECT_EQ(d99.count, 0u);
        decoded d100 = decode(r.data, 100);
        EXPECT_EQ(d100.result, 0);
        EXPECT_EQ(d100.count, 100u);
        std::optional<bytes> z = zlib_inflate(r.data);
        if (z) {
            EXPECT_TRUE(d100.data == *z);
        }
    }
}

TEST(InflateCapacity, EveryCapacityNearTheEnd)
{
    // Room shrinking through the end of the fast loop's margin.
    bytes data = text_like(20000, 13);
    for (int level : {1, 9}) {
        bytes src = zlib_compress(data, level);
        for (uint64_t cap = data.size() - 300; cap <= data.size() + 300; cap++) {
            SCOPED_TRACE("level " + std::to_string(level) + ", capacity " + std::to_string(cap));
            decoded d = decode(src, cap);
            if (cap < data.size()) {
                ASSERT_EQ(d.result, -1);
                ASSERT_EQ(d.count, 0u);
            } else {
                ASSERT_EQ(d.result, 0);
                ASSERT_TRUE(d.data == data);
            }
        }
    }
}

TEST(InflateCut, EveryTruncationFailsUntilTheTrailer)
{
    std::vector<sample> rows;
    bytes text = text_like(3000, 14);
    rows.push_back({"level 0", zlib_compress(text, 0)});
    rows.push_back({"level 1", zlib_compress(text, 1)});
    rows.push_back({"level 9", zlib_compress(text, 9)});
    rows.push_back({"fixed codes", zlib_deflate(text, 6, Z_FIXED, 15, 8)});
    rows.push_back({"runs", zlib_compress(runs(3000), 9)});
    rows.push_back({"random", zlib_compress(random_bytes(2000, 15), 9)});
    rows.push_back({"empty", zlib_compress({}, 9)});
    const bytes* want[] = {&text, &text, &text, &text, nullptr, nullptr, nullptr};
    bytes runs_data = runs(3000);
    bytes random_data = random_bytes(2000, 15);
    bytes empty;
    want[4] = &runs_data;
    want[5] = &random_data;
    want[6] = &empty;
    for (size_t i = 0; i < rows.size(); i++) {
        const bytes& full = rows[i].data;
        for (size_t n = 0; n < full.size(); n++) {
            SCOPED_TRACE(std::string(rows[i].name) + ", cut to " + std::to_string(n));
            bytes cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
            decoded d = decode(cut, want[i]->size() + 64);
            if (n < full.size() - 4) {
                ASSERT_EQ(d.result, -1);
                ASSERT_EQ(d.count, 0u);
            } else {
                ASSERT_EQ(d.result, 0);
                ASSERT_TRUE(d.data == *want[i]);
            }
        }
    }
}

// Raw DEFLATE decoding by zlib of src after its two header bytes, into room
// for cap + 1 bytes.
struct zlib_raw_result {
    int status;
    bytes data;
};

// zlib's raw decoding of src[2, ...) with cap + 1 bytes of room.
zlib_raw_result
zlib_inflate_raw(const bytes& src, uint64_t cap)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    bytes out(cap + 1);
    z.next_in = const_cast<unsigned char*>(src.data() + 2);
    z.avail_in = static_cast<uInt>(src.size() - 2);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return {r, out};
}

// Checks one decoding against zlib's raw decoding of the same bits: its end
// gives the same bytes; its damage or lack of input, -1 or the same bytes;
// its lack of room, -1 (zlib may reject a no-code pattern sooner).
void
expect_agrees_with_zlib(const bytes& src, uint64_t cap)
{
    decoded d = decode(src, cap);
    ASSERT_TRUE(d.result == 0 || d.result == -1);
    ASSERT_LE(d.count, cap);
    if (d.result == -1) {
        ASSERT_EQ(d.count, 0u);
    }
    zlib_raw_result z = zlib_inflate_raw(src, cap);
    if (z.data.size() > cap) {
        ASSERT_EQ(d.result, -1);
    } else if (z.status == Z_STREAM_END) {
        ASSERT_EQ(d.result, 0);
        ASSERT_TRUE(d.data == z.data);
    } else if (z.status == Z_DATA_ERROR) {
        if (d.result == 0) {
            ASSERT_TRUE(d.data == z.data);
        }
    } else if (z.status == Z_BUF_ERROR) {
        ASSERT_EQ(d.result, -1);
    }
}

TEST(InflateDamage, MutatedStreamsAgreeWithZlib)
{
    std::vector<bytes> streams = {
        zlib_compress(text_like(2000, 16), 9),
        zlib_compress(text_like(600, 17), 1),
        zlib_deflate(text_like(800, 18), 6, Z_FIXED, 15, 8),
        zlib_compress(runs(1500), 6),
        zlib_compress(random_bytes(300, 19), 6),
    };
    std::mt19937 rng(20);
    for (size_t i = 0; i < streams.size(); i++) {
        for (int round = 0; round < 600; round++) {
            bytes m = streams[i];
            unsigned flips = 1 + rng() % 3;
            for (unsigned f = 0; f < flips; f++) {
                size_t pos = 2 + rng() % (m.size() - 2);
                m[pos] ^= static_cast<unsigned char>(1u << (rng() % 8));
            }
            if (rng() % 4 == 0) {
                m.resize(2 + rng() % (m.size() - 2));
            }
            SCOPED_TRACE("stream " + std::to_string(i) + ", round " + std::to_string(round));
            expect_agrees_with_zlib(m, 64 + 8 * m.size());
            expect_agrees_with_zlib(m, 100);
        }
    }
}

TEST(InflateRegression, FuzzFindings)
{
    struct row {
        const char* name;
        bytes src;
        int want_result;
        std::string want;
        int zlib_raw_status; // what zlib's raw decoding says, for the record
    };
    const row rows[] = {
        // zlib reads every length as 0 when the code-length code has no
        // codes, and so runs out of input; the first length is no code.
        {"code-length code of no codes, 15 bits and more after",
         {0x78, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x89, 0x0c, 0xfd, 0x00,
          0x6f, 0xe9},
         0,
         "",
         Z_BUF_ERROR},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        decoded d = decode(r.src, 4096);
        EXPECT_EQ(d.result, r.want_result);
        EXPECT_EQ(std::string(d.data.begin(), d.data.end()), r.want);
        EXPECT_EQ(zlib_inflate_raw(r.src, 4096).status, r.zlib_raw_status);
    }
}

// The FlateDecode streams of one PDF file: for each "/FlateDecode", the data
// after the next "stream" and its line end, up to the next "endstream".
std::vector<bytes>
flate_streams(const std::string& file)
{
    std::vector<bytes> out;
    size_t pos = 0;
    while ((pos = file.find("/FlateDecode", pos)) != std::string::npos) {
        size_t kw = file.find("stream", pos);
        if (kw == std::string::npos) {
            break;
        }
        size_t start = kw + 6;
        if (file.compare(start, 2, "\r\n") == 0) {
            start += 2;
        } else if (file.compare(start, 1, "\n") == 0) {
            start += 1;
        } else {
            pos = start;
            continue;
        }
        size_t end = file.find("endstream", start);
        if (end == std::string::npos) {
            break;
        }
        out.emplace_back(file.begin() + static_cast<ptrdiff_t>(start),
                         file.begin() + static_cast<ptrdiff_t>(end));
        pos = end;
    }
    return out;
}

TEST(InflateCorpus, FlateStreamsMatchZlib)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(FOLVEX_CORPUS_DIR, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".pdf") {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    size_t compared = 0;
    uint64_t compared_bytes = 0;
    // Every third file keeps the run short under the sanitizers.
    for (size_t f = 0; f < files.size(); f += 3) {
        std::ifstream in(files[f], std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const bytes& s : flate_streams(file)) {
            std::optional<bytes> z = zlib_inflate(s);
            if (!z || s.size() < 2) {
                continue;
            }
            SCOPED_TRACE(files[f] + ", stream of " + std::to_string(s.size()) + " bytes");
            decoded d = decode(s, z->size());
            ASSERT_EQ(d.result, 0);
            ASSERT_TRUE(d.data == *z);
            if (!z->empty()) {
                ASSERT_EQ(decode(s, z->size() - 1).result, -1);
            }
            compared++;
            compared_bytes += z->size();
        }
    }
    EXPECT_GE(compared, 100u);
    RecordProperty("streams", static_cast<int>(compared));
    RecordProperty("bytes", static_cast<int>(compared_bytes));
}

// A test grower: the block is a malloc block resized to exactly its room,
// so that the sanitizers see a write past it. Doubling (or, when exact, just
// to the room asked for) up to limit; the fail_on-th call (from 1) refuses.
struct test_growth {
    bool exact = false;
    uint64_t limit = UINT64_MAX;
    int fail_on = 0;
    int calls = 0;
};

bool
test_grow(void* ctx, unsigned char** out, uint64_t* out_cap, uint64_t need)
{
    auto& g = *static_cast<test_growth*>(ctx);
    g.calls++;
    if (g.calls == g.fail_on || need > g.limit) {
        return false;
    }
    uint64_t size = g.exact ? need : std::min(g.limit, std::max(need, 2 * *out_cap));
    void* p = std::realloc(*out, size);
    if (p == nullptr) {
        return false;
    }
    *out = static_cast<unsigned char*>(p);
    *out_cap = size;
    return true;
}

struct grown {
    int result;
    uint64_t count;
    bool full;
    int calls;
    bytes data;
};

// Decodes src into a malloc block of first bytes that g grows; the block is
// freed here whatever the outcome.
grown
decode_growing(const bytes& src, uint64_t first, test_growth g)
{
    auto* out = static_cast<unsigned char*>(first ? std::malloc(first) : nullptr);
    uint64_t cap = first;
    uint64_t count = 0xdeadbeef;
    bool full = false;
    inflate_grower grower{.grow = test_grow, .ctx = &g};
    int r = inflate_decompress_grow(src.data(), src.size(), &out, &cap, grower, &count, &full);
    grown res{r, count, full, g.calls, {}};
    if (r == 0 && count <= cap) {
        res.data.assign(out, out + count);
    }
    std::free(out);
    return res;
}

// zlib stream of data made only of stored blocks.
bytes
stored_stream(const bytes& data)
{
    return zlib_compress(data, 0);
}

TEST(InflateGrow, EveryGrowthBoundaryGivesTheOneShotBytes)
{
    struct row {
        const char* name;
        bytes data;
        bytes src;
    };
    bytes text = text_like(100000, 11);
    bytes rand = random_bytes(70000, 12);
    bytes run = runs(90000);
    bytes far = far_repeats(120000, 13);
    std::vector<row> rows = {
        {"text, dynamic blocks", text, zlib_compress(text, 6)},
        {"text, fixed codes", text, zlib_deflate(text, 6, Z_FIXED, 15, 8)},
        {"random, stored by level 0", rand, stored_stream(rand)},
        {"random, level 9", rand, zlib_compress(rand, 9)},
        {"runs, overlapping matches", run, zlib_compress(run, 9)},
        {"far repeats", far, zlib_compress(far, 6)},
        {"zeros", bytes(300000, 0), zlib_compress(bytes(300000, 0), 9)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<bytes> z = zlib_inflate(r.src);
        ASSERT_TRUE(z && *z == r.data);
        decoded once = decode(r.src, r.data.size());
        ASSERT_EQ(once.result, 0);
        ASSERT_TRUE(once.data == r.data);
        uint64_t n = r.data.size();
        // From no block at all, a byte, a third, half, one short, exact and
        // more: every power of two below n is crossed by a literal, a match
        // or a stored block somewhere among the rows.
        for (uint64_t first :
             {uint64_t{0}, uint64_t{1}, uint64_t{7}, n / 3, n / 2, n / 2 + 1, n - 1, n, n + 300}) {
            SCOPED_TRACE("first block " + std::to_string(first));
            grown g = decode_growing(r.src, first, test_growth{});
            ASSERT_EQ(g.result, 0);
            ASSERT_EQ(g.count, n);
            ASSERT_TRUE(g.data == once.data);
            EXPECT_EQ(g.calls > 0, first < n);
        }
    }
}

TEST(InflateGrow, GrowingByTheRoomAskedForEachTime)
{
    // Every symbol past the first block asks for room: each literal and
    // each match crosses a boundary of its own.
    bytes text = text_like(6000, 21);
    bytes run = runs(5000);
    for (const bytes& data : {text, run}) {
        for (const bytes& src :
             {zlib_compress(data, 9), zlib_deflate(data, 6, Z_FIXED, 15, 8), stored_stream(data)}) {
            SCOPED_TRACE("stream of " + std::to_string(src.size()) + " bytes");
            grown g = decode_growing(src, 16, test_growth{.exact = true});
            ASSERT_EQ(g.result, 0);
            ASSERT_TRUE(g.data == data);
            EXPECT_EQ(g.data, zlib_inflate(src).value());
        }
    }
}

TEST(InflateGrow, RefusedGrowthFailsAsOutputFull)
{
    bytes text = text_like(50000, 31);
    bytes src = zlib_compress(text, 6);
    uint64_t n = text.size();
    struct row {
        const char* name;
        uint64_t first;
        test_growth g;
        int result;
        bool full;
    };
    const row rows[] = {
        {"first growth refused", 1000, {.fail_on = 1}, -1, true},
        {"third growth refused", 1000, {.fail_on = 3}, -1, true},
        {"refused after the last needed growth", 1000, {.fail_on = 7}, 0, false},
        {"limit of exactly the output", 1000, {.limit = n}, 0, false},
        {"limit one byte short", 1000, {.limit = n - 1}, -1, true},
        {"no growth needed, limit below", n, {.limit = 1}, 0, false},
        {"exact growth refused late", 40000, {.exact = true, .fail_on = 200}, -1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        grown g = decode_growing(src, r.first, r.g);
        EXPECT_EQ(g.result, r.result);
        EXPECT_EQ(g.full, r.full);
        EXPECT_EQ(g.count, r.result == 0 ? n : 0u);
        if (r.result == 0) {
            EXPECT_TRUE(g.data == text);
        }
    }
}

TEST(InflateGrow, CutInputAndBadArgumentsAreNotFull)
{
    bytes text = text_like(20000, 41);
    bytes src = zlib_compress(text, 6);
    bytes cut(src.begin(), src.begin() + static_cast<ptrdiff_t>(src.size() / 2));
    grown g = decode_growing(cut, 100, test_growth{});
    EXPECT_EQ(g.result, -1);
    EXPECT_FALSE(g.full);
    EXPECT_EQ(g.count, 0u);
    EXPECT_GT(g.calls, 0);

    unsigned char* out = nullptr;
    uint64_t cap = 0;
    uint64_t count = 7;
    bool full = true;
    inflate_grower none{.grow = nullptr, .ctx = nullptr};
    EXPECT_EQ(inflate_decompress_grow(src.data(), src.size(), &out, &cap, none, &count, &full), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(full);
    test_growth tg;
    inflate_grower grower{.grow = test_grow, .ctx = &tg};
    EXPECT_EQ(inflate_decompress_grow(src.data(), src.size(), nullptr, &cap, grower, &count, &full),
              -1);
    // A first block over the decoder's limit is refused before any growth.
    cap = INFLATE_MAX_OUT + 1;
    EXPECT_EQ(inflate_decompress_grow(src.data(), src.size(), &out, &cap, grower, &count, &full),
              -1);
    EXPECT_FALSE(full);
    EXPECT_EQ(tg.calls, 0);
}

} // namespace
