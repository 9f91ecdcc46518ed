// The XMP data model of a packet: every property of its top-level
// rdf:Descriptions as a small tree, read through the one XML parse
// (xml_parse.cpp) that the packet editor uses.
//
// A property is a node with its namespace URI, the prefix it was written
// with and its local name. Its value is text (also a URI given by
// rdf:resource), an array (rdf:Bag, rdf:Seq, rdf:Alt) whose items are the
// node's children, or a structure (rdf:parseType="Resource", a nested
// rdf:Description, or a property element with property attributes) whose
// fields are the node's children. A value given in the rdf:value form keeps
// the other fields of its description as qualifiers: children flagged
// `qualifier`. Every node carries the xml:lang in effect at it, its own or
// inherited.
//
// Beside the properties, the tree keeps what a reader checks of the packet
// itself: whether it has an rdf:RDF element, the rdf:about of each
// top-level description, and the pseudo-attributes of its header, the
// "<?xpacket begin=... id=...?>" before the root element.
//
// The tree is built in one linear pass over the filed elements, with no
// recursion; nodes nested deeper than XMP_TREE_DEPTH are left out and the
// tree says so (`cut`). Its texts are views into the packet or into the
// tree's own storage: the tree is valid while the packet text it was read
// from lives, and moving the tree keeps them valid.
#pragma once

#include "frame/frame.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kind of a node's value.
enum class xmp_kind : uint8_t { text, uri, bag, seq, alt, structure };

// The deepest nesting of properties, items and fields the tree keeps (a
// top-level property is at depth 1).
constexpr int XMP_TREE_DEPTH = 64;

// One property, array item, structure field or qualifier.
struct xmp_node {
    std::string_view ns = {};     // namespace URI; "" for an array item
    std::string_view prefix = {}; // as written; "" for an item or the default namespace
    std::string_view local = {};  // local name; "" for an array item
    std::string_view value = {};  // text and uri: the value as a reader sees it
    std::string_view lang = {};   // the xml:lang in effect, "" for none
    xmp_kind kind = xmp_kind::text;
    bool qualifier = false; // a qualifier of its parent's value
    int32_t parent = -1;    // -1 for a top-level property
    int32_t first_child = -1;
    int32_t next = -1; // the next sibling (the next top-level property)
};

// The properties of one packet.
struct xmp_tree {
    std::vector<xmp_node> nodes;        // children after their parent
    int32_t first = -1;                 // the first top-level property
    bool cut = false;                   // something lay deeper than XMP_TREE_DEPTH
    std::string_view toolkit = {};      // x:xmptk of x:xmpmeta, as written
    std::string_view about = {};        // the first rdf:about of a top-level description
    std::deque<std::string> texts = {}; // decoded values the views point into
    bool has_rdf = false;               // an rdf:RDF element holds the descriptions
    // The rdf:about of each top-level description that has one, in order,
    // decoded.
    std::vector<std::string_view> abouts = {};
    // The header's pseudo-attributes (name, value as written) in order, up
    // to the first that does not read as name="value" or name='value'; empty
    // without a header.
    std::vector<std::pair<std::string_view, std::string_view>> header = {};
};

// Reads packet into t. False with why set (t then empty) when the packet
// does not parse: not UTF-8, not well-formed, a DOCTYPE, an entity other
// than the predefined ones (the editor refuses the same packets).
[[nodiscard]] bool xmp_parse_tree(std::string_view packet, xmp_tree& t, std::string& why);

// The children of node (items, fields and qualifiers) in order.
[[nodiscard]] std::vector<int32_t> xmp_children(const xmp_tree& t, int32_t node);

// The first top-level property with that namespace URI and local name, -1.
[[nodiscard]] int32_t xmp_find_property(const xmp_tree& t, std::string_view ns,
                                        std::string_view local);

// True when lang is "x-default", in any case.
[[nodiscard]] bool xmp_is_default_lang(std::string_view lang);

// The item of the language alternative alt that readers show: the one whose
// xml:lang is x-default (in any case), else the first; -1 when it has none.
[[nodiscard]] int32_t xmp_default_item(const xmp_tree& t, int32_t alt);

// The node's value as one text, the way the flat XMP report gives it: text
// and uri as they are; a bag's or sequence's text items joined with commas;
// a language alternative's default item. "" for a structure or an array
// without text items.
[[nodiscard]] std::string xmp_flat_value(const xmp_tree& t, int32_t node);

// The prefix conventionally bound to a namespace URI ("dc" for Dublin
// Core, "xmp", "pdf", "pdfaid", ...), "" for a namespace it does not know.
[[nodiscard]] std::string_view xmp_usual_prefix(std::string_view ns);

// The name of a kind as the full report writes it: "text", "uri", "bag",
// "seq", "alt" or "struct".
[[nodiscard]] const char* xmp_kind_name(xmp_kind k);

// Appends the top-level properties as a JSON array, each node an object
// with every member always present, in this order:
//   {"ns":URI,"prefix":P,"name":LOCAL,"kind":"text|uri|bag|seq|alt|struct",
//    "lang":L,"value":V,"children":[node...],"qualifiers":[node...]}
// An array item has "" for ns, prefix and name; "value" is "" for arrays
// and structures; "children" holds an array's items or a structure's
// fields.
void xmp_tree_json(const xmp_tree& t, buf& out);
