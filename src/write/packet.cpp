// The XMP packet written from a flat object of properties.
#include "write/write.h"

namespace {

struct xmp_ns {
    const char* prefix;
    const char* uri;
};

constexpr xmp_ns NAMESPACES[] = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"iptc", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
};

// The content of one property element: the escaped value, or for a value
// with commas an rdf:Alt of its non-empty pieces, each without its leading
// blanks. An Alt whatever the property's schema type: the XMP reader joins
// the items of every container kind alike, so the value reads back as given.
void
add_content(buf& b, std::string_view value)
{
    if (value.find(',') == std::string_view::npos) {
        buf_str(b, xml_escape(value));
        return;
    }
    buf_str(b, "<rdf:Alt>");
    size_t i = 0;
    while (i <= value.size()) {
        size_t comma = value.find(',', i);
        size_t end = comma == std::string_view::npos ? value.size() : comma;
        std::string_view piece = value.substr(i, end - i);
        size_t lead = piece.find_first_not_of(" \t");
        if (lead != std::string_view::npos) {
            buf_str(b, "<rdf:li>");
            buf_str(b, xml_escape(piece.substr(lead)));
            buf_str(b, "</rdf:li>");
        }
        i = end + 1;
    }
    buf_str(b, "</rdf:Alt>");
}

} // namespace

std::string
xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

buf
build_xmp_packet(const jsonobj& obj)
{
    buf b;
    buf_str(b, "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    buf_str(b, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
    buf_str(b, "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
    buf_str(b, "<rdf:Description rdf:about=\"\" ");
    bool first = true;
    for (const xmp_ns& ns : NAMESPACES) {
        if (!first) {
            buf_str(b, " ");
        }
        first = false;
        buf_fmt(b, "xmlns:%s=\"%s\"", ns.prefix, ns.uri);
    }
    buf_str(b, ">");
    bool has_modify = false;
    for (size_t i = 0; i < obj.keys.size() && i < obj.values.size(); i++) {
        const std::string& key = obj.keys[i];
        has_modify = has_modify || key == "xmp:ModifyDate";
        buf_str(b, "<");
        buf_str(b, key);
        buf_str(b, ">");
        add_content(b, obj.values[i]);
        buf_str(b, "</");
        buf_str(b, key);
        buf_str(b, ">");
    }
    if (!has_modify) {
        char now[32];
        today_xmp_date(now);
        buf_fmt(b, "<xmp:ModifyDate>%s</xmp:ModifyDate>", now);
    }
    buf_str(b, "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    if (b.failed) {
        b.clear();
    }
    return b;
}
