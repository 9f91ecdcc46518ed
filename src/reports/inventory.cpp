// The inventory of metadata traces: where every Info dictionary, XMP packet,
// document ID, application datum and author name lives in a file, found by
// a reachability walk over the object table from the trailer's entries.
#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The subtypes of markup annotations: those whose /T names an author.
constexpr std::string_view MARKUP[] = {
    "Text",     "FreeText",  "Line",           "Square",   "Circle",    "Polygon",
    "PolyLine", "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",
    "Caret",    "Ink",       "FileAttachment", "Sound",    "Redact"};

// Owners of a metadata stream, by the kind of dictionary whose /Metadata
// names it.
enum owner_kind : int8_t {
    OWNER_NONE = -1,
    OWNER_CATALOG,
    OWNER_PAGE,
    OWNER_IMAGE,
    OWNER_FONT,
    OWNER_FORM,
    OWNER_ANNOTATION,
    OWNER_OTHER,
};
constexpr const char* OWNER_NAMES[] = {"catalog", "page",       "image", "font",
                                       "form",    "annotation", "other"};

// What the inventory makes of a table entry.
enum entry_kind : uint8_t {
    KIND_PLAIN,
    KIND_XREF,      // a cross-reference stream
    KIND_CONTAINER, // an object stream
    KIND_METADATA,  // a stream of /Type /Metadata, or one that a /Metadata names
    KIND_LINEAR,    // the linearization dictionary or its hint stream
};

// The top-level keys read from each dictionary, in one pass.
enum key_slot : int {
    KEY_TYPE,
    KEY_SUBTYPE,
    KEY_METADATA,
    KEY_PIECEINFO,
    KEY_T,
    KEY_PARENT,
    KEY_ID,
    KEY_INFO, // the first of the eight Info keys
    KEY_COUNT = KEY_INFO + META_FIELDS,
};
constexpr std::string_view KEYS[KEY_COUNT] = {
    "Type",   "Subtype", "Metadata", "PieceInfo", "T",        "Parent",       "ID",     "Title",
    "Author", "Subject", "Keywords", "Creator",   "Producer", "CreationDate", "ModDate"};

// The linearization dictionary of the first object in the file, when there
// is one: where its first page ends (/E) and where its hint stream starts.
struct linear_info {
    bool linearized = false;
    int64_t first_pos = -1; // the object's header
    int64_t first_page_end = -1;
    int64_t hint_pos = -1;
};

struct inventory {
    explicit inventory(const doc& doc_in) : d(doc_in)
    {}

    const doc& d;
    // Where the bytes of each plain entry end for the walks: its "endobj",
    // or the next object header when that comes first.
    std::vector<int64_t> cap;
    std::vector<unsigned char> reached;
    std::vector<uint8_t> kind;
    std::vector<int8_t> owner;
    std::vector<bool> info_like; // a plain dictionary that holds Info keys
    std::vector<int64_t> piece_info;
    std::vector<int64_t> id_xref_streams;
    std::vector<std::string> authors;
    linear_info lin;
    int64_t trailer_xref_pos = -1; // the header of the stream that is the trailer
    bool trailer_id = false;
};

// The table position of object num, or -1.
int64_t
table_pos(const doc& d, int64_t num)
{
    const objent* e = num > 0 ? find_obj(d, num) : nullptr;
    return e ? e - d.objects.data() : -1;
}

// The bytes an entry is searched in: a contained object's body; a stream's
// dictionary; else the value after the header. Plain entries end at their
// cap. Not ok when there is nothing to read.
region
entry_bytes(const inventory& inv, size_t i, bool dict_only)
{
    const objent& e = inv.d.objects[i];
    region r = e.has_stream() || dict_only || e.in_objstm() ? dict_region(inv.d, e)
                                                            : object_value(inv.d, e);
    if (!r.ok || e.in_objstm()) {
        return r;
    }
    int64_t end = std::min(ssize(r.s), inv.cap[i]);
    if (end <= r.from) {
        return {};
    }
    r.s = r.s.substr(0, static_cast<size_t>(end));
    return r;
}

