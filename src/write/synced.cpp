// The synced write: the Info fields as folvex_write_full sets them, and the
// twin of each in the catalog's XMP packet, so that readers that prefer
// either copy show the same text.
#include "syntax/syntax.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <cstdio>

namespace {

static_assert(std::size(INFO_TWINS) == META_FIELDS);
static_assert([] {
    for (int f = 0; f < META_FIELDS; f++) {
        if (std::string_view(INFO_TWINS[f].info_key) != INFO_KEYS[f]) {
            return false;
        }
    }
    return true;
}());

// The form the editor writes a twin in: dates are text.
xmp_form
edit_form(twin_form form)
{
    switch (form) {
    case twin_form::lang_alt: return xmp_form::alt;
    case twin_form::seq_one: return xmp_form::seq;
    default: return xmp_form::text;
    }
}

// The change for field f with the given value, dates normalized and
// converted. nullopt with the error set for a refused date or a value XMP
// cannot hold.
std::optional<xmp_change>
change_of(int f, const char* value, const info_twin& twin)
{
    xmp_change c{
        .ns = twin.ns, .prefix = twin.prefix, .local = twin.local, .form = edit_form(twin.form)};
    if (f == FIELD_CREATION_DATE || f == FIELD_MOD_DATE) {
        char norm[32];
        if (normalize_write_date(value, norm) != 0) {
            set_error("bad date for %s: %s", INFO_KEYS[f], value);
            return std::nullopt;
        }
        // A PDF date without a zone is in an unknown one, and an XMP date
        // without one says the same.
        std::optional<date_value> date = read_date(norm);
        if (!date) {
            set_error("cannot update the XMP packet: %s %s has no XMP date form", INFO_KEYS[f],
                      norm);
            return std::nullopt;
        }
        c.value = xmp_date_text(*date);
        return c;
    }
    if (!is_xml_text(value)) {
        set_error("cannot update the XMP packet: the %s value is not XML text", INFO_KEYS[f]);
        return std::nullopt;
    }
    c.value = value;
    return c;
}

// The changes for the given values: each field's twin, but those the
// packet gave (taken), and MetadataDate with ModifyDate. False with the
// error set.
bool
build_changes(const char* const values[META_FIELDS], const bool taken[META_FIELDS],
              std::vector<xmp_change>& out)
{
    for (int f = 0; f < META_FIELDS; f++) {
        if (!values[f] || taken[f]) {
            continue;
        }
        std::optional<xmp_change> c = change_of(f, values[f], INFO_TWINS[f]);
        if (!c) {
            return false;
        }
        out.push_back(*c);
        // xmp:MetadataDate, the date of the last change to the metadata,
        // goes with xmp:ModifyDate.
        if (f == FIELD_MOD_DATE) {
            c->local = "MetadataDate";
            out.push_back(std::move(*c));
        }
    }
    return true;
}

// The catalog's packet text of e, in text (block holds it when decoded);
// false with the error set.
bool
read_synced_packet(const doc& d, const objent& e, block_ptr& block, std::string_view& text)
{
    if (!xmp_read_packet(d, e, block, text)) {
        set_error("cannot update the XMP packet: the metadata stream cannot be decoded");
        return false;
    }
    return true;
}

// Takes into values each field not given whose twin the packet holds with
// a value (with date_only, the creation date alone): its text as the XMP
// report gives it, a date in the PDF form. taken marks them, their texts go
// to store. False with the error set when the packet does not parse.
bool
take_from_packet(std::string_view text, const char* values[META_FIELDS], bool taken[META_FIELDS],
                 std::string store[META_FIELDS], bool date_only)
{
    xmp_tree t;
    std::string why;
    if (!xmp_parse_tree(text, t, why)) {
        set_error("cannot update the XMP packet: %s", why.c_str());
        return false;
    }
    // The modification date is the write's own.
    for (int f = date_only ? FIELD_CREATION_DATE : 0; f < FIELD_MOD_DATE; f++) {
        int32_t p = values[f] ? -1 : xmp_find_property(t, INFO_TWINS[f].ns, INFO_TWINS[f].local);
        std::string v = p >= 0 ? xmp_flat_value(t, p) : std::string();
        if (f == FIELD_CREATION_DATE && !v.empty()) {
            std::optional<date_value> date = read_date(v);
            v = date ? pdf_date_text(*date) : std::string();
        }
        if (!v.empty()) {
            store[f] = std::move(v);
            values[f] = store[f].c_str();
            taken[f] = true;
        }
    }
    return true;
}

// The packet text with the values set but those taken from it, then the
// change also made. nullopt with the error set.
std::optional<std::string>
synced_packet(std::string_view text, const char* const values[META_FIELDS],
              const bool taken[META_FIELDS], const packet_change& also)
{
    std::vector<xmp_change> changes;
    if (!build_changes(values, taken, changes)) {
        return std::nullopt;
    }
    std::string why;
    std::optional<std::string> edited = xmp_edit_packet(text, changes, why);
    if (edited && also) {
        edited = also(*edited, why);
    }
    if (!edited) {
        set_error("cannot update the XMP packet: %s", why.c_str());
        return std::nullopt;
    }
    if (edited->size() > XMP_PACKET_MAX) {
        set_error("cannot update the XMP packet: %s", "it would grow too large");
        return std::nullopt;
    }
    return edited;
}

// True when the packet's pdfaid:part claims PDF/A-4.
bool
claims_part_4(std::string_view text)
{
    xmp_tree t;
    std::string why;
    int32_t p = xmp_parse_tree(text, t, why) ? xmp_find_property(t, PDFAID_NS, "part") : -1;
    return p >= 0 && t.nodes[static_cast<size_t>(p)].value == "4";
}

// True when the Info dictionary the write keeps holds a CreationDate.
bool
info_has_creation_date(const doc& d)
{
    const objent* e = find_info_dict(d);
    region r = e ? dict_region(d, *e) : region{};
    info_slots slots;
    if (r.ok) {
        info_collect(r.s, ssize(r.s), r.from, slots);
    }
    return slots.slot[FIELD_CREATION_DATE].present;
}

} // namespace

