#include "batch/batch.h"
#include "info/info.h"
#include "load/load.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

namespace {

// Reads the eight fields of path into m, the dates whole; false with the
// loader's message.
bool
read_fields(const char* path, meta& m)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    meta_read_fields(d, m, true);
    return true;
}

// The date a field holds, and the text the comparison shows for it: the
// XMP form of the whole date; a date the reader does not take is shown as
// its day when eight digits lead it, else as empty.
std::optional<date_value>
read_field_date(std::string& text)
{
    std::optional<date_value> d = read_date(text);
    if (d) {
        text = xmp_date_text(*d);
    } else {
        text = normalize_pdf_date(text).value_or("");
    }
    return d;
}

enum class change { same, added, removed, changed };

// How the field went from a to b; two dates are the same when they name
// the same time, whatever their form.
change
classify(const std::string& a, const std::string& b, const std::optional<date_value>& da,
         const std::optional<date_value>& db)
{
    if (da && db ? same_date(*da, *db) : a == b) {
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
        std::optional<date_value> da;
        std::optional<date_value> db;
        if (f >= FIELD_CREATION_DATE) {
            da = read_field_date(a.field[f]);
            db = read_field_date(b.field[f]);
        }
        kind[f] = classify(a.field[f], b.field[f], da, db);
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