// Fills cap: each plain entry ends at the next header of the table in file
// order, so that the walks read every byte of the file at most once.
void
compute_caps(inventory& inv)
{
    const doc& d = inv.d;
    std::vector<std::pair<int64_t, size_t>> hdrs; // header position, table position
    hdrs.reserve(d.objects.size());
    for (size_t i = 0; i < d.objects.size(); i++) {
        if (!d.objects[i].in_objstm() && d.objects[i].hdr_pos() >= 0) {
            hdrs.emplace_back(d.objects[i].hdr_pos(), i);
        }
    }
    if (!std::is_sorted(hdrs.begin(), hdrs.end())) {
        std::sort(hdrs.begin(), hdrs.end());
    }
    inv.cap.assign(d.objects.size(), d.len);
    for (size_t k = 0; k < hdrs.size(); k++) {
        int64_t next = k + 1 < hdrs.size() ? hdrs[k + 1].first : d.len;
        inv.cap[hdrs[k].second] = std::min(object_end(d, d.objects[hdrs[k].second]), next);
    }
}

// Marks every entry reached from the trailer's /Root, /Info and /Encrypt
// (and the catalog and Info the reports chose): each entry visited once,
// its bytes searched for references. Past the byte budget every entry
// counts as reached, so that no object is called an orphan unread.
void
walk_references(inventory& inv)
{
    const doc& d = inv.d;
    const objent* info = find_report_info(d);
    int64_t budget = dict_walk_budget(sat_add(d.len, static_cast<int64_t>(d.decode_spent)));
    bool whole = reach_from_roots(d,
                                  {d.trailer_root, d.root_num, d.trailer_info, d.encrypt_num,
                                   info ? info->num() : int64_t{-1}},
                                  inv.reached, [&](size_t i, std::vector<int64_t>& refs) {
                                      region r = entry_bytes(inv, i, false);
                                      if (!r.ok) {
                                          return true;
                                      }
                                      budget -= ssize(r.s) - r.from;
                                      if (budget < 0) {
                                          return false;
                                      }
                                      collect_refs(r.s, r.from, refs);
                                      return true;
                                  });
    if (!whole) {
        inv.reached.assign(d.objects.size(), 1);
    }
}

// The decoded name that is the value of the key whose '/' is at k; "" when
// the key is absent or its value is no name.
std::string
name_value(std::string_view s, int64_t k)
{
    if (k < 0) {
        return {};
    }
    int64_t v = skip_ws(s, skip_name(s, k));
    return v < ssize(s) && byte_at(s, v) == '/' ? decode_pdf_name(s, v + 1) : std::string{};
}

// True when name is one of the markup annotation subtypes.
bool
is_markup(const std::string& name)
{
    return std::find(std::begin(MARKUP), std::end(MARKUP), name) != std::end(MARKUP);
}

// The owner a /Metadata key gives its stream, by the dictionary's /Type and
// /Subtype.
owner_kind
owner_of(const std::string& type, const std::string& subtype)
{
    if (type == "Catalog") {
        return OWNER_CATALOG;
    }
    if (type == "Page") {
        return OWNER_PAGE;
    }
    if (type == "Font" || type == "FontDescriptor") {
        return OWNER_FONT;
    }
    if (type == "Annot" || (type.empty() && (is_markup(subtype) || subtype == "Widget" ||
                                             subtype == "Link" || subtype == "Popup"))) {
        return OWNER_ANNOTATION;
    }
    if (type.empty() || type == "XObject") {
        if (subtype == "Image") {
            return OWNER_IMAGE;
        }
        if (subtype == "Form") {
            return OWNER_FORM;
        }
    }
    return OWNER_OTHER;
}

