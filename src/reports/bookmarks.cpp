#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

#include <optional>
#include <string>

namespace {

// Runs of the walk over one children list, the first included: the list is
// stepped along again from its first child after that child's chain ended.
constexpr int CHILD_RUNS = 4096;

// What the walk knows of one table entry: its /Next and /First numbers, read
// once, and whether the item has been written.
struct item_memo {
    int64_t next;
    int64_t first;
    unsigned char read;
    unsigned char visited;
};

// One children list being written: its commas, the child the stepping has
// reached, the runs made, and the /Next of the parent to go on with after it.
struct child_list {
    list_comma comma;
    const objent* step;
    int runs;
    int64_t parent_next;
};

struct outline {
    const doc& d;
    dest_lookup dests;
    item_memo* memo; // one per table entry
    buf& out;

    // The memo of the entry, its /Next and /First read on first use (-1 for
    // an entry without a dictionary region).
    item_memo&
    memo_of(const objent& e)
    {
        item_memo& m = memo[&e - d.objects.data()];
        if (!m.read) {
            m.read = 1;
            region r = dict_region(d, e);
            m.next = r.ok ? key_ref(r.s, r.from, "Next") : -1;
            m.first = r.ok ? key_ref(r.s, r.from, "First") : -1;
        }
        return m;
    }

    // The entry of num, nullptr for none or a number not above 0.
    const objent*
    entry(int64_t num) const
    {
        return num > 0 ? find_obj(d, num) : nullptr;
    }

    // The page of the item's /Dest, else of its /A action; 0 for neither.
    int
    item_page(const region& r)
    {
        std::string_view s = r.s;
        int64_t end = ssize(s);
        int64_t dp = key_value_pos(s, r.from, "Dest");
        if (dp >= 0) {
            return dests.dest_page(s, end, dp);
        }
        int64_t at = skip_ws(s, r.from);
        int64_t a = dict_at(s, at) ? info_key_value(s, at, end, "A") : -1;
        return a < 0 ? 0 : dests.action_page(s, end, a);
    }

    // Writes {"title":...,"page":N of the item, without closing it.
    void
    write_item_head(const region& r, list_comma& comma)
    {
        std::string_view s = r.s;
        int64_t end = ssize(s);
        std::optional<std::string> title = doc_string(d, s, end, key_value_pos(s, r.from, "Title"));
        if (!title) {
            // Writers such as pdfTeX's hyperref give the title as an
            // indirect string object.
            int64_t n = key_ref(s, r.from, "Title");
            const objent* te = n > 0 ? find_obj(d, n) : nullptr;
            region v = te && !te->has_stream() ? object_value(d, *te) : region{};
            if (v.ok) {
                title = doc_string(d, v.s, ssize(v.s), skip_ws(v.s, v.from));
            }
        }
        int page = item_page(r);
        comma.put(out);
        buf_str(out, "{\"title\":");
        json_str_append(out, title ? decode_text_string(*title) : "");
        buf_fmt(out, ",\"page\":%d", page);
    }
};

// Writes the item and its following siblings, each with its children, depth
// first in the order of the /First and /Next chains, each item at most once.
// The walk keeps its own stack, so any nesting depth ends without recursion.
void
outline_walk(outline& o, const objent& item)
{
    std::vector<child_list> stack;
    const objent* at = &item; // the item the current run stands at
    list_comma top;
    list_comma* comma = &top;
    for (;;) {
        if (!at) {
            if (stack.empty()) {
                return;
            }
            // The run ended: step along the children list from the child
            // reached so far, then close the list and go on after its parent.
            child_list& c = stack.back();
            if (c.runs < CHILD_RUNS) {
                const objent* n = o.entry(o.memo_of(*c.step).next);
                if (n) {
                    c.step = n;
                    c.runs++;
                    at = n;
                    continue;
                }
            }
            buf_str(o.out, "]}");
            at = o.entry(c.parent_next);
            stack.pop_back();
            comma = stack.empty() ? &top : &stack.back().comma;
            continue;
        }
        region r = dict_region(o.d, *at);
        item_memo& m = o.memo_of(*at);
        if (!r.ok || m.visited) {
            at = nullptr;
            continue;
        }
        m.visited = 1;
        o.write_item_head(r, *comma);
        if (m.first > 0) {
            buf_str(o.out, ",\"children\":[");
            if (const objent* child = o.entry(m.first)) {
                stack.push_back(child_list{{}, child, 1, m.next});
                comma = &stack.back().comma;
                at = child;
                continue;
            }
            buf_str(o.out, "]");
        }
        buf_str(o.out, "}");
        at = o.entry(m.next);
    }
}

// Appends the items of the catalog's outline tree. False with "out of
// memory" when the visited flags cannot be had.
bool
write_bookmarks(const doc& d, buf& out)
{
    const objent* root = d.root_num >= 0 ? find_obj(d, d.root_num) : nullptr;
    region rr = root ? dict_region(d, *root) : region{};
    int64_t n = rr.ok ? key_ref(rr.s, rr.from, "Outlines") : -1;
    const objent* outlines = n > 0 ? find_obj(d, n) : nullptr;
    region orr = outlines ? dict_region(d, *outlines) : region{};
    if (rr.ok && n < 0) {
        // The outline dictionary written inline in the catalog.
        int64_t p = key_value_pos(rr.s, rr.from, "Outlines");
        if (p >= 0 && dict_at(rr.s, p)) {
            orr = {rr.s.substr(0, static_cast<size_t>(dict_end(rr.s, p))), p, true};
        }
    }
    int64_t f = orr.ok ? key_ref(orr.s, orr.from, "First") : -1;
    const objent* first = f > 0 ? find_obj(d, f) : nullptr;
    if (first) {
        // The visited flags and the memo of every table entry; without them
        // the walk could not be kept from looping.
        size_t count = d.objects.size();
        auto* memo = static_cast<item_memo*>(fv_malloc(count * sizeof(item_memo)));
        if (!memo) {
            set_error("out of memory");
            return false;
        }
        std::unique_ptr<item_memo, free_deleter> hold(memo);
        for (size_t i = 0; i < count; i++) {
            memo[i] = item_memo{-1, -1, 0, 0};
        }
        outline o{d, dest_lookup{d, page_lookup{d, {}, false}, {}, {}, {}}, memo, out};
        outline_walk(o, *first);
    }
    return true;
}

} // namespace

// folvex_bookmarks: the outline tree of path. False with the loader's
// message, or "out of memory" when the visited flags cannot be had.
bool
build_bookmarks_report(const char* path, buf& out)
{
    return build_list_report(path, out, write_bookmarks);
}
