// Document information dictionary: PDF string values, the eight Info fields
// and the Info report.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// Where the value of that key starts (past the key as written, '#' escapes
// and all, and white space); -1 when the key is absent.
[[nodiscard]] int64_t info_key_value(std::string_view s, int64_t start, int64_t end,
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

// The trace walk

// Containers nested deeper than this in one value are walked for
// references only: their keys are not read (too_deep is then set).
constexpr size_t MAX_TRACE_NEST = 256;

// What an entry that records who made a file, with what and when, holds.
enum class trace_kind : uint8_t {
    metadata,        // /Metadata: the XMP stream
    piece_info,      // /PieceInfo: an application's private data and dates
    thumbnail,       // /Thumb
    last_modified,   // /LastModified of a page or form
    tex,             // /PTEX.InfoDict, /PTEX.FileName, /PTEX.Fullbanner
    info_key,        // an entry of the Info dictionary itself
    author,          // /T of a markup annotation or a popup
    annotation_date, // /M or /CreationDate of an annotation
    annotation_name, // /NM of an annotation
};

// What the trace walk takes of the entries of an Info object's own
// dictionary: none (another object), the eight Info keys (an Info object
// that has another role: the catalog, a page-tree node, a stream), or those
// and every entry with a string value (an Info dictionary; custom entries
// are text).
enum class info_entries : uint8_t { none, eight, text };

// One trace entry: from the '/' of its key to the end of its value.
struct trace_cut {
    int64_t from = 0;
    int64_t to = 0;
    trace_kind kind = trace_kind::metadata;
    bool top = false; // in the value's outermost dictionary
};

// One walk over an object's value: its references outside the trace
// entries, the trace entries in ascending order, and what the value says
// of itself. Kept from one walk to the next for its blocks.
struct trace_walk {
    // A dictionary or array open during a walk.
    struct container {
        int64_t open = 0; // its first byte
        bool dict = false;
        bool expect_key = true; // a dictionary's next token stands where a key belongs
        bool info_keys = false; // the Info object's own dictionary
        uint8_t annot = 0;      // what kind of annotation the dictionary is
    };
    std::string_view s;
    const doc* d = nullptr;
    info_entries info = info_entries::none;
    bool second_pass = false;
    std::vector<container> open;
    int64_t deep = 0; // containers open beyond MAX_TRACE_NEST
    // The first bytes of the annotation dictionaries and their kinds, sorted
    // for the second pass.
    std::vector<std::pair<int64_t, uint8_t>> annots;
    // A key annotations lose, read in a first pass before the walk knows
    // whether its dictionary is one: cut at the pass's end when its value is
    // a string (walking a string finds nothing, so the cut leaves the rest
    // of the walk as it was); any other value takes a second pass when its
    // dictionary turns out to be an annotation.
    struct annot_entry {
        int64_t dict = 0; // the first byte of its dictionary
        int64_t from = 0; // the '/' of its key
        int64_t to = 0;   // the end of its value; -1 when the value is no string
        trace_kind kind = trace_kind::author; // what it is cut as
        bool top = false;                     // in the value's outermost dictionary
    };
    std::vector<annot_entry> annot_entries;

    // Names to find at the top level of a value that is a dictionary, as
    // keys or as values (set by the caller, kept from walk to walk), and
    // the position of the '/' of the first of each, -1 for none.
    const std::string_view* find_names = nullptr;
    int find_count = 0;
    std::vector<int64_t> found;
    int find_missing = 0; // names not found yet
    // For each byte, the names looked for that start with it: bit i for
    // find_names[i]; every bit of every byte when there are more than 64.
    uint64_t find_first[256] = {};
    // The names and count find_first was filled for.
    const std::string_view* first_of = nullptr;
    int first_count = 0;

    std::vector<int64_t> refs;   // outside the trace entries
    std::vector<trace_cut> cuts; // ascending
    std::string type;            // the top-level /Type and /Subtype names
    std::string subtype;         // (not read when fast is set)
    bool too_deep = false;       // some container nests past MAX_TRACE_NEST
    bool fast = false;           // no key of the value could be a trace
    // Passes over the value the walk counts: 2 where an annotation's keys
    // came before its /Subtype, whether or not they took a second pass.
    int passes = 1;
};

// True for the /Subtype of an annotation: a markup annotation, a popup, a
// link, a widget and the other kinds.
[[nodiscard]] bool is_annotation_subtype(std::string_view subtype);

// Walks the value in s from from to the end of s into w; info says what it
// takes of the value's own entries when it is the Info object. With d, a
// /Subtype given by reference is read in the object it names.
void walk_traces(trace_walk& w, std::string_view s, int64_t from, info_entries info, const doc* d);