// Reads the keys of entry i's dictionary: its kind, the owner of the stream
// its /Metadata names, /PieceInfo, a markup annotation's author and the /ID
// of a cross-reference stream.
void
read_entry_keys(inventory& inv, size_t i, std::unordered_set<std::string>& seen_authors)
{
    const doc& d = inv.d;
    const objent& e = d.objects[i];
    region r = entry_bytes(inv, i, true);
    if (!r.ok) {
        return;
    }
    int64_t at[KEY_COUNT];
    info_find_keys(r.s, r.from, ssize(r.s), KEYS, KEY_COUNT, at);
    std::string type = name_value(r.s, at[KEY_TYPE]);
    std::string subtype = name_value(r.s, at[KEY_SUBTYPE]);
    if (e.has_stream() && (type == "XRef" || type == "ObjStm" || type == "Metadata")) {
        inv.kind[i] = type == "XRef"     ? KIND_XREF
                      : type == "ObjStm" ? KIND_CONTAINER
                                         : KIND_METADATA;
    }
    if (inv.kind[i] == KIND_XREF && at[KEY_ID] >= 0 && e.hdr_pos() != inv.trailer_xref_pos) {
        inv.id_xref_streams.push_back(e.num());
    }
    if (at[KEY_METADATA] >= 0) {
        int64_t t = table_pos(d, parse_ref_at(r.s, skip_name(r.s, at[KEY_METADATA])));
        if (t >= 0 && d.objects[static_cast<size_t>(t)].has_stream() &&
            inv.owner[static_cast<size_t>(t)] == OWNER_NONE) {
            inv.owner[static_cast<size_t>(t)] = owner_of(type, subtype);
        }
    }
    bool any_info = std::any_of(at + KEY_INFO, at + KEY_COUNT, [](int64_t k) { return k >= 0; });
    inv.info_like[i] = any_info && !e.has_stream() && (type.empty() || type == "Info") &&
                       at[KEY_PARENT] < 0 && at[KEY_SUBTYPE] < 0;
    if (at[KEY_PIECEINFO] >= 0) {
        inv.piece_info.push_back(e.num());
    }
    if (at[KEY_T] >= 0 && (type.empty() || type == "Annot") && is_markup(subtype)) {
        std::optional<std::string> t = info_value(r.s, ssize(r.s), at[KEY_T], &d);
        if (t && !t->empty() && seen_authors.insert(*t).second) {
            inv.authors.push_back(std::move(*t));
        }
    }
}

// The linearization dictionary, when the first object of the file holds one.
linear_info
read_linearization(const doc& d)
{
    linear_info lin;
    const objent* first = nullptr;
    for (const objent& e : d.objects) {
        if (!e.in_objstm() && e.hdr_pos() >= 0 && (!first || e.hdr_pos() < first->hdr_pos())) {
            first = &e;
        }
    }
    region r = first && !first->has_stream() ? dict_region(d, *first) : region{};
    if (!r.ok || info_find_key(r.s, r.from, ssize(r.s), "Linearized") < 0) {
        return lin;
    }
    lin.linearized = true;
    lin.first_pos = first->hdr_pos();
    if (int64_t v = key_value_pos(r.s, r.from, "E"); v >= 0) {
        lin.first_page_end = parse_int_at(r.s, v);
    }
    if (int64_t v = key_value_pos(r.s, r.from, "H"); v >= 0 && byte_at(r.s, v) == '[') {
        int64_t p = v + 1;
        lin.hint_pos = parse_int_at(r.s, p);
    }
    return lin;
}

// The trailer dictionary the last "startxref" leads to: a classic section's
// trailer or a cross-reference stream's dictionary (its header stored in
// xref_pos); else the last "trailer" dictionary of the file. Not ok when
// there is none.
region
current_trailer(const doc& d, int64_t& xref_pos)
{
    std::string_view s = d.bytes();
    xref_pos = -1;
    int64_t q = rfind_kw(s, d.len, "startxref");
    int64_t off = -1;
    if (q >= 0) {
        q += 9;
        off = parse_int_at(s, q);
    }
    int64_t at = off >= 0 && off < d.len ? skip_ws(s, off) : d.len;
    int64_t t = -1;
    if (kw_at(s, at, "xref")) {
        t = find_kw(s, at, "trailer");
    } else if (at < d.len && is_digit(byte_at(s, at))) {
        int64_t v = skip_obj_header(s, at);
        int64_t end = dict_at(s, v) ? dict_end(s, v) : -1;
        if (end > 0 && find_name(s, v, end, "XRef") >= 0) {
            xref_pos = at;
            return {s.substr(0, static_cast<size_t>(end)), v, true};
        }
    }
    if (t < 0) {
        t = rfind_kw(s, d.len, "trailer");
    }
    int64_t b = t < 0 ? -1 : skip_ws(s, t + 7);
    if (!dict_at(s, b)) {
        return {};
    }
    return {s.substr(0, static_cast<size_t>(dict_end(s, b))), b, true};
}

