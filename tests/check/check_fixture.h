// Small PDF/A files for the check's tests: a conforming PDF/A-1B file by
// default, each part of it open to change.
#pragma once

#include "support/fixture.h"

#include <string>

namespace check_fixture {

// Namespace name bound to the rdf prefix in the packets that packet_of writes.
inline constexpr const char* RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// A file to check: its header version, Info entries (none when has_info is
// false), the packet's claim and properties, its stream, the catalog and
// the trailer.
struct pdfa_file {
    std::string version = "1.4";
    bool has_info = true;
    // These entries agree with the defaults in props: same title, author, producer and creation
    // instant. Changing one side alone is how a test makes a mismatch.
    std::string info = "/Title (Report) /Author (Ann) /Producer (Writer 1.0) "
                       "/CreationDate (D:20230115093000+01'00')";
    // Attribute text pasted unescaped into the first rdf:Description. An empty string gives a
    // packet that claims no part.
    std::string claim = "pdfaid:part=\"1\" pdfaid:conformance=\"B\"";
    // Tests cut this text at its tags, so the order counts: dc:title stands first and
    // xmp:CreateDate last.
    std::string props = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Report</rdf:li>"
                        "</rdf:Alt></dc:title>"
                        "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"
                        "<pdf:Producer>Writer 1.0</pdf:Producer>"
                        "<xmp:CreateDate>2023-01-15T09:30:00+01:00</xmp:CreateDate>";
    // Reaches the second rdf:Description only. The first keeps an empty rdf:about, so a value here
    // makes the two differ.
    std::string about = "";
    // Ends in "?>", so a test adds an attribute by inserting it two characters before the end.
    std::string header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    std::string packet = ""; // when set, the whole packet instead of the parts above
    bool has_packet = true;
    std::string stream_dict = "/Type /Metadata /Subtype /XML";
    // Compresses the packet and adds the /Filter entry together. A filter written into stream_dict
    // instead labels plain bytes as compressed.
    bool deflate = false;
    bool in_catalog = true;
    // Follows the /Metadata reference directly, so a value has to begin with a space.
    std::string catalog = "";
    bool id = true;
};

inline std::string
packet_of(const pdfa_file& s)
{
    if (!s.packet.empty()) {
        return s.packet;
    }
    return s.header + "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
           std::string(RDF) +
           "\">\n<rdf:Description rdf:about=\"\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" " +
           s.claim + "/>\n<rdf:Description rdf:about=\"" + s.about +
           "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">" +
           s.props + "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Object numbers are fixed: 1 catalog, 2 page tree, 3 page, 4 metadata, 5 Info. References to them
// are literal text, so a renumbered object needs its references changed too.
inline std::string
build(const pdfa_file& s)
{
    fixture::pdf_builder b("%PDF-" + s.version + "\n%\xE2\xE3\xCF\xD3\n");
    // With in_catalog false, object 4 is still written but nothing refers to it.
    std::string meta = s.has_packet && s.in_catalog ? "/Metadata 4 0 R" : "";
    b.obj(1, "<</Type /Catalog /Pages 2 0 R " + meta + s.catalog + ">>");
    b.obj(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    b.obj(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]>>");
    if (s.has_packet) {
        std::string data = packet_of(s);
        b.stream(4, s.stream_dict + (s.deflate ? " /Filter /FlateDecode" : ""),
                 s.deflate ? fixture::deflate(data) : data);
    }
    std::string trailer = "/Root 1 0 R";
    if (s.has_info) {
        b.obj(5, "<<" + s.info + ">>");
        trailer += " /Info 5 0 R";
    }
    if (s.id) {
        trailer += " /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    }
    b.xref_trailer(trailer);
    return b.bytes();
}

// The JSON of one finding.
inline std::string
finding(const std::string& rule, const std::string& message, const std::string& info_key = "",
        const std::string& xmp_property = "", const std::string& info_value = "",
        const std::string& xmp_value = "", const std::string& found = "",
        const char* severity = "error")
{
    // Arguments go in without JSON escaping, and the member order is part of the expected text.
    return "{\"rule\":\"" + rule + "\",\"severity\":\"" + severity + "\",\"message\":\"" + message +
           "\",\"info_key\":\"" + info_key + "\",\"xmp_property\":\"" + xmp_property +
           "\",\"info_value\":\"" + info_value + "\",\"xmp_value\":\"" + xmp_value +
           "\",\"found\":\"" + found + "\"}";
}

} // namespace check_fixture
