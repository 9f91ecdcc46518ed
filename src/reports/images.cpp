#include "load/decrypt.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The non-negative integer value of /key; 0 when missing, outside the
// region, unreadable or negative.
int64_t
read_dimension(const region& r, const char* key)
{
    int64_t v = value_start_after(r.s, r.from, key);
    if (v < 0 || v >= ssize(r.s)) {
        return 0;
    }
    int64_t n = parse_int_at(r.s, v);
    return n < 0 ? 0 : n;
}

// The length of an image's data: as stored, or for data encrypted with AES
// the length they decrypt to, without the IV and the padding. Data that do
// not decrypt keep their stored length.
int64_t
image_data_size(const doc& d, const objent& e)
{
    bool aes = d.crypt.open && (d.crypt.streams == crypt_method::aes_128 ||
                                d.crypt.streams == crypt_method::aes_256);
    block_ptr block;
    std::string_view data;
    if (aes && doc_stream_data(d, e, stream_kind::plain, block, data) == 1) {
        return ssize(data);
    }
    return stream_data_size(e);
}

// /BitsPerComponent as written; -1 when it is missing or unreadable.
int64_t
read_bits_per_component(const region& r)
{
    int64_t v = value_start_after(r.s, r.from, "BitsPerComponent");
    if (v < 0 || v >= ssize(r.s)) {
        return -1;
    }
    return parse_int_at(r.s, v);
}

// The filter chain: a name, or an array's names joined with ","; "none" when
// there is none or the value is of another kind (a reference, a number).
std::string
read_filter(const region& r)
{
    std::string_view s = r.s;
    int64_t end = ssize(s);
    int64_t v = value_start_after(s, r.from, "Filter");
    if (v < 0 || v >= end) {
        return "none";
    }
    if (byte_at(s, v) == '/') {
        return decode_pdf_name(s, v + 1);
    }
    if (byte_at(s, v) != '[') {
        return "none";
    }
    std::string chain;
    for (int64_t p = skip_ws(s, v + 1); p < end && byte_at(s, p) != ']'; p = skip_ws(s, p)) {
        if (byte_at(s, p) != '/') {
            p++;
            continue;
        }
        std::string name = decode_pdf_name(s, p + 1);
        if (!chain.empty()) {
            chain.push_back(',');
        }
        chain += name;
        p = skip_name(s, p);
    }
    return chain.empty() ? "none" : chain;
}

// Components of a device or calibrated colour space name; 0 for the others.
int64_t
name_components(const std::string& cs)
{
    struct row {
        const char* name;
        int64_t n;
    };
    static constexpr row TABLE[] = {{"DeviceRGB", 3},  {"CalRGB", 3},     {"ICCBased", 3},
                                    {"DeviceCMYK", 4}, {"DeviceGray", 1}, {"GHS", 1}};
    for (const row& t : TABLE) {
        if (cs == t.name) {
            return t.n;
        }
    }
    return 0;
}

// Components of the image's colour space: a name from the table, written
// inline or as the whole value of the object a reference names; 0 for
// arrays, unknown names and anything else.
int64_t
color_components(const doc& d, const region& r)
{
    int64_t p = key_value_pos(r.s, r.from, "ColorSpace");
    if (p < 0) {
        return 0;
    }
    std::string_view s = r.s;
    if (is_digit(byte_at(s, p))) {
        int64_t n = parse_ref_at(s, p);
        const objent* e = n > 0 ? find_obj(d, n) : nullptr;
        region v = e && !e->has_stream() ? object_value(d, *e) : region{};
        if (!v.ok) {
            return 0;
        }
        s = v.s;
        p = skip_ws(s, v.from);
        if (p >= ssize(s)) {
            return 0;
        }
    }
    if (byte_at(s, p) != '/') {
        return 0;
    }
    return name_components(decode_pdf_name(s, p + 1));
}