// True when the trailer dictionary tr holds /ID.
bool
has_id(const region& tr)
{
    return tr.ok && info_find_key(tr.s, tr.from, ssize(tr.s), "ID") >= 0;
}

// True when position p lies inside the stream data of a plain entry; spans
// holds their [start, end) sorted by start.
bool
in_stream_data(const std::vector<std::pair<int64_t, int64_t>>& spans, int64_t p)
{
    auto it =
        std::upper_bound(spans.begin(), spans.end(), std::pair<int64_t, int64_t>{p, INT64_MAX});
    return it != spans.begin() && p < std::prev(it)->second;
}

// True when "startxref", PDF white space, a number and white space come
// just before p.
bool
section_end_before(std::string_view s, int64_t p)
{
    int64_t q = p;
    while (q > 0 && is_pdf_ws(byte_at(s, q - 1))) {
        q--;
    }
    int64_t digits_end = q;
    while (q > 0 && is_digit(byte_at(s, q - 1))) {
        q--;
    }
    if (q == digits_end || q == 0 || !is_pdf_ws(byte_at(s, q - 1))) {
        return false;
    }
    while (q > 0 && is_pdf_ws(byte_at(s, q - 1))) {
        q--;
    }
    return q >= 9 && kw_at(s, q - 9, "startxref");
}

// How many times the file was saved: the sections that end with "startxref",
// a number and "%%EOF" outside stream data, less a linearized file's
// first-page section (the one that ends before the first page does, or the
// first of several when /E is not known); at least 1.
int64_t
count_revisions(const doc& d, const linear_info& lin)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const objent& e : d.objects) {
        if (!e.in_objstm() && e.has_stream() && e.data_start() >= 0 &&
            e.data_end() > e.data_start()) {
            spans.emplace_back(e.data_start(), e.data_end());
        }
    }
    std::sort(spans.begin(), spans.end());
    std::string_view s = d.bytes();
    int64_t count = 0;
    int64_t first_end = -1;
    // Searched from each "%%EOF" backwards: '%' is rarer than 's' in stream data.
    for (int64_t p = find_bytes(s, 0, "%%EOF"); p >= 0; p = find_bytes(s, p + 5, "%%EOF")) {
        if (section_end_before(s, p) && !in_stream_data(spans, p)) {
            first_end = count == 0 ? p : first_end;
            count++;
        }
    }
    if (lin.linearized && count > 0 &&
        (lin.first_page_end > 0 ? first_end < lin.first_page_end : count > 1)) {
        count--;
    }
    return count < 1 ? 1 : count;
}

// Appends the eight Info fields as a JSON object.
void
write_fields(buf& out, const meta& m)
{
    for (int f = 0; f < META_FIELDS; f++) {
        buf_str(out, f == 0 ? "{\"" : ",\"");
        buf_str(out, FIELDS[f]);
        buf_str(out, "\":");
        json_str_append(out, m.field[f]);
    }
    buf_str(out, "}");
}

// Appends the numbers as a JSON array.
void
write_numbers(buf& out, const std::vector<int64_t>& nums)
{
    list_comma comma;
    buf_str(out, "[");
    for (int64_t n : nums) {
        comma.put(out);
        buf_fmt(out, "%ld", static_cast<long>(n));
    }
    buf_str(out, "]");
}

// Appends the texts as a JSON array of strings.
void
write_texts(buf& out, const std::vector<std::string>& texts)
{
    list_comma comma;
    buf_str(out, "[");
    for (const std::string& t : texts) {
        comma.put(out);
        json_str_append(out, t);
    }
    buf_str(out, "]");
}

// The eight fields of the dictionary r.
meta
region_fields(const doc& d, const region& r)
{
    meta m;
    if (r.ok) {
        meta_read_region(r.s, r.from, &d, m);
    }
    return m;
}

