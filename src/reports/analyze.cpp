#include "reports/reports.h"
#include "syntax/syntax.h"

#include <optional>
#include <string>

// folvex_analyze: the size breakdown of path. False with the loader's
// message when it does not load.
bool
build_analyze_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, 0) != 0) {
        return false;
    }
    int64_t fonts = 0;
    int64_t images = 0;
    int64_t streams = 0;
    for (const objent& e : d.objects) {
        if (!e.has_stream) {
            continue;
        }
        int64_t size = stream_data_size(e);
        region r = dict_region(d, e);
        std::optional<std::string> type = r.ok ? dict_type_name(r.s, r.from) : std::nullopt;
        if (type && *type == "Font") {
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
