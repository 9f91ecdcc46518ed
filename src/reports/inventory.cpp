// The inventory of metadata traces: where every Info dictionary, XMP packet,
// document ID, application datum and author name lives in a file, found by
// a reachability walk over the object table from the trailer's entries.
#include "info/info.h"
#include "load/workers.h"
#include "reports/reports.h"
#include "syntax/syntax.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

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

// The kinds of trace entries (trace_kind) the facts of an entry note.
constexpr size_t TRACE_KINDS = static_cast<size_t>(trace_kind::annotation_name) + 1;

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

// What one pass over a table entry finds, apart from every other entry: the
// passes over the entries run on several threads, and what they find is
// merged in table order.
struct entry_facts {
    int64_t refs_at = 0; // its references' table positions: refs_n of its piece's refs from refs_at
    int64_t refs_n = 0;
    int32_t piece = -1;            // the piece that read it
    int64_t walk_bytes = -1;       // the bytes the walk reads, -1 for none
    uint8_t kind = 0;              // an entry_kind
    bool info_like = false;        // a plain dictionary that holds Info keys
    bool id = false;               // a cross-reference stream other than the trailer with /ID
    bool traces[TRACE_KINDS] = {}; // the kinds of trace entries its value holds
    bool metadata_entry = false;   // a /Metadata naming no stream
    bool signature_field = false;  // its dictionary may_be_signature_field
    bool too_deep = false;         // its containers nest past the trace walk's bound
};

// What the pass over one piece of the table finds beyond the entries'
// facts, in table order: the table position of every reference of each entry
// (the table's size for a number it lacks), the streams the
// /Metadata entries name with the owners they give them, and the authors
// of annotations.
struct piece_facts {
    std::vector<int64_t> refs;
    std::vector<std::tuple<size_t, int64_t, int8_t>> metadata; // entry, stream, owner
    std::vector<std::pair<size_t, std::string>> authors;       // entry, author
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
    std::vector<entry_facts> facts;
    std::vector<piece_facts> pieces;
    std::vector<int64_t> id_xref_streams;
    std::vector<std::string> authors;
    linear_info lin;
    int64_t trailer_xref_pos = -1; // the header of the stream that is the trailer
    bool trailer_id = false;
    // Some entry's value runs past the next header: the walks stop there,
    // where a writer copies on.
    bool overlapping = false;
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

// True for an entry whose bytes lie in the file after a header of its own.
bool
has_header(const objent& e)
{
    return !e.in_objstm() && e.hdr_pos() >= 0;
}

// Sets the cap of entry i, whose header comes before next, the next header
// of the table in file order (the file's length for the last).
void
cap_entry(inventory& inv, size_t i, int64_t next)
{
    const objent& e = inv.d.objects[i];
    int64_t end = object_end(inv.d, e);
    inv.cap[i] = std::min(end, next);
    int64_t read_to = e.has_stream() && e.stream_kw() > 0 ? e.stream_kw() : end;
    inv.overlapping = inv.overlapping || next < read_to;
}

// Fills cap: each plain entry ends at the next header of the table in file
// order, so that the walks read every byte of the file at most once. In
// most files the table order is the file order: the headers then need no
// sort.
void
compute_caps(inventory& inv)
{
    const doc& d = inv.d;
    size_t n = d.objects.size();
    inv.cap.assign(n, d.len);
    bool ascending = true;
    int64_t last = -1;
    for (size_t i = 0; i < n && ascending; i++) {
        if (has_header(d.objects[i])) {
            ascending = d.objects[i].hdr_pos() > last;
            last = d.objects[i].hdr_pos();
        }
    }
    if (ascending) {
        int64_t next = d.len;
        for (size_t i = n; i-- > 0;) {
            if (has_header(d.objects[i])) {
                cap_entry(inv, i, next);
                next = d.objects[i].hdr_pos();
            }
        }
        return;
    }
    std::vector<std::pair<int64_t, size_t>> hdrs; // header position, table position
    hdrs.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (has_header(d.objects[i])) {
            hdrs.emplace_back(d.objects[i].hdr_pos(), i);
        }
    }
    std::sort(hdrs.begin(), hdrs.end());
    for (size_t k = 0; k < hdrs.size(); k++) {
        cap_entry(inv, hdrs[k].second, k + 1 < hdrs.size() ? hdrs[k + 1].first : d.len);
    }
}

