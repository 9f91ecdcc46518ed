// Document rewriting: every writer produces one complete new file.
#pragma once

#include "frame/frame.h"
#include "info/info.h"
#include "load/load.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Each returns true when the output was written, false with the error set.
[[nodiscard]] bool write_info_fields(const char* in_path, const char* out_path, const char* title,
                                     const char* author, const char* subject, const char* keywords);
[[nodiscard]] bool write_info_cleared(const char* in_path, const char* out_path);
[[nodiscard]] bool write_xmp_packet(const char* in_path, const char* out_path,
                                    const char* json_text);
[[nodiscard]] bool write_xmp_cleared(const char* in_path, const char* out_path);
[[nodiscard]] bool write_info_json(const char* in_path, const char* out_path,
                                   const char* json_text);
// A further change of the synced packet: the new text, or nullopt with
// the reason in why.
using packet_change =
    std::function<std::optional<std::string>(std::string_view packet, std::string& why)>;
// folvex_write_synced: write_info_json, ModDate now unless given, with the
// twin of each field set in the catalog's XMP packet, and then the change
// also (when given) made to that packet.
[[nodiscard]] bool write_info_synced(const char* in_path, const char* out_path,
                                     const char* json_text, const packet_change& also = {});
// A look at a writer's complete new file, open for reading on fd, before it
// takes the place of the output path: false, with the error set, keeps the
// output path as it was. source is the input's path.
using output_check = bool (*)(int fd, const char* source);

// folvex_update: the synced write's change, appended to in_path as an
// incremental update (in_path itself when out_path names it, else a copy
// at out_path) and worked out from the file's cross-reference chain alone.
[[nodiscard]] bool update_file(const char* in_path, const char* out_path, const char* json_text);
// folvex_revisions: the revisions of path's cross-reference chain as JSON.
// False with the error set when the file cannot be read or has no sound
// chain.
[[nodiscard]] bool build_revisions_report(const char* path, buf& out);
// folvex_revert: in_path as it was before its last update, its bytes up to
// the "%%EOF" that ended the revision before, written to out_path. False
// with the error set, also when the last revision is not an appended update.
[[nodiscard]] bool revert_file(const char* in_path, const char* out_path);
// Writes in_path to out_path with only the objects reachable from /Root,
// and without Info, the input's /ID (a fresh one takes its place), metadata
// streams and the entries the trace walk finds (walk_traces). With check,
// the new file replaces out_path only once it keeps the page count and
// check passes it. True when written; false with "NULL path argument", the
// error of the load, the check or the write, "out of memory", "object
// regions overlap too much to scrub %s" or "dictionaries nested too deep to
// scrub %s" set.
[[nodiscard]] bool scrub_file(const char* in_path, const char* out_path,
                              output_check check = nullptr);
// The objects a scrub of d keeps and their new texts. False with the error
// set as scrub_file sets it (source names the input).
struct object_filter;
[[nodiscard]] bool build_scrub_filter(const doc& d, const char* source, object_filter& f);

// Info dictionary text

// The current time as "D:YYYYMMDDHHMMSSZ" (UTC) in a 32-byte buffer;
// "D:20260101000000Z" when the time cannot be converted.
void today_pdf_date(char out[32]);
// The current time as an XMP date "YYYY-MM-DDTHH:MM:SSZ" (UTC), with the
// same fallback.
void today_xmp_date(char out[32]);
// Writes the PDF date for a caller's date text into out and returns 0: a
// "D:" text with 14 digits is kept (cut to 31 bytes); YYYY-MM-DD with an
// optional time, or YYYYMMDD with optional HHMMSS, is rewritten. Non-zero
// for NULL, any other form or a value out of range.
[[nodiscard]] int normalize_write_date(const char* text, char out[32]);
// Appends text as a PDF string: a literal string with (, ) and \ escaped
// and control bytes other than HT, LF and CR as octal; valid UTF-8 holding
// any byte of 0x80 or above becomes a UTF-16BE hexadecimal string <FEFF...>,
// and other text holding "obj", "stream", "xref" or "trailer" a hexadecimal
// string of its bytes.
void pdf_escape_literal(buf& b, std::string_view text);
// Appends bytes as a hexadecimal string <...>, two digits a byte.
void append_hex_string(buf& b, std::string_view bytes);
// Appends the PDF value text with each literal string whose bytes, or what
// they decode to, hold "obj", "stream", "xref" or "trailer" written as a
// hexadecimal string of the same bytes, each comment as one space, each
// hexadecimal string holding stray bytes written again from its digits, and
// each bare word holding a structure word (obj, endobj, stream, endstream,
// xref, startxref, trailer) between bytes that are no letter or digit, as a
// scan reads keywords ("obj_"), as null; all else is copied. Written outside stream data, the
// result holds none of those words where a scan of the file reads keywords.
void append_defused(buf& b, std::string_view text);

