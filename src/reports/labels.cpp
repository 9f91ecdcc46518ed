#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

#include <string>
#include <vector>

namespace {

// Longest label prefix reported, in bytes.
constexpr size_t PREFIX_MAX = 127;

struct label {
    const char* style = "decimal";
    std::string prefix;
    int64_t start = 0;
    int64_t start_num = 1;
};

struct label_writer {
    const doc& d;
    buf& out;
    list_comma comma;

    // Appends one entry, with the comma before all but the first.
    void
    write(const label& l)
    {
        comma.put(out);
        buf_fmt(out, "{\"start\":%ld,\"style\":", static_cast<long>(l.start));
        json_str_append(out, l.style);
        buf_str(out, ",\"prefix\":");
        json_str_append(out, l.prefix);
        buf_fmt(out, ",\"start_num\":%ld}", static_cast<long>(l.start_num));
    }
};

// The style of a /S name: one byte, D R r A a; "decimal" for anything else.
const char*
style_of(std::string_view name)
{
    if (name.size() != 1) {
        return "decimal";
    }
    switch (name[0]) {
    case 'R': return "roman_upper";
    case 'r': return "roman_lower";
    case 'A': return "alpha_upper";
    case 'a': return "alpha_lower";
    default: return "decimal";
    }
}

// The prefix text, decoded to UTF-8, cut to PREFIX_MAX bytes but never
// inside a character.
std::string
cut_prefix(const std::string& bytes)
{
    std::string text = decode_text_string(bytes);
    if (text.size() <= PREFIX_MAX) {
        return text;
    }
    size_t n = PREFIX_MAX;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        n--;
    }
    text.resize(n);
    return text;
}

// Reads the label dictionary whose "<<" is at pos in s into l: /S, /P and
// /St, each the first such key at any depth inside the dictionary.
void
read_label_dict(const doc& d, std::string_view s, int64_t pos, label& l)
{
    int64_t end = dict_end(s, pos);
    std::string_view t = s.substr(0, static_cast<size_t>(end));
    int64_t p = key_value_pos(t, pos, "S");
    if (p >= 0 && byte_at(t, p) == '/') {
        std::string scratch;
        l.style = style_of(read_name(t, p, scratch));
    }
    p = key_value_pos(t, pos, "P");
    if (std::optional<std::string> prefix = doc_string(d, t, end, p)) {
        l.prefix = cut_prefix(*prefix);
    }
    int64_t v = value_start_after(t, pos, "St");
    if (v >= 0 && v < end) {
        int64_t n = parse_int_at(t, v);
        l.start_num = n > 0 ? n : 1;
    }
}

// Reads the label dictionary named by the reference at pos into l; false
// (l unchanged) when the reference or its object's dictionary is unusable.
bool
read_label_ref(const doc& d, std::string_view s, int64_t pos, label& l)
{
    int64_t n = parse_ref_at(s, pos);
    const objent* e = n > 0 ? find_obj(d, n) : nullptr;
    region r = e ? dict_region(d, *e) : region{};
    if (!r.ok) {
        return false;
    }
    int64_t p = skip_ws(r.s, r.from);
    if (!dict_at(r.s, p)) {
        return false;
    }
    read_label_dict(d, r.s, p, l);
    return true;
}

// Reads the entry array whose contents start at pos: [start label], either
// part optional, the label inline or by reference. Writes the entry and
// returns the position after the array's closing bracket (brackets counted
// wherever they stand), or the end of s.
int64_t
read_entry_array(label_writer& w, std::string_view s, int64_t pos)
{
    int64_t end = ssize(s);
    label l;
    int64_t p = skip_ws(s, pos);
    if (p < end && is_digit(byte_at(s, p))) {
        l.start = parse_int_at(s, p);
        p = skip_ws(s, p);
    }
    if (p >= end) {
        w.write(l);
        return end;
    }
    if (dict_at(s, p)) {
        read_label_dict(w.d, s, p, l);
    } else if (is_digit(byte_at(s, p))) {
        (void)read_label_ref(w.d, s, p, l);
    }
    int depth = 1;
    while (p < end) {
        unsigned char c = byte_at(s, p++);
        if (c == '[') {
            depth++;
        } else if (c == ']' && --depth == 0) {
            break;
        }
    }
    w.write(l);
    return p;
}

// Walks the label array whose '[' is at open: entry arrays, and bare start
// numbers, each taking a label dictionary written right after it. Any other
// value is passed over whole.
void
walk_label_array(label_writer& w, std::string_view s, int64_t open)
{
    int64_t end = ssize(s);
    for (int64_t p = skip_ws(s, open + 1); p < end; p = skip_ws(s, p)) {
        unsigned char c = byte_at(s, p);
        if (c == ']') {
            return;
        }
        if (c == '[') {
            p = read_entry_array(w, s, p + 1);
        } else if (is_digit(c)) {
            label l;
            l.start = parse_int_at(s, p);
            int64_t q = skip_ws(s, p);
            if (dict_at(s, q)) {
                read_label_dict(w.d, s, q, l);
                p = dict_end(s, q);
            }
            w.write(l);
        } else {
            p = step_value(s, p);
        }
    }
}

