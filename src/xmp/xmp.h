// XMP reading: XML entities, the metadata object and the XMP report.
#pragma once

#include "frame/frame.h"
#include "load/load.h"
#include "xmp/xmp_tree.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// XML white space: space, TAB, LF, CR.
constexpr bool
is_xml_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text of an XML slice with the five predefined entities and numeric
// character references (as UTF-8) replaced; anything else is copied as it
// stands. "" for an empty slice.
[[nodiscard]] std::string xml_decode(std::string_view s);

// The entry of the document's metadata object: the object the catalog's
// /Metadata names, else the first stream whose /Type is /Metadata; nullptr
// when there is neither.
[[nodiscard]] const objent* find_xmp_obj(const doc& d);

// The metadata stream the catalog's /Metadata names; nullptr when the
// catalog has no such entry or the object is missing.
[[nodiscard]] const objent* find_catalog_xmp_obj(const doc& d);
// The number the catalog's first /Metadata key (at any depth of its
// dictionary) names, whatever its generation; -1 when the catalog, the key
// or the reference is missing.
[[nodiscard]] int64_t find_catalog_xmp_num(const doc& d);

// One recorded XMP property.
struct xmp_prop {
    std::string key;
    std::string value;
};

// Most keys one index holds.
constexpr size_t KEY_INDEX_MAX = size_t{1} << 30;

// Entry numbers of the property list by key, read like a map from key to
// number: open addressing over slots that each hold a key's hash and the
// place of its element, so that a look-up touches one or two slots.
class key_index {
public:
    using element = std::pair<std::string, size_t>;

    // The element of key, or end() when key is not filed.
    [[nodiscard]] const element* find(std::string_view key) const;
    // The element no key has: nullptr.
    [[nodiscard]] const element*
    end() const
    {
        return nullptr;
    }
    // Files key, not filed yet, under the entry number n. False when the
    // index already holds KEY_INDEX_MAX keys.
    [[nodiscard]] bool add(std::string key, size_t n);
    // The number of keys filed.
    [[nodiscard]] size_t
    size() const
    {
        return elements_.size();
    }
    // True when no key is filed.
    [[nodiscard]] bool
    empty() const
    {
        return elements_.empty();
    }
    // Forgets every key and gives back the memory.
    void clear();

private:
    // The slot that holds key, or the empty slot where it would go.
    [[nodiscard]] size_t slot_of(std::string_view key, uint32_t hash) const;
    // Doubles the slots (16 at first use) and files every element anew.
    void grow();

    std::vector<element> elements_;
    // (hash << 32) | (element place + 1); 0 for an empty slot.
    std::vector<uint64_t> slots_;
};

// The property list, in order of first recording, with an index by key.
struct propvec {
    std::vector<xmp_prop> items;
    key_index by_key;
};

void propvec_free(propvec& list);

