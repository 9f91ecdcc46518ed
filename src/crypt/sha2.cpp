#include "crypt/crypt.h"
#include "crypt/hw.h"

#include <cstring>
#include <immintrin.h>

namespace {

constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint64_t SHA512_K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

template <class W>
constexpr W
rotr(W x, unsigned n)
{
    return (x >> n) | (x << (8 * sizeof(W) - n));
}

// The two members of the family: word type, round count, constants and
// the rotations and shifts of the message schedule (s) and the rounds (S).
struct sha256_traits {
    using word = uint32_t;
    static constexpr int ROUNDS = 64;
    static constexpr const uint32_t* K = SHA256_K;
    static constexpr unsigned s0[3] = {7, 18, 3};
    static constexpr unsigned s1[3] = {17, 19, 10};
    static constexpr unsigned S0[3] = {2, 13, 22};
    static constexpr unsigned S1[3] = {6, 11, 25};
};

struct sha512_traits {
    using word = uint64_t;
    static constexpr int ROUNDS = 80;
    static constexpr const uint64_t* K = SHA512_K;
    static constexpr unsigned s0[3] = {1, 8, 7};
    static constexpr unsigned s1[3] = {19, 61, 6};
    static constexpr unsigned S0[3] = {28, 34, 39};
    static constexpr unsigned S1[3] = {14, 18, 41};
};

// A big-endian word at p.
template <class W>
inline W
load_be(const unsigned char* p)
{
    W x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (sizeof(W) == 4) {
        return __builtin_bswap32(x);
    } else {
        return __builtin_bswap64(x);
    }
}

// One round on the working variables a to h, whose roles the caller turns
// by passing them in rotated order: d takes the new e, h the new a. kw is
// the round's constant plus its schedule word.
template <class TR, class W>
inline void
round_step(W a, W b, W c, W& d, W e, W f, W g, W& h, W kw)
{
    W s1 = rotr(e, TR::S1[0]) ^ rotr(e, TR::S1[1]) ^ rotr(e, TR::S1[2]);
    // Ch and Maj in forms of fewer operations; a ^ b is the next round's
    // b ^ c, which the compiler keeps.
    W ch = g ^ (e & (f ^ g));
    W t1 = h + s1 + ch + kw;
    W s0 = rotr(a, TR::S0[0]) ^ rotr(a, TR::S0[1]) ^ rotr(a, TR::S0[2]);
    W maj = b ^ ((a ^ b) & (b ^ c));
    d += t1;
    h = t1 + s0 + maj;
}

// Side work for compress that does nothing.
struct no_side {
    void
    operator()()
    {}
};

// Folds blocks blocks of 16 big-endian words each, at p, into the chaining
// values h, calling side once every eight rounds: independent work placed
// there runs in the gaps of the rounds' dependency chains.
template <class TR, class SIDE>
__attribute__((always_inline)) inline void
compress_with(typename TR::word h[8], const unsigned char* p, size_t blocks, SIDE& side)
{
    using W = typename TR::word;
    for (; blocks > 0; blocks--, p += 16 * sizeof(W)) {
        W w[TR::ROUNDS];
        for (size_t i = 0; i < 16; i++) {
            w[i] = load_be<W>(p + sizeof(W) * i);
        }
        for (int i = 16; i < TR::ROUNDS; i++) {
            W x = w[i - 15];
            W y = w[i - 2];
            W s0 = rotr(x, TR::s0[0]) ^ rotr(x, TR::s0[1]) ^ (x >> TR::s0[2]);
            W s1 = rotr(y, TR::s1[0]) ^ rotr(y, TR::s1[1]) ^ (y >> TR::s1[2]);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        W a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        // Eight rounds bring the roles back to where they started.
        for (int i = 0; i < TR::ROUNDS; i += 8) {
            side();
            round_step<TR>(a, b, c, d, e, f, g, hh, TR::K[i] + w[i]);
            round_step<TR>(hh, a, b, c, d, e, f, g, TR::K[i + 1] + w[i + 1]);
            round_step<TR>(g, hh, a, b, c, d, e, f, TR::K[i + 2] + w[i + 2]);
            round_step<TR>(f, g, hh, a, b, c, d, e, TR::K[i + 3] + w[i + 3]);
            round_step<TR>(e, f, g, hh, a, b, c, d, TR::K[i + 4] + w[i + 4]);
            round_step<TR>(d, e, f, g, hh, a, b, c, TR::K[i + 5] + w[i + 5]);
            round_step<TR>(c, d, e, f, g, hh, a, b, TR::K[i + 6] + w[i + 6]);
            round_step<TR>(b, c, d, e, f, g, hh, a, TR::K[i + 7] + w[i + 7]);
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
}

// The portable block function: compress_with and no side work.
template <class TR>
void
compress(typename TR::word h[8], const unsigned char* p, size_t blocks)
{
    no_side none;
    compress_with<TR>(h, p, blocks, none);
}

// SHA-256 on the SHA extensions, with compress_with's side work called
// every sixteen rounds. The extensions keep the eight working variables in
// two registers, lanes from the top: A B E F and C D G H.
template <class SIDE>
__attribute__((target("sha,sse4.1"), always_inline)) inline void
sha256_ni_with(uint32_t h[8], const unsigned char* p, size_t blocks, SIDE& side)
{
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
    for (; blocks > 0; blocks--, p += 64) {
        const __m128i abef_in = abef;
        const __m128i cdgh_in = cdgh;
        // m holds four words of the schedule each, the last four groups.
        __m128i m[4];
        for (size_t j = 0; j < 4; j++) {
            m[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)),
                                    bswap);
        }
#pragma GCC unroll 16
        for (size_t j = 0; j < 16; j++) {
            if ((j & 3) == 0) {
                side();
            }
            __m128i kw = _mm_add_epi32(
                m[j & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHA256_K + 4 * j)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(kw, 0x0e));
            if (j < 12) {
                __m128i t = _mm_sha256msg1_epu32(m[j & 3], m[(j + 1) & 3]);
                t = _mm_add_epi32(t, _mm_alignr_epi8(m[(j + 3) & 3], m[(j + 2) & 3], 4));
                m[j & 3] = _mm_sha256msg2_epu32(t, m[(j + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Folds blocks 64-byte blocks at p into h on the SHA extensions.
__attribute__((target("sha,sse4.1"))) void
sha256_ni_blocks(uint32_t h[8], const unsigned char* p, size_t blocks)
{
    no_side none;
    sha256_ni_with(h, p, blocks, none);
}

// The SHA-256 block function this call is to use.
void
sha256_blocks(uint32_t h[8], const unsigned char* p, size_t blocks)
{
    if (crypt_hw_sha256()) {
        sha256_ni_blocks(h, p, blocks);
    } else {
        compress<sha256_traits>(h, p, blocks);
    }
}

// Buffers data into block-sized pieces for fold, which takes the state's
// chaining values and a run of whole blocks of SIZE bytes with their count.
template <class H, size_t SIZE, class F>
void
absorb(H* h, unsigned char* block, uint64_t& total, const void* data, size_t n, F fold)
{
    const auto* p = static_cast<const unsigned char*>(data);
    size_t used = static_cast<size_t>(total % SIZE);
    total += n;
    if (used > 0) {
        size_t take = n < SIZE - used ? n : SIZE - used;
        std::memcpy(block + used, p, take);
        p += take;
        n -= take;
        if (used + take < SIZE) {
            return;
        }
        fold(h, block, 1);
    }
    if (n >= SIZE) {
        fold(h, p, n / SIZE);
        p += n / SIZE * SIZE;
        n %= SIZE;
    }
    if (n > 0) {
        std::memcpy(block, p, n);
    }
}

// The length padding of a state that has hashed total bytes in blocks of
// size bytes with a len_bytes-wide big-endian bit count: written to pad,
// its length returned.
size_t
length_padding(uint64_t total, size_t size, size_t len_bytes, unsigned char* pad)
{
    size_t used = static_cast<size_t>(total % size);
    size_t room = size - len_bytes;
    size_t zeros = (used < room ? room : room + size) - used;
    std::memset(pad, 0, zeros + len_bytes);
    pad[0] = 0x80;
    uint64_t bits = total * 8;
    for (size_t i = 0; i < 8; i++) {
        pad[zeros + len_bytes - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    return zeros + len_bytes;
}

} // namespace

void
sha256_init(sha256_state& st)
{
    static constexpr uint32_t IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(st.h, IV, sizeof IV);
    st.total = 0;
}

void
sha256_update(sha256_state& st, const void* data, size_t n)
{
    absorb<uint32_t, 64>(st.h, st.block, st.total, data, n, sha256_blocks);
}

void
sha256_final(sha256_state& st, unsigned char out[SHA256_SIZE])
{
    unsigned char pad[136];
    sha256_update(st, pad, length_padding(st.total, 64, 8, pad));
    for (size_t i = 0; i < SHA256_SIZE; i++) {
        out[i] = static_cast<unsigned char>(st.h[i / 4] >> (24 - 8 * (i % 4)));
    }
}

void
sha256(const void* data, size_t n, unsigned char out[SHA256_SIZE])
{
    sha256_state st;
    sha256_init(st);
    sha256_update(st, data, n);
    sha256_final(st, out);
}

void
sha512_init(sha512_state& st)
{
    static constexpr uint64_t IV[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                       0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                       0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memcpy(st.h, IV, sizeof IV);
    st.total = 0;
}

void
sha384_init(sha512_state& st)
{
    static constexpr uint64_t IV[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                       0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                       0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    std::memcpy(st.h, IV, sizeof IV);
    st.total = 0;
}

void
sha512_update(sha512_state& st, const void* data, size_t n)
{
    absorb<uint64_t, 128>(st.h, st.block, st.total, data, n, compress<sha512_traits>);
}

namespace {

// Pads, then writes the first n bytes of the big-endian chaining values.
void
sha512_finish(sha512_state& st, unsigned char* out, size_t n)
{
    // The bit count is 16 bytes wide; its top 8 bytes are zero here.
    unsigned char pad[272];
    sha512_update(st, pad, length_padding(st.total, 128, 16, pad));
    for (size_t i = 0; i < n; i++) {
        out[i] = static_cast<unsigned char>(st.h[i / 8] >> (56 - 8 * (i % 8)));
    }
}

} // namespace

void
sha512_final(sha512_state& st, unsigned char out[SHA512_SIZE])
{
    sha512_finish(st, out, SHA512_SIZE);
}

void
sha384_final(sha512_state& st, unsigned char out[SHA384_SIZE])
{
    sha512_finish(st, out, SHA384_SIZE);
}

void
sha512(const void* data, size_t n, unsigned char out[SHA512_SIZE])
{
    sha512_state st;
    sha512_init(st);
    sha512_update(st, data, n);
    sha512_final(st, out);
}

void
sha384(const void* data, size_t n, unsigned char out[SHA384_SIZE])
{
    sha512_state st;
    sha384_init(st);
    sha512_update(st, data, n);
    sha384_final(st, out);
}

namespace {

// AES-128-CBC encryption in place on the AES instructions, one block per
// call while any is left: the side work of the hash in crypt_r6_round.
struct cbc_side {
    __m128i key[11];
    __m128i chain;
    unsigned char* at;
    size_t left;

    __attribute__((target("aes"))) void
    operator()()
    {
        if (left > 0) {
            auto* p = reinterpret_cast<__m128i*>(at);
            __m128i x = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p), chain), key[0]);
            for (int r = 1; r < 10; r++) {
                x = _mm_aesenc_si128(x, key[r]);
            }
            chain = _mm_aesenclast_si128(x, key[10]);
            _mm_storeu_si128(p, chain);
            at += AES_BLOCK;
            left--;
        }
    }
};

// The side work that encrypts e[head, n) in place, chained from iv with the
// AES-128 key k.
cbc_side
make_side(const aes_key& k, const unsigned char iv[AES_BLOCK], unsigned char* e, size_t head,
          size_t n)
{
    cbc_side side;
    for (size_t r = 0; r < 11; r++) {
        side.key[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.enc_bytes + 16 * r));
    }
    side.chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    side.at = e + head;
    side.left = (n - head) / AES_BLOCK;
    return side;
}

// Writes to out the SHA-512 (SHA-384) digest of the n bytes at e, which it
// encrypts in place as it goes with the side work of make_side: the first
// min(n, 128) bytes are ciphertext already, and every 128-byte block is
// whole before its rounds begin, as each block's rounds encrypt ten more.
__attribute__((target("aes"))) void
sha512_encrypting(const aes_key& k, const unsigned char iv[AES_BLOCK], unsigned char* e, size_t n,
                  bool is_384, unsigned char* out)
{
    sha512_state st;
    if (is_384) {
        sha384_init(st);
    } else {
        sha512_init(st);
    }
    cbc_side side = make_side(k, iv, e, n < 128 ? n : 128, n);
    const size_t blocks = n / 128;
    for (size_t b = 0; b < blocks; b++) {
        compress_with<sha512_traits>(st.h, e + 128 * b, 1, side);
    }
    while (side.left > 0) {
        side();
    }
    st.total = 128 * blocks;
    sha512_update(st, e + 128 * blocks, n - 128 * blocks);
    if (is_384) {
        sha384_final(st, out);
    } else {
        sha512_final(st, out);
    }
}

// The same for SHA-256 on the SHA extensions: four AES blocks to each
// 64-byte block of the hash.
__attribute__((target("sha,sse4.1,aes"))) void
sha256_encrypting(const aes_key& k, const unsigned char iv[AES_BLOCK], unsigned char* e, size_t n,
                  unsigned char* out)
{
    sha256_state st;
    sha256_init(st);
    cbc_side side = make_side(k, iv, e, n < 128 ? n : 128, n);
    const size_t blocks = n / 64;
    sha256_ni_with(st.h, e, blocks, side);
    while (side.left > 0) {
        side();
    }
    st.total = 64 * blocks;
    sha256_update(st, e + 64 * blocks, n - 64 * blocks);
    sha256_final(st, out);
}

} // namespace

size_t
crypt_r6_round(unsigned char* e, size_t n, unsigned char k[SHA512_SIZE])
{
    if (n < AES_BLOCK || n % AES_BLOCK != 0) {
        return 0;
    }
    aes_key ak;
    unsigned char iv[AES_BLOCK];
    (void)aes_set_key(ak, k, 16);
    std::memcpy(iv, k + 16, AES_BLOCK);
    const size_t head = n < 128 ? n : 128;
    aes_cbc_encrypt(ak, iv, e, e, head);
    unsigned sum = 0;
    for (size_t i = 0; i < 16; i++) {
        sum += e[i];
    }
    const unsigned choice = sum % 3;
    if (choice != 0 && crypt_hw_aes()) {
        sha512_encrypting(ak, iv, e, n, choice == 1, k);
        return choice == 1 ? SHA384_SIZE : SHA512_SIZE;
    }
    if (choice == 0 && crypt_hw_aes() && crypt_hw_sha256()) {
        sha256_encrypting(ak, iv, e, n, k);
        return SHA256_SIZE;
    }
    aes_cbc_encrypt(ak, iv, e + head, e + head, n - head);
    switch (choice) {
    case 0: sha256(e, n, k); return SHA256_SIZE;
    case 1: sha384(e, n, k); return SHA384_SIZE;
    default: sha512(e, n, k); return SHA512_SIZE;
    }
}
