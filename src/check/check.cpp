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
    xmp_tree tree;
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
const xmp_node*
find_prop(const xmp_tree& t, std::string_view ns, std::string_view local)
{
    int32_t p = xmp_find_property(t, ns, local);
    return p < 0 ? nullptr : &node_at(t, p);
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
    in.tree_ok = xmp_parse_tree(in.packet, in.tree, in.why);
    if (in.tree_ok && !in.tree.has_rdf) {
        in.tree_ok = false;
        in.why = "it has no rdf:RDF element";
    }
}

// The claim of the packet's pdfaid properties; a part that is no number
// from 1 to 4 is noted and claims nothing.
std::optional<pdfa_claim>
read_claim(const check_view& in, check_result& r)
{
    if (!in.tree_ok) {
        return std::nullopt;
    }
    const xmp_node* part = find_prop(in.tree, PDFAID_NS, "part");
    if (!part) {
        return std::nullopt;
    }
    std::string_view v = trimmed(part->value);
    if (!is_simple(*part) || v.size() != 1 || v[0] < '1' || v[0] > '4') {
        r.findings.push_back({.rule = R_UNKNOWN_PART,
                              .xmp_property = qualified_name(*part),
                              .xmp_value = std::string(part->value)});
        return std::nullopt;
    }
    pdfa_claim c{.part = v[0] - '0'};
    if (const xmp_node* n = find_prop(in.tree, PDFAID_NS, "conformance")) {
        c.conformance = n->value;
    }
    if (const xmp_node* n = find_prop(in.tree, PDFAID_NS, "rev")) {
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

// The XMP value of the twin at node p as it is compared, and whether it has
// the form the pairing asks for. A language alternative gives its x-default
// item, else its only item; one of several items in other languages is no
// twin.
std::string
twin_value(const xmp_tree& t, int32_t p, twin_form form, bool& formed)
{
    const xmp_node& n = node_at(t, p);
    std::vector<int32_t> items = members(t, p);
    if (form == twin_form::lang_alt) {
        int32_t d = n.kind == xmp_kind::alt ? xmp_default_item(t, p) : -1;
        formed = d >= 0 && (items.size() == 1 || xmp_is_default_lang(node_at(t, d).lang));
        return std::string(formed ? node_at(t, d).value : n.value);
    }
    if (form == twin_form::seq_one) {
        formed = n.kind == xmp_kind::seq && items.size() == 1;
        std::string joined;
        for (int32_t k : items) {
            joined += joined.empty() ? "" : ", ";
            joined += node_at(t, k).value;
        }
        return is_simple(n) ? std::string(n.value) : joined;
    }
    formed = is_simple(n);
    return std::string(n.value);
}

// Each Info entry against its XMP twin.
void
check_twins(const check_view& in, finder& f)
{
    if (!in.tree_ok) {
        return;
    }
    for (int k = 0; k < std::ssize(INFO_TWINS); k++) {
        const info_twin& tw = INFO_TWINS[k];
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
        std::string prop = std::string(tw.prefix).append(":").append(tw.local);
        int32_t n = xmp_find_property(in.tree, tw.ns, tw.local);
        if (n < 0) {
            f.add({.rule = missing,
                   .info_key = tw.info_key,
                   .xmp_property = prop,
                   .info_value = *info});
            continue;
        }
        bool formed = true;
        std::string xmp = twin_value(in.tree, n, tw.form, formed);
        bool same = formed && xmp == *info;
        if (tw.form == twin_form::date) {
            same = formed && same_twin_date(*info, trimmed(xmp));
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

// PDF/A-4 keeps only the modification date in Info, and Info only beside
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

// The conformance levels PDF/A-N knows; PDF/A-4 may also give none.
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
    for (int32_t p : properties(in.tree)) {
        const xmp_node& n = node_at(in.tree, p);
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

// The header version against the versions PDF/A-N is built on: PDF 1.x
// for PDF/A-1, 1.0 to 1.7 for PDF/A-2 and PDF/A-3, 2.x for PDF/A-4.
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
    int64_t v = info_key_value(r.s, r.from, ssize(r.s), key);
    return v >= 0 && v < ssize(r.s) && byte_at(r.s, v) == '/' ? decode_pdf_name(r.s, v + 1) : "";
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
    for (const auto& [name, value] : in.tree.header) {
        if (name == "bytes") {
            f.add({.rule = R_PACKET_BYTES});
        } else if (name == "encoding") {
            f.add({.rule = R_PACKET_ENCODING});
        }
    }
}

void
check_about(const check_view& in, finder& f)
{
    for (std::string_view a : in.tree.abouts) {
        if (a != in.tree.abouts[0]) {
            f.add({.rule = R_ABOUT_DIFFERS, .xmp_property = "rdf:about", .found = std::string(a)});
            return;
        }
    }
}

// Every top-level property: in a predefined schema or declared, with a
// value of its type.
void
check_properties(const check_view& in, finder& f)
{
    if (!f.applies(R_PROPERTY_UNDEFINED)) {
        return;
    }
    const xmp_tree& t = in.tree;
    std::vector<check_finding> found;
    declarations decl = read_extensions(t, &found);
    for (check_finding& fd : found) {
        f.add(std::move(fd));
    }
    for (int32_t p : properties(t)) {
        const xmp_node& n = node_at(t, p);
        std::string_view type = declared_type(n, decl);
        if (type.empty()) {
            f.add({.rule = R_PROPERTY_UNDEFINED,
                   .xmp_property = qualified_name(n),
                   .found = std::string(n.ns)});
        } else if (!value_has_type(t, p, type, decl)) {
            f.add({.rule = R_PROPERTY_TYPE,
                   .xmp_property = qualified_name(n),
                   .xmp_value = std::string(is_simple(n) ? n.value : ""),
                   .found = std::string(type)});
        }
    }
}

} // namespace

bool
same_twin_date(std::string_view info, std::string_view xmp)
{
    std::optional<date_value> a = read_date(info, date_form::pdf);
    std::optional<date_value> b = read_date(xmp, date_form::xmp);
    if (!a || !b) {
        return false;
    }
    b->nanos = 0;
    return same_date(*a, *b);
}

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
