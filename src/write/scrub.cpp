// The scrub: a rewrite that keeps only the objects the catalog reaches, with
// every entry that records who made the file, with what and when cut out.
#include "info/info.h"
#include "syntax/syntax.h"
#include "write/write.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_view_literals;

// The end of the name whose '/' is at k.
int64_t
name_end(std::string_view s, int64_t k)
{
    return skip_name(s, k);
}

// Containers nested deeper than this are walked for references only: their
// keys are not read, and so none is removed.
constexpr size_t MAX_NEST = 256;

// The annotation subtypes whose /T is an author and /M a modification date
// (markup annotations). A widget's /T is its field name and stays.
constexpr std::string_view MARKUP_SUBTYPES[] = {
    "Text",     "FreeText",  "Line",           "Square",   "Circle",    "Polygon",
    "PolyLine", "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",
    "Caret",    "Ink",       "FileAttachment", "Sound",    "Redact"};

// Keys removed with their values from every dictionary: the XMP stream, the
// applications' private data with its dates, the page thumbnail, and the
// Info dictionary of an included PDF that pdfTeX copies into a form.
constexpr std::string_view TRACE_KEYS[] = {"Metadata", "PieceInfo", "Thumb", "PTEX.InfoDict"};

template <size_t N>
bool
is_one_of(std::string_view name, const std::string_view (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// True for one of the eight Info keys.
bool
is_info_key(std::string_view name)
{
    return std::find(std::begin(INFO_KEYS), std::end(INFO_KEYS), name) != std::end(INFO_KEYS);
}

// A dictionary or array open during a walk.
struct container {
    int64_t open = 0; // its first byte
    bool dict = false;
    bool expect_key = true;     // a dictionary's next token stands where a key belongs
    bool strip_authors = false; // a markup annotation: /T and /M go
    bool info_keys = false;     // the Info object's own dictionary: the eight Info keys go
};

// One walk over an object's value, the bytes of s from a start to its end:
// the references outside removed entries, the entries to remove, and what
// the value says of itself.
struct value_walk {
    std::string_view s;
    bool info_object = false; // the object the trailer names as Info
    // Sorted first bytes of the markup dictionaries whose /T and /M go;
    // nullptr in a first pass, which finds them.
    const std::vector<int64_t>* markup = nullptr;
    std::vector<container> open;
    int64_t deep = 0; // containers open beyond MAX_NEST
    std::vector<int64_t> refs;
    std::vector<std::pair<int64_t, int64_t>> cuts; // [from, to), ascending
    std::vector<int64_t> markup_found;
    bool author_key = false; // some dictionary holds /T or /M
    std::string type;        // the top-level /Type and /Subtype names
    std::string subtype;
};

// Clears what one walk found, keeping the blocks for the next.
void
reset_walk(value_walk& w, std::string_view s, bool info_object)
{
    w.s = s;
    w.info_object = info_object;
    w.markup = nullptr;
    w.open.clear();
    w.deep = 0;
    w.refs.clear();
    w.cuts.clear();
    w.markup_found.clear();
    w.author_key = false;
    w.type.clear();
    w.subtype.clear();
}

void
open_container(value_walk& w, int64_t at, bool dict)
{
    if (w.deep > 0 || w.open.size() >= MAX_NEST) {
        w.deep++;
        return;
    }
    container c{.open = at, .dict = dict};
    c.strip_authors =
        dict && w.markup && std::binary_search(w.markup->begin(), w.markup->end(), at);
    c.info_keys = dict && w.info_object && w.open.empty();
    w.open.push_back(c);
}

// A closing ">>" or "]": the container it closes is a complete value of
// the one around it.
void
close_container(value_walk& w)
{
    if (w.deep > 0) {
        w.deep--;
        return;
    }
    if (w.open.empty()) {
        return;
    }
    w.open.pop_back();
    if (!w.open.empty()) {
        w.open.back().expect_key = true;
    }
}

// Cuts the entry whose key runs from k to key_end, with its value (the key
// alone when the value cannot be delimited); returns where the walk goes on.
int64_t
cut_entry(value_walk& w, int64_t k, int64_t key_end)
{
    int64_t v = skip_ws_comments(w.s, key_end);
    int64_t v_end = skip_value(w.s, v);
    if (v_end < 0) {
        v_end = key_end;
    }
    w.cuts.emplace_back(k, v_end);
    return v_end;
}

// Notes the name that is the value of the /Type or /Subtype key ending at
// key_end: the top-level dictionary's type, and markup annotations.
void
note_type(value_walk& w, const container& c, std::string_view key, int64_t key_end)
{
    int64_t v = skip_ws_comments(w.s, key_end);
    if (v >= ssize(w.s) || byte_at(w.s, v) != '/') {
        return;
    }
    std::string name = decode_pdf_name(w.s, v + 1);
    bool subtype = key == "Subtype";
    if (subtype && !w.markup && is_one_of(name, MARKUP_SUBTYPES)) {
        w.markup_found.push_back(c.open);
    }
    if (w.open.size() == 1) {
        (subtype ? w.subtype : w.type) = std::move(name);
    }
}

// Reads the key at k of the innermost dictionary: cut with its value when
// it is a trace, else passed over. Returns where the walk goes on.
int64_t
on_key(value_walk& w, int64_t k)
{
    container& c = w.open.back();
    int64_t key_end = name_end(w.s, k);
    std::string scratch;
    std::string_view key = read_name(w.s, k, scratch);
    // Every key the walk acts on starts with one of these letters.
    char first = key.empty() ? '\0' : key[0];
    if (first != 'M' && first != 'P' && first != 'T' && first != 'S' && !c.info_keys) {
        c.expect_key = false;
        return key_end;
    }
    bool author = key == "T" || key == "M";
    if (is_one_of(key, TRACE_KEYS) || (c.info_keys && is_info_key(key)) ||
        (c.strip_authors && author)) {
        return cut_entry(w, k, key_end);
    }
    w.author_key = w.author_key || author;
    if (key == "Type" || key == "Subtype") {
        note_type(w, c, key, key_end);
    }
    c.expect_key = false;
    return key_end;
}

// Reads the value (or stray byte) at i, noting a reference. Returns its
// end; an unclosed string runs to the end of the bytes.
int64_t
on_value(value_walk& w, int64_t i)
{
    unsigned char c = byte_at(w.s, i);
    int64_t end = skip_value(w.s, i);
    if (end < 0) {
        end = c == '(' || c == '<' ? ssize(w.s) : i + 1;
    }
    if (w.deep == 0 && !w.open.empty()) {
        w.open.back().expect_key = true;
    }
    return end;
}

// Reads the unsigned integer at i, or the reference "N G R" it starts,
// noting the reference. Returns its end.
int64_t
on_number(value_walk& w, int64_t i)
{
    std::string_view s = w.s;
    int64_t n = ssize(s);
    int64_t p = i;
    while (p < n && is_digit(byte_at(s, p))) {
        p++;
    }
    if (p < n && byte_at(s, p) == '.') {
        return on_value(w, i);
    }
    int64_t end = p;
    if (pdf_ref ref = read_ref(s, i); ref.num >= 0) {
        end = ref.end;
        if (ref.num > 0) {
            w.refs.push_back(ref.num);
        }
    }
    if (w.deep == 0 && !w.open.empty()) {
        w.open.back().expect_key = true;
    }
    return end;
}

// One pass over w.s from from to its end.
void
walk_pass(value_walk& w, int64_t from)
{
    std::string_view s = w.s;
    int64_t n = ssize(s);
    for (int64_t i = from; i < n;) {
        unsigned char c = byte_at(s, i);
        bool pair = i + 1 < n && byte_at(s, i + 1) == c;
        if (is_pdf_ws(c)) {
            i++;
            while (i < n && is_pdf_ws(byte_at(s, i))) {
                i++;
            }
        } else if (is_digit(c)) {
            i = on_number(w, i);
        } else if (c == '%') {
            while (i < n && byte_at(s, i) != '\n' && byte_at(s, i) != '\r') {
                i++;
            }
        } else if ((c == '<' && pair) || c == '[') {
            open_container(w, i, c == '<');
            i += c == '<' ? 2 : 1;
        } else if ((c == '>' && pair) || c == ']') {
            close_container(w);
            i += c == '>' ? 2 : 1;
        } else if (c == '/' && w.deep == 0 && !w.open.empty() && w.open.back().dict &&
                   w.open.back().expect_key) {
            i = on_key(w, i);
        } else if (c == '/') {
            i = name_end(s, i); // a name standing as a value
            if (w.deep == 0 && !w.open.empty()) {
                w.open.back().expect_key = true;
            }
        } else {
            i = on_value(w, i);
        }
    }
}

// The bytes the fast pass stops at: strings, comments, names, escapes in
// names, and the R of references.
constexpr byte_set FAST_STOPS = make_byte_set("(%/#R<");

// A pass that only collects references, for a value none of whose keys
// the walk acts on. False (w.refs then partial) as soon as a name could be
// such a key or is written with '#' escapes: the value then needs a full
// pass.
bool
fast_pass(value_walk& w, int64_t from)
{
    std::string_view s = w.s;
    int64_t n = ssize(s);
    for (int64_t i = skip_to(s, from, n, FAST_STOPS); i < n; i = skip_to(s, i, n, FAST_STOPS)) {
        unsigned char c = byte_at(s, i);
        if (c == '(' || c == '%' || c == '<') {
            i = skip_text(s, i);
        } else if (c == '#') {
            return false;
        } else if (c == '/') {
            int64_t end = name_end(s, i);
            std::string_view name =
                s.substr(static_cast<size_t>(i + 1), static_cast<size_t>(end - i - 1));
            if (name == "T" || name == "M" || is_one_of(name, TRACE_KEYS) ||
                name.find('#') != std::string_view::npos) {
                return false;
            }
            i = end;
        } else {
            if (int64_t num = ref_ending_at(s, from, i); num > 0) {
                w.refs.push_back(num);
            }
            i++;
        }
    }
    return true;
}

// The bytes of e's value as the layout copies them: s ends where they end,
// from is where they start (-1 when the layout copies no value).
struct value_span {
    std::string_view s;
    int64_t from = -1;
};

value_span
value_of(const doc& d, const objent& e)
{
    if (e.in_objstm()) {
        if (!e.body()) {
            return {};
        }
        return {{e.body(), static_cast<size_t>(e.body_len())}, 0};
    }
    if (e.has_stream()) {
        if (e.dict_pos() < 0 || e.stream_kw() <= e.dict_pos()) {
            return {};
        }
        return {d.bytes().substr(0, static_cast<size_t>(e.stream_kw())), e.dict_pos()};
    }
    int64_t from = e.dict_pos() >= 0 ? e.dict_pos() : skip_obj_header(d.bytes(), e.hdr_pos());
    int64_t to = copy_end(d, e);
    if (from < 0 || from >= to) {
        return {};
    }
    return {d.bytes().substr(0, static_cast<size_t>(to)), from};
}

// The value from v.from with the cuts left out; a space where a cut would
// join two names, numbers or keywords.
std::string
cut_text(const value_span& v, const std::vector<std::pair<int64_t, int64_t>>& cuts)
{
    std::string out;
    int64_t at = v.from;
    for (const auto& [from, to] : cuts) {
        out.append(v.s.substr(static_cast<size_t>(at), static_cast<size_t>(from - at)));
        if (!out.empty() && to < ssize(v.s) &&
            is_pdf_regular(static_cast<unsigned char>(out.back())) &&
            is_pdf_regular(byte_at(v.s, to))) {
            out.push_back(' ');
        }
        at = to;
    }
    out.append(v.s.substr(static_cast<size_t>(at)));
    return out;
}

// Sets w's type and subtype from the stream dictionary of v, as the full
// pass reads them, for a value the fast pass took.
void
read_stream_type(value_walk& w, const value_span& v)
{
    int64_t n = ssize(v.s);
    int64_t t = find_name_top(v.s, v.from, n);
    int64_t p = t >= 0 ? skip_ws(v.s, t + 5) : n;
    if (p < n && byte_at(v.s, p) == '/') {
        w.type = decode_pdf_name(v.s, p + 1);
    }
    w.subtype = dict_subtype_name(v.s, v.from).value_or("");
}

// Streams the scrub never writes: metadata streams, object streams (their
// objects are written on their own) and cross-reference streams.
bool
is_left_out(const objent& e, const value_walk& w)
{
    if (!e.has_stream() || e.in_objstm()) {
        return false;
    }
    return w.type == "Metadata" || w.type == "XRef" || w.type == "ObjStm" || w.subtype == "XML" ||
           is_objstm_container(e);
}

// Walks the value of the object at table position p into w and records in
// f whether it is kept and its new text. False when the walks have used up
// budget.
bool
scrub_object(const doc& d, size_t p, value_walk& w, int64_t& budget, object_filter& f)
{
    const objent& e = d.objects[p];
    value_span v = value_of(d, e);
    reset_walk(w, v.s, e.num() == d.info_num);
    if (v.from < 0) {
        f.keep[p] = 1;
        return true;
    }
    budget -= ssize(v.s) - v.from;
    if (w.info_object || !fast_pass(w, v.from)) {
        w.refs.clear();
        walk_pass(w, v.from);
    } else if (e.has_stream()) {
        read_stream_type(w, v);
    }
    // Only a markup dictionary's /T and /M depend on a key that may come
    // after them: a second pass cuts them once the first has found those
    // dictionaries.
    if (w.author_key && !w.markup_found.empty()) {
        budget -= ssize(v.s) - v.from;
        std::sort(w.markup_found.begin(), w.markup_found.end());
        w.markup = &w.markup_found;
        w.open.clear();
        w.deep = 0;
        w.refs.clear();
        w.cuts.clear();
        walk_pass(w, v.from);
    }
    if (budget < 0) {
        return false;
    }
    if (is_left_out(e, w)) {
        w.refs.clear();
        return true;
    }
    f.keep[p] = 1;
    if (!w.cuts.empty()) {
        f.text_of[p] = static_cast<int32_t>(f.texts.size());
        f.texts.push_back(cut_text(v, w.cuts));
    }
    return true;
}

// Fills f from a walk of every object reachable from the catalog, each
// walked once. False with "object regions overlap too much to scrub %s"
// set when the walks would cover the file many times over (dictionaries
// running to one far "endobj").
bool
build_scrub_filter(const doc& d, const char* source, object_filter& f)
{
    size_t n = d.objects.size();
    f.keep.assign(n, 0);
    f.text_of.assign(n, -1);
    std::vector<unsigned char> reached;
    int64_t budget = dict_walk_budget(d.len);
    value_walk w;
    bool whole =
        reach_from_roots(d, {d.root_num}, reached, [&](size_t p, std::vector<int64_t>& refs) {
            if (!scrub_object(d, p, w, budget, f)) {
                return false;
            }
            refs.swap(w.refs);
            return true;
        });
    if (!whole) {
        set_error("object regions overlap too much to scrub %s", source);
        return false;
    }
    return true;
}

} // namespace

bool
scrub_file(const char* in_path, const char* out_path)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    doc d;
    if (doc_load_ex(in_path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    object_filter f;
    try {
        if (!build_scrub_filter(d, in_path, f)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return false;
    }
    return doc_write(
        d, out_path,
        {.info = info_mode::remove, .source = in_path, .filter = &f, .fresh_id = true});
}
