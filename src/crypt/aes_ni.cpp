// AES on the AES-NI instructions. The round keys are aes_key's byte
// copies: AESENC takes the cipher's keys as they are, AESDEC those of the
// equivalent inverse cipher, which is what aes_key.dec holds.
#include "crypt/hw.h"

#include <immintrin.h>

#define FV_AES_TARGET __attribute__((target("aes")))

namespace {

// Round keys 0 to R of a byte schedule; R, the round count, fixed at
// compile time so that the rounds unroll and the keys stay in registers.
template <size_t R> struct round_keys {
    __m128i k[R + 1];
};

template <size_t R>
FV_AES_TARGET inline round_keys<R>
load_keys(const unsigned char* bytes)
{
    round_keys<R> r;
    for (size_t i = 0; i <= R; i++) {
        r.k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    }
    return r;
}

// One block through the cipher, or with INVERSE the equivalent inverse
// cipher, under the round keys r of that direction.
template <bool INVERSE, size_t R>
FV_AES_TARGET inline __m128i
cipher(const round_keys<R>& r, __m128i x)
{
    x = _mm_xor_si128(x, r.k[0]);
    for (size_t i = 1; i < R; i++) {
        x = INVERSE ? _mm_aesdec_si128(x, r.k[i]) : _mm_aesenc_si128(x, r.k[i]);
    }
    return INVERSE ? _mm_aesdeclast_si128(x, r.k[R]) : _mm_aesenclast_si128(x, r.k[R]);
}

constexpr size_t LANES = 8;

// The inverse cipher over LANES blocks at once, their rounds interleaved so
// that the instructions' latency overlaps.
template <size_t R>
FV_AES_TARGET inline void
decrypt_lanes(const round_keys<R>& r, __m128i (&x)[LANES])
{
    for (__m128i& v : x) {
        v = _mm_xor_si128(v, r.k[0]);
    }
    for (size_t i = 1; i < R; i++) {
        for (__m128i& v : x) {
            v = _mm_aesdec_si128(v, r.k[i]);
        }
    }
    for (__m128i& v : x) {
        v = _mm_aesdeclast_si128(v, r.k[R]);
    }
}

FV_AES_TARGET inline __m128i
load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

FV_AES_TARGET inline void
store(unsigned char* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <size_t R>
FV_AES_TARGET void
cbc_encrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
            unsigned char* out, size_t n)
{
    const round_keys<R> r = load_keys<R>(k.enc_bytes);
    __m128i c = load(iv);
    for (size_t off = 0; off + AES_BLOCK <= n; off += AES_BLOCK) {
        c = cipher<false>(r, _mm_xor_si128(load(in + off), c));
        store(out + off, c);
    }
    store(iv, c);
}

// Every ciphertext block of a group is loaded before any plaintext of it is
// stored, and a group's stores end before the next group's input begins,
// so an output at or one block before the input stays correct.
template <size_t R>
FV_AES_TARGET void
cbc_decrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
            unsigned char* out, size_t n)
{
    const round_keys<R> r = load_keys<R>(k.dec_bytes);
    __m128i prev = load(iv);
    size_t off = 0;
    for (; off + LANES * AES_BLOCK <= n; off += LANES * AES_BLOCK) {
        __m128i c[LANES];
        __m128i x[LANES];
        for (size_t i = 0; i < LANES; i++) {
            c[i] = load(in + off + AES_BLOCK * i);
            x[i] = c[i];
        }
        decrypt_lanes(r, x);
        for (size_t i = 0; i < LANES; i++) {
            store(out + off + AES_BLOCK * i, _mm_xor_si128(x[i], i == 0 ? prev : c[i - 1]));
        }
        prev = c[LANES - 1];
    }
    for (; off + AES_BLOCK <= n; off += AES_BLOCK) {
        __m128i c = load(in + off);
        store(out + off, _mm_xor_si128(cipher<true>(r, c), prev));
        prev = c;
    }
    store(iv, prev);
}

} // namespace

FV_AES_TARGET void
aes_ni_encrypt_block(const aes_key& k, const unsigned char* in, unsigned char* out)
{
    if (k.rounds == 10) {
        store(out, cipher<false>(load_keys<10>(k.enc_bytes), load(in)));
    } else {
        store(out, cipher<false>(load_keys<14>(k.enc_bytes), load(in)));
    }
}

FV_AES_TARGET void
aes_ni_decrypt_block(const aes_key& k, const unsigned char* in, unsigned char* out)
{
    if (k.rounds == 10) {
        store(out, cipher<true>(load_keys<10>(k.dec_bytes), load(in)));
    } else {
        store(out, cipher<true>(load_keys<14>(k.dec_bytes), load(in)));
    }
}

void
aes_ni_cbc_encrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                   unsigned char* out, size_t n)
{
    if (k.rounds == 10) {
        cbc_encrypt<10>(k, iv, in, out, n);
    } else {
        cbc_encrypt<14>(k, iv, in, out, n);
    }
}

void
aes_ni_cbc_decrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                   unsigned char* out, size_t n)
{
    if (k.rounds == 10) {
        cbc_decrypt<10>(k, iv, in, out, n);
    } else {
        cbc_decrypt<14>(k, iv, in, out, n);
    }
}
