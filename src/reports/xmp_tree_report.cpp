// The full XMP report: the XMP tree of the document's packet and of every
// other metadata stream of the file, each with its owner.
#include "reports/reports.h"
#include "xmp/xmp.h"

#include <string>

namespace {

// Appends one packet: {"object":N,"owner":O,"ok":B,"error":E,"toolkit":T,
// "about":A,"cut":B,"properties":[...]}. budget bounds the bytes the packets decode to in all.
void
write_packet(const doc& d, const objent& e, const char* owner, int64_t& budget, buf& out)
{
    block_ptr block;
    std::string_view text;
    std::string why;
    xmp_tree t;
    bool ok = false;
    // The budget is tested before decoding, so the packet that crosses it is still written: with
    // 100 left, packets of 80 and 60 bytes are read, leaving -40, and the next is refused.
    if (budget <= 0) {
        why = "the decode budget of the file is spent";
    } else if (!xmp_read_packet(d, e, block, text)) {
        why = "the metadata stream cannot be decoded";
    } else {
        // Charged by decoded size, even when parsing then fails; a stream that cannot be decoded
        // costs nothing.
        budget -= ssize(text);
        ok = xmp_parse_tree(text, t, why);
    }
    // Failures write the same keys, with t still in its initial state if nothing was parsed.
    buf_fmt(out, "{\"object\":%ld,\"owner\":", static_cast<long>(e.num()));
    json_str_append(out, owner);
    buf_str(out, ok ? ",\"ok\":true,\"error\":" : ",\"ok\":false,\"error\":");
    json_str_append(out, why);
    buf_str(out, ",\"toolkit\":");
    json_str_append(out, t.toolkit);
    buf_str(out, ",\"about\":");
    json_str_append(out, t.about);
    buf_str(out, t.cut ? ",\"cut\":true,\"properties\":" : ",\"cut\":false,\"properties\":");
    xmp_tree_json(t, out);
    buf_str(out, "}");
}

} // namespace

bool
build_xmp_tree_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    const objent* main = find_xmp_obj(d);
    std::vector<metadata_stream> streams = list_metadata_streams(d);
    // One budget serves the whole report, and the main packet draws on it first.
    int64_t budget = dict_walk_budget(d.len);
    buf_str(out, "{\"document\":");
    if (main) {
        // This owner stands only if the list below lacks main; a matching entry replaces it.
        const char* owner = find_catalog_xmp_obj(d) == main ? "catalog" : "unreferenced";
        for (const metadata_stream& m : streams) {
            owner = m.entry == main ? m.owner : owner;
        }
        write_packet(d, *main, owner, budget, out);
    } else {
        buf_str(out, "null");
    }
    buf_str(out, ",\"others\":[");
    list_comma comma;
    for (const metadata_stream& m : streams) {
        // Entries are matched by address. Skipping main before the comma is put leaves no stray
        // "," when it comes first.
        if (m.entry != main) {
            comma.put(out);
            write_packet(d, *m.entry, m.owner, budget, out);
        }
    }
    buf_str(out, "]}");
    return true;
}
