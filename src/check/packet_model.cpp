// The XMP data model of a packet, read from the elements the packet
// editor's XML pass files: properties, arrays and their items, structures
// and their fields, with their namespaces and languages.
#include "check/check.h"
#include "xmp/xml_parse.h"
#include "xmp/xmp.h"

namespace {

// Deep enough for an extension schema's property descriptions inside the
// schema list (x:xmpmeta, rdf:RDF, rdf:Description, the list, its bag, an
// item, its description, the property sequence, an item, its description,
// a field) with room for wrappers; the reading below recurses at most as
// deep as the elements are filed.
constexpr size_t TREE_DEPTH = 24;

struct tree_reader {
    const xml_doc& x;
    packet_model& t;
    std::vector<std::vector<int64_t>> kids; // filed children of each filed element
};

// The decoded value of attribute a.
std::string
attr_value(const xml_doc& x, const xml_attr& a)
{
    return xml_decode(x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len)));
}

bool
is_rdf(const xml_doc& x, uint32_t ns)
{
    return x.uris[ns] == RDF_NS;
}

// True for an attribute that is markup, not a property: namespace
// declarations, xml:*, and the rdf: syntax attributes.
bool
is_syntax_attr(const xml_doc& x, const xml_attr& a)
{
    return a.prefix == "xmlns" || (a.prefix.empty() && a.local == "xmlns") || a.ns == XML_NS_ID ||
           is_rdf(x, a.ns);
}

// The value of the attribute ns:local of element e, or nullptr.
const xml_attr*
find_attr(const xml_doc& x, const xml_elem& e, std::string_view ns, std::string_view local)
{
    for (size_t i = e.attr_first; i < e.attr_first + e.attr_count; i++) {
        const xml_attr& a = x.attrs[i];
        if (a.local == local && x.uris[a.ns] == ns) {
            return &a;
        }
    }
    return nullptr;
}

uint32_t
add_node(packet_model& t, xnode n)
{
    t.nodes.push_back(std::move(n));
    return static_cast<uint32_t>(t.nodes.size() - 1);
}

uint32_t read_node(tree_reader& r, int64_t elem);

// Adds to the structure s the fields of element e: its property attributes
// and its child elements.
void
add_fields(tree_reader& r, uint32_t s, int64_t elem)
{
    const xml_doc& x = r.x;
    const xml_elem& e = x.elems[static_cast<size_t>(elem)];
    for (size_t i = e.attr_first; i < e.attr_first + e.attr_count; i++) {
        const xml_attr& a = x.attrs[i];
        if (is_syntax_attr(x, a)) {
            continue;
        }
        uint32_t f = add_node(
            r.t,
            {.ns = x.uris[a.ns], .prefix = a.prefix, .local = a.local, .value = attr_value(x, a)});
        r.t.nodes[s].kids.push_back(f);
    }
    for (int64_t c : r.kids[static_cast<size_t>(elem)]) {
        uint32_t f = read_node(r, c);
        r.t.nodes[s].kids.push_back(f);
    }
}

