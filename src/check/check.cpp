// The metadata conformance check: the claim of the packet's pdfaid
// properties, then each rule of RULES that applies to the claimed part (the
// general rules alone for a file that claims none), over the Info
// dictionary, the catalog's metadata stream and its packet.
#include "check/check.h"

#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"
#include "xmp/xmp.h"

namespace {

// What the rules look at, read once.
struct check_view {
    const doc& d;
    region info;        // the Info dictionary; not ok without one
    const objent* meta; // the metadata object: the catalog's, else the first stream of that type
    bool catalog_meta = false; // meta is the stream the catalog names
    bool packet_read = false;
    std::string_view packet;
    bool tree_ok = false;
    packet_model tree;
    std::string why; // why the packet is not XMP
};

// Collects findings for a claimed part, dropping those of rules that do
// not apply to it.
struct finder {
    int part;
    check_result& r;

    [[nodiscard]] bool
    applies(rule_id id) const
    {
        return !place_rule(id, part).name.empty();
    }
    void
    add(check_finding f)
    {
        if (applies(f.rule)) {
            r.findings.push_back(std::move(f));
        }
    }
};

// The first top-level property ns:local, or nullptr.
const xnode*
find_prop(const packet_model& t, std::string_view ns, std::string_view local)
{
    for (uint32_t p : t.props) {
        if (t.nodes[p].ns == ns && t.nodes[p].local == local) {
            return &t.nodes[p];
        }
    }
    return nullptr;
}

// The field ns:local of structure s, or nullptr.
const xnode*
find_field(const packet_model& t, const xnode& s, std::string_view ns, std::string_view local)
{
    for (uint32_t f : s.kids) {
        if (t.nodes[f].ns == ns && t.nodes[f].local == local) {
            return &t.nodes[f];
        }
    }
    return nullptr;
}

// s without the XML white space around it.
std::string_view
trimmed(std::string_view s)
{
    while (!s.empty() && is_xml_blank(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_xml_blank(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads the packet of the catalog's metadata stream and its tree; without
// one, that of the first metadata stream, whose claim the file makes all
// the same.
void
read_packet(check_view& in, block_ptr& block)
{
    in.meta = find_catalog_xmp_obj(in.d);
    in.catalog_meta = in.meta && in.meta->has_stream();
    if (!in.catalog_meta) {
        in.meta = find_xmp_obj(in.d);
    }
    if (!in.meta || !in.meta->has_stream()) {
        return;
    }
    if (!xmp_read_packet(in.d, *in.meta, block, in.packet)) {
        return;
    }
    in.packet_read = true;
    in.tree_ok = read_packet_model(in.packet, in.tree, in.why);
}

// The claim of the packet's pdfaid properties; a part that is no number
// from 1 to 4 is noted and claims nothing.
std::optional<pdfa_claim>
read_claim(const check_view& in, check_result& r)
{
    if (!in.tree_ok) {
        return std::nullopt;
    }
    const xnode* part = find_prop(in.tree, PDFAID_NS, "part");
    if (!part) {
        return std::nullopt;
    }
    std::string_view v = trimmed(part->value);
    if (part->kind != xkind::simple || v.size() != 1 || v[0] < '1' || v[0] > '4') {
        r.findings.push_back({.rule = R_UNKNOWN_PART,
                              .xmp_property = qualified_name(*part),
                              .xmp_value = part->value});
        return std::nullopt;
    }
    pdfa_claim c{.part = v[0] - '0'};
    if (const xnode* n = find_prop(in.tree, PDFAID_NS, "conformance")) {
        c.conformance = n->value;
    }
    if (const xnode* n = find_prop(in.tree, PDFAID_NS, "rev")) {
        c.rev = n->value;
    }
    return c;
}

// The text of the Info entry key; nullopt when absent or not a text.
std::optional<std::string>
info_text(const check_view& in, const char* key)
{
    if (!in.info.ok) {
        return std::nullopt;
    }
    const region& r = in.info;
    int64_t at = info_find_key(r.s, r.from, ssize(r.s), key);
    if (at < 0) {
        return std::nullopt;
    }
    if (std::string_view(key) == "Keywords") {
        return info_keywords(r.s, ssize(r.s), at, &in.d);
    }
    return info_value(r.s, ssize(r.s), at, &in.d);
}

// The XMP value of a twin as it is compared, and whether it has the form
// the pairing asks for.
std::string
twin_value(const packet_model& t, const xnode& n, twin_form form, bool& formed)
{
    formed = true;
    if (form == twin_form::lang_alt) {
        std::optional<std::string> v = lang_alt_default(t, n);
        formed = v.has_value();
        return v ? *v : n.value;
    }
    if (form == twin_form::seq_one) {
        formed = n.kind == xkind::seq && n.kids.size() == 1;
        std::string joined;
        for (uint32_t k : n.kids) {
            joined += joined.empty() ? "" : ", ";
            joined += t.nodes[k].value;
        }
        return n.kind == xkind::simple ? n.value : joined;
    }
    formed = n.kind == xkind::simple;
    return n.value;
}

// Each Info entry against its XMP twin.
void
check_twins(const check_view& in, finder& f)
{
    if (!in.tree_ok) {
        return;
    }
    for (int k = 0; k < TWIN_COUNT; k++) {
        const info_twin& tw = TWINS[k];
        auto missing = static_cast<rule_id>(R_TITLE_MISSING + 2 * k);
        auto differs = static_cast<rule_id>(R_TITLE_DIFFERS + 2 * k);
        if (!f.applies(missing) && !f.applies(differs)) {
            continue;
        }
        // An empty entry states nothing a twin could differ from.
        std::optional<std::string> info = info_text(in, tw.info_key);
        if (!info || info->empty()) {
            continue;
        }
        std::string prop = std::string(tw.prefix) + ":" + tw.local;
        const xnode* n = find_prop(in.tree, tw.ns, tw.local);
        if (!n) {
            f.add({.rule = missing,
                   .info_key = tw.info_key,
                   .xmp_property = prop,
                   .info_value = *info});
            continue;
        }
        bool formed = true;
        std::string xmp = twin_value(in.tree, *n, tw.form, formed);
        bool same = formed && xmp == *info;
        if (tw.form == twin_form::date) {
            std::optional<instant> a = read_pdf_date(*info);
            std::optional<instant> b = read_xmp_date(trimmed(xmp));
            same = formed && a && b && same_instant(*a, *b);
        }
        if (!same) {
            f.add({.rule = differs,
                   .info_key = tw.info_key,
                   .xmp_property = prop,
                   .info_value = *info,
                   .xmp_value = xmp});
        }
    }
}

// The top-level keys of the dictionary r, decoded, in order.
std::vector<std::string>
dict_keys(const region& r)
{
    std::vector<std::string> keys;
    std::string_view s = r.s;
    int64_t p = r.from + 2;
    comment_memo memo;
    while (p >= 0 && p < ssize(s)) {
        p = skip_ws_comments(s, p, &memo);
        if (p >= ssize(s) || byte_at(s, p) != '/') {
            break;
        }
        keys.push_back(decode_pdf_name(s, p + 1));
        p = skip_ws_comments(s, skip_name(s, p), &memo);
        p = skip_value(s, p);
    }
    return keys;
}

// Part 4 keeps only the modification date in Info, and Info only beside
// /PieceInfo.
void
check_info_keys(const check_view& in, finder& f)
{
    if (!in.info.ok || !f.applies(R_INFO_KEY_NOT_ALLOWED)) {
        return;
    }
    const objent* cat = in.d.root_num > 0 ? find_obj(in.d, in.d.root_num) : nullptr;
    region c = cat ? dict_region(in.d, *cat) : region{};
    if (!c.ok || info_find_key(c.s, c.from, ssize(c.s), "PieceInfo") < 0) {
        f.add({.rule = R_INFO_WITHOUT_PIECE_INFO});
    }
    for (const std::string& key : dict_keys(in.info)) {
        if (key != "ModDate") {
            f.add({.rule = R_INFO_KEY_NOT_ALLOWED, .info_key = key});
        }
    }
}

// The levels a part knows; part 4 may also give none.
bool
valid_level(int part, std::string_view level)
{
    switch (part) {
    case 1: return level == "A" || level == "B";
    case 2:
    case 3: return level == "A" || level == "B" || level == "U";
    default: return level == "E" || level == "F";
    }
}

// The pdfaid properties: their prefix, the level and the revision year.
void
check_identification(const check_view& in, const pdfa_claim& c, finder& f)
{
    for (uint32_t p : in.tree.props) {
        const xnode& n = in.tree.nodes[p];
        if (n.ns == PDFAID_NS && n.prefix != "pdfaid") {
            f.add({.rule = R_PART_PREFIX,
                   .xmp_property = qualified_name(n),
                   .found = std::string(n.prefix)});
        }
    }
    if (c.part != 4 && !find_prop(in.tree, PDFAID_NS, "conformance")) {
        f.add({.rule = R_CONFORMANCE_MISSING, .xmp_property = "pdfaid:conformance"});
    } else if ((c.part != 4 || !c.conformance.empty()) && !valid_level(c.part, c.conformance)) {
        f.add({.rule = R_CONFORMANCE_INVALID,
               .xmp_property = "pdfaid:conformance",
               .xmp_value = c.conformance});
    }
    if (c.part != 4) {
        return;
    }
    std::string_view rev = trimmed(c.rev);
    bool year = rev.size() == 4;
    for (char ch : rev) {
        year = year && is_digit(static_cast<unsigned char>(ch));
    }
    if (!find_prop(in.tree, PDFAID_NS, "rev")) {
        f.add({.rule = R_REV_MISSING, .xmp_property = "pdfaid:rev"});
    } else if (!year) {
        f.add({.rule = R_REV_INVALID, .xmp_property = "pdfaid:rev", .xmp_value = c.rev});
    }
}

// The header version against the versions the part is built on: PDF 1.x
// for part 1, 1.0 to 1.7 for parts 2 and 3, 2.x for part 4.
void
check_header(const check_view& in, int part, finder& f)
{
    std::string_view v = in.d.version;
    bool ok = v.size() == 3 && v[1] == '.' && is_digit(static_cast<unsigned char>(v[2]));
    if (part == 4) {
        ok = ok && v[0] == '2';
    } else {
        ok = ok && v[0] == '1' && (part == 1 || v[2] <= '7');
    }
    if (!ok) {
        f.add({.rule = R_HEADER_VERSION, .found = std::string(v)});
    }
}

// The decoded name that is the value of the top-level key of r; "" when
// absent or not a name.
std::string
name_value(const region& r, std::string_view key)
{
    int64_t at = info_find_key(r.s, r.from, ssize(r.s), key);
    if (at < 0) {
        return "";
    }
    int64_t v = skip_ws(r.s, skip_name(r.s, at));
    return v < ssize(r.s) && byte_at(r.s, v) == '/' ? decode_pdf_name(r.s, v + 1) : "";
}

// The catalog's metadata stream and its dictionary.
void
check_stream(const check_view& in, finder& f)
{
    if (!in.catalog_meta) {
        f.add({.rule = R_METADATA_MISSING});
        return;
    }
    region r = dict_region(in.d, *in.meta);
    if (!r.ok) {
        return;
    }
    std::string type = name_value(r, "Type");
    if (type != "Metadata") {
        f.add({.rule = R_METADATA_TYPE, .found = type});
    }
    std::string subtype = name_value(r, "Subtype");
    if (subtype != "XML") {
        f.add({.rule = R_METADATA_SUBTYPE, .found = subtype});
    }
    int64_t filter = info_find_key(r.s, r.from, ssize(r.s), "Filter");
    if (filter >= 0) {
        std::string name = name_value(r, "Filter");
        f.add({.rule = R_METADATA_FILTER, .found = name.empty() ? "[...]" : name});
    }
}

// The attributes of the packet's "<?xpacket begin=...?>" header.
void
check_packet_header(const check_view& in, finder& f)
{
    std::string_view s = in.packet;
    // The header opens the packet, after white space at most.
    size_t at = s.substr(0, 80).find("<?xpacket");
    if (at == std::string_view::npos) {
        return;
    }
    size_t end = s.find("?>", at);
    std::string_view pi = s.substr(at, end == std::string_view::npos ? 0 : end - at);
    auto has_attr = [&](std::string_view name) {
        for (size_t p = pi.find(name); p != std::string_view::npos; p = pi.find(name, p + 1)) {
            size_t q = p + name.size();
            while (q < pi.size() && is_xml_blank(static_cast<unsigned char>(pi[q]))) {
                q++;
            }
            if (p > 0 && is_xml_blank(static_cast<unsigned char>(pi[p - 1])) && q < pi.size() &&
                pi[q] == '=') {
                return true;
            }
        }
        return false;
    };
    if (has_attr("bytes")) {
        f.add({.rule = R_PACKET_BYTES});
    }
    if (has_attr("encoding")) {
        f.add({.rule = R_PACKET_ENCODING});
    }
}

void
check_about(const check_view& in, finder& f)
{
    for (const std::string& a : in.tree.abouts) {
        if (a != in.tree.abouts[0]) {
            f.add({.rule = R_ABOUT_DIFFERS, .xmp_property = "rdf:about", .found = a});
            return;
        }
    }
}

// The type checks

// The simple types and how a value of each is written; nullptr for a type
// that is not simple.
bool
simple_value_ok(std::string_view type, std::string_view v, bool& known)
{
    known = true;
    v = trimmed(v);
    auto all_digits = [](std::string_view t) {
        if (t.empty()) {
            return false;
        }
        for (char c : t) {
            if (!is_digit(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        return true;
    };
    auto sign_off = [](std::string_view t) {
        return !t.empty() && (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
    };
    if (type == "Integer") {
        return all_digits(sign_off(v));
    }
    if (type == "Real") {
        std::string_view t = sign_off(v);
        size_t dot = t.find('.');
        if (dot == std::string_view::npos) {
            return all_digits(t);
        }
        return (dot == 0 || all_digits(t.substr(0, dot))) &&
               (dot + 1 == t.size() || all_digits(t.substr(dot + 1))) && t.size() > 1;
    }
    if (type == "Boolean") {
        return v == "True" || v == "False";
    }
    if (type == "Date") {
        return read_xmp_date(v).has_value();
    }
    if (type == "Rational") {
        size_t slash = v.find('/');
        return slash != std::string_view::npos && all_digits(sign_off(v.substr(0, slash))) &&
               all_digits(v.substr(slash + 1));
    }
    static constexpr std::string_view TEXTS[] = {
        "Text",  "AgentName", "ProperName", "MIMEType", "Locale",       "RenditionClass",
        "XPath", "GUID",      "URI",        "URL",      "GPSCoordinate"};
    for (std::string_view t : TEXTS) {
        if (type == t) {
            return true;
        }
    }
    known = false;
    return true;
}

// The structured types of the XMP specification and of PDF/A's schemas.
bool
is_struct_type(std::string_view type)
{
    static constexpr std::string_view STRUCTS[] = {
        "ResourceRef", "ResourceEvent", "Version",        "Thumbnail", "Dimensions", "Flash",
        "OECF",        "CFAPattern",    "DeviceSettings", "Job",       "Font",       "Colorant",
        "Schema",      "Property",      "ValueType",      "Field"};
    for (std::string_view t : STRUCTS) {
        if (type == t) {
            return true;
        }
    }
    return false;
}

// What the extension schemas of the packet declare.
struct declarations {
    std::vector<std::tuple<std::string, std::string, std::string>> props; // ns, name, type
    std::vector<std::string> types; // the names of declared value types
};

// True when type names a type of the specification, or one declared.
bool
known_type(std::string_view type, const declarations& decl)
{
    for (std::string_view choice : {"Closed Choice of ", "Open Choice of "}) {
        if (type.starts_with(choice)) {
            type.remove_prefix(choice.size());
        }
    }
    if (type == "Lang Alt") {
        return true;
    }
    for (std::string_view array : {"Bag ", "Seq ", "Alt "}) {
        if (type.starts_with(array)) {
            type.remove_prefix(array.size());
        }
    }
    bool known = false;
    (void)simple_value_ok(type, "", known);
    if (known || is_struct_type(type)) {
        return true;
    }
    for (const std::string& t : decl.types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// True when node n has a value of the given type (an unknown type takes
// any value).
bool
value_has_type(const packet_model& t, const xnode& n, std::string_view type,
               const declarations& decl)
{
    for (std::string_view choice : {"Closed Choice of ", "Open Choice of "}) {
        if (type.starts_with(choice)) {
            type.remove_prefix(choice.size());
        }
    }
    if (type == "Lang Alt") {
        if (n.kind != xkind::alt) {
            return false;
        }
        for (uint32_t k : n.kids) {
            if (t.nodes[k].kind != xkind::simple || t.nodes[k].lang.empty()) {
                return false;
            }
        }
        return true;
    }
    static constexpr std::pair<std::string_view, xkind> ARRAYS[] = {
        {"Bag ", xkind::bag}, {"Seq ", xkind::seq}, {"Alt ", xkind::alt}};
    for (const auto& [word, kind] : ARRAYS) {
        if (type.starts_with(word)) {
            if (n.kind != kind) {
                return false;
            }
            for (uint32_t k : n.kids) {
                if (!value_has_type(t, t.nodes[k], type.substr(word.size()), decl)) {
                    return false;
                }
            }
            return true;
        }
    }
    bool known = false;
    bool ok = simple_value_ok(type, n.value, known);
    if (known) {
        return n.kind == xkind::simple && ok;
    }
    if (is_struct_type(type)) {
        return n.kind == xkind::structure;
    }
    for (const std::string& d : decl.types) {
        if (d == type) {
            return n.kind == xkind::structure;
        }
    }
    return true;
}

// The text of the simple field ns:local of s; nullopt when absent.
std::optional<std::string>
field_text(const packet_model& t, const xnode& s, std::string_view ns, std::string_view local)
{
    const xnode* n = find_field(t, s, ns, local);
    if (!n || n->kind != xkind::simple) {
        return std::nullopt;
    }
    return n->value;
}

// The required fields of one description of an extension schema; each
// missing one is a finding naming the schema's namespace.
void
require_fields(const packet_model& t, const xnode& s, std::string_view ns,
               std::initializer_list<std::string_view> locals, std::string_view prefix,
               const std::string& owner, finder& f)
{
    for (std::string_view local : locals) {
        if (!field_text(t, s, ns, local)) {
            f.add({.rule = R_EXTENSION_FIELD_MISSING,
                   .xmp_property = std::string(prefix) + ":" + std::string(local),
                   .found = owner});
        }
    }
}

// Reads the extension schemas of the packet, with findings for the fields
// they lack.
declarations
read_extensions(const packet_model& t, finder& f)
{
    declarations decl;
    const xnode* list = find_prop(t, PDFA_EXTENSION_NS, "schemas");
    if (!list) {
        return decl;
    }
    for (uint32_t k : list->kids) {
        const xnode& schema = t.nodes[k];
        std::string uri = field_text(t, schema, PDFA_SCHEMA_NS, "namespaceURI").value_or("");
        require_fields(t, schema, PDFA_SCHEMA_NS, {"schema", "namespaceURI", "prefix"},
                       "pdfaSchema", uri, f);
        if (const xnode* types = find_field(t, schema, PDFA_SCHEMA_NS, "valueType")) {
            for (uint32_t v : types->kids) {
                const xnode& vt = t.nodes[v];
                require_fields(t, vt, PDFA_TYPE_NS,
                               {"type", "namespaceURI", "prefix", "description"}, "pdfaType", uri,
                               f);
                if (std::optional<std::string> name = field_text(t, vt, PDFA_TYPE_NS, "type")) {
                    decl.types.push_back(*name);
                }
                if (const xnode* fields = find_field(t, vt, PDFA_TYPE_NS, "field")) {
                    for (uint32_t fl : fields->kids) {
                        require_fields(t, t.nodes[fl], PDFA_FIELD_NS,
                                       {"name", "valueType", "description"}, "pdfaField", uri, f);
                    }
                }
            }
        }
        if (const xnode* props = find_field(t, schema, PDFA_SCHEMA_NS, "property")) {
            for (uint32_t p : props->kids) {
                const xnode& prop = t.nodes[p];
                require_fields(t, prop, PDFA_PROPERTY_NS,
                               {"name", "valueType", "category", "description"}, "pdfaProperty",
                               uri, f);
                std::optional<std::string> name = field_text(t, prop, PDFA_PROPERTY_NS, "name");
                std::optional<std::string> type =
                    field_text(t, prop, PDFA_PROPERTY_NS, "valueType");
                if (name && type) {
                    decl.props.emplace_back(uri, std::string(trimmed(*name)),
                                            std::string(trimmed(*type)));
                }
            }
        }
    }
    for (const auto& [uri, name, type] : decl.props) {
        if (!known_type(type, decl)) {
            f.add({.rule = R_EXTENSION_TYPE_UNKNOWN, .xmp_property = name, .found = type});
        }
    }
    return decl;
}

// Every top-level property: in a predefined schema or declared, with a
// value of its type.
void
check_properties(const check_view& in, finder& f)
{
    if (!f.applies(R_PROPERTY_UNDEFINED)) {
        return;
    }
    const packet_model& t = in.tree;
    declarations decl = read_extensions(t, f);
    for (uint32_t p : t.props) {
        const xnode& n = t.nodes[p];
        std::string_view type;
        if (const schema_property* sp = find_predefined(n.ns, n.local)) {
            type = sp->type;
        } else {
            for (const auto& [uri, name, decl_type] : decl.props) {
                if (uri == n.ns && name == n.local) {
                    type = decl_type;
                    break;
                }
            }
        }
        if (type.empty()) {
            f.add({.rule = R_PROPERTY_UNDEFINED,
                   .xmp_property = qualified_name(n),
                   .found = std::string(n.ns)});
        } else if (!value_has_type(t, n, type, decl)) {
            f.add({.rule = R_PROPERTY_TYPE,
                   .xmp_property = qualified_name(n),
                   .xmp_value = n.kind == xkind::simple ? n.value : "",
                   .found = std::string(type)});
        }
    }
}

} // namespace

void
check_doc(const doc& d, check_result& r)
{
    check_view in{.d = d, .info = {}, .meta = nullptr, .packet = {}, .tree = {}, .why = {}};
    if (const objent* e = find_report_info(d)) {
        in.info = dict_region(d, *e);
    }
    block_ptr block;
    read_packet(in, block);
    r.claim = read_claim(in, r);
    int part = r.claim ? r.claim->part : 0;
    finder f{.part = part, .r = r};
    if (r.claim) {
        check_header(in, part, f);
        check_stream(in, f);
        check_identification(in, *r.claim, f);
    }
    if (in.meta && in.meta->has_stream() && !in.packet_read) {
        f.add({.rule = R_PACKET_UNREADABLE});
    }
    if (in.packet_read && !in.tree_ok) {
        f.add({.rule = R_PACKET_MALFORMED, .found = in.why});
    }
    if (in.packet_read) {
        check_packet_header(in, f);
    }
    if (in.tree_ok) {
        check_about(in, f);
        check_properties(in, f);
    }
    check_twins(in, f);
    check_info_keys(in, f);
    if (r.claim && !trailer_has_id(d)) {
        f.add({.rule = R_TRAILER_ID});
    }
}

void
write_check_json(const check_result& r, buf& out)
{
    int part = r.claim ? r.claim->part : 0;
    buf_str(out, "{\"claims\":");
    if (r.claim) {
        buf_fmt(out, "{\"part\":%d,\"conformance\":", r.claim->part);
        json_str_append(out, r.claim->conformance);
        buf_str(out, ",\"rev\":");
        json_str_append(out, r.claim->rev);
        buf_str(out, "}");
    } else {
        buf_str(out, "null");
    }
    buf_str(out, ",\"findings\":[");
    bool conforms = true;
    for (size_t i = 0; i < r.findings.size(); i++) {
        const check_finding& fd = r.findings[i];
        rule_place at = place_rule(fd.rule, part);
        conforms = conforms && !at.error;
        buf_str(out, i ? ",{\"rule\":" : "{\"rule\":");
        json_str_append(out, at.name);
        buf_str(out, at.error ? ",\"severity\":\"error\",\"message\":"
                              : ",\"severity\":\"warning\",\"message\":");
        json_str_append(out, RULES[fd.rule].message);
        buf_str(out, ",\"info_key\":");
        json_str_append(out, fd.info_key);
        buf_str(out, ",\"xmp_property\":");
        json_str_append(out, fd.xmp_property);
        buf_str(out, ",\"info_value\":");
        json_str_append(out, fd.info_value);
        buf_str(out, ",\"xmp_value\":");
        json_str_append(out, fd.xmp_value);
        buf_str(out, ",\"found\":");
        json_str_append(out, fd.found);
        buf_str(out, "}");
    }
    buf_str(out, conforms ? "],\"conforms\":true}" : "],\"conforms\":false}");
}

bool
build_check_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    check_result r;
    check_doc(d, r);
    write_check_json(r, out);
    return true;
}
