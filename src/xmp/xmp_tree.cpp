// The XMP tree of a packet: one pass over the elements the XML parse filed,
// in document order, each element's part (a property, an array, an item, a
// structure, a field) known from its parent's.
#include "xmp/xmp_tree.h"

#include "syntax/syntax.h"
#include "xmp/xml_parse.h"
#include "xmp/xmp.h"

#include <utility>

namespace {

constexpr std::string_view XMP_META_NS = "adobe:ns:meta/";

// What a filed element is to the tree.
enum role : uint8_t {
    ROLE_NONE,      // not part of any property
    ROLE_DESC,      // a top-level rdf:Description: its children are properties
    ROLE_STRUCT,    // its children are fields of its node
    ROLE_CONTAINER, // an rdf:Bag, rdf:Seq or rdf:Alt: its rdf:li are items of its node
    ROLE_WRAP,      // a property whose first child gives its value
    ROLE_LEAF,      // a property with no element in it
};

struct builder {
    xmp_tree& t;
    const xml_doc& x;
    std::vector<uint8_t> role = {};          // by element
    std::vector<int32_t> node_of = {};       // by element: the node its content belongs to
    std::vector<std::string_view> lang = {}; // by element: the xml:lang in effect
    std::vector<int32_t> last_child = {};    // by node
    std::vector<int32_t> depth = {};         // by node
    std::vector<std::pair<int32_t, int32_t>> values = {}; // (structure, its rdf:value field)
    int32_t last_top = -1;
};

// True for the RDF attributes that say how to read a node, not what it holds.
bool
is_rdf_syntax(const xml_doc& x, const xml_attr& a)
{
    constexpr std::string_view SYNTAX[] = {"about",     "ID",        "nodeID",
                                           "parseType", "resource",  "datatype",
                                           "bagID",     "aboutEach", "aboutEachPrefix"};
    if (x.uris[a.ns] != RDF_NS) {
        return false;
    }
    for (std::string_view n : SYNTAX) {
        if (a.local == n) {
            return true;
        }
    }
    return false;
}

// True when the attribute is a property (or field) of its element: in a
// namespace, not a declaration, not xml: and not RDF syntax.
bool
is_property_attr(const xml_doc& x, const xml_attr& a)
{
    bool decl = a.prefix == "xmlns" || (a.prefix.empty() && a.local == "xmlns");
    return !decl && a.ns != NO_NS && a.ns != XML_NS_ID && !is_rdf_syntax(x, a);
}

// The raw value of an RDF syntax attribute of e, or nullopt-like {false, ""}.
bool
rdf_attr(const xml_doc& x, const xml_elem& e, std::string_view local, std::string_view& value)
{
    for (const xml_attr& a : attrs_of(x, e)) {
        if (a.local == local && x.uris[a.ns] == RDF_NS) {
            value = x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
            return true;
        }
    }
    return false;
}

// The text of s[from, to) as a reader sees it: a view into the packet when
// no byte of it reads differently, else a decoded copy the tree keeps.
std::string_view
text_of(builder& b, int64_t from, int64_t to, bool attr)
{
    std::string_view raw = b.x.s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    bool plain = true;
    for (char c : raw) {
        plain = plain && c != '&' && c != '<' && c != '\r' && !(attr && (c == '\t' || c == '\n'));
    }
    if (plain) {
        return raw;
    }
    b.t.texts.push_back(xml_text(b.x.s, from, to, attr));
    return b.t.texts.back();
}

// Appends n as the last child of parent (a top-level property for -1); its
// index, or -1 when it would lie deeper than the tree keeps.
int32_t
add_node(builder& b, int32_t parent, xmp_node n)
{
    int32_t d = parent < 0 ? 1 : b.depth[static_cast<size_t>(parent)] + 1;
    if (d > XMP_TREE_DEPTH) {
        b.t.cut = true;
        return -1;
    }
    auto idx = static_cast<int32_t>(b.t.nodes.size());
    n.parent = parent;
    b.t.nodes.push_back(n);
    b.last_child.push_back(-1);
    b.depth.push_back(d);
    int32_t& last = parent < 0 ? b.last_top : b.last_child[static_cast<size_t>(parent)];
    if (last < 0) {
        (parent < 0 ? b.t.first : b.t.nodes[static_cast<size_t>(parent)].first_child) = idx;
    } else {
        b.t.nodes[static_cast<size_t>(last)].next = idx;
    }
    last = idx;
    return idx;
}

// Notes a field named rdf:value: the structure takes its value.
void
note_value_field(builder& b, int32_t parent, int32_t field)
{
    const xmp_node& f = b.t.nodes[static_cast<size_t>(field)];
    if (parent >= 0 && f.ns == RDF_NS && f.local == "value") {
        b.values.emplace_back(parent, field);
    }
}

// Adds the property attributes of element j as fields (or top-level
// properties for parent -1) of parent.
void
add_attribute_fields(builder& b, size_t j, int32_t parent)
{
    const xml_elem& e = b.x.elems[j];
    for (const xml_attr& a : attrs_of(b.x, e)) {
        if (!is_property_attr(b.x, a)) {
            continue;
        }
        xmp_node n{.ns = b.x.uris[a.ns],
                   .prefix = a.prefix,
                   .local = a.local,
                   .value = text_of(b, a.value, a.value + a.value_len, true),
                   .lang = b.lang[j]};
        int32_t f = add_node(b, parent, n);
        if (f >= 0) {
            note_value_field(b, parent, f);
        }
    }
}

// Reads the property, item (item) or field element j under parent: its node
// and the role that tells what its children are.
void
read_property(builder& b, size_t j, int32_t parent, bool item)
{
    const xml_doc& x = b.x;
    const xml_elem& e = x.elems[j];
    xmp_node n{.lang = b.lang[j]};
    if (!item) {
        size_t colon = e.qname.find(':');
        n.ns = x.uris[e.ns];
        n.prefix = colon == std::string_view::npos ? std::string_view() : e.qname.substr(0, colon);
        n.local = e.local;
    }
    std::string_view parse_type;
    std::string_view resource;
    bool has_parse_type = rdf_attr(x, e, "parseType", parse_type);
    bool has_resource = rdf_attr(x, e, "resource", resource);
    bool has_fields = false;
    for (const xml_attr& a : attrs_of(x, e)) {
        has_fields = has_fields || is_property_attr(x, a);
    }
    uint8_t r = ROLE_LEAF;
    if (has_parse_type) {
        // Only parseType="Resource" is a form XMP gives a value in.
        if (parse_type != "Resource") {
            return;
        }
        n.kind = xmp_kind::structure;
        r = ROLE_STRUCT;
    } else if (e.has_child) {
        const xml_elem& c = x.elems[j + 1];
        bool rdf = x.uris[c.ns] == RDF_NS;
        n.kind = rdf && c.local == "Bag"   ? xmp_kind::bag
                 : rdf && c.local == "Seq" ? xmp_kind::seq
                 : rdf && c.local == "Alt" ? xmp_kind::alt
                                           : xmp_kind::structure;
        r = ROLE_WRAP;
    } else if (has_fields) {
        n.kind = xmp_kind::structure;
    } else if (has_resource) {
        n.kind = xmp_kind::uri;
        n.value = resource;
    } else if (e.close >= 0) {
        n.value = text_of(b, e.open_end, e.close, false);
    }
    int32_t idx = add_node(b, parent, n);
    if (idx < 0) {
        return;
    }
    note_value_field(b, parent, idx);
    b.role[j] = r;
    b.node_of[j] = idx;
    if (!has_parse_type && !e.has_child && has_fields) {
        add_attribute_fields(b, j, idx);
    }
}

// Reads element j from what its parent is.
void
read_element(builder& b, size_t j)
{
    const xml_doc& x = b.x;
    const xml_elem& e = x.elems[j];
    if (e.desc >= 0) {
        b.role[j] = ROLE_DESC;
        std::string_view about;
        if (rdf_attr(x, e, "about", about)) {
            b.t.about = b.t.about.empty() ? about : b.t.about;
            for (const xml_attr& a : attrs_of(x, e)) {
                if (a.local == "about" && x.uris[a.ns] == RDF_NS) {
                    b.t.abouts.push_back(text_of(b, a.value, a.value + a.value_len, true));
                }
            }
        }
        add_attribute_fields(b, j, -1);
        return;
    }
    if (x.uris[e.ns] == XMP_META_NS && (e.local == "xmpmeta" || e.local == "xapmeta")) {
        for (const xml_attr& a : attrs_of(x, e)) {
            if (x.uris[a.ns] == XMP_META_NS && (a.local == "xmptk" || a.local == "xaptk")) {
                b.t.toolkit =
                    x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
            }
        }
    }
    b.t.has_rdf = b.t.has_rdf || (x.uris[e.ns] == RDF_NS && e.local == "RDF");
    if (e.parent < 0) {
        return;
    }
    auto p = static_cast<size_t>(e.parent);
    int32_t owner = b.node_of[p];
    switch (b.role[p]) {
    case ROLE_DESC: read_property(b, j, -1, false); break;
    case ROLE_STRUCT: read_property(b, j, owner, false); break;
    case ROLE_CONTAINER:
        if (e.local == "li" && x.uris[e.ns] == RDF_NS) {
            read_property(b, j, owner, true);
        }
        break;
    case ROLE_WRAP:
        // The first child holds the value; any other is not RDF a reader takes.
        if (j == p + 1) {
            xmp_kind k = b.t.nodes[static_cast<size_t>(owner)].kind;
            b.role[j] = k == xmp_kind::structure ? ROLE_STRUCT : ROLE_CONTAINER;
            b.node_of[j] = owner;
            if (k == xmp_kind::structure) {
                add_attribute_fields(b, j, owner);
            }
        }
        break;
    default: break;
    }
}

// Gives each structure that has an rdf:value field that field's value; its
// other fields become qualifiers of it.
void
fold_values(builder& b)
{
    std::vector<xmp_node>& nodes = b.t.nodes;
    for (auto [s, v] : b.values) {
        xmp_node& st = nodes[static_cast<size_t>(s)];
        if (st.kind != xmp_kind::structure) {
            continue; // a second rdf:value: the first one gave the value
        }
        xmp_node& val = nodes[static_cast<size_t>(v)];
        st.kind = val.kind;
        st.value = val.value;
        st.lang = val.lang.empty() ? st.lang : val.lang;
        std::vector<int32_t> order;
        for (int32_t c = val.first_child; c >= 0; c = nodes[static_cast<size_t>(c)].next) {
            order.push_back(c);
        }
        size_t own = order.size();
        for (int32_t c = st.first_child; c >= 0; c = nodes[static_cast<size_t>(c)].next) {
            if (c != v) {
                order.push_back(c);
            }
        }
        st.first_child = order.empty() ? -1 : order[0];
        for (size_t k = 0; k < order.size(); k++) {
            xmp_node& c = nodes[static_cast<size_t>(order[k])];
            c.parent = s;
            c.qualifier = c.qualifier || k >= own;
            c.next = k + 1 < order.size() ? order[k + 1] : -1;
        }
        val.parent = s;
        val.first_child = -1;
        val.next = -1;
    }
}

// Reads the pseudo-attributes of the packet header whose "<?xpacket" is at
// pi: name="value" pairs separated by white space, up to the "?>".
void
read_header(std::string_view s, int64_t pi, xmp_tree& t)
{
    std::string_view h = s.substr(static_cast<size_t>(pi) + 9);
    h = h.substr(0, h.find("?>"));
    size_t p = 0;
    for (;;) {
        while (p < h.size() && is_xml_blank(static_cast<unsigned char>(h[p]))) {
            p++;
        }
        size_t name = p;
        while (p < h.size() && h[p] != '=' && !is_xml_blank(static_cast<unsigned char>(h[p]))) {
            p++;
        }
        size_t name_end = p;
        while (p < h.size() && is_xml_blank(static_cast<unsigned char>(h[p]))) {
            p++;
        }
        if (name_end == name || p + 1 >= h.size() || h[p] != '=') {
            return;
        }
        p++;
        while (p < h.size() && is_xml_blank(static_cast<unsigned char>(h[p]))) {
            p++;
        }
        char quote = p < h.size() ? h[p] : '\0';
        size_t close =
            quote == '"' || quote == '\'' ? h.find(quote, p + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            return;
        }
        t.header.emplace_back(h.substr(name, name_end - name), h.substr(p + 1, close - p - 1));
        p = close + 1;
    }
}

struct usual_prefix {
    std::string_view ns;
    std::string_view prefix;
};

constexpr usual_prefix USUAL[] = {
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://ns.adobe.com/xap/1.0/", "xmp"},
    {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
    {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM"},
    {"http://ns.adobe.com/xap/1.0/bj/", "xmpBJ"},
    {"http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg"},
    {"http://ns.adobe.com/xap/1.0/g/", "xmpG"},
    {"http://ns.adobe.com/xap/1.0/g/img/", "xmpGImg"},
    {"http://ns.adobe.com/xmp/Identifier/qual/1.0/", "xmpidq"},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM"},
    {"http://ns.adobe.com/xmp/note/", "xmpNote"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "stRef"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "stEvt"},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "stVer"},
    {"http://ns.adobe.com/xap/1.0/sType/Job#", "stJob"},
    {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "stDim"},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "stFnt"},
    {"http://ns.adobe.com/pdf/1.3/", "pdf"},
    {"http://ns.adobe.com/pdfx/1.3/", "pdfx"},
    {"http://www.npes.org/pdfx/ns/id/", "pdfxid"},
    {"http://www.aiim.org/pdfa/ns/id/", "pdfaid"},
    {"http://www.aiim.org/pdfua/ns/id/", "pdfuaid"},
    {"http://www.aiim.org/pdfa/ns/extension/", "pdfaExtension"},
    {"http://www.aiim.org/pdfa/ns/schema#", "pdfaSchema"},
    {"http://www.aiim.org/pdfa/ns/property#", "pdfaProperty"},
    {"http://www.aiim.org/pdfa/ns/type#", "pdfaType"},
    {"http://www.aiim.org/pdfa/ns/field#", "pdfaField"},
    {"http://ns.adobe.com/photoshop/1.0/", "photoshop"},
    {"http://ns.adobe.com/tiff/1.0/", "tiff"},
    {"http://ns.adobe.com/exif/1.0/", "exif"},
    {"http://ns.adobe.com/exif/1.0/aux/", "aux"},
    {"http://cipa.jp/exif/1.0/", "exifEX"},
    {"http://ns.adobe.com/camera-raw-settings/1.0/", "crs"},
    {"http://ns.adobe.com/illustrator/1.0/", "illustrator"},
    {"http://ns.adobe.com/lightroom/1.0/", "lr"},
    {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"},
    {"http://iptc.org/std/Iptc4xmpExt/2008-02-29/", "Iptc4xmpExt"},
    {"http://ns.useplus.org/ldf/xmp/1.0/", "plus"},
    {"http://prismstandard.org/namespaces/basic/2.0/", "prism"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"adobe:ns:meta/", "x"},
};

} // namespace

bool
xmp_parse_tree(std::string_view packet, xmp_tree& t, std::string& why)
{
    t = xmp_tree{};
    why.clear();
    xml_doc x{.s = packet};
    if (!parse_xml(x, why)) {
        return false;
    }
    size_t n = x.elems.size();
    builder b{.t = t, .x = x};
    b.role.assign(n, ROLE_NONE);
    b.node_of.assign(n, -1);
    b.lang.resize(n);
    for (size_t j = 0; j < n; j++) {
        const xml_elem& e = x.elems[j];
        b.lang[j] = e.parent >= 0 ? b.lang[static_cast<size_t>(e.parent)] : std::string_view();
        for (const xml_attr& a : attrs_of(x, e)) {
            if (a.ns == XML_NS_ID && a.local == "lang") {
                b.lang[j] =
                    packet.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
            }
        }
        read_element(b, j);
    }
    fold_values(b);
    if (x.begin_pi >= 0) {
        read_header(packet, x.begin_pi, t);
    }
    return true;
}

std::vector<int32_t>
xmp_children(const xmp_tree& t, int32_t node)
{
    std::vector<int32_t> out;
    if (node < 0 || static_cast<size_t>(node) >= t.nodes.size()) {
        return out;
    }
    for (int32_t c = t.nodes[static_cast<size_t>(node)].first_child; c >= 0;
         c = t.nodes[static_cast<size_t>(c)].next) {
        out.push_back(c);
    }
    return out;
}

int32_t
xmp_find_property(const xmp_tree& t, std::string_view ns, std::string_view local)
{
    for (int32_t p = t.first; p >= 0; p = t.nodes[static_cast<size_t>(p)].next) {
        const xmp_node& n = t.nodes[static_cast<size_t>(p)];
        if (n.ns == ns && n.local == local) {
            return p;
        }
    }
    return -1;
}

int32_t
xmp_default_item(const xmp_tree& t, int32_t alt)
{
    int32_t first = -1;
    for (int32_t c : xmp_children(t, alt)) {
        const xmp_node& n = t.nodes[static_cast<size_t>(c)];
        if (n.qualifier) {
            continue;
        }
        first = first < 0 ? c : first;
        if (xmp_is_default_lang(n.lang)) {
            return c;
        }
    }
    return first;
}

bool
xmp_is_default_lang(std::string_view lang)
{
    bool same = lang.size() == 9;
    for (size_t i = 0; same && i < 9; i++) {
        same = (static_cast<unsigned char>(lang[i]) | 0x20) == "x-default"[i];
    }
    return same;
}

std::string
xmp_flat_value(const xmp_tree& t, int32_t node)
{
    const xmp_node& n = t.nodes[static_cast<size_t>(node)];
    auto is_text = [&](int32_t c) {
        xmp_kind k = t.nodes[static_cast<size_t>(c)].kind;
        return k == xmp_kind::text || k == xmp_kind::uri;
    };
    switch (n.kind) {
    case xmp_kind::text:
    case xmp_kind::uri: return std::string(n.value);
    case xmp_kind::alt: {
        int32_t d = xmp_default_item(t, node);
        return d >= 0 && is_text(d) ? std::string(t.nodes[static_cast<size_t>(d)].value) : "";
    }
    case xmp_kind::bag:
    case xmp_kind::seq: {
        std::string out;
        for (int32_t c : xmp_children(t, node)) {
            const xmp_node& item = t.nodes[static_cast<size_t>(c)];
            if (!item.qualifier && is_text(c) && !item.value.empty()) {
                out.append(out.empty() ? "" : ",").append(item.value);
            }
        }
        return out;
    }
    case xmp_kind::structure: break;
    }
    return "";
}

std::string_view
xmp_usual_prefix(std::string_view ns)
{
    for (const usual_prefix& u : USUAL) {
        if (u.ns == ns) {
            return u.prefix;
        }
    }
    return {};
}

const char*
xmp_kind_name(xmp_kind k)
{
    switch (k) {
    case xmp_kind::text: return "text";
    case xmp_kind::uri: return "uri";
    case xmp_kind::bag: return "bag";
    case xmp_kind::seq: return "seq";
    case xmp_kind::alt: return "alt";
    case xmp_kind::structure: return "struct";
    }
    return "text";
}

namespace {

// Appends the members of node n up to the opening of "children".
void
open_node_json(const xmp_node& n, buf& out)
{
    buf_str(out, "{\"ns\":");
    json_str_append(out, n.ns);
    buf_str(out, ",\"prefix\":");
    json_str_append(out, n.prefix);
    buf_str(out, ",\"name\":");
    json_str_append(out, n.local);
    buf_str(out, ",\"kind\":\"");
    buf_str(out, xmp_kind_name(n.kind));
    buf_str(out, "\",\"lang\":");
    json_str_append(out, n.lang);
    buf_str(out, ",\"value\":");
    json_str_append(out, n.value);
    buf_str(out, ",\"children\":[");
}

} // namespace

void
xmp_tree_json(const xmp_tree& t, buf& out)
{
    // One frame per node being written: the next child to look at, and
    // whether the qualifiers are being written.
    struct frame {
        int32_t node;
        int32_t cur;
        bool quals;
        bool any;
    };
    auto at = [&](int32_t i) -> const xmp_node& { return t.nodes[static_cast<size_t>(i)]; };
    std::vector<frame> stack;
    buf_str(out, "[");
    for (int32_t p = t.first; p >= 0; p = at(p).next) {
        buf_str(out, p == t.first ? "" : ",");
        open_node_json(at(p), out);
        stack.push_back({p, at(p).first_child, false, false});
        while (!stack.empty()) {
            frame& f = stack.back();
            while (f.cur >= 0 && at(f.cur).qualifier != f.quals) {
                f.cur = at(f.cur).next;
            }
            if (f.cur >= 0) {
                int32_t c = f.cur;
                f.cur = at(c).next;
                buf_str(out, f.any ? "," : "");
                f.any = true;
                open_node_json(at(c), out);
                stack.push_back({c, at(c).first_child, false, false});
                continue;
            }
            if (!f.quals) {
                buf_str(out, "],\"qualifiers\":[");
                f = {f.node, at(f.node).first_child, true, false};
                continue;
            }
            buf_str(out, "]}");
            stack.pop_back();
        }
    }
    buf_str(out, "]");
}