// The document's Info dictionary object, the one the Info report shows, or
// nullptr when it has none or the trailer's /Info names the catalog or a
// page-tree node (which a writer must neither drop nor replace).
[[nodiscard]] const objent* find_info_obj(const doc& d);
// find_info_obj when that object is a dictionary: nullptr also for a stream
// and for any value that does not start with "<<". Only such an object is
// replaced by a new Info dictionary or has entries carried over.
[[nodiscard]] const objent* find_info_dict(const doc& d);

// One old Info entry: the bytes from the '/' of its key to the end of its
// value, as they stood.
struct info_slot {
    std::string bytes;
    bool present = false;
};
// The eight known entries, indexed by field_index.
struct info_slots {
    info_slot slot[META_FIELDS];
};

// The end of the PDF value starting at p in s[0, end): a string, a
// dictionary, an array, a name, a number, a reference "N G R" or a word
// such as true; -1 when it cannot be delimited.
[[nodiscard]] int64_t find_value_end(std::string_view s, int64_t p, int64_t end);
// Fills the eight slots from the dictionary whose first '<' is at start in
// s[0, end); keys that are absent or whose value cannot be delimited stay
// empty.
void info_collect(std::string_view s, int64_t end, int64_t start, info_slots& slots);
// Every top-level entry of that dictionary other than the eight known keys,
// in order, each from the '/' of its key to the end of its value.
[[nodiscard]] std::vector<std::string> info_collect_other(std::string_view s, int64_t end,
                                                          int64_t start);

// The new Info dictionary: the given fields (NULL keeps the old entry), the
// old Creator, Producer and CreationDate (added when missing), ModDate now,
// then every other old entry. Empty when memory ran out.
[[nodiscard]] buf build_info_dict(const doc& d, const char* title, const char* author,
                                  const char* subject, const char* keywords);
// The Info dictionary from the values indexed by field_index (NULL keeps the
// old entry; missing dates become now). nullopt after setting "bad date for
// %s: %s" for a refused date; otherwise the text (empty when memory ran out).
[[nodiscard]] std::optional<buf> build_info_full(const doc& d,
                                                 const char* const values[META_FIELDS]);

// Whole-file writers

// Fills nums with the number of every header of d's scan, ascending. False,
// quietly, when their memory cannot be had.
[[nodiscard]] bool fill_header_numbers(const doc& d, std::vector<int64_t>& nums);
// True when a stream's /Length reference to num, kept, gives data_len in a
// written file: num is a plain integer object, data_len, and header_nums
// (fill_header_numbers) holds its number once. A reload reads the
// reference through the first header of the number in the file, which might
// else lie in a string or in stream data written before it. The writers
// write any other /Length reference as the data's length.
[[nodiscard]] bool length_ref_holds(const doc& d, const std::vector<int64_t>& header_nums,
                                    int64_t num, int64_t data_len);

// Removes every /Metadata N G R entry from a dictionary text, with the
// white space after the R.
void dict_remove_metadata_ref(std::string& text);

