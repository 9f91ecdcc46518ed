// The metadata conformance check: the rules of the PDF/A parts on the Info
// dictionary, the XMP packet and its stream, each a row of one table, and
// the predefined XMP schemas the property rules look up.
#pragma once

#include "frame/frame.h"
#include "load/load.h"
#include "xmp/xmp.h"
#include "xmp/xmp_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The rules, one per row of RULES (in this order). The equivalence rules
// of the Info entries and their XMP twins come in pairs, missing then
// differs, in the order of TWINS.
enum rule_id : uint8_t {
    R_TITLE_MISSING,
    R_TITLE_DIFFERS,
    R_AUTHOR_MISSING,
    R_AUTHOR_DIFFERS,
    R_SUBJECT_MISSING,
    R_SUBJECT_DIFFERS,
    R_KEYWORDS_MISSING,
    R_KEYWORDS_DIFFERS,
    R_CREATOR_MISSING,
    R_CREATOR_DIFFERS,
    R_PRODUCER_MISSING,
    R_PRODUCER_DIFFERS,
    R_CREATION_DATE_MISSING,
    R_CREATION_DATE_DIFFERS,
    R_MOD_DATE_MISSING,
    R_MOD_DATE_DIFFERS,
    R_INFO_WITHOUT_PIECE_INFO,
    R_INFO_KEY_NOT_ALLOWED,
    R_UNKNOWN_PART,
    R_PART_PREFIX,
    R_CONFORMANCE_MISSING,
    R_CONFORMANCE_INVALID,
    R_REV_MISSING,
    R_REV_INVALID,
    R_HEADER_VERSION,
    R_METADATA_MISSING,
    R_METADATA_TYPE,
    R_METADATA_SUBTYPE,
    R_METADATA_FILTER,
    R_PACKET_UNREADABLE,
    R_PACKET_MALFORMED,
    R_PACKET_BYTES,
    R_PACKET_ENCODING,
    R_ABOUT_DIFFERS,
    R_PROPERTY_UNDEFINED,
    R_PROPERTY_TYPE,
    R_EXTENSION_FIELD_MISSING,
    R_EXTENSION_TYPE_UNKNOWN,
    R_TRAILER_ID,
    RULE_COUNT,
};

// Where each rule stands: the clause of each PDF/A part that has it
// (nullptr for a part without it), and for a rule of the general metadata
// rules, which every file is checked against, its own name. A file that
// claims no part is checked against the general rules alone, as errors; a
// file that claims a part whose clauses lack a general rule gets its
// findings as warnings.
struct check_rule {
    rule_id id;
    const char* general; // "PDF 14.3.3" and the like; nullptr when not general
    const char* clause[4];
    const char* message;
    bool warning = false; // never an error, whatever the claim
};
// The rules by rule_id.
extern const check_rule RULES[RULE_COUNT];

// Predefined schemas

// One property of a predefined schema and the type of its value, as the
// XMP specification writes it: "Text", "Date", "Lang Alt", "Seq ProperName",
// "Bag Text", "ResourceRef", "Alt Thumbnail" and the like.
struct schema_property {
    const char* ns;
    const char* local;
    const char* type;
};
// The property local of the namespace ns in a predefined schema; nullptr
// when there is none.
[[nodiscard]] const schema_property* find_predefined(std::string_view ns, std::string_view local);
// True when ns is the namespace of a predefined schema.
[[nodiscard]] bool is_predefined_ns(std::string_view ns);

// Dates

// True when an Info date and its XMP twin name the same time: each read in
// its own form, then the same instant to the second when both have a zone,
// the same fields when neither has. A PDF date has no form for a fraction
// of a second, so the XMP date's is left out.
[[nodiscard]] bool same_twin_date(std::string_view info, std::string_view xmp);

// The check

// What the packet claims: pdfaid:part (1 to 4), and its conformance and rev
// ("" when absent).
struct pdfa_claim {
    int part = 0;
    std::string conformance = {};
    std::string rev = {};
};
// One finding: the rule, and what it concerns (each "" when not).
struct check_finding {
    rule_id rule;
    std::string info_key = {};
    std::string xmp_property = {};
    std::string info_value = {};
    std::string xmp_value = {};
    std::string found = {}; // the value a rule on one value found
};
struct check_result {
    std::optional<pdfa_claim> claim;
    std::vector<check_finding> findings;
};
// Reading the tree (types.cpp)

// The node at index i of the tree (an index the tree gave).
[[nodiscard]] const xmp_node& node_at(const xmp_tree& t, int32_t i);
// True for a node whose value is one text: text, or a URI.
[[nodiscard]] bool is_simple(const xmp_node& n);
// The items of an array or the fields of a structure at node, in order:
// its children but its qualifiers.
[[nodiscard]] std::vector<int32_t> members(const xmp_tree& t, int32_t node);
// The top-level properties, in order.
[[nodiscard]] std::vector<int32_t> properties(const xmp_tree& t);
// The field ns:local of the structure at s, or -1.
[[nodiscard]] int32_t find_field(const xmp_tree& t, int32_t s, std::string_view ns,
                                 std::string_view local);
// prefix:local of a node, local alone without a prefix.
[[nodiscard]] std::string qualified_name(const xmp_node& n);
// s without the XML white space around it.
[[nodiscard]] std::string_view trimmed(std::string_view s);

// What the extension schemas of a packet declare.
struct declarations {
    std::vector<std::tuple<std::string, std::string, std::string>> props; // ns, name, type
    std::vector<std::string> types; // the names of declared value types
};
// Reads the extension schemas of the packet; with found, the findings for
// the fields they lack and the value types no one defines go there.
[[nodiscard]] declarations read_extensions(const xmp_tree& t, std::vector<check_finding>* found);
// The type of property n: its predefined schema's, else the one an
// extension schema declares; "" when neither has it.
[[nodiscard]] std::string_view declared_type(const xmp_node& n, const declarations& decl);
// True when the node at p has a value of the given type (an unknown type
// takes any value).
[[nodiscard]] bool value_has_type(const xmp_tree& t, int32_t p, std::string_view type,
                                  const declarations& decl);

// The value type the value of the node at p shows, as an extension schema
// declares it: "URI", "Boolean", "Integer", "Real", "Date" or "Text" for a
// simple value, "Lang Alt" for an alternative whose items all have a
// language, "Bag T", "Seq T" or "Alt T" for an array of simple items (T
// their one type, Text when they differ); "" for a structure or an array
// holding one, which no simple declaration fits.
[[nodiscard]] std::string shown_type(const xmp_tree& t, int32_t p);

// Runs every rule over the loaded document d.
void check_doc(const doc& d, check_result& r);
// The part whose clauses name a finding's rule for a file claiming part
// (0 for none); the name written, and whether the finding is an error.
struct rule_place {
    std::string name; // "PDF/A-1 6.7.3", "PDF 14.3.3"; "" when the rule does not apply
    bool error = false;
};
[[nodiscard]] rule_place place_rule(rule_id id, int part);
// Appends the check's JSON object.
void write_check_json(const check_result& r, buf& out);

// folvex_check_fix: the synced write of json (as folvex_write_synced takes
// it), with the packet of a file that claims a part whose rules ask for
// every property to be declared also declaring, in its extension schemas,
// each property it uses that no schema declares, with the type its value
// shows. Never adds a claim. False with the error set, also for a property
// whose value is a structure.
[[nodiscard]] bool fix_check_file(const char* in_path, const char* out_path, const char* json_text);
// folvex_check: the conformance of path's metadata. False with the
// loader's message.
[[nodiscard]] bool build_check_report(const char* path, buf& out);
