// The packet editor: one bounded, linear pass of its own over the packet's
// XML that checks it and files the elements near the rdf:Description level
// with their namespaces resolved, then splices that change only the bytes of
// the properties it sets.
#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::string_view RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
// Elements deeper than this (the root at depth 0) are checked but not
// filed: x:xmpmeta, rdf:RDF, rdf:Description, a property, its container and
// an item lie above it with room to spare for one more wrapper.
constexpr size_t FILED_DEPTH = 8;
// The namespace ids of "no namespace" and of the xml prefix.
constexpr uint32_t NO_NS = 0;
constexpr uint32_t XML_NS_ID = 1;

// The bytes an element or attribute name may hold: ASCII letters, digits,
// '_', '-', '.', ':' and every byte of a multi-byte character.
constexpr bool
is_xml_name_byte(unsigned char c)
{
    return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80;
}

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

// One namespace declaration in scope: prev is the binding of the same
// prefix it hides, -1 for none.
struct ns_binding {
    std::string_view prefix;
    uint32_t ns;
    int64_t prev;
};

// One element whose end tag is still to come.
struct open_elem {
    int64_t filed; // its index, -1 when it is not filed
    std::string_view qname;
    size_t mark; // the number of bindings before its own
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
    int64_t end_pi = -1; // the '<' of the last "<?xpacket end=" after the root
};

// The state of the one pass.
struct xml_parser {
    xml_doc& x;
    std::string& why;
    std::vector<ns_binding> bindings = {};
    std::unordered_map<std::string_view, int64_t> top = {}; // prefix -> binding in scope
    std::vector<open_elem> open = {};
    std::vector<xml_attr> tag_attrs = {}; // the attributes of the tag being read
    std::unordered_set<std::string_view> tag_names = {};
    bool root_seen = false;
};

// The id of a namespace name, filed when new.
uint32_t
intern_ns(xml_doc& x, std::string_view uri)
{
    auto [it, added] = x.uri_ids.try_emplace(uri, static_cast<uint32_t>(x.uris.size()));
    if (added) {
        x.uris.push_back(uri);
    }
    return it->second;
}

// The first position of c in s[from, to), or -1.
int64_t
find_byte(std::string_view s, int64_t from, int64_t to, char c)
{
    if (from >= to) {
        return -1;
    }
    const void* hit = std::memchr(s.data() + from, c, static_cast<size_t>(to - from));
    return hit ? static_cast<const char*>(hit) - s.data() : -1;
}

// The first position of pat at or after from in s, or -1.
int64_t
find_seq(std::string_view s, int64_t from, std::string_view pat)
{
    if (from < 0 || ssize(s) - from < ssize(pat)) {
        return -1;
    }
    const void* hit =
        memmem(s.data() + from, static_cast<size_t>(ssize(s) - from), pat.data(), pat.size());
    return hit ? static_cast<const char*>(hit) - s.data() : -1;
}

// The value of the character reference body "#123" or "#x7B"; -1 when it
// is malformed.
int64_t
char_ref_value(std::string_view body)
{
    bool hex = body.size() > 1 && body[1] == 'x';
    size_t from = hex ? 2 : 1;
    if (body.size() <= from || body.size() - from > 8) {
        return -1;
    }
    int64_t v = 0;
    for (size_t i = from; i < body.size(); i++) {
        auto c = static_cast<unsigned char>(body[i]);
        int d = hex ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (d < 0) {
            return -1;
        }
        v = v * (hex ? 16 : 10) + d;
    }
    return v;
}

// True when every '&' of s[from, to) starts one of the five predefined
// entities or a character reference to an XML character; false with why set.
bool
check_refs(std::string_view s, int64_t from, int64_t to, std::string& why)
{
    for (int64_t amp = find_byte(s, from, to, '&'); amp >= 0;
         amp = find_byte(s, amp + 1, to, '&')) {
        int64_t semi = find_byte(s, amp + 1, std::min(to, amp + 40), ';');
        if (semi < 0) {
            why = "a '&' starts no reference";
            return false;
        }
        std::string_view body =
            s.substr(static_cast<size_t>(amp + 1), static_cast<size_t>(semi - amp - 1));
        if (body == "lt" || body == "gt" || body == "amp" || body == "quot" || body == "apos") {
            continue;
        }
        if (body.starts_with("#")) {
            if (!is_xml_char(char_ref_value(body))) {
                why = "a character reference names no XML character";
                return false;
            }
            continue;
        }
        why = "it uses the entity &" + std::string(body) + "; (only the predefined ones are read)";
        return false;
    }
    return true;
}

