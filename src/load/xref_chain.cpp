// The cross-reference chain as a conforming reader follows it. Sections
// are checked as they are read; an entry is looked up only when asked for.
#include "load/xref_chain.h"

#include "inflate/inflate.h"
#include "load/push.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// The widest field of a stream row, in bytes.
constexpr int XREF_FIELD_MAX = 8;

// The key's value start in the dictionary s[from, to); -1 when absent.
int64_t
key_value(std::string_view s, int64_t from, int64_t to, std::string_view name)
{
    int64_t v = value_start_after(s.substr(0, static_cast<size_t>(to)), from, name);
    return v >= 0 && v < to ? v : -1;
}

// The integer value of a key, or -1 when it is absent or no integer of 0
// or more.
int64_t
key_int(std::string_view s, int64_t from, int64_t to, std::string_view name)
{
    int64_t v = key_value(s, from, to, name);
    if (v < 0 || !is_digit(byte_at(s, v))) {
        return -1;
    }
    return parse_int_at(s.substr(0, static_cast<size_t>(to)), v);
}

// The integers of the array value of a key, up to max of them; false when
// the key is absent, the value is no array of integers, or it holds more.
bool
key_ints(std::string_view s, int64_t from, int64_t to, std::string_view name,
         std::vector<int64_t>& out, size_t max)
{
    int64_t v = key_value(s, from, to, name);
    if (v < 0 || byte_at(s, v) != '[') {
        return false;
    }
    std::string_view d = s.substr(0, static_cast<size_t>(to));
    for (int64_t p = skip_ws(d, v + 1); p < to; p = skip_ws(d, p)) {
        if (byte_at(d, p) == ']') {
            return true;
        }
        if (!is_digit(byte_at(d, p)) || out.size() >= max) {
            return false;
        }
        out.push_back(parse_int_at(d, p));
    }
    return false;
}

// A run of 1 to max digits at p, moving p past them; -1 when none.
int64_t
read_digits(std::string_view s, int64_t& p, int max)
{
    int64_t v = 0;
    int n = 0;
    while (p < ssize(s) && is_digit(byte_at(s, p)) && n < max) {
        v = v * 10 + (byte_at(s, p) - '0');
        p++;
        n++;
    }
    return n == 0 || (p < ssize(s) && is_digit(byte_at(s, p))) ? -1 : v;
}

// Reads the classic entry line at p ("OOOOOOOOOO GGGGG n", then its line
// end), moving p past it. False when it is not one.
bool
read_table_line(std::string_view s, int64_t& p, xref_entry& e)
{
    int64_t off = read_digits(s, p, 10);
    if (off < 0 || p >= ssize(s) || byte_at(s, p) != ' ') {
        return false;
    }
    p++;
    int64_t gen = read_digits(s, p, 5);
    if (gen < 0 || p >= ssize(s) || byte_at(s, p) != ' ') {
        return false;
    }
    p++;
    unsigned char k = p < ssize(s) ? byte_at(s, p) : 0;
    if (k != 'n' && k != 'f') {
        return false;
    }
    p = skip_ws(s, p + 1);
    e = {.type = k == 'n' ? 1 : 0, .f2 = off, .f3 = gen};
    return true;
}

// The subsections of the classic section whose "xref" is at p, up to its
// "trailer" and the trailer's dictionary. False when any line is damaged.
bool
read_table_section(std::string_view s, int64_t p, xref_section& x)
{
    int64_t len = ssize(s);
    for (p = skip_ws(s, p + 4); !kw_at(s, p, "trailer"); p = skip_ws(s, p)) {
        int64_t first = read_digits(s, p, 10);
        if (first < 0 || p >= len || byte_at(s, p) != ' ') {
            return false;
        }
        p = skip_ws(s, p);
        int64_t count = read_digits(s, p, 10);
        p = skip_ws(s, p);
        // An entry is at least 18 bytes: the count cannot promise more.
        if (count < 0 || count > (len - p) / 18 || first > MAX_OBJ_NUM + 1) {
            return false;
        }
        if (!push_quiet(x.subs, xref_subsection{.first = first, .count = count, .at = p})) {
            return false;
        }
        xref_entry e;
        for (int64_t i = 0; i < count; i++) {
            if (!read_table_line(s, p, e)) {
                return false;
            }
        }
    }
    int64_t b = skip_ws(s, p + 7);
    if (b + 1 >= len || byte_at(s, b) != '<' || byte_at(s, b + 1) != '<') {
        return false;
    }
    int64_t close = find_dict_close(s, b, len);
    if (close < 0) {
        return false;
    }
    x.dict = b;
    x.dict_end = close + 2;
    return true;
}

