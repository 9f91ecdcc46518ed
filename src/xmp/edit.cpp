// The packet editor: splices that change only the bytes of the properties
// it sets, made on the elements the parse (xml_parse.cpp) filed.
#include "syntax/syntax.h"
#include "xmp/xml_parse.h"
#include "xmp/xmp.h"
#include "xmp/xmp_tree.h"

#include <algorithm>
#include <unordered_map>

namespace {

// One change of bytes: len bytes at `at` replaced by text.
struct splice {
    int64_t at;
    int64_t len;
    std::string text;
};

// The state of one edit.
struct editor {
    const xml_doc& x;
    std::string& why;
    std::vector<splice> splices = {};
    std::vector<const xmp_change*> missing = {}; // to add to the first description
};

// value escaped for element content, or (attr) for an attribute value in
// either quote. TAB, LF and CR in an attribute, and CR in content, go as
// references: a reader would turn them into spaces or drop the CR.
std::string
escape_value(std::string_view v, bool attr)
{
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attr ? "&quot;" : "\""; break;
        case '\'': out += attr ? "&apos;" : "'"; break;
        case '\t': out += attr ? "&#9;" : "\t"; break;
        case '\n': out += attr ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The change's name as the messages give it, such as "dc:title".
std::string
change_name(const xmp_change& c)
{
    return std::string(c.prefix).append(":").append(c.local);
}

// Sets the text of the element elem to value. False with why set when it
// holds elements or has attributes other than xml:lang and namespace
// declarations (rdf:resource, rdf:parseType...).
bool
set_element_text(editor& ed, int64_t elem, std::string_view value, const xmp_change& c)
{
    const xml_elem& e = ed.x.elems[static_cast<size_t>(elem)];
    bool plain = !e.has_child;
    for (const xml_attr& a : attrs_of(ed.x, e)) {
        bool decl = a.prefix == "xmlns" || (a.prefix.empty() && a.local == "xmlns");
        plain = plain && (decl || (a.ns == XML_NS_ID && a.local == "lang"));
    }
    if (!plain) {
        ed.why = change_name(c) + " is not simple text";
        return false;
    }
    std::string text = escape_value(value, false);
    if (e.close < 0) {
        // "<name/>" becomes "<name>text</name>".
        std::string full = ">" + text + "</" + std::string(e.qname) + ">";
        ed.splices.push_back({e.open_end - 2, 2, std::move(full)});
    } else {
        ed.splices.push_back({e.open_end, e.close - e.open_end, std::move(text)});
    }
    return true;
}

// The filed children of elem, in order.
std::vector<int64_t>
children_of(const xml_doc& x, int64_t elem)
{
    std::vector<int64_t> out;
    int64_t end = x.elems[static_cast<size_t>(elem)].end();
    for (auto j = static_cast<size_t>(elem) + 1; j < x.elems.size() && x.elems[j].open < end; j++) {
        if (x.elems[j].parent == elem) {
            out.push_back(static_cast<int64_t>(j));
        }
    }
    return out;
}

// The prefix with colon under which elem names its element, such as "rdf:".
std::string
prefix_of(const xml_elem& e)
{
    size_t colon = e.qname.find(':');
    return colon == std::string_view::npos ? std::string()
                                           : std::string(e.qname.substr(0, colon + 1));
}

// The container of the property elem (rdf:Alt or rdf:Seq as `kind`) and
// its items, all rdf:li; -1 with why set when the property is another form.
int64_t
find_container(editor& ed, int64_t elem, std::string_view kind, const xmp_change& c,
               std::vector<int64_t>& items)
{
    const xml_elem& e = ed.x.elems[static_cast<size_t>(elem)];
    std::vector<int64_t> kids = children_of(ed.x, elem);
    if (e.has_text || kids.size() != 1 || !is_named(ed.x, kids[0], RDF_NS, kind)) {
        ed.why = change_name(c) + " is not an rdf:" + std::string(kind);
        return -1;
    }
    items = children_of(ed.x, kids[0]);
    const xml_elem& box = ed.x.elems[static_cast<size_t>(kids[0])];
    bool ok = !box.has_text;
    for (int64_t i : items) {
        ok = ok && is_named(ed.x, i, RDF_NS, "li");
    }
    if (!ok) {
        ed.why = change_name(c) + " holds an item that is not an rdf:li";
        return -1;
    }
    return kids[0];
}

// Adds item (a whole rdf:li element) as the first item of the container box.
void
insert_item(editor& ed, int64_t box, const std::string& item)
{
    const xml_elem& b = ed.x.elems[static_cast<size_t>(box)];
    if (b.close < 0) {
        ed.splices.push_back({b.open_end - 2, 2, ">" + item + "</" + std::string(b.qname) + ">"});
    } else {
        ed.splices.push_back({b.open_end, 0, item});
    }
}

// True when the item elem has xml:lang="x-default" (in any case), its own
// or inherited from the container or the property around it.
bool
is_default_item(const xml_doc& x, int64_t elem)
{
    return xmp_is_default_lang(xml_lang_of(x, elem));
}

// Sets the property element elem to the change's value in the change's
// form. False with why set when it is another form.
bool
set_property(editor& ed, int64_t elem, const xmp_change& c)
{
    if (c.form == xmp_form::text) {
        return set_element_text(ed, elem, c.value, c);
    }
    bool alt = c.form == xmp_form::alt;
    std::vector<int64_t> items;
    int64_t box = find_container(ed, elem, alt ? "Alt" : "Seq", c, items);
    if (box < 0) {
        return false;
    }
    std::string r = prefix_of(ed.x.elems[static_cast<size_t>(box)]);
    std::string text = escape_value(c.value, false);
    if (alt) {
        for (int64_t i : items) {
            if (is_default_item(ed.x, i)) {
                return set_element_text(ed, i, c.value, c);
            }
        }
        insert_item(ed, box, "<" + r + "li xml:lang=\"x-default\">" + text + "</" + r + "li>");
        return true;
    }
    if (items.empty()) {
        insert_item(ed, box, "<" + r + "li>" + text + "</" + r + "li>");
        return true;
    }
    // One item holds the whole text: the others go.
    if (!set_element_text(ed, items[0], c.value, c)) {
        return false;
    }
    int64_t from = ed.x.elems[static_cast<size_t>(items[0])].end();
    int64_t to = ed.x.elems[static_cast<size_t>(items.back())].end();
    if (to > from) {
        ed.splices.push_back({from, to - from, ""});
    }
    return true;
}

// Sets every occurrence of the change's property in the top-level
// descriptions, in attribute and element form; a property found nowhere
// goes to ed.missing. False with why set.
bool
apply_change(editor& ed, const xmp_change& c)
{
    const xml_doc& x = ed.x;
    bool found = false;
    for (size_t k = 0; k < x.descs.size(); k++) {
        const xml_elem& d = x.elems[static_cast<size_t>(x.descs[k])];
        for (const xml_attr& a : attrs_of(x, d)) {
            if (a.local != c.local || x.uris[a.ns] != c.ns) {
                continue;
            }
            if (c.form != xmp_form::text) {
                ed.why =
                    change_name(c) + " is not an rdf:" + (c.form == xmp_form::alt ? "Alt" : "Seq");
                return false;
            }
            ed.splices.push_back({a.value, a.value_len, escape_value(c.value, true)});
            found = true;
        }
        for (int64_t child : x.desc_children[k]) {
            if (is_named(x, child, c.ns, c.local)) {
                if (!set_property(ed, child, c)) {
                    return false;
                }
                found = true;
            }
        }
    }
    if (!found) {
        ed.missing.push_back(&c);
    }
    return true;
}

// The whole element of a new property under prefix p ("dc:"), with the RDF
// prefix r ("rdf:").
std::string
new_property(const xmp_change& c, const std::string& p, const std::string& r)
{
    std::string name = p + std::string(c.local);
    std::string text = escape_value(c.value, false);
    std::string inner;
    if (c.form == xmp_form::alt) {
        inner = "<" + r + "Alt><" + r + "li xml:lang=\"x-default\">" + text + "</" + r + "li></" +
                r + "Alt>";
    } else if (c.form == xmp_form::seq) {
        inner = "<" + r + "Seq><" + r + "li>" + text + "</" + r + "li></" + r + "Seq>";
    } else {
        inner = text;
    }
    return "<" + name + ">" + inner + "</" + name + ">";
}

// The prefix with colon for the namespace ns at the first description: one
// in scope there, else a new one (the change's own prefix, or that with a
// number when taken), declared through decls.
std::string
prefix_for(const editor& ed, const xmp_change& c,
           std::unordered_map<std::string_view, std::string>& fresh, std::string& decls)
{
    for (const auto& [prefix, ns] : ed.x.desc_scope) {
        if (!prefix.empty() && ed.x.uris[ns] == c.ns) {
            return std::string(prefix) + ":";
        }
    }
    if (auto it = fresh.find(c.ns); it != fresh.end()) {
        return it->second + ":";
    }
    std::string p(c.prefix);
    auto taken = [&](const std::string& q) {
        bool used = ed.x.prefixes.contains(q);
        for (const auto& [ns, other] : fresh) {
            used = used || other == q;
        }
        return used;
    };
    for (int n = 1; taken(p); n++) {
        p = std::string(c.prefix) + std::to_string(n);
    }
    fresh[c.ns] = p;
    decls += " xmlns:" + p + "=\"" + std::string(c.ns) + "\"";
    return p + ":";
}

// The white space in front of the first child of the description d, else
// in front of its end tag: what a new property is indented with.
std::string_view
indent_in(const xml_doc& x, size_t k)
{
    const xml_elem& d = x.elems[static_cast<size_t>(x.descs[k])];
    int64_t at = x.desc_children[k].empty()
                     ? d.close
                     : x.elems[static_cast<size_t>(x.desc_children[k][0])].open;
    int64_t from = at;
    while (from > d.open_end && is_xml_blank(byte_at(x.s, from - 1))) {
        from--;
    }
    return x.s.substr(static_cast<size_t>(from), static_cast<size_t>(at - from));
}

// Adds the missing properties to the first top-level description, with the
// namespace declarations they need. False with why set when there is none.
bool
add_missing(editor& ed)
{
    if (ed.missing.empty()) {
        return true;
    }
    const xml_doc& x = ed.x;
    if (x.descs.empty()) {
        ed.why = "it has no rdf:Description";
        return false;
    }
    const xml_elem& d = x.elems[static_cast<size_t>(x.descs[0])];
    std::string r = prefix_of(d);
    std::unordered_map<std::string_view, std::string> fresh;
    std::string decls;
    std::string props;
    std::string_view indent = d.close >= 0 ? indent_in(x, 0) : std::string_view();
    for (const xmp_change* c : ed.missing) {
        std::string p = prefix_for(ed, *c, fresh, decls);
        props.append(indent).append(new_property(*c, p, r));
    }
    if (d.close < 0) {
        ed.splices.push_back(
            {d.open_end - 2, 2, decls + ">" + props + "</" + std::string(d.qname) + ">"});
        return true;
    }
    if (!decls.empty()) {
        ed.splices.push_back({d.open_end - 1, 0, decls});
    }
    int64_t at = d.close;
    while (at > d.open_end && is_xml_blank(byte_at(x.s, at - 1))) {
        at--;
    }
    ed.splices.push_back({at, 0, props});
    return true;
}

// Lets the white space before the closing "<?xpacket end=" take up the
// change in length: growth that fits comes out of it, shrinkage goes into
// it as spaces, in front of its last line break. Growth past it keeps it.
void
fit_padding(editor& ed)
{
    const xml_doc& x = ed.x;
    if (x.end_pi < 0) {
        return;
    }
    int64_t delta = 0;
    for (const splice& sp : ed.splices) {
        delta += ssize(sp.text) - sp.len;
    }
    int64_t from = x.end_pi;
    while (from > x.root_end && is_xml_blank(byte_at(x.s, from - 1))) {
        from--;
    }
    int64_t pad = x.end_pi - from;
    int64_t at = pad > 0 && byte_at(x.s, x.end_pi - 1) == '\n' ? x.end_pi - 1 : x.end_pi;
    if (delta < 0) {
        ed.splices.push_back({at, 0, std::string(static_cast<size_t>(-delta), ' ')});
    } else if (delta > 0 && delta <= at - from) {
        ed.splices.push_back({at - delta, delta, ""});
    } else if (delta > 0 && delta <= pad) {
        ed.splices.push_back({x.end_pi - delta, delta, ""});
    }
}

// s with the splices made (they do not overlap; equal positions keep their order).
std::string
apply_splices(std::string_view s, std::vector<splice>& splices)
{
    std::stable_sort(splices.begin(), splices.end(),
                     [](const splice& a, const splice& b) { return a.at < b.at; });
    std::string out;
    int64_t grow = 0;
    for (const splice& sp : splices) {
        grow += ssize(sp.text) - sp.len;
    }
    out.reserve(static_cast<size_t>(std::max<int64_t>(0, ssize(s) + grow)));
    int64_t copied = 0;
    for (const splice& sp : splices) {
        out.append(s.substr(static_cast<size_t>(copied), static_cast<size_t>(sp.at - copied)));
        out.append(sp.text);
        copied = sp.at + sp.len;
    }
    out.append(s.substr(static_cast<size_t>(copied)));
    return out;
}

// Declaring properties in the extension schemas

// The text of the element elem without its surrounding white space, as a
// reader sees it; "" for an empty-element tag.
std::string
element_text(const xml_doc& x, int64_t elem)
{
    const xml_elem& e = x.elems[static_cast<size_t>(elem)];
    std::string t = e.close < 0 ? std::string() : xml_text(x.s, e.open_end, e.close, false);
    size_t from = 0;
    size_t to = t.size();
    while (from < to && is_xml_blank(static_cast<unsigned char>(t[from]))) {
        from++;
    }
    while (to > from && is_xml_blank(static_cast<unsigned char>(t[to - 1]))) {
        to--;
    }
    return t.substr(from, to - from);
}

// The element whose children are the fields of the schema item li: li
// itself when rdf:parseType="Resource", else its one rdf:Description; -1.
int64_t
fields_holder(const xml_doc& x, int64_t li)
{
    for (const xml_attr& a : attrs_of(x, x.elems[static_cast<size_t>(li)])) {
        if (a.local == "parseType" && x.uris[a.ns] == RDF_NS) {
            return li;
        }
    }
    std::vector<int64_t> kids = children_of(x, li);
    return kids.size() == 1 && is_named(x, kids[0], RDF_NS, "Description") ? kids[0] : -1;
}

// The pdfaSchema:namespaceURI of the schema whose fields holder holds, as
// an element or an attribute; "" without one.
std::string
schema_namespace(const xml_doc& x, int64_t holder)
{
    for (int64_t c : children_of(x, holder)) {
        if (is_named(x, c, PDFA_SCHEMA_NS, "namespaceURI")) {
            return element_text(x, c);
        }
    }
    for (const xml_attr& a : attrs_of(x, x.elems[static_cast<size_t>(holder)])) {
        if (a.local == "namespaceURI" && x.uris[a.ns] == PDFA_SCHEMA_NS) {
            return xml_text(x.s, a.value, a.value + a.value_len, true);
        }
    }
    return "";
}

// Puts text at the end of the content of elem: before the white space in
// front of its end tag, or into an empty-element tag made whole.
void
append_content(editor& ed, int64_t elem, const std::string& text)
{
    const xml_elem& e = ed.x.elems[static_cast<size_t>(elem)];
    if (e.close < 0) {
        ed.splices.push_back({e.open_end - 2, 2, ">" + text + "</" + std::string(e.qname) + ">"});
        return;
    }
    int64_t at = e.close;
    while (at > e.open_end && is_xml_blank(byte_at(ed.x.s, at - 1))) {
        at--;
    }
    ed.splices.push_back({at, 0, text});
}

// The rdf:li items declaring the properties of decls in namespace ns, with
// the RDF prefix r ("rdf:").
std::string
property_items(std::span<const xmp_declaration> decls, std::string_view ns, const std::string& r)
{
    std::string out;
    for (const xmp_declaration& d : decls) {
        if (d.ns != ns) {
            continue;
        }
        out.append("<").append(r).append("li ").append(r);
        out.append("parseType=\"Resource\" xmlns:pdfaProperty=\"").append(PDFA_PROPERTY_NS);
        out.append("\"><pdfaProperty:name>").append(escape_value(d.name, false));
        out.append("</pdfaProperty:name><pdfaProperty:valueType>")
            .append(escape_value(d.type, false));
        out.append("</pdfaProperty:valueType><pdfaProperty:category>external</"
                   "pdfaProperty:category><pdfaProperty:description>");
        out.append(escape_value(d.name, false)).append(" as the packet uses it");
        out.append("</pdfaProperty:description></").append(r).append("li>");
    }
    return out;
}

// A new pdfaSchema:property sequence of the properties in ns.
std::string
property_sequence(std::span<const xmp_declaration> decls, std::string_view ns, const std::string& r)
{
    return "<pdfaSchema:property xmlns:pdfaSchema=\"" + std::string(PDFA_SCHEMA_NS) + "\"><" + r +
           "Seq>" + property_items(decls, ns, r) + "</" + r + "Seq></pdfaSchema:property>";
}

// A new schema item of the bag for the properties in ns.
std::string
schema_item(std::span<const xmp_declaration> decls, const xmp_declaration& first,
            const std::string& r)
{
    return "<" + r + "li " + r + "parseType=\"Resource\" xmlns:pdfaSchema=\"" +
           std::string(PDFA_SCHEMA_NS) + "\"><pdfaSchema:schema>Properties of " +
           escape_value(first.ns, false) + "</pdfaSchema:schema><pdfaSchema:namespaceURI>" +
           escape_value(first.ns, false) + "</pdfaSchema:namespaceURI><pdfaSchema:prefix>" +
           escape_value(first.prefix, false) + "</pdfaSchema:prefix><pdfaSchema:property><" + r +
           "Seq>" + property_items(decls, first.ns, r) + "</" + r + "Seq></pdfaSchema:property></" +
           r + "li>";
}

// Declares the properties of ns in the schema whose fields holder holds.
// False with why set when its property field is not a sequence.
bool
extend_schema(editor& ed, int64_t holder, std::span<const xmp_declaration> decls,
              std::string_view ns)
{
    for (int64_t c : children_of(ed.x, holder)) {
        if (!is_named(ed.x, c, PDFA_SCHEMA_NS, "property")) {
            continue;
        }
        std::vector<int64_t> kids = children_of(ed.x, c);
        if (kids.size() != 1 || !is_named(ed.x, kids[0], RDF_NS, "Seq")) {
            ed.why = "pdfaSchema:property is not an rdf:Seq";
            return false;
        }
        append_content(
            ed, kids[0],
            property_items(decls, ns, prefix_of(ed.x.elems[static_cast<size_t>(kids[0])])));
        return true;
    }
    std::string r = prefix_of(ed.x.elems[static_cast<size_t>(holder)]);
    append_content(ed, holder, property_sequence(decls, ns, r));
    return true;
}

// The bag of the packet's pdfaExtension:schemas: -1 when it has none, -2
// with why set when it is not written as an rdf:Bag.
int64_t
find_schema_bag(editor& ed)
{
    const xml_doc& x = ed.x;
    for (const std::vector<int64_t>& kids : x.desc_children) {
        for (int64_t c : kids) {
            if (!is_named(x, c, PDFA_EXTENSION_NS, "schemas")) {
                continue;
            }
            std::vector<int64_t> bag = children_of(x, c);
            if (bag.size() != 1 || !is_named(x, bag[0], RDF_NS, "Bag")) {
                ed.why = "pdfaExtension:schemas is not an rdf:Bag";
                return -2;
            }
            return bag[0];
        }
    }
    return -1;
}

} // namespace

std::optional<std::string>
xmp_declare_properties(std::string_view packet, std::span<const xmp_declaration> decls,
                       std::string& why)
{
    why.clear();
    xml_doc x{.s = packet};
    if (!parse_xml(x, why)) {
        return std::nullopt;
    }
    editor ed{.x = x, .why = why};
    if (x.descs.empty()) {
        why = "it has no rdf:Description";
        return std::nullopt;
    }
    int64_t bag = find_schema_bag(ed);
    if (bag == -2) {
        return std::nullopt;
    }
    int64_t desc = x.descs[0];
    std::string r = prefix_of(x.elems[static_cast<size_t>(bag >= 0 ? bag : desc)]);
    if (r.empty()) {
        why = "it writes RDF without a prefix";
        return std::nullopt;
    }
    std::vector<int64_t> schemas = bag >= 0 ? children_of(x, bag) : std::vector<int64_t>();
    std::string new_items;
    for (size_t i = 0; i < decls.size(); i++) {
        bool first_of_ns = true;
        for (size_t k = 0; k < i; k++) {
            first_of_ns = first_of_ns && decls[k].ns != decls[i].ns;
        }
        if (!first_of_ns) {
            continue;
        }
        int64_t holder = -1;
        for (int64_t li : schemas) {
            int64_t h = is_named(x, li, RDF_NS, "li") ? fields_holder(x, li) : -1;
            if (h >= 0 && schema_namespace(x, h) == decls[i].ns) {
                holder = h;
                break;
            }
        }
        if (holder >= 0) {
            if (!extend_schema(ed, holder, decls, decls[i].ns)) {
                return std::nullopt;
            }
        } else {
            new_items += schema_item(decls, decls[i], r);
        }
    }
    if (!new_items.empty() && bag >= 0) {
        append_content(ed, bag, new_items);
    } else if (!new_items.empty()) {
        append_content(ed, desc,
                       "<pdfaExtension:schemas xmlns:pdfaExtension=\"" +
                           std::string(PDFA_EXTENSION_NS) + "\"><" + r + "Bag>" + new_items + "</" +
                           r + "Bag></pdfaExtension:schemas>");
    }
    fit_padding(ed);
    return apply_splices(packet, ed.splices);
}

std::optional<std::string>
xmp_edit_packet(std::string_view packet, std::span<const xmp_change> changes, std::string& why)
{
    why.clear();
    xml_doc x{.s = packet};
    if (!parse_xml(x, why)) {
        return std::nullopt;
    }
    editor ed{.x = x, .why = why};
    for (const xmp_change& c : changes) {
        if (!apply_change(ed, c)) {
            return std::nullopt;
        }
    }
    if (!add_missing(ed)) {
        return std::nullopt;
    }
    fit_padding(ed);
    return apply_splices(packet, ed.splices);
}
