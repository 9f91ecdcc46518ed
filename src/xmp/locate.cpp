// Which object holds the document's XMP metadata packet.
#include "syntax/syntax.h"
#include "xmp/xmp.h"

// Locates the metadata object through the catalog's Metadata reference first, and falls back to
// scanning the stream objects by type when that leads nowhere; a failed step gives -1 or null.
int64_t
find_catalog_xmp_num(const doc& d)
{
    if (d.root_num < 0) {
        return -1;
    }
    const objent* cat = find_obj(d, d.root_num);
    if (!cat) {
        return -1;
    }
    region r = dict_region(d, *cat);
    if (!r.ok) {
        return -1;
    }
    int64_t v = value_start_after(r.s, r.from, "Metadata");
    if (v < 0) {
        return -1;
    }
    int64_t num = parse_ref_at(r.s, v);
    // Object number 0 is never in use in a PDF, so it counts as no reference.
    return num > 0 ? num : -1;
}

const objent*
find_catalog_xmp_obj(const doc& d)
{
    int64_t num = d.objects.empty() ? -1 : find_catalog_xmp_num(d);
    return num > 0 ? find_obj(d, num) : nullptr;
}

const objent*
find_xmp_obj(const doc& d)
{
    if (d.objects.empty()) {
        return nullptr;
    }
    // The catalog's choice wins without its type or stream being checked here.
    if (const objent* e = find_catalog_xmp_obj(d)) {
        return e;
    }
    for (const objent& e : d.objects) {
        if (!e.has_stream() || e.dict_pos() < 0) {
            continue;
        }
        region r = dict_region(d, e);
        if (!r.ok) {
            continue;
        }
        std::optional<std::string> type = dict_type_name(r.s, r.from);
        if (type && *type == "Metadata") {
            // First match in list order; the pointer is into d.objects and lasts only while that
            // list is unchanged.
            return &e;
        }
    }
    return nullptr;
}
