// The XMP tree: every form a property is written in, what it reads as, the
// packets it refuses, and the flat report's use of it.
#include "folvex.h"
#include "support/fixture.h"
#include "xmp/xmp.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks the XMP reader by building small packets as strings, parsing them and comparing what
// comes out with exact expected text. packet wraps attributes and a body in one description
// between HEAD and TAIL, and dump turns the parsed tree, or the reason for a refusal, into one
// short string that a table row can state. Further tests look at the tree directly: property
// lookup and flat values, the packet header, the JSON, and the size and time limits. The last test
// goes through xmp_scan and xmp_build_json instead, where the tree's findings join those of the
// passes. Nodes refer to each other by index, and a negative index means there is none.
const std::string HEAD = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
// Closes what HEAD opens, in reverse order, so the two go together. Rows that cut HEAD off before
// <rdf:RDF to bind another prefix have to write their own end tags instead.
const std::string TAIL = "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
// Starts with a space because it is put right behind the closing quote of rdf:about.
const std::string NS = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                       " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                       " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
                       " xmlns:q=\"urn:q\"";

// A packet of one description with the namespaces above, its attributes
// attrs and its content body.
std::string
packet(const std::string& attrs, const std::string& body)
{
    // attrs is joined on directly after NS, so a caller that passes attributes must begin them
    // with a space. body goes in unescaped, which lets a row break the packet on purpose: a body
    // of <q:a> leaves that tag open and the parse fails.
    return HEAD + "<rdf:Description rdf:about=\"\"" + NS + attrs + ">" + body +
           "</rdf:Description>" + TAIL;
}

// A short text of the subtree at i: prefix:name (or li), @lang, then
// "value", <uri>, kind(children...) or {fields...}; qualifiers marked ?.
std::string
dump_node(const xmp_tree& t, int32_t i)
{
    // i has to be a real index: -1, the mark for no node, would become a huge size_t here.
    const xmp_node& n = t.nodes[static_cast<size_t>(i)];
    std::string s = n.qualifier ? "?" : "";
    // Array items carry no name of their own, so an empty local name is shown as li. The prefix is
    // the one the packet wrote, not the usual one: Dublin Core bound to d gives d:title.
    s += n.local.empty() ? std::string("li") : std::string(n.prefix) + ":" + std::string(n.local);
    if (!n.lang.empty()) {
        s += "@" + std::string(n.lang);
    }
    std::string kids;
    // Qualifiers come in the same list as items and fields, which is why each needs its ? mark.
    // For <q:v rdf:value="1" q:unit="cm"/> the one child is the qualifier, and the result is
    // q:v="1"(?q:unit="cm"()).
    for (int32_t c : xmp_children(t, i)) {
        kids += (kids.empty() ? "" : ",") + dump_node(t, c);
    }
    // Text and uri nodes go on to the shared return, so a leaf still ends in (), as in q:e=""(). A
    // structure has no value to show and returns at once with braces.
    switch (n.kind) {
    case xmp_kind::text: s += "=\"" + std::string(n.value) + "\""; break;
    case xmp_kind::uri: s += "=<" + std::string(n.value) + ">"; break;
    case xmp_kind::structure: return s + "{" + kids + "}";
    // The remaining kinds are the arrays, shown by kind name, so an empty rdf:Bag reads
    // dc:subject=bag().
    default: s += std::string("=") + xmp_kind_name(n.kind);
    }
    return s + "(" + kids + ")";
}

// Returns the top-level properties joined by "; ", or "refused: " and the reason. Both outcomes
// share one string, so a single want column covers accepted and refused packets. A packet without
// properties gives an empty string.
std::string
dump(std::string_view text)
{
    xmp_tree t;
    std::string why;
    if (!xmp_parse_tree(text, t, why)) {
        return "refused: " + why;
    }
    std::string s;
    // Top-level properties form a chain: t.first is the head, next leads on, and a negative index
    // ends it. An empty tree skips the loop.
    for (int32_t p = t.first; p >= 0; p = t.nodes[static_cast<size_t>(p)].next) {
        s += (s.empty() ? "" : "; ") + dump_node(t, p);
    }
    // The mark keeps a shortened tree from matching a row that expects the whole one.
    return t.cut ? s + " (cut)" : s;
}

