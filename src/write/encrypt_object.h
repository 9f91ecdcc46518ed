// The encryption of what a writer writes into an encrypted file, with the
// handler and file key the input was opened with (doc::crypt).
//
// An object copied as it stands, under its own number and generation, keeps
// its bytes: its strings and stream data were encrypted for that number. All
// else is encrypted for the number and generation it is written under:
//  - a value whose strings are plain (a new dictionary, an object taken out
//    of an object stream): encrypt_value_strings;
//  - a value copied from the file whose strings were encrypted for another
//    number: decrypt_value_strings with the old one, then
//    encrypt_value_strings with the new one;
//  - stream data: encrypt_stream_data, and a /Length of the bytes it gives;
//  - an object copied under another generation than its own (one that no
//    cross-reference entry can hold): reencrypt_value_strings and
//    reencrypt_stream_data.
// The /Encrypt dictionary itself and cross-reference streams are never
// encrypted; nor is the metadata stream of a file with /EncryptMetadata
// false (stream_kind::metadata).
#pragma once

#include "crypt/crypt.h"
#include "frame/frame.h"
#include "load/encrypt.h"
#include "load/load.h"

#include <cstdint>
#include <string_view>

// The handler a write encrypts with, and fresh AES IVs: AES-256 over a
// counter, keyed from random bytes once per write.
struct object_crypt {
    const crypt_handler* h = nullptr;
    aes_key iv_key{};
    uint64_t iv_count = 0;
};

// Readies c to encrypt with d's handler. False with the error of
// fill_random set when no random bytes can be had for the IVs.
[[nodiscard]] bool object_crypt_init(object_crypt& c, const doc& d);

// Appends text, a value whose strings are plain, with each literal and
// hexadecimal string encrypted for object (num, gen) and written as a
// hexadecimal string; every other byte is copied. A string that does not
// close runs to the end of text.
void encrypt_value_strings(object_crypt& c, std::string_view text, int64_t num, int64_t gen,
                           buf& out);

// Appends text, a value whose strings are encrypted for object (num, gen),
// with each string decrypted and written as a hexadecimal string (one that
// cannot be decrypted as an empty one); every other byte is copied.
void decrypt_value_strings(const crypt_handler& h, std::string_view text, int64_t num, int64_t gen,
                           buf& out);

// Appends text, a value of object num whose strings are encrypted for
// generation from_gen, with each string decrypted and encrypted for to_gen
// as a hexadecimal string (one that cannot be decrypted as an empty one);
// every other byte is copied.
void reencrypt_value_strings(object_crypt& c, std::string_view text, int64_t num, int64_t from_gen,
                             int64_t to_gen, buf& out);

// Appends the data of d's plain stream e encrypted for (e.num(), gen) in
// place of its own generation: decrypted by the kind its /Type gives and
// encrypted again, or copied when that kind is stored as it is. False with
// the error set when memory runs out, or when the data are there but cannot
// be decrypted ("cannot encrypt object %ld again in %s", source last).
[[nodiscard]] bool reencrypt_stream_data(object_crypt& c, const doc& d, const objent& e,
                                         int64_t gen, const char* source, buf& out);

// Appends the plain data of a stream of this kind encrypted for object
// (num, gen), or as they are when the kind is stored in clear.
void encrypt_stream_data(object_crypt& c, stream_kind kind, std::string_view data, int64_t num,
                         int64_t gen, buf& out);
