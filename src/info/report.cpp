#include "info/info.h"

namespace {

// Without a trailer /Info: the first dictionary with a top-level Producer
// key, or with Creator together with Title or Author.
bool
looks_like_info(const region& r)
{
    auto has = [&](const char* key) { return info_find_key(r.s, r.from, ssize(r.s), key) >= 0; };
    bool producer = has("Producer");
    return (producer || has("Title") || has("Author")) && (producer || has("Creator"));
}

} // namespace

bool
build_info_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, 0) != 0) {
        return false;
    }
    meta m;
    if (d.info_num >= 0) {
        if (const objent* e = find_obj(d, d.info_num)) {
            region r = dict_region(d, *e);
            if (r.ok) {
                meta_read_region(r.s, r.from, m);
            }
        }
    } else {
        for (const objent& e : d.objects) {
            region r = dict_region(d, e);
            if (r.ok && looks_like_info(r)) {
                meta_read_region(r.s, r.from, m);
                break;
            }
        }
    }
    for (int f = 0; f < META_FIELDS; f++) {
        buf_str(out, f == 0 ? "{\"" : ",\"");
        buf_str(out, FIELDS[f]);
        buf_str(out, "\":");
        json_str_append(out, m.field[f]);
    }
    buf_fmt(out, ",\"pages\":%d", d.pages_ok ? static_cast<int>(d.pages.size()) : 0);
    buf_fmt(out, ",\"file_size\":%ld", static_cast<long>(d.len));
    buf_str(out, ",\"pdf_version\":");
    json_str_append(out, d.version[0] ? d.version : "1.0");
    buf_str(out, "}");
    return true;
}
