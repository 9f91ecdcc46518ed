// The flat JSON reader and the XMP packet built from its pairs.
#include "frame/test_knobs.h"
#include "support/wr_support.h"
#include "write/write.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

// Zips the two parallel vectors into one list, so a plain == checks content, order and duplicates
// together. The loop is bounded by keys alone, so each key needs a value at the same index.
pairs
pairs_of(const jsonobj& o)
{
    pairs p;
    for (size_t i = 0; i < o.keys.size(); i++) {
        p.emplace_back(o.keys[i], o.values[i]);
    }
    return p;
}

TEST(WriteJson, Accepts)
{
    struct row {
        std::string in;
        pairs want;
    } rows[] = {
        {"{}", {}},
        {" \t\r\n{ \n }", {}},
        {"{\"a\":\"1\",\"b\":\"2\"}", {{"a", "1"}, {"b", "2"}}},
        {"{\"a\":\"1\",\"a\":\"2\"}", {{"a", "1"}, {"a", "2"}}},
        {"{ \"a\" : \"1\" , \"b\" :\"\" }", {{"a", "1"}, {"b", ""}}},
        {"{\"a\":\"1\"} trailing text", {{"a", "1"}}},
        {"{\"v\":\"x\\ny\\tz\\r\"}", {{"v", "x\ny\tz\r"}}},
        {"{\"k\\n\\t\\r\":\"v\"}", {{"kntr", "v"}}},
        {"{\"v\":\"\\u00e9\"}", {{"v", "\xC3\xA9"}}},
        {"{\"v\":\"\\\"q\\\" \\\\ \\/ \\b\\f\"}", {{"v", "\"q\" \\ / \b\f"}}},
        {"{\"v\":\"caf\xC3\xA9\x01\f\"}", {{"v", "caf\xC3\xA9\x01\f"}}},
        {"{\"\":\"\"}", {{"", ""}}},
        // \u escapes as UTF-8, surrogate pairs joined, lone surrogates U+FFFD.
        {"{\"v\":\"\\u00e9\\u20AC\\uD83D\\uDE00\\u0026\"}",
         {{"v", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&"}}},
        {"{\"v\":\"\\uD83D\"}", {{"v", "\xEF\xBF\xBD"}}},
        {"{\"v\":\"\\uDE00x\"}", {{"v", "\xEF\xBF\xBDx"}}},
        {"{\"v\":\"\\ud83d\\u0041\"}",
         {{"v", "\xEF\xBF\xBD"
                "A"}}},
        {"{\"v\":\"\\ud83d\\ud83d\\ude00\"}", {{"v", "\xEF\xBF\xBD\xF0\x9F\x98\x80"}}},
        {"{\"v\":\"\\\\u0000\"}", {{"v", "\\u0000"}}},
        {"{\"k\\u00E9\\b\\f\":\"v\"}", {{"k\xC3\xA9\b\f", "v"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        jsonobj o;
        EXPECT_EQ(json_parse_flat(r.in.c_str(), o), 1);
        EXPECT_EQ(pairs_of(o), r.want);
        jsonobj_free(o);
        // Freeing has to leave both vectors empty, so no stale pair remains if the object is used
        // again.
        EXPECT_TRUE(o.keys.empty() && o.values.empty());
    }
}

TEST(WriteJson, Refuses)
{
    // A pair is stored only once its value has been read, so {"a":"1","b":2} keeps a and leaves no
    // lone b behind. A form feed is refused between tokens, although a raw one is accepted inside
    // a string.
    struct row {
        std::string in;
        pairs kept; // pairs stored before the fault
    } rows[] = {
        {"", {}},
        {"[]", {}},
        {"{", {}},
        {"{\"a\":1}", {}},
        {"{\"a\":null}", {}},
        {"{\"a\":true}", {}},
        {"{\"a\":[\"x\"]}", {}},
        {"{\"a\":{\"b\":\"c\"}}", {}},
        {"{\"a\":\"1\",}", {{"a", "1"}}},
        {"{\"a\":\"1\" \"b\":\"2\"}", {{"a", "1"}}},
        {"{\"a\" \"1\"}", {}},
        {"{\"a\":\"1\"", {{"a", "1"}}},
        {"{\"a\":\"unterminated}", {}},
        {"{\"a\":\"ends in a backslash\\", {}},
        {"{\"a\\", {}},
        {"\f{}", {}},
        {"{\f}", {}},
        {"{\"a\":\f\"1\"}", {}},
        {"{\"a\"\x01:\"1\"}", {}},
        {"{a:\"1\"}", {}},
        {"{'a':'1'}", {}},
        {"{\"a\":\"1\",\"b\":2}", {{"a", "1"}}},
        // \u0000, and \u without four hexadecimal digits.
        {"{\"v\":\"\\u0000\"}", {}},
        {"{\"k\\u0000\":\"v\"}", {}},
        {"{\"a\":\"1\",\"v\":\"x\\u0000y\"}", {{"a", "1"}}},
        {"{\"v\":\"\\ud83d\\u0000\"}", {}},
        {"{\"v\":\"\\u12\"}", {}},
        {"{\"v\":\"\\u12G4\"}", {}},
        {"{\"v\":\"\\u\"}", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        jsonobj o;
        EXPECT_EQ(json_parse_flat(r.in.c_str(), o), 0);
        EXPECT_EQ(pairs_of(o), r.kept);
        jsonobj_free(o);
    }
    // A null pointer cannot go through the table, whose inputs are std::string, so it gets its own
    // call.
    jsonobj o;
    EXPECT_EQ(json_parse_flat(nullptr, o), 0);
}

TEST(WriteJson, ParseEmptiesTheObjectFirst)
{
    jsonobj o;
    // There is no jsonobj_free between the two calls: the second parse itself has to drop a=1, or
    // pairs_of would return two pairs.
    ASSERT_EQ(json_parse_flat("{\"a\":\"1\"}", o), 1);
    ASSERT_EQ(json_parse_flat("{\"b\":\"2\"}", o), 1);
    EXPECT_EQ(pairs_of(o), (pairs{{"b", "2"}}));
}

TEST(WriteXmpPacket, XmlEscape)
{
    // The & of an inserted entity must not be escaped again: < becomes &lt; and not &amp;lt;.
    EXPECT_EQ(xml_escape("a<b & c"), "a&lt;b &amp; c");
    EXPECT_EQ(xml_escape("\"'>"), "&quot;&apos;&gt;");
    EXPECT_EQ(xml_escape(""), "");
    EXPECT_EQ(xml_escape("\x01\xC3\xA9"), "\x01\xC3\xA9");
}

const std::string PACKET_HEAD =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:iptc=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\">";
const std::string PACKET_TAIL =
    "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
// Closes the expected body when the pairs bring no xmp:ModifyDate of their own; the row that
// supplies one gets no second.
const std::string MODIFY_NOW = "<xmp:ModifyDate>2024-01-15T10:30:00Z</xmp:ModifyDate>";

TEST(WriteXmpPacket, Elements)
{
    wr::fixed_clock clock;
    // Creator and subject values are split at commas, empty items are dropped, and leading but not
    // trailing white space is trimmed. So ",a,, \t b ,c<," yields "a", "b " and "c<", the last one
    // escaped. A value of commas alone still writes an empty rdf:Alt.
    struct row {
        pairs in;
        std::string body;
    } rows[] = {
        {{{"dc:title", "Report"}},
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Report</rdf:li></rdf:Alt></dc:title>" +
             MODIFY_NOW},
        {{{"dc:creator", "Ann, Bob"}},
         "<dc:creator><rdf:Alt><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Alt></dc:creator>" +
             MODIFY_NOW},
        {{{"dc:subject", ",a,, \t b ,c<,"}},
         "<dc:subject><rdf:Alt><rdf:li>a</rdf:li><rdf:li>b </rdf:li><rdf:li>c&lt;</rdf:li>"
         "</rdf:Alt></dc:subject>" +
             MODIFY_NOW},
        {{{"dc:subject", ",,"}}, "<dc:subject><rdf:Alt></rdf:Alt></dc:subject>" + MODIFY_NOW},
        {{{"xmp:ModifyDate", "2024-01-15T10:30:00Z"}, {"pdf:Producer", "a<b & c"}},
         "<xmp:ModifyDate>2024-01-15T10:30:00Z</xmp:ModifyDate>"
         "<pdf:Producer>a&lt;b &amp; c</pdf:Producer>"},
        {{{"my:Empty", ""}, {":x", "v"}}, "<my:Empty></my:Empty><:x>v</:x>" + MODIFY_NOW},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        jsonobj o;
        for (const auto& [k, v] : r.in) {
            o.keys.push_back(k);
            o.values.push_back(v);
        }
        buf b = build_xmp_packet(o);
        // Comparing the whole packet also fixes the order: elements follow the order of the pairs.
        EXPECT_EQ(std::string(b.view()), PACKET_HEAD + r.body + PACKET_TAIL);
    }
}

TEST(WriteXmpPacket, OutOfMemory)
{
    jsonobj o;
    o.keys.push_back("dc:title");
    o.values.push_back("x");
    // A countdown of 1 makes the next checked allocation fail, and -1 switches the failure off.
    // The knob is global, so it is reset before the check and cannot leak into later tests. A
    // failed build must give an empty buffer, not a partial packet.
    g_knobs.alloc_fail_countdown = 1;
    buf b = build_xmp_packet(o);
    g_knobs.alloc_fail_countdown = -1;
    EXPECT_EQ(b.len, 0u);
}

} // namespace
