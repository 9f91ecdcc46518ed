// The XMP report: the packet text of the metadata stream scanned for RDF
// containers and for elements holding plain text, and what the XMP tree of
// a packet that parses holds besides.
#include "xmp/xmp.h"

#include "frame/test_knobs.h"
#include "inflate/inflate.h"
#include "load/decrypt.h"
#include "syntax/syntax.h"
#include "xmp/xmp_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

constexpr const char* STD[] = {"dc:title",     "dc:creator",     "dc:description",
                               "dc:subject",   "xmp:CreateDate", "xmp:ModifyDate",
                               "pdf:Producer", "pdf:Keywords"};
constexpr const char* CONT[] = {"rdf:Alt", "rdf:Bag", "rdf:Seq"};

// How far back from a container's open tag its parent element is looked for.
constexpr int64_t PARENT_REACH = 1024;

// The bytes that end an element name.
constexpr bool
ends_name(unsigned char c)
{
    return is_xml_blank(c) || c == '/' || c == '>';
}

// Position of the first '<' at or after from in s, or the size of s.
int64_t
next_lt(std::string_view s, int64_t from)
{
    if (from >= ssize(s)) {
        return ssize(s);
    }
    const void* hit = std::memchr(s.data() + from, '<', static_cast<size_t>(ssize(s) - from));
    return hit ? static_cast<const char*>(hit) - s.data() : ssize(s);
}

// Position of the first occurrence of pat at or after from in s[0, to); -1.
int64_t
find_text(std::string_view s, int64_t from, int64_t to, std::string_view pat)
{
    if (from < 0) {
        from = 0;
    }
    if (to > ssize(s)) {
        to = ssize(s);
    }
    if (to - from < ssize(pat)) {
        return -1;
    }
    const void* hit =
        memmem(s.data() + from, static_cast<size_t>(to - from), pat.data(), pat.size());
    return hit ? static_cast<const char*>(hit) - s.data() : -1;
}

// Items of one container between its open tag at q and its close tag at e,
// recorded under the parent element's name.
void
collect_items(std::string_view text, int64_t q, int64_t e, const std::string& prefix,
              const std::string& local, propvec& list)
{
    for (int64_t r = q; r + 7 <= e;) {
        if (std::memcmp(text.data() + r, "<rdf:li", 7) != 0) {
            r++;
            continue;
        }
        int64_t g = find_text(text, r + 7, e, ">");
        if (g < 0 || g + 9 > e) {
            return;
        }
        int64_t h = find_text(text, g, e, "</rdf:li>");
        if (h < 0) {
            return;
        }
        std::string v =
            xml_decode(text.substr(static_cast<size_t>(g + 1), static_cast<size_t>(h - g - 1)));
        xmp_record(list, prefix, local, v, true);
        r = h + 9;
    }
}

// The name of the element around a container whose open tag is at q: the
// nearest '<' within reach before it, split into prefix and local name
// (both empty when there is none).
void
parent_name(std::string_view text, int64_t q, std::string& prefix, std::string& local)
{
    prefix.clear();
    local.clear();
    if (q <= 0) {
        return;
    }
    int64_t lt = -1;
    for (int64_t i = q - 1; i >= 0 && i >= q - PARENT_REACH; i--) {
        if (byte_at(text, i) == '<') {
            lt = i;
            break;
        }
    }
    if (lt < 0 || lt == q - 1) {
        return;
    }
    int64_t end = lt + 1;
    while (end < q && !ends_name(byte_at(text, end))) {
        end++;
    }
    if (end > lt + 1) {
        (void)xmp_split_name(text, end, lt + 1, prefix, local);
    }
}

// Records the items of every rdf:Alt, rdf:Bag and rdf:Seq under the name
// of the element around it, joined with commas; FVDBG2 traces each one.
void
container_pass(std::string_view text, propvec& list)
{
    bool trace = std::getenv("FVDBG2") != nullptr;
    std::string prefix;
    std::string local;
    for (const char* c : CONT) {
        std::string open = std::string("<").append(c).append(">");
        std::string close = std::string("</").append(c).append(">");
        for (int64_t p = 0;;) {
            int64_t q = find_text(text, p, ssize(text), open);
            if (q < 0) {
                break;
            }
            int64_t e = find_text(text, q + ssize(open), ssize(text), close);
            if (e < 0) {
                // No later open tag can find a close tag either.
                break;
            }
            parent_name(text, q, prefix, local);
            if (trace) {
                std::fprintf(stderr, "[mm] tag@%ld ns=%s local=%s bend=%ld\n", static_cast<long>(q),
                             prefix.c_str(), local.c_str(), static_cast<long>(e));
            }
            if (!prefix.empty()) {
                collect_items(text, q, e, prefix, local, list);
            }
            p = e + ssize(close);
        }
    }
}

