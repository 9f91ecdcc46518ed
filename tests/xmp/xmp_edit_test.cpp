// The packet editor: each form of a property it sets, the padding, and the
// packets it refuses, each with the exact bytes or reason that result.
#include "xmp/xmp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Gives xmp_edit_packet whole packets with a list of changes and compares the packet, or the
// reason for a refusal, with the exact text expected. Small helpers build the changes, one for
// each property used, and packet() wraps a description in the same head and tail, so that a row
// shows little more than what matters to it. Accepted edits and refusals share one row type and
// sit in two tables, each run by its own loop. A last test edits a packet with very deep nesting.
constexpr std::string_view DC = "http://purl.org/dc/elements/1.1/";
// Namespace names are compared as plain strings, so these have to agree to the last character, the
// closing slash included, with those in the packets below.
constexpr std::string_view XMPNS = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view PDF = "http://ns.adobe.com/pdf/1.3/";

// Leaves x:xmpmeta and rdf:RDF open for the body and TAIL to follow. The rdf prefix is bound here,
// so the descriptions can use it without declaring it. The begin attribute holds the three bytes
// of the UTF-8 byte order mark.
const std::string HEAD = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
// The line break at the end comes after the root element, so it is part of the white space before
// the end marker even when a row gives no padding. It is not used up by growth: changing "a" to
// "abc" without other padding makes the packet two bytes longer.
const std::string TAIL = "</rdf:RDF></x:xmpmeta>\n";
// In XMP the "w" marks a packet that may be changed in place, which is what the padding before it
// is for.
const std::string END = "<?xpacket end=\"w\"?>";

// In an rdf:Alt the change replaces the item whose language is x-default, also when that language
// is inherited from the Alt or the property. When there is no such item, a new one with its own
// xml:lang goes before the others, so a German title stays as it was.
xmp_change
title(std::string v)
{
    return {.ns = DC, .prefix = "dc", .local = "title", .form = xmp_form::alt, .value = v};
}

// An rdf:Seq is reduced to one item holding the whole value. The value is not split at commas:
// Ann, Bob and Cy changed to "Ann, Bob" leave the single item "Ann, Bob".
xmp_change
creator(std::string v)
{
    return {.ns = DC, .prefix = "dc", .local = "creator", .form = xmp_form::seq, .value = v};
}

// No form is given, and the default is plain text: a new property is written as an element with
// the value directly in it, and an existing one may be an element or an attribute.
xmp_change
producer(std::string v)
{
    // The prefix is used just when the property has to be added and its namespace is not yet
    // bound; an existing p:Producer in the same namespace keeps its p.
    return {.ns = PDF, .prefix = "pdf", .local = "Producer", .value = v};
}

// Plain text as well; the date is passed as a finished string and is expected back unaltered.
xmp_change
modify(std::string v)
{
    return {.ns = XMPNS, .prefix = "xmp", .local = "ModifyDate", .value = v};
}

// A packet of the given description text, padding and end.
std::string
packet(const std::string& body, const std::string& pad = "", const std::string& end = END)
{
    // The padding goes between the line break of TAIL and the end marker, so a pad of " \n" gives
    // a line break, a space and another line break.
    return HEAD + body + TAIL + pad + end;
}

// One row for both tables: an accepted edit fills want and leaves why empty, a refused one does
// the opposite.
struct edit_case {
    const char* what;
    std::string in;
    // New properties are added in the order of this list: title before modify puts dc:title ahead
    // of xmp:ModifyDate, and their declarations follow the same order.
    std::vector<xmp_change> changes;
    std::string want; // "" when refused
    // The whole message, compared for equality; "" when the edit is accepted.
    std::string why;
};

