// Document information dictionary: PDF string values, the eight Info fields
// and the Info report.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <optional>
#include <string>
#include <string_view>

// Bytes of the literal string whose '(' is at pos in s[0, end); nullopt when
// pos is not below end or holds no '('.
[[nodiscard]] std::optional<std::string> parse_literal_string(std::string_view s, int64_t end,
                                                              int64_t pos);
// Bytes of the hexadecimal string whose '<' is at pos; nullopt as above.
[[nodiscard]] std::optional<std::string> parse_hex_string(std::string_view s, int64_t end,
                                                          int64_t pos);

// Bytes of the string at pos, literal or hexadecimal; nullopt when pos is
// not below end or holds another kind of value (a dictionary's "<<").
[[nodiscard]] std::optional<std::string> parse_string(std::string_view s, int64_t end, int64_t pos);
// parse_string for a string of the document d: its bytes decrypted when d
// is encrypted. nullopt as parse_string gives it, and when the bytes do not
// decrypt (the string reads as absent).
[[nodiscard]] std::optional<std::string> doc_string(const doc& d, std::string_view s, int64_t end,
                                                    int64_t pos);

// Position of the '/' of key (letters, digits, '+', '-', '_') at the top
// level of the dictionary whose first '<' is at start, searched below end;
// -1 when absent.
[[nodiscard]] int64_t info_find_key(std::string_view s, int64_t start, int64_t end,
                                    std::string_view key);
// info_find_key for n keys in one pass: found[k] gets the position of keys[k]
// or -1.
void info_find_keys(std::string_view s, int64_t start, int64_t end, const std::string_view* keys,
                    int n, int64_t* found);
// Text value of the key whose '/' is at key_pos: a string (as reported text)
// or a name; with d, a reference "N G R" is followed once to the object it
// names and that object's value read the same way. nullopt for any other
// kind of value.
[[nodiscard]] std::optional<std::string> info_value(std::string_view s, int64_t end,
                                                    int64_t key_pos, const doc* d);
// The Keywords value: a string, a name, or an array of strings joined with
// commas; "" when there is nothing. With d, the value, or else each array
// element, may be a reference, followed once.
[[nodiscard]] std::string info_keywords(std::string_view s, int64_t end, int64_t key_pos,
                                        const doc* d);
// YYYY-MM-DD from a PDF date (with or without "D:"); nullopt unless eight
// digits lead.
[[nodiscard]] std::optional<std::string> normalize_pdf_date(std::string_view text);

constexpr int META_FIELDS = 8;
// Field names as reported, and the Info keys they come from, by position.
inline constexpr const char* FIELDS[META_FIELDS] = {
    "title", "author", "subject", "keywords", "creator", "producer", "creation_date", "mod_date"};
inline constexpr const char* INFO_KEYS[META_FIELDS] = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"};

// Positions in FIELDS and INFO_KEYS.
enum field_index : int {
    FIELD_TITLE,
    FIELD_AUTHOR,
    FIELD_SUBJECT,
    FIELD_KEYWORDS,
    FIELD_CREATOR,
    FIELD_PRODUCER,
    FIELD_CREATION_DATE,
    FIELD_MOD_DATE,
};
static_assert(FIELD_MOD_DATE + 1 == META_FIELDS);

// clang-tidy 14 takes the loop counter of the implicit copy of an array
// member for a reserved name written here.
struct meta { // NOLINT(bugprone-reserved-identifier)
    std::string field[META_FIELDS];
};

// Reads the eight fields from the dictionary starting at from; the region
// ends where region ends. Values given by reference are followed in d, when
// it is given. The dates are shortened to YYYY-MM-DD unless whole_dates,
// which leaves them as written (for a comparison of the whole date).
void meta_read_region(std::string_view region, int64_t from, const doc* d, meta& m,
                      bool whole_dates = false);
// Fills m from the document's Info dictionary (the trailer's /Info only).
void meta_read_fields(const doc& d, meta& m, bool whole_dates = false);

// The Info dictionary the reports show: the trailer's /Info, else, when no
// trailer was found at all, the first dictionary that looks like one;
// nullptr when there is none or its dictionary cannot be read.
[[nodiscard]] const objent* find_report_info(const doc& d);

// Appends the members of the Info report, without its braces: the eight
// fields in FIELDS order, then "pages", "file_size" and "pdf_version".
void write_info_members(buf& out, const doc& d, const meta& m);

// folvex_read: the Info report of path: the trailer's /Info, else, when no
// trailer was found at all, the first dictionary that looks like one. False
// with the loader's message.
[[nodiscard]] bool build_info_report(const char* path, buf& out);
