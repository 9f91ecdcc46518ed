// Arbitrary text through the flat JSON reader. An accepted object, written
// out again, reads back as the same pairs; its pairs with property keys go
// into an XMP packet whose scan gives back each single-valued property.
#include "fuzz_common.h"
#include "syntax/syntax.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <string>
#include <unordered_map>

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
        if (is_property_key(o.keys[i])) {
            props.keys.push_back(o.keys[i]);
            props.values.push_back(o.values[i]);
            uses[o.keys[i]]++;
        }
    }
    buf packet = build_xmp_packet(props);
    FUZZ_ASSERT(packet.len > 0);
    propvec list;
    xmp_scan(packet.view(), list);
    for (size_t i = 0; i < props.keys.size(); i++) {
        const std::string& k = props.keys[i];
        const std::string& v = props.values[i];
        size_t colon = k.find(':');
        std::string prefix = k.substr(0, colon);
        std::string local = k.substr(colon + 1);
        bool splits = colon >= 1 && colon <= XMP_PREFIX_MAX && local.size() <= XMP_LOCAL_MAX &&
                      !(prefix == "rdf" && (local == "RDF" || local == "Alt" || local == "Bag" ||
                                            local == "Seq" || local == "li")) &&
                      !(prefix == "x" && (local == "xmpmeta" || local == "adobe:xmp"));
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
