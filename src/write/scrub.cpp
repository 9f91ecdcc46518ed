// The scrub: a rewrite that keeps only the objects the catalog reaches, with
// every entry that records who made the file, with what and when cut out.
#include "info/info.h"
#include "syntax/syntax.h"
#include "write/write.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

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
cut_text(const value_span& v, const std::vector<trace_cut>& cuts)
{
    std::string out;
    int64_t at = v.from;
    for (const auto& [from, to, kind, top] : cuts) {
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
read_stream_type(trace_walk& w, const value_span& v)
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
is_left_out(const objent& e, const trace_walk& w)
{
    if (!e.has_stream() || e.in_objstm()) {
        return false;
    }
    return w.type == "Metadata" || w.type == "XRef" || w.type == "ObjStm" || w.subtype == "XML" ||
           is_objstm_container(e);
}

// Takes out of refs, the references of the stream e's value v, the object
// its /Length names when the writers write that /Length as the data's own
// length (length_ref_holds; nums null: always), which leaves it unused.
void
drop_replaced_length(const doc& d, const objent& e, const value_span& v,
                     const std::vector<int64_t>* nums, std::vector<int64_t>& refs)
{
    if (!e.has_stream() || e.in_objstm()) {
        return;
    }
    length_entry len = find_length_entry(v.s, v.from);
    int64_t data_len = e.data_end() - e.data_start();
    if (len.ref <= 0 || (nums && length_ref_holds(d, *nums, len.ref, data_len))) {
        return;
    }
    if (auto at = std::find(refs.begin(), refs.end(), len.ref); at != refs.end()) {
        refs.erase(at);
    }
}

// Walks the value of the object at table position p into w and records in
// f whether it is kept and its new text; info is the Info dictionary
// (find_info_dict), which loses its eight entries and its text entries; the
// trailer's Info of another kind loses the eight. False when the walks have used up
// budget, or with "dictionaries nested too deep to scrub %s" set when a
// value nests past the depth the walk reads keys at.
bool
scrub_object(const doc& d, size_t p, trace_walk& w, int64_t& budget, object_filter& f,
             const char* source, const objent* info, const std::vector<int64_t>* nums)
{
    const objent& e = d.objects[p];
    value_span v = value_of(d, e);
    if (v.from < 0) {
        w.refs.clear();
        f.keep[p] = 1;
        return true;
    }
    info_entries own = &e == info              ? info_entries::text
                       : e.num() == d.info_num ? info_entries::eight
                                               : info_entries::none;
    walk_traces(w, v.s, v.from, own, &d);
    budget -= w.passes * (ssize(v.s) - v.from);
    if (budget < 0) {
        return false;
    }
    if (w.too_deep) {
        set_error("dictionaries nested too deep to scrub %s", source);
        return false;
    }
    if (w.fast && e.has_stream()) {
        read_stream_type(w, v);
    }
    if (is_left_out(e, w)) {
        w.refs.clear();
        return true;
    }
    drop_replaced_length(d, e, v, nums, w.refs);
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
} // namespace

bool
build_scrub_filter(const doc& d, const char* source, object_filter& f)
{
    size_t n = d.objects.size();
    f.keep.assign(n, 0);
    f.text_of.assign(n, -1);
    std::vector<unsigned char> reached;
    int64_t budget = dict_walk_budget(d.len);
    trace_walk w;
    bool deep = false;
    // The Info dictionary loses its entries where the catalog reaches it.
    const objent* info = find_info_dict(d);
    std::vector<int64_t> header_nums;
    const std::vector<int64_t>* nums = fill_header_numbers(d, header_nums) ? &header_nums : nullptr;
    bool whole =
        reach_from_roots(d, {d.root_num}, reached, [&](size_t p, std::vector<int64_t>& refs) {
            if (!scrub_object(d, p, w, budget, f, source, info, nums)) {
                deep = budget >= 0;
                return false;
            }
            refs.swap(w.refs);
            return true;
        });
    if (!whole && !deep) {
        set_error("object regions overlap too much to scrub %s", source);
    }
    return whole;
}

bool
scrub_file(const char* in_path, const char* out_path, output_check check)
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
    return doc_write(d, out_path,
                     {.info = info_mode::remove,
                      .source = in_path,
                      .filter = &f,
                      .check = check,
                      .fresh_id = true});
}