// Marks every entry reached from the trailer's /Root and /Encrypt, the
// catalog and the Info the reports chose: each entry visited once, with the
// references its pass found. An object the trailer's /Info names that is no
// Info the reports show (a stream, a value that is no dictionary) is not a
// root: it is an orphan the scrub drops. Past the byte budget every entry
// counts as reached, so that no object is called an orphan unread.
void
walk_references(inventory& inv)
{
    const doc& d = inv.d;
    const objent* info = find_report_info(d);
    int64_t budget = dict_walk_budget(sat_add(d.len, static_cast<int64_t>(d.decode_spent)));
    const size_t roots[] = {table_position(d, d.trailer_root), table_position(d, d.root_num),
                            table_position(d, d.encrypt_num),
                            info ? table_position(d, info->num()) : d.objects.size()};
    bool whole = reach_positions(
        d.objects.size(), roots, inv.reached, [&](size_t i, std::vector<size_t>& refs) {
            const entry_facts& f = inv.facts[i];
            if (f.walk_bytes < 0) {
                return true;
            }
            budget -= f.walk_bytes;
            if (budget < 0) {
                return false;
            }
            const std::vector<int64_t>& all = inv.pieces[static_cast<size_t>(f.piece)].refs;
            auto from = all.begin() + f.refs_at;
            refs.insert(refs.end(), from, from + f.refs_n);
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
    if (type == "Annot" || (type.empty() && is_annotation_subtype(subtype))) {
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

// Notes what the top-level keys of entry i's dictionary say, at[k] being
// the position of KEYS[k] in r or -1: its kind, the owner of the stream its
// /Metadata names, whether it looks like an Info dictionary and the /ID of
// a cross-reference stream.
void
note_entry_keys(const inventory& inv, size_t i, const region& r, const int64_t* at, entry_facts& f,
                piece_facts& out)
{
    const doc& d = inv.d;
    const objent& e = d.objects[i];
    bool any_info = std::any_of(at + KEY_INFO, at + KEY_COUNT, [](int64_t k) { return k >= 0; });
    // Only these read the /Type and /Subtype names.
    if (!e.has_stream() && at[KEY_METADATA] < 0 && !any_info) {
        return;
    }
    std::string type = name_value(r.s, at[KEY_TYPE]);
    std::string subtype = name_value(r.s, at[KEY_SUBTYPE]);
    // A stream of /Subtype /XML is a metadata stream whatever its /Type
    // says, as the scrub takes it.
    if (e.has_stream() &&
        (type == "XRef" || type == "ObjStm" || type == "Metadata" || subtype == "XML")) {
        f.kind = type == "XRef" ? KIND_XREF : type == "ObjStm" ? KIND_CONTAINER : KIND_METADATA;
    }
    f.id = f.kind == KIND_XREF && at[KEY_ID] >= 0 && e.hdr_pos() != inv.trailer_xref_pos;
    if (at[KEY_METADATA] >= 0) {
        int64_t t = table_pos(d, parse_ref_at(r.s, skip_name(r.s, at[KEY_METADATA])));
        if (t >= 0 && d.objects[static_cast<size_t>(t)].has_stream()) {
            out.metadata.emplace_back(i, t, owner_of(type, subtype));
        }
    }
    f.info_like = any_info && !e.has_stream() && (type.empty() || type == "Info") &&
                  at[KEY_PARENT] < 0 && at[KEY_SUBTYPE] < 0;
}

// What the passes over the entries read: every entry, or only those that
// may hold a /Metadata key or be a metadata stream themselves (the metadata
// streams and their owners come out the same).
enum class entry_reading { all, metadata };
// The words whose bytes may_name_metadata looks for besides '#'.
constexpr std::string_view KIND_WORDS[] = {"Metadata", "XML", "XRef", "ObjStm"};

// True when the value r of an entry may hold a /Metadata key or a /Type or
// /Subtype that makes the entry a stream of another kind than plain
// (note_entry_keys): its bytes hold '#' (a name escape may spell any name),
// "Metadata", "XML", "XRef" or "ObjStm". A value without any of them holds
// no name that decodes to one of those.
bool
may_name_metadata(const region& r)
{
    std::string_view v = r.s.substr(static_cast<size_t>(r.from));
    if (v.find('#') != std::string_view::npos) {
        return true;
    }
    return std::any_of(std::begin(KIND_WORDS), std::end(KIND_WORDS),
                       [&](std::string_view w) { return v.find(w) != std::string_view::npos; });
}

// Reads entry i in one walk over its value, as the scrub walks it
// (walk_traces): its top-level keys, every reference it holds, inside its
// trace entries too, and the kinds of trace entries it holds, with the
// authors of its annotations. With entry_reading::metadata an entry that
// may_name_metadata rules out is not read.
void
read_entry(const inventory& inv, size_t i, entry_reading reading, trace_walk& w, entry_facts& f,
           piece_facts& out)
{
    const doc& d = inv.d;
    // The signatures' search for their fields, here on the threads.
    if (reading == entry_reading::all) {
        region dict = dict_region(d, d.objects[i]);
        f.signature_field = dict.ok && may_be_signature_field(dict);
    }
    region r = entry_bytes(inv, i, false);
    if (!r.ok || (reading == entry_reading::metadata && !may_name_metadata(r))) {
        return;
    }
    f.walk_bytes = ssize(r.s) - r.from;
    w.find_names = KEYS;
    w.find_count = KEY_COUNT;
    walk_traces(w, r.s, r.from, info_entries::none, &d);
    // Keys are read only in a dictionary the object's value starts with
    // (dict_region is ok; r holds the bytes of an entry in an object stream).
    if (const objent& e = d.objects[i]; e.in_objstm() || e.dict_pos() >= 0) {
        note_entry_keys(inv, i, r, w.found.data(), f, out);
    }
    f.refs_at = ssize(out.refs);
    out.refs.insert(out.refs.end(), w.refs.begin(), w.refs.end());
    f.too_deep = w.too_deep;
    for (const trace_cut& c : w.cuts) {
        f.traces[static_cast<size_t>(c.kind)] = true;
        std::string_view cut = r.s.substr(0, static_cast<size_t>(c.to));
        collect_refs(cut, c.from, out.refs);
        if (c.kind == trace_kind::author) {
            out.authors.emplace_back(i, info_value(cut, ssize(cut), c.from, &d).value_or(""));
        }
        if (c.kind == trace_kind::metadata) {
            int64_t t = table_pos(d, parse_ref_at(cut, skip_name(cut, c.from)));
            bool stream = t >= 0 && d.objects[static_cast<size_t>(t)].has_stream();
            if (stream && !c.top) {
                out.metadata.emplace_back(i, t, OWNER_OTHER);
            }
            f.metadata_entry = f.metadata_entry || !stream;
        }
    }
    f.refs_n = ssize(out.refs) - f.refs_at;
    // The walk from the roots takes table positions: they are found here, on
    // the threads.
    for (int64_t k = f.refs_at; k < ssize(out.refs); k++) {
        auto& ref = out.refs[static_cast<size_t>(k)];
        ref = static_cast<int64_t>(table_position(d, ref));
    }
}

// About how many bytes the walk reads of entry i, found without reading it:
// to the next header or "endobj" (to "stream" for a stream), or the body.
int64_t
weight_of(const inventory& inv, size_t i)
{
    const objent& e = inv.d.objects[i];
    if (e.in_objstm()) {
        return e.body_len();
    }
    int64_t end = e.has_stream() && e.stream_kw() > 0 ? e.stream_kw() : inv.cap[i];
    return e.hdr_pos() >= 0 && end > e.hdr_pos() ? end - e.hdr_pos() : 0;
}

// The facts of every entry, by passes over pieces of the table on the
// threads a load of the file would use: pieces of about equal bytes, since
// one entry may hold most of the file, and of at most a few thousand
// entries. A pass that cannot be had on threads runs on this one.
void
read_all_entries(inventory& inv, entry_reading reading)
{
    const doc& d = inv.d;
    size_t count = d.objects.size();
    // starts[k] is the first entry of piece k; the last is count.
    std::vector<size_t> starts{0};
    int64_t total = 0;
    for (size_t i = 0; i < count; i++) {
        total = sat_add(total, weight_of(inv, i));
    }
    int n = std::max(table_worker_count(d.len, static_cast<int64_t>(count)), worker_count(total));
    if (n > 1) {
        int64_t per = std::max<int64_t>(total / (int64_t{4} * n), 1);
        int64_t run = 0;
        for (size_t i = 0; i < count; i++) {
            run += weight_of(inv, i);
            if (run >= per || i + 1 - starts.back() >= 4096) {
                starts.push_back(i + 1);
                run = 0;
            }
        }
    }
    if (starts.back() != count) {
        starts.push_back(count);
    }
    size_t pieces = starts.size() - 1;
    auto read_piece = [&](size_t k, trace_walk& w) {
        for (size_t i = starts[k]; i < starts[k + 1]; i++) {
            inv.facts[i].piece = static_cast<int32_t>(k);
            read_entry(inv, i, reading, w, inv.facts[i], inv.pieces[k]);
        }
    };
    auto reset = [&] {
        inv.facts.assign(count, entry_facts{});
        inv.pieces.assign(pieces, piece_facts{});
    };
    reset();
    if (n > 1 && pieces > 1) {
        std::vector<trace_walk> walks(static_cast<size_t>(n));
        bool ok = for_each_piece(n, static_cast<int64_t>(pieces), [&](int64_t k, int slot) {
            read_piece(static_cast<size_t>(k), walks[static_cast<size_t>(slot)]);
        });
        if (ok) {
            return;
        }
        reset();
    }
    trace_walk w;
    for (size_t k = 0; k < pieces; k++) {
        read_piece(k, w);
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

// Where the trailer dictionary the last "startxref" leads to begins (its
// "<<"): a classic section's trailer or a cross-reference stream's
// dictionary (its header stored in xref_pos, and the end of its bytes in
// end); else the last "trailer" dictionary of the file. -1 when there is
// none. The end of a trailer dictionary is left to the caller (end stays
// -1): a nesting of many thousand dictionaries takes a while to walk.
int64_t
current_trailer_start(const doc& d, int64_t& xref_pos, int64_t& end)
{
    std::string_view s = d.bytes();
    xref_pos = -1;
    end = -1;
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
        int64_t e = dict_at(s, v) ? dict_end(s, v) : -1;
        if (e > 0 && find_name(s, v, e, "XRef") >= 0) {
            xref_pos = at;
            end = e;
            return v;
        }
    }
    if (t < 0) {
        t = rfind_kw(s, d.len, "trailer");
    }
    int64_t b = t < 0 ? -1 : skip_ws(s, t + 7);
    return dict_at(s, b) ? b : -1;
}

// True when the trailer dictionary current_trailer_start finds holds /ID.
bool
current_trailer_has_id(const doc& d, int64_t& xref_pos)
{
    std::string_view s = d.bytes();
    int64_t end = -1;
    int64_t b = current_trailer_start(d, xref_pos, end);
    if (b < 0) {
        return false;
    }
    if (end < 0) {
        // Without "ID" or '#' (a name escape may spell any name) in the
        // bytes from its start, the dictionary holds no /ID.
        std::string_view rest = s.substr(static_cast<size_t>(b));
        if (rest.find("ID") == std::string_view::npos && rest.find('#') == std::string_view::npos) {
            return false;
        }
        end = dict_end(s, b);
    }
    return info_find_key(s.substr(0, static_cast<size_t>(end)), b, end, "ID") >= 0;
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

// Where the "startxref" starts that comes just before p with PDF white
// space, a number and white space after it; -1 when none does.
int64_t
startxref_before(std::string_view s, int64_t p)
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
        return -1;
    }
    while (q > 0 && is_pdf_ws(byte_at(s, q - 1))) {
        q--;
    }
    return q >= 9 && kw_at(s, q - 9, "startxref") ? q - 9 : -1;
}

// A walk over the file's tokens from an object's header, which lies
// outside any string, that tells whether a position is part of a string,
// a comment, a name or stream data: those hold bytes that only look like
// the keywords around them. pos is always where a token may start; the
// last opaque token met is kept, so that later positions within it cost
// nothing.
struct token_walk {
    std::string_view s;
    const std::vector<std::pair<int64_t, int64_t>>& spans; // stream data, sorted
    int64_t from = -1;                                     // where the walk started
    int64_t pos = 0;                                       // where it stands
    int64_t last_from = -1; // the last opaque token: [last_from, last_to)
    int64_t last_to = -1;
};

// Where the opaque token at p ends (a string, hexadecimal string, comment,
// name, or the data after a "stream" keyword up to its "endstream"), the
// file's length for one that runs to its end; p itself when no opaque
// token starts at p.
int64_t
opaque_end(const token_walk& w, int64_t p)
{
    std::string_view s = w.s;
    int64_t len = ssize(s);
    int64_t end = p;
    switch (byte_at(s, p)) {
    case '(': end = skip_literal(s, p + 1, len); break;
    case '%': end = skip_to_any<'\r', '\n'>(s, p, len); break;
    case '/': end = skip_name(s, p); break;
    case '<':
        if (p + 1 < len && byte_at(s, p + 1) == '<') {
            return p;
        }
        end = find_bytes(s, p + 1, ">");
        end = end < 0 ? -1 : end + 1;
        break;
    case 's': {
        if (!kw_at(s, p, "stream")) {
            return p;
        }
        // The data of a stream the table holds end where the load ended
        // them; else at the next "endstream".
        auto it = std::lower_bound(w.spans.begin(), w.spans.end(),
                                   std::pair<int64_t, int64_t>{p + 6, INT64_MIN});
        if (it != w.spans.end() && it->first <= p + 8) {
            end = it->second;
        } else {
            int64_t e = find_kw(s, p + 6, "endstream");
            end = e < 0 ? -1 : e + 9;
        }
        break;
    }
    default: return p;
    }
    return end < 0 ? len : end;
}

// True when q, where a token starts, lies outside every opaque token the
// walk meets from its start on. Positions asked about ascend while the walk
// keeps its start.
bool
stands_outside_tokens(token_walk& w, int64_t q)
{
    if (q >= w.last_from && q < w.last_to) {
        return q == w.last_from;
    }
    int64_t len = ssize(w.s);
    while (w.pos < q) {
        int64_t p = skip_to_any<'(', '%', '<', '/', 's'>(w.s, w.pos, q);
        if (p >= q) {
            w.pos = q;
            break;
        }
        int64_t end = opaque_end(w, p);
        if (end == p && byte_at(w.s, p) == '<') {
            // A run of '<' is dictionary openings in pairs, read left to
            // right; a last one alone starts a hexadecimal string.
            int64_t run = p;
            while (run < q && byte_at(w.s, run) == '<') {
                run++;
            }
            w.pos = run - p >= 2 ? p + ((run - p) & ~int64_t{1}) : p + 2;
            continue;
        }
        if (end == p) {
            w.pos = p + 1;
            continue;
        }
        w.last_from = p;
        w.last_to = end;
        w.pos = std::min(end, len);
        if (end > q) {
            return false;
        }
    }
    return true;
}

// The position of every "%%EOF" that starts outside the stream data spans
// (sorted), as in_stream_data reads them, ascending: the stretches between
// the spans, cut into pieces searched on the threads a load would use.
std::vector<int64_t>
find_eof_outside(const doc& d, const std::vector<std::pair<int64_t, int64_t>>& spans)
{
    std::string_view s = d.bytes();
    // The search runs at the speed of memchr: threads pay for themselves
    // only on files many times the size from which a load splits its scan.
    int n = worker_count(d.len / 16);
    int64_t per = piece_bytes(d.len, n);
    std::vector<std::pair<int64_t, int64_t>> pieces;
    auto add = [&](int64_t from, int64_t to) {
        for (int64_t p = from; p < to; p += per) {
            pieces.emplace_back(p, std::min(to, p + per));
        }
    };
    // A position counts as in stream data when the span that starts last at
    // or before it covers it (in_stream_data): each span covers up to the
    // next one's start.
    int64_t at = 0;
    for (size_t k = 0; k < spans.size(); k++) {
        int64_t from = std::min(spans[k].first, d.len);
        int64_t to =
            k + 1 < spans.size() ? std::min(spans[k].second, spans[k + 1].first) : spans[k].second;
        add(at, from);
        at = std::max(at, std::min(std::max(to, from), d.len));
    }
    add(at, d.len);
    // A text found in a piece may run on past its end; it is searched for
    // "%%EOF" and checked backwards: '%' is rarer than 's' in stream data.
    auto search = [&](size_t k, std::vector<int64_t>& out) {
        auto [from, to] = pieces[k];
        std::string_view part = s.substr(0, static_cast<size_t>(std::min(d.len, to + 4)));
        for (int64_t p = find_bytes(part, from, "%%EOF"); p >= 0 && p < to;
             p = find_bytes(part, p + 5, "%%EOF")) {
            out.push_back(p);
        }
    };
    std::vector<int64_t> all;
    if (n > 1 && pieces.size() > 1) {
        std::vector<std::vector<int64_t>> found(pieces.size());
        if (for_each_piece(n, ssize(pieces), [&](int64_t k, int) {
                search(static_cast<size_t>(k), found[static_cast<size_t>(k)]);
            })) {
            for (const std::vector<int64_t>& f : found) {
                all.insert(all.end(), f.begin(), f.end());
            }
            return all;
        }
    }
    for (size_t k = 0; k < pieces.size(); k++) {
        search(k, all);
    }
    return all;
}

// How many times the file was saved: the sections that end with a
// "startxref" keyword (not one in a string, comment or name), a number and
// "%%EOF" outside stream data, less a linearized file's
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
    if (!std::is_sorted(spans.begin(), spans.end())) {
        std::sort(spans.begin(), spans.end());
    }
    // A "startxref" counts as a keyword of the file where a walk of the
    // tokens from the header of the last object before it finds it, not in
    // a string, comment or name of that object or of what follows it.
    std::vector<int64_t> headers;
    for (const objent& e : d.objects) {
        if (!e.in_objstm() && e.hdr_pos() >= 0) {
            headers.push_back(e.hdr_pos());
        }
    }
    std::sort(headers.begin(), headers.end());
    std::string_view s = d.bytes();
    token_walk w{.s = s, .spans = spans};
    // Each walk starts again at its own header, so walks may cover the same
    // bytes: past a few passes over the file a section end counts without
    // one, as a reader that does not tell keywords from text counts it.
    int64_t budget = dict_walk_budget(d.len);
    int64_t count = 0;
    int64_t first_end = -1;
    for (int64_t p : find_eof_outside(d, spans)) {
        int64_t q = in_stream_data(spans, p) ? -1 : startxref_before(s, p);
        if (q < 0) {
            continue;
        }
        auto h = std::upper_bound(headers.begin(), headers.end(), q);
        int64_t from = h == headers.begin() ? 0 : *std::prev(h);
        if (from != w.from) {
            w.from = from;
            w.pos = from;
            w.last_from = -1;
            w.last_to = -1;
        }
        int64_t at = w.pos;
        bool outside = budget < 0 || stands_outside_tokens(w, q);
        budget -= w.pos - at;
        if (outside) {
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
        buf_int(out, n);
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
// linearization, the trailer's /ID, then each entry's facts as reading
// says, merged in table order.
void
collect(inventory& inv, entry_reading reading = entry_reading::all)
{
    const doc& d = inv.d;
    size_t n = d.objects.size();
    compute_caps(inv);
    inv.lin = read_linearization(d);
    inv.trailer_id = current_trailer_has_id(d, inv.trailer_xref_pos);
    read_all_entries(inv, reading);
    inv.kind.assign(n, KIND_PLAIN);
    inv.owner.assign(n, OWNER_NONE);
    for (size_t i = 0; i < n; i++) {
        const entry_facts& f = inv.facts[i];
        inv.kind[i] = f.kind;
        if (f.id) {
            inv.id_xref_streams.push_back(d.objects[i].num());
        }
    }
    // The pieces hold their entries in table order: the first /Metadata to
    // name a stream gives its owner, and authors keep the order they come in.
    std::unordered_set<std::string> seen_authors;
    for (piece_facts& pc : inv.pieces) {
        for (const auto& [i, t, owner] : pc.metadata) {
            if (inv.owner[static_cast<size_t>(t)] == OWNER_NONE) {
                inv.owner[static_cast<size_t>(t)] = owner;
            }
        }
        for (auto& [i, a] : pc.authors) {
            if (seen_authors.insert(a).second) {
                inv.authors.push_back(std::move(a));
            }
        }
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
        buf_str(out, "{\"object\":");
        buf_int(out, e.num());
        buf_str(out, ",\"owner\":\"");
        buf_str(out, inv.owner[i] == OWNER_NONE ? "unreferenced" : OWNER_NAMES[inv.owner[i]]);
        buf_str(out, "\",\"size\":");
        buf_int(out, stream_data_size(e));
        buf_str(out, ",\"properties\":");
        buf_int(out, count_properties(d, e, budget));
        buf_str(out, "}");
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

// True for an entry that is structure, not data: an object-stream
// container, the stream that serves as the trailer, a linearization object.
bool
is_structure(const inventory& inv, size_t i)
{
    return inv.kind[i] == KIND_CONTAINER || inv.kind[i] == KIND_LINEAR ||
           (inv.kind[i] == KIND_XREF && inv.d.objects[i].hdr_pos() == inv.trailer_xref_pos);
}

// Sorts the entries no reference reached by kind; structure entries are no
// orphans.
orphans
find_orphans(const inventory& inv, const std::vector<size_t>& order)
{
    orphans o;
    for (size_t i : order) {
        const objent& e = inv.d.objects[i];
        if (inv.reached[i] || is_structure(inv, i)) {
            continue;
        }
        if (inv.kind[i] == KIND_XREF) {
            o.xref_streams.push_back(e.num());
        } else if (inv.kind[i] == KIND_METADATA) {
            o.xmp.push_back(e.num());
        } else if (inv.facts[i].info_like) {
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
        buf_str(out, "{\"object\":");
        buf_int(out, inv.d.objects[i].num());
        buf_str(out, ",\"fields\":");
        write_fields(out, region_fields(inv.d, entry_bytes(inv, i, true)));
        buf_str(out, "}");
    }
    buf_str(out, "],\"xmp\":");
    write_numbers(out, o.xmp);
    buf_str(out, ",\"xref_streams\":");
    write_numbers(out, o.xref_streams);
    buf_str(out, ",\"other\":");
    buf_int(out, o.other);
    buf_str(out, "}");
}

// The number of entries the walk reached whose values hold /Thumb: the
// pages with a thumbnail.
int64_t
count_thumbnails(const inventory& inv)
{
    int64_t n = 0;
    for (size_t i = 0; i < inv.facts.size(); i++) {
        n += inv.reached[i] && inv.facts[i].traces[static_cast<size_t>(trace_kind::thumbnail)] ? 1
                                                                                               : 0;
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

// What the inventory finds in a document: the report's contents, and the
// JSON keys of the traces found, in report order.
struct findings {
    int64_t revisions = 1;
    const objent* info = nullptr;
    orphans lost;
    std::vector<int64_t> piece_info;
    std::vector<int64_t> last_modified;
    std::vector<int64_t> tex_keys;
    std::vector<int64_t> annotation_dates;
    std::vector<int64_t> annotation_names;
    std::vector<int64_t> metadata_entries;
    std::vector<int64_t> nested_too_deep;
    int64_t thumbnails = 0;
    bool has_xmp = false;
    std::vector<const char*> remains;
};

// Fills the lists of f that name entries by their facts, in one pass over
// the entries by number.
void
list_numbers(const inventory& inv, const std::vector<size_t>& order, findings& f)
{
    std::pair<trace_kind, std::vector<int64_t>*> by_kind[] = {
        {trace_kind::piece_info, &f.piece_info},
        {trace_kind::last_modified, &f.last_modified},
        {trace_kind::tex, &f.tex_keys},
        {trace_kind::annotation_date, &f.annotation_dates},
        {trace_kind::annotation_name, &f.annotation_names},
    };
    for (size_t i : order) {
        const entry_facts& e = inv.facts[i];
        int64_t num = inv.d.objects[i].num();
        for (const auto& [kind, list] : by_kind) {
            if (e.traces[static_cast<size_t>(kind)]) {
                list->push_back(num);
            }
        }
        if (e.metadata_entry) {
            f.metadata_entries.push_back(num);
        }
        if (e.too_deep) {
            f.nested_too_deep.push_back(num);
        }
    }
}

findings
find_traces(inventory& inv, const std::vector<size_t>& order)
{
    const doc& d = inv.d;
    collect(inv);
    walk_references(inv);
    findings f;
    f.info = find_report_info(d);
    f.revisions = count_revisions(d, inv.lin);
    f.lost = find_orphans(inv, order);
    list_numbers(inv, order, f);
    f.thumbnails = count_thumbnails(inv);
    f.has_xmp = std::find(inv.kind.begin(), inv.kind.end(), KIND_METADATA) != inv.kind.end();
    // An earlier revision keeps its bytes in the file, the old definitions
    // of renumbered-over objects too, which no table entry shows. The
    // trailer's /ID is not counted: every file needs one, and the scrub
    // writes a fresh one.
    std::pair<const char*, bool> found[] = {
        {"revisions", f.revisions != 1},
        {"info", f.info != nullptr},
        {"xmp", f.has_xmp},
        {"orphans", !f.lost.empty()},
        {"piece_info", !f.piece_info.empty()},
        {"document_id", !inv.id_xref_streams.empty()},
        {"annotation_authors", !inv.authors.empty()},
        {"thumbnails", f.thumbnails != 0},
        {"last_modified", !f.last_modified.empty()},
        {"tex_keys", !f.tex_keys.empty()},
        {"annotation_dates", !f.annotation_dates.empty()},
        {"annotation_names", !f.annotation_names.empty()},
        {"metadata_entries", !f.metadata_entries.empty()},
        {"nested_too_deep", !f.nested_too_deep.empty()},
    };
    for (const auto& [key, there] : found) {
        if (there) {
            f.remains.push_back(key);
        }
    }
    return f;
}

} // namespace

bool
inventory_json(const doc& d, buf& out)
{
    inventory inv(d);
    std::vector<size_t> order = number_order(d);
    findings f = find_traces(inv, order);
    buf_str(out, "{\"revisions\":");
    buf_int(out, f.revisions);
    buf_str(out, ",\"info\":{\"object\":");
    buf_int(out, f.info ? f.info->num() : 0);
    buf_str(out, ",\"fields\":");
    write_fields(out, f.info ? region_fields(d, dict_region(d, *f.info)) : meta{});
    buf_str(out, "}");
    write_xmp(out, inv, order);
    write_orphans(out, inv, f.lost);
    buf_str(out, ",\"piece_info\":");
    write_numbers(out, f.piece_info);
    buf_str(out, inv.trailer_id ? ",\"document_id\":{\"trailer\":true,\"xref_streams\":"
                                : ",\"document_id\":{\"trailer\":false,\"xref_streams\":");
    write_numbers(out, inv.id_xref_streams);
    buf_str(out, "},\"annotation_authors\":");
    write_texts(out, inv.authors);
    buf_str(out, ",\"embedded_files\":");
    write_texts(out, embedded_file_names(d));
    std::vector<unsigned char> signature_fields(d.objects.size());
    for (size_t i = 0; i < d.objects.size(); i++) {
        signature_fields[i] = inv.facts[i].signature_field ? 1 : 0;
    }
    write_signatures(d, out, signature_fields);
    buf_str(out, ",\"thumbnails\":");
    buf_int(out, f.thumbnails);
    std::pair<const char*, const std::vector<int64_t>*> lists[] = {
        {"last_modified", &f.last_modified},       {"tex_keys", &f.tex_keys},
        {"annotation_dates", &f.annotation_dates}, {"annotation_names", &f.annotation_names},
        {"metadata_entries", &f.metadata_entries}, {"nested_too_deep", &f.nested_too_deep},
    };
    for (const auto& [key, nums] : lists) {
        buf_str(out, ",\"");
        buf_str(out, key);
        buf_str(out, "\":");
        write_numbers(out, *nums);
    }
    buf_str(out, f.remains.empty() ? ",\"clean\":true}" : ",\"clean\":false}");
    return true;
}

inventory_verdict
inventory_check(const doc& d)
{
    inventory inv(d);
    findings f = find_traces(inv, number_order(d));
    inventory_verdict v;
    for (const char* k : f.remains) {
        v.remains += v.remains.empty() ? "" : ", ";
        v.remains += k;
    }
    v.overlapping = inv.overlapping;
    v.structure.assign(d.objects.size(), 0);
    for (size_t i = 0; i < d.objects.size(); i++) {
        v.structure[i] = is_structure(inv, i) ? 1 : 0;
    }
    return v;
}

std::string
inventory_remains(const doc& d)
{
    return inventory_check(d).remains;
}

bool
check_scrubbed_file(int fd, const char* source)
{
    doc d;
    if (doc_load_fd(fd, source, d, ENCRYPTED_OPEN) != 0) {
        set_error("the scrubbed file does not read back: %s", source);
        return false;
    }
    std::string keys = inventory_remains(d);
    if (!keys.empty()) {
        set_error("metadata would remain after the scrub (%s): %s", keys.c_str(), source);
        return false;
    }
    return true;
}

bool
build_inventory_report(const char* path, buf& out)
{
    doc d;
    return doc_load_ex(path, d, ENCRYPTED_OPEN) == 0 && inventory_json(d, out);
}

bool
trailer_has_id(const doc& d)
{
    int64_t xref_pos = -1;
    return current_trailer_has_id(d, xref_pos);
}

std::vector<metadata_stream>
list_metadata_streams(const doc& d)
{
    inventory inv(d);
    collect(inv, entry_reading::metadata);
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
