// Document loading: reads a file and builds the object table, the contents
// of object streams and the page list, without trusting the xref.
#pragma once

#include "frame/frame.h"
#include "load/numindex.h"
#include "load/objent.h"
#include "syntax/syntax.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Object numbers above this are never kept.
constexpr int64_t MAX_OBJ_NUM = 8388607;

// One page: its object, the /Pages node that listed it (-1 when the walk
// started at the page itself) and the rotation inherited from above.
struct pageent {
    int64_t num = 0;
    int64_t parent = -1;
    int64_t rotate = 0;
};

struct free_deleter {
    void
    operator()(void* p) const
    {
        std::free(p);
    }
};
using block_ptr = std::unique_ptr<char[], free_deleter>;

// Decoded object-stream blocks go back to a pool kept for the next loads
// when they are freed (see objstm.cpp).
void objstm_block_free(void* p) noexcept;
struct objstm_deleter {
    void
    operator()(void* p) const noexcept
    {
        objstm_block_free(p);
    }
};
using objstm_block = std::unique_ptr<char[], objstm_deleter>;
// Frees the blocks the pool keeps.
void objstm_pool_release() noexcept;
// The bytes of the blocks the pool keeps.
[[nodiscard]] size_t objstm_pool_bytes() noexcept;

// The bytes of a loaded file: a block of their own, or a read-only mapping of
// the file guarded against the file shrinking under it. get() is nullptr
// while it holds nothing.
class input_bytes {
public:
    input_bytes() = default;
    explicit input_bytes(block_ptr block) : ptr_(block.get()), block_(std::move(block))
    {}
    // Takes a mapping of len bytes made in a guard slot.
    input_bytes(const char* mapping, size_t len);
    input_bytes(const input_bytes&) = delete;
    input_bytes& operator=(const input_bytes&) = delete;
    input_bytes(input_bytes&& o) noexcept
        : ptr_(o.ptr_), map_len_(o.map_len_), sparse_(o.sparse_), block_(std::move(o.block_))
    {
        o.ptr_ = nullptr;
        o.map_len_ = 0;
        o.sparse_ = false;
    }
    input_bytes& operator=(input_bytes&& o) noexcept;
    ~input_bytes()
    {
        reset();
    }

    [[nodiscard]] const char*
    get() const
    {
        return ptr_;
    }
    explicit operator bool() const
    {
        return ptr_ != nullptr;
    }
    // True when the bytes are a mapping of the file.
    [[nodiscard]] bool
    mapped() const
    {
        return map_len_ > 0;
    }
    // Releases the block or the mapping; a mapping found cut on its way out
    // is remembered for input_cut_path.
    void reset();
    // Says that only a few pages of the mapping are read (a reader that
    // follows the cross-reference offsets), so that releasing it starts no
    // threads.
    void
    mark_sparse()
    {
        sparse_ = true;
    }

private:
    const char* ptr_ = nullptr;
    size_t map_len_ = 0; // 0 for a block
    bool sparse_ = false;
    block_ptr block_;
};

// The input of a document loaded from a regular file, kept open so that a
// writer can copy unchanged ranges from it; fd is -1 for a pipe or device.
// size and mtime_ns are what fstat gave when the file was read.
struct input_file {
    int fd = -1;
    int64_t size = 0;
    int64_t mtime_ns = 0;

    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    input_file(input_file&& o) noexcept : fd(o.fd), size(o.size), mtime_ns(o.mtime_ns)
    {
        o.fd = -1;
    }
    input_file& operator=(input_file&& o) noexcept;
    ~input_file();
};

// How one class of data is encrypted.
enum class crypt_method : unsigned char {
    identity, // stored as it is
    rc4,      // RC4 with the object key
    aes_128,  // AES-128-CBC with the object key, IV first, padded
    aes_256,  // AES-256-CBC with the file key, IV first, padded
};

