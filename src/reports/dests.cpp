#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

#include <climits>

namespace {

// The page of the destination array whose '[' is at pos in s.
int
dest_array_page(const doc& d, page_lookup& pages, std::string_view s, int64_t pos)
{
    int64_t p = skip_ws(s, pos + 1);
    if (p >= ssize(s) || !is_digit(byte_at(s, p))) {
        return 0;
    }
    int64_t r = parse_int_at(s, p);
    // A number no int can hold is neither a page object nor a page number.
    if (r <= 0 || r > INT_MAX) {
        return 0;
    }
    if (!d.pages_ok) {
        return static_cast<int>(r);
    }
    int k = pages.position(r);
    return k > 0 ? k : static_cast<int>(r);
}

// The value of the object whose number is read at pos (a reference, or a
// bare number), from its first byte; not ok when there is no such object.
region
referenced_value(const doc& d, std::string_view s, int64_t pos)
{
    int64_t p = pos;
    int64_t n = parse_int_at(s, p);
    return value_of(d, n > 0 ? find_obj(d, n) : nullptr);
}

// s cut at end (at most its size); empty when pos does not lie inside it.
std::string_view
cut_at(std::string_view s, int64_t end, int64_t pos)
{
    end = end < ssize(s) ? end : ssize(s);
    return pos >= 0 && pos < end ? s.substr(0, static_cast<size_t>(end)) : std::string_view{};
}

// The value at pos, or the value the reference there names.
region
value_or_target(const doc& d, std::string_view s, int64_t pos)
{
    if (pos < 0 || pos >= ssize(s)) {
        return {};
    }
    return is_digit(byte_at(s, pos)) ? referenced_value(d, s, pos) : region{s, pos, true};
}

// The value of key /key at the top level of the dictionary at pos, inline or
// by reference; not ok when the key is absent.
region
dict_value(const doc& d, std::string_view s, int64_t pos, std::string_view key)
{
    std::string_view t = s.substr(0, static_cast<size_t>(dict_end(s, pos)));
    int64_t v = info_key_value(t, pos, ssize(t), key);
    if (v < 0) {
        return {};
    }
    return value_or_target(d, t, v);
}

// The dictionary that is the value of key /key of the dictionary at pos,
// inline or by reference; not ok when there is none.
region
dict_of_key(const doc& d, std::string_view s, int64_t pos, std::string_view key)
{
    region v = dict_value(d, s, pos, key);
    return v.ok && dict_at(v.s, v.from) ? v : region{};
}

// The object number of the reference that is the value of key /key at the
// top level of the dictionary at pos; -1 when it is absent or no reference.
int64_t
key_ref_top(std::string_view s, int64_t pos, std::string_view key)
{
    std::string_view t = s.substr(0, static_cast<size_t>(dict_end(s, pos)));
    int64_t p = info_key_value(t, pos, ssize(t), key);
    return p >= 0 && p < ssize(t) && is_digit(byte_at(t, p)) ? parse_ref_at(t, p) : -1;
}

// Just past the value at p, an array taken whole (brackets counted, the
// values inside passed over one by one).
int64_t
skip_whole_value(std::string_view s, int64_t p)
{
    int64_t end = ssize(s);
    int depth = 0;
    do {
        unsigned char c = byte_at(s, p);
        if (c == '[' || c == ']') {
            depth += c == '[' ? 1 : -1;
            p++;
        } else {
            p = step_value(s, p);
        }
        if (depth > 0) {
            p = skip_ws(s, p);
        }
    } while (depth > 0 && p < end);
    return p;
}

// Just past the value at p, a reference "N G R" taken as one value.
int64_t
skip_entry_value(std::string_view s, int64_t p)
{
    return is_digit(byte_at(s, p)) && parse_ref_at(s, p) > 0 ? read_ref(s, p, ref_form::loose).end
                                                             : skip_whole_value(s, p);
}

} // namespace