// What a rewrite does with the Info dictionary. Either way that sets one, a
// NULL value keeps the old entry and the dictionary is added when missing.
enum class info_mode {
    update, // Title, Author, Subject and Keywords from the values, ModDate now
    set,    // all eight values, dates checked; a date neither given nor present becomes now
    remove, // the Info dictionary is left out
};
// What a rewrite does with the catalog's XMP metadata stream.
enum class xmp_mode {
    keep,           // copied as it stands
    replace_or_add, // the request's packet, in the old stream's place or as a new object
    remove,         // dropped, with the catalog's references to it
};
// The objects a rewrite keeps when it keeps only some, and the new text of
// some of them, both by position in the document's object table.
struct object_filter {
    std::vector<unsigned char> keep; // nonzero for each object written
    std::vector<int32_t> text_of;    // -1, or the index in texts of the object's new value
    std::vector<std::string> texts;  // a stream's new text stands for its dictionary
};
struct write_request {
    info_mode info = info_mode::update;
    const char* values[META_FIELDS] = {}; // indexed by field_index
    xmp_mode xmp = xmp_mode::keep;
    std::string_view packet = {}; // for xmp_mode::replace_or_add
    const char* source = nullptr; // the input's path, for error texts ("" when NULL)
    // When set, only the objects it keeps are written (the Info and XMP modes
    // drop none), with its new texts in place of their values.
    const object_filter* filter = nullptr;
    // When set, looks at the new file before it replaces the output path.
    output_check check = nullptr;
    // A random /ID in place of the input's (an encrypted file keeps its first
    // string, which its key depends on).
    bool fresh_id = false;
};
// Writes d to out_path as the request says, copying the unchanged ranges
// of d's input file. True when written; false with the error set ("NULL
// output path", "out of memory" also when the load lost objects, "no
// document catalog in %s" with the source when the trailer's /Root would
// name no written object, a refused date, "failed to build the Info dict",
// "failed to build output", "input file changed while being written: %s"
// with the source, or "cannot write %s", "short write to %s" or "close
// error on %s" with out_path); a regular out_path is then untouched, while
// a device or a pipe may have taken part of the file.
//
// The new file is complete and on the disk before it replaces out_path: a
// regular file by a rename, keeping its permission bits (a symbolic link is
// followed to the file it names); the input itself, when it has more than
// one hard link, by a copy over its inode, so that every link sees the new
// file; a device or a pipe by writing into it.
[[nodiscard]] bool doc_write(const doc& d, const char* out_path, const write_request& req);

// Flat JSON objects of strings

struct jsonobj {
    std::vector<std::string> keys;
    std::vector<std::string> values;
};
// 1 when text is one flat JSON object whose values are all strings (what
// follows its closing brace is not read), 0 otherwise; obj then holds the
// pairs read before the fault.
[[nodiscard]] int json_parse_flat(const char* text, jsonobj& obj);
void jsonobj_free(jsonobj& obj);
// Checks the paths and reads json_text, a flat JSON object, into the Info
// values of req (info_mode::set), which then point into obj. False with
// "NULL path argument", "invalid JSON object for <export_name>" or, unless
// fields_optional, "no recognised fields in the JSON object" set.
[[nodiscard]] bool read_info_json(const char* in_path, const char* out_path, const char* json_text,
                                  const char* export_name, jsonobj& obj, write_request& req,
                                  bool fields_optional = false);

// The synced change of folvex_write_synced and folvex_update: the request,
// "from":"xmp", the clock's ModDate and the fields taken from the packet.
struct synced_request {
    write_request req;
    bool from_xmp = false;
    char now[32] = {};
    bool taken[META_FIELDS] = {};
    std::string store[META_FIELDS];
};
// read_info_json for the synced change: also "from" (only "xmp"), and
// ModDate the clock's unless given. False with the error set, also "no
// recognised fields in the JSON object" without fields and without "from".
[[nodiscard]] bool read_synced_json(const char* in_path, const char* out_path,
                                    const char* json_text, const char* export_name, jsonobj& obj,
                                    synced_request& s);
// The catalog's XMP packet e with s's values set as the synced write sets
// them, then the change also made. Into s first, for the Info dictionary
// too: with "from":"xmp" each field not given from its twin in the packet;
// a CreationDate the Info lacks from the packet, else the write's time; and
// for a PDF/A-4 file without Info, info_mode::remove (it gets none).
// nullopt with the error set.
[[nodiscard]] std::optional<std::string> build_synced_packet(const doc& d, const objent& e,
                                                             synced_request& s,
                                                             const packet_change& also = {});

// XMP packet

// text with " & ' < > written as entities.
[[nodiscard]] std::string xml_escape(std::string_view text);
// The XMP packet for the properties of obj (keys already checked). Empty
// when memory ran out.
[[nodiscard]] buf build_xmp_packet(const jsonobj& obj);
// The length of the packet build_xmp_packet makes from obj, found without
// building it.
[[nodiscard]] uint64_t xmp_packet_size(const jsonobj& obj);
// True for a key the packet declares the namespace of: "prefix:local" with
// one of its six prefixes and local an XML name without colons, here of
// ASCII letters, digits, '_', '-' and '.' not starting with a digit, '-'
// or '.'.
[[nodiscard]] bool is_xmp_property_name(std::string_view key);
