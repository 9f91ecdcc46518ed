// Inspection reports over one loaded document.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

[[nodiscard]] bool build_fonts_report(const char* path, buf& out);
[[nodiscard]] bool build_images_report(const char* path, buf& out);
[[nodiscard]] bool build_bookmarks_report(const char* path, buf& out);
[[nodiscard]] bool build_security_report(const char* path, buf& out);
[[nodiscard]] bool build_analyze_report(const char* path, buf& out);
[[nodiscard]] bool build_labels_report(const char* path, buf& out);
[[nodiscard]] bool build_inventory_report(const char* path, buf& out);
// True when the dictionary that ends the file's last revision (the trailer,
// or the cross-reference stream startxref names) holds /ID.
[[nodiscard]] bool trailer_has_id(const doc& d);
[[nodiscard]] bool build_xmp_tree_report(const char* path, buf& out);

// One metadata stream of a document and its owner as the inventory names
// it: "catalog", "page", "image", "font", "form", "annotation", "other" or
// "unreferenced".
struct metadata_stream {
    const objent* entry;
    const char* owner;
};
// Every metadata stream of d (a stream of /Type /Metadata, or one that a
// /Metadata names) in ascending object number.
[[nodiscard]] std::vector<metadata_stream> list_metadata_streams(const doc& d);

// The inventory of a loaded document as JSON, appended to out; true.
[[nodiscard]] bool inventory_json(const doc& d, buf& out);
// The keys of the inventory's report that name the traces it finds in d,
// in report order and joined by ", "; "" when the report says "clean".
[[nodiscard]] std::string inventory_remains(const doc& d);
// inventory_remains, and for each table entry whether the inventory takes
// it for structure rather than data (an object-stream container, the
// cross-reference stream that is the trailer, a linearization object): a
// rewrite drops those and removes no trace.
// overlapping: some entry's value runs past the next object header (a
// damaged file), where the inventory stops reading it and a writer copies
// on; the scrub's check of its new file then decides.
struct inventory_verdict {
    std::string remains;
    std::vector<unsigned char> structure;
    bool overlapping = false;
};
[[nodiscard]] inventory_verdict inventory_check(const doc& d);
// The look of a scrub at its new file, open on fd (output_check): true when
// the file reads back and its inventory is clean; else false with "the
// scrubbed file does not read back: %s" or "metadata would remain after the
// scrub (KEYS): %s" set, KEYS as inventory_remains gives them and source
// the scrub's input.
[[nodiscard]] bool check_scrubbed_file(int fd, const char* source);

// Shared writing of the reports.

// Writes the "," that goes before every item of a JSON list but the first.
struct list_comma {
    bool first = true;

    void put(buf& out);
};
// Loads path and writes the JSON list "[...]" whose items write_items
// appends. False with the loader's message when path does not load, and
// false when write_items returns false (it sets the error).
[[nodiscard]] bool build_list_report(const char* path, buf& out,
                                     bool (*write_items)(const doc& d, buf& out));

// Shared lookups of the reports.

// Position of the first byte after the first key /key of s[from, size) and
// the PDF white space after it; -1 when the key is absent or only white
// space follows it.
[[nodiscard]] int64_t key_value_pos(std::string_view s, int64_t from, std::string_view key);
// The object number of the reference "N G R" that is the value of the first
// key /key of s[from, size); -1 when the key is absent or its value is not a
// reference to a number above 0.
[[nodiscard]] int64_t key_ref(std::string_view s, int64_t from, std::string_view key);
// The value of an object, whatever its kind: a contained object's body, or
// the file bytes after "N G obj" and white space up to "endobj" (else the
// end of the file). Not ok when the body is missing or empty, or the header
// cannot be read again.
[[nodiscard]] region object_value(const doc& d, const objent& e);
// The length of the entry's stream data; 0 when its extent is not known.
[[nodiscard]] int64_t stream_data_size(const objent& e);
// Saturating sum of two non-negative counts.
[[nodiscard]] int64_t sat_add(int64_t a, int64_t b);

// Deepest /Kids nesting of a number or name tree that is followed.
constexpr int MAX_TREE_DEPTH = 256;

// True when a dictionary's "<<" starts at p.
[[nodiscard]] bool dict_at(std::string_view s, int64_t p);
// Just past the ">>" closing the dictionary at p, or the end of s.
[[nodiscard]] int64_t dict_end(std::string_view s, int64_t p);
// Just past the value that starts at p, for the reports' walks over arrays:
// at least one byte. An array's '[' is one byte (its elements are read where
// they stand), a comment runs to its line end, a string or dictionary that
// does not close to the end of s, a stray delimiter is one byte; any other
// value is the lexer's.
[[nodiscard]] int64_t step_value(std::string_view s, int64_t p);
// The value at p, or the value of the object it references: a region whose
// from is the value's first byte. Not ok for a bad position, a missing
// object or a stream, which is not a value here.
[[nodiscard]] region resolve_value(const doc& d, std::string_view s, int64_t p);
// The value of the entry (object_value) from its first byte after white
// space; not ok for nullptr, an unreadable object or an empty value.
[[nodiscard]] region value_of(const doc& d, const objent* e);
// The array that is the value of key /key at the top level of the node
// dictionary at pos, inline or by reference; not ok when there is none.
[[nodiscard]] region node_array(const doc& d, std::string_view s, int64_t pos, const char* key);
// The object numbers of the references of a /Kids array, in order.
[[nodiscard]] std::vector<int64_t> kid_numbers(const region& a);