// An opened handler. Plain data: copy it freely.
struct crypt_handler {
    bool open = false;
    int v = 0;
    int r = 0;
    unsigned char key[32] = {};
    size_t key_len = 0;
    crypt_method strings = crypt_method::identity;  // /StrF
    crypt_method streams = crypt_method::identity;  // /StmF
    crypt_method embedded = crypt_method::identity; // /EFF
    bool encrypt_metadata = true;
};

// The loaded document. It owns everything it points to; resetting it to
// doc{} releases it all.
struct doc {
    input_bytes data; // the whole file
    input_file input;
    int64_t len = 0;
    int64_t trailer_root = -1;
    int64_t trailer_info = -1;
    // A trailer dictionary or cross-reference stream dictionary was read.
    bool trailer_found = false;
    // The objects the newest cross-reference section read marks deleted, as
    // (number, next generation) ascending, and where that section starts
    // ("xref", or the stream's header): a definition of such a number with a
    // lower generation whose header comes before the section is no object of
    // the newest revision.
    std::vector<std::pair<int64_t, int64_t>> freed;
    int64_t freed_at = -1;
    // The section read into freed is a cross-reference stream, which lists
    // the objects of object streams too.
    bool freed_by_stream = false;
    // Where every header of the scan starts, ascending, those the filter
    // dropped too (inside another stream's data, or a stream's without
    // "endobj"): a copied body ends before the next one. Empty after a load
    // only when its memory could not be had (every loaded table has a plain
    // object).
    std::vector<int64_t> headers;
    char version[16] = {};
    int encrypted = 0;
    int64_t encrypt_num = -1;
    // The "<<" of the trailer or cross-reference stream dictionary that named
    // /Encrypt first: its /ID keys the file, and it holds a direct /Encrypt.
    int64_t encrypt_trailer = -1;
    // The "<<" of the trailer or cross-reference stream dictionary whose /ID
    // a writer keeps: of those that have the key, the one whose /Root wins.
    int64_t id_trailer = -1;
    // The file key opened with the empty password; not open when the file is
    // not encrypted or was loaded without decryption.
    crypt_handler crypt;
    // Table positions of the plain objects in ascending hdr_pos, for finding
    // the object a string lies in; filled only when crypt is open.
    std::vector<int32_t> crypt_order;
    std::vector<objent> objects;
    // Whole values of the entries whose values do not fit them.
    far_table far;
    std::vector<objstm_block> arena; // decoded object streams
    std::vector<pageent> pages;
    int64_t root_num = -1;
    int64_t info_num = -1;
    int64_t max_num = 0;
    int pages_ok = 0;
    // Table position of each object number; not ok when it could not be had.
    num_index index;
    // Decoded object-stream bytes charged against the budget so far.
    uint64_t decode_spent = 0;
    // Some objects are missing from the table for lack of memory or of
    // decode budget: the table no longer stands for the whole file.
    bool objects_lost = false;
    // The load failed because memory ran out: the file's block could not be
    // had (its error reads "read error on"), or a table the load needs.
    bool memory_failed = false;

    [[nodiscard]] std::string_view
    bytes() const
    {
        return {data.get(), static_cast<size_t>(len)};
    }
};

// Deepest /Pages nesting the page walk follows; a deeper tree fails the walk.
constexpr int MAX_PAGE_DEPTH = 1024;

// What doc_load_ex does with an encrypted file: refuse it (the writers),
// load it without decryption and without its pages (the security report),
// or open it with the empty password and refuse it when that fails.
constexpr int ENCRYPTED_REFUSE = 0;
constexpr int ENCRYPTED_AS_IS = 1;
constexpr int ENCRYPTED_OPEN = 2;

// Loads path into d (cleared first); allow_encrypted is one of the values
// above. Returns 0, or -1 with the error set; d releases what it holds when
// it goes out of scope either way.
[[nodiscard]] int doc_load_ex(const char* path, doc& d, int allow_encrypted);

// doc_load_ex for the file open on fd, read from its start (the offset fd
// shares with its duplicates moves); name stands for its path in error
// texts. fd stays open for the caller.
[[nodiscard]] int doc_load_fd(int fd, const char* name, doc& d, int allow_encrypted);