// Writes the pairs of a /Nums array: a start index, then its label
// dictionary inline or by reference.
void
walk_nums(label_writer& w, const region& a)
{
    std::string_view s = a.s;
    int64_t end = ssize(s);
    for (int64_t p = skip_ws(s, a.from + 1); p < end && byte_at(s, p) != ']'; p = skip_ws(s, p)) {
        unsigned char c = byte_at(s, p);
        if (!is_digit(c) && c != '-') {
            p = step_value(s, p); // not a start index: resynchronise
            continue;
        }
        int64_t at = p;
        int64_t key = parse_int_at(s, p);
        if (p == at) {
            p = step_value(s, p);
            continue;
        }
        label l;
        l.start = key;
        p = skip_ws(s, p);
        if (dict_at(s, p)) {
            read_label_dict(w.d, s, p, l);
            p = dict_end(s, p);
        } else if (p < end && is_digit(byte_at(s, p)) && parse_ref_at(s, p) > 0) {
            (void)read_label_ref(w.d, s, p, l);
            p = read_ref(s, p, ref_form::loose).end;
        } else if (p < end && byte_at(s, p) != ']') {
            p = step_value(s, p);
        }
        w.write(l);
    }
}

// Writes the entries of the number tree whose root dictionary is at pos in
// s: each node's /Nums pairs, then its /Kids depth first. Every node object
// is read once and nesting stops at MAX_TREE_DEPTH, so loops end.
void
walk_number_tree(label_writer& w, std::string_view s, int64_t pos, int64_t root_num)
{
    const doc& d = w.d;
    std::vector<unsigned char> seen(d.objects.size(), 0);
    auto mark = [&](int64_t num) {
        const objent* e = find_obj(d, num);
        if (!e || seen[static_cast<size_t>(e - d.objects.data())]) {
            return false;
        }
        seen[static_cast<size_t>(e - d.objects.data())] = 1;
        return true;
    };
    if (root_num > 0) {
        (void)mark(root_num);
    }
    struct node {
        int64_t num;
        int depth;
    };
    std::vector<node> todo;
    auto visit = [&](std::string_view ns, int64_t at, int depth) {
        std::string_view t = ns.substr(0, static_cast<size_t>(dict_end(ns, at)));
        if (region nums = node_array(d, t, at, "Nums"); nums.ok) {
            walk_nums(w, nums);
        }
        region kids = node_array(d, t, at, "Kids");
        if (!kids.ok || depth >= MAX_TREE_DEPTH) {
            return;
        }
        std::vector<int64_t> nums = kid_numbers(kids);
        for (size_t i = nums.size(); i-- > 0;) {
            todo.push_back(node{nums[i], depth + 1});
        }
    };
    visit(s, pos, 0);
    while (!todo.empty()) {
        node n = todo.back();
        todo.pop_back();
        if (!mark(n.num)) {
            continue;
        }
        region r = dict_region(d, *find_obj(d, n.num));
        int64_t p = r.ok ? skip_ws(r.s, r.from) : -1;
        if (dict_at(r.s, p)) {
            visit(r.s, p, n.depth);
        }
    }
}

// Appends the entry of every label range of the catalog's /PageLabels, a
// number tree or a plain array; always true.
bool
write_labels(const doc& d, buf& out)
{
    label_writer w{d, out, {}};
    const objent* root = d.root_num >= 0 ? find_obj(d, d.root_num) : nullptr;
    region cr = root ? dict_region(d, *root) : region{};
    int64_t p = cr.ok ? key_value_pos(cr.s, cr.from, "PageLabels") : -1;
    region v = resolve_value(d, cr.s, p);
    int64_t ref = p >= 0 && is_digit(byte_at(cr.s, p)) ? parse_ref_at(cr.s, p) : -1;
    if (v.ok && byte_at(v.s, v.from) == '[') {
        walk_label_array(w, v.s, v.from);
    } else if (v.ok && dict_at(v.s, v.from)) {
        // The number tree PDF requires: a dictionary with /Nums or /Kids.
        walk_number_tree(w, v.s, v.from, ref);
    }
    return true;
}

} // namespace

// folvex_page_labels: the page-label ranges of path. False with the
// loader's message when it does not load.
bool
build_labels_report(const char* path, buf& out)
{
    return build_list_report(path, out, write_labels);
}
