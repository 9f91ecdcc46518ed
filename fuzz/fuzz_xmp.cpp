// Arbitrary bytes as a PDF through the XMP report, and as a packet text
// through the scan and the XMP tree. Checks the report's shape and the
// property list, that the tree's parse accepts only what libxml2 calls
// well-formed (and, where both read the bytes, all of it), and that each
// text value of the tree comes back the same through the editor.
#include "folvex.h"
#include "fuzz_common.h"
#include "xmp/xmp.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#ifdef FOLVEX_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#endif

namespace {

#ifdef FOLVEX_HAVE_LIBXML2
// Whether libxml2 reported a namespace error other than a namespace name
// that is not an absolute URI reference: libxml2 counts that against the
// namespaces, but a namespace name is compared as a string and no rule of
// namespace well-formedness asks for its syntax.
void
note_namespace_error(void* ctx, xmlErrorPtr e)
{
    if (e && e->domain == XML_FROM_NAMESPACE && e->code != XML_WAR_NS_URI &&
        e->code != XML_WAR_NS_URI_RELATIVE) {
        *static_cast<bool*>(ctx) = true;
    }
}

// libxml2's verdict: well-formed with its namespaces.
bool
libxml2_accepts(std::string_view text)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        return false;
    }
    bool namespace_error = false;
    xmlSetStructuredErrorFunc(&namespace_error, note_namespace_error);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                      "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    bool ok = doc && ctxt->wellFormed && (ctxt->nsWellFormed || !namespace_error);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return ok;
}
#endif

// Sets each top-level text property of t (the first few) to its own value
// through the editor: the packet must still parse and give that value.
void
check_round_trip(std::string_view text, const xmp_tree& t)
{
    int tried = 0;
    for (int32_t p = t.first; p >= 0 && tried < 4; p = t.nodes[static_cast<size_t>(p)].next) {
        const xmp_node& n = t.nodes[static_cast<size_t>(p)];
        if (n.kind != xmp_kind::text || n.ns.empty() || n.prefix.empty()) {
            continue;
        }
        tried++;
        xmp_change c{
            .ns = n.ns, .prefix = n.prefix, .local = n.local, .value = std::string(n.value)};
        std::string why;
        std::optional<std::string> edited = xmp_edit_packet(text, std::span(&c, 1), why);
        if (!edited) {
            continue; // a second occurrence in another form
        }
        xmp_tree again;
        FUZZ_ASSERT(xmp_parse_tree(*edited, again, why));
        int32_t q = xmp_find_property(again, n.ns, n.local);
        FUZZ_ASSERT(q >= 0 && again.nodes[static_cast<size_t>(q)].value == n.value);
    }
}

// The tree's parse against libxml2, and the editor's round trip.
void
check_tree(std::string_view text)
{
    xmp_tree t;
    std::string why;
    bool ours = xmp_parse_tree(text, t, why);
    FUZZ_ASSERT(ours == why.empty());
#ifdef FOLVEX_HAVE_LIBXML2
    if (text.size() < (1u << 24)) {
        bool theirs = libxml2_accepts(text);
        FUZZ_ASSERT(!ours || theirs);
        // The packets the parse refuses by rule, not for their form: a
        // DOCTYPE, entities beyond the predefined ones, text that is not
        // UTF-8 of XML characters, an XML declaration of another encoding.
        bool by_rule = text.find("<!DOCTYPE") != std::string_view::npos ||
                       text.find('&') != std::string_view::npos || !is_xml_text(text) ||
                       text.find("encoding") != std::string_view::npos;
        FUZZ_ASSERT(ours || !theirs || by_rule);
    }
#endif
    if (ours) {
        check_round_trip(text, t);
    }
}

constexpr const char* FIRST_KEY = "{\"dc:title\":";

void
check_list(const propvec& list)
{
    std::unordered_set<std::string> seen;
    FUZZ_ASSERT(list.by_key.size() == list.items.size());
    for (size_t i = 0; i < list.items.size(); i++) {
        const xmp_prop& p = list.items[i];
        FUZZ_ASSERT(!p.key.empty() && !p.value.empty());
        FUZZ_ASSERT(seen.insert(p.key).second);
        auto it = list.by_key.find(p.key);
        FUZZ_ASSERT(it != list.by_key.end() && it->second == i && it->first == p.key);
        // prefix:local, 31 and 47 bytes at most, or a bare local name
        size_t colon = p.key.find(':');
        FUZZ_ASSERT(colon == std::string::npos
                        ? p.key.size() <= XMP_LOCAL_MAX
                        : colon >= 1 && colon <= XMP_PREFIX_MAX && p.key.size() - colon - 1 >= 1 &&
                              p.key.size() - colon - 1 <= XMP_LOCAL_MAX);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    propvec list;
    xmp_scan(text, list);
    check_list(list);
    check_tree(text);
    buf b;
    xmp_build_json(list, b);
    FUZZ_ASSERT(b.len >= 2 && std::memcmp(b.data, FIRST_KEY, std::strlen(FIRST_KEY)) == 0 &&
                b.data[b.len - 1] == '}');

    std::string path = fuzz_write_input(data, size);
    const char* json = folvex_read_xmp(path.c_str());
    if (json) {
        size_t n = std::strlen(json);
        FUZZ_ASSERT(std::strncmp(json, FIRST_KEY, std::strlen(FIRST_KEY)) == 0);
        FUZZ_ASSERT(json[n - 1] == '}');
        FUZZ_ASSERT(folvex_last_error()[0] == 0);
    } else {
        FUZZ_ASSERT(folvex_last_error()[0] != 0);
    }
    return 0;
}
