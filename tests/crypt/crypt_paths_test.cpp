// The processor's AES and SHA instructions against the portable code on
// random keys, IVs, lengths and layouts: CBC both ways (separate output, in
// place, one block before the input, fed in pieces), single blocks, SHA-256
// fed in random pieces, and the rounds of the revision-6 password hash.
// Each skips where the processor lacks the instructions, since both paths
// are then the portable code.
#include "crypt/crypt.h"
#include "crypt/paths.h"
#include "load/encrypt.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes
random_bytes(std::mt19937& rng, size_t n)
{
    bytes b(n);
    for (unsigned char& c : b) {
        c = static_cast<unsigned char>(rng());
    }
    return b;
}

size_t
below(std::mt19937& rng, size_t n)
{
    return static_cast<size_t>(rng() % n);
}

// A random AES-128 or AES-256 key, expanded.
aes_key
random_key(std::mt19937& rng)
{
    bytes key = random_bytes(rng, below(rng, 2) == 0 ? 16 : 32);
    aes_key k;
    EXPECT_TRUE(aes_set_key(k, key.data(), key.size()));
    return k;
}

// CBC in one direction over in, under each path, in the layout asked: 0 a
// separate output, 1 in place, 2 one block before the input (decryption
// only), 3 a separate output fed in pieces of whole blocks. The output
// buffer (16 bytes longer, so that the tail shows) followed by the IV.
bytes
cbc_run(const aes_key& k, const bytes& iv0, const bytes& in, bool decrypt, int layout,
        std::mt19937& rng)
{
    auto cbc = decrypt ? aes_cbc_decrypt : aes_cbc_encrypt;
    bytes iv = iv0;
    bytes buf(in.size() + 32, 0xa5);
    if (layout == 1) {
        std::copy(in.begin(), in.end(), buf.begin());
        cbc(k, iv.data(), buf.data(), buf.data(), in.size());
    } else if (layout == 2) {
        std::copy(in.begin(), in.end(), buf.begin() + 16);
        cbc(k, iv.data(), buf.data() + 16, buf.data(), in.size());
    } else if (layout == 3) {
        for (size_t off = 0; off < in.size();) {
            size_t piece = std::min(in.size() - off, 16 * (1 + below(rng, 12)));
            cbc(k, iv.data(), in.data() + off, buf.data() + off, piece);
            off += piece;
        }
    } else {
        cbc(k, iv.data(), in.data(), buf.data(), in.size());
    }
    buf.insert(buf.end(), iv.begin(), iv.end());
    return buf;
}

// CBC of random data both ways: the instructions' results equal the
// portable code's in every layout, tails of less than a block left alone.
TEST(crypt_paths, aes_cbc_random)
{
    if (!crypt_hw_aes()) {
        GTEST_SKIP() << "no AES instructions: both paths are the portable code";
    }
    std::mt19937 rng(20261225);
    for (int iter = 0; iter < 3000; iter++) {
        SCOPED_TRACE(iter);
        aes_key k = random_key(rng);
        bytes iv = random_bytes(rng, 16);
        bytes in =
            random_bytes(rng, 16 * below(rng, 40) + (below(rng, 4) == 0 ? below(rng, 16) : 0));
        bool decrypt = below(rng, 2) == 0;
        int layout = static_cast<int>(below(rng, decrypt ? 4 : 3));
        if (layout == 2 && !decrypt) {
            layout = 3;
        }
        unsigned seed = rng();
        std::mt19937 r1(seed);
        std::mt19937 r2(seed);
        bytes hw = cbc_run(k, iv, in, decrypt, layout, r1);
        bytes portable;
        {
            portable_scope scope(true);
            portable = cbc_run(k, iv, in, decrypt, layout, r2);
        }
        ASSERT_EQ(hw, portable) << "decrypt " << decrypt << " layout " << layout << " length "
                                << in.size();
    }
}

// Long runs round-trip on each path, through the eight-block groups of
// decryption, in place and one block back.
TEST(crypt_paths, aes_cbc_long_round_trip)
{
    std::mt19937 rng(7);
    bytes key = random_bytes(rng, 32);
    bytes plain = random_bytes(rng, 16 * 203);
    for (bool portable : CRYPT_PATHS) {
        SCOPED_TRACE(path_name(portable));
        portable_scope scope(portable);
        aes_key k;
        ASSERT_TRUE(aes_set_key(k, key.data(), key.size()));
        bytes iv(16, 3);
        bytes buf(16, 0);
        buf.insert(buf.end(), plain.begin(), plain.end());
        aes_cbc_encrypt(k, iv.data(), buf.data() + 16, buf.data() + 16, plain.size());
        bytes cipher(buf.begin() + 16, buf.end());
        iv.assign(16, 3);
        aes_cbc_decrypt(k, iv.data(), buf.data() + 16, buf.data(), plain.size());
        EXPECT_EQ(bytes(buf.begin(), buf.end() - 16), plain);
        EXPECT_EQ(iv, bytes(cipher.end() - 16, cipher.end()));
        iv.assign(16, 3);
        aes_cbc_decrypt(k, iv.data(), cipher.data(), cipher.data(), cipher.size());
        EXPECT_EQ(cipher, plain);
    }
}