// Fills every table of the inventory but the reached flags: the caps, the
// linearization, the trailer's /ID, then each entry's keys.
void
collect(inventory& inv)
{
    const doc& d = inv.d;
    size_t n = d.objects.size();
    compute_caps(inv);
    inv.lin = read_linearization(d);
    region tr = current_trailer(d, inv.trailer_xref_pos);
    inv.trailer_id = has_id(tr);
    inv.kind.assign(n, KIND_PLAIN);
    inv.owner.assign(n, OWNER_NONE);
    inv.info_like.assign(n, false);
    std::unordered_set<std::string> seen_authors;
    for (size_t i = 0; i < n; i++) {
        read_entry_keys(inv, i, seen_authors);
    }
    for (size_t i = 0; i < n; i++) {
        const objent& e = d.objects[i];
        if (inv.owner[i] != OWNER_NONE && inv.kind[i] == KIND_PLAIN) {
            inv.kind[i] = KIND_METADATA;
        }
        if (inv.lin.linearized && !e.in_objstm() &&
            (e.hdr_pos() == inv.lin.first_pos || e.hdr_pos() == inv.lin.hint_pos)) {
            inv.kind[i] = KIND_LINEAR;
        }
    }
    std::sort(inv.piece_info.begin(), inv.piece_info.end());
    std::sort(inv.id_xref_streams.begin(), inv.id_xref_streams.end());
}

// The number of properties the XMP reader finds in the packet of e; -1 when
// it cannot be decoded or the decode budget of the inventory is spent.
int64_t
count_properties(const doc& d, const objent& e, int64_t& budget)
{
    block_ptr block;
    std::string_view text;
    if (budget <= 0 || !xmp_read_packet(d, e, block, text)) {
        return -1;
    }
    budget -= ssize(text);
    propvec list;
    xmp_scan(text, list);
    return static_cast<int64_t>(list.items.size());
}

// Appends "xmp": every metadata stream by object number, with its owner,
// stored size and property count.
void
write_xmp(buf& out, const inventory& inv, const std::vector<size_t>& order)
{
    const doc& d = inv.d;
    int64_t budget = dict_walk_budget(d.len);
    list_comma comma;
    buf_str(out, ",\"xmp\":[");
    for (size_t i : order) {
        if (inv.kind[i] != KIND_METADATA) {
            continue;
        }
        const objent& e = d.objects[i];
        comma.put(out);
        buf_fmt(out, "{\"object\":%ld,\"owner\":\"%s\",\"size\":%ld,\"properties\":%ld}",
                static_cast<long>(e.num()),
                inv.owner[i] == OWNER_NONE ? "unreferenced" : OWNER_NAMES[inv.owner[i]],
                static_cast<long>(stream_data_size(e)),
                static_cast<long>(count_properties(d, e, budget)));
    }
    buf_str(out, "]");
}

// The orphans of the inventory, sorted by kind.
struct orphans {
    std::vector<size_t> info;
    std::vector<int64_t> xmp;
    std::vector<int64_t> xref_streams;
    int64_t other = 0;

    [[nodiscard]] bool
    empty() const
    {
        return info.empty() && xmp.empty() && xref_streams.empty() && other == 0;
    }
};

// Sorts the entries no reference reached by kind; object-stream containers,
// the stream that serves as the trailer and the linearization objects are
// structure, not orphans.
orphans
find_orphans(const inventory& inv, const std::vector<size_t>& order)
{
    orphans o;
    for (size_t i : order) {
        const objent& e = inv.d.objects[i];
        if (inv.reached[i] || inv.kind[i] == KIND_CONTAINER || inv.kind[i] == KIND_LINEAR ||
            (inv.kind[i] == KIND_XREF && e.hdr_pos() == inv.trailer_xref_pos)) {
            continue;
        }
        if (inv.kind[i] == KIND_XREF) {
            o.xref_streams.push_back(e.num());
        } else if (inv.kind[i] == KIND_METADATA) {
            o.xmp.push_back(e.num());
        } else if (inv.info_like[i]) {
            o.info.push_back(i);
        } else {
            o.other++;
        }
    }
    return o;
}

// Appends "orphans".
void
write_orphans(buf& out, const inventory& inv, const orphans& o)
{
    list_comma comma;
    buf_str(out, ",\"orphans\":{\"info\":[");
    for (size_t i : o.info) {
        comma.put(out);
        buf_fmt(out, "{\"object\":%ld,\"fields\":", static_cast<long>(inv.d.objects[i].num()));
        write_fields(out, region_fields(inv.d, entry_bytes(inv, i, true)));
        buf_str(out, "}");
    }
    buf_str(out, "],\"xmp\":");
    write_numbers(out, o.xmp);
    buf_str(out, ",\"xref_streams\":");
    write_numbers(out, o.xref_streams);
    buf_fmt(out, ",\"other\":%ld}", static_cast<long>(o.other));
}

