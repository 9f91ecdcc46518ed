// The rules of the check, one row each: the clause of every PDF/A part that
// has the rule, the general rule it belongs to, and its message. Adding a
// rule is adding a row here, its test in check.cpp, and a fixture.
#include "check/check.h"

namespace {

// The general rules: the two copies of the document's metadata say the same
// (the Info dictionary and the metadata stream), and the packet is XMP.
constexpr const char* EQUIVALENCE = "PDF 14.3.3";
constexpr const char* PACKET = "PDF 14.3.2";

} // namespace

// Clauses of PDF/A-1, PDF/A-2, PDF/A-3 and PDF/A-4, in that order. PDF/A-1
// pairs the eight entries with their twins in 6.7.3; PDF/A-2 to PDF/A-4
// leave the pairing to the general rule (PDF/A-4 allows no entry but ModDate
// anyway). No PDF/A level pairs Trapped with pdf:Trapped, and neither does
// this check.
const check_rule RULES[RULE_COUNT] = {
    {R_TITLE_MISSING, EQUIVALENCE, {"6.7.3", nullptr, nullptr, nullptr}, "dc:title missing"},
    {R_TITLE_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Title differs from dc:title"},
    {R_AUTHOR_MISSING, EQUIVALENCE, {"6.7.3", nullptr, nullptr, nullptr}, "dc:creator missing"},
    {R_AUTHOR_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Author differs from dc:creator"},
    {R_SUBJECT_MISSING,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "dc:description missing"},
    {R_SUBJECT_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Subject differs from dc:description"},
    {R_KEYWORDS_MISSING, EQUIVALENCE, {"6.7.3", nullptr, nullptr, nullptr}, "pdf:Keywords missing"},
    {R_KEYWORDS_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Keywords differs from pdf:Keywords"},
    {R_CREATOR_MISSING,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "xmp:CreatorTool missing"},
    {R_CREATOR_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Creator differs from xmp:CreatorTool"},
    {R_PRODUCER_MISSING, EQUIVALENCE, {"6.7.3", nullptr, nullptr, nullptr}, "pdf:Producer missing"},
    {R_PRODUCER_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "Producer differs from pdf:Producer"},
    {R_CREATION_DATE_MISSING,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "xmp:CreateDate missing"},
    {R_CREATION_DATE_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "CreationDate differs from xmp:CreateDate"},
    {R_MOD_DATE_MISSING,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "xmp:ModifyDate missing"},
    {R_MOD_DATE_DIFFERS,
     EQUIVALENCE,
     {"6.7.3", nullptr, nullptr, nullptr},
     "ModDate differs from xmp:ModifyDate"},
    {R_INFO_WITHOUT_PIECE_INFO,
     nullptr,
     {nullptr, nullptr, nullptr, "6.1.3"},
     "Info dictionary present without /PieceInfo in the catalog"},
    {R_INFO_KEY_NOT_ALLOWED,
     nullptr,
     {nullptr, nullptr, nullptr, "6.1.3"},
     "Info dictionary holds a key other than ModDate"},
    {R_UNKNOWN_PART,
     PACKET,
     {nullptr, nullptr, nullptr, nullptr},
     "pdfaid:part names no part of PDF/A",
     true},
    {R_PART_PREFIX,
     nullptr,
     {"6.7.11", "6.6.4", "6.6.4", "6.7.3"},
     "pdfaid property written with a prefix other than pdfaid"},
    {R_CONFORMANCE_MISSING,
     nullptr,
     {"6.7.11", "6.6.4", "6.6.4", nullptr},
     "pdfaid:conformance missing"},
    {R_CONFORMANCE_INVALID,
     nullptr,
     {"6.7.11", "6.6.4", "6.6.4", "6.7.3"},
     "pdfaid:conformance is not a level of the part"},
    {R_REV_MISSING, nullptr, {nullptr, nullptr, nullptr, "6.7.3"}, "pdfaid:rev missing"},
    {R_REV_INVALID,
     nullptr,
     {nullptr, nullptr, nullptr, "6.7.3"},
     "pdfaid:rev is not a four-digit year"},
    {R_HEADER_VERSION,
     nullptr,
     {"6.1.2", "6.1.2", "6.1.2", "6.1.2"},
     "header version is not allowed for the part"},
    {R_METADATA_MISSING,
     nullptr,
     {"6.7.2", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "catalog has no /Metadata stream"},
    {R_METADATA_TYPE,
     nullptr,
     {"6.7.2", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "metadata stream lacks /Type /Metadata"},
    {R_METADATA_SUBTYPE,
     nullptr,
     {"6.7.2", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "metadata stream lacks /Subtype /XML"},
    {R_METADATA_FILTER,
     nullptr,
     {"6.7.2", nullptr, nullptr, nullptr},
     "metadata stream has a /Filter"},
    {R_PACKET_UNREADABLE,
     PACKET,
     {"6.7.9", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "metadata stream cannot be decoded"},
    {R_PACKET_MALFORMED,
     PACKET,
     {"6.7.9", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "packet is not well-formed XMP"},
    {R_PACKET_BYTES,
     nullptr,
     {"6.7.5", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "packet header has a bytes attribute"},
    {R_PACKET_ENCODING,
     nullptr,
     {"6.7.5", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "packet header has an encoding attribute"},
    {R_ABOUT_DIFFERS,
     PACKET,
     {"6.7.9", "6.6.2.1", "6.6.2.1", "6.7.2.1"},
     "rdf:about differs between rdf:Description elements"},
    {R_PROPERTY_UNDEFINED,
     nullptr,
     {"6.7.9", "6.6.2.3.1", "6.6.2.3.1", nullptr},
     "property is in no predefined schema and no extension schema"},
    {R_PROPERTY_TYPE,
     nullptr,
     {"6.7.9", "6.6.2.3.1", "6.6.2.3.1", nullptr},
     "property value does not have the type of its schema"},
    {R_EXTENSION_FIELD_MISSING,
     nullptr,
     {"6.7.8", "6.6.2.3.3", "6.6.2.3.3", nullptr},
     "extension schema lacks a required field"},
    {R_EXTENSION_TYPE_UNKNOWN,
     nullptr,
     {"6.7.8", "6.6.2.3.3", "6.6.2.3.3", nullptr},
     "extension schema property has an unknown value type"},
    {R_TRAILER_ID, nullptr, {"6.1.3", "6.1.3", "6.1.3", "6.1.3"}, "trailer has no /ID"},
};

rule_place
place_rule(rule_id id, int part)
{
    const check_rule& r = RULES[id];
    if (part >= 1 && part <= 4 && r.clause[part - 1]) {
        return {"PDF/A-" + std::to_string(part) + " " + r.clause[part - 1], !r.warning};
    }
    if (!r.general) {
        return {};
    }
    // A claimed part that does not have the rule does not fail by it.
    return {r.general, part == 0 && !r.warning};
}
