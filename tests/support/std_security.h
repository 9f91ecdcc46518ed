// The standard security handler built forward from its passwords, apart
// from the library's open: the /Encrypt dictionary and file key of every
// revision, and documents whose strings and streams are encrypted with its
// object keys. It makes the files qpdf does not write, such as one whose
// owner password is empty while its user password is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace std_security {

// What a handler is made of. Revisions 2 to 4 take key_bits 40 to 128;
// revisions 5 and 6 have a 256-bit key. cfm names the crypt filter's method
// from version 4 on ("V2", "AESV2" or "AESV3").
struct params {
    int v = 2;
    int r = 3;
    int key_bits = 128;
    const char* cfm = "";
    bool encrypt_metadata = true;
    int32_t p = -3904; // no printing, no copying, no changes
    std::string user;
    std::string owner;
    // The owner key's 50 rounds hash only the key's first bytes, as qpdf
    // writes them, where the format hashes the whole digest.
    bool owner_rounds_cut = false;
};

struct handler {
    params prm;
    std::string id;   // the first /ID string the key depends on
    std::string key;  // the file key
    std::string dict; // the /Encrypt dictionary, "<< ... >>"
};

// The parameters of a revision, without passwords.
params revision(int v, int r, int key_bits, const char* cfm = "", bool encrypt_metadata = true);

// The handler of prm for a file whose first /ID string is id.
handler make(const params& prm, const std::string& id);

// bytes encrypted as the handler encrypts the strings and streams of object
// (num, gen); AES data after an IV made from num and gen.
std::string encrypt(const handler& h, int64_t num, int64_t gen, std::string_view bytes);

// One object of a fixture. Its strings are all hexadecimal ("<...>"), so
// that they can be found; a stream has data, which /Length follows.
struct object {
    int64_t num = 0;
    int64_t gen = 0;
    std::string body; // a stream's dictionary entries, else the value
    bool is_stream = false;
    std::string data;
    bool stored = false; // data written as they are, not encrypted
};

// A plain object and a stream object.
object value(int64_t num, std::string body, int64_t gen = 0);
object stream(int64_t num, std::string entries, std::string data, int64_t gen = 0);

// The file of objects, with trailer_entries (/Root, /Info and the like) and
// /ID [<id><id>], encrypted by h when it is given: every string and stream
// for its object, but the metadata stream of a file that leaves it in the
// clear; the /Encrypt dictionary as object encrypt_num.
std::string document(const std::vector<object>& objects, std::string_view trailer_entries,
                     const handler* h, const std::string& id, int64_t encrypt_num);

// text as a hexadecimal string, "<...>".
std::string hex_string(std::string_view text);

} // namespace std_security
