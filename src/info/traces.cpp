// The trace walk: one pass over an object's value that finds its references
// and every entry that records who made the file, with what and when. The
// scrub cuts what it finds; the inventory lists it.
#include "info/info.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

namespace {

// The annotation subtypes whose /T is an author (markup annotations).
constexpr std::string_view MARKUP_SUBTYPES[] = {
    "Text",     "FreeText",  "Line",           "Square",   "Circle",    "Polygon",
    "PolyLine", "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",
    "Caret",    "Ink",       "FileAttachment", "Sound",    "Redact"};

// The other annotation subtypes: their /M, /CreationDate and /NM go too.
// A widget's /T is its field's name and stays.
constexpr std::string_view OTHER_ANNOT_SUBTYPES[] = {
    "Link",    "Popup",     "Widget", "Movie",      "Screen",   "PrinterMark",
    "TrapNet", "Watermark", "3D",     "Projection", "RichMedia"};

// Keys removed with their values from every dictionary, and their kinds:
// the XMP stream, the applications' private data with its dates, the page
// thumbnail, the modification date of pages and forms, and what pdfTeX
// copies into a form from an included PDF and from the author's disk.
struct trace_key {
    std::string_view key;
    trace_kind kind;
};
constexpr trace_key TRACE_KEYS[] = {
    {"Metadata", trace_kind::metadata},   {"PieceInfo", trace_kind::piece_info},
    {"Thumb", trace_kind::thumbnail},     {"LastModified", trace_kind::last_modified},
    {"PTEX.InfoDict", trace_kind::tex},   {"PTEX.FileName", trace_kind::tex},
    {"PTEX.Fullbanner", trace_kind::tex},
};

// Keys of annotation dictionaries that the walk acts on.
constexpr std::string_view ANNOT_KEYS[] = {"T", "M", "CreationDate", "NM"};

// The names looked for that trace_walk::find_first tells apart by bits.
constexpr int FIND_BITS = 64;

// For each first byte of a trace key or an annotation key, bit k set for
// each such key of k bytes: a name whose bit is clear is none of them.
constexpr std::array<uint32_t, 256> WALKED_KEY_LENGTHS = [] {
    std::array<uint32_t, 256> lengths{};
    auto add = [&](std::string_view key) {
        lengths[static_cast<unsigned char>(key[0])] |= uint32_t{1} << key.size();
    };
    for (std::string_view key : ANNOT_KEYS) {
        add(key);
    }
    for (const trace_key& t : TRACE_KEYS) {
        add(t.key);
    }
    return lengths;
}();

// True when the name may be a trace key or an annotation key.
bool
may_be_walked_key(std::string_view name)
{
    return !name.empty() && name.size() < 32 &&
           (WALKED_KEY_LENGTHS[static_cast<unsigned char>(name[0])] >> name.size() & 1) != 0;
}

template <class T, size_t N>
bool
is_one_of(std::string_view name, const T (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The kind of a trace key, or false.
bool
trace_key_kind(std::string_view name, trace_kind& kind)
{
    for (const trace_key& t : TRACE_KEYS) {
        if (t.key == name) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

// True when the value after the key ending at key_end is a string, literal
// or hexadecimal.
bool
is_string_at(std::string_view s, int64_t key_end)
{
    int64_t v = skip_ws_comments(s, key_end);
    unsigned char c = v < ssize(s) ? byte_at(s, v) : 0;
    return c == '(' || (c == '<' && (v + 1 >= ssize(s) || byte_at(s, v + 1) != '<'));
}

// What a dictionary is, by its /Subtype and /Type: an annotation of some
// kind, or nothing the walk cares about.
enum annot_class : uint8_t {
    ANNOT_NONE,
    ANNOT_OTHER,  // an annotation: /M, /CreationDate and /NM go
    ANNOT_AUTHOR, // a markup annotation or a popup: /T goes too
};

annot_class
class_of_subtype(std::string_view subtype)
{
    if (is_one_of(subtype, MARKUP_SUBTYPES) || subtype == "Popup") {
        return ANNOT_AUTHOR;
    }
    return is_one_of(subtype, OTHER_ANNOT_SUBTYPES) ? ANNOT_OTHER : ANNOT_NONE;
}

// The kind of annotation the dictionary opening at at is, from the first
// pass's sorted list: a dictionary noted twice (by /Type and by /Subtype)
// is the larger kind, noted last.
uint8_t
annot_class_at(const trace_walk& w, int64_t at)
{
    auto it = std::upper_bound(w.annots.begin(), w.annots.end(), std::pair{at, uint8_t{UINT8_MAX}});
    bool found = it != w.annots.begin() && std::prev(it)->first == at;
    return found ? std::prev(it)->second : uint8_t{ANNOT_NONE};
}

// The kind of trace an annotation key (ANNOT_KEYS) is cut as.
trace_kind
annot_key_kind(std::string_view key)
{
    return key == "T"    ? trace_kind::author
           : key == "NM" ? trace_kind::annotation_name
                         : trace_kind::annotation_date;
}

// True when a dictionary of class annot loses an annotation key cut as
// kind: a markup annotation or a popup its /T, every annotation the others.
bool
annot_loses(uint8_t annot, trace_kind kind)
{
    return kind == trace_kind::author ? annot == ANNOT_AUTHOR : annot != ANNOT_NONE;
}

void
open_container(trace_walk& w, int64_t at, bool dict)
{
    if (w.deep > 0 || w.open.size() >= MAX_TRACE_NEST) {
        w.deep++;
        w.too_deep = true;
        return;
    }
    trace_walk::container c{.open = at, .dict = dict};
    if (dict && w.second_pass) {
        c.annot = annot_class_at(w, at);
    }
    c.info_keys = dict && w.info != info_entries::none && w.open.empty();
    w.open.push_back(c);
}

// A closing ">>" or "]": the container it closes is a complete value of
// the one around it.
void
close_container(trace_walk& w)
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

// Notes name, read from the name whose '/' is at k at the top level of a
// dictionary, when it is one of the names the caller looks for.
void
note_top_name_read(trace_walk& w, int64_t k, std::string_view name)
{
    // Names are short: a loop beats a call to memcmp.
    auto same = [&](std::string_view want) {
        if (want.size() != name.size()) {
            return false;
        }
        for (size_t j = 0; j < want.size(); j++) {
            if (want[j] != name[j]) {
                return false;
            }
        }
        return true;
    };
    auto note = [&](int i) {
        auto slot = static_cast<size_t>(i);
        if (w.found[slot] < 0 && !w.find_names[i].empty() && same(w.find_names[i])) {
            w.found[slot] = k;
            w.find_missing--;
        }
    };
    if (w.find_count > FIND_BITS) {
        for (int i = 0; i < w.find_count; i++) {
            note(i);
        }
        return;
    }
    // Only the names that start with the name's first byte.
    uint64_t m = name.empty() ? 0 : w.find_first[static_cast<unsigned char>(name[0])];
    for (; m != 0; m &= m - 1) {
        note(std::countr_zero(m));
    }
}

// True when the name at k may be one the caller looks for: most names start
// with a byte no name looked for starts with; one written with a '#'
// escape is read whole.
bool
may_be_found(const trace_walk& w, int64_t k)
{
    unsigned char first = k + 1 < ssize(w.s) ? byte_at(w.s, k + 1) : 0;
    return w.find_missing > 0 && (first == '#' || w.find_first[first] != 0);
}

// note_top_name_read for the name whose '/' is at k.
void
note_top_name(trace_walk& w, int64_t k)
{
    if (may_be_found(w, k)) {
        std::string scratch;
        note_top_name_read(w, k, read_name(w.s, k, scratch));
    }
}

// True when the walk stands at the top level of a dictionary.
bool
at_top_of_dict(const trace_walk& w)
{
    return w.deep == 0 && w.open.size() == 1 && w.open[0].dict;
}

// Notes a trace entry whose key runs from k to key_end, with its value (the
// key alone when the value cannot be delimited); returns where the walk
// goes on.
int64_t
cut_entry(trace_walk& w, int64_t k, int64_t key_end, trace_kind kind)
{
    int64_t v = skip_ws_comments(w.s, key_end);
    int64_t v_end = skip_value(w.s, v);
    if (v_end < 0) {
        v_end = key_end;
    }
    w.cuts.push_back({.from = k, .to = v_end, .kind = kind, .top = w.open.size() == 1});
    return v_end;
}

// Notes the value of the /Type or /Subtype key at k: the top-level
// dictionary's type, and in a first pass the annotations. A subtype given
// by reference is read in the object it names.
void
note_type(trace_walk& w, const trace_walk::container& c, bool subtype, int64_t k, int64_t key_end)
{
    int64_t v = skip_ws_comments(w.s, key_end);
    std::string name;
    if (v < ssize(w.s) && byte_at(w.s, v) == '/') {
        name = decode_pdf_name(w.s, v + 1);
    } else if (subtype && w.d && v < ssize(w.s) && is_digit(byte_at(w.s, v))) {
        name = info_value(w.s, ssize(w.s), k, w.d).value_or("");
    } else {
        return;
    }
    if (!w.second_pass) {
        annot_class a = subtype           ? class_of_subtype(name)
                        : name == "Annot" ? ANNOT_OTHER
                                          : ANNOT_NONE;
        if (a != ANNOT_NONE) {
            w.annots.emplace_back(c.open, a);
        }
    }
    if (w.open.size() == 1) {
        (subtype ? w.subtype : w.type) = std::move(name);
    }
}

// What each byte after a name's '/' is: a byte of the name, a '#' (an
// escape), or the end of the name.
enum name_byte : uint8_t { NAME_END, NAME_PLAIN, NAME_ESCAPE };
constexpr std::array<uint8_t, 256> NAME_BYTES = [] {
    std::array<uint8_t, 256> kinds{};
    for (int c = 0; c < 256; c++) {
        kinds[static_cast<size_t>(c)] = !REGULAR_BYTES.has[c] ? NAME_END
                                        : c == '#'            ? NAME_ESCAPE
                                                              : NAME_PLAIN;
    }
    return kinds;
}();

// Just past the name whose '/' is at i (skip_name), escaped set when a '#'
// escape lies in it.
int64_t
name_end(std::string_view s, int64_t i, bool& escaped)
{
    int64_t n = ssize(s);
    int64_t end = i + 1;
    uint8_t kinds = 0;
    for (uint8_t k = 0; end < n && (k = NAME_BYTES[byte_at(s, end)]) != NAME_END; end++) {
        kinds |= k;
    }
    escaped = (kinds & NAME_ESCAPE) != 0;
    return end;
}

// Reads the key at k of the innermost dictionary: noted as a trace with
// its value, or passed over. Returns where the walk goes on.
int64_t
on_key(trace_walk& w, int64_t k)
{
    trace_walk::container& c = w.open.back();
    bool escaped = false;
    int64_t key_end = name_end(w.s, k, escaped);
    std::string scratch;
    // Without a '#' the name reads as it is written (read_name).
    std::string_view key =
        escaped ? read_name(w.s, k, scratch)
                : w.s.substr(static_cast<size_t>(k + 1), static_cast<size_t>(key_end - k - 1));
    if (w.open.size() == 1 && may_be_found(w, k)) {
        note_top_name_read(w, k, key);
    }
    // Every key the walk acts on starts with one of these letters.
    char first = key.empty() ? '\0' : key[0];
    if (first != 'M' && first != 'P' && first != 'T' && first != 'S' && first != 'L' &&
        first != 'C' && first != 'N' && !c.info_keys) {
        c.expect_key = false;
        return key_end;
    }
    trace_kind kind{};
    if (trace_key_kind(key, kind)) {
        return cut_entry(w, k, key_end, kind);
    }
    // The Info dictionary's eight entries go, and every other entry whose
    // value is a string (custom entries are text strings); entries of other
    // kinds stay for a role the catalog may reach the dictionary in.
    if (c.info_keys && (is_one_of(key, INFO_KEYS) ||
                        (w.info == info_entries::text && is_string_at(w.s, key_end)))) {
        return cut_entry(w, k, key_end, trace_kind::info_key);
    }
    if (is_one_of(key, ANNOT_KEYS)) {
        kind = annot_key_kind(key);
        if (annot_loses(c.annot, kind)) {
            return cut_entry(w, k, key_end, kind);
        }
        if (!w.second_pass) {
            int64_t to = -1;
            if (is_string_at(w.s, key_end)) {
                to = skip_value(w.s, skip_ws_comments(w.s, key_end));
            }
            w.annot_entries.push_back(
                {.dict = c.open, .from = k, .to = to, .kind = kind, .top = w.open.size() == 1});
        }
    }
    if (key == "Type" || key == "Subtype") {
        note_type(w, c, key == "Subtype", k, key_end);
    }
    c.expect_key = false;
    return key_end;
}

// Reads the value (or stray byte) at i. Returns its end; an unclosed string
// runs to the end of the bytes.
int64_t
on_value(trace_walk& w, int64_t i)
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

// The end of the strict reference (read_ref) whose number is the digits
// s[i, p), with the number in num; -1 when none starts at i.
int64_t
ref_after_digits(std::string_view s, int64_t i, int64_t p, int64_t& num)
{
    int64_t n = ssize(s);
    auto ws_from = [&](int64_t q) {
        while (q < n && is_pdf_ws(byte_at(s, q))) {
            q++;
        }
        return q;
    };
    int64_t g = ws_from(p);
    if (g >= n || !is_digit(byte_at(s, g))) {
        return -1; // also when no white space follows the number
    }
    int64_t g_end = g;
    while (g_end < n && is_digit(byte_at(s, g_end))) {
        g_end++;
    }
    int64_t r = ws_from(g_end);
    if (r == g_end || r >= n || byte_at(s, r) != 'R' ||
        (r + 1 < n && REGULAR_BYTES.has[byte_at(s, r + 1)])) {
        return -1;
    }
    num = 0;
    for (int64_t q = i; q < p; q++) {
        int d = byte_at(s, q) - '0';
        num = num > (INT_SATURATED - d) / 10 ? INT_SATURATED : num * 10 + d;
    }
    return r + 1;
}

// Reads the unsigned integer at i, or the reference "N G R" it starts,
// noting the reference, or the real number it starts. Returns its end.
int64_t
on_number(trace_walk& w, int64_t i)
{
    std::string_view s = w.s;
    int64_t n = ssize(s);
    int64_t p = i;
    while (p < n && is_digit(byte_at(s, p))) {
        p++;
    }
    int64_t end = p;
    int64_t num = -1;
    if (p < n && byte_at(s, p) == '.') {
        // A real: one run of regular bytes, as skip_value reads it.
        while (end < n && REGULAR_BYTES.has[byte_at(s, end)]) {
            end++;
        }
    } else if (int64_t ref_end = ref_after_digits(s, i, p, num); ref_end >= 0) {
        end = ref_end;
        if (num > 0) {
            w.refs.push_back(num);
        }
    }
    if (w.deep == 0 && !w.open.empty()) {
        w.open.back().expect_key = true;
    }
    return end;
}

// One pass over w.s from from to its end.
void
walk_pass(trace_walk& w, int64_t from)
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
            if (at_top_of_dict(w)) {
                note_top_name(w, i);
            }
            i = skip_name(s, i); // a name standing as a value
            if (w.deep == 0 && !w.open.empty()) {
                w.open.back().expect_key = true;
            }
        } else {
            i = on_value(w, i);
        }
    }
}

// The bytes the fast pass stops at: strings, comments, names, escapes in
// names, the R of references, and dictionaries and arrays.
constexpr byte_set FAST_STOPS = make_byte_set("(%/#R<[]>");

// A pass that only collects references, for a value none of whose keys the
// walk acts on. False (w.refs then partial) as soon as a name could be such
// a key or is written with '#' escapes, or the containers nest past the
// bound: the value then needs a full pass.
bool
fast_pass(trace_walk& w, int64_t from)
{
    std::string_view s = w.s;
    int64_t n = ssize(s);
    size_t depth = 0;
    bool dict = false; // the outermost container is a dictionary
    for (int64_t i = skip_to(s, from, n, FAST_STOPS); i < n; i = skip_to(s, i, n, FAST_STOPS)) {
        unsigned char c = byte_at(s, i);
        bool pair = i + 1 < n && byte_at(s, i + 1) == c;
        if ((c == '<' && pair) || c == '[') {
            dict = depth == 0 ? c == '<' : dict;
            if (++depth > MAX_TRACE_NEST) {
                return false;
            }
            i += c == '<' ? 2 : 1;
        } else if ((c == '>' && pair) || c == ']') {
            depth -= depth > 0 ? 1 : 0;
            i += c == '>' ? 2 : 1;
        } else if (c == '(' || c == '%' || c == '<') {
            i = skip_text(s, i);
        } else if (c == '#') {
            return false;
        } else if (c == '/') {
            bool escaped = false;
            int64_t end = name_end(s, i, escaped);
            std::string_view name =
                s.substr(static_cast<size_t>(i + 1), static_cast<size_t>(end - i - 1));
            trace_kind kind{};
            if (escaped || (may_be_walked_key(name) &&
                            (is_one_of(name, ANNOT_KEYS) || trace_key_kind(name, kind)))) {
                return false;
            }
            // Without a '#' the name reads as it is written.
            if (depth == 1 && dict && may_be_found(w, i)) {
                note_top_name_read(w, i, name);
            }
            i = end;
        } else if (c == '>') {
            i++;
        } else {
            if (int64_t num = ref_ending_at(s, from, i); num > 0) {
                w.refs.push_back(num);
            }
            i++;
        }
    }
    return true;
}

// Clears what one pass found, keeping the blocks for the next.
void
reset_pass(trace_walk& w)
{
    w.open.clear();
    w.deep = 0;
    w.too_deep = false;
    w.refs.clear();
    w.cuts.clear();
    w.found.assign(static_cast<size_t>(w.find_count), -1);
    w.find_missing = w.find_count;
}

} // namespace

bool
is_annotation_subtype(std::string_view subtype)
{
    return class_of_subtype(subtype) != ANNOT_NONE;
}

void
walk_traces(trace_walk& w, std::string_view s, int64_t from, info_entries info, const doc* d)
{
    w.s = s;
    w.d = d;
    w.info = info;
    w.second_pass = false;
    w.annots.clear();
    w.annot_entries.clear();
    w.type.clear();
    w.subtype.clear();
    w.fast = false;
    w.passes = 1;
    // The first bytes of the names looked for, kept while the caller looks
    // for the same names.
    if (w.find_names != w.first_of || w.find_count != w.first_count) {
        // More names than bits: every byte may start one.
        uint64_t all = w.find_count > FIND_BITS ? ~uint64_t{0} : 0;
        std::fill(std::begin(w.find_first), std::end(w.find_first), all);
        for (int i = 0; i < w.find_count && i < FIND_BITS; i++) {
            if (!w.find_names[i].empty()) {
                w.find_first[static_cast<unsigned char>(w.find_names[i][0])] |= uint64_t{1} << i;
            }
        }
        w.first_of = w.find_names;
        w.first_count = w.find_count;
    }
    reset_pass(w);
    if (info == info_entries::none && fast_pass(w, from)) {
        w.fast = true;
        return;
    }
    reset_pass(w);
    walk_pass(w, from);
    // Only an annotation's entries depend on a key that may come after them
    // (its /Subtype): they are cut once the first pass has found the
    // annotations, their string values at once, any other kind of value in
    // a second pass. A value that needed no second pass is charged as one
    // all the same, so that the scrub's budget reads as it always has.
    if (w.annot_entries.empty() || w.annots.empty()) {
        return;
    }
    w.passes = 2;
    std::sort(w.annots.begin(), w.annots.end());
    size_t first_cut = w.cuts.size();
    for (const trace_walk::annot_entry& a : w.annot_entries) {
        if (!annot_loses(annot_class_at(w, a.dict), a.kind)) {
            continue;
        }
        if (a.to < 0) {
            w.second_pass = true;
            reset_pass(w);
            walk_pass(w, from);
            return;
        }
        w.cuts.push_back({.from = a.from, .to = a.to, .kind = a.kind, .top = a.top});
    }
    auto by_start = [](const trace_cut& x, const trace_cut& y) { return x.from < y.from; };
    std::inplace_merge(w.cuts.begin(), w.cuts.begin() + static_cast<ptrdiff_t>(first_cut),
                       w.cuts.end(), by_start);
}
