// The writing operations: argument checks, JSON input, load and write.
#include "write/write.h"

#include "info/info.h"
#include "xmp/xmp.h"

#include <cstring>

namespace {

// An XMP property key: letters, digits, '_', '-' and ':', with a ':' that
// is not the last byte.
bool
is_xmp_key(const std::string& key)
{
    if (key.empty() || key.back() == ':' || key.find(':') == std::string::npos) {
        return false;
    }
    for (char c : key) {
        auto u = static_cast<unsigned char>(c);
        if (!is_alnum(u) && c != '_' && c != '-' && c != ':') {
            return false;
        }
    }
    return true;
}

// True when every pair of obj makes a well-formed element of a packet the
// XMP reader can read again; false with "invalid XMP property name: %s",
// "invalid XMP property value for %s" (the key) or "XMP packet too large".
bool
check_xmp_properties(const jsonobj& obj)
{
    for (size_t i = 0; i < obj.keys.size() && i < obj.values.size(); i++) {
        const std::string& key = obj.keys[i];
        if (!is_xmp_property_name(key)) {
            set_error("invalid XMP property name: %s", key.c_str());
            return false;
        }
        if (!is_xml_text(obj.values[i])) {
            set_error("invalid XMP property value for %s", key.c_str());
            return false;
        }
    }
    if (xmp_packet_size(obj) > XMP_PACKET_MAX) {
        set_error("XMP packet too large");
        return false;
    }
    return true;
}

// Loads in_path and writes it to out_path as req says. False with "NULL
// path argument" or the error of the load or the write set.
bool
rewrite_file(const char* in_path, const char* out_path, const write_request& req)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    doc d;
    write_request named = req;
    named.source = in_path;
    return doc_load_ex(in_path, d, ENCRYPTED_OPEN) == 0 && doc_write(d, out_path, named);
}

// Checks the paths and reads json_text as a flat JSON object into obj.
// False with "NULL path argument" or bad_json set.
bool
read_json_arg(const char* in_path, const char* out_path, const char* json_text,
              const char* bad_json, jsonobj& obj)
{
    if (!in_path || !out_path || !json_text) {
        set_error("NULL path argument");
        return false;
    }
    if (!json_parse_flat(json_text, obj)) {
        set_error("%s", bad_json);
        return false;
    }
    return true;
}

} // namespace

bool
write_info_fields(const char* in_path, const char* out_path, const char* title, const char* author,
                  const char* subject, const char* keywords)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    if (!title && !author && !subject && !keywords) {
        set_error("no fields to set (all fields are NULL)");
        return false;
    }
    return rewrite_file(in_path, out_path, {.values = {title, author, subject, keywords}});
}

bool
write_info_cleared(const char* in_path, const char* out_path)
{
    return rewrite_file(in_path, out_path, {.info = info_mode::remove});
}

bool
write_xmp_packet(const char* in_path, const char* out_path, const char* json_text)
{
    jsonobj obj;
    if (!read_json_arg(in_path, out_path, json_text,
                       "invalid XMP JSON (flat object of strings required)", obj)) {
        return false;
    }
    if (obj.keys.empty()) {
        set_error("XMP JSON is empty");
        return false;
    }
    for (const std::string& key : obj.keys) {
        if (!is_xmp_key(key)) {
            set_error("invalid XMP property key (ns:Local required)");
            return false;
        }
    }
    if (!check_xmp_properties(obj)) {
        return false;
    }
    buf packet = build_xmp_packet(obj);
    jsonobj_free(obj);
    if (packet.len == 0) {
        set_error("failed to build the XMP packet");
        return false;
    }
    return rewrite_file(in_path, out_path,
                        {.xmp = xmp_mode::replace_or_add, .packet = packet.view()});
}

bool
write_xmp_cleared(const char* in_path, const char* out_path)
{
    return rewrite_file(in_path, out_path, {.xmp = xmp_mode::remove});
}

bool
read_info_json(const char* in_path, const char* out_path, const char* json_text,
               const char* export_name, jsonobj& obj, write_request& req, bool fields_optional)
{
    std::string bad = std::string("invalid JSON object for ") + export_name;
    if (!read_json_arg(in_path, out_path, json_text, bad.c_str(), obj)) {
        return false;
    }
    req.info = info_mode::set;
    bool any = false;
    for (int f = 0; f < META_FIELDS; f++) {
        for (size_t i = 0; i < obj.keys.size(); i++) {
            if (obj.keys[i] == FIELDS[f]) {
                req.values[f] = obj.values[i].c_str();
                any = true;
                break;
            }
        }
    }
    if (!any && !fields_optional) {
        set_error("no recognised fields in the JSON object");
        return false;
    }
    return true;
}

bool
write_info_json(const char* in_path, const char* out_path, const char* json_text)
{
    jsonobj obj;
    write_request req;
    return read_info_json(in_path, out_path, json_text, "folvex_write_full", obj, req) &&
           rewrite_file(in_path, out_path, req);
}
