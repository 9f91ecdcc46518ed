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

// The first dictionary in table order that looks like an Info dictionary;
// nullptr when none does within the walk budget.
const objent*
find_info_like(const doc& d)
{
    return find_dict_region(d, [](const objent&, const region& r) { return looks_like_info(r); });
}

} // namespace

const objent*
find_report_info(const doc& d)
{
    // The search stands in for a trailer that was never found; a trailer
    // without /Info (as a clearing writer leaves it) means no Info at all.
    if (d.info_num >= 0) {
        const objent* e = d.objects.empty() ? nullptr : find_obj(d, d.info_num);
        return e && dict_region(d, *e).ok ? e : nullptr;
    }
    return d.trailer_found ? nullptr : find_info_like(d);
}

void
write_info_members(buf& out, const doc& d, const meta& m)
{
    for (int f = 0; f < META_FIELDS; f++) {
        buf_str(out, f == 0 ? "\"" : ",\"");
        buf_str(out, FIELDS[f]);
        buf_str(out, "\":");
        json_str_append(out, m.field[f]);
    }
    buf_fmt(out, ",\"pages\":%d,\"file_size\":%ld,\"pdf_version\":",
            d.pages_ok ? static_cast<int>(d.pages.size()) : 0, static_cast<long>(d.len));
    json_str_append(out, d.version[0] ? d.version : "1.0");
}

bool
build_info_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    meta m;
    if (const objent* e = find_report_info(d)) {
        region r = dict_region(d, *e);
        meta_read_region(r.s, r.from, &d, m);
    }
    buf_str(out, "{");
    write_info_members(out, d, m);
    buf_str(out, "}");
    return true;
}
