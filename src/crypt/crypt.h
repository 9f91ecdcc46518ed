// Ciphers and hashes of the standard PDF security handler: MD5, RC4,
// AES-128/256 (one block, and CBC over whole blocks) and SHA-256/384/512.
// Every state is a fixed-size record the caller holds; nothing allocates,
// nothing recurses, nothing fails once its arguments are in range. AES and
// SHA-256 use the processor's instructions for them where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MD5_SIZE = 16;
constexpr size_t SHA256_SIZE = 32;
constexpr size_t SHA384_SIZE = 48;
constexpr size_t SHA512_SIZE = 64;
constexpr size_t AES_BLOCK = 16;

struct md5_state {
    uint32_t h[4];
    uint64_t total; // bytes hashed so far
    unsigned char block[64];
};

// Start a digest, and add n bytes to it.
void md5_init(md5_state& st);
void md5_update(md5_state& st, const void* data, size_t n);
// Writes the 16-byte digest of everything hashed since md5_init; the state
// must be initialised again before further use.
void md5_final(md5_state& st, unsigned char out[MD5_SIZE]);
// The digest of data[0, n) in one call.
void md5(const void* data, size_t n, unsigned char out[MD5_SIZE]);

struct rc4_state {
    unsigned char s[256];
    unsigned char i;
    unsigned char j;
};

// Keys the generator with key[0, key_len); a key_len of 0 counts as the one
// byte 0, and one above 256 uses the first 256 bytes.
void rc4_init(rc4_state& st, const unsigned char* key, size_t key_len);
// XORs n bytes of keystream over in into out; out may equal in.
void rc4_apply(rc4_state& st, const unsigned char* in, unsigned char* out, size_t n);

// Round keys for both directions of AES-128 or AES-256: as words for the
// table cipher, and as the bytes the AES instructions take (each word
// stored big-endian, one 16-byte round key after another).
struct aes_key {
    uint32_t enc[60];
    uint32_t dec[60];
    unsigned char enc_bytes[240];
    unsigned char dec_bytes[240];
    int rounds; // 10 or 14; 0 when the key was refused
};

// Expands a 16- or 32-byte key. False (rounds 0) for any other length.
[[nodiscard]] bool aes_set_key(aes_key& k, const unsigned char* key, size_t key_len);
// One block forward and back; out may equal in.
void aes_encrypt_block(const aes_key& k, const unsigned char in[AES_BLOCK],
                       unsigned char out[AES_BLOCK]);
void aes_decrypt_block(const aes_key& k, const unsigned char in[AES_BLOCK],
                       unsigned char out[AES_BLOCK]);
// CBC over n bytes (whole blocks; a tail shorter than a block is left
// alone) chained from iv, which is updated to the last ciphertext block so
// that a long run can be fed in pieces. out may equal in; with decryption
// out may also lie exactly one block before in, so that a caller can drop
// a leading IV block in place.
void aes_cbc_encrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                     unsigned char* out, size_t n);
// CBC over all n bytes of in, padded as PKCS#5 says (1 to 16 bytes, each
// holding their count), chained from iv, into out, which has room for
// n - n % 16 + 16 bytes; out may equal in when in has that room too.
// Returns the bytes written.
size_t aes_cbc_encrypt_padded(const aes_key& k, unsigned char iv[AES_BLOCK],
                              const unsigned char* in, size_t n, unsigned char* out);
void aes_cbc_decrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                     unsigned char* out, size_t n);

struct sha256_state {
    uint32_t h[8];
    uint64_t total;
    unsigned char block[64];
};

// Start a digest, and add n bytes to it.
void sha256_init(sha256_state& st);
void sha256_update(sha256_state& st, const void* data, size_t n);
// Writes the 32-byte digest; the state must be initialised again after.
void sha256_final(sha256_state& st, unsigned char out[SHA256_SIZE]);
// The digest of data[0, n) in one call.
void sha256(const void* data, size_t n, unsigned char out[SHA256_SIZE]);

// SHA-512 and SHA-384 share the state; they differ in the start values and
// in how much of the result is written.
struct sha512_state {
    uint64_t h[8];
    uint64_t total; // bytes; inputs never come near 2^61 bytes
    unsigned char block[128];
};

// Start a SHA-512 or SHA-384 digest, and add n bytes to either.
void sha512_init(sha512_state& st);
void sha384_init(sha512_state& st);
void sha512_update(sha512_state& st, const void* data, size_t n);
// Write the 64- and 48-byte digests of a state started by the matching init.
void sha512_final(sha512_state& st, unsigned char out[SHA512_SIZE]);
void sha384_final(sha512_state& st, unsigned char out[SHA384_SIZE]);
// The digests of data[0, n) in one call.
void sha512(const void* data, size_t n, unsigned char out[SHA512_SIZE]);
void sha384(const void* data, size_t n, unsigned char out[SHA384_SIZE]);

// One round of the password hash of AES-256 files (revision 6): encrypts
// the n bytes at e in place with AES-128-CBC, key and IV the two halves of
// k[0, 32), and writes to k the SHA-256, -384 or -512 digest of the result
// as its first 16 bytes choose (their sum modulo 3, which is the 128-bit
// number modulo 3). Returns the digest's length; 0, with nothing changed,
// when n is 0 or not a whole number of blocks.
[[nodiscard]] size_t crypt_r6_round(unsigned char* e, size_t n, unsigned char k[SHA512_SIZE]);

// Test knob: while true, AES and SHA-256 take the portable code even on a
// processor with instructions for them. False by default.
extern bool g_crypt_portable;

// Whether AES (SHA-256) calls made now run on the processor's instructions:
// false on a processor without them, or while g_crypt_portable is set.
[[nodiscard]] bool crypt_hw_aes();
[[nodiscard]] bool crypt_hw_sha256();
