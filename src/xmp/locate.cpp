// Which object holds the document's XMP metadata packet.
#include "syntax/syntax.h"
#include "xmp/xmp.h"

namespace {

// The object named by the catalog's first /Metadata key (at any depth of
// the catalog's dictionary), whatever its generation; nullptr when the
// catalog, the key, the reference or the object is missing.
const objent*
catalog_metadata(const doc& d)
{
    if (d.root_num < 0) {
        return nullptr;
    }
    const objent* cat = find_obj(d, d.root_num);
    if (!cat) {
        return nullptr;
    }
    region r = dict_region(d, *cat);
    if (!r.ok) {
        return nullptr;
    }
    int64_t v = value_start_after(r.s, r.from, "Metadata");
    if (v < 0) {
        return nullptr;
    }
    int64_t num = parse_ref_at(r.s, v);
    return num > 0 ? find_obj(d, num) : nullptr;
}

} // namespace

const objent*
find_catalog_xmp_obj(const doc& d)
{
    return d.objects.empty() ? nullptr : catalog_metadata(d);
}

const objent*
find_xmp_obj(const doc& d)
{
    if (d.objects.empty()) {
        return nullptr;
    }
    if (const objent* e = catalog_metadata(d)) {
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
            return &e;
        }
    }
    return nullptr;
}
