#include "batch/batch.h"
#include "info/info.h"
#include "load/load.h"
#include "reports/reports.h"

namespace {

// Reads the eight fields of path into m; false with the loader's message.
bool
read_fields(const char* path, meta& m)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    meta_read_fields(d, m);
    return true;
}

enum class change { same, added, removed, changed };

// How the field went from a to b.
change
classify(const std::string& a, const std::string& b)
{
    if (a == b) {
        return change::same;
    }
    if (a.empty()) {
        return change::added;
    }
    return b.empty() ? change::removed : change::changed;
}

} // namespace

// folvex_compare: the field-by-field comparison of path_a with path_b.
// False with the loader's message of the file that does not load.
bool
build_compare_report(const char* path_a, const char* path_b, buf& out)
{
    meta a;
    meta b;
    if (!read_fields(path_a, a) || !read_fields(path_b, b)) {
        return false;
    }
    change kind[META_FIELDS];
    for (int f = 0; f < META_FIELDS; f++) {
        kind[f] = classify(a.field[f], b.field[f]);
    }
    // One group after the other, each member "name":value with the value
    // written by the group's own writer.
    auto group = [&](const char* open, change which, const char* close, auto&& value) {
        buf_str(out, open);
        list_comma comma;
        for (int f = 0; f < META_FIELDS; f++) {
            if (kind[f] != which) {
                continue;
            }
            comma.put(out);
            json_str_append(out, FIELDS[f]);
            value(f);
        }
        buf_str(out, close);
    };
    group("{\"added\":{", change::added, "},", [&](int f) {
        buf_str(out, ":");
        json_str_append(out, b.field[f]);
    });
    group("\"removed\":{", change::removed, "},", [&](int f) {
        buf_str(out, ":");
        json_str_append(out, a.field[f]);
    });
    group("\"changed\":{", change::changed, "},", [&](int f) {
        buf_str(out, ":{\"from\":");
        json_str_append(out, a.field[f]);
        buf_str(out, ",\"to\":");
        json_str_append(out, b.field[f]);
        buf_str(out, "}");
    });
    group("\"same\":[", change::same, "]}", [](int) {});
    return true;
}
