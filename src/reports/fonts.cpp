#include "reports/reports.h"
#include "syntax/syntax.h"

#include <optional>
#include <string>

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

// Appends the item of every font dictionary, in table order; always true.
bool
write_fonts(const doc& d, buf& out)
{
    list_comma comma;
    for (const objent& e : d.objects) {
        region r = dict_region(d, e);
        if (!r.ok) {
            continue;
        }
        std::optional<std::string> type = dict_type_name(r.s, r.from);
        if (!type || *type != "Font") {
            continue;
        }
        std::optional<std::string> name = base_font(r);
        std::string subtype = dict_subtype_name(r.s, r.from).value_or("unknown");
        // A subset font's name is six tag letters and '+' before the font's.
        bool subset = name && name->size() >= 7 && (*name)[6] == '+';
        comma.put(out);
        buf_str(out, "{\"name\":");
        json_str_append(out, name.value_or(""));
        buf_str(out, ",\"type\":");
        json_str_append(out, subtype);
        buf_str(out, font_embedded(d, r) ? ",\"embedded\":true" : ",\"embedded\":false");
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
