// Cipher and hash tests against the published vectors: the MD5 test suite,
// the SHA-2 examples of "abc", the 448- and 896-bit messages and a million
// 'a', the AES block examples for 128- and 256-bit keys, the CBC examples
// for the same keys both ways, and RC4 keystreams at offsets 0, 16 and 4096.
// The AES and SHA cases run on the processor's instructions and on the
// portable code.
#include "crypt/crypt.h"
#include "crypt/hex.h"
#include "crypt/paths.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes
from_hex(std::string_view text)
{
    std::string b = hex::decode(text);
    return bytes(b.begin(), b.end());
}

std::string
to_hex(const unsigned char* p, size_t n)
{
    return hex::encode(p, n);
}

// The AES and SHA tests, once per path.
class crypt_path : public testing::TestWithParam<bool> {
protected:
    void
    SetUp() override
    {
        g_crypt_portable = GetParam();
    }
    void
    TearDown() override
    {
        g_crypt_portable = false;
    }
};

INSTANTIATE_TEST_SUITE_P(paths, crypt_path, testing::ValuesIn(CRYPT_PATHS),
                         [](const testing::TestParamInfo<bool>& p) { return path_name(p.param); });

enum class hash_kind { md5, sha256, sha384, sha512 };

// The digest of msg repeated count times, fed in one call or in pieces of
// step bytes (0 for one call), in hexadecimal.
std::string
digest(hash_kind kind, const std::string& msg, size_t count, size_t step)
{
    std::string all;
    for (size_t i = 0; i < count; i++) {
        all += msg;
    }
    unsigned char out[64];
    size_t out_len = 0;
    md5_state m;
    sha256_state s2;
    sha512_state s5;
    auto feed = [&](auto&& update) {
        size_t piece = step == 0 ? all.size() + 1 : step;
        for (size_t off = 0; off < all.size(); off += piece) {
            update(all.data() + off, std::min(piece, all.size() - off));
        }
    };
    switch (kind) {
    case hash_kind::md5:
        md5_init(m);
        feed([&](const char* p, size_t n) { md5_update(m, p, n); });
        md5_final(m, out);
        out_len = MD5_SIZE;
        break;
    case hash_kind::sha256:
        sha256_init(s2);
        feed([&](const char* p, size_t n) { sha256_update(s2, p, n); });
        sha256_final(s2, out);
        out_len = SHA256_SIZE;
        break;
    case hash_kind::sha384:
        sha384_init(s5);
        feed([&](const char* p, size_t n) { sha512_update(s5, p, n); });
        sha384_final(s5, out);
        out_len = SHA384_SIZE;
        break;
    case hash_kind::sha512:
        sha512_init(s5);
        feed([&](const char* p, size_t n) { sha512_update(s5, p, n); });
        sha512_final(s5, out);
        out_len = SHA512_SIZE;
        break;
    }
    return to_hex(out, out_len);
}

struct hash_case {
    hash_kind kind;
    const char* msg;
    size_t count;
    const char* want;
};

const char* const MSG_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char* const MSG_896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopj"
    "klmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