// Undoes the PNG predictors of rows of cols bytes, each after its filter
// byte, in place; the result is the rows without their filter bytes. False
// for an unknown filter byte.
bool
undo_png(std::vector<unsigned char>& data, int64_t cols, int64_t rows)
{
    std::vector<unsigned char> prev(static_cast<size_t>(cols), 0);
    size_t out = 0;
    for (int64_t r = 0; r < rows; r++) {
        size_t at = static_cast<size_t>(r * (cols + 1));
        unsigned char f = data[at];
        for (int64_t c = 0; c < cols; c++) {
            auto i = static_cast<size_t>(c);
            unsigned a = c > 0 ? data[out + i - 1] : 0; // the row being written
            unsigned b = prev[i];
            unsigned cc = c > 0 ? prev[i - 1] : 0;
            unsigned x = data[at + 1 + i];
            unsigned v = 0;
            switch (f) {
            case 0: v = x; break;
            case 1: v = x + a; break;
            case 2: v = x + b; break;
            case 3: v = x + (a + b) / 2; break;
            case 4: {
                int pa = std::abs(static_cast<int>(b) - static_cast<int>(cc));
                int pb = std::abs(static_cast<int>(a) - static_cast<int>(cc));
                int pc = std::abs(static_cast<int>(a + b) - 2 * static_cast<int>(cc));
                v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : cc);
                break;
            }
            default: return false;
            }
            data[out + i] = static_cast<unsigned char>(v);
        }
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(out), cols, prev.begin());
        out += static_cast<size_t>(cols);
    }
    data.resize(out);
    return true;
}