// The number of pages of the page list whose dictionary has /Thumb.
int64_t
count_thumbnails(const doc& d)
{
    int64_t n = 0;
    for (const pageent& p : d.pages) {
        const objent* e = find_obj(d, p.num);
        region r = e ? dict_region(d, *e) : region{};
        if (r.ok && info_find_key(r.s, r.from, ssize(r.s), "Thumb") >= 0) {
            n++;
        }
    }
    return n;
}

// The keys of the catalog's embedded-files name tree, as text.
std::vector<std::string>
embedded_file_names(const doc& d)
{
    std::vector<std::string> names;
    (void)walk_catalog_name_tree(d, "EmbeddedFiles", [&](std::string&& key, const region&) {
        names.push_back(decode_text_string(key));
    });
    return names;
}

// The table positions in ascending order of object number.
std::vector<size_t>
number_order(const doc& d)
{
    std::vector<size_t> order;
    order.reserve(d.objects.size());
    if (d.index.ok && d.index.is_dense) {
        for (int32_t i : d.index.dense) {
            if (i >= 0) {
                order.push_back(static_cast<size_t>(i));
            }
        }
        return order;
    }
    for (size_t i = 0; i < d.objects.size(); i++) {
        order.push_back(i);
    }
    auto by_number = [&](size_t a, size_t b) { return d.objects[a].num() < d.objects[b].num(); };
    if (!std::is_sorted(order.begin(), order.end(), by_number)) {
        std::sort(order.begin(), order.end(), by_number);
    }
    return order;
}

} // namespace

bool
build_inventory_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    inventory inv(d);
    collect(inv);
    walk_references(inv);
    std::vector<size_t> order = number_order(d);
    const objent* info = find_report_info(d);
    int64_t revisions = count_revisions(d, inv.lin);
    buf_fmt(out,
            "{\"revisions\":%ld,\"info\":{\"object\":%ld,\"fields\":", static_cast<long>(revisions),
            static_cast<long>(info ? info->num() : 0));
    write_fields(out, info ? region_fields(d, dict_region(d, *info)) : meta{});
    buf_str(out, "}");
    write_xmp(out, inv, order);
    orphans o = find_orphans(inv, order);
    write_orphans(out, inv, o);
    buf_str(out, ",\"piece_info\":");
    write_numbers(out, inv.piece_info);
    buf_fmt(out, ",\"document_id\":{\"trailer\":%s,\"xref_streams\":",
            inv.trailer_id ? "true" : "false");
    write_numbers(out, inv.id_xref_streams);
    buf_str(out, "},\"annotation_authors\":");
    write_texts(out, inv.authors);
    buf_str(out, ",\"embedded_files\":");
    write_texts(out, embedded_file_names(d));
    write_signatures(d, out);
    int64_t thumbs = count_thumbnails(d);
    bool has_xmp = std::find(inv.kind.begin(), inv.kind.end(), KIND_METADATA) != inv.kind.end();
    // An earlier revision keeps its bytes in the file, the old definitions
    // of renumbered-over objects too, which no table entry shows. The
    // trailer's /ID is not counted: every file needs one, and the scrub
    // writes a fresh one.
    bool clean = revisions == 1 && !info && !has_xmp && o.empty() && inv.piece_info.empty() &&
                 inv.id_xref_streams.empty() && inv.authors.empty() && thumbs == 0;
    buf_fmt(out, ",\"thumbnails\":%ld,\"clean\":%s}", static_cast<long>(thumbs),
            clean ? "true" : "false");
    return true;
}

bool
trailer_has_id(const doc& d)
{
    int64_t xref_pos = -1;
    return has_id(current_trailer(d, xref_pos));
}

std::vector<metadata_stream>
list_metadata_streams(const doc& d)
{
    inventory inv(d);
    collect(inv);
    std::vector<metadata_stream> out;
    for (size_t i : number_order(d)) {
        if (inv.kind[i] == KIND_METADATA) {
            out.push_back(
                {.entry = &d.objects[i],
                 .owner = inv.owner[i] == OWNER_NONE ? "unreferenced" : OWNER_NAMES[inv.owner[i]]});
        }
    }
    return out;
}