// Position after a run of XML white space from p.
int64_t
skip_blanks(std::string_view s, int64_t p)
{
    while (p < ssize(s) && is_xml_blank(byte_at(s, p))) {
        p++;
    }
    return p;
}

// Position after a name starting at p (p when none starts there).
int64_t
name_end(std::string_view s, int64_t p)
{
    if (p < ssize(s) && is_digit(byte_at(s, p))) {
        return p;
    }
    while (p < ssize(s) && is_xml_name_byte(byte_at(s, p))) {
        p++;
    }
    return p;
}

// Splits a qualified name at its colon. False when it holds more than one,
// or one at either end.
bool
split_qname(std::string_view q, std::string_view& prefix, std::string_view& local)
{
    size_t colon = q.find(':');
    prefix = {};
    local = q;
    if (colon == std::string_view::npos) {
        return true;
    }
    prefix = q.substr(0, colon);
    local = q.substr(colon + 1);
    return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos;
}

// Reads the attributes of the start tag whose name ends at p into
// ps.tag_attrs (prefix and local only). The position of its '>' and in
// empty whether it ends in "/>"; -1 with why set when it is malformed.
int64_t
read_attributes(xml_parser& ps, int64_t p, bool& empty)
{
    std::string_view s = ps.x.s;
    ps.tag_attrs.clear();
    ps.tag_names.clear();
    for (;;) {
        int64_t q = skip_blanks(s, p);
        if (q < ssize(s) && byte_at(s, q) == '>') {
            empty = false;
            return q;
        }
        if (q + 1 < ssize(s) && byte_at(s, q) == '/' && byte_at(s, q + 1) == '>') {
            empty = true;
            return q + 1;
        }
        int64_t ne = name_end(s, q);
        if (q == p || ne == q) {
            ps.why = "a start tag is malformed";
            return -1;
        }
        std::string_view qname = s.substr(static_cast<size_t>(q), static_cast<size_t>(ne - q));
        int64_t eq = skip_blanks(s, ne);
        int64_t quote = eq < ssize(s) && byte_at(s, eq) == '=' ? skip_blanks(s, eq + 1) : -1;
        unsigned char qc = quote >= 0 && quote < ssize(s) ? byte_at(s, quote) : 0;
        int64_t close =
            qc == '"' || qc == '\'' ? find_byte(s, quote + 1, ssize(s), static_cast<char>(qc)) : -1;
        if (close < 0) {
            ps.why = "an attribute is malformed";
            return -1;
        }
        if (find_byte(s, quote + 1, close, '<') >= 0) {
            ps.why = "an attribute value holds '<'";
            return -1;
        }
        if (!check_refs(s, quote + 1, close, ps.why)) {
            return -1;
        }
        xml_attr a{.value = quote + 1, .value_len = close - quote - 1};
        if (!split_qname(qname, a.prefix, a.local) || !ps.tag_names.insert(qname).second) {
            ps.why = "an attribute name is malformed or repeated";
            return -1;
        }
        ps.tag_attrs.push_back(a);
        p = close + 1;
    }
}

// Puts the namespace declarations of the tag's attributes in scope. False
// with why set for a declaration XML namespaces refuse.
bool
bind_namespaces(xml_parser& ps)
{
    for (const xml_attr& a : ps.tag_attrs) {
        bool deflt = a.prefix.empty() && a.local == "xmlns";
        if (!deflt && a.prefix != "xmlns") {
            continue;
        }
        std::string_view prefix = deflt ? std::string_view() : a.local;
        std::string_view uri =
            ps.x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
        if ((!deflt && uri.empty()) || prefix == "xml" || prefix == "xmlns") {
            ps.why = "a namespace declaration is malformed";
            return false;
        }
        auto it = ps.top.find(prefix);
        int64_t prev = it == ps.top.end() ? -1 : it->second;
        ps.bindings.push_back({prefix, intern_ns(ps.x, uri), prev});
        ps.top[prefix] = ssize(ps.bindings) - 1;
        ps.x.prefixes.insert(prefix);
    }
    return true;
}

// The namespace id of a prefix in scope ("" names the default namespace);
// false with why set when a prefix is not declared.
bool
resolve_prefix(xml_parser& ps, std::string_view prefix, uint32_t& ns)
{
    if (prefix == "xml") {
        ns = XML_NS_ID;
        return true;
    }
    auto it = ps.top.find(prefix);
    if (it == ps.top.end()) {
        ns = NO_NS;
        if (prefix.empty()) {
            return true;
        }
        ps.why = "the prefix " + std::string(prefix) + " is not declared";
        return false;
    }
    ns = ps.bindings[static_cast<size_t>(it->second)].ns;
    return true;
}

