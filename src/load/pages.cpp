#include "load/load.h"
#include "load/push.h"

namespace {

int64_t
norm_rotation(int64_t r)
{
    return ((r % 360) + 360) % 360;
}

struct page_walk {
    const doc& d;
    std::vector<pageent>& pages;
    std::vector<unsigned char>& visited;
    bool out_of_memory = false; // a list could not grow: the walk tells nothing
};

// Collects the object numbers of the /Kids array of a node region. Returns 1
// with kids filled, 0 when there is no usable array, -2 when it holds a
// direct dictionary, -1 when the list cannot grow.
int
read_kids(std::string_view s, int64_t from, size_t cap, std::vector<int64_t>& kids)
{
    int64_t end = ssize(s);
    int64_t p = -1;
    for (int64_t k = find_name(s, from, end, "Kids"); k >= 0;
         k = find_name(s, k + 1, end, "Kids")) {
        int64_t q = skip_ws(s, k + 5);
        if (q < end && byte_at(s, q) == '[') {
            p = q;
            break;
        }
    }
    if (p < 0) {
        return 0;
    }
    p = skip_ws(s, p + 1);
    while (p < end && byte_at(s, p) != ']') {
        unsigned char c = byte_at(s, p);
        if (c == '<' && p + 1 < end && byte_at(s, p + 1) == '<') {
            return -2;
        }
        if (!is_digit(c)) {
            p++;
            continue;
        }
        int64_t v = parse_int_at(s, p);
        if (v > 0 && kids.size() < cap && !push_quiet(kids, v)) {
            return -1;
        }
        p = skip_ws(s, p);
        if (p < end && is_digit(byte_at(s, p))) {
            (void)parse_int_at(s, p);
            p = skip_ws(s, p);
        }
        if (p < end && byte_at(s, p) == 'R') {
            p = skip_ws(s, p + 1);
        }
    }
    return kids.empty() ? 0 : 1;
}

int64_t resolve_pages(page_walk& w, int64_t node, int64_t rotate, int depth);

// Most kids read from the node e. A reference takes at least six bytes, so
// this only stops malformed arrays.
size_t
kids_cap(const objent& e)
{
    int64_t span = e.in_objstm()
                       ? e.body_len()
                       : (e.endobj_pos() > e.hdr_pos() ? e.endobj_pos() - e.hdr_pos() : 0);
    return static_cast<size_t>(span / 4 + 4096);
}

// The /Rotate of a node region when it reads as 0 or more, else inherited.
int64_t
node_rotation(const region& r, int64_t inherited)
{
    int64_t rk = find_name(r.s, r.from, ssize(r.s), "Rotate");
    if (rk >= 0) {
        int64_t p = rk + 7;
        int64_t v = parse_int_at(r.s, p);
        if (v >= 0) {
            return v;
        }
    }
    return inherited;
}

// Appends the pages under the kids of the /Pages node e, whose rotation is
// rotate. Returns 0, -1 for a kid that is missing or foreign or whose subtree
// fails, or for no memory, -2 for a direct dictionary in a /Kids below.
int64_t
walk_kids(page_walk& w, const objent& e, const std::vector<int64_t>& kids, int64_t rotate,
          int depth)
{
    int64_t n = norm_rotation(rotate);
    for (int64_t k : kids) {
        const objent* kid = find_obj(w.d, k);
        if (!kid) {
            return -1;
        }
        int kt = obj_type(w.d, *kid);
        if (kt == 1) {
            if (!push_quiet(w.pages, pageent{kid->num(), e.num(), n})) {
                w.out_of_memory = true;
                return -1;
            }
        } else if (kt == 2) {
            int64_t sub = resolve_pages(w, k, rotate, depth + 1);
            if (sub == -2) {
                return -2;
            }
            if (sub < 0) {
                return -1;
            }
        } else {
            return -1;
        }
    }
    return 0;
}

// Visits node and appends its pages. Returns the page count after the visit
// (1 for a node that is a page itself), 0 for a /Pages node without usable
// /Kids, -1 for a missing or foreign object, a node met twice, a tree deeper
// than MAX_PAGE_DEPTH or no memory, -2 for a direct dictionary in /Kids.
int64_t
resolve_pages(page_walk& w, int64_t node, int64_t rotate, int depth)
{
    const doc& d = w.d;
    if (d.objects.empty()) {
        return -1;
    }
    const objent* e = find_obj(d, node);
    if (!e) {
        return -1;
    }
    int t = obj_type(d, *e);
    if (t == 1) {
        if (!push_quiet(w.pages, pageent{e->num(), -1, norm_rotation(rotate)})) {
            w.out_of_memory = true;
            return -1;
        }
        return 1;
    }
    if (t != 2 || depth >= MAX_PAGE_DEPTH) {
        return -1;
    }
    // One flag per table entry, which is one per object number.
    auto slot = static_cast<size_t>(e - d.objects.data());
    if (w.visited[slot]) {
        return -1;
    }
    w.visited[slot] = 1;
    region r = dict_region(d, *e);
    if (!r.ok) {
        return 0;
    }
    std::vector<int64_t> kids;
    int got = read_kids(r.s, r.from, kids_cap(*e), kids);
    w.out_of_memory = w.out_of_memory || got == -1;
    if (got <= 0) {
        return got;
    }
    int64_t walked = walk_kids(w, *e, kids, node_rotation(r, rotate), depth);
    return walked < 0 ? walked : static_cast<int64_t>(w.pages.size());
}

} // namespace