const hash_case HASH_CASES[] = {
    {hash_kind::md5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {hash_kind::md5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {hash_kind::md5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {hash_kind::md5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {hash_kind::md5, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {hash_kind::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {hash_kind::md5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {hash_kind::sha256, "abc", 1,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {hash_kind::sha256, MSG_448, 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {hash_kind::sha256, MSG_896, 1,
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {hash_kind::sha256, "a", 1000000,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {hash_kind::sha256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {hash_kind::sha384, "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
     "25a7"},
    {hash_kind::sha384, MSG_448, 1,
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8"
     "452b"},
    {hash_kind::sha384, MSG_896, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa9174"
     "6039"},
    {hash_kind::sha384, "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d"
     "8985"},
    {hash_kind::sha512, "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {hash_kind::sha512, MSG_448, 1,
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea5778"
     "9ca031ad85c7a71dd70354ec631238ca3445"},
    {hash_kind::sha512, MSG_896, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5"
     "433ac7d329eeb6dd26545e96e55b874be909"},
    {hash_kind::sha512, "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577"
     "c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {hash_kind::sha512, "", 1,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877e"
     "ec2f63b931bd47417a81a538327af927da3e"},
};

// Every digest in one call and in pieces that straddle block boundaries.
TEST_P(crypt_path, hash_vectors)
{
    for (const hash_case& c : HASH_CASES) {
        SCOPED_TRACE(std::string(c.msg).substr(0, 20) + " x" + std::to_string(c.count));
        for (size_t step :
             {size_t{0}, size_t{1}, size_t{55}, size_t{64}, size_t{127}, size_t{4099}}) {
            SCOPED_TRACE(step);
            EXPECT_EQ(digest(c.kind, c.msg, c.count, step), c.want);
        }
    }
}

// The one-call helpers give what the streaming calls give.
TEST_P(crypt_path, hash_one_call)
{
    unsigned char out[64];
    md5("abc", 3, out);
    EXPECT_EQ(to_hex(out, MD5_SIZE), HASH_CASES[2].want);
    sha256("abc", 3, out);
    EXPECT_EQ(to_hex(out, SHA256_SIZE), HASH_CASES[7].want);
    sha384("abc", 3, out);
    EXPECT_EQ(to_hex(out, SHA384_SIZE), HASH_CASES[12].want);
    sha512("abc", 3, out);
    EXPECT_EQ(to_hex(out, SHA512_SIZE), HASH_CASES[16].want);
}

struct rc4_case {
    const char* key;
    const char* at0;
    const char* at16;
    const char* at4096;
};

const rc4_case RC4_CASES[] = {
    {"0102030405", "b2396305f03dc027ccc3524a0a1118a8", "6982944f18fc82d589c403a47a0d0919",
     "ff25b58995996707e51fbdf08b34d875"},
    {"01020304050607", "293f02d47f37c9b633f2af5285feb46b", "e620f1390d19bd84e2e0fd752031afc1",
     "e74b0b9731227fd37c0ec08a47ddd8b8"},
    {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97",
     "5248c4959014126a6e8a84f11d1a9e1c", "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     "eaa6bd25880bf93d3f5d1e4ca2611d91", "cfa45c9f7e714b54bdfa80027cb14380",
     "f3e4c0a2e02d1d01f7f0a74618af2b48"},
};

// Keystream at three offsets, the stream drawn in one call and in pieces.
TEST(crypt, rc4_vectors)
{
    for (const rc4_case& c : RC4_CASES) {
        SCOPED_TRACE(c.key);
        bytes key = from_hex(c.key);
        for (size_t step : {size_t{4112}, size_t{1}, size_t{7}}) {
            SCOPED_TRACE(step);
            rc4_state st;
            rc4_init(st, key.data(), key.size());
            bytes ks(4112, 0);
            for (size_t off = 0; off < ks.size(); off += step) {
                size_t n = std::min(step, ks.size() - off);
                rc4_apply(st, ks.data() + off, ks.data() + off, n);
            }
            EXPECT_EQ(to_hex(ks.data(), 16), c.at0);
            EXPECT_EQ(to_hex(ks.data() + 16, 16), c.at16);
            EXPECT_EQ(to_hex(ks.data() + 4096, 16), c.at4096);
        }
    }
}

struct aes_block_case {
    const char* key;
    const char* plain;
    const char* cipher;
};

const aes_block_case AES_BLOCK_CASES[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// One block each way, also in place.
TEST_P(crypt_path, aes_block_vectors)
{
    for (const aes_block_case& c : AES_BLOCK_CASES) {
        SCOPED_TRACE(c.key);
        bytes key = from_hex(c.key);
        aes_key k;
        ASSERT_TRUE(aes_set_key(k, key.data(), key.size()));
        EXPECT_EQ(k.rounds, key.size() == 16 ? 10 : 14);
        bytes b = from_hex(c.plain);
        aes_encrypt_block(k, b.data(), b.data());
        EXPECT_EQ(to_hex(b.data(), 16), c.cipher);
        aes_decrypt_block(k, b.data(), b.data());
        EXPECT_EQ(to_hex(b.data(), 16), c.plain);
    }
}

// Only 16- and 32-byte keys are taken.
TEST_P(crypt_path, aes_key_lengths)
{
    unsigned char key[40] = {};
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{24}, size_t{31},
                     size_t{33}, size_t{40}}) {
        SCOPED_TRACE(n);
        aes_key k;
        EXPECT_FALSE(aes_set_key(k, key, n));
        EXPECT_EQ(k.rounds, 0);
    }
}

const char* const CBC_PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const CBC_IV = "000102030405060708090a0b0c0d0e0f";

const aes_block_case CBC_CASES[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", CBC_PLAIN,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", CBC_PLAIN,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// CBC both ways, whole and block by block, into a separate block, in place
// and one block back (the IV-dropping layout of decryption).
TEST_P(crypt_path, aes_cbc_vectors)
{
    for (const aes_block_case& c : CBC_CASES) {
        SCOPED_TRACE(c.key);
        bytes key = from_hex(c.key);
        aes_key k;
        ASSERT_TRUE(aes_set_key(k, key.data(), key.size()));
        bytes plain = from_hex(c.plain);
        bytes cipher = from_hex(c.cipher);
        bytes iv0 = from_hex(CBC_IV);

        bytes out(plain.size());
        bytes iv = iv0;
        aes_cbc_encrypt(k, iv.data(), plain.data(), out.data(), plain.size());
        EXPECT_EQ(out, cipher);
        EXPECT_EQ(iv, bytes(cipher.end() - 16, cipher.end()));

        iv = iv0;
        aes_cbc_decrypt(k, iv.data(), cipher.data(), out.data(), cipher.size());
        EXPECT_EQ(out, plain);

        bytes inplace = cipher;
        iv = iv0;
        for (size_t off = 0; off < inplace.size(); off += 16) {
            aes_cbc_decrypt(k, iv.data(), inplace.data() + off, inplace.data() + off, 16);
        }
        EXPECT_EQ(inplace, plain);

        bytes shifted = iv0;
        shifted.insert(shifted.end(), cipher.begin(), cipher.end());
        iv = iv0;
        aes_cbc_decrypt(k, iv.data(), shifted.data() + 16, shifted.data(), cipher.size());
        EXPECT_EQ(bytes(shifted.begin(), shifted.begin() + 64), plain);

        // A tail shorter than a block is left alone.
        bytes tail(plain.size() + 5, 0xee);
        iv = iv0;
        aes_cbc_encrypt(k, iv.data(), plain.data(), tail.data(), plain.size() - 11);
        EXPECT_EQ(bytes(tail.begin(), tail.begin() + 48),
                  bytes(cipher.begin(), cipher.begin() + 48));
        EXPECT_EQ(tail[48], 0xee);
    }
}

} // namespace