// Single blocks both ways, in place and not.
TEST(crypt_paths, aes_block_random)
{
    if (!crypt_hw_aes()) {
        GTEST_SKIP() << "no AES instructions: both paths are the portable code";
    }
    std::mt19937 rng(11);
    for (int iter = 0; iter < 2000; iter++) {
        SCOPED_TRACE(iter);
        aes_key k = random_key(rng);
        bytes in = random_bytes(rng, 16);
        unsigned char hw[2][16];
        unsigned char portable[2][16];
        aes_encrypt_block(k, in.data(), hw[0]);
        std::memcpy(hw[1], in.data(), 16);
        aes_decrypt_block(k, hw[1], hw[1]);
        {
            portable_scope scope(true);
            aes_encrypt_block(k, in.data(), portable[0]);
            std::memcpy(portable[1], in.data(), 16);
            aes_decrypt_block(k, portable[1], portable[1]);
        }
        ASSERT_EQ(std::memcmp(hw, portable, sizeof hw), 0);
    }
}

// SHA-256 of every length up to 300 and some longer ones, fed in random
// pieces on the instructions, equals the portable digest in one call.
TEST(crypt_paths, sha256_random_pieces)
{
    if (!crypt_hw_sha256()) {
        GTEST_SKIP() << "no SHA instructions: both paths are the portable code";
    }
    std::mt19937 rng(5);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++) {
        lengths.push_back(n);
    }
    for (int i = 0; i < 20; i++) {
        lengths.push_back(301 + below(rng, 5000));
    }
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        bytes data = random_bytes(rng, n);
        sha256_state st;
        sha256_init(st);
        for (size_t off = 0; off < n;) {
            size_t piece = std::min(n - off, below(rng, 200));
            sha256_update(st, data.data() + off, piece);
            off += piece;
        }
        unsigned char hw[SHA256_SIZE];
        sha256_final(st, hw);
        unsigned char portable[SHA256_SIZE];
        {
            portable_scope scope(true);
            sha256(data.data(), n, portable);
        }
        ASSERT_EQ(std::memcmp(hw, portable, SHA256_SIZE), 0);
    }
}

// One round of the revision-6 hash over random data and keys: ciphertext
// and digest agree between the paths for all three digests, short inputs
// included; a length that is not whole blocks changes nothing.
TEST(crypt_paths, r6_round_random)
{
    if (!crypt_hw_aes()) {
        GTEST_SKIP() << "no AES instructions: both paths are the portable code";
    }
    std::mt19937 rng(3);
    int seen[3] = {};
    for (int iter = 0; iter < 600; iter++) {
        SCOPED_TRACE(iter);
        size_t n = 16 * (1 + (iter < 40 ? static_cast<size_t>(iter) : below(rng, 300)));
        bytes e = random_bytes(rng, n);
        bytes k = random_bytes(rng, SHA512_SIZE);
        bytes e2 = e;
        bytes k2 = k;
        size_t len = crypt_r6_round(e.data(), n, k.data());
        size_t len2 = 0;
        {
            portable_scope scope(true);
            len2 = crypt_r6_round(e2.data(), n, k2.data());
        }
        ASSERT_EQ(len, len2);
        ASSERT_EQ(e, e2);
        ASSERT_EQ(bytes(k.begin(), k.begin() + static_cast<long>(len)),
                  bytes(k2.begin(), k2.begin() + static_cast<long>(len)));
        seen[len == SHA256_SIZE ? 0 : len == SHA384_SIZE ? 1 : 2]++;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    for (size_t n : {size_t{0}, size_t{15}, size_t{17}, size_t{2049}}) {
        SCOPED_TRACE(n);
        bytes e(2100, 1);
        bytes k(SHA512_SIZE, 2);
        EXPECT_EQ(crypt_r6_round(e.data(), n, k.data()), 0U);
        EXPECT_EQ(e, bytes(2100, 1));
        EXPECT_EQ(k, bytes(SHA512_SIZE, 2));
    }
}

// The whole revision-6 hash over random passwords (longer than 127 bytes
// too) and with and without udata agrees between the paths.
TEST(crypt_paths, hash_r6_random)
{
    if (!crypt_hw_aes() && !crypt_hw_sha256()) {
        GTEST_SKIP() << "no AES or SHA instructions: both paths are the portable code";
    }
    std::mt19937 rng(17);
    for (int iter = 0; iter < 40; iter++) {
        SCOPED_TRACE(iter);
        bytes pw = random_bytes(rng, iter < 20 ? static_cast<size_t>(iter) : below(rng, 140));
        bytes salt = random_bytes(rng, 8);
        bytes udata = random_bytes(rng, iter % 2 == 0 ? 0 : 48);
        std::string p(pw.begin(), pw.end());
        std::string u(udata.begin(), udata.end());
        unsigned char hw[32];
        unsigned char portable[32];
        crypt_hash_r6(p, salt.data(), u, hw);
        {
            portable_scope scope(true);
            crypt_hash_r6(p, salt.data(), u, portable);
        }
        ASSERT_EQ(std::memcmp(hw, portable, 32), 0) << "password length " << pw.size();
    }
}

// The knob turns the instructions off, and only while it is set.
TEST(crypt_paths, knob_forces_portable)
{
    bool aes = crypt_hw_aes();
    bool sha = crypt_hw_sha256();
    {
        portable_scope scope(true);
        EXPECT_FALSE(crypt_hw_aes());
        EXPECT_FALSE(crypt_hw_sha256());
    }
    EXPECT_EQ(crypt_hw_aes(), aes);
    EXPECT_EQ(crypt_hw_sha256(), sha);
    if (!aes || !sha) {
        GTEST_SKIP() << "this processor lacks AES or SHA instructions: aes " << aes << " sha "
                     << sha;
    }
}

} // namespace
