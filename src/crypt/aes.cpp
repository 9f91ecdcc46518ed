#include "crypt/crypt.h"
#include "crypt/hw.h"

#include <cstring>

namespace {

constexpr unsigned char
xtime(unsigned char x)
{
    return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr unsigned char
gf_mul(unsigned char a, unsigned char b)
{
    unsigned char p = 0;
    for (int i = 0; i < 8; i++) {
        if (b & 1) {
            p = static_cast<unsigned char>(p ^ a);
        }
        a = xtime(a);
        b = static_cast<unsigned char>(b >> 1);
    }
    return p;
}

constexpr unsigned char
rotl8(unsigned char x, int n)
{
    return static_cast<unsigned char>((x << n) | (x >> (8 - n)));
}

constexpr uint32_t
rotr32(uint32_t x, unsigned n)
{
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// The S-box and its inverse, and the round tables that fold SubBytes,
// ShiftRows' byte choice and MixColumns (InvMixColumns) into one look-up
// per byte, rotated for each of the four rows.
struct aes_tables {
    unsigned char sbox[256] = {};
    unsigned char inv[256] = {};
    uint32_t te[4][256] = {};
    uint32_t td[4][256] = {};
};

constexpr aes_tables
make_tables()
{
    aes_tables t;
    // p runs through every non-zero element as powers of 3, q through
    // their inverses as powers of 3^-1; the S-box is the affine map of
    // the inverse.
    unsigned char p = 1;
    unsigned char q = 1;
    do {
        p = static_cast<unsigned char>(p ^ xtime(p));
        q = static_cast<unsigned char>(q ^ (q << 1));
        q = static_cast<unsigned char>(q ^ (q << 2));
        q = static_cast<unsigned char>(q ^ (q << 4));
        if (q & 0x80) {
            q = static_cast<unsigned char>(q ^ 0x09);
        }
        auto x = static_cast<unsigned char>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^
                                            rotl8(q, 4) ^ 0x63);
        t.sbox[p] = x;
    } while (p != 1);
    t.sbox[0] = 0x63;
    for (int i = 0; i < 256; i++) {
        t.inv[t.sbox[i]] = static_cast<unsigned char>(i);
    }
    for (int i = 0; i < 256; i++) {
        unsigned char s = t.sbox[i];
        uint32_t e = uint32_t{gf_mul(s, 2)} << 24 | uint32_t{s} << 16 | uint32_t{s} << 8 |
                     uint32_t{gf_mul(s, 3)};
        unsigned char v = t.inv[i];
        uint32_t d = uint32_t{gf_mul(v, 14)} << 24 | uint32_t{gf_mul(v, 9)} << 16 |
                     uint32_t{gf_mul(v, 13)} << 8 | uint32_t{gf_mul(v, 11)};
        for (unsigned r = 0; r < 4; r++) {
            t.te[r][i] = rotr32(e, 8 * r);
            t.td[r][i] = rotr32(d, 8 * r);
        }
    }
    return t;
}

constexpr aes_tables T = make_tables();

uint32_t
load_be32(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void
store_be32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// SubBytes of each byte of a word.
uint32_t
sub_word(uint32_t w)
{
    return uint32_t{T.sbox[w >> 24]} << 24 | uint32_t{T.sbox[(w >> 16) & 0xff]} << 16 |
           uint32_t{T.sbox[(w >> 8) & 0xff]} << 8 | uint32_t{T.sbox[w & 0xff]};
}

// InvMixColumns of one round-key word, for the equivalent inverse cipher.
uint32_t
inv_mix_word(uint32_t w)
{
    return T.td[0][T.sbox[w >> 24]] ^ T.td[1][T.sbox[(w >> 16) & 0xff]] ^
           T.td[2][T.sbox[(w >> 8) & 0xff]] ^ T.td[3][T.sbox[w & 0xff]];
}

// The last round's byte substitution through box, row offsets applied by
// the caller's choice of words.
uint32_t
last_round(const unsigned char* box, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return uint32_t{box[a >> 24]} << 24 | uint32_t{box[(b >> 16) & 0xff]} << 16 |
           uint32_t{box[(c >> 8) & 0xff]} << 8 | uint32_t{box[d & 0xff]};
}

// One column of an inner round: the four table look-ups of the bytes that
// ShiftRows (InvShiftRows) brings into it, and the round key.
inline uint32_t
round_column(const uint32_t (&tab)[4][256], uint32_t a, uint32_t b, uint32_t c, uint32_t d,
             uint32_t rk)
{
    return tab[0][a >> 24] ^ tab[1][(b >> 16) & 0xff] ^ tab[2][(c >> 8) & 0xff] ^ tab[3][d & 0xff] ^
           rk;
}

// Output column of state words x, a, b, c (the columns after it, in turn):
// the forward cipher's rows take bytes from the columns after, the inverse
// cipher's from the columns before.
template <bool INVERSE>
inline uint32_t
column(uint32_t x, uint32_t a, uint32_t b, uint32_t c, uint32_t rk)
{
    return INVERSE ? round_column(T.td, x, c, b, a, rk) : round_column(T.te, x, a, b, c, rk);
}

template <bool INVERSE>
inline uint32_t
last_column(uint32_t x, uint32_t a, uint32_t b, uint32_t c, uint32_t rk)
{
    return (INVERSE ? last_round(T.inv, x, c, b, a) : last_round(T.sbox, x, a, b, c)) ^ rk;
}

// One block through the rounds with the round keys rk: the cipher, or with
// INVERSE the equivalent inverse cipher.
template <bool INVERSE>
void
run_cipher(const uint32_t* rk, int rounds, const unsigned char* in, unsigned char* out)
{
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int round = 1; round < rounds; round++) {
        rk += 4;
        uint32_t t0 = column<INVERSE>(s0, s1, s2, s3, rk[0]);
        uint32_t t1 = column<INVERSE>(s1, s2, s3, s0, rk[1]);
        uint32_t t2 = column<INVERSE>(s2, s3, s0, s1, rk[2]);
        uint32_t t3 = column<INVERSE>(s3, s0, s1, s2, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    store_be32(out, last_column<INVERSE>(s0, s1, s2, s3, rk[0]));
    store_be32(out + 4, last_column<INVERSE>(s1, s2, s3, s0, rk[1]));
    store_be32(out + 8, last_column<INVERSE>(s2, s3, s0, s1, rk[2]));
    store_be32(out + 12, last_column<INVERSE>(s3, s0, s1, s2, rk[3]));
}

} // namespace

bool
aes_set_key(aes_key& k, const unsigned char* key, size_t key_len)
{
    if (key_len != 16 && key_len != 32) {
        k.rounds = 0;
        return false;
    }
    const unsigned nk = static_cast<unsigned>(key_len / 4);
    k.rounds = nk == 4 ? 10 : 14;
    const unsigned total = 4 * (static_cast<unsigned>(k.rounds) + 1);
    for (size_t i = 0; i < nk; i++) {
        k.enc[i] = load_be32(key + 4 * i);
    }
    uint32_t rcon = 1;
    for (unsigned i = nk; i < total; i++) {
        uint32_t t = k.enc[i - 1];
        if (i % nk == 0) {
            t = sub_word((t << 8) | (t >> 24)) ^ (rcon << 24);
            rcon = xtime(static_cast<unsigned char>(rcon));
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        k.enc[i] = k.enc[i - nk] ^ t;
    }
    // The decryption keys run in reverse round order, the inner ones
    // passed through InvMixColumns.
    const unsigned r = static_cast<unsigned>(k.rounds);
    for (unsigned round = 0; round <= r; round++) {
        for (unsigned c = 0; c < 4; c++) {
            uint32_t w = k.enc[4 * (r - round) + c];
            k.dec[4 * round + c] = (round == 0 || round == r) ? w : inv_mix_word(w);
        }
    }
    for (size_t i = 0; i < total; i++) {
        store_be32(k.enc_bytes + 4 * i, k.enc[i]);
        store_be32(k.dec_bytes + 4 * i, k.dec[i]);
    }
    return true;
}

void
aes_encrypt_block(const aes_key& k, const unsigned char in[AES_BLOCK], unsigned char out[AES_BLOCK])
{
    if (crypt_hw_aes()) {
        aes_ni_encrypt_block(k, in, out);
        return;
    }
    run_cipher<false>(k.enc, k.rounds, in, out);
}

void
aes_decrypt_block(const aes_key& k, const unsigned char in[AES_BLOCK], unsigned char out[AES_BLOCK])
{
    if (crypt_hw_aes()) {
        aes_ni_decrypt_block(k, in, out);
        return;
    }
    run_cipher<true>(k.dec, k.rounds, in, out);
}

void
aes_cbc_encrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                unsigned char* out, size_t n)
{
    if (crypt_hw_aes()) {
        aes_ni_cbc_encrypt(k, iv, in, out, n);
        return;
    }
    for (size_t off = 0; off + AES_BLOCK <= n; off += AES_BLOCK) {
        unsigned char x[AES_BLOCK];
        for (size_t i = 0; i < AES_BLOCK; i++) {
            x[i] = static_cast<unsigned char>(in[off + i] ^ iv[i]);
        }
        run_cipher<false>(k.enc, k.rounds, x, iv);
        std::memcpy(out + off, iv, AES_BLOCK);
    }
}

size_t
aes_cbc_encrypt_padded(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                       size_t n, unsigned char* out)
{
    size_t whole = n - n % AES_BLOCK;
    if (whole > 0) {
        aes_cbc_encrypt(k, iv, in, out, whole);
    }
    // PKCS#5: the tail and 1 to 16 bytes that each hold the count of them.
    unsigned char last[AES_BLOCK];
    size_t tail = n - whole;
    if (tail > 0) {
        std::memcpy(last, in + whole, tail);
    }
    std::memset(last + tail, static_cast<int>(AES_BLOCK - tail), AES_BLOCK - tail);
    aes_cbc_encrypt(k, iv, last, out + whole, AES_BLOCK);
    return whole + AES_BLOCK;
}

void
aes_cbc_decrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                unsigned char* out, size_t n)
{
    if (crypt_hw_aes()) {
        aes_ni_cbc_decrypt(k, iv, in, out, n);
        return;
    }
    // Each ciphertext block is copied before its plaintext is written, so
    // an output that overlaps the input at or before it stays correct.
    for (size_t off = 0; off + AES_BLOCK <= n; off += AES_BLOCK) {
        unsigned char c[AES_BLOCK];
        unsigned char p[AES_BLOCK];
        std::memcpy(c, in + off, AES_BLOCK);
        run_cipher<true>(k.dec, k.rounds, c, p);
        for (size_t i = 0; i < AES_BLOCK; i++) {
            out[off + i] = static_cast<unsigned char>(p[i] ^ iv[i]);
        }
        std::memcpy(iv, c, AES_BLOCK);
    }
}