// True when d was read from a regular file that fstat still gives with the
// size and modification time it had when it was read.
[[nodiscard]] bool input_unchanged(const doc& d);

// False when d's mapping was cut (its file shrank under it) or its regular
// input file no longer has the size and time stamp it was read with.
[[nodiscard]] bool input_intact(const doc& d);

// Reads path into d.data, mapping a regular file of at least g_knobs.map_min_size
// bytes unless FOLVEX_MMAP is "0" or the mapping cannot be had; a regular
// file stays open in d.input. Returns 0, or -1 with the error set.
[[nodiscard]] int read_file(const char* path, doc& d);

// read_file for a file already open on fd, which d then owns (it is
// closed when the read fails); path names it in error texts.
[[nodiscard]] int read_open_file(int fd, const char* path, doc& d);

// 0 when d's bytes were read into memory or input_intact(d); else -1 with
// the error set to name path as changed.
[[nodiscard]] int check_input(doc& d, const char* path);

// Forgets the cut mappings seen so far.
void input_cut_clear();
// The path of a mapping cut since the last input_cut_clear, or nullptr.
[[nodiscard]] const char* input_cut_path();

// The entry of object number num, or nullptr.
[[nodiscard]] const objent* find_obj(const doc& d, int64_t num);

// Where a plain object's bytes end: its "endobj", else the end of the file.
[[nodiscard]] inline int64_t
object_end(const doc& d, const objent& e)
{
    int64_t end = e.endobj_pos();
    return end > 0 && end <= d.len ? end : d.len;
}

// Where the bytes a writer copies of the plain object e end: object_end, or
// the next header the scan found after e's own when that comes first (a
// damaged object whose "endobj" is missing would otherwise carry the next
// object's header with it).
[[nodiscard]] int64_t copy_end(const doc& d, const objent& e);
// True when a header the scan found starts in [from, to). Copied bytes that
// hold one (in a string or a comment of a value, or in a stream's
// dictionary) are to be defused: whether such a header makes an object, and
// whether that object or the one written under its number wins in the new
// file, depends on the bytes around it, which a writer changes.
[[nodiscard]] bool holds_header(const doc& d, int64_t from, int64_t to);

// The /Length entry a stream's length is read from, in the dictionary text
// s[from, size): the first /Length key whose value is a number that is not
// negative, a reference "N G R" or an array holding such a number (its last
// one counts). value is -1 when no key gives one.
struct length_entry {
    int64_t value = -1;     // first byte of the value
    int64_t value_end = -1; // one past the number, the 'R' or the ']'
    int64_t length = -1;    // a direct length; -1 for a reference
    int64_t ref = -1;       // the object a reference names
};
[[nodiscard]] length_entry find_length_entry(std::string_view s, int64_t from);

// Bytes that dictionary walks over a document of len bytes may cover in all:
// a few passes over the file, so that many dictionaries running to one far
// "endobj" cost a few passes instead of one each.
[[nodiscard]] constexpr int64_t
dict_walk_budget(int64_t len)
{
    return 16 * len + (int64_t{64} << 20);
}

// The walk of reach_from_roots over the n entries of a table by their
// positions: visit(p, refs) appends the positions entry p references (n or
// above for a number not in the table).
template <class Visit>
bool
reach_positions(size_t n, std::span<const size_t> roots, std::vector<unsigned char>& reached,
                Visit&& visit)
{
    reached.assign(n, 0);
    std::vector<size_t> todo;
    std::vector<size_t> refs;
    auto reach = [&](size_t p) {
        if (p < n && !reached[p]) {
            reached[p] = 1;
            todo.push_back(p);
        }
    };
    for (size_t p : roots) {
        reach(p);
    }
    while (!todo.empty()) {
        size_t p = todo.back();
        todo.pop_back();
        refs.clear();
        if (!visit(p, refs)) {
            return false;
        }
        for (size_t r : refs) {
            reach(r);
        }
    }
    return true;
}