bool
read_synced_json(const char* in_path, const char* out_path, const char* json_text,
                 const char* export_name, jsonobj& obj, synced_request& s)
{
    if (!read_info_json(in_path, out_path, json_text, export_name, obj, s.req, true)) {
        return false;
    }
    // "from":"xmp" fills each field not given from its twin in the packet.
    bool any = false;
    for (size_t i = 0; i < obj.keys.size(); i++) {
        if (obj.keys[i] == "from") {
            if (obj.values[i] != "xmp") {
                set_error("\"from\" takes \"xmp\" in %s", export_name);
                return false;
            }
            s.from_xmp = true;
        }
    }
    for (const char* v : s.req.values) {
        any = any || v;
    }
    if (!any && !s.from_xmp) {
        set_error("no recognised fields in the JSON object");
        return false;
    }
    // A metadata edit is a change to the document: without a given ModDate
    // both copies get one reading of the clock.
    today_pdf_date(s.now);
    if (!s.req.values[FIELD_MOD_DATE]) {
        s.req.values[FIELD_MOD_DATE] = s.now;
    }
    return true;
}

std::optional<std::string>
build_synced_packet(const doc& d, const objent& e, synced_request& s, const packet_change& also)
{
    write_request& req = s.req;
    block_ptr block;
    std::string_view text;
    // A new Info dictionary without a CreationDate gets the time of the
    // write: the packet's creation date is the document's, else both
    // copies get that time.
    bool undated = !req.values[FIELD_CREATION_DATE] && !info_has_creation_date(d);
    if (!read_synced_packet(d, e, block, text)) {
        return std::nullopt;
    }
    // PDF/A-4 has no Info dictionary but beside /PieceInfo: a file
    // claiming it without one gets none, the packet alone the values.
    if (!find_info_dict(d) && claims_part_4(text)) {
        req.info = info_mode::remove;
        undated = false;
    }
    if (((s.from_xmp || undated) &&
         !take_from_packet(text, req.values, s.taken, s.store, !s.from_xmp))) {
        return std::nullopt;
    }
    if (undated && !req.values[FIELD_CREATION_DATE]) {
        req.values[FIELD_CREATION_DATE] = s.now;
    }
    return synced_packet(text, req.values, s.taken, also);
}

bool
write_info_synced(const char* in_path, const char* out_path, const char* json_text,
                  const packet_change& also)
{
    jsonobj obj;
    synced_request s;
    if (!read_synced_json(in_path, out_path, json_text, "folvex_write_synced", obj, s)) {
        return false;
    }
    doc d;
    if (doc_load_ex(in_path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    write_request& req = s.req;
    req.source = in_path;
    std::optional<std::string> packet;
    // A /Metadata that names no stream holds no packet to keep in step.
    const objent* e = find_catalog_xmp_obj(d);
    if (e && e->has_stream()) {
        packet = build_synced_packet(d, *e, s, also);
        if (!packet) {
            return false;
        }
        req.xmp = xmp_mode::replace_or_add;
        req.packet = *packet;
    }
    return doc_write(d, out_path, req);
}
