// The XML of a packet as the editor and the XMP tree read it: every element
// filed in document order with its attributes and namespaces, the one pass
// that checks the packet and files them, and the text of what it filed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

constexpr std::string_view RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
// The namespace ids of "no namespace" and of the xml prefix.
constexpr uint32_t NO_NS = 0;
constexpr uint32_t XML_NS_ID = 1;

struct xml_attr {
    std::string_view prefix = {}; // "" without one
    std::string_view local = {};
    uint32_t ns = NO_NS;
    int64_t value = 0; // the first byte inside the quotes
    int64_t value_len = 0;
};

// One filed element: where its tags lie and what it is.
struct xml_elem {
    std::string_view qname = {}; // as written
    std::string_view local = {};
    uint32_t ns = NO_NS;
    int64_t open = 0;       // the start tag's '<'
    int64_t open_end = 0;   // after the start tag's '>'
    int64_t close = -1;     // the end tag's '<'; -1 for an empty-element tag
    int64_t close_end = -1; // after the end tag's '>'
    int64_t parent = -1;    // filed index, -1 for the root
    size_t attr_first = 0;
    size_t attr_count = 0;
    int64_t desc = -1;      // its place among the top-level descriptions
    bool has_text = false;  // character data other than white space
    bool has_child = false; // an element inside

    [[nodiscard]] int64_t
    end() const
    {
        return close >= 0 ? close_end : open_end;
    }
};

// The parsed packet: its filed elements, their attributes, and what an
// edit needs to add a property.
struct xml_doc {
    std::string_view s;
    std::vector<xml_elem> elems = {};
    std::vector<xml_attr> attrs = {};
    std::vector<std::string_view> uris{"", XML_NS}; // by namespace id
    std::unordered_map<std::string_view, uint32_t> uri_ids{{"", NO_NS}, {XML_NS, XML_NS_ID}};
    std::unordered_set<std::string_view> prefixes = {}; // every prefix declared
    std::vector<int64_t> descs = {};                    // the top-level descriptions
    std::vector<std::vector<int64_t>> desc_children = {};
    // The prefixes in scope at the first top-level description, with their ids.
    std::vector<std::pair<std::string_view, uint32_t>> desc_scope = {};
    int64_t root_end = -1;
    int64_t end_pi = -1;   // the '<' of the last "<?xpacket end=" after the root
    int64_t begin_pi = -1; // the '<' of the first "<?xpacket" before the root: the header
};

// The attributes of a filed element.
[[nodiscard]] std::span<const xml_attr> attrs_of(const xml_doc& x, const xml_elem& e);

// True when elem is filed and has the namespace and local name given.
[[nodiscard]] bool is_named(const xml_doc& x, int64_t elem, std::string_view ns,
                            std::string_view local);

// Parses the packet into x. False with why set when it is not UTF-8, not
// well-formed (names that are not XML names included) or holds what the
// editor refuses: a DOCTYPE, an entity other than the five predefined ones.
[[nodiscard]] bool parse_xml(xml_doc& x, std::string& why);

// The text a reader sees in s[from, to) of a parsed packet: references
// replaced, each CR LF or CR read as LF, CDATA sections' text as it stands,
// comments and processing instructions left out. For an attribute value
// (attr), TAB, LF and CR written as such each read as a space.
[[nodiscard]] std::string xml_text(std::string_view s, int64_t from, int64_t to, bool attr);

// The xml:lang in effect at elem: its own, else the nearest ancestor's; ""
// when none is given.
[[nodiscard]] std::string_view xml_lang_of(const xml_doc& x, int64_t elem);