// Takes the bindings made after mark out of scope again.
void
unbind_to(xml_parser& ps, size_t mark)
{
    while (ps.bindings.size() > mark) {
        const ns_binding& b = ps.bindings.back();
        if (b.prev < 0) {
            ps.top.erase(b.prefix);
        } else {
            ps.top[b.prefix] = b.prev;
        }
        ps.bindings.pop_back();
    }
}

// True when elem is filed and has the namespace and local name given.
bool
is_named(const xml_doc& x, int64_t elem, std::string_view ns, std::string_view local)
{
    if (elem < 0) {
        return false;
    }
    const xml_elem& e = x.elems[static_cast<size_t>(elem)];
    return e.local == local && x.uris[e.ns] == ns;
}

// Files the element just read (its attributes in ps.tag_attrs, namespaces
// bound) under parent; a top-level description also gets its place and,
// the first one, the prefixes in scope.
void
file_element(xml_parser& ps, xml_elem e)
{
    xml_doc& x = ps.x;
    e.attr_first = x.attrs.size();
    e.attr_count = ps.tag_attrs.size();
    x.attrs.insert(x.attrs.end(), ps.tag_attrs.begin(), ps.tag_attrs.end());
    auto index = ssize(x.elems);
    if (e.local == "Description" && x.uris[e.ns] == RDF_NS &&
        is_named(x, e.parent, RDF_NS, "RDF")) {
        e.desc = ssize(x.descs);
        x.descs.push_back(index);
        x.desc_children.emplace_back();
        if (x.descs.size() == 1) {
            for (const auto& [prefix, b] : ps.top) {
                x.desc_scope.emplace_back(prefix, ps.bindings[static_cast<size_t>(b)].ns);
            }
        }
    }
    if (e.parent >= 0) {
        int64_t slot = x.elems[static_cast<size_t>(e.parent)].desc;
        if (slot >= 0) {
            x.desc_children[static_cast<size_t>(slot)].push_back(index);
        }
    }
    x.elems.push_back(e);
}

// Reads the start tag at lt; the position after it, or -1 with why set.
int64_t
read_start_tag(xml_parser& ps, int64_t lt)
{
    std::string_view s = ps.x.s;
    if (!ps.open.empty() && ps.open.back().filed >= 0) {
        ps.x.elems[static_cast<size_t>(ps.open.back().filed)].has_child = true;
    } else if (ps.open.empty() && ps.root_seen) {
        ps.why = "it has more than one root element";
        return -1;
    }
    int64_t ne = name_end(s, lt + 1);
    bool empty = false;
    int64_t gt = ne > lt + 1 ? read_attributes(ps, ne, empty) : -1;
    if (gt < 0) {
        if (ps.why.empty()) {
            ps.why = "a start tag is malformed";
        }
        return -1;
    }
    xml_elem e{.qname = s.substr(static_cast<size_t>(lt + 1), static_cast<size_t>(ne - lt - 1)),
               .open = lt,
               .open_end = gt + 1};
    std::string_view prefix;
    size_t mark = ps.bindings.size();
    if (!split_qname(e.qname, prefix, e.local)) {
        ps.why = "an element name is malformed";
        return -1;
    }
    if (!bind_namespaces(ps) || !resolve_prefix(ps, prefix, e.ns)) {
        return -1;
    }
    for (xml_attr& a : ps.tag_attrs) {
        if (!a.prefix.empty() && a.prefix != "xmlns" && !resolve_prefix(ps, a.prefix, a.ns)) {
            return -1;
        }
    }
    ps.root_seen = true;
    bool filed = ps.open.size() < FILED_DEPTH && (ps.open.empty() || ps.open.back().filed >= 0);
    e.parent = ps.open.empty() ? -1 : ps.open.back().filed;
    int64_t index = filed ? ssize(ps.x.elems) : -1;
    if (filed) {
        file_element(ps, e);
    }
    if (empty) {
        unbind_to(ps, mark);
    } else {
        ps.open.push_back({index, e.qname, mark});
    }
    return gt + 1;
}

// Reads the end tag at lt; the position after it, or -1 with why set.
int64_t
read_end_tag(xml_parser& ps, int64_t lt)
{
    std::string_view s = ps.x.s;
    int64_t ne = name_end(s, lt + 2);
    int64_t gt = skip_blanks(s, ne);
    if (gt >= ssize(s) || byte_at(s, gt) != '>' || ps.open.empty() ||
        s.substr(static_cast<size_t>(lt + 2), static_cast<size_t>(ne - lt - 2)) !=
            ps.open.back().qname) {
        ps.why = "an end tag does not match its start tag";
        return -1;
    }
    open_elem o = ps.open.back();
    ps.open.pop_back();
    if (o.filed >= 0) {
        xml_elem& e = ps.x.elems[static_cast<size_t>(o.filed)];
        e.close = lt;
        e.close_end = gt + 1;
    }
    unbind_to(ps, o.mark);
    if (ps.open.empty()) {
        ps.x.root_end = gt + 1;
    }
    return gt + 1;
}