// The first page of the page list whose resources reference each object,
// worked out in one pass over the pages on first use.
struct image_pages {
    const doc& d;
    std::vector<int32_t> first_page; // by table position; 0 for none
    bool built = false;

    // Table position of the entry of num, or -1.
    int64_t
    slot(int64_t num) const
    {
        const objent* e = num > 0 ? find_obj(d, num) : nullptr;
        return e ? e - d.objects.data() : -1;
    }

    int
    page_of(const objent& e)
    {
        if (!d.pages_ok) {
            return 0;
        }
        if (!built) {
            build();
        }
        return first_page[static_cast<size_t>(&e - d.objects.data())];
    }

    void
    build()
    {
        built = true;
        first_page.assign(d.objects.size(), 0);
        // A resource object shared by many pages gives the same numbers each
        // time, all of them already tied to the first page that used it.
        std::vector<unsigned char> scanned(d.objects.size(), 0);
        auto set = std::make_unique<ref_set>();
        for (size_t k = 0; k < d.pages.size() && k < INT_MAX; k++) {
            const objent* pe = find_obj(d, d.pages[k].num);
            region pr = pe ? dict_region(d, *pe) : region{};
            if (!pr.ok) {
                continue;
            }
            int64_t p = key_value_pos(pr.s, pr.from, "Resources");
            if (p < 0) {
                continue;
            }
            set->clear();
            if (byte_at(pr.s, p) == '<') {
                // Inline resources: everything after them in the page
                // dictionary is scanned too.
                collect_resource_refs(pr.s, ssize(pr.s), p, *set);
            } else if (is_digit(byte_at(pr.s, p))) {
                int64_t r = slot(parse_ref_at(pr.s, p));
                region rr = r >= 0 ? dict_region(d, d.objects[static_cast<size_t>(r)]) : region{};
                if (!rr.ok || scanned[static_cast<size_t>(r)]) {
                    continue;
                }
                scanned[static_cast<size_t>(r)] = 1;
                collect_resource_refs(rr.s, ssize(rr.s), rr.from, *set);
            } else {
                continue;
            }
            for (int32_t i = 0; i < set->count; i++) {
                int64_t t = slot(set->nums[i]);
                if (t >= 0 && first_page[static_cast<size_t>(t)] == 0) {
                    first_page[static_cast<size_t>(t)] = static_cast<int32_t>(k + 1);
                }
            }
        }
    }
};

// Appends the item of every image stream, in table order; always true.
bool
write_images(const doc& d, buf& out)
{
    image_pages pages{d, {}, false};
    list_comma comma;
    for (const objent& e : d.objects) {
        if (!e.has_stream()) {
            continue;
        }
        region r = dict_region(d, e);
        if (!r.ok) {
            continue;
        }
        std::optional<std::string> subtype = dict_subtype_name(r.s, r.from);
        if (!subtype || *subtype != "Image") {
            continue;
        }
        int64_t width = read_dimension(r, "Width");
        int64_t height = read_dimension(r, "Height");
        int64_t bpc = read_bits_per_component(r);
        int64_t comps = color_components(d, r);
        // Both counts are small in real files; a product beyond 64 bits
        // says nothing either.
        int64_t bpp = comps > 0 && bpc >= 0 && bpc <= INT64_MAX / comps ? comps * bpc : 0;
        int64_t size = image_data_size(d, e);
        comma.put(out);
        buf_fmt(out, "{\"page\":%d,\"width\":%ld,\"height\":%ld,\"bpp\":%ld,\"filter\":",
                pages.page_of(e), static_cast<long>(width), static_cast<long>(height),
                static_cast<long>(bpp));
        json_str_append(out, read_filter(r));
        buf_fmt(out, ",\"size_bytes\":%ld}", static_cast<long>(size));
    }
    return true;
}

} // namespace

// folvex_images: the image streams of path with their first pages. False
// with the loader's message when it does not load.
bool
build_images_report(const char* path, buf& out)
{
    return build_list_report(path, out, write_images);
}