void
dest_lookup::read_dests_dict(const region& dict)
{
    std::string_view s = dict.s.substr(0, static_cast<size_t>(dict_end(dict.s, dict.from)));
    int64_t end = ssize(s);
    int64_t p = skip_ws(s, dict.from + 2);
    while (p < end && !(byte_at(s, p) == '>' && p + 1 < end && byte_at(s, p + 1) == '>')) {
        if (byte_at(s, p) != '/') {
            p = skip_ws(s, skip_whole_value(s, p)); // not a key: resynchronise
            continue;
        }
        std::string key = decode_pdf_name(s, p + 1);
        p = skip_ws(s, skip_name(s, p));
        if (p >= end) {
            break;
        }
        (void)by_name.emplace(std::move(key), named_dest{region{s, p, true}, -1});
        p = skip_ws(s, skip_entry_value(s, p));
    }
}

namespace {

// Calls on_pair with each key of a name tree's /Names array and where its
// value begins.
void
read_names_array(const doc& d, const region& a, const name_pair_fn& on_pair)
{
    std::string_view s = a.s;
    int64_t end = ssize(s);
    for (int64_t p = skip_ws(s, a.from + 1); p < end && byte_at(s, p) != ']'; p = skip_ws(s, p)) {
        std::optional<std::string> key = doc_string(d, s, end, p);
        p = skip_ws(s, skip_whole_value(s, p));
        if (!key) {
            continue; // not a key: resynchronise
        }
        if (p >= end || byte_at(s, p) == ']') {
            return;
        }
        on_pair(std::move(*key), region{s, p, true});
        p = skip_entry_value(s, p);
    }
}

} // namespace

void
walk_name_tree(const doc& d, const region& root, int64_t root_num, const name_pair_fn& on_pair)
{
    std::vector<unsigned char> seen(d.objects.size(), 0);
    if (const objent* e = root_num > 0 ? find_obj(d, root_num) : nullptr) {
        seen[static_cast<size_t>(e - d.objects.data())] = 1;
    }
    struct node {
        region at; // the node's "<<"
        int depth;
    };
    std::vector<node> todo{node{root, 0}};
    while (!todo.empty()) {
        node n = todo.back();
        todo.pop_back();
        std::string_view s = n.at.s.substr(0, static_cast<size_t>(dict_end(n.at.s, n.at.from)));
        if (region names = node_array(d, s, n.at.from, "Names"); names.ok) {
            read_names_array(d, names, on_pair);
        }
        region kids = node_array(d, s, n.at.from, "Kids");
        if (!kids.ok || n.depth >= MAX_TREE_DEPTH) {
            continue;
        }
        // Kids in reverse, so that the first is read first.
        std::vector<region> found;
        std::string_view k = kids.s;
        for (int64_t p = skip_ws(k, kids.from + 1); p < ssize(k) && byte_at(k, p) != ']';
             p = skip_ws(k, skip_entry_value(k, p))) {
            int64_t num = is_digit(byte_at(k, p)) ? parse_ref_at(k, p) : -1;
            const objent* e = num > 0 ? find_obj(d, num) : nullptr;
            size_t at = e ? static_cast<size_t>(e - d.objects.data()) : 0;
            if (e && !seen[at]) {
                seen[at] = 1;
                region v = referenced_value(d, k, p);
                if (v.ok && dict_at(v.s, v.from)) {
                    found.push_back(v);
                }
            } else if (dict_at(k, p)) {
                found.push_back(region{k, p, true});
            }
        }
        for (size_t i = found.size(); i-- > 0;) {
            todo.push_back(node{found[i], n.depth + 1});
        }
    }
}

