// The writing operations: argument checks, JSON input, load and write.
#include "write/write.h"

#include "info/info.h"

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

// Loads in_path and runs write on it. False when either fails.
template <class F>
bool
with_doc(const char* in_path, F&& write)
{
    doc d;
    if (doc_load_ex(in_path, d, 0) != 0) {
        doc_free(d);
        return false;
    }
    bool ok = write(d);
    doc_free(d);
    return ok;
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
    return with_doc(in_path, [&](const doc& d) {
        return doc_write_meta(d, out_path, 1, title, author, subject, keywords);
    });
}

bool
write_info_cleared(const char* in_path, const char* out_path)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    return with_doc(in_path, [&](const doc& d) {
        return doc_write_meta(d, out_path, 0, nullptr, nullptr, nullptr, nullptr);
    });
}

bool
write_xmp_packet(const char* in_path, const char* out_path, const char* json_text)
{
    if (!in_path || !out_path || !json_text) {
        set_error("NULL path argument");
        return false;
    }
    jsonobj obj;
    if (!json_parse_flat(json_text, obj)) {
        set_error("invalid XMP JSON (flat object of strings required)");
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
    buf packet = build_xmp_packet(obj);
    jsonobj_free(obj);
    if (packet.len == 0) {
        set_error("failed to build the XMP packet");
        return false;
    }
    return with_doc(in_path, [&](const doc& d) {
        return doc_write2(d, out_path, 1, 1, packet.view(), nullptr);
    });
}

bool
write_xmp_cleared(const char* in_path, const char* out_path)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    return with_doc(in_path,
                    [&](const doc& d) { return doc_write2(d, out_path, 1, 3, {}, nullptr); });
}

bool
write_info_json(const char* in_path, const char* out_path, const char* json_text)
{
    if (!in_path || !out_path || !json_text) {
        set_error("NULL path argument");
        return false;
    }
    jsonobj obj;
    if (!json_parse_flat(json_text, obj)) {
        set_error("invalid JSON object for folvex_write_full");
        return false;
    }
    const char* fields[META_FIELDS] = {};
    bool any = false;
    for (int f = 0; f < META_FIELDS; f++) {
        for (size_t i = 0; i < obj.keys.size(); i++) {
            if (obj.keys[i] == FIELDS[f]) {
                fields[f] = obj.values[i].c_str();
                any = true;
                break;
            }
        }
    }
    if (!any) {
        set_error("no recognised fields in the JSON object");
        return false;
    }
    return with_doc(in_path,
                    [&](const doc& d) { return doc_write2(d, out_path, 1, 0, {}, fields); });
}