// Every end tag "</name>" of a packet, by name: the positions of its '<' in
// increasing order. Names longer than any property name are left out.
class end_tag_index {
public:
    explicit end_tag_index(std::string_view text) : text_(text)
    {}

    // Position of the first "</name>" at or after from, or -1.
    int64_t
    find(std::string_view name, int64_t from)
    {
        if (!built_) {
            build();
        }
        auto it = tags_.find(name);
        if (it == tags_.end()) {
            return -1;
        }
        const std::vector<int64_t>& at = it->second;
        auto hit = std::lower_bound(at.begin(), at.end(), from);
        return hit == at.end() ? -1 : *hit;
    }

private:
    void
    build()
    {
        built_ = true;
        int64_t n = ssize(text_);
        int64_t gt = -1; // the first '>' at or after the current name start
        for (int64_t x = next_lt(text_, 0); x + 1 < n; x = next_lt(text_, x + 1)) {
            if (byte_at(text_, x + 1) != '/') {
                continue;
            }
            if (gt < x + 2) {
                gt = find_text(text_, x + 2, n, ">");
                if (gt < 0) {
                    return;
                }
            }
            int64_t len = gt - (x + 2);
            if (len > static_cast<int64_t>(XMP_PREFIX_MAX + 1 + XMP_LOCAL_MAX)) {
                continue;
            }
            tags_[text_.substr(static_cast<size_t>(x + 2), static_cast<size_t>(len))].push_back(x);
        }
    }

    std::string_view text_;
    bool built_ = false;
    std::unordered_map<std::string_view, std::vector<int64_t>> tags_;
};

// The forward searches of the simple-element pass, cached: the positions
// they start from only grow as the walk goes on, so a search is made again
// only once the walk has passed what it found.
struct forward_finds {
    std::string_view text;
    int64_t name_end = -1;
    int64_t gt = -2; // -1 once no '>' is left
    int64_t blank_from = -1;
    int64_t blank_end = -1;
    int64_t end_open_start = INT64_MAX;
    int64_t end_open = -1;

    // The first byte at or after from that ends an element name, or the
    // end of the text.
    int64_t
    name_end_from(int64_t from)
    {
        if (name_end < from) {
            name_end = from;
            while (name_end < ssize(text) && !ends_name(byte_at(text, name_end))) {
                name_end++;
            }
        }
        return name_end;
    }

    // The first '>' at or after from, or -1.
    int64_t
    gt_from(int64_t from)
    {
        if (gt != -1 && gt < from) {
            gt = find_text(text, from, ssize(text), ">");
        }
        return gt;
    }

    // The first "</" at or after from, or -1.
    int64_t
    end_open_from(int64_t from)
    {
        if (from < end_open_start || (end_open >= 0 && end_open < from)) {
            end_open_start = from;
            end_open = find_text(text, from, ssize(text), "</");
        }
        return end_open;
    }

    // The first byte at or after from that is not XML white space, or the
    // end of the text.
    int64_t
    past_blanks(int64_t from)
    {
        if (blank_from != from) {
            blank_from = from;
            blank_end = skip_xml_blanks(text, from, ssize(text));
        }
        return blank_end;
    }
};

// Position of the first "</tag>" at or after content, or -1. Text content
// mostly runs up to its own end tag, so the next end tag of any name is
// tried before the index.
int64_t
end_tag_from(std::string_view text, forward_finds& finds, end_tag_index& tags, std::string_view tag,
             int64_t content)
{
    int64_t h = finds.end_open_from(content);
    if (h < 0) {
        return -1; // no end tag of any name is left
    }
    int64_t gt = h + 2 + ssize(tag);
    if (gt < ssize(text) && byte_at(text, gt) == '>' &&
        text.substr(static_cast<size_t>(h + 2), tag.size()) == tag) {
        return h;
    }
    return tags.find(tag, content);
}

