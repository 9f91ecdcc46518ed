// The AES kernels on the processor's instructions, for the dispatching
// functions of crypt.h, and what the processor offers. A kernel may run
// only where crypt_hw_aes said true.
#pragma once

#include "crypt/crypt.h"

#include <cstddef>
#include <cstdint>

// What the processor offers, read once: AES-NI, and the SHA extensions
// with SSSE3 and SSE4.1.
[[nodiscard]] bool cpu_has_aes();
[[nodiscard]] bool cpu_has_sha();

// One block through the cipher or the equivalent inverse cipher.
void aes_ni_encrypt_block(const aes_key& k, const unsigned char* in, unsigned char* out);
void aes_ni_decrypt_block(const aes_key& k, const unsigned char* in, unsigned char* out);
// CBC over the whole blocks of n bytes, with the contract of
// aes_cbc_encrypt and aes_cbc_decrypt.
void aes_ni_cbc_encrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                        unsigned char* out, size_t n);
void aes_ni_cbc_decrypt(const aes_key& k, unsigned char iv[AES_BLOCK], const unsigned char* in,
                        unsigned char* out, size_t n);