TEST(XmpTree, EveryForm)
{
    // The white space row shows two rules at once. In an attribute, a literal tab and a CRLF each
    // become one space, but the reference &#9; stays a tab, so 1&#9;2, tab, 3, CRLF, 4 reads as 1,
    // tab, "2 3 4". In element text the CRLF becomes a single newline.
    struct row {
        const char* what;
        std::string text, want;
    } rows[] = {
        {"element and attribute form",
         packet(" pdf:Producer=\"P\"", "<xmp:CreatorTool>T</xmp:CreatorTool>"),
         "pdf:Producer=\"P\"(); xmp:CreatorTool=\"T\"()"},
        {"rdf:about, xmlns and unprefixed attributes are no properties",
         packet(" about=\"x\" rdf:ID=\"i\"", ""), ""},
        {"arrays with every item and its language",
         packet("", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li>"
                    "<rdf:li xml:lang=\"de\">B</rdf:li></rdf:Alt></dc:title>"
                    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq>"
                    "</dc:creator><dc:subject><rdf:Bag/></dc:subject>"),
         "dc:title=alt(li@x-default=\"A\"(),li@de=\"B\"()); "
         "dc:creator=seq(li=\"Ann\"(),li=\"Bob\"()); dc:subject=bag()"},
        {"an inherited language counts as the item's own",
         packet("", "<dc:title xml:lang=\"x-default\"><rdf:Alt><rdf:li>A</rdf:li>"
                    "<rdf:li xml:lang=\"fr\">B</rdf:li></rdf:Alt></dc:title>"),
         "dc:title@x-default=alt(li@x-default=\"A\"(),li@fr=\"B\"())"},
        {"RDF and Dublin Core under other prefixes",
         HEAD.substr(0, HEAD.find("<rdf:RDF")) +
             "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description "
             "xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:title><r:Alt><r:li>T</r:li>"
             "</r:Alt></d:title></r:Description></r:RDF></x:xmpmeta>",
         "d:title=alt(li=\"T\"())"},
        {"structures in three forms",
         packet("", "<q:a rdf:parseType=\"Resource\"><q:x>1</q:x><q:y>2</q:y></q:a>"
                    "<q:b><rdf:Description q:x=\"1\"><q:y>2</q:y></rdf:Description></q:b>"
                    "<q:c q:x=\"1\" q:y=\"2\"/>"),
         "q:a{q:x=\"1\"(),q:y=\"2\"()}; q:b{q:x=\"1\"(),q:y=\"2\"()}; "
         "q:c{q:x=\"1\"(),q:y=\"2\"()}"},
        {"an array of structures and a nested array",
         packet("", "<q:h><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><q:e>saved</q:e></rdf:li>"
                    "<rdf:li><rdf:Bag><rdf:li>in</rdf:li></rdf:Bag></rdf:li></rdf:Seq></q:h>"),
         "q:h=seq(li{q:e=\"saved\"()},li=bag(li=\"in\"()))"},
        {"qualifiers through rdf:value",
         packet("", "<dc:creator><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:value>Ann"
                    "</rdf:value><q:role>editor</q:role></rdf:li></rdf:Seq></dc:creator>"
                    "<q:v rdf:value=\"1\" q:unit=\"cm\"/>"),
         "dc:creator=seq(li=\"Ann\"(?q:role=\"editor\"())); q:v=\"1\"(?q:unit=\"cm\"())"},
        {"a resource value and an empty element",
         packet("", "<q:r rdf:resource=\"urn:x\"/><q:e/><q:f></q:f>"),
         "q:r=<urn:x>(); q:e=\"\"(); q:f=\"\"()"},
        {"text as a reader sees it",
         packet(" q:a=\"1&#9;2\t3\r\n4\"",
                "<q:t>A &amp; B&#x20AC;<!-- c --><![CDATA[<x>]]>\r\nz</q:t>"),
         "q:a=\"1\t2 3 4\"(); q:t=\"A & B\xE2\x82\xAC<x>\nz\"()"},
        {"every top-level description, in order",
         HEAD +
             "<rdf:Description xmlns:a=\"urn:a\" a:x=\"1\"/>"
             "<rdf:Description xmlns:a=\"urn:a\"><a:y>2</a:y></rdf:Description>" +
             TAIL,
         "a:x=\"1\"(); a:y=\"2\"()"},
        {"a packet without x:xmpmeta",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "xmlns:a=\"urn:a\" a:x=\"1\"/></rdf:RDF>",
         "a:x=\"1\"()"},
        {"parseType Literal is no XMP value",
         packet("", "<q:l rdf:parseType=\"Literal\"><b/></q:l>"), ""},
        {"DOCTYPE", "<!DOCTYPE x>" + packet("", ""), "refused: it holds a DOCTYPE declaration"},
        {"an entity", packet(" q:a=\"&e;\"", ""),
         "refused: it uses the entity &e; (only the predefined ones are read)"},
        {"a prefix that is no XML name", packet(" xmlns:1dc=\"urn:d\"", ""),
         "refused: the prefix 1dc is not an XML name"},
        {"not well-formed", packet("", "<q:a>"),
         "refused: an end tag does not match its start tag"},
        {"a processing instruction whose target runs into its text",
         "<?xp?xpacket begin=\"\"?>" + packet("", ""),
         "refused: a processing instruction has no target"},
        {"a processing instruction without a target", "<? x?>" + packet("", ""),
         "refused: a processing instruction has no target"},
        {"a target the closing ?> ends", "<?pi?>" + packet(" q:a=\"1\"", ""), "q:a=\"1\"()"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The match is exact, including order and empty brackets, so a change to dump_node's
        // format means changing the want strings too. EXPECT lets the later rows run after a
        // mismatch.
        EXPECT_EQ(dump(r.text), r.want);
    }
}

TEST(XmpTree, DefaultItemAndFlatValue)
{
    // The tree's texts point into the packet, which must outlive it.
    std::string text =
        packet("", "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">B</rdf:li><rdf:li "
                   "xml:lang=\"X-Default\">A</rdf:li></rdf:Alt></dc:title><dc:rights><rdf:Alt>"
                   "<rdf:li xml:lang=\"de\">R</rdf:li></rdf:Alt></dc:rights><dc:subject><rdf:Bag>"
                   "<rdf:li>a</rdf:li><rdf:li/><rdf:li>b</rdf:li></rdf:Bag></dc:subject>");
    xmp_tree t;
    std::string why;
    // ASSERT leaves the test on a refusal, since the lookups below need a filled tree.
    ASSERT_TRUE(xmp_parse_tree(text, t, why)) << why;
    constexpr std::string_view DC = "http://purl.org/dc/elements/1.1/";
    // The x-default item wins though it comes second, and its case does not matter: the packet
    // writes X-Default.
    EXPECT_EQ(xmp_flat_value(t, xmp_find_property(t, DC, "title")), "A");
    // Without an x-default item the alternative still gives a value, here its single German one.
    EXPECT_EQ(xmp_flat_value(t, xmp_find_property(t, DC, "rights")), "R");
    // Items are joined with a comma and the empty one is left out: a, nothing, b gives a,b and not
    // a,,b.
    EXPECT_EQ(xmp_flat_value(t, xmp_find_property(t, DC, "subject")), "a,b");
    // A missing property is -1, not a failure.
    EXPECT_EQ(xmp_find_property(t, DC, "creator"), -1);
    EXPECT_EQ(xmp_usual_prefix(DC), "dc");
    EXPECT_EQ(xmp_usual_prefix("urn:none"), "");
}

// What the tree keeps of the packet itself: the rdf:RDF element, each
// description's rdf:about, the header's pseudo-attributes.
TEST(XmpTree, PacketHeaderAndAbouts)
{
    // The header row with id lacking a value shows that reading stops there without refusing the
    // packet: the begin pair read before it is kept. A packet without rdf:RDF parses as well and
    // is told apart by has_rdf.
    struct row {
        const char* name;
        std::string text;
        bool rdf;
        std::string abouts;
        std::string header;
    } rows[] = {
        {"one description", packet("", ""), true, "[]",
         "begin=\xEF\xBB\xBF;id=W5M0MpCehiHzreSzNTczkc9d;"},
        {"abouts in order, decoded",
         "<?xpacket begin='' bytes=\"12\"  encoding = 'UTF-8'?><x:xmpmeta "
         "xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"uuid:a&amp;b\"/><rdf:Description/>"
         "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>",
         true, "[uuid:a&b][]", "begin=;bytes=12;encoding=UTF-8;"},
        {"no header, no rdf:RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", false, "", ""},
        {"a header that stops reading", "<?xpacket begin=\"\" id?><a/>", false, "", "begin=;"},
        {"an xpacket after the root is no header", "<a/><?xpacket begin=\"\"?>", false, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        xmp_tree t;
        std::string why;
        ASSERT_TRUE(xmp_parse_tree(r.text, t, why)) << why;
        EXPECT_EQ(t.has_rdf, r.rdf);
        std::string abouts;
        for (std::string_view a : t.abouts) {
            // The brackets tell an empty rdf:about from an absent one. The three descriptions of
            // the second row give [uuid:a&b][]: the middle one has no rdf:about and adds nothing.
            abouts += "[" + std::string(a) + "]";
        }
        EXPECT_EQ(abouts, r.abouts);
        std::string header;
        for (const auto& [name, value] : t.header) {
            // The closing semicolon makes an empty value visible, as in begin=; for begin="".
            header += std::string(name) + "=" + std::string(value) + ";";
        }
        EXPECT_EQ(header, r.header);
    }
}

// Pins member names, their order and the escaping of quotes in a value. Qualifiers, which
// xmp_children mixes with the other children, get an array of their own here.
TEST(XmpTree, Json)
{
    std::string text =
        packet(" pdf:Producer=\"P\"",
               "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">\"T\"</rdf:li></rdf:Alt>"
               "</dc:title><q:v rdf:value=\"1\" q:unit=\"cm\"/>");
    xmp_tree t;
    std::string why;
    ASSERT_TRUE(xmp_parse_tree(text, t, why));
    buf out;
    xmp_tree_json(t, out);
    EXPECT_EQ(
        std::string(out.view()),
        "[{\"ns\":\"http://ns.adobe.com/pdf/1.3/\",\"prefix\":\"pdf\",\"name\":\"Producer\","
        "\"kind\":\"text\",\"lang\":\"\",\"value\":\"P\",\"children\":[],\"qualifiers\":[]},"
        "{\"ns\":\"http://purl.org/dc/elements/1.1/\",\"prefix\":\"dc\",\"name\":\"title\","
        "\"kind\":\"alt\",\"lang\":\"\",\"value\":\"\",\"children\":[{\"ns\":\"\",\"prefix\":\"\","
        "\"name\":\"\",\"kind\":\"text\",\"lang\":\"x-default\",\"value\":\"\\\"T\\\"\","
        "\"children\":[],\"qualifiers\":[]}],\"qualifiers\":[]},"
        "{\"ns\":\"urn:q\",\"prefix\":\"q\",\"name\":\"v\",\"kind\":\"text\",\"lang\":\"\","
        "\"value\":\"1\",\"children\":[],\"qualifiers\":[{\"ns\":\"urn:q\",\"prefix\":\"q\","
        "\"name\":\"unit\",\"kind\":\"text\",\"lang\":\"\",\"value\":\"cm\",\"children\":[],"
        "\"qualifiers\":[]}]}]");
}

// Nesting past the tree's depth is left out and said so; the pass and the
// JSON stay linear on a deep and a long packet.
TEST(XmpTree, DeepAndLongPackets)
{
    // Each round adds one level, an item holding a sequence, which the tree folds into a single
    // node.
    std::string deep;
    for (int i = 0; i < 100000; i++) {
        deep += "<rdf:li><rdf:Seq>";
    }
    for (int i = 0; i < 100000; i++) {
        deep += "</rdf:Seq></rdf:li>";
    }
    std::string text = packet("", "<q:d><rdf:Seq>" + deep + "</rdf:Seq></q:d>");
    std::string many;
    for (int i = 0; i < 200000; i++) {
        many += "<rdf:li>" + std::to_string(i) + "</rdf:li>";
    }
    // Started after the loops, so the time to build deep and many does not count.
    auto start = std::chrono::steady_clock::now();
    xmp_tree t;
    std::string why;
    ASSERT_TRUE(xmp_parse_tree(text, t, why)) << why;
    EXPECT_TRUE(t.cut);
    // Every level has one child, so nodes and levels are equal in number. Uncut, there would be
    // 100001: q:d and 100000 items.
    EXPECT_EQ(t.nodes.size(), static_cast<size_t>(XMP_TREE_DEPTH));
    buf out;
    xmp_tree_json(t, out);
    EXPECT_GT(out.len, 0u);
    std::string long_text = packet("", "<q:m><rdf:Bag>" + many + "</rdf:Bag></q:m>");
    // Parses into the same t on purpose: the cut flag must be cleared and the old nodes dropped.
    ASSERT_TRUE(xmp_parse_tree(long_text, t, why));
    EXPECT_FALSE(t.cut);
    // The q:m node and its 200000 items. Nodes left from the deep packet would raise the count.
    EXPECT_EQ(t.nodes.size(), 200001u);
    // A generous bound that still catches quadratic work: 200000 items squared is 40 billion
    // steps.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The flat report: what the parse finds besides the two passes, under the
// usual prefix, while every value the passes found stays.
TEST(XmpTree, FlatReportAddsWhatThePassesMissed)
{
    // Runs the flat report from packet to JSON. The string is a copy, as b ends with the call.
    auto scan = [](std::string_view text) {
        propvec list;
        xmp_scan(text, list);
        buf b;
        xmp_build_json(list, b);
        return std::string(b.view());
    };
    // The eight usual members appear even when empty, in a fixed order, with extra ones behind
    // them. These are the first four, and the trailing comma lets a row go on with xmp:CreateDate.
    const std::string none = "\"dc:title\":\"\",\"dc:creator\":\"\",\"dc:description\":\"\","
                             "\"dc:subject\":\"\",";
    // The last row shows what the parse contributes: <q:open> makes it fail, so the Producer
    // attribute stays empty, while the Keywords element is still found by the passes.
    struct row {
        const char* what;
        std::string text, want;
    } rows[] = {
        {"attribute form",
         packet(" xmp:CreateDate=\"2015-03-10T17:19:21+01:00\" pdf:Producer=\"GPL Ghostscript\""
                " pdf:Keywords=\"k\"",
                ""),
         "{" + none +
             "\"xmp:CreateDate\":\"2015-03-10T17:19:21+01:00\",\"xmp:ModifyDate\":\"\","
             "\"pdf:Producer\":\"GPL Ghostscript\",\"pdf:Keywords\":\"k\"}"},
        {"RDF bound to r:, Dublin Core to d:",
         HEAD.substr(0, HEAD.find("<rdf:RDF")) +
             "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description "
             "xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:title><r:Alt><r:li "
             "xml:lang=\"de\">Titel</r:li><r:li xml:lang=\"x-default\">Title</r:li></r:Alt>"
             "</d:title><d:format>application/pdf</d:format></r:Description></r:RDF>"
             "</x:xmpmeta>",
         "{\"dc:title\":\"Title\",\"dc:creator\":\"\",\"dc:description\":\"\",\"dc:subject\":"
         "\"\",\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\","
         "\"pdf:Keywords\":\"\",\"r:li\":\"Titel\",\"d:format\":\"application/pdf\"}"},
        {"the passes' joined alternative stays",
         packet("", "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li "
                    "xml:lang=\"de\">B</rdf:li></rdf:Alt></dc:title>"),
         "{\"dc:title\":\"A,B\",\"dc:creator\":\"\",\"dc:description\":\"\",\"dc:subject\":\"\","
         "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\","
         "\"pdf:Keywords\":\"\"}"},
        {"a container tag with an attribute",
         packet("", "<dc:subject><rdf:Bag rdf:about=\"\"><rdf:li>a</rdf:li><rdf:li>b</rdf:li>"
                    "</rdf:Bag></dc:subject>"),
         "{\"dc:title\":\"\",\"dc:creator\":\"\",\"dc:description\":\"\",\"dc:subject\":\"a,b\","
         "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\","
         "\"pdf:Keywords\":\"\"}"},
        {"a structure gives no flat value; a namespace without a usual prefix keeps its own",
         packet(" q:a=\"1\"", "<q:s q:x=\"1\"/>"),
         "{" + none +
             "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\","
             "\"pdf:Keywords\":\"\",\"q:a\":\"1\"}"},
        {"a packet that does not parse keeps the passes' answer",
         packet(" pdf:Producer=\"P\"", "<pdf:Keywords>k</pdf:Keywords><q:open>"),
         "{" + none +
             "\"xmp:CreateDate\":\"\",\"xmp:ModifyDate\":\"\",\"pdf:Producer\":\"\","
             "\"pdf:Keywords\":\"k\"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(scan(r.text), r.want);
    }
}

} // namespace
