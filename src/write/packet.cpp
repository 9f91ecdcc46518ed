// The XMP packet written from a flat object of properties.
#include "write/write.h"
#include "xmp/xmp.h"

namespace {

// The prefixes a property of the flat object may have, and the namespace
// each stands for in the packet written. The reader names properties by the
// usual prefix of their namespace (xmp_usual_prefix), which for IPTC Core is
// Iptc4xmpCore: the writer's "iptc" is its own.
struct xmp_ns {
    std::string_view prefix;
    std::string_view uri;
};

constexpr xmp_ns NAMESPACES[] = {
    {"dc", DC_NS},
    {"xmp", XMP_NS},
    {"pdf", PDF_NS},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"iptc", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
};

// Dublin Core properties of the language-alternative type: one text (here
// in the default language), never a list, whatever it holds.
constexpr std::string_view LANG_ALT[] = {"dc:title", "dc:description", "dc:rights"};

// Where the pieces of a packet go: their bytes are counted, and copied into
// b when there is one.
struct packet_out {
    buf* b = nullptr;
    uint64_t len = 0;
};

void
put(packet_out& out, std::string_view s)
{
    out.len += s.size();
    if (out.b) {
        buf_str(*out.b, s);
    }
}

// The entity written for c in XML text; empty for a byte that stands for
// itself.
constexpr std::string_view
entity_of(char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
    }
}

// Puts text with each byte that needs it written as its entity.
void
put_escaped(packet_out& out, std::string_view text)
{
    size_t run = 0;
    for (size_t i = 0; i < text.size(); i++) {
        std::string_view e = entity_of(text[i]);
        if (!e.empty()) {
            put(out, text.substr(run, i - run));
            put(out, e);
            run = i + 1;
        }
    }
    put(out, text.substr(run));
}

// The content of one property element. A language alternative is an
// rdf:Alt of one x-default item. Any other value is its escaped text, or
// for a value with commas an rdf:Alt of its non-empty pieces, each without
// its leading blanks: an Alt whatever the property's schema type, since
// the XMP reader joins the items of every container kind alike, so the
// value reads back as given.
void
put_content(packet_out& out, std::string_view key, std::string_view value)
{
    for (std::string_view lang_alt : LANG_ALT) {
        if (key == lang_alt) {
            put(out, "<rdf:Alt><rdf:li xml:lang=\"x-default\">");
            put_escaped(out, value);
            put(out, "</rdf:li></rdf:Alt>");
            return;
        }
    }
    if (value.find(',') == std::string_view::npos) {
        put_escaped(out, value);
        return;
    }
    put(out, "<rdf:Alt>");
    size_t i = 0;
    while (i <= value.size()) {
        size_t comma = value.find(',', i);
        size_t end = comma == std::string_view::npos ? value.size() : comma;
        std::string_view piece = value.substr(i, end - i);
        size_t lead = piece.find_first_not_of(" \t");
        if (lead != std::string_view::npos) {
            put(out, "<rdf:li>");
            put_escaped(out, piece.substr(lead));
            put(out, "</rdf:li>");
        }
        i = end + 1;
    }
    put(out, "</rdf:Alt>");
}

// Puts the whole packet for the properties of obj.
void
put_packet(packet_out& out, const jsonobj& obj)
{
    put(out, "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    put(out, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
    put(out, "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
    put(out, "<rdf:Description rdf:about=\"\"");
    for (const xmp_ns& ns : NAMESPACES) {
        put(out, " xmlns:");
        put(out, ns.prefix);
        put(out, "=\"");
        put(out, ns.uri);
        put(out, "\"");
    }
    put(out, ">");
    bool has_modify = false;
    for (size_t i = 0; i < obj.keys.size() && i < obj.values.size(); i++) {
        const std::string& key = obj.keys[i];
        has_modify = has_modify || key == "xmp:ModifyDate";
        put(out, "<");
        put(out, key);
        put(out, ">");
        put_content(out, key, obj.values[i]);
        put(out, "</");
        put(out, key);
        put(out, ">");
    }
    if (!has_modify) {
        char now[32];
        today_xmp_date(now);
        put(out, "<xmp:ModifyDate>");
        put(out, now);
        put(out, "</xmp:ModifyDate>");
    }
    put(out, "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
}

// An ASCII letter or '_': the bytes an XML name may start with here.
constexpr bool
is_name_start(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// An XML name without colons (NCName), in its ASCII part only.
bool
is_ncname(std::string_view s)
{
    if (s.empty() || !is_name_start(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (!is_name_start(u) && !is_digit(u) && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string
xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        std::string_view e = entity_of(c);
        if (e.empty()) {
            out.push_back(c);
        } else {
            out += e;
        }
    }
    return out;
}

bool
is_xmp_property_name(std::string_view key)
{
    size_t colon = key.find(':');
    if (colon == std::string_view::npos || !is_ncname(key.substr(colon + 1))) {
        return false;
    }
    std::string_view prefix = key.substr(0, colon);
    for (const xmp_ns& ns : NAMESPACES) {
        if (prefix == ns.prefix) {
            return true;
        }
    }
    return false;
}

uint64_t
xmp_packet_size(const jsonobj& obj)
{
    packet_out out;
    put_packet(out, obj);
    return out.len;
}

buf
build_xmp_packet(const jsonobj& obj)
{
    buf b;
    packet_out out{.b = &b};
    put_packet(out, obj);
    if (b.failed) {
        b.clear();
    }
    return b;
}