// Reads the comment, CDATA section or processing instruction at lt; the
// position after it, or -1 with why set (a DOCTYPE declaration included).
int64_t
read_other_markup(xml_parser& ps, int64_t lt)
{
    std::string_view s = ps.x.s;
    std::string_view rest = s.substr(static_cast<size_t>(lt));
    if (rest.starts_with("<?")) {
        int64_t end = find_seq(s, lt + 2, "?>");
        if (end >= 0 && ps.x.root_end >= 0 && rest.starts_with("<?xpacket end=")) {
            ps.x.end_pi = lt;
        }
        ps.why = end < 0 ? "a processing instruction is not closed" : "";
        return end < 0 ? -1 : end + 2;
    }
    if (rest.starts_with("<!--")) {
        int64_t end = find_seq(s, lt + 4, "-->");
        ps.why = end < 0 ? "a comment is not closed" : "";
        return end < 0 ? -1 : end + 3;
    }
    if (rest.starts_with("<![CDATA[") && !ps.open.empty()) {
        int64_t end = find_seq(s, lt + 9, "]]>");
        if (end < 0) {
            ps.why = "a CDATA section is not closed";
            return -1;
        }
        int64_t k = skip_blanks(s, lt + 9);
        if (k < end && ps.open.back().filed >= 0) {
            ps.x.elems[static_cast<size_t>(ps.open.back().filed)].has_text = true;
        }
        return end + 3;
    }
    ps.why = rest.starts_with("<!DOCTYPE") ? "it holds a DOCTYPE declaration"
                                           : "it holds malformed markup";
    return -1;
}

// Checks the character data s[from, to) and notes it on the open element.
// False with why set.
bool
read_text(xml_parser& ps, int64_t from, int64_t to)
{
    std::string_view s = ps.x.s;
    if (!check_refs(s, from, to, ps.why)) {
        return false;
    }
    int64_t k = from;
    while (k < to && is_xml_blank(byte_at(s, k))) {
        k++;
    }
    if (k == to) {
        return true;
    }
    if (ps.open.empty()) {
        ps.why = "it holds character data outside the root element";
        return false;
    }
    if (ps.open.back().filed >= 0) {
        ps.x.elems[static_cast<size_t>(ps.open.back().filed)].has_text = true;
    }
    return true;
}

// Parses the packet into x. False with why set when it is not UTF-8, not
// well-formed or holds what the editor refuses.
bool
parse_xml(xml_doc& x, std::string& why)
{
    std::string_view s = x.s;
    if (!is_xml_text(s)) {
        why = "it is not UTF-8 text of XML characters";
        return false;
    }
    xml_parser ps{.x = x, .why = why};
    int64_t p = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (p < ssize(s)) {
        int64_t lt = find_byte(s, p, ssize(s), '<');
        if (!read_text(ps, p, lt < 0 ? ssize(s) : lt)) {
            return false;
        }
        if (lt < 0) {
            break;
        }
        unsigned char c = lt + 1 < ssize(s) ? byte_at(s, lt + 1) : 0;
        if (c == '/') {
            p = read_end_tag(ps, lt);
        } else if (c == '?' || c == '!') {
            p = read_other_markup(ps, lt);
        } else {
            p = read_start_tag(ps, lt);
        }
        if (p < 0) {
            return false;
        }
    }
    if (!ps.open.empty() || !ps.root_seen) {
        why = ps.root_seen ? "an element is not closed" : "it has no root element";
        return false;
    }
    return true;
}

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

// The attributes of a filed element.
std::span<const xml_attr>
attrs_of(const xml_doc& x, const xml_elem& e)
{
    return std::span<const xml_attr>(x.attrs).subspan(e.attr_first, e.attr_count);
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

// True when the item elem has xml:lang="x-default" (in any case).
bool
is_default_item(const xml_doc& x, int64_t elem)
{
    for (const xml_attr& a : attrs_of(x, x.elems[static_cast<size_t>(elem)])) {
        std::string_view v =
            x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
        if (a.ns == XML_NS_ID && a.local == "lang" && v.size() == 9) {
            bool same = true;
            for (size_t i = 0; i < 9; i++) {
                same = same && (static_cast<unsigned char>(v[i]) | 0x20) == "x-default"[i];
            }
            return same;
        }
    }
    return false;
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

} // namespace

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