// True for a code point XML allows as a character.
constexpr bool
is_xml_char(int64_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// True for text XML can hold as character data: valid UTF-8 of XML
// characters only (no control byte other than HT, LF and CR, no U+FFFE or
// U+FFFF).
[[nodiscard]] bool is_xml_text(std::string_view text);

// The first position in [from, to) of s whose byte is no XML white space,
// or to; [from, to) lies inside s. A packet's padding runs for kilobytes.
[[nodiscard]] int64_t skip_xml_blanks(std::string_view s, int64_t from, int64_t to);

// The longest metadata stream the reader takes as stored bytes; a writer
// writes its packets uncompressed, so none may be longer.
constexpr uint64_t XMP_PACKET_MAX = 0x10000000;

// Prefix and local name of an element name: at most 31 and 47 bytes.
constexpr size_t XMP_PREFIX_MAX = 31;
constexpr size_t XMP_LOCAL_MAX = 47;

// Splits name[start, end) at its first ':' into prefix and local (both left
// as they were when the name cannot be split). Returns 1 when the name may
// name a property, 0 when it is an RDF or x: wrapper element or cannot be
// split.
[[nodiscard]] int xmp_split_name(std::string_view name, int64_t end, int64_t start,
                                 std::string& prefix, std::string& local);
// Records value under prefix:local (or local alone). An existing key gets
// ",value" appended in append mode and is kept otherwise; an empty value
// records nothing.
void xmp_record(propvec& list, std::string_view prefix, std::string_view local,
                std::string_view value, bool append);

// Runs the container pass and the simple-element pass over a packet text,
// then, when the packet parses, records the top-level properties of its XMP
// tree that the passes missed (attribute form, other prefixes, the default
// item of a language alternative), each under the usual prefix of its
// namespace. A value the passes found is kept. Without with_tree, the two
// passes alone (what the report gave before it read the tree).
void xmp_scan(std::string_view text, propvec& list, bool with_tree = true);
// Appends the flat JSON object of the eight standard keys and then every
// other recorded property.
void xmp_build_json(const propvec& list, buf& out);

// The packet text of the metadata stream e: its stored bytes, or a
// decrypted or decoded copy held in block. False when it is not a stream,
// too long, does not decrypt, or does not inflate within what is left of
// the document's decode budget.
[[nodiscard]] bool xmp_read_packet(const doc& d, const objent& e, block_ptr& block,
                                   std::string_view& text);

// folvex_read_xmp: the XMP properties of path. False with the error set
// when the file does not load or its metadata stream cannot be decoded.
[[nodiscard]] bool build_xmp_report(const char* path, buf& out);

// Packet editing

// The value form of a property an edit sets: a language alternative (its
// x-default item), an ordered array of one item, or simple text.
enum class xmp_form { alt, seq, text };
// One property to set: its namespace name, the prefix a new declaration
// uses, its local name, the form and the new value (UTF-8 of XML
// characters; escaped when written).
struct xmp_change {
    std::string_view ns;
    std::string_view prefix;
    std::string_view local;
    xmp_form form = xmp_form::text;
    std::string value = {};
};
// The packet with each change made: every occurrence of the property in a
// top-level rdf:Description, as an attribute or an element, gets the value;
// a property found nowhere is added to the first one, its namespace declared
// there when none is in scope. Every other byte stays; the white space
// before the closing "<?xpacket end=" takes up the change in length when it
// can. nullopt with the reason in why when the packet is not UTF-8, not
// well-formed, holds a DOCTYPE or another entity than the five predefined
// ones, has no rdf:Description to add to, or holds a property in another
// form.
[[nodiscard]] std::optional<std::string>
xmp_edit_packet(std::string_view packet, std::span<const xmp_change> changes, std::string& why);

// The namespaces of the Info fields' twins: Dublin Core, XMP Basic, Adobe PDF.
constexpr std::string_view DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view XMP_NS = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view PDF_NS = "http://ns.adobe.com/pdf/1.3/";

// How the XMP twin of an Info entry holds its value: a language
// alternative, an ordered list of one item (the author), text, or a date.
enum class twin_form : uint8_t { lang_alt, seq_one, text, date };
// An Info entry and its XMP twin.
struct info_twin {
    const char* info_key;
    std::string_view ns;
    std::string_view prefix;
    std::string_view local;
    twin_form form;
};
// The twins of the eight Info entries, in the order of the Info fields, as
// PDF/A pairs them. Trapped has none.
inline constexpr info_twin INFO_TWINS[8] = {
    {"Title", DC_NS, "dc", "title", twin_form::lang_alt},
    {"Author", DC_NS, "dc", "creator", twin_form::seq_one},
    {"Subject", DC_NS, "dc", "description", twin_form::lang_alt},
    {"Keywords", PDF_NS, "pdf", "Keywords", twin_form::text},
    {"Creator", XMP_NS, "xmp", "CreatorTool", twin_form::text},
    {"Producer", PDF_NS, "pdf", "Producer", twin_form::text},
    {"CreationDate", XMP_NS, "xmp", "CreateDate", twin_form::date},
    {"ModDate", XMP_NS, "xmp", "ModifyDate", twin_form::date},
};

// The namespaces of the PDF/A identification and extension schemas.
constexpr std::string_view PDFAID_NS = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view PDFA_EXTENSION_NS = "http://www.aiim.org/pdfa/ns/extension/";
constexpr std::string_view PDFA_SCHEMA_NS = "http://www.aiim.org/pdfa/ns/schema#";
constexpr std::string_view PDFA_PROPERTY_NS = "http://www.aiim.org/pdfa/ns/property#";
constexpr std::string_view PDFA_TYPE_NS = "http://www.aiim.org/pdfa/ns/type#";
constexpr std::string_view PDFA_FIELD_NS = "http://www.aiim.org/pdfa/ns/field#";

// A property to declare in the packet's extension schemas: its namespace,
// the prefix its schema names, its local name and its value type ("Text",
// "Bag Integer", "Lang Alt"...). Each text is UTF-8 of XML characters,
// escaped when written.
struct xmp_declaration {
    std::string ns;
    std::string prefix;
    std::string name;
    std::string type;
};
// The packet with each property declared in its pdfaExtension:schemas: in
// the property sequence of the schema for its namespace (made when that
// schema has none), else in a new schema added to the bag, else in a new
// pdfaExtension:schemas property of the first top-level description. Each
// new element declares the namespaces it uses. Every other byte stays, but
// for the padding before the closing "<?xpacket end=", as with
// xmp_edit_packet. nullopt with the reason in why when the packet does not
// parse, has no rdf:Description, writes RDF without a prefix, or holds its
// schemas in a form other than a bag of structures.
[[nodiscard]] std::optional<std::string>
xmp_declare_properties(std::string_view packet, std::span<const xmp_declaration> decls,
                       std::string& why);