// Records every element whose content is text (not markup) up to its end
// tag; the first value of a key wins.
void
simple_pass(std::string_view text, propvec& list)
{
    int64_t n = ssize(text);
    end_tag_index tags(text);
    forward_finds finds{text};
    std::string prefix;
    std::string local;
    std::string tag;
    for (int64_t pos = next_lt(text, 0); pos + 2 < n; pos = next_lt(text, pos + 1)) {
        unsigned char c1 = byte_at(text, pos + 1);
        if (c1 == '/' || c1 == '?' || c1 == '!') {
            continue; // an end tag, a processing instruction, a comment
        }
        int64_t name_end = finds.name_end_from(pos + 1);
        if (name_end >= n || name_end == pos + 1 ||
            !xmp_split_name(text, name_end, pos + 1, prefix, local)) {
            continue;
        }
        int64_t gt = finds.gt_from(name_end);
        if (gt < 0) {
            continue;
        }
        int64_t content = gt + 1;
        int64_t k = finds.past_blanks(content);
        if (k < n && byte_at(text, k) == '<') {
            continue;
        }
        tag.assign(prefix).append(":").append(local);
        int64_t h = end_tag_from(text, finds, tags, tag, content);
        if (h < 0) {
            continue;
        }
        std::string v =
            xml_decode(text.substr(static_cast<size_t>(content), static_cast<size_t>(h - content)));
        xmp_record(list, prefix, local, v, false);
        pos = h; // the walk goes on after the end tag's '<'
    }
}

// The decoded packet of the n compressed bytes at src in a new block, its
// length in got; nullptr when it does not inflate or would pass what is left
// of the document's decode budget. Too small a block is the one failure a
// larger one cures: the one retry takes the decoder's largest block, cut to
// what n bytes can decode to and to what is left of the budget.
block_ptr
inflate_packet(const doc& d, const unsigned char* src, uint64_t n, uint64_t& got)
{
    uint64_t left =
        d.decode_spent < g_knobs.objstm_budget ? g_knobs.objstm_budget - d.decode_spent : 0;
    uint64_t size = (n + 64) * 16;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (size > INFLATE_MAX_OUT || size > left) {
            return nullptr; // more than the decoder accepts or the budget allows
        }
        block_ptr block(static_cast<char*>(fv_malloc(static_cast<size_t>(size))));
        if (!block) {
            return nullptr;
        }
        bool full = false;
        if (inflate_decompress_ex(src, n, reinterpret_cast<unsigned char*>(block.get()), size, &got,
                                  &full) == 0) {
            return block;
        }
        left -= full ? size : std::min(n, size);
        uint64_t next = std::min({INFLATE_MAX_OUT, inflate_max_output(n), left});
        if (!full || next <= size) {
            return nullptr;
        }
        size = next;
    }
    return nullptr;
}

// Records the top-level properties of the tree that the two passes missed:
// attribute form, a namespace bound to another prefix, an array whose tags
// carry attributes. Each goes under the usual prefix of its namespace (the
// prefix as written for a namespace without one), with the value the flat
// report gives it; a property the passes recorded under the prefix it was
// written with keeps their value.
void
add_tree_properties(const xmp_tree& t, propvec& list)
{
    std::string key;
    for (int32_t p = t.first; p >= 0; p = t.nodes[static_cast<size_t>(p)].next) {
        const xmp_node& n = t.nodes[static_cast<size_t>(p)];
        std::string_view prefix = xmp_usual_prefix(n.ns);
        prefix = prefix.empty() ? n.prefix : prefix;
        if (prefix.empty() || prefix.size() > XMP_PREFIX_MAX || n.local.size() > XMP_LOCAL_MAX) {
            continue;
        }
        key.assign(n.prefix).append(":").append(n.local);
        if (!n.prefix.empty() && list.by_key.find(key)) {
            continue;
        }
        xmp_record(list, prefix, n.local, xmp_flat_value(t, p), false);
    }
}

} // namespace

