#include "load/decrypt.h"

#include "load/push.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace {

// The last plain entry of number num that is not an object stream, or
// nullptr. Before the table is selected, the last one is the one that wins.
const objent*
last_plain(const doc& d, int64_t num)
{
    for (size_t i = d.objects.size(); i-- > 0;) {
        const objent& e = d.objects[i];
        if (e.num() == num && !e.in_objstm() && !is_objstm_container(e)) {
            return &e;
        }
    }
    return nullptr;
}

// The resolver of the /Encrypt dictionary's indirect values: the bytes after
// "num gen obj" of the last plain object of the number, up to its end.
bool
resolve_plain(void* ctx, int64_t num, int64_t /*gen*/, std::string_view* out)
{
    const doc& d = *static_cast<const doc*>(ctx);
    const objent* e = last_plain(d, num);
    if (e == nullptr) {
        return false;
    }
    std::string_view s = d.bytes().substr(0, static_cast<size_t>(object_end(d, *e)));
    int64_t v = skip_obj_header(s, e->hdr_pos());
    if (v < 0 || v >= ssize(s)) {
        return false;
    }
    *out = s.substr(static_cast<size_t>(v));
    return true;
}

// The /Encrypt dictionary of d, from its "<<": the direct value in the
// trailer, else the dictionary of the object d.encrypt_num; empty when
// neither is there.
std::string_view
encrypt_dict(const doc& d)
{
    std::string_view s = d.bytes();
    int64_t k = find_name(s, d.encrypt_trailer, d.len, "Encrypt");
    int64_t v = k < 0 ? -1 : skip_ws(s, k + 8);
    if (v >= 0 && v + 1 < d.len && byte_at(s, v) == '<' && byte_at(s, v + 1) == '<') {
        return s.substr(static_cast<size_t>(v));
    }
    const objent* e = d.encrypt_num > 0 ? last_plain(d, d.encrypt_num) : nullptr;
    if (e == nullptr || e->dict_pos() < 0) {
        return {};
    }
    int64_t end = e->stream_kw() > 0 ? e->stream_kw() : object_end(d, *e);
    if (e->dict_pos() >= end) {
        return {};
    }
    return s.substr(static_cast<size_t>(e->dict_pos()), static_cast<size_t>(end - e->dict_pos()));
}

// The plain object whose bytes, from its header to its "endobj" (else the
// end of the file), hold file offset off; nullptr when none does.
const objent*
object_at(const doc& d, int64_t off)
{
    auto after = std::upper_bound(
        d.crypt_order.begin(), d.crypt_order.end(), off,
        [&](int64_t o, int32_t i) { return o < d.objects[static_cast<size_t>(i)].hdr_pos(); });
    if (after == d.crypt_order.begin()) {
        return nullptr;
    }
    const objent& e = d.objects[static_cast<size_t>(*(after - 1))];
    return off < object_end(d, e) ? &e : nullptr;
}

// Whether the stream dictionary between from and to names its own /Crypt
// filter: 0 when it does not, 1 for the /Identity filter (named, or by
// default when /Name is absent), which leaves the data as they are stored,
// -1 for any other, which this reader does not undo.
int
own_crypt_filter(std::string_view s, int64_t from, int64_t to)
{
    if (find_name(s, from, to, "Crypt") < 0) {
        return 0;
    }
    int64_t k = find_name(s, from, to, "Name");
    if (k < 0) {
        return 1;
    }
    int64_t v = skip_ws(s, k + 5);
    return find_name(s, v, to, "Identity") == v ? 1 : -1;
}

} // namespace

bool
open_doc_crypt(doc& d)
{
    d.crypt = crypt_handler{};
    if (d.encrypt_trailer < 0 || d.encrypt_trailer >= d.len) {
        return false;
    }
    std::string_view dict = encrypt_dict(d);
    if (dict.empty()) {
        return false;
    }
    std::string id;
    if (!read_first_id(d.bytes().substr(static_cast<size_t>(d.encrypt_trailer)), id)) {
        id.clear();
    }
    encrypt_resolver res{resolve_plain, &d};
    return crypt_open_empty(dict, id, &res, d.crypt);
}

bool
build_crypt_order(doc& d)
{
    d.crypt_order.clear();
    if (!alloc_permitted()) {
        return false;
    }
    try {
        for (size_t i = 0; i < d.objects.size(); i++) {
            if (!d.objects[i].in_objstm() && d.objects[i].hdr_pos() >= 0) {
                d.crypt_order.push_back(static_cast<int32_t>(i));
            }
        }
        std::stable_sort(d.crypt_order.begin(), d.crypt_order.end(), [&](int32_t a, int32_t b) {
            return d.objects[static_cast<size_t>(a)].hdr_pos() <
                   d.objects[static_cast<size_t>(b)].hdr_pos();
        });
    } catch (const std::bad_alloc&) {
        d.crypt_order.clear();
        return false;
    }
    return true;
}

bool
doc_decrypt_string(const doc& d, const char* at, std::string& bytes)
{
    if (!d.crypt.open) {
        return true;
    }
    // Pointers into other blocks compare through std::less, which orders
    // every pointer.
    const char* file = d.bytes().data();
    std::less<const char*> before;
    if (before(at, file) || !before(at, file + d.len)) {
        return true;
    }
    const objent* e = object_at(d, at - file);
    if (e == nullptr || e->num() == d.encrypt_num) {
        return true;
    }
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    int64_t n = crypt_decrypt_string(d.crypt, e->num(), e->gen(), bytes, p);
    if (n < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(n));
    return true;
}

int
doc_stream_data(const doc& d, const objent& e, stream_kind kind, block_ptr& block,
                std::string_view& data)
{
    block.reset();
    if (e.in_objstm() || e.data_start() < 0 || e.data_end() < e.data_start() ||
        e.data_end() > d.len) {
        return 0;
    }
    std::string_view s = d.bytes();
    data = s.substr(static_cast<size_t>(e.data_start()),
                    static_cast<size_t>(e.data_end() - e.data_start()));
    if (!d.crypt.open) {
        return 1;
    }
    int own = e.dict_pos() < 0
                  ? 0
                  : own_crypt_filter(s, e.dict_pos(), e.stream_kw() > 0 ? e.stream_kw() : d.len);
    if (own != 0) {
        return own > 0 ? 1 : 0;
    }
    if (crypt_stream_exempt(d.crypt, kind)) {
        return 1;
    }
    block.reset(static_cast<char*>(fv_malloc(data.empty() ? 1 : data.size())));
    if (!block) {
        return -1;
    }
    auto* out = reinterpret_cast<unsigned char*>(block.get());
    int64_t n = crypt_decrypt_stream(d.crypt, e.num(), e.gen(), kind, data, out);
    if (n < 0) {
        block.reset();
        return 0;
    }
    data = {block.get(), static_cast<size_t>(n)};
    return 1;
}