// The decoded rows of the cross-reference stream e (rows of width bytes):
// stored, or Flate with or without a PNG predictor. False when the data
// are fewer, another filter is named, or memory runs out.
bool
decode_xref_rows(const doc& d, const objent& e, int64_t dict_end, int64_t rows, int64_t width,
                 std::vector<unsigned char>& out)
{
    std::string_view s = d.bytes();
    int64_t stored = e.data_end() - e.data_start();
    int64_t from = e.dict_pos();
    int64_t predictor = key_int(s, from, dict_end, "Predictor");
    int64_t cols = key_int(s, from, dict_end, "Columns");
    bool png = predictor >= 10;
    if ((predictor > 1 && !png) || (png && cols >= 0 && cols != width)) {
        return false;
    }
    bool flate = names_flate(s, from, dict_end);
    if (!flate && key_value(s, from, dict_end, "Filter") >= 0) {
        return false;
    }
    int64_t want = rows * (png ? width + 1 : width);
    if (want > static_cast<int64_t>(INFLATE_MAX_OUT) || (!flate && want > stored) ||
        (flate &&
         static_cast<uint64_t>(want) > inflate_max_output(static_cast<uint64_t>(stored)))) {
        return false;
    }
    if (!fill_quiet(out, static_cast<size_t>(want), static_cast<unsigned char>(0))) {
        return false;
    }
    const auto* src = reinterpret_cast<const unsigned char*>(s.data() + e.data_start());
    if (flate) {
        uint64_t got = 0;
        if (inflate_decompress(src, static_cast<uint64_t>(stored), out.data(),
                               static_cast<uint64_t>(want), &got) != 0 ||
            got < static_cast<uint64_t>(want)) {
            return false;
        }
    } else {
        std::copy_n(src, want, out.begin());
    }
    try {
        return !png || undo_png(out, width, rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The cross-reference stream section whose object header is at p: its
// dictionary, /W, /Index and decoded rows. False when it is no such
// stream or its rows cannot be read.
bool
read_stream_section(doc& d, int64_t p, xref_section& x)
{
    std::string_view s = d.bytes();
    objent e;
    if (!read_object_at(d, p, e) || !e.has_stream() || e.dict_pos() < 0) {
        return false;
    }
    int64_t dict_end = e.stream_kw();
    std::optional<std::string> type =
        dict_type_name(s.substr(0, static_cast<size_t>(dict_end)), e.dict_pos());
    if (!type || *type != "XRef") {
        return false;
    }
    std::vector<int64_t> w;
    std::vector<int64_t> index;
    int64_t size = key_int(s, e.dict_pos(), dict_end, "Size");
    if (!key_ints(s, e.dict_pos(), dict_end, "W", w, 3) || w.size() != 3 || size < 0 ||
        size > MAX_OBJ_NUM + 1) {
        return false;
    }
    if (key_value(s, e.dict_pos(), dict_end, "Index") >= 0) {
        if (!key_ints(s, e.dict_pos(), dict_end, "Index", index, 2 * XREF_CHAIN_MAX) ||
            index.size() % 2 != 0) {
            return false;
        }
    } else {
        index = {0, size};
    }
    int64_t width = 0;
    for (int k = 0; k < 3; k++) {
        if (w[static_cast<size_t>(k)] > XREF_FIELD_MAX) {
            return false;
        }
        x.w[k] = static_cast<int>(w[static_cast<size_t>(k)]);
        width += x.w[k];
    }
    int64_t rows = 0;
    for (size_t k = 0; k < index.size(); k += 2) {
        if (index[k] > MAX_OBJ_NUM + 1 || index[k + 1] > MAX_OBJ_NUM + 1) {
            return false;
        }
        if (!push_quiet(x.subs, xref_subsection{index[k], index[k + 1], rows})) {
            return false;
        }
        rows += index[k + 1];
    }
    if (width == 0 || !decode_xref_rows(d, e, dict_end, rows, width, x.rows)) {
        return false;
    }
    x.kind = xref_kind::stream;
    x.dict = e.dict_pos();
    int64_t close = find_dict_close(s, e.dict_pos(), dict_end);
    x.dict_end = close < 0 ? dict_end : close + 2;
    return true;
}

// The big-endian field of n bytes at p.
int64_t
field_at(const unsigned char* p, int n)
{
    int64_t v = 0;
    for (int i = 0; i < n; i++) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The entry of num in section x; type -1 when x does not list it.
xref_entry
xref_section_entry(std::string_view s, const xref_section& x, int64_t num)
{
    for (const xref_subsection& sub : x.subs) {
        if (num < sub.first || num - sub.first >= sub.count) {
            continue;
        }
        int64_t i = num - sub.first;
        xref_entry e;
        if (x.kind == xref_kind::table) {
            // Lines are 20 bytes; a table with other line ends is read
            // line by line.
            int64_t p = sub.at + 20 * i;
            int64_t q = p;
            if (p >= sub.at && read_table_line(s, q, e) && (q - p == 20 || q == ssize(s))) {
                return e;
            }
            p = sub.at;
            for (int64_t k = 0; k <= i; k++) {
                if (!read_table_line(s, p, e)) {
                    return {.type = -1};
                }
            }
            return e;
        }
        return xref_row_entry(x, sub.at + i);
    }
    return {.type = -1};
}

} // namespace

xref_entry
xref_row_entry(const xref_section& x, int64_t row)
{
    int width = x.w[0] + x.w[1] + x.w[2];
    const unsigned char* r = x.rows.data() + row * width;
    xref_entry e;
    e.type = x.w[0] == 0 ? 1 : static_cast<int>(field_at(r, x.w[0]));
    e.f2 = field_at(r + x.w[0], x.w[1]);
    e.f3 = field_at(r + x.w[0] + x.w[1], x.w[2]);
    return e;
}

bool
read_xref_section(doc& d, int64_t p, xref_section& x, std::string& why)
{
    std::string_view s = d.bytes();
    x.pos = p;
    int64_t q = p >= 0 && p < d.len ? skip_ws(s, p) : -1;
    bool ok = false;
    if (q >= 0 && kw_at(s, q, "xref")) {
        ok = read_table_section(s, q, x);
    } else if (q >= 0 && q < d.len && is_digit(byte_at(s, q))) {
        ok = read_stream_section(d, q, x);
    } else {
        why = "startxref names no cross-reference section at " + std::to_string(p);
        return false;
    }
    if (!ok) {
        why = "the cross-reference section at " + std::to_string(p) + " is damaged";
        return false;
    }
    x.prev =
        key_value(s, x.dict, x.dict_end, "Prev") >= 0 ? key_int(s, x.dict, x.dict_end, "Prev") : -1;
    if (key_value(s, x.dict, x.dict_end, "Prev") >= 0 && x.prev < 0) {
        why = "the cross-reference section at " + std::to_string(p) + " has a bad /Prev";
        return false;
    }
    if (x.kind == xref_kind::table) {
        x.xref_stm = key_int(s, x.dict, x.dict_end, "XRefStm");
    }
    return true;
}

namespace {

// The newest trailer's keys, each from the newest section that has it.
void
read_chain_keys(std::string_view s, xref_chain& c)
{
    bool size = false;
    for (const xref_section& x : c.sections) {
        std::string_view t = s.substr(0, static_cast<size_t>(x.dict_end));
        if (!size) {
            int64_t v = key_int(s, x.dict, x.dict_end, "Size");
            if (v >= 0) {
                c.size = v;
                size = true;
            }
        }
        auto ref = [&](std::string_view name, pdf_ref& r) {
            int64_t v = r.num < 0 ? key_value(s, x.dict, x.dict_end, name) : -1;
            if (v >= 0) {
                r = read_ref(t, v);
            }
        };
        ref("Root", c.root);
        ref("Info", c.info);
        if (c.encrypt_dict < 0) {
            int64_t v = key_value(s, x.dict, x.dict_end, "Encrypt");
            if (v >= 0 && byte_at(s, v) == '<') {
                c.encrypt_direct = true;
            } else if (v >= 0) {
                c.encrypt = read_ref(t, v);
            }
            c.encrypt_dict = v >= 0 ? x.dict : -1;
            c.encrypt_value = v;
        }
        if (c.id_dict < 0 && key_value(s, x.dict, x.dict_end, "ID") >= 0) {
            c.id_dict = x.dict;
        }
    }
}

} // namespace

bool
read_xref_chain(doc& d, xref_chain& c, std::string& why)
{
    c = xref_chain{};
    std::string_view s = d.bytes();
    c.startxref = rfind_kw(s, d.len, "startxref");
    if (c.startxref < 0) {
        why = "no startxref";
        return false;
    }
    int64_t p = c.startxref + 9;
    p = parse_int_at(s, p);
    std::vector<int64_t> seen;
    try {
        while (p >= 0) {
            if (std::find(seen.begin(), seen.end(), p) != seen.end()) {
                why = "the /Prev chain loops";
                return false;
            }
            if (c.sections.size() >= XREF_CHAIN_MAX) {
                why = "the /Prev chain is too long";
                return false;
            }
            seen.push_back(p);
            xref_section x;
            if (!read_xref_section(d, p, x, why)) {
                return false;
            }
            int64_t stm = x.xref_stm;
            int64_t prev = x.prev;
            c.sections.push_back(std::move(x));
            if (stm >= 0) {
                xref_section h;
                if (!read_xref_section(d, stm, h, why) || h.kind != xref_kind::stream) {
                    why = "the /XRefStm stream at " + std::to_string(stm) + " is damaged";
                    return false;
                }
                h.prev = -1;
                h.hybrid_stream = true;
                c.sections.push_back(std::move(h));
            }
            p = prev;
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    read_chain_keys(s, c);
    return true;
}

xref_entry
find_xref_entry(const doc& d, const xref_chain& c, int64_t num)
{
    for (size_t k = 0; k < c.sections.size(); k++) {
        const xref_section& x = c.sections[k];
        xref_entry e = xref_section_entry(d.bytes(), x, num);
        // A free entry in a table whose /XRefStm follows leaves the object
        // to the stream: hybrid files list compressed objects there alone.
        if (e.type == 0 && x.kind == xref_kind::table && x.xref_stm >= 0) {
            continue;
        }
        if (e.type >= 0) {
            return e.type <= 2 ? e : xref_entry{};
        }
    }
    return {};
}

namespace {

// Rebuilds d's number index over its table.
bool
reindex(doc& d)
{
    int64_t max = 0;
    for (const objent& e : d.objects) {
        max = std::max(max, e.num());
    }
    d.max_num = max;
    size_t n = d.objects.size();
    return d.index.build_from(n, max, [&](size_t i) {
        return std::pair<int64_t, int32_t>{d.objects[i].num(), static_cast<int32_t>(i)};
    });
}

// Sets why to "object N G: " and the reason.
void
object_fault(std::string& why, int64_t num, int64_t gen, const char* reason)
{
    char head[64];
    std::snprintf(head, sizeof head, "object %ld %ld: ", static_cast<long>(num),
                  static_cast<long>(gen));
    why = std::string(head) + reason;
}

// The plain object num gen at offset off, appended to d. False with why.
bool
add_plain(doc& d, int64_t num, int64_t gen, int64_t off, std::string& why)
{
    std::string_view s = d.bytes();
    int64_t q = off;
    int64_t n = off >= 0 && off < d.len && is_digit(byte_at(s, off)) ? parse_int_at(s, q) : -1;
    int64_t g = n >= 0 ? parse_int_at(s, q) : -1;
    objent e;
    if (n != num || g != gen || !read_object_at(d, off, e) || e.num() != num || e.gen() != gen) {
        object_fault(why, num, gen, "the cross-reference entry points at no header of it");
        return false;
    }
    if (!push_quiet(d.objects, e)) {
        why = "out of memory";
        return false;
    }
    return true;
}

} // namespace

const objent*
load_xref_object(doc& d, const xref_chain& c, int64_t num, std::string& why)
{
    if (const objent* have = d.index.ok ? find_obj(d, num) : nullptr) {
        return have;
    }
    xref_entry x = num > 0 && num <= MAX_OBJ_NUM ? find_xref_entry(d, c, num) : xref_entry{};
    if (x.type == 1) {
        if (!add_plain(d, num, x.f3, x.f2, why)) {
            return nullptr;
        }
    } else if (x.type == 2) {
        // The stream holding it is a plain object; its own entry is checked.
        xref_entry h = find_xref_entry(d, c, x.f2);
        if (h.type != 1 || x.f2 == num) {
            object_fault(why, num, 0, "its object stream is not in the cross-reference table");
            return nullptr;
        }
        if (!find_obj(d, x.f2) && !add_plain(d, x.f2, h.f3, h.f2, why)) {
            return nullptr;
        }
        if (!reindex(d)) {
            why = "out of memory";
            return nullptr;
        }
        const objent* stm = find_obj(d, x.f2);
        if (!stm || !is_objstm_container(*stm)) {
            object_fault(why, num, 0, "its object stream is not one");
            return nullptr;
        }
        size_t before = d.objects.size();
        unpack_object_stream(d, *stm);
        // Only num stays of what the stream holds: the chain may define
        // the others elsewhere.
        size_t keep = d.objects.size();
        for (size_t i = before; i < d.objects.size(); i++) {
            if (d.objects[i].num() == num && keep == d.objects.size()) {
                keep = i;
            }
        }
        if (keep == d.objects.size()) {
            d.objects.resize(before);
            object_fault(why, num, 0, "its object stream does not hold it");
            return nullptr;
        }
        objent e = d.objects[keep];
        d.objects.resize(before);
        d.objects.push_back(e); // room was there: the table held more
    } else {
        object_fault(why, num, 0, "not in the cross-reference table");
        return nullptr;
    }
    if (!reindex(d)) {
        why = "out of memory";
        return nullptr;
    }
    return find_obj(d, num);
}

namespace {

// Just past the "%%EOF" after the startxref at t and its line end; -1 when
// only white space and a comment may stand between them and it is missing.
int64_t
eof_after(std::string_view s, int64_t t)
{
    int64_t p = t + 9;
    (void)parse_int_at(s, p);
    p = skip_ws(s, p);
    if (p + 5 > ssize(s) || s.substr(static_cast<size_t>(p), 5) != "%%EOF") {
        return -1;
    }
    p += 5;
    if (p < ssize(s) && byte_at(s, p) == '\r') {
        p++;
    }
    if (p < ssize(s) && byte_at(s, p) == '\n') {
        p++;
    }
    return p;
}

// The startxref before end whose value is pos; -1 when there is none.
int64_t
find_startxref_of(std::string_view s, int64_t end, int64_t pos)
{
    for (int64_t t = rfind_kw(s, end, "startxref"); t >= 0; t = rfind_kw(s, t, "startxref")) {
        int64_t p = t + 9;
        if (parse_int_at(s, p) == pos) {
            return t;
        }
    }
    return -1;
}

} // namespace

std::vector<xref_revision>
xref_revisions(const doc& d, const xref_chain& c)
{
    std::string_view s = d.bytes();
    std::vector<xref_revision> revs;
    int64_t next = -1; // the newer revision's section
    for (const xref_section& x : c.sections) {
        if (x.hybrid_stream) {
            continue;
        }
        xref_revision r{.xref = x.pos, .kind = x.kind};
        int64_t t = next < 0 ? c.startxref : find_startxref_of(s, next, x.pos);
        int64_t end = t > x.pos ? eof_after(s, t) : -1;
        r.end = end >= 0 && (next < 0 || end <= next) ? end : -1;
        revs.push_back(r);
        next = x.pos;
    }
    std::reverse(revs.begin(), revs.end());
    return revs;
}