namespace {

// The pages of a catalog that names no page tree, or one that is not in
// the file: every /Type /Page object in table order, as readers that
// rebuild a damaged file show them. False only when the list cannot grow.
bool
loose_pages(doc& d)
{
    // Regions overlap only in hostile files; the budget bounds those.
    int64_t budget = dict_walk_budget(d.len);
    for (const objent& e : d.objects) {
        region r = dict_region(d, e);
        budget -= r.ok ? ssize(r.s) - r.from : 0;
        if (budget < 0) {
            break;
        }
        if (obj_type(d, e) == 1 && !push_quiet(d.pages, pageent{.num = e.num()})) {
            d.pages.clear();
            return false;
        }
    }
    d.pages_ok = d.pages.empty() ? 0 : 1;
    return true;
}

} // namespace

bool
load_pages(doc& d)
{
    d.pages_ok = 0;
    const objent* cat = find_obj(d, d.root_num);
    if (!cat) {
        return true;
    }
    int64_t start = -1;
    int t = obj_type(d, *cat);
    if (t == 1 || t == 2) {
        start = d.root_num;
    } else {
        std::string_view s;
        int64_t from = 0;
        if (cat->in_objstm()) {
            s = {cat->body(), static_cast<size_t>(cat->body_len())};
        } else {
            if (cat->dict_pos() < 0) {
                return true;
            }
            s = d.bytes().substr(0, static_cast<size_t>(object_end(d, *cat)));
            from = cat->dict_pos();
        }
        for (int64_t k = find_name(s, from, ssize(s), "Pages"); k >= 0;
             k = find_name(s, k + 1, ssize(s), "Pages")) {
            int64_t p = k + 6;
            int64_t v = parse_int_at(s, p);
            if (v > 0) {
                start = v;
                break;
            }
        }
    }
    if (start < 0 || !find_obj(d, start)) {
        return loose_pages(d);
    }
    std::vector<unsigned char> visited;
    if (!fill_quiet(visited, d.objects.size(), static_cast<unsigned char>(0))) {
        return false;
    }
    page_walk w{d, d.pages, visited};
    int64_t r = resolve_pages(w, start, 0, 0);
    if (w.out_of_memory) {
        d.pages.clear();
        return false;
    }
    d.pages_ok = r > 0 ? 1 : 0;
    return true;
}
