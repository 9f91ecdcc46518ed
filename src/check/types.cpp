// What the check reads of the XMP tree: the items and fields of its nodes,
// the value types of the XMP specification and of the extension schemas a
// packet declares, and the type a value shows.
#include "check/check.h"
#include "syntax/syntax.h"
#include "xmp/xmp.h"

// The node at index i of the tree (an index the tree gave).
const xmp_node&
node_at(const xmp_tree& t, int32_t i)
{
    return t.nodes[static_cast<size_t>(i)];
}

// True for a node whose value is one text: text, or a URI.
bool
is_simple(const xmp_node& n)
{
    return n.kind == xmp_kind::text || n.kind == xmp_kind::uri;
}

// The items of an array or the fields of a structure at node, in order:
// its children but its qualifiers.
std::vector<int32_t>
members(const xmp_tree& t, int32_t node)
{
    std::vector<int32_t> out;
    for (int32_t c : xmp_children(t, node)) {
        if (!node_at(t, c).qualifier) {
            out.push_back(c);
        }
    }
    return out;
}

// The top-level properties, in order.
std::vector<int32_t>
properties(const xmp_tree& t)
{
    std::vector<int32_t> out;
    for (int32_t p = t.first; p >= 0; p = node_at(t, p).next) {
        out.push_back(p);
    }
    return out;
}

// The field ns:local of the structure at s, or -1.
int32_t
find_field(const xmp_tree& t, int32_t s, std::string_view ns, std::string_view local)
{
    for (int32_t f : members(t, s)) {
        if (node_at(t, f).ns == ns && node_at(t, f).local == local) {
            return f;
        }
    }
    return -1;
}

// prefix:local of a node, local alone without a prefix.
std::string
qualified_name(const xmp_node& n)
{
    std::string out(n.prefix);
    return (out.empty() ? out : out.append(":")).append(n.local);
}