bool
walk_catalog_name_tree(const doc& d, std::string_view key, const name_pair_fn& on_pair)
{
    const objent* root = d.root_num >= 0 ? find_obj(d, d.root_num) : nullptr;
    region cr = root ? dict_region(d, *root) : region{};
    int64_t at = cr.ok ? skip_ws(cr.s, cr.from) : -1;
    if (!dict_at(cr.s, at)) {
        return false;
    }
    region names = dict_of_key(d, cr.s, at, "Names");
    region tree = names.ok ? dict_of_key(d, names.s, names.from, key) : region{};
    if (!tree.ok) {
        return false;
    }
    walk_name_tree(d, tree, key_ref_top(names.s, names.from, key), on_pair);
    return true;
}

void
dest_lookup::build()
{
    built = true;
    const objent* root = d.root_num >= 0 ? find_obj(d, d.root_num) : nullptr;
    region cr = root ? dict_region(d, *root) : region{};
    int64_t at = cr.ok ? skip_ws(cr.s, cr.from) : -1;
    if (!dict_at(cr.s, at)) {
        return;
    }
    region dict = dict_of_key(d, cr.s, at, "Dests");
    if (dict.ok) {
        has_dict = true;
        read_dests_dict(dict);
    }
    has_tree = walk_catalog_name_tree(d, "Dests", [this](std::string&& key, const region& value) {
        (void)by_string.emplace(std::move(key), named_dest{value, -1});
    });
}

int
dest_lookup::named_page(const std::string& key, bool is_name)
{
    if (!built) {
        build();
    }
    // A name is looked up in the /Dests dictionary and a string in the name
    // tree; a file with only one of the two has it serve both.
    bool in_dict = is_name ? has_dict || !has_tree : !has_tree;
    auto& table = in_dict ? by_name : by_string;
    auto it = table.find(key);
    if (it == table.end()) {
        return 0;
    }
    named_dest& n = it->second;
    if (n.page < 0) {
        region v = value_or_target(d, n.at.s, n.at.from);
        if (v.ok && dict_at(v.s, v.from)) {
            v = dict_value(d, v.s, v.from, "D");
        }
        n.page = v.ok && byte_at(v.s, v.from) == '[' ? dest_array_page(d, pages, v.s, v.from) : 0;
    }
    return n.page;
}

int
dest_lookup::dest_page(std::string_view s, int64_t end, int64_t pos)
{
    s = cut_at(s, end, pos);
    if (s.empty()) {
        return 0;
    }
    region v = value_or_target(d, s, pos);
    if (!v.ok) {
        return 0;
    }
    unsigned char c = byte_at(v.s, v.from);
    if (c == '[') {
        return dest_array_page(d, pages, v.s, v.from);
    }
    if (c == '/') {
        return named_page(decode_pdf_name(v.s, v.from + 1), true);
    }
    std::optional<std::string> key = doc_string(d, v.s, ssize(v.s), v.from);
    return key ? named_page(*key, false) : 0;
}

int
dest_lookup::goto_page(const region& a)
{
    if (!a.ok || !dict_at(a.s, a.from)) {
        return 0;
    }
    region type = dict_value(d, a.s, a.from, "S");
    if (!type.ok || byte_at(type.s, type.from) != '/' ||
        decode_pdf_name(type.s, type.from + 1) != "GoTo") {
        return 0;
    }
    std::string_view t = a.s.substr(0, static_cast<size_t>(dict_end(a.s, a.from)));
    int64_t v = info_key_value(t, a.from, ssize(t), "D");
    return v < 0 ? 0 : dest_page(t, ssize(t), v);
}

int
dest_lookup::action_page(std::string_view s, int64_t end, int64_t pos)
{
    s = cut_at(s, end, pos);
    if (s.empty()) {
        return 0;
    }
    if (!is_digit(byte_at(s, pos))) {
        return goto_page(region{s, pos, true});
    }
    // Items may share one action object: it is read once.
    int64_t p = pos;
    int64_t num = parse_int_at(s, p);
    auto [it, added] = action_by_num.emplace(num, 0);
    if (added) {
        it->second = goto_page(value_or_target(d, s, pos));
    }
    return it->second;
}
