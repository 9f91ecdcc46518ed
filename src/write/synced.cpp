// The synced write: the Info fields as folvex_write_full sets them, and the
// twin of each in the catalog's XMP packet, so that readers that prefer
// either copy show the same text.
#include "syntax/syntax.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <cstdio>

namespace {

constexpr std::string_view DC_NS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view XMP_NS = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view PDF_NS = "http://ns.adobe.com/pdf/1.3/";

// The XMP property of an Info field.
struct xmp_twin {
    std::string_view ns;
    std::string_view prefix;
    std::string_view local;
    xmp_form form;
};

// The twins by field_index, as PDF/A pairs them.
constexpr xmp_twin TWINS[META_FIELDS] = {
    {DC_NS, "dc", "title", xmp_form::alt},          {DC_NS, "dc", "creator", xmp_form::seq},
    {DC_NS, "dc", "description", xmp_form::alt},    {PDF_NS, "pdf", "Keywords", xmp_form::text},
    {XMP_NS, "xmp", "CreatorTool", xmp_form::text}, {PDF_NS, "pdf", "Producer", xmp_form::text},
    {XMP_NS, "xmp", "CreateDate", xmp_form::text},  {XMP_NS, "xmp", "ModifyDate", xmp_form::text},
};
// The date of the last change to the metadata, set with ModifyDate.
constexpr xmp_twin METADATA_DATE = {XMP_NS, "xmp", "MetadataDate", xmp_form::text};

// The number of the n digits at s[p], or -1 when they are not all digits.
int
digits_at(std::string_view s, size_t p, size_t n)
{
    if (p + n > s.size()) {
        return -1;
    }
    int v = 0;
    for (size_t i = p; i < p + n; i++) {
        if (!is_digit(static_cast<unsigned char>(s[i]))) {
            return -1;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The ISO 8601 zone of a PDF date's tail: "Z" for Z (with or without
// 00'00'), "+HH:mm" for +HH'mm' (the apostrophes and the minutes may be
// missing), "" for no tail, as a PDF date without a zone has an unknown
// one and an XMP date without one says the same. nullopt for any other tail.
std::optional<std::string>
xmp_zone(std::string_view tail)
{
    if (tail.empty()) {
        return std::string();
    }
    char sign = tail[0];
    if (sign == 'Z' && (tail.size() == 1 || tail.substr(1) == "00'00'" ||
                        tail.substr(1) == "00'00" || tail.substr(1) == "00")) {
        return std::string("Z");
    }
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    int hh = digits_at(tail, 1, 2);
    size_t p = tail.size() > 3 && tail[3] == '\'' ? 4 : 3;
    int mm = p < tail.size() ? digits_at(tail, p, 2) : 0;
    size_t end = p < tail.size() ? p + 2 : p;
    if (end < tail.size() && tail[end] == '\'') {
        end++;
    }
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || end != tail.size()) {
        return std::nullopt;
    }
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", sign, hh, mm);
    return std::string(zone);
}

// The XMP date of a written PDF date "D:YYYYMMDDHHmmSS" and its zone:
// "YYYY-MM-DDTHH:mm:SS" and the zone. nullopt for another form or a field
// out of range.
std::optional<std::string>
xmp_date_of(std::string_view pdf)
{
    int f[6] = {digits_at(pdf, 2, 4),  digits_at(pdf, 6, 2),  digits_at(pdf, 8, 2),
                digits_at(pdf, 10, 2), digits_at(pdf, 12, 2), digits_at(pdf, 14, 2)};
    if (!pdf.starts_with("D:") || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 ||
        f[3] > 23 || f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 60 || f[0] < 0) {
        return std::nullopt;
    }
    std::optional<std::string> zone = xmp_zone(pdf.substr(16));
    if (!zone) {
        return std::nullopt;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4],
                  f[5]);
    return std::string(text) + *zone;
}

// The change for field f with the given value, dates normalized and
// converted. nullopt with the error set for a refused date or a value XMP
// cannot hold.
std::optional<xmp_change>
change_of(int f, const char* value, const xmp_twin& twin)
{
    xmp_change c{.ns = twin.ns, .prefix = twin.prefix, .local = twin.local, .form = twin.form};
    if (f == FIELD_CREATION_DATE || f == FIELD_MOD_DATE) {
        char norm[32];
        if (normalize_write_date(value, norm) != 0) {
            set_error("bad date for %s: %s", INFO_KEYS[f], value);
            return std::nullopt;
        }
        std::optional<std::string> date = xmp_date_of(norm);
        if (!date) {
            set_error("cannot update the XMP packet: %s %s has no XMP date form", INFO_KEYS[f],
                      norm);
            return std::nullopt;
        }
        c.value = std::move(*date);
        return c;
    }
    if (!is_xml_text(value)) {
        set_error("cannot update the XMP packet: the %s value is not XML text", INFO_KEYS[f]);
        return std::nullopt;
    }
    c.value = value;
    return c;
}

// The changes for the given values: each field's twin, and MetadataDate
// with ModifyDate. False with the error set.
bool
build_changes(const char* const values[META_FIELDS], std::vector<xmp_change>& out)
{
    for (int f = 0; f < META_FIELDS; f++) {
        if (!values[f]) {
            continue;
        }
        std::optional<xmp_change> c = change_of(f, values[f], TWINS[f]);
        if (!c) {
            return false;
        }
        out.push_back(*c);
        if (f == FIELD_MOD_DATE) {
            c->ns = METADATA_DATE.ns;
            c->prefix = METADATA_DATE.prefix;
            c->local = METADATA_DATE.local;
            out.push_back(std::move(*c));
        }
    }
    return true;
}

} // namespace

std::optional<std::string>
build_synced_packet(const doc& d, const objent& e, const char* const values[META_FIELDS])
{
    std::vector<xmp_change> changes;
    if (!build_changes(values, changes)) {
        return std::nullopt;
    }
    block_ptr block;
    std::string_view text;
    if (!xmp_read_packet(d, e, block, text)) {
        set_error("cannot update the XMP packet: the metadata stream cannot be decoded");
        return std::nullopt;
    }
    std::string why;
    std::optional<std::string> edited = xmp_edit_packet(text, changes, why);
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

void
stamp_mod_date(write_request& req, char now[32])
{
    // A metadata edit is a change to the document: without a given ModDate
    // both copies get one reading of the clock.
    today_pdf_date(now);
    if (!req.values[FIELD_MOD_DATE]) {
        req.values[FIELD_MOD_DATE] = now;
    }
}

bool
write_info_synced(const char* in_path, const char* out_path, const char* json_text)
{
    jsonobj obj;
    write_request req;
    if (!read_info_json(in_path, out_path, json_text, "folvex_write_synced", obj, req)) {
        return false;
    }
    char now[32];
    stamp_mod_date(req, now);
    doc d;
    if (doc_load_ex(in_path, d, 0) != 0) {
        return false;
    }
    req.source = in_path;
    std::optional<std::string> packet;
    // A /Metadata that names no stream holds no packet to keep in step.
    const objent* e = find_catalog_xmp_obj(d);
    if (e && e->has_stream()) {
        packet = build_synced_packet(d, *e, req.values);
        if (!packet) {
            return false;
        }
        req.xmp = xmp_mode::replace_or_add;
        req.packet = *packet;
    }
    return doc_write(d, out_path, req);
}