// Properties are looked up by namespace, not by prefix, and each description that holds the
// property is changed. A property that is found nowhere is added at the end of the first
// description, after its last child and with that child's indentation. If its namespace is not
// bound there, a declaration is put behind the existing attributes; a prefix that already stands
// for something else gets a number, so dc becomes dc1.
TEST(XmpEdit, FormsGiveExactBytes)
{
    const std::string ns_dc = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    // Stands ahead of the description that holds dc:title, so the edit has to pass over it and
    // leave each byte as it is. A PDF/A file states its conformance with these two properties.
    const std::string pdfaid =
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
        "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
        "</rdf:Description>";
    // Padding absorbs a change in length where it can. Dropping two of three Seq items with their
    // indentation frees 24 + 23 = 47 bytes and the longer first item takes 5, so 42 spaces are
    // added before the last line break. Going from "ab" to "abcdef" takes 4 of 10 spaces and
    // leaves 6. Going from "a" to "abcde" needs 4 where one space is present, so the padding stays
    // whole and the packet grows. In an attribute a tab is written as &#9;, because a parser would
    // turn a literal one into a space.
    const std::vector<edit_case> cases = {
        {"element form of an Alt",
         packet("<rdf:Description rdf:about=\"\"" + ns_dc +
                "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
                "<rdf:li xml:lang=\"de\">Alt</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
         {title("A & <B>")},
         packet("<rdf:Description rdf:about=\"\"" + ns_dc +
                "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; &lt;B&gt;</rdf:li>"
                "<rdf:li xml:lang=\"de\">Alt</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
         ""},
        {"an Alt without an x-default item",
         packet("<rdf:Description" + ns_dc +
                "><dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li></rdf:Alt></dc:title>"
                "</rdf:Description>"),
         {title("T")},
         packet("<rdf:Description" + ns_dc +
                "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li>"
                "<rdf:li xml:lang=\"de\">Alt</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
         ""},
        // An item's language may come from the container or the property.
        {"an inherited x-default",
         packet("<rdf:Description" + ns_dc +
                "><dc:title xml:lang=\"x-default\"><rdf:Alt><rdf:li>Old</rdf:li></rdf:Alt>"
                "</dc:title></rdf:Description>"),
         {title("New")},
         packet("<rdf:Description" + ns_dc +
                "><dc:title xml:lang=\"x-default\"><rdf:Alt><rdf:li>New</rdf:li></rdf:Alt>"
                "</dc:title></rdf:Description>"),
         ""},
        {"an inherited other language",
         packet("<rdf:Description" + ns_dc +
                "><dc:title><rdf:Alt xml:lang=\"de\"><rdf:li>Alt</rdf:li></rdf:Alt>"
                "</dc:title></rdf:Description>"),
         {title("T")},
         packet("<rdf:Description" + ns_dc +
                "><dc:title><rdf:Alt xml:lang=\"de\"><rdf:li xml:lang=\"x-default\">T</rdf:li>"
                "<rdf:li>Alt</rdf:li></rdf:Alt></dc:title></rdf:Description>"),
         ""},
        {"a Seq of three becomes one item",
         packet(
             "<rdf:Description" + ns_dc +
                 ">\n <dc:creator>\n  <rdf:Seq>\n   <rdf:li>Ann</rdf:li>\n   <rdf:li>Bob</rdf:li>\n"
                 "   <rdf:li>Cy</rdf:li>\n  </rdf:Seq>\n </dc:creator>\n</rdf:Description>",
             "\n"),
         {creator("Ann, Bob")},
         packet("<rdf:Description" + ns_dc +
                    ">\n <dc:creator>\n  <rdf:Seq>\n   <rdf:li>Ann, Bob</rdf:li>\n  </rdf:Seq>\n"
                    " </dc:creator>\n</rdf:Description>",
                std::string(42, ' ') + "\n"),
         ""},
        {"attribute form, any quote",
         packet("<rdf:Description rdf:about='' pdf:Producer='Old'"
                " xmlns:pdf='http://ns.adobe.com/pdf/1.3/'/>"),
         {producer("it's \"new\"\t&")},
         packet("<rdf:Description rdf:about='' pdf:Producer='it&apos;s &quot;new&quot;&#9;&amp;'"
                " xmlns:pdf='http://ns.adobe.com/pdf/1.3/'/>"),
         ""},
        {"another prefix bound to the namespace, on an ancestor",
         packet("<rdf:Description xmlns:p=\"http://ns.adobe.com/pdf/1.3/\">"
                "<p:Producer>Old</p:Producer></rdf:Description>"),
         {producer("New")},
         packet("<rdf:Description xmlns:p=\"http://ns.adobe.com/pdf/1.3/\">"
                "<p:Producer>New</p:Producer></rdf:Description>"),
         ""},
        {"a missing namespace is declared on the first description",
         packet("<rdf:Description rdf:about=\"\">\n  <a:b xmlns:a=\"urn:a\">x</a:b>\n"
                "</rdf:Description>"),
         {title("T"), modify("2024-01-15T10:30:00Z")},
         packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n  <a:b xmlns:a=\"urn:a\">x</a:b>"
                "\n  <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt>"
                "</dc:title>\n  <xmp:ModifyDate>2024-01-15T10:30:00Z</xmp:ModifyDate>\n"
                "</rdf:Description>"),
         ""},
        {"a prefix taken by another namespace gets a number",
         packet("<rdf:Description xmlns:dc=\"urn:other\"><dc:x>1</dc:x></rdf:Description>"),
         {creator("A")},
         packet("<rdf:Description xmlns:dc=\"urn:other\" xmlns:dc1=\"http://purl.org/dc/elements/"
                "1.1/\"><dc:x>1</dc:x><dc1:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq>"
                "</dc1:creator></rdf:Description>"),
         ""},
        {"an empty description",
         packet("<rdf:Description rdf:about=\"\"/>"),
         {producer("P")},
         packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
                "<pdf:Producer>P</pdf:Producer></rdf:Description>"),
         ""},
        {"an empty element and an empty Seq",
         packet("<rdf:Description" + ns_dc +
                " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer/>"
                "<dc:creator><rdf:Seq/></dc:creator></rdf:Description>"),
         {producer("P"), creator("C")},
         packet("<rdf:Description" + ns_dc +
                " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer>P</pdf:Producer>"
                "<dc:creator><rdf:Seq><rdf:li>C</rdf:li></rdf:Seq></dc:creator>"
                "</rdf:Description>"),
         ""},
        {"every description holding the property",
         packet("<rdf:Description pdf:Producer=\"A\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>"
                "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
                "<pdf:Producer>B</pdf:Producer></rdf:Description>"),
         {producer("C")},
         packet("<rdf:Description pdf:Producer=\"C\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>"
                "<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
                "<pdf:Producer>C</pdf:Producer></rdf:Description>"),
         ""},
        {"growth taken from the padding, before its last line break",
         packet("<rdf:Description" + ns_dc +
                    "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
                    "ab</rdf:li></rdf:Alt></dc:title></rdf:Description>",
                "\n" + std::string(10, ' ') + "\n"),
         {title("abcdef")},
         packet("<rdf:Description" + ns_dc +
                    "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
                    "abcdef</rdf:li></rdf:Alt></dc:title></rdf:Description>",
                "\n" + std::string(6, ' ') + "\n"),
         ""},
        {"shrinkage given to the padding",
         packet("<rdf:Description pdf:Producer=\"abcdef\" "
                "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>",
                "  \n"),
         {producer("a")},
         packet("<rdf:Description pdf:Producer=\"a\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>",
                "       \n"),
         ""},
        {"no padding: the packet grows",
         packet("<rdf:Description pdf:Producer=\"a\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>"),
         {producer("abc")},
         packet(
             "<rdf:Description pdf:Producer=\"abc\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>"),
         ""},
        {"growth past the padding keeps it",
         packet("<rdf:Description pdf:Producer=\"a\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>",
                " \n"),
         {producer("abcde")},
         packet(
             "<rdf:Description pdf:Producer=\"abcde\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"/>",
             " \n"),
         ""},
        {"a PDF/A packet keeps its pdfaid description, comments and instructions",
         packet("<!-- c --><?pi x?>" + pdfaid + "<rdf:Description" + ns_dc +
                    "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt>"
                    "</dc:title></rdf:Description>",
                "\n   \n"),
         {title("New")},
         packet("<!-- c --><?pi x?>" + pdfaid +
                    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>"
                    "<rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>"
                    "</rdf:Description>",
                "\n   \n"),
         ""},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each row, so a reason left by one row cannot show up in the next.
        std::string why;
        std::optional<std::string> got = xmp_edit_packet(c.in, c.changes, why);
        // Has to end the test on a refusal, because reading *got from an empty optional is
        // undefined; the reason is printed with the failure.
        ASSERT_TRUE(got) << why;
        // Compares the entire packet, so a stray change outside the property or a miscounted space
        // fails the row too.
        EXPECT_EQ(*got, c.want);
        EXPECT_EQ(why, "");
    }
}

// The whole packet has to be well-formed before anything is changed: an unknown entity or a
// repeated attribute is refused even where it has nothing to do with the property being set.
TEST(XmpEdit, RefusalsGiveTheReason)
{
    const std::string ns_dc = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    // Can be edited without complaint when it stands alone in a packet, so in the rows that use it
    // the refusal comes from what is put around it: a DOCTYPE, a control byte, the missing end
    // tags or the text after the end marker.
    const std::string ok = "<rdf:Description rdf:about=\"\"/>";
    // Bad names are told apart by where they fail: <1dc:title/> is a malformed start tag,
    // <dc:1title/> a malformed element name, and dc:-a is reported by name as an attribute.
    // Existing properties must already have the form of the change. A dc:title written as an
    // attribute is refused because it cannot hold language items, while pdf:Producer may be one.
    // Items with child elements and values given by rdf:resource are refused rather than
    // overwritten, and no description is made up when the packet has none.
    const std::vector<edit_case> cases = {
        {"DOCTYPE",
         "<!DOCTYPE x [<!ENTITY a \"b\">]>" + packet(ok),
         {title("T")},
         "",
         "it holds a DOCTYPE declaration"},
        {"an entity not predefined",
         packet("<rdf:Description a=\"&a;\"/>"),
         {title("T")},
         "",
         "it uses the entity &a; (only the predefined ones are read)"},
        {"not UTF-8",
         packet("<rdf:Description a=\"\xE9\"/>"),
         {title("T")},
         "",
         "it is not UTF-8 text of XML characters"},
        {"a control byte",
         packet(ok + "\x01"),
         {title("T")},
         "",
         "it is not UTF-8 text of XML characters"},
        {"an unclosed element", HEAD + ok, {title("T")}, "", "an element is not closed"},
        {"a mismatched end tag",
         packet("<rdf:Description></rdf:Descr>"),
         {title("T")},
         "",
         "an end tag does not match its start tag"},
        {"an undeclared prefix",
         packet("<rdf:Description><q:a/></rdf:Description>"),
         {title("T")},
         "",
         "the prefix q is not declared"},
        {"a repeated attribute",
         packet("<rdf:Description a=\"1\" a=\"2\"/>"),
         {title("T")},
         "",
         "an attribute name is malformed or repeated"},
        {"a prefix that is not an XML name",
         packet("<rdf:Description xmlns:1dc=\"http://purl.org/dc/elements/1.1/\"/>"),
         {title("T")},
         "",
         "the prefix 1dc is not an XML name"},
        {"an element name whose local part is not an XML name",
         packet("<rdf:Description" + ns_dc + "><dc:1title/></rdf:Description>"),
         {title("T")},
         "",
         "an element name is malformed"},
        {"an attribute name that is not an XML name",
         packet("<rdf:Description" + ns_dc + " dc:-a=\"x\"/>"),
         {title("T")},
         "",
         "the attribute name dc:-a is not an XML name"},
        {"an element name that starts with a digit",
         packet("<rdf:Description><1dc:title/></rdf:Description>"),
         {title("T")},
         "",
         "a start tag is malformed"},
        {"a dc:title that is not an Alt",
         packet("<rdf:Description" + ns_dc + "><dc:title>T</dc:title></rdf:Description>"),
         {title("T")},
         "",
         "dc:title is not an rdf:Alt"},
        {"a dc:title in attribute form",
         packet("<rdf:Description dc:title=\"T\"" + ns_dc + "/>"),
         {title("T")},
         "",
         "dc:title is not an rdf:Alt"},
        {"a dc:creator Bag",
         packet("<rdf:Description" + ns_dc +
                "><dc:creator><rdf:Bag><rdf:li>A</rdf:li></rdf:Bag></dc:creator>"
                "</rdf:Description>"),
         {creator("T")},
         "",
         "dc:creator is not an rdf:Seq"},
        {"an item holding markup",
         packet("<rdf:Description" + ns_dc +
                "><dc:creator><rdf:Seq><rdf:li><b/></rdf:li></rdf:Seq></dc:creator>"
                "</rdf:Description>"),
         {creator("T")},
         "",
         "dc:creator is not simple text"},
        {"a resource value",
         packet("<rdf:Description xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"><pdf:Producer "
                "rdf:resource=\"urn:x\"/></rdf:Description>"),
         {producer("T")},
         "",
         "pdf:Producer is not simple text"},
        {"no description to add to",
         HEAD + TAIL + END,
         {title("T")},
         "",
         "it has no rdf:Description"},
        {"text outside the root",
         packet(ok) + "x",
         {title("T")},
         "",
         "it holds character data outside the root element"},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        std::optional<std::string> got = xmp_edit_packet(c.in, c.changes, why);
        // Does not end the test, since got is not read afterwards and the reason is still worth
        // comparing.
        EXPECT_FALSE(got);
        EXPECT_EQ(why, c.why);
    }
}

// A deep nesting and a long packet are read in one pass without recursion.
TEST(XmpEdit, DeepAndLongPackets)
{
    // The prefix a is declared on this outer element alone, so the innermost a:x has to find its
    // binding 100000 levels further up.
    std::string deep = HEAD + "<rdf:Description rdf:about=\"\"><a:x xmlns:a=\"urn:a\">";
    for (int i = 0; i < 100000; i++) {
        deep += "<a:x>";
    }
    // Closes exactly as many elements as the loop above opened; the outer one is closed separately
    // below, and one tag too few or too many would have the packet refused.
    for (int i = 0; i < 100000; i++) {
        deep += "</a:x>";
    }
    deep += "</a:x></rdf:Description>" + TAIL + END;
    std::string why;
    // The packet does not bind the pdf namespace, so the property has to be added before the
    // description's end tag, which the editor reaches only after the whole nest.
    std::vector<xmp_change> changes = {producer("P")};
    std::optional<std::string> got = xmp_edit_packet(deep, changes, why);
    ASSERT_TRUE(got) << why;
    // Looks for the new element alone; the exact bytes of an added property are covered by the
    // table of forms.
    EXPECT_NE(got->find("<pdf:Producer>P</pdf:Producer>"), std::string::npos);
}

} // namespace
