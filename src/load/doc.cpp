#include "load/decrypt.h"
#include "load/load.h"
#include "load/memo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads size bytes of fd into d.data in one block. Returns 0, or -1 with the
// error set when the block cannot be had or fewer bytes come.
int
read_sized(int fd, uint64_t size, const char* path, doc& d)
{
    d.data.reset(size <= SIZE_MAX / 2 ? static_cast<char*>(fv_malloc(size)) : nullptr);
    uint64_t got = 0;
    while (d.data && got < size) {
        ssize_t n = read(fd, d.data.get() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    if (!d.data || got < size) {
        d.data.reset();
        set_error("read error on %s", path);
        return -1;
    }
    d.len = static_cast<int64_t>(size);
    return 0;
}

// Reads fd to its end into d.data, in a block that doubles as it fills.
// Returns 0, or -1 with the error set when nothing comes, a read fails or
// the block cannot grow.
int
read_to_end(int fd, const char* path, doc& d)
{
    constexpr size_t FIRST_BLOCK = size_t{1} << 16;
    size_t cap = 0;
    size_t got = 0;
    for (;;) {
        if (got == cap) {
            size_t grown = cap ? cap * 2 : FIRST_BLOCK;
            void* p = cap <= SIZE_MAX / 2 && grown <= static_cast<size_t>(INT64_MAX)
                          ? fv_realloc(d.data.get(), grown)
                          : nullptr;
            if (!p) {
                break;
            }
            (void)d.data.release();
            d.data.reset(static_cast<char*>(p));
            cap = grown;
        }
        ssize_t n = read(fd, d.data.get() + got, cap - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            if (got == 0) {
                d.data.reset();
                set_error("empty input file: %s", path);
                return -1;
            }
            d.len = static_cast<int64_t>(got);
            return 0;
        }
        if (n < 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    d.data.reset();
    set_error("read error on %s", path);
    return -1;
}

// Modification time of st in nanoseconds.
int64_t
mtime_ns_of(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Reads the whole file into d.data; a regular file stays open in d.input.
// Returns 0, or -1 with the error set.
int
read_file(const char* path, doc& d)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot open %s", path);
        return -1;
    }
    // A pipe or device has no size: it is read to its end.
    struct stat st;
    bool stat_ok = fstat(fd, &st) == 0;
    int rc = -1;
    if (stat_ok && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        rc = read_to_end(fd, path, d);
    } else if (!stat_ok || st.st_size < 1) {
        set_error("empty input file: %s", path);
    } else {
        rc = read_sized(fd, static_cast<uint64_t>(st.st_size), path, d);
        if (rc == 0) {
            d.input.fd = fd;
            d.input.size = static_cast<int64_t>(st.st_size);
            d.input.mtime_ns = mtime_ns_of(st);
            return 0;
        }
    }
    close(fd);
    return rc;
}

// The region the catalog search looks for /Catalog in: a contained object's
// body (when longer than 7 bytes), or the file from dict_pos to "endobj".
region
catalog_region(const doc& d, const objent& e)
{
    if (e.in_objstm) {
        if (!e.body || e.body_len <= 7) {
            return {};
        }
        return {{e.body, static_cast<size_t>(e.body_len)}, 0, true};
    }
    if (e.dict_pos < 0) {
        return {};
    }
    return {d.bytes().substr(0, static_cast<size_t>(object_end(d, e))), e.dict_pos, true};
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
            return e.num;
        }
    }
    return 1;
}

} // namespace

input_file&
input_file::operator=(input_file&& o) noexcept
{
    if (this != &o) {
        if (fd >= 0) {
            close(fd);
        }
        fd = o.fd;
        size = o.size;
        mtime_ns = o.mtime_ns;
        o.fd = -1;
    }
    return *this;
}

input_file::~input_file()
{
    if (fd >= 0) {
        close(fd);
    }
}

bool
input_unchanged(const doc& d)
{
    struct stat st;
    return d.input.fd >= 0 && fstat(d.input.fd, &st) == 0 && st.st_size == d.input.size &&
           mtime_ns_of(st) == d.input.mtime_ns;
}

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
    select_objects(d);
    if (d.objects.empty()) {
        set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", path);
        return -1;
    }
    if (d.encrypted && allow_encrypted == ENCRYPTED_AS_IS) {
        d.info_num = find_obj(d, d.trailer_info) ? d.trailer_info : -1;
        return 0;
    }
    if (open_lost) {
        set_error("out of memory");
        return -1;
    }
    if (d.encrypted && !opened) {
        set_error("encrypted PDFs are not supported: %s", path);
        return -1;
    }
    if (opened && !build_crypt_order(d)) {
        set_error("out of memory");
        return -1;
    }
    d.root_num = choose_catalog(d);
    d.info_num = find_obj(d, d.trailer_info) ? d.trailer_info : -1;
    if (!load_pages(d)) {
        set_error("out of memory");
        return -1;
    }
    return 0;
}

const objent*
find_obj(const doc& d, int64_t num)
{
    if (!d.index.ok) {
        // No index could be had: the first entry with the number.
        for (const objent& e : d.objects) {
            if (e.num == num) {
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
    if (e.in_objstm) {
        if (!e.body) {
            return {};
        }
        return {{e.body, static_cast<size_t>(e.body_len)}, 0, true};
    }
    if (e.dict_pos < 0) {
        return {};
    }
    int64_t end = e.stream_kw > 0 ? e.stream_kw : object_end(d, e);
    return {d.bytes().substr(0, static_cast<size_t>(end)), e.dict_pos, true};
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
