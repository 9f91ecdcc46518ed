#include "crypt/crypt.h"

#include <cstring>

namespace {

constexpr uint32_t MD5_K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotations of each round, four per group of sixteen steps.
constexpr unsigned MD5_R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr uint32_t
rotl32(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// Folds one 64-byte block into the state.
void
md5_block(uint32_t h[4], const unsigned char* p)
{
    uint32_t m[16];
    for (size_t i = 0; i < 16; i++) {
        m[i] = uint32_t{p[4 * i]} | uint32_t{p[4 * i + 1]} << 8 | uint32_t{p[4 * i + 2]} << 16 |
               uint32_t{p[4 * i + 3]} << 24;
    }
    uint32_t a = h[0];
    uint32_t b = h[1];
    uint32_t c = h[2];
    uint32_t d = h[3];
    for (unsigned i = 0; i < 64; i++) {
        uint32_t f = 0;
        unsigned g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl32(a + f + MD5_K[i] + m[g], MD5_R[(i / 16) * 4 + (i & 3)]);
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

} // namespace

void
md5_init(md5_state& st)
{
    st.h[0] = 0x67452301;
    st.h[1] = 0xefcdab89;
    st.h[2] = 0x98badcfe;
    st.h[3] = 0x10325476;
    st.total = 0;
}

void
md5_update(md5_state& st, const void* data, size_t n)
{
    if (n == 0) {
        return; // data may be null
    }
    const auto* p = static_cast<const unsigned char*>(data);
    size_t used = static_cast<size_t>(st.total & 63);
    st.total += n;
    if (used > 0) {
        size_t take = n < 64 - used ? n : 64 - used;
        std::memcpy(st.block + used, p, take);
        p += take;
        n -= take;
        if (used + take < 64) {
            return;
        }
        md5_block(st.h, st.block);
    }
    for (; n >= 64; p += 64, n -= 64) {
        md5_block(st.h, p);
    }
    if (n > 0) {
        std::memcpy(st.block, p, n);
    }
}

void
md5_final(md5_state& st, unsigned char out[MD5_SIZE])
{
    // A 1 bit, zeros to 56 bytes past a block boundary, the bit count.
    uint64_t bits = st.total * 8;
    unsigned char pad[72] = {0x80};
    size_t used = static_cast<size_t>(st.total & 63);
    size_t pad_len = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; i++) {
        pad[pad_len + static_cast<size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    }
    md5_update(st, pad, pad_len + 8);
    for (int i = 0; i < 16; i++) {
        out[i] = static_cast<unsigned char>(st.h[i / 4] >> (8 * (i % 4)));
    }
}

void
md5(const void* data, size_t n, unsigned char out[MD5_SIZE])
{
    md5_state st;
    md5_init(st);
    md5_update(st, data, n);
    md5_final(st, out);
}