// The distinct object numbers referenced by one page's resources, at most
// REF_SET_CAP of them, with a hash for the membership test.
constexpr int REF_SET_CAP = 1024;
struct ref_set {
    static constexpr int SLOTS = 4096; // a power of two, four times the cap
    int64_t nums[REF_SET_CAP];
    int16_t where[REF_SET_CAP]; // the slot holding nums[i]
    int32_t count = 0;
    int64_t slots[SLOTS] = {}; // 0 for an empty slot; numbers are above 0

    // Adds n (above 0); false when it was there already or the set is full.
    bool add(int64_t n);
    [[nodiscard]] bool has(int64_t n) const;
    void clear();
};
// Adds to set the number of every reference "N G R" that follows a name in
// s[start, end), until the set holds REF_SET_CAP numbers.
void collect_resource_refs(std::string_view s, int64_t end, int64_t start, ref_set& set);

// Page positions by page object number, built on first use.
struct page_lookup {
    const doc& d;
    std::vector<int32_t> pos; // by table position: the first page with the entry, 0
    bool built = false;

    // The 1-based position in the page list of the first page whose object
    // is num; 0 when no page has it.
    [[nodiscard]] int position(int64_t num);
};
// The pages of destinations: explicit arrays, also through one reference,
// and named destinations, looked up in tables of the catalog's /Dests
// dictionary (keys are names) and its /Names /Dests name tree (keys are
// strings), read once on first use.
struct dest_lookup {
    const doc& d;
    page_lookup pages;
    // Where a named value begins, and its page once worked out (-1 before).
    struct named_dest {
        region at;
        int page;
    };
    std::unordered_map<std::string, named_dest> by_name;
    std::unordered_map<std::string, named_dest> by_string;
    // The page of each action object met, by object number.
    std::unordered_map<int64_t, int> action_by_num;
    bool built = false;
    bool has_dict = false;
    bool has_tree = false;

    // The page of the destination value at pos in s[0, end): the page
    // position of an explicit destination array's first number (or the
    // number itself when it is no page of the list), the value given by
    // reference, or named by a name or string; 0 for other values, unknown
    // names and bad positions.
    [[nodiscard]] int dest_page(std::string_view s, int64_t end, int64_t pos);
    // The page of the action at pos in s[0, end), a dictionary inline or by
    // reference: its /D destination when /S is /GoTo; 0 for other actions.
    [[nodiscard]] int action_page(std::string_view s, int64_t end, int64_t pos);

    // The page of the destination the key names: a dictionary value gives
    // its /D array; 0 when the key names nothing or no array.
    [[nodiscard]] int named_page(const std::string& key, bool is_name);
    // The page of the action dictionary at a.from: its /D when /S is /GoTo.
    [[nodiscard]] int goto_page(const region& a);
    // Reads both tables; they stay empty when the catalog has neither.
    void build();
    // Adds the entries of the /Dests dictionary at dict.from to by_name.
    void read_dests_dict(const region& dict);
};

// Receives each key of a name tree and where its value begins.
using name_pair_fn = std::function<void(std::string&& key, const region& value)>;
// Calls on_pair with the pairs of every node of the name tree whose root
// dictionary is at root (object root_num, or -1 when inline): each node
// object read once, nesting followed to MAX_TREE_DEPTH.
void walk_name_tree(const doc& d, const region& root, int64_t root_num,
                    const name_pair_fn& on_pair);
// walk_name_tree over the tree named key in the catalog's /Names
// dictionary. False, with nothing called, when the catalog has no such tree.
bool walk_catalog_name_tree(const doc& d, std::string_view key, const name_pair_fn& on_pair);

// False when the dictionary r cannot hold /FT /Sig: its bytes hold neither
// "Sig" nor '#' (a name escape may spell any name).
[[nodiscard]] bool may_be_signature_field(const region& r);

// Appends ,"signatures":[...] to an inventory: each signature field whose
// value has a /ByteRange, in table order, as {"field","signer","time",
// "object","whole_file","revisions_after"}. Only the table entries whose
// flag in candidates is set are read: those whose dictionary
// may_be_signature_field holds for, found by the caller's pass over the
// entries.
void write_signatures(const doc& d, buf& out, std::span<const unsigned char> candidates);
