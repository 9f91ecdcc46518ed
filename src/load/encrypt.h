// The standard security handler, opened with the empty password: the file
// key from the /Encrypt dictionary and the first /ID string, the method of
// each class of data, and the decryption and encryption of one string or
// stream.
//
// How a loader uses it:
//  1. crypt_open_empty once per document. False means
//     the file cannot be opened without a password: keep refusing it.
//  2. For each string read from object (num, gen) outside the /Encrypt
//     dictionary: crypt_decrypt_string on the string's decoded bytes (after
//     the literal or hex syntax is undone). Strings inside an object stream
//     are not decrypted again: the object stream was.
//  3. For each stream: crypt_decrypt_stream on its raw data before any
//     filter is undone, naming whether it is /Type /XRef, /Type /Metadata or
//     /Type /EmbeddedFile. The cross-reference stream is never decrypted.
//  4. A decryption that returns -1 (bad AES length or padding) leaves the
//     value unreadable: treat the string as absent and the stream as one
//     whose data cannot be decoded, as with any damaged value.
// Output may be written over the input (out == in.data()); it is never
// longer than the input.
#pragma once

#include "load/load.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a stream is, as far as its encryption goes.
enum class stream_kind : unsigned char { plain, xref, metadata, embedded_file };

// Resolves an indirect value "num gen R" inside the /Encrypt dictionary:
// true with *out set to bytes that start with the object's value (what
// follows "num gen obj"; they may run on past it), false when there is no
// such object. The bytes must stay valid until the open call returns. A
// null resolver, or false from it, makes an indirect value fail the open.
struct encrypt_resolver {
    bool (*resolve)(void* ctx, int64_t num, int64_t gen, std::string_view* out) = nullptr;
    void* ctx = nullptr;
};

// Opens the handler for the dictionary whose "<<" starts dict, with
// first_id the decoded bytes of the first /ID string ("" when the trailer
// has none). True with h filled when the empty password is the user
// password or the owner password (the user password or the file key is then
// recovered from /O or /OE); false with h reset when it is neither, or when
// the dictionary is not one the standard handler can open (another /Filter, /V or /R out of
// range, a bad key length, /O /U /UE of the wrong length, a crypt filter
// that /CF does not hold).
[[nodiscard]] bool crypt_open_empty(std::string_view dict, std::string_view first_id,
                                    const encrypt_resolver* resolver, crypt_handler& h);

// The decoded first string of the /ID array of the dictionary whose "<<"
// starts dict (a trailer or a cross-reference stream dictionary); false
// when there is none or it cannot be had.
[[nodiscard]] bool read_first_id(std::string_view dict, std::string& out);

// True when a stream of this kind is stored as it is: the cross-reference
// stream always, metadata with /EncryptMetadata false, and every stream
// whose method is identity. Always true for a handler that is not open.
[[nodiscard]] bool crypt_stream_exempt(const crypt_handler& h, stream_kind kind);

// Decrypts the bytes in of a string (a stream) of object num, generation
// gen into out, which has room for in.size() bytes and may be in.data().
// Returns the number of bytes written, or -1 for AES data that is not an
// IV and whole blocks or whose padding is not valid. AES data of the IV
// alone decrypt to nothing. A handler that is not open copies the bytes.
[[nodiscard]] int64_t crypt_decrypt_string(const crypt_handler& h, int64_t num, int64_t gen,
                                           std::string_view in, unsigned char* out);
[[nodiscard]] int64_t crypt_decrypt_stream(const crypt_handler& h, int64_t num, int64_t gen,
                                           stream_kind kind, std::string_view in,
                                           unsigned char* out);

// The method that strings (streams of this kind) are encrypted with;
// identity for what is stored as it is, and for a handler that is not open.
[[nodiscard]] crypt_method crypt_string_method(const crypt_handler& h);
[[nodiscard]] crypt_method crypt_stream_method(const crypt_handler& h, stream_kind kind);
// The bytes crypt_encrypt writes for n bytes with method m: n, or for AES
// the IV and the padded blocks.
[[nodiscard]] size_t crypt_encrypted_size(crypt_method m, size_t n);
// Encrypts in with method m and the key of object (num, gen) into out, which
// has room for crypt_encrypted_size bytes and does not overlap in; AES data
// start with iv, a block the caller draws fresh for each value. A handler
// that is not open copies the bytes. Returns the bytes written.
size_t crypt_encrypt(const crypt_handler& h, crypt_method m, int64_t num, int64_t gen,
                     std::string_view in, const unsigned char iv[16], unsigned char* out);

// The hash of revision 6 of a password (up to 127 bytes), an 8-byte salt
// and udata (the 48 bytes of /U, or empty for the user password), written
// to out. Exposed for tests.
void crypt_hash_r6(std::string_view password, const unsigned char salt[8], std::string_view udata,
                   unsigned char out[32]);