// The table position of object number num: the table's size when no entry
// has the number.
[[nodiscard]] inline size_t
table_position(const doc& d, int64_t num)
{
    if (num > 0 && d.index.ok) {
        // find_obj's lookup, which holds the position itself.
        int32_t i = d.index.get(num);
        return i < 0 ? d.objects.size() : static_cast<size_t>(i);
    }
    const objent* e = num > 0 ? find_obj(d, num) : nullptr;
    return e ? static_cast<size_t>(e - d.objects.data()) : d.objects.size();
}

// The one walk from the roots: every table entry that the objects numbered
// in roots reach through references, each visited once, depth first.
// visit(p, refs) reads entry p (its table position) and appends to refs the
// numbers its value references, which are reached in turn (a number not in
// the table is passed over); the walk stops, false, when visit returns
// false. reached[p] is then 1 for every entry reached so far. What counts as
// a reference is the visitor's: the inventory takes every one, the scrub
// leaves out those inside the entries it removes.
template <class Visit>
bool
reach_from_roots(const doc& d, std::initializer_list<int64_t> roots,
                 std::vector<unsigned char>& reached, Visit&& visit)
{
    std::vector<size_t> starts;
    for (int64_t num : roots) {
        starts.push_back(table_position(d, num));
    }
    std::vector<int64_t> nums;
    return reach_positions(d.objects.size(), starts, reached,
                           [&](size_t p, std::vector<size_t>& refs) {
                               nums.clear();
                               if (!visit(p, nums)) {
                                   return false;
                               }
                               for (int64_t num : nums) {
                                   refs.push_back(table_position(d, num));
                               }
                               return true;
                           });
}

// The bytes an entry's keys are looked up in: s ends where the region ends,
// and the region starts at from (file offsets are kept for plain objects).
struct region {
    std::string_view s;
    int64_t from = 0;
    bool ok = false;
};
// The dictionary region: a contained object's body; for a plain object the
// file from dict_pos to "stream", else to "endobj", else to the end. Not ok
// for a contained object without a body or a plain one without dict_pos.
[[nodiscard]] region dict_region(const doc& d, const objent& e);
// The first entry, in table order, for whose dictionary region stop(e, r)
// returns true; nullptr when none does before the regions walked pass
// dict_walk_budget. Regions only overlap in hostile files (headers inside a
// dictionary that runs to one far "endobj"); the budget keeps such a file
// from costing a pass per object.
template <class F>
const objent*
find_dict_region(const doc& d, F&& stop)
{
    int64_t budget = dict_walk_budget(d.len);
    for (const objent& e : d.objects) {
        region r = dict_region(d, e);
        if (!r.ok) {
            continue;
        }
        budget -= ssize(r.s) - r.from;
        if (budget < 0) {
            return nullptr;
        }
        if (stop(e, r)) {
            return &e;
        }
    }
    return nullptr;
}

// 1 for /Type /Page, 2 for /Type /Pages, 0 otherwise.
[[nodiscard]] int obj_type(const doc& d, const objent& e);

// Load phases, exposed for tests.
void read_trailers(doc& d);
void read_version(doc& d);
void scan_objects(doc& d);
void fix_stream_extents(doc& d);
void filter_objects(doc& d);
void unpack_object_streams(doc& d);
void drop_freed_objects(doc& d);
void select_objects(doc& d);
[[nodiscard]] bool is_objstm_container(const objent& e);

// One object read where its header is, without a scan of the file: the
// "N G obj" whose first digit is at hdr into e, with its dictionary, stream
// keyword and, for a stream, its data extent as the load fixes it (d's
// table serves /Length references). False when no header is there, or the
// object has neither a closed stream nor an "endobj".
[[nodiscard]] bool read_object_at(doc& d, int64_t hdr, objent& e);
// The header scan's reading of that one object, stream extent not fixed.
[[nodiscard]] bool scan_object_header(doc& d, int64_t hdr, objent& e);
// Appends the objects of the object stream e to d's table, as the load
// does for each.
void unpack_object_stream(doc& d, const objent& e);
// Walks the page tree from the catalog. Returns false, the list empty, only
// when memory runs out: the visited flags or a list cannot be had.
[[nodiscard]] bool load_pages(doc& d);
