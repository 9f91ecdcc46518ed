// The repair of check --fix: the synced write, and the declarations of the
// properties a PDF/A packet uses without a schema.
#include "check/check.h"
#include "write/write.h"

namespace {

// The part the packet's pdfaid:part claims, 0 for none.
int
claimed_part(const xmp_tree& t)
{
    int32_t p = xmp_find_property(t, PDFAID_NS, "part");
    std::string_view v = p >= 0 && is_simple(node_at(t, p)) ? trimmed(node_at(t, p).value) : "";
    return v.size() == 1 && v[0] >= '1' && v[0] <= '4' ? v[0] - '0' : 0;
}

// The declarations the packet needs: when its claim's rules ask for every
// property to be declared, each top-level property that no predefined or
// extension schema has, with the type its value shows. False with why set
// for one that cannot be declared so.
bool
needed_declarations(const xmp_tree& t, std::vector<xmp_declaration>& out, std::string& why)
{
    if (place_rule(R_PROPERTY_UNDEFINED, claimed_part(t)).name.empty()) {
        return true;
    }
    declarations decl = read_extensions(t, nullptr);
    for (int32_t p : properties(t)) {
        const xmp_node& n = node_at(t, p);
        if (!declared_type(n, decl).empty()) {
            continue;
        }
        std::string type = shown_type(t, p);
        if (n.ns.empty() || type.empty()) {
            why = "cannot declare " + qualified_name(n) +
                  (n.ns.empty() ? ": it has no namespace" : ": its value is a structure");
            return false;
        }
        bool known = false;
        for (xmp_declaration& d : out) {
            if (d.ns == n.ns && d.name == n.local) {
                known = true;
                d.type = d.type == type ? type : "Text";
            }
        }
        if (known) {
            continue;
        }
        std::string_view prefix = n.prefix.empty() ? xmp_usual_prefix(n.ns) : n.prefix;
        out.push_back({.ns = std::string(n.ns),
                       .prefix = prefix.empty() ? "ns" : std::string(prefix),
                       .name = std::string(n.local),
                       .type = type});
    }
    return true;
}

// The packet declaring the properties it needs (as it is when it needs
// none); nullopt with why set.
std::optional<std::string>
declare_needed(std::string_view packet, std::string& why)
{
    xmp_tree t;
    if (!xmp_parse_tree(packet, t, why)) {
        return std::nullopt;
    }
    std::vector<xmp_declaration> decls;
    if (!needed_declarations(t, decls, why)) {
        return std::nullopt;
    }
    if (decls.empty()) {
        return std::string(packet);
    }
    return xmp_declare_properties(packet, decls, why);
}

} // namespace

bool
fix_check_file(const char* in_path, const char* out_path, const char* json_text)
{
    return write_info_synced(in_path, out_path, json_text, declare_needed);
}
