#include "reports/reports.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// True when one of the three font-file keys stands anywhere in the region.
bool
has_font_file(const region& r)
{
    int64_t end = ssize(r.s);
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        if (find_name(r.s, r.from, end, key) >= 0) {
            return true;
        }
    }
    return false;
}

// True when the font program is embedded: a font-file key in the font
// dictionary itself (an inline descriptor) or in the dictionary of the
// object its /FontDescriptor names. PDF writes the descriptor as an indirect
// object, so the one hop is what finds it in real files.
bool
font_embedded(const doc& d, const region& r)
{
    if (has_font_file(r)) {
        return true;
    }
    int64_t n = key_ref(r.s, r.from, "FontDescriptor");
    const objent* fd = n > 0 ? find_obj(d, n) : nullptr;
    if (!fd) {
        return false;
    }
    region fr = dict_region(d, *fd);
    return fr.ok && has_font_file(fr);
}

// The decoded /BaseFont name; nullopt when the key is missing or its value is
// not a name.
std::optional<std::string>
base_font(const region& r)
{
    int64_t p = key_value_pos(r.s, r.from, "BaseFont");
    if (p < 0 || byte_at(r.s, p) != '/') {
        return std::nullopt;
    }
    return decode_pdf_name(r.s, p + 1);
}

// The object number of the descendant CIDFont of a Type0 font: the first
// reference of its /DescendantFonts array, written in the font dictionary or
// as an object of its own; -1 when there is none.
int64_t
descendant_font(const doc& d, const region& r)
{
    int64_t p = key_value_pos(r.s, r.from, "DescendantFonts");
    if (p < 0) {
        return -1;
    }
    std::string_view s = r.s;
    if (byte_at(s, p) != '[') {
        pdf_ref ref = read_ref(s, p);
        const objent* a = ref.num > 0 ? find_obj(d, ref.num) : nullptr;
        region v = a ? object_value(d, *a) : region{};
        if (!v.ok || byte_at(v.s, v.from) != '[') {
            return -1;
        }
        s = v.s;
        p = v.from;
    }
    int64_t end = skip_value(s, p);
    std::vector<int64_t> refs;
    collect_refs(end < 0 ? s : s.substr(0, static_cast<size_t>(end)), p, refs);
    return refs.empty() ? -1 : refs[0];
}

// A font dictionary of the table: its region, /Subtype and, for a Type0
// font, its descendant's number.
struct font_entry {
    const objent* e;
    region r;
    std::string subtype;
    int64_t descendant;
};

// Appends the item of every font dictionary, in table order; always true.
// A composite (Type0) font is one item with the embedding of its
// descendant CIDFont, which is not listed again, as a viewer shows it.
bool
write_fonts(const doc& d, buf& out)
{
    std::vector<font_entry> fonts;
    std::vector<int64_t> descendants;
    for (const objent& e : d.objects) {
        region r = dict_region(d, e);
        if (!r.ok) {
            continue;
        }
        std::optional<std::string> type = dict_type_name(r.s, r.from);
        if (!type || *type != "Font") {
            continue;
        }
        std::string subtype = dict_subtype_name(r.s, r.from).value_or("unknown");
        int64_t desc = subtype == "Type0" ? descendant_font(d, r) : -1;
        if (desc > 0 && desc != e.num()) {
            descendants.push_back(desc);
        }
        fonts.push_back({.e = &e, .r = r, .subtype = std::move(subtype), .descendant = desc});
    }
    std::sort(descendants.begin(), descendants.end());
    list_comma comma;
    for (const font_entry& f : fonts) {
        if (f.subtype != "Type0" &&
            std::binary_search(descendants.begin(), descendants.end(), f.e->num())) {
            continue;
        }
        bool embedded = font_embedded(d, f.r);
        const objent* desc = f.descendant > 0 ? find_obj(d, f.descendant) : nullptr;
        if (!embedded && desc && desc != f.e) {
            region dr = dict_region(d, *desc);
            embedded = dr.ok && font_embedded(d, dr);
        }
        std::optional<std::string> name = base_font(f.r);
        // A subset font's name is six tag letters and '+' before the font's.
        bool subset = name && name->size() >= 7 && (*name)[6] == '+';
        comma.put(out);
        buf_str(out, "{\"name\":");
        json_str_append(out, name.value_or(""));
        buf_str(out, ",\"type\":");
        json_str_append(out, f.subtype);
        buf_str(out, embedded ? ",\"embedded\":true" : ",\"embedded\":false");
        buf_str(out, subset ? ",\"subset\":true}" : ",\"subset\":false}");
    }
    return true;
}

} // namespace

// folvex_fonts: the font dictionaries of path, in table order. False with
// the loader's message when it does not load.
bool
build_fonts_report(const char* path, buf& out)
{
    return build_list_report(path, out, write_fonts);
}
