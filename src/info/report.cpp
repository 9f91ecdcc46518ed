#include "info/info.h"

namespace {

// Without a trailer /Info: the first dictionary with a top-level Producer
// key, or with Creator together with Title or Author.
bool
looks_like_info(const region& r)
{
    static constexpr std::string_view KEYS[] = {"Producer", "Title", "Author", "Creator"};
    int64_t at[4];
    info_find_keys(r.s, r.from, ssize(r.s), KEYS, 4, at);
    bool producer = at[0] >= 0;
    return (producer || at[1] >= 0 || at[2] >= 0) && (producer || at[3] >= 0);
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
        // Dictionary regions only overlap in hostile files (headers inside a
        // dictionary that runs to one far "endobj"); a budget of a few passes
        // over the file keeps such a file from costing a pass per object.
        int64_t budget = 16 * d.len + (int64_t{64} << 20);
        for (const objent& e : d.objects) {
            region r = dict_region(d, e);
            if (!r.ok) {
                continue;
            }
            budget -= ssize(r.s) - r.from;
            if (budget < 0) {
                break;
            }
            if (looks_like_info(r)) {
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
