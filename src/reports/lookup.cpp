#include "info/info.h"
#include "reports/reports.h"
#include "syntax/syntax.h"

#include <climits>

void
list_comma::put(buf& out)
{
    if (!first) {
        buf_str(out, ",");
    }
    first = false;
}

bool
build_list_report(const char* path, buf& out, bool (*write_items)(const doc& d, buf& out))
{
    doc d;
    if (doc_load_ex(path, d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    buf_str(out, "[");
    if (!write_items(d, out)) {
        return false;
    }
    buf_str(out, "]");
    return true;
}

int64_t
key_value_pos(std::string_view s, int64_t from, std::string_view key)
{
    int64_t end = ssize(s);
    int64_t k = find_name(s, from, end, key);
    if (k < 0) {
        return -1;
    }
    int64_t p = skip_ws(s, k + 1 + ssize(key));
    return p < end ? p : -1;
}

int64_t
key_ref(std::string_view s, int64_t from, std::string_view key)
{
    int64_t p = key_value_pos(s, from, key);
    if (p < 0 || !is_digit(byte_at(s, p))) {
        return -1;
    }
    return parse_ref_at(s, p);
}

region
object_value(const doc& d, const objent& e)
{
    if (e.in_objstm()) {
        if (!e.body() || e.body_len() <= 0) {
            return {};
        }
        return {{e.body(), static_cast<size_t>(e.body_len())}, 0, true};
    }
    if (e.hdr_pos() < 0 || e.hdr_pos() >= d.len) {
        return {};
    }
    std::string_view s = d.bytes().substr(0, static_cast<size_t>(object_end(d, e)));
    int64_t p = skip_obj_header(s, e.hdr_pos());
    if (p < 0) {
        return {};
    }
    return {s, p, true};
}

int64_t
stream_data_size(const objent& e)
{
    return e.data_start() >= 0 && e.data_end() >= e.data_start() ? e.data_end() - e.data_start()
                                                                 : 0;
}

int64_t
sat_add(int64_t a, int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

namespace {

// The home slot of n in the reference set's table.
int
ref_slot(int64_t n)
{
    return static_cast<int>((static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ULL) >> 52);
}

} // namespace

bool
ref_set::add(int64_t n)
{
    if (count >= REF_SET_CAP) {
        return false;
    }
    int i = ref_slot(n);
    while (slots[i] != 0) {
        if (slots[i] == n) {
            return false;
        }
        i = (i + 1) & (SLOTS - 1);
    }
    slots[i] = n;
    nums[count] = n;
    where[count] = static_cast<int16_t>(i);
    count++;
    return true;
}

bool
ref_set::has(int64_t n) const
{
    for (int i = ref_slot(n); slots[i] != 0; i = (i + 1) & (SLOTS - 1)) {
        if (slots[i] == n) {
            return true;
        }
    }
    return false;
}

void
ref_set::clear()
{
    for (int32_t i = 0; i < count; i++) {
        slots[where[i]] = 0;
    }
    count = 0;
}

void
collect_resource_refs(std::string_view s, int64_t end, int64_t start, ref_set& set)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    s = s.substr(0, static_cast<size_t>(end < 0 ? 0 : end));
    for (int64_t p = start < 0 ? 0 : start; p < end && set.count < REF_SET_CAP; p++) {
        if (byte_at(s, p) != '/') {
            continue;
        }
        int64_t q = skip_name(s, p);
        if (q >= end) {
            return;
        }
        // Only a reference standing right after the name counts; the walk
        // then goes on after the name, over the reference's own bytes.
        int64_t v = skip_ws(s, q);
        if (v < end && is_digit(byte_at(s, v))) {
            int64_t n = parse_ref_at(s, v);
            if (n > 0) {
                (void)set.add(n);
            }
        }
        p = q - 1;
    }
}

int
page_lookup::position(int64_t num)
{
    if (!built) {
        built = true;
        pos.assign(d.objects.size(), 0);
        for (size_t k = 0; k < d.pages.size() && k < INT_MAX; k++) {
            const objent* e = find_obj(d, d.pages[k].num);
            if (e && pos[static_cast<size_t>(e - d.objects.data())] == 0) {
                pos[static_cast<size_t>(e - d.objects.data())] = static_cast<int32_t>(k + 1);
            }
        }
    }
    const objent* e = num > 0 ? find_obj(d, num) : nullptr;
    return e ? pos[static_cast<size_t>(e - d.objects.data())] : 0;
}

bool
dict_at(std::string_view s, int64_t p)
{
    return p >= 0 && p + 1 < ssize(s) && byte_at(s, p) == '<' && byte_at(s, p + 1) == '<';
}

int64_t
dict_end(std::string_view s, int64_t p)
{
    int64_t c = find_dict_close(s, p, ssize(s));
    return c < 0 ? ssize(s) : c + 2;
}

int64_t
step_value(std::string_view s, int64_t p)
{
    unsigned char c = byte_at(s, p);
    if (c == '[') {
        return p + 1;
    }
    if (c == '%') {
        return skip_text(s, p);
    }
    int64_t q = skip_value(s, p);
    if (q > p) {
        return q;
    }
    return c == '(' || c == '<' ? ssize(s) : p + 1;
}

region
resolve_value(const doc& d, std::string_view s, int64_t p)
{
    if (p < 0 || p >= ssize(s)) {
        return {};
    }
    if (!is_digit(byte_at(s, p))) {
        return {s, p, true};
    }
    int64_t n = parse_ref_at(s, p);
    const objent* e = n > 0 ? find_obj(d, n) : nullptr;
    return e && !e->has_stream() ? value_of(d, e) : region{};
}

region
value_of(const doc& d, const objent* e)
{
    region v = e ? object_value(d, *e) : region{};
    if (!v.ok) {
        return {};
    }
    v.from = skip_ws(v.s, v.from);
    v.ok = v.from < ssize(v.s);
    return v;
}

region
node_array(const doc& d, std::string_view s, int64_t pos, const char* key)
{
    int64_t v = info_key_value(s, pos, ssize(s), key);
    if (v < 0) {
        return {};
    }
    region a = resolve_value(d, s, v);
    if (!a.ok || byte_at(a.s, a.from) != '[') {
        return {};
    }
    return a;
}

std::vector<int64_t>
kid_numbers(const region& a)
{
    std::string_view s = a.s;
    int64_t end = ssize(s);
    std::vector<int64_t> kids;
    for (int64_t p = skip_ws(s, a.from + 1); p < end && byte_at(s, p) != ']'; p = skip_ws(s, p)) {
        int64_t n = is_digit(byte_at(s, p)) ? parse_ref_at(s, p) : -1;
        if (n > 0) {
            kids.push_back(n);
            p = read_ref(s, p, ref_form::loose).end;
        } else {
            p = step_value(s, p);
        }
    }
    return kids;
}