// The node of the property, item or field element elem.
uint32_t
read_node(tree_reader& r, int64_t elem)
{
    const xml_doc& x = r.x;
    const xml_elem& e = x.elems[static_cast<size_t>(elem)];
    std::string_view prefix = e.qname.substr(0, e.qname.size() - e.local.size());
    if (!prefix.empty()) {
        prefix.remove_suffix(1);
    }
    xnode n{.ns = x.uris[e.ns], .prefix = prefix, .local = e.local};
    if (const xml_attr* lang = find_attr(x, e, XML_NS, "lang")) {
        n.lang = attr_value(x, *lang);
    }
    const std::vector<int64_t>& kids = r.kids[static_cast<size_t>(elem)];
    const xml_attr* resource = find_attr(x, e, RDF_NS, "resource");
    const xml_attr* parse_type = find_attr(x, e, RDF_NS, "parseType");
    bool fields = false;
    for (size_t i = e.attr_first; i < e.attr_first + e.attr_count; i++) {
        fields = fields || !is_syntax_attr(x, x.attrs[i]);
    }
    uint32_t self = add_node(r.t, std::move(n));
    xnode& me = r.t.nodes[self];
    if (resource) {
        me.value = attr_value(x, *resource);
        return self;
    }
    if (parse_type && attr_value(x, *parse_type) == "Resource") {
        me.kind = xkind::structure;
        add_fields(r, self, elem);
        return self;
    }
    if (kids.size() == 1) {
        int64_t c = kids[0];
        const xml_elem& ce = x.elems[static_cast<size_t>(c)];
        if (is_rdf(x, ce.ns) && (ce.local == "Bag" || ce.local == "Seq" || ce.local == "Alt")) {
            me.kind = ce.local == "Bag" ? xkind::bag : ce.local == "Seq" ? xkind::seq : xkind::alt;
            for (int64_t li : r.kids[static_cast<size_t>(c)]) {
                uint32_t item = read_node(r, li);
                r.t.nodes[self].kids.push_back(item);
            }
            return self;
        }
        if (is_rdf(x, ce.ns) && ce.local == "Description") {
            me.kind = xkind::structure;
            add_fields(r, self, c);
            return self;
        }
    }
    if (!kids.empty() || fields) {
        me.kind = xkind::structure;
        add_fields(r, self, elem);
        return self;
    }
    if (e.close >= 0) {
        me.value = xml_decode(
            x.s.substr(static_cast<size_t>(e.open_end), static_cast<size_t>(e.close - e.open_end)));
    }
    return self;
}

// A structure holding rdf:value is a simple value with qualifiers: the
// value stands for the property, the other fields are its qualifiers.
void
fold_values(packet_model& t)
{
    for (xnode& n : t.nodes) {
        if (n.kind != xkind::structure) {
            continue;
        }
        for (uint32_t f : n.kids) {
            const xnode& field = t.nodes[f];
            if (field.ns == RDF_NS && field.local == "value" && field.kind == xkind::simple) {
                n.kind = xkind::simple;
                n.value = field.value;
                n.kids.clear();
                break;
            }
        }
    }
}

} // namespace

bool
read_packet_model(std::string_view packet, packet_model& t, std::string& why)
{
    xml_doc x{.s = packet, .filed_depth = TREE_DEPTH};
    if (!parse_xml(x, why)) {
        return false;
    }
    tree_reader r{.x = x, .t = t, .kids = {}};
    r.kids.resize(x.elems.size());
    for (size_t i = 0; i < x.elems.size(); i++) {
        if (x.elems[i].parent >= 0) {
            r.kids[static_cast<size_t>(x.elems[i].parent)].push_back(static_cast<int64_t>(i));
        }
    }
    bool rdf = false;
    for (size_t i = 0; i < x.elems.size() && !rdf; i++) {
        rdf = is_named(x, static_cast<int64_t>(i), RDF_NS, "RDF");
    }
    if (!rdf) {
        why = "it has no rdf:RDF element";
        return false;
    }
    for (int64_t desc : x.descs) {
        const xml_elem& e = x.elems[static_cast<size_t>(desc)];
        if (const xml_attr* about = find_attr(x, e, RDF_NS, "about")) {
            t.abouts.push_back(attr_value(x, *about));
        } else {
            t.about_missing = true;
        }
        for (size_t i = e.attr_first; i < e.attr_first + e.attr_count; i++) {
            const xml_attr& a = x.attrs[i];
            if (!is_syntax_attr(x, a)) {
                t.props.push_back(add_node(t, {.ns = x.uris[a.ns],
                                               .prefix = a.prefix,
                                               .local = a.local,
                                               .value = attr_value(x, a)}));
            }
        }
        for (int64_t c : r.kids[static_cast<size_t>(desc)]) {
            t.props.push_back(read_node(r, c));
        }
    }
    fold_values(t);
    return true;
}

std::optional<std::string>
lang_alt_default(const packet_model& t, const xnode& n)
{
    if (n.kind != xkind::alt) {
        return std::nullopt;
    }
    for (uint32_t k : n.kids) {
        if (t.nodes[k].lang == "x-default") {
            return t.nodes[k].value;
        }
    }
    if (n.kids.size() == 1) {
        return t.nodes[n.kids[0]].value;
    }
    return std::nullopt;
}

std::string
qualified_name(const xnode& n)
{
    if (n.prefix.empty()) {
        return std::string(n.local);
    }
    return std::string(n.prefix) + ":" + std::string(n.local);
}
