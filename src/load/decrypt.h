// A loaded document's strings and streams, decrypted with the file key that
// doc_load_ex opened with the empty password. For a document that is not
// encrypted, or was loaded without decryption, each call gives the bytes as
// they are stored.
//
// Data that cannot be decrypted (AES data that is not an IV and whole
// blocks, or whose padding is not valid) reads as absent: a string as no
// string, a stream as one whose data do not decode, which is how a damaged
// value reads in a file that is not encrypted.
#pragma once

#include "load/encrypt.h"
#include "load/load.h"

#include <string>
#include <string_view>

// Opens d.crypt from the /Encrypt of d.encrypt_trailer, a direct dictionary
// or the object d.encrypt_num, keyed with that trailer's first /ID string.
// Runs before the object streams are unpacked: an indirect value is the last
// plain object of its number. False, d.crypt not open, when the empty
// password does not open the file or the dictionary cannot be had.
[[nodiscard]] bool open_doc_crypt(doc& d);

// Fills d.crypt_order from the selected table. False when its memory cannot
// be had.
[[nodiscard]] bool build_crypt_order(doc& d);

// Decrypts bytes, the decoded value of a string whose first byte is at at,
// in place. A string that lies in the file belongs to the plain object whose
// header and bytes hold it and is decrypted with its number and generation;
// one in an object stream's block (decrypted with its stream), in the
// /Encrypt dictionary or outside every object (a trailer) stays as it is.
// False when the bytes cannot be decrypted.
[[nodiscard]] bool doc_decrypt_string(const doc& d, const char* at, std::string& bytes);

// The stored data of the plain stream e, before any filter is undone: a view
// of the file, or for a stream that is encrypted, its decrypted bytes in
// block. A stream with its own /Crypt filter is encrypted by that filter
// alone: /Identity leaves it as stored. Returns 1; 0 when e has no data
// inside the file, the data cannot be decrypted or the /Crypt filter is
// another one (which this reader does not undo); -1 when block cannot be had.
[[nodiscard]] int doc_stream_data(const doc& d, const objent& e, stream_kind kind, block_ptr& block,
                                  std::string_view& data);