// s without the XML white space around it.
std::string_view
trimmed(std::string_view s)
{
    while (!s.empty() && is_xml_blank(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_xml_blank(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

namespace {

// The simple types and how a value of each is written; nullptr for a type
// that is not simple.
bool
simple_value_ok(std::string_view type, std::string_view v, bool& known)
{
    known = true;
    v = trimmed(v);
    auto all_digits = [](std::string_view t) {
        if (t.empty()) {
            return false;
        }
        for (char c : t) {
            if (!is_digit(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        return true;
    };
    auto sign_off = [](std::string_view t) {
        return !t.empty() && (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
    };
    if (type == "Integer") {
        return all_digits(sign_off(v));
    }
    if (type == "Real") {
        std::string_view t = sign_off(v);
        size_t dot = t.find('.');
        if (dot == std::string_view::npos) {
            return all_digits(t);
        }
        return (dot == 0 || all_digits(t.substr(0, dot))) &&
               (dot + 1 == t.size() || all_digits(t.substr(dot + 1))) && t.size() > 1;
    }
    if (type == "Boolean") {
        return v == "True" || v == "False";
    }
    if (type == "Date") {
        return read_date(v, date_form::xmp).has_value();
    }
    if (type == "Rational") {
        size_t slash = v.find('/');
        return slash != std::string_view::npos && all_digits(sign_off(v.substr(0, slash))) &&
               all_digits(v.substr(slash + 1));
    }
    static constexpr std::string_view TEXTS[] = {
        "Text",  "AgentName", "ProperName", "MIMEType", "Locale",       "RenditionClass",
        "XPath", "GUID",      "URI",        "URL",      "GPSCoordinate"};
    for (std::string_view t : TEXTS) {
        if (type == t) {
            return true;
        }
    }
    known = false;
    return true;
}

// The structured types of the XMP specification and of PDF/A's schemas.
bool
is_struct_type(std::string_view type)
{
    static constexpr std::string_view STRUCTS[] = {
        "ResourceRef", "ResourceEvent", "Version",        "Thumbnail", "Dimensions", "Flash",
        "OECF",        "CFAPattern",    "DeviceSettings", "Job",       "Font",       "Colorant",
        "Schema",      "Property",      "ValueType",      "Field"};
    for (std::string_view t : STRUCTS) {
        if (type == t) {
            return true;
        }
    }
    return false;
}

// True when type names a type of the specification, or one declared.
bool
known_type(std::string_view type, const declarations& decl)
{
    for (std::string_view choice : {"Closed Choice of ", "Open Choice of "}) {
        if (type.starts_with(choice)) {
            type.remove_prefix(choice.size());
        }
    }
    if (type == "Lang Alt") {
        return true;
    }
    for (std::string_view array : {"Bag ", "Seq ", "Alt "}) {
        if (type.starts_with(array)) {
            type.remove_prefix(array.size());
        }
    }
    bool known = false;
    (void)simple_value_ok(type, "", known);
    if (known || is_struct_type(type)) {
        return true;
    }
    for (const std::string& t : decl.types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// The text of the simple field ns:local of the structure at s; nullopt
// when absent.
std::optional<std::string>
field_text(const xmp_tree& t, int32_t s, std::string_view ns, std::string_view local)
{
    int32_t n = find_field(t, s, ns, local);
    if (n < 0 || !is_simple(node_at(t, n))) {
        return std::nullopt;
    }
    return std::string(node_at(t, n).value);
}

// The required fields of one description of an extension schema; each
// missing one is a finding naming the schema's namespace.
void
require_fields(const xmp_tree& t, int32_t s, std::string_view ns,
               std::initializer_list<std::string_view> locals, std::string_view prefix,
               const std::string& owner, std::vector<check_finding>* found)
{
    for (std::string_view local : locals) {
        if (!field_text(t, s, ns, local) && found) {
            found->push_back({.rule = R_EXTENSION_FIELD_MISSING,
                              .xmp_property = std::string(prefix) + ":" + std::string(local),
                              .found = owner});
        }
    }
}

} // namespace

// True when the node at p has a value of the given type (an unknown type
// takes any value).
bool
value_has_type(const xmp_tree& t, int32_t p, std::string_view type, const declarations& decl)
{
    const xmp_node& n = node_at(t, p);
    for (std::string_view choice : {"Closed Choice of ", "Open Choice of "}) {
        if (type.starts_with(choice)) {
            type.remove_prefix(choice.size());
        }
    }
    if (type == "Lang Alt") {
        if (n.kind != xmp_kind::alt) {
            return false;
        }
        for (int32_t k : members(t, p)) {
            if (!is_simple(node_at(t, k)) || node_at(t, k).lang.empty()) {
                return false;
            }
        }
        return true;
    }
    static constexpr std::pair<std::string_view, xmp_kind> ARRAYS[] = {
        {"Bag ", xmp_kind::bag}, {"Seq ", xmp_kind::seq}, {"Alt ", xmp_kind::alt}};
    for (const auto& [word, kind] : ARRAYS) {
        if (type.starts_with(word)) {
            if (n.kind != kind) {
                return false;
            }
            // An array of arrays is no XMP type: its items are taken whole.
            for (int32_t k : members(t, p)) {
                if (!value_has_type(t, k, type.substr(word.size()), decl)) {
                    return false;
                }
            }
            return true;
        }
    }
    bool known = false;
    bool ok = simple_value_ok(type, n.value, known);
    if (known) {
        return is_simple(n) && ok;
    }
    if (is_struct_type(type)) {
        return n.kind == xmp_kind::structure;
    }
    for (const std::string& d : decl.types) {
        if (d == type) {
            return n.kind == xmp_kind::structure;
        }
    }
    return true;
}

// Reads the extension schemas of the packet, with findings for the fields
// they lack.
declarations
read_extensions(const xmp_tree& t, std::vector<check_finding>* found)
{
    declarations decl;
    int32_t list = xmp_find_property(t, PDFA_EXTENSION_NS, "schemas");
    if (list < 0) {
        return decl;
    }
    for (int32_t schema : members(t, list)) {
        std::string uri = field_text(t, schema, PDFA_SCHEMA_NS, "namespaceURI").value_or("");
        require_fields(t, schema, PDFA_SCHEMA_NS, {"schema", "namespaceURI", "prefix"},
                       "pdfaSchema", uri, found);
        if (int32_t types = find_field(t, schema, PDFA_SCHEMA_NS, "valueType"); types >= 0) {
            for (int32_t vt : members(t, types)) {
                require_fields(t, vt, PDFA_TYPE_NS,
                               {"type", "namespaceURI", "prefix", "description"}, "pdfaType", uri,
                               found);
                if (std::optional<std::string> name = field_text(t, vt, PDFA_TYPE_NS, "type")) {
                    decl.types.push_back(*name);
                }
                if (int32_t fields = find_field(t, vt, PDFA_TYPE_NS, "field"); fields >= 0) {
                    for (int32_t fl : members(t, fields)) {
                        require_fields(t, fl, PDFA_FIELD_NS, {"name", "valueType", "description"},
                                       "pdfaField", uri, found);
                    }
                }
            }
        }
        if (int32_t props = find_field(t, schema, PDFA_SCHEMA_NS, "property"); props >= 0) {
            for (int32_t prop : members(t, props)) {
                require_fields(t, prop, PDFA_PROPERTY_NS,
                               {"name", "valueType", "category", "description"}, "pdfaProperty",
                               uri, found);
                std::optional<std::string> name = field_text(t, prop, PDFA_PROPERTY_NS, "name");
                std::optional<std::string> type =
                    field_text(t, prop, PDFA_PROPERTY_NS, "valueType");
                if (name && type) {
                    decl.props.emplace_back(uri, std::string(trimmed(*name)),
                                            std::string(trimmed(*type)));
                }
            }
        }
    }
    for (const auto& [uri, name, type] : decl.props) {
        if (!known_type(type, decl) && found) {
            found->push_back(
                {.rule = R_EXTENSION_TYPE_UNKNOWN, .xmp_property = name, .found = type});
        }
    }
    return decl;
}

std::string_view
declared_type(const xmp_node& n, const declarations& decl)
{
    if (const schema_property* sp = find_predefined(n.ns, n.local)) {
        return sp->type;
    }
    for (const auto& [uri, name, type] : decl.props) {
        if (uri == n.ns && name == n.local) {
            return type;
        }
    }
    return {};
}

namespace {

// The type a simple value shows: Boolean, Integer, Real or Date when it is
// written as one, else Text.
std::string
simple_shown(std::string_view v)
{
    for (const char* type : {"Boolean", "Integer", "Real", "Date"}) {
        bool known = false;
        if (simple_value_ok(type, v, known) && !trimmed(v).empty()) {
            return type;
        }
    }
    return "Text";
}

} // namespace

std::string
shown_type(const xmp_tree& t, int32_t p)
{
    const xmp_node& n = node_at(t, p);
    switch (n.kind) {
    case xmp_kind::uri: return "URI";
    case xmp_kind::text: return simple_shown(n.value);
    case xmp_kind::structure: return "";
    default: break;
    }
    std::vector<int32_t> items = members(t, p);
    bool langs = n.kind == xmp_kind::alt && !items.empty();
    std::string common;
    for (int32_t k : items) {
        const xmp_node& item = node_at(t, k);
        if (!is_simple(item)) {
            return "";
        }
        langs = langs && !item.lang.empty();
        std::string type = item.kind == xmp_kind::uri ? "URI" : simple_shown(item.value);
        common = common.empty() || common == type ? type : "Text";
    }
    if (langs) {
        return "Lang Alt";
    }
    const char* word = n.kind == xmp_kind::bag ? "Bag " : n.kind == xmp_kind::seq ? "Seq " : "Alt ";
    return word + (common.empty() ? std::string("Text") : common);
}
