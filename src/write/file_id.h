// The file identifier (/ID) of a rewritten file, and the random bytes the
// writers draw.
//
// Every writer keeps the input's identifier: the first string as it was (an
// encrypted file's key depends on it), the second one new, a hash of the new
// file's identity. A file that had none gets both strings new and equal. An
// update section that a writer appends takes its /ID the same way:
//   std::string first;
//   bool had = kept_first_id(d, first);
//   std::string second = new_file_id(first, size_before_xref, {new texts...});
//   trailer += id_entry(had ? first : second, second);
#pragma once

#include "load/load.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Bytes in each string of a new identifier.
constexpr size_t FILE_ID_SIZE = 16;

// The decoded first /ID string of d's input: of the trailer whose /ID keyed
// an encrypted file, else of d.id_trailer. False when there is none or it
// cannot be read.
[[nodiscard]] bool input_first_id(const doc& d, std::string& out);

// The first /ID string a writer keeps, in out: the input's, or for a file
// encrypted up to revision 4 without one the empty string its key was made
// with. False when there is none to keep: the writer makes a new one.
[[nodiscard]] bool kept_first_id(const doc& d, std::string& out);

// A new second /ID string (FILE_ID_SIZE bytes): MD5 of first, the writers'
// date now (today_pdf_date), the decimal count of the bytes the file holds
// before its cross-reference table, and each text (the new Info dictionary,
// the new XMP packet) after its decimal length and a space.
[[nodiscard]] std::string new_file_id(std::string_view first, int64_t body_size,
                                      std::initializer_list<std::string_view> texts);

// "/ID [<first><second>]", both strings in hexadecimal.
[[nodiscard]] std::string id_entry(std::string_view first, std::string_view second);

// Fills out with n random bytes from the system (getrandom); false with
// "no random bytes to be had" set when it gives none. While the test knob
// random_fixed is not 0, the bytes are MD5 digests of it, which each draw
// increments.
[[nodiscard]] bool fill_random(unsigned char* out, size_t n);
