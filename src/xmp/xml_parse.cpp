// The XML of an XMP packet as the editor and the tree read it: one bounded,
// linear pass over the packet that checks it and files every element with
// its attributes and namespaces resolved, and the text of what it filed.
#include "xmp/xml_parse.h"

#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// The bytes an element or attribute name may hold: ASCII letters, digits,
// '_', '-', '.', ':' and every byte of a multi-byte character.
constexpr bool
is_xml_name_byte(unsigned char c)
{
    return is_alnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80;
}

// The bytes a name may start with: a digit, '-' and '.' may not.
constexpr bool
is_xml_name_start(unsigned char c)
{
    return is_letter(c) || c == '_' || c == ':' || c >= 0x80;
}

// One namespace declaration in scope: prev is the binding of the same
// prefix it hides, -1 for none.
struct ns_binding {
    std::string_view prefix;
    uint32_t ns;
    int64_t prev;
};

// One element whose end tag is still to come.
struct open_elem {
    int64_t filed; // its index
    std::string_view qname;
    size_t mark; // the number of bindings before its own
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
    if (p < ssize(s) && !is_xml_name_start(byte_at(s, p))) {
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
    // Each part is a name of its own: "dc:1title" and "xmlns:1dc" are no
    // qualified names.
    return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos &&
           is_xml_name_start(static_cast<unsigned char>(local[0]));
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
        if (!split_qname(qname, a.prefix, a.local)) {
            ps.why = qname.starts_with("xmlns:")
                         ? "the prefix " + std::string(qname.substr(6)) + " is not an XML name"
                         : "the attribute name " + std::string(qname) + " is not an XML name";
            return -1;
        }
        if (!ps.tag_names.insert(qname).second) {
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
    e.parent = ps.open.empty() ? -1 : ps.open.back().filed;
    int64_t index = ssize(ps.x.elems);
    file_element(ps, e);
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
        // The target is a name, ended by white space or the closing "?>".
        int64_t te = name_end(s, lt + 2);
        if (te == lt + 2 || (te < ssize(s) && !is_xml_blank(byte_at(s, te)) &&
                             !s.substr(static_cast<size_t>(te)).starts_with("?>"))) {
            ps.why = "a processing instruction has no target";
            return -1;
        }
        int64_t end = find_seq(s, te, "?>");
        if (end >= 0 && ps.x.root_end >= 0 && rest.starts_with("<?xpacket end=")) {
            ps.x.end_pi = lt;
        }
        if (end >= 0 && !ps.root_seen && ps.x.begin_pi < 0 && rest.starts_with("<?xpacket") &&
            rest.size() > 9 && is_xml_blank(static_cast<unsigned char>(rest[9]))) {
            ps.x.begin_pi = lt;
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
    int64_t k = skip_xml_blanks(s, from, to);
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

} // namespace

std::span<const xml_attr>
attrs_of(const xml_doc& x, const xml_elem& e)
{
    return std::span<const xml_attr>(x.attrs).subspan(e.attr_first, e.attr_count);
}

bool
is_named(const xml_doc& x, int64_t elem, std::string_view ns, std::string_view local)
{
    if (elem < 0) {
        return false;
    }
    const xml_elem& e = x.elems[static_cast<size_t>(elem)];
    return e.local == local && x.uris[e.ns] == ns;
}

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

std::string
xml_text(std::string_view s, int64_t from, int64_t to, bool attr)
{
    std::string out;
    out.reserve(static_cast<size_t>(std::max<int64_t>(0, to - from)));
    for (int64_t i = from; i < to;) {
        unsigned char c = byte_at(s, i);
        std::string_view rest = s.substr(static_cast<size_t>(i), static_cast<size_t>(to - i));
        if (c == '<') {
            // Only content holds markup here: a CDATA section's text stands
            // as it is, a comment or processing instruction is no text.
            bool cdata = rest.starts_with("<![CDATA[");
            std::string_view close = cdata ? "]]>" : rest.starts_with("<!--") ? "-->" : "?>";
            int64_t start = i + (cdata ? 9 : 2);
            int64_t end = find_seq(s.substr(0, static_cast<size_t>(to)), start, close);
            if (end < 0) {
                break;
            }
            if (cdata) {
                for (int64_t k = start; k < end; k++) {
                    unsigned char b = byte_at(s, k);
                    if (b == '\r') {
                        out.push_back('\n');
                        k += k + 1 < end && byte_at(s, k + 1) == '\n' ? 1 : 0;
                    } else {
                        out.push_back(static_cast<char>(b));
                    }
                }
            }
            i = end + ssize(close);
            continue;
        }
        if (c == '&') {
            int64_t semi = find_byte(s, i + 1, to, ';');
            std::string_view body =
                semi < 0 ? std::string_view()
                         : s.substr(static_cast<size_t>(i + 1), static_cast<size_t>(semi - i - 1));
            constexpr std::pair<std::string_view, char> NAMED[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& [name, ch] : NAMED) {
                if (body == name) {
                    out.push_back(ch);
                    done = true;
                }
            }
            int64_t cp = !done && body.starts_with("#") ? char_ref_value(body) : -1;
            if (cp >= 0) {
                append_utf8(out, static_cast<uint32_t>(cp));
                done = true;
            }
            if (done) {
                i = semi + 1;
                continue;
            }
        }
        // Each line end reads as LF; in an attribute each white-space byte
        // written as such reads as a space.
        if (c == '\r') {
            out.push_back(attr ? ' ' : '\n');
            i += i + 1 < to && byte_at(s, i + 1) == '\n' ? 2 : 1;
            continue;
        }
        out.push_back(attr && (c == '\t' || c == '\n') ? ' ' : static_cast<char>(c));
        i++;
    }
    return out;
}

std::string_view
xml_lang_of(const xml_doc& x, int64_t elem)
{
    for (int64_t j = elem; j >= 0; j = x.elems[static_cast<size_t>(j)].parent) {
        for (const xml_attr& a : attrs_of(x, x.elems[static_cast<size_t>(j)])) {
            if (a.ns == XML_NS_ID && a.local == "lang") {
                return x.s.substr(static_cast<size_t>(a.value), static_cast<size_t>(a.value_len));
            }
        }
    }
    return {};
}
