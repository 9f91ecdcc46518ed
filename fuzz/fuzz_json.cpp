// Arbitrary text through the flat JSON reader. An accepted object, written
// out again, reads back as the same pairs; its pairs the XMP writer takes go
// into an XMP packet that is well-formed and whose scan gives back each
// single-valued property.
#include "fuzz_common.h"
#include "syntax/syntax.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A JSON string that the reader turns back into s: only the quote and the
// backslash need escaping, every other byte stands for itself.
std::string
json_quote(const std::string& s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            q.push_back('\\');
        }
        q.push_back(c);
    }
    return q + "\"";
}

bool
is_property_key(const std::string& k)
{
    if (k.empty() || k.back() == ':' || k.find(':') == std::string::npos) {
        return false;
    }
    for (char c : k) {
        if (!is_alnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != ':') {
            return false;
        }
    }
    return true;
}

// The length of the UTF-8 sequence at s[i] of a character XML allows (no
// control byte but HT, LF and CR, no surrogate, U+FFFE or U+FFFF, nothing
// above U+10FFFF, shortest form only); 0 for any other byte sequence.
size_t
xml_char_len(std::string_view s, size_t i)
{
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    }
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    uint32_t cp = c & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (size_t k = 1; k < n; k++) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            return 0;
        }
        cp = cp << 6 | (t & 0x3Fu);
    }
    uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    bool ok = cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) && cp != 0xFFFE &&
              cp != 0xFFFF;
    return ok ? n : 0;
}

// An element name of the packet: a prefix it declares, a colon, then a
// name of ASCII letters, digits, '_', '-' and '.'.
bool
is_declared_name(std::string_view name)
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon + 1 == name.size()) {
        return false;
    }
    std::string_view prefix = name.substr(0, colon);
    bool declared = false;
    for (const char* p : {"x", "rdf", "dc", "xmp", "pdf", "photoshop", "exif", "iptc"}) {
        declared = declared || prefix == p;
    }
    for (char c : name.substr(colon + 1)) {
        if (!is_alnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return declared;
}

// True when the text after an '&' at i is one of the five entities.
bool
is_entity_at(std::string_view s, size_t i)
{
    for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (s.substr(i, e.size()) == e) {
            return true;
        }
    }
    return false;
}

// The position after the tag whose '<' is at i, checked against the open
// elements; npos when it is malformed.
size_t
check_tag(std::string_view s, size_t i, std::vector<std::string_view>& open)
{
    if (s.substr(i, 2) == "<?") {
        size_t end = s.find("?>", i);
        return end == std::string_view::npos ? end : end + 2;
    }
    size_t gt = s.find('>', i);
    if (gt == std::string_view::npos) {
        return gt;
    }
    bool closing = s[i + 1] == '/';
    std::string_view tag = s.substr(i + (closing ? 2 : 1), gt - i - (closing ? 2 : 1));
    std::string_view name = tag.substr(0, std::min(tag.find(' '), tag.size()));
    if (!is_declared_name(name) || tag.find('<') != std::string_view::npos) {
        return std::string_view::npos;
    }
    if (closing) {
        if (open.empty() || open.back() != name || tag.size() != name.size()) {
            return std::string_view::npos;
        }
        open.pop_back();
    } else if (tag.back() != '/') {
        open.push_back(name);
    }
    return gt + 1;
}

// True when the packet is well-formed as far as a structural scan shows:
// valid UTF-8 of XML characters, tags with declared names that nest and
// all close, and no '&' that does not start an entity.
bool
is_well_formed(std::string_view s)
{
    std::vector<std::string_view> open;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            i = check_tag(s, i, open);
            if (i == std::string_view::npos) {
                return false;
            }
            continue;
        }
        size_t n = xml_char_len(s, i);
        if (n == 0 || s[i] == '>' || (s[i] == '&' && !is_entity_at(s, i))) {
            return false;
        }
        i += n;
    }
    return open.empty();
}

bool
is_blank_only(const std::string& v)
{
    return v.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Packet round trip: every property with a unique key, a value that is not
// blank and holds no comma, and a name the scan can split, is read back
// unchanged.
void
check_packet(const jsonobj& o)
{
    jsonobj props;
    std::unordered_map<std::string, int> uses;
    for (size_t i = 0; i < o.keys.size(); i++) {
        if (is_property_key(o.keys[i]) && is_xmp_property_name(o.keys[i]) &&
            is_xml_text(o.values[i])) {
            props.keys.push_back(o.keys[i]);
            props.values.push_back(o.values[i]);
            uses[o.keys[i]]++;
        }
    }
    buf packet = build_xmp_packet(props);
    FUZZ_ASSERT(packet.len > 0);
    FUZZ_ASSERT(packet.len == xmp_packet_size(props));
    FUZZ_ASSERT(is_well_formed(packet.view()));
    propvec list;
    xmp_scan(packet.view(), list);
    for (size_t i = 0; i < props.keys.size(); i++) {
        const std::string& k = props.keys[i];
        const std::string& v = props.values[i];
        size_t colon = k.find(':');
        bool splits = colon <= XMP_PREFIX_MAX && k.size() - colon - 1 <= XMP_LOCAL_MAX;
        if (uses[k] != 1 || !splits || is_blank_only(v) || v.find(',') != std::string::npos ||
            k == "xmp:ModifyDate") {
            continue;
        }
        auto it = list.by_key.find(k);
        FUZZ_ASSERT(it != list.by_key.end());
        FUZZ_ASSERT(list.items[it->second].value == v);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    jsonobj o;
    int ok = json_parse_flat(text.c_str(), o);
    FUZZ_ASSERT(o.keys.size() == o.values.size());
    if (!ok) {
        jsonobj_free(o);
        return 0;
    }
    std::string again = "{";
    for (size_t i = 0; i < o.keys.size(); i++) {
        again += (i ? "," : "") + json_quote(o.keys[i]) + ":" + json_quote(o.values[i]);
    }
    again += "}";
    jsonobj back;
    FUZZ_ASSERT(json_parse_flat(again.c_str(), back) == 1);
    FUZZ_ASSERT(back.keys == o.keys && back.values == o.values);
    check_packet(o);
    jsonobj_free(back);
    jsonobj_free(o);
    return 0;
}
