// The metadata conformance check: the rules of the PDF/A parts on the Info
// dictionary, the XMP packet and its stream, each a row of one table, and
// the predefined XMP schemas the property rules look up.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// An Info entry and its XMP twin.
enum class twin_form : uint8_t { lang_alt, seq_one, text, date };
struct info_twin {
    const char* info_key;
    const char* ns;
    const char* prefix;
    const char* local;
    twin_form form;
};
constexpr int TWIN_COUNT = 8;
extern const info_twin TWINS[TWIN_COUNT];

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
// The namespaces of the PDF/A identification and extension schemas.
constexpr std::string_view PDFAID_NS = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view PDFA_EXTENSION_NS = "http://www.aiim.org/pdfa/ns/extension/";
constexpr std::string_view PDFA_SCHEMA_NS = "http://www.aiim.org/pdfa/ns/schema#";
constexpr std::string_view PDFA_PROPERTY_NS = "http://www.aiim.org/pdfa/ns/property#";
constexpr std::string_view PDFA_TYPE_NS = "http://www.aiim.org/pdfa/ns/type#";
constexpr std::string_view PDFA_FIELD_NS = "http://www.aiim.org/pdfa/ns/field#";

// The XMP data model of a packet

enum class xkind : uint8_t { simple, bag, seq, alt, structure };
// One node: a property (with its name), an array item or a structure field.
struct xnode {
    std::string_view ns = {};
    std::string_view prefix = {};
    std::string_view local = {};
    xkind kind = xkind::simple;
    std::string value = {};          // a simple value, entities decoded
    std::string lang = {};           // its xml:lang, "" without one
    std::vector<uint32_t> kids = {}; // the items of an array, the fields of a structure
};
// The properties of a packet as the RDF gives them, in document order.
struct packet_model {
    std::vector<xnode> nodes;
    std::vector<uint32_t> props;     // top-level properties
    std::vector<std::string> abouts; // rdf:about of each rdf:Description that has one
    bool about_missing = false;      // an rdf:Description without rdf:about
};
// Reads the packet into t. False with why set when it is not well-formed
// XML or not RDF as XMP writes it.
[[nodiscard]] bool read_packet_model(std::string_view packet, packet_model& t, std::string& why);
// The simple value of a language alternative: its x-default item, else
// its only item; nullopt when there is neither.
[[nodiscard]] std::optional<std::string> lang_alt_default(const packet_model& t, const xnode& n);
// prefix:local of a node.
[[nodiscard]] std::string qualified_name(const xnode& n);

// Dates

// A point in time as a PDF or XMP date gives it: the fields it writes,
// the rest at their first value, and its zone when it has one.
struct instant {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool zoned = false;
    int zone_minutes = 0; // east of UTC
};
// The instant of a PDF date "D:YYYYMMDDHHmmSSOHH'mm'" (every field after the
// year optional, "D:" too); nullopt for another text or a field out of range.
[[nodiscard]] std::optional<instant> read_pdf_date(std::string_view s);
// The instant of an XMP (ISO 8601) date "YYYY[-MM[-DD[Thh:mm[:ss[.s]][zone]]]]";
// nullopt for another text. Fractions of a second are read and dropped, as
// a PDF date has no form for them.
[[nodiscard]] std::optional<instant> read_xmp_date(std::string_view s);
// True when a and b name the same instant: the same fields in UTC when both
// have a zone, the same fields as written when neither has one.
[[nodiscard]] bool same_instant(const instant& a, const instant& b);

// The check

// What the packet claims: pdfaid:part 1 to 4, and its conformance and rev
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

// folvex_check: the conformance of path's metadata. False with the
// loader's message.
[[nodiscard]] bool build_check_report(const char* path, buf& out);
