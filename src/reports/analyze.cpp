#include "reports/reports.h"
#include "syntax/syntax.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Marks in named (by table position) every stream that a /FontFile,
// /FontFile2 or /FontFile3 key of the region names by reference.
void
mark_font_files(const doc& d, const region& r, std::vector<unsigned char>& named)
{
    std::string_view s = r.s;
    int64_t end = ssize(s);
    constexpr std::string_view KEY = "/FontFile";
    for (int64_t k = find_bytes(s, r.from, KEY); k >= 0; k = find_bytes(s, k + 1, KEY)) {
        int64_t p = k + ssize(KEY);
        if (p < end && (byte_at(s, p) == '2' || byte_at(s, p) == '3')) {
            p++;
        }
        if (p < end && is_pdf_regular(byte_at(s, p))) {
            continue; // another key, such as /FontFileX
        }
        p = skip_ws(s, p);
        int64_t n = p < end && is_digit(byte_at(s, p)) ? parse_ref_at(s, p) : -1;
        const objent* e = n > 0 ? find_obj(d, n) : nullptr;
        if (e && e->has_stream()) {
            named[static_cast<size_t>(e - d.objects.data())] = 1;
        }
    }
}

// By table position, 1 for each stream that some dictionary names as a font
// program. Font descriptors carry no /Type /Font, so their programs are only
// found this way.
std::vector<unsigned char>
font_program_streams(const doc& d)
{
    std::vector<unsigned char> named(d.objects.size(), 0);
    (void)find_dict_region(d, [&](const objent&, const region& r) {
        mark_font_files(d, r, named);
        return false;
    });
    return named;
}

} // namespace

// folvex_analyze: the size breakdown of path. False with the loader's
// message when it does not load.
bool
build_analyze_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    std::vector<unsigned char> programs = font_program_streams(d);
    int64_t fonts = 0;
    int64_t images = 0;
    int64_t streams = 0;
    for (size_t i = 0; i < d.objects.size(); i++) {
        const objent& e = d.objects[i];
        if (!e.has_stream()) {
            continue;
        }
        int64_t size = stream_data_size(e);
        region r = dict_region(d, e);
        std::optional<std::string> type = r.ok ? dict_type_name(r.s, r.from) : std::nullopt;
        if (programs[i] || (type && *type == "Font")) {
            fonts = sat_add(fonts, size);
            continue;
        }
        std::optional<std::string> subtype = r.ok ? dict_subtype_name(r.s, r.from) : std::nullopt;
        if (subtype && *subtype == "Image") {
            images = sat_add(images, size);
        } else {
            streams = sat_add(streams, size);
        }
    }
    // Overlapping extents can sum past the file size: the rest is then 0.
    int64_t data = sat_add(sat_add(fonts, images), streams);
    int64_t overhead = d.len > data ? d.len - data : 0;
    buf_fmt(out,
            "{\"total_bytes\":%ld,\"fonts_bytes\":%ld,\"images_bytes\":%ld,\"streams_bytes\":%ld,"
            "\"overhead_bytes\":%ld,\"pages\":%d,\"objects\":%d}",
            static_cast<long>(d.len), static_cast<long>(fonts), static_cast<long>(images),
            static_cast<long>(streams), static_cast<long>(overhead),
            d.pages_ok ? static_cast<int>(d.pages.size()) : 0, static_cast<int>(d.objects.size()));
    return true;
}
