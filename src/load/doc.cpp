#include "load/decrypt.h"
#include "load/load.h"
#include "load/memo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The region the catalog search looks for /Catalog in: a contained object's
// body (when longer than 7 bytes), or the file from dict_pos to "endobj".
region
catalog_region(const doc& d, const objent& e)
{
    if (e.in_objstm()) {
        if (!e.body() || e.body_len() <= 7) {
            return {};
        }
        return {{e.body(), static_cast<size_t>(e.body_len())}, 0, true};
    }
    if (e.dict_pos() < 0) {
        return {};
    }
    return {d.bytes().substr(0, static_cast<size_t>(object_end(d, e))), e.dict_pos(), true};
}

// Number of the catalog: the trailer's /Root when it is in the table, else
// the first object that mentions /Catalog, else 1.
int64_t
choose_catalog(const doc& d)
{
    if (d.trailer_root >= 0 && find_obj(d, d.trailer_root)) {
        return d.trailer_root;
    }
    name_memo catalog{"Catalog"};
    for (const objent& e : d.objects) {
        region r = catalog_region(d, e);
        if (r.ok && catalog.find(r.s, r.from, ssize(r.s)) >= 0) {
            return e.num();
        }
    }
    return 1;
}

} // namespace

void
read_version(doc& d)
{
    std::string_view s = d.bytes();
    for (int64_t j = 0; j < 1024 && j + 7 < d.len; j++) {
        if (std::memcmp(s.data() + j, "%PDF-", 5) != 0 || (j > 0 && is_alnum(byte_at(s, j - 1)))) {
            continue;
        }
        int64_t p = j + 5;
        size_t n = 0;
        auto take = [&](bool ok) {
            if (ok && p < d.len && n < sizeof d.version - 1) {
                d.version[n++] = s[static_cast<size_t>(p++)];
                return true;
            }
            return false;
        };
        take(p < d.len && is_digit(byte_at(s, p)));
        take(p < d.len && byte_at(s, p) == '.');
        while (take(p < d.len && is_digit(byte_at(s, p)))) {
        }
        d.version[n] = 0;
        return;
    }
}

namespace {

// The load's steps after the file's bytes are in d.
int
load_read_bytes(const char* path, doc& d, int allow_encrypted)
{
    read_trailers(d);
    read_version(d);
    scan_objects(d);
    fix_stream_extents(d);
    filter_objects(d);
    // The key is needed before the object streams are decoded. Objects lost
    // by then were lost for lack of memory, and may hold the key's values.
    bool opened = d.encrypted && allow_encrypted == ENCRYPTED_OPEN && open_doc_crypt(d);
    bool open_lost = d.encrypted && allow_encrypted == ENCRYPTED_OPEN && !opened && d.objects_lost;
    unpack_object_streams(d);
    drop_freed_objects(d);
    select_objects(d);
    if (check_input(d, path) != 0) {
        return -1;
    }
    if (d.objects.empty()) {
        set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", path);
        return -1;
    }
    if (d.encrypted && allow_encrypted == ENCRYPTED_AS_IS) {
        d.info_num = find_obj(d, d.trailer_info) ? d.trailer_info : -1;
        return 0;
    }
    if (open_lost) {
        d.memory_failed = true;
        set_error("out of memory");
        return -1;
    }
    if (d.encrypted && !opened) {
        set_error("encrypted PDFs are not supported: %s", path);
        return -1;
    }
    if (opened && !build_crypt_order(d)) {
        d.memory_failed = true;
        set_error("out of memory");
        return -1;
    }
    d.root_num = choose_catalog(d);
    d.info_num = find_obj(d, d.trailer_info) ? d.trailer_info : -1;
    if (!load_pages(d)) {
        d.memory_failed = true;
        set_error("out of memory");
        return -1;
    }
    return 0;
}

} // namespace

int
doc_load_ex(const char* path, doc& d, int allow_encrypted)
{
    d = doc{};
    if (!path) {
        set_error("NULL path argument");
        return -1;
    }
    if (read_file(path, d) != 0) {
        return -1;
    }
    return load_read_bytes(path, d, allow_encrypted);
}

int
doc_load_fd(int fd, const char* name, doc& d, int allow_encrypted)
{
    d = doc{};
    int own = fd >= 0 && lseek(fd, 0, SEEK_SET) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) {
        set_error("cannot open %s", name);
        return -1;
    }
    if (read_open_file(own, name, d) != 0) {
        return -1;
    }
    return load_read_bytes(name, d, allow_encrypted);
}

const objent*
find_obj(const doc& d, int64_t num)
{
    if (!d.index.ok) {
        // No index could be had: the first entry with the number.
        for (const objent& e : d.objects) {
            if (e.num() == num) {
                return &e;
            }
        }
        return nullptr;
    }
    int32_t i = d.index.get(num);
    return i < 0 ? nullptr : &d.objects[static_cast<size_t>(i)];
}

region
dict_region(const doc& d, const objent& e)
{
    if (e.in_objstm()) {
        if (!e.body()) {
            return {};
        }
        return {{e.body(), static_cast<size_t>(e.body_len())}, 0, true};
    }
    if (e.dict_pos() < 0) {
        return {};
    }
    int64_t end = e.stream_kw() > 0 ? e.stream_kw() : object_end(d, e);
    return {d.bytes().substr(0, static_cast<size_t>(end)), e.dict_pos(), true};
}

int
obj_type(const doc& d, const objent& e)
{
    region r = dict_region(d, e);
    if (!r.ok) {
        return 0;
    }
    std::string_view s = r.s;
    int64_t end = ssize(s);
    for (int64_t t = find_name_top(s, r.from, end); t >= 0; t = find_name_top(s, t + 1, end)) {
        int64_t p = skip_ws(s, t + 5);
        if (p + 1 >= end || byte_at(s, p) != '/' || p + 5 > end ||
            std::memcmp(s.data() + p + 1, "Page", 4) != 0) {
            continue;
        }
        int64_t q = p + 5;
        if (q >= end || !is_alnum(byte_at(s, q))) {
            return 1;
        }
        if (byte_at(s, q) == 's') {
            return q + 1 >= end || !is_alnum(byte_at(s, q + 1)) ? 2 : 0;
        }
        return 0;
    }
    return 0;
}