bool
xmp_read_packet(const doc& d, const objent& e, block_ptr& block, std::string_view& text)
{
    if (e.in_objstm() || !e.has_stream() || e.data_start() < 0 || e.data_end() < e.data_start()) {
        return false;
    }
    int64_t to = e.stream_kw() > 0 ? e.stream_kw() : d.len;
    bool flate = e.dict_pos() >= 0 && names_flate(d.bytes(), e.dict_pos(), to);
    int64_t stored = e.data_end() - e.data_start();
    if (stored > static_cast<int64_t>(XMP_PACKET_MAX)) {
        return false;
    }
    // Encrypted unless the document keeps its metadata in the clear.
    block_ptr clear;
    std::string_view data;
    if (doc_stream_data(d, e, stream_kind::metadata, clear, data) <= 0) {
        return false;
    }
    if (!flate) {
        block = std::move(clear);
        text = data;
        return true;
    }
    uint64_t got = 0;
    block =
        inflate_packet(d, reinterpret_cast<const unsigned char*>(data.data()), data.size(), got);
    if (!block) {
        return false;
    }
    text = {block.get(), static_cast<size_t>(got)};
    return true;
}

void
propvec_free(propvec& list)
{
    list.items.clear();
    list.items.shrink_to_fit();
    list.by_key.clear();
}

int
xmp_split_name(std::string_view name, int64_t end, int64_t start, std::string& prefix,
               std::string& local)
{
    if (end > ssize(name)) {
        end = ssize(name);
    }
    // No name past this length splits, whatever it holds: looking for its
    // colon would read each '<' of a long run of them to the end of the run.
    if (start < 0 || start >= end ||
        end - start > static_cast<int64_t>(XMP_PREFIX_MAX + 1 + XMP_LOCAL_MAX)) {
        return 0;
    }
    std::string_view n = name.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    size_t colon = n.find(':');
    std::string_view p;
    std::string_view l = n;
    if (colon != std::string_view::npos) {
        p = n.substr(0, colon);
        l = n.substr(colon + 1);
        if (p.empty() || p.size() > XMP_PREFIX_MAX) {
            return 0;
        }
    }
    if (l.empty() || l.size() > XMP_LOCAL_MAX) {
        return 0;
    }
    prefix.assign(p);
    local.assign(l);
    if (p.empty()) {
        return 1;
    }
    if (p == "rdf") {
        return l == "RDF" || l == "Alt" || l == "Bag" || l == "Seq" || l == "li" ? 0 : 1;
    }
    if (p == "x") {
        return l == "xmpmeta" || l == "adobe:xmp" ? 0 : 1;
    }
    return 1;
}

void
xmp_record(propvec& list, std::string_view prefix, std::string_view local, std::string_view value,
           bool append)
{
    if (value.empty()) {
        return;
    }
    std::string key;
    if (!prefix.empty()) {
        key.append(prefix).append(":");
    }
    key.append(local);
    if (const key_index::element* hit = list.by_key.find(key)) {
        if (append) {
            list.items[hit->second].value.append(",").append(value);
        }
        return;
    }
    list.items.push_back({key, std::string(value)});
    bool filed = false;
    try {
        filed = list.by_key.add(std::move(key), list.items.size() - 1);
    } catch (...) {
        list.items.pop_back(); // the list holds only filed entries
        throw;
    }
    if (!filed) {
        list.items.pop_back();
    }
}

void
xmp_scan(std::string_view text, propvec& list, bool with_tree)
{
    container_pass(text, list);
    simple_pass(text, list);
    if (!with_tree) {
        return;
    }
    xmp_tree t;
    std::string why;
    if (xmp_parse_tree(text, t, why)) {
        add_tree_properties(t, list);
    }
}

void
xmp_build_json(const propvec& list, buf& out)
{
    buf_str(out, "{");
    bool first = true;
    for (const char* k : STD) {
        if (!first) {
            buf_str(out, ",");
        }
        first = false;
        json_str_append(out, k);
        buf_str(out, ":");
        const key_index::element* hit = list.by_key.find(k);
        json_str_append(out,
                        hit ? std::string_view(list.items[hit->second].value) : std::string_view());
    }
    for (const xmp_prop& p : list.items) {
        bool standard = false;
        for (const char* k : STD) {
            standard = standard || p.key == k;
        }
        if (standard) {
            continue;
        }
        buf_str(out, ",");
        json_str_append(out, p.key);
        buf_str(out, ":");
        json_str_append(out, p.value);
    }
    buf_str(out, "}");
}

bool
build_xmp_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    propvec list;
    if (const objent* e = find_xmp_obj(d)) {
        block_ptr block;
        std::string_view text;
        if (!xmp_read_packet(d, *e, block, text)) {
            set_error("failed to decode the XMP stream");
            return false;
        }
        xmp_scan(text, list);
    }
    xmp_build_json(list, out);
    return true;
}
