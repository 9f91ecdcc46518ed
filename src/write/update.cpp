// The incremental update: the input's bytes unchanged, then one section of
// the new and changed objects, a cross-reference section of the kind the
// file's last one is, chained to it by /Prev, and a trailer. Everything it
// relies on is found through the file's own cross-reference chain, as every
// other reader (signature validators included) will find it.
#include "frame/test_knobs.h"
#include "load/decrypt.h"
#include "load/xref_chain.h"
#include "write/encrypt_object.h"
#include "write/file_id.h"
#include "write/sink.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One object of the update: its number, generation and text from its
// header to its "endobj" line.
struct new_object {
    int64_t num = 0;
    int64_t gen = 0;
    std::string text;
};

// What the update writes, worked out before anything is written.
struct update_plan {
    std::vector<new_object> objects;
    int64_t size = 0; // the new /Size
    int64_t info_num = -1;
    int64_t info_gen = 0;
    // The new texts in clear, which the second /ID string hashes.
    std::string info_text;
    std::string packet;
    // The trailer's /Encrypt entry, "" for a file that is not encrypted.
    std::string encrypt_entry;
};

// Fails the update for a chain that cannot be relied on, naming the way
// that still works.
bool
chain_fault(const char* in_path, const std::string& why)
{
    set_error("cannot update incrementally (%s); rewrite the file with set, without "
              "--incremental: %s",
              why.c_str(), in_path);
    return false;
}

// True when the bytes from from on hold a "stream" keyword that no
// "endstream" follows. folvex finds objects by scanning the bytes and passes
// over a stream's data up to its "endstream": such data would take in an
// update appended after it, which the reports would then not see.
bool
ends_in_open_stream(std::string_view s, int64_t from)
{
    int64_t last = -1;
    for (int64_t p = find_kw(s, from, "stream"); p >= 0; p = find_kw(s, p + 6, "stream")) {
        last = p;
    }
    return last >= 0 && find_kw(s, last + 6, "endstream") < 0;
}

// The header line "N G obj".
std::string
object_head(int64_t num, int64_t gen)
{
    char head[48];
    std::snprintf(head, sizeof head, "%ld %ld obj\n", static_cast<long>(num),
                  static_cast<long>(gen));
    return head;
}

// The trailer keys every section of the update carries: /Size, /Root,
// /Info, /Encrypt, /ID (the entry id) and /Prev.
std::string
trailer_keys(const xref_chain& c, const update_plan& plan, std::string_view id)
{
    char text[160];
    std::snprintf(text, sizeof text, "/Size %ld/Root %ld %ld R", static_cast<long>(plan.size),
                  static_cast<long>(c.root.num), static_cast<long>(c.root.gen));
    std::string keys = text;
    if (plan.info_num > 0) {
        std::snprintf(text, sizeof text, "/Info %ld %ld R", static_cast<long>(plan.info_num),
                      static_cast<long>(plan.info_gen));
        keys += text;
    }
    keys += plan.encrypt_entry;
    keys += id;
    std::snprintf(text, sizeof text, "/Prev %ld", static_cast<long>(c.sections.front().pos));
    return keys + text;
}

// The runs of consecutive numbers among the objects (sorted by number), as
// pairs of first index and count.
std::vector<std::pair<size_t, size_t>>
number_runs(const std::vector<new_object>& objs)
{
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < objs.size(); i++) {
        if (runs.empty() || objs[i].num != objs[i - 1].num + 1) {
            runs.emplace_back(i, 0);
        }
        runs.back().second++;
    }
    return runs;
}

// Appends the objects of plan to out, which starts at base (the file's
// length); the offset of each.
std::vector<int64_t>
append_objects(std::string& out, int64_t base, const update_plan& plan)
{
    std::vector<int64_t> offs;
    for (const new_object& o : plan.objects) {
        offs.push_back(base + ssize(out));
        out += o.text;
    }
    return offs;
}

// Appends the objects at base (the file's length) to out, then a classic
// section and its trailer.
void
append_table_section(std::string& out, int64_t base, const xref_chain& c, update_plan& plan,
                     std::string_view id)
{
    std::vector<int64_t> offs = append_objects(out, base, plan);
    int64_t xref_at = base + ssize(out);
    out += "xref\n";
    char line[48];
    for (auto [first, count] : number_runs(plan.objects)) {
        std::snprintf(line, sizeof line, "%ld %ld\n", static_cast<long>(plan.objects[first].num),
                      static_cast<long>(count));
        out += line;
        for (size_t i = first; i < first + count; i++) {
            std::snprintf(line, sizeof line, "%010ld %05ld n \n", static_cast<long>(offs[i]),
                          static_cast<long>(plan.objects[i].gen));
            out += line;
        }
    }
    out += "trailer\n<<" + trailer_keys(c, plan, id) + ">>\nstartxref\n" + std::to_string(xref_at) +
           "\n%%EOF\n";
}

// Appends the objects at base to out, then a cross-reference stream
// numbered plan.size - 1 that lists them and itself.
void
append_stream_section(std::string& out, int64_t base, const xref_chain& c, update_plan& plan,
                      std::string_view id)
{
    std::vector<int64_t> offs = append_objects(out, base, plan);
    int64_t xref_at = base + ssize(out);
    plan.objects.push_back({.num = plan.size - 1, .gen = 0, .text = {}});
    offs.push_back(xref_at);
    int wide = 1;
    while (wide < 8 && (xref_at >> (8 * wide)) != 0) {
        wide++;
    }
    std::string rows;
    for (size_t i = 0; i < plan.objects.size(); i++) {
        rows += '\1';
        for (int k = wide - 1; k >= 0; k--) {
            rows += static_cast<char>((offs[i] >> (8 * k)) & 0xFF);
        }
        rows += static_cast<char>((plan.objects[i].gen >> 8) & 0xFF);
        rows += static_cast<char>(plan.objects[i].gen & 0xFF);
    }
    std::string index;
    for (auto [first, count] : number_runs(plan.objects)) {
        index += (index.empty() ? "" : " ") + std::to_string(plan.objects[first].num) + " " +
                 std::to_string(count);
    }
    out += object_head(plan.size - 1, 0) + "<</Type /XRef/W [1 " + std::to_string(wide) +
           " 2]/Index [" + index + "]" + trailer_keys(c, plan, id) + "/Length " +
           std::to_string(rows.size()) + ">>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
}

// Loads object num through the chain and checks that the reference naming
// it (generation gen) names that definition. nullptr with why set.
const objent*
load_named(doc& d, const xref_chain& c, int64_t num, int64_t gen, std::string& why)
{
    const objent* e = load_xref_object(d, c, num, why);
    if (e && (e->in_objstm() ? 0 : e->gen()) != gen) {
        why = "object " + std::to_string(num) + " has generation " +
              std::to_string(e->in_objstm() ? 0 : e->gen()) + ", not " + std::to_string(gen);
        return nullptr;
    }
    return e;
}

// Opens the encryption of d as the chain c names it: the /Encrypt
// dictionary of its newest trailer that has one (an object of the file's
// own, or direct), keyed with that trailer's first /ID string, with the
// empty password. False with the error set.
bool
open_chain_crypt(doc& d, const xref_chain& c, const char* in_path)
{
    d.encrypted = 1;
    d.encrypt_trailer = c.encrypt_dict;
    if (c.encrypt.num > 0) {
        std::string why;
        const objent* e = load_named(d, c, c.encrypt.num, c.encrypt.gen, why);
        if (!e) {
            return chain_fault(in_path, why);
        }
        if (e->in_objstm()) {
            set_error("cannot keep the encryption of %s", in_path);
            return false;
        }
        d.encrypt_num = c.encrypt.num;
    }
    if (!open_doc_crypt(d)) {
        set_error("encrypted PDFs are not supported: %s", in_path);
        return false;
    }
    return true;
}

// The trailer's /Encrypt entry of chain c, as the newest trailer has it:
// the reference, or the direct dictionary's bytes. "" when the file is not
// encrypted.
std::string
encrypt_entry(const doc& d, const xref_chain& c)
{
    if (c.encrypt.num > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "/Encrypt %ld %ld R", static_cast<long>(c.encrypt.num),
                      static_cast<long>(c.encrypt.gen));
        return text;
    }
    int64_t end = c.encrypt_direct ? skip_value(d.bytes(), c.encrypt_value) : -1;
    if (end <= c.encrypt_value) {
        return {};
    }
    return "/Encrypt " + std::string(d.bytes().substr(static_cast<size_t>(c.encrypt_value),
                                                      static_cast<size_t>(end - c.encrypt_value)));
}

// Loads in_path's bytes and the objects the update relies on into d, from
// its chain c. False with the error set.
bool
load_for_update(const char* in_path, doc& d, xref_chain& c)
{
    if (read_file(in_path, d) != 0) {
        return false;
    }
    d.data.mark_sparse();
    if (d.input.fd < 0) {
        set_error("cannot update a file that is not a regular file: %s", in_path);
        return false;
    }
    std::string why;
    if (!read_xref_chain(d, c, why)) {
        return chain_fault(in_path, why);
    }
    // The section nearest the end: in a linearized file the newest is the
    // first page's, near the start.
    int64_t tail = 0;
    for (const xref_section& x : c.sections) {
        tail = std::max(tail, x.pos);
    }
    if (ends_in_open_stream(d.bytes(), tail)) {
        return chain_fault(in_path, "the file ends inside the data of a stream");
    }
    d.id_trailer = c.id_dict;
    if (c.encrypt_dict >= 0 && !open_chain_crypt(d, c, in_path)) {
        return false;
    }
    if (c.root.num <= 0) {
        return chain_fault(in_path, "the trailer names no catalog");
    }
    if (c.size <= 0 || c.size > MAX_OBJ_NUM - 1) {
        return chain_fault(in_path, "the trailer has no usable /Size");
    }
    if (!load_named(d, c, c.root.num, c.root.gen, why) ||
        (c.info.num > 0 && !load_named(d, c, c.info.num, c.info.gen, why))) {
        return chain_fault(in_path, why);
    }
    d.trailer_root = d.root_num = c.root.num;
    d.trailer_info = d.info_num = c.info.num > 0 ? c.info.num : -1;
    d.trailer_found = true;
    int64_t xmp = find_catalog_xmp_num(d);
    if (xmp > 0 && !load_xref_object(d, c, xmp, why)) {
        return chain_fault(in_path, why);
    }
    // Strings are decrypted for the object they lie in.
    if (d.crypt.open && !build_crypt_order(d)) {
        set_error("out of memory");
        return false;
    }
    return check_input(d, in_path) == 0;
}

// The text of an object of the update in an encrypted file: value, in
// clear, with its strings encrypted for (num, gen); stream data, when
// given, encrypted for it too, with the /Length of what that gives. value
// as it is for a file that is not encrypted (crypt null). nullopt when
// memory ran out.
std::optional<std::string>
object_text(object_crypt* crypt, int64_t num, int64_t gen, std::string_view value,
            const std::string* data)
{
    std::string text = object_head(num, gen);
    buf enc;
    if (crypt) {
        encrypt_value_strings(*crypt, value, num, gen, enc);
        value = enc.view();
    }
    text += value;
    if (!data) {
        return enc.failed ? std::nullopt : std::optional<std::string>(text + "\nendobj\n");
    }
    buf stm;
    std::string_view bytes = *data;
    if (crypt) {
        encrypt_stream_data(*crypt, stream_kind::metadata, bytes, num, gen, stm);
        bytes = stm.view();
    }
    if (enc.failed || stm.failed) {
        return std::nullopt;
    }
    return text + "/Length " + std::to_string(bytes.size()) + ">>\nstream\n" + std::string(bytes) +
           "\nendstream\nendobj\n";
}

// The Info dictionary of the update, under the number of the file's own
// or a new one, encrypted with crypt when given. False with the error set.
bool
plan_info(const doc& d, const write_request& req, object_crypt* crypt, update_plan& plan)
{
    std::optional<buf> info = build_info_full(d, req.values);
    if (!info) {
        return false;
    }
    if (info->len == 0) {
        set_error("failed to build the Info dict");
        return false;
    }
    const objent* old = find_info_dict(d);
    plan.info_num = old ? old->num() : plan.size++;
    plan.info_gen = old && !old->in_objstm() ? old->gen() : 0;
    plan.info_text = info->view();
    std::optional<std::string> text =
        object_text(crypt, plan.info_num, plan.info_gen, plan.info_text, nullptr);
    if (!text) {
        set_error("out of memory");
        return false;
    }
    plan.objects.push_back({.num = plan.info_num, .gen = plan.info_gen, .text = *text});
    return true;
}

// The objects of the update: the Info dictionary (under its number or a
// new one) and the catalog's XMP packet edited, under its own number, both
// encrypted with crypt when it is given. False with the error set (source
// names the input).
bool
plan_update(const doc& d, const xref_chain& c, synced_request& s, object_crypt* crypt,
            update_plan& plan, const char* source)
{
    const write_request& req = s.req;
    auto out_of_memory = [] {
        set_error("out of memory");
        return false;
    };
    plan.size = c.size;
    plan.encrypt_entry = encrypt_entry(d, c);
    if (c.encrypt_dict >= 0 && plan.encrypt_entry.empty()) {
        set_error("cannot keep the encryption of %s", source);
        return false;
    }
    // The packet first: with "from":"xmp" it gives the Info its values.
    const objent* x = find_catalog_xmp_obj(d);
    if (x && x->has_stream()) {
        std::optional<std::string> packet = build_synced_packet(d, *x, s);
        std::optional<std::string> text;
        if (packet) {
            plan.packet = std::move(*packet);
            text = object_text(crypt, x->num(), x->gen(), "<</Type /Metadata /Subtype /XML ",
                               &plan.packet);
        }
        if (!text) {
            return packet ? out_of_memory() : false;
        }
        plan.objects.push_back({.num = x->num(), .gen = x->gen(), .text = *text});
    }
    // A PDF/A-4 file without Info gets none.
    if (req.info != info_mode::remove && !plan_info(d, req, crypt, plan)) {
        return false;
    }
    std::sort(plan.objects.begin(), plan.objects.end(),
              [](const new_object& a, const new_object& b) { return a.num < b.num; });
    // A cross-reference entry holds a generation of five digits, two bytes.
    for (const new_object& o : plan.objects) {
        if (o.gen < 0 || o.gen > 65535) {
            set_error("object %ld has a generation no cross-reference entry can hold: %s",
                      static_cast<long>(o.num), source);
            return false;
        }
    }
    return true;
}

// The whole update text for d, to stand at d.len.
std::string
build_update(const doc& d, const xref_chain& c, update_plan& plan)
{
    std::string out;
    // The update starts on a line of its own.
    unsigned char last = byte_at(d.bytes(), d.len - 1);
    if (last != '\n' && last != '\r') {
        out += '\n';
    }
    bool stream = c.sections.front().kind == xref_kind::stream;
    if (stream) {
        plan.size++; // the cross-reference stream's own number
    }
    std::string body;
    for (const new_object& o : plan.objects) {
        body += o.text;
    }
    // The identifier as every writer keeps it: the first string as it was,
    // the second one new; a file without one gets both.
    std::string first;
    bool had = kept_first_id(d, first);
    std::string second =
        new_file_id(first, d.len + ssize(out) + ssize(body), {plan.info_text, plan.packet});
    std::string id = id_entry(had ? first : second, second);
    if (stream) {
        append_stream_section(out, d.len, c, plan, id);
    } else {
        append_table_section(out, d.len, c, plan, id);
    }
    return out;
}

// Whether the hook fails the step at p.
bool
hooked(write_point p)
{
    return g_knobs.write_hook && g_knobs.write_hook(p);
}

// Appends text to in_path itself, whose bytes d holds: written after its
// last byte, put on the disk, and on any failure cut back to its old
// length, so that the file is its old self or its old self and the whole
// update. False with the error set.
bool
append_in_place(const doc& d, const char* in_path, std::string_view text)
{
    int fd = open(in_path, O_WRONLY | O_CLOEXEC);
    struct stat st {};
    struct stat was {};
    if (fd < 0 || fstat(fd, &st) != 0 || fstat(d.input.fd, &was) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        set_error("cannot write %s", in_path);
        return false;
    }
    if (st.st_ino != was.st_ino || st.st_dev != was.st_dev || !input_unchanged(d)) {
        close(fd);
        set_error("input file changed while being written: %s", in_path);
        return false;
    }
    bool ok = !hooked(write_point::append_start);
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done,
                           static_cast<off_t>(d.len + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && !hooked(write_point::append_written);
    ok = ok && (g_knobs.write_skip_sync || fsync(fd) == 0);
    ok = ok && !hooked(write_point::append_synced);
    if (!ok) {
        // The old length again, on the disk too.
        bool back = ftruncate(fd, static_cast<off_t>(d.len)) == 0;
        (void)fsync(fd);
        close(fd);
        set_error(back ? "short write to %s" : "short write to %s, and it could not be cut back",
                  in_path);
        return false;
    }
    if (close(fd) != 0) {
        set_error("close error on %s", in_path);
        return false;
    }
    return true;
}

// Writes a copy of d's input with text after it to out_path, in the
// writers' way: a temporary put in place once complete and on the disk.
bool
append_to_copy(const doc& d, const char* in_path, const char* out_path, std::string_view text)
{
    out_file o;
    if (!out_open(o, out_path)) {
        return false;
    }
    const char* mem = d.data.mapped() ? nullptr : d.data.get();
    if (!copy_file_bytes(d.input.fd, 0, o.fd, d.len, mem) ||
        !write_all(o.fd, text.data(), text.size())) {
        set_error("short write to %s", out_path);
        return false;
    }
    return out_commit(o, d, in_path);
}

// Whether out_path names d's input file.
bool
names_input(const doc& d, const char* out_path)
{
    struct stat in {};
    struct stat out {};
    return stat(out_path, &out) == 0 && fstat(d.input.fd, &in) == 0 && in.st_ino == out.st_ino &&
           in.st_dev == out.st_dev;
}

} // namespace

bool
update_file(const char* in_path, const char* out_path, const char* json_text)
{
    jsonobj obj;
    synced_request s;
    if (!read_synced_json(in_path, out_path, json_text, "folvex_update", obj, s)) {
        return false;
    }
    doc d;
    xref_chain c;
    update_plan plan;
    if (!load_for_update(in_path, d, c)) {
        return false;
    }
    // New objects of an encrypted file are encrypted for their numbers with
    // its own handler.
    object_crypt crypt;
    if (d.crypt.open && !object_crypt_init(crypt, d)) {
        return false;
    }
    if (!plan_update(d, c, s, d.crypt.open ? &crypt : nullptr, plan, in_path)) {
        return false;
    }
    if (plan.size > MAX_OBJ_NUM) {
        set_error("no object number is left for the update: %s", in_path);
        return false;
    }
    std::string text;
    try {
        text = build_update(d, c, plan);
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return false;
    }
    return names_input(d, out_path) ? append_in_place(d, in_path, text)
                                    : append_to_copy(d, in_path, out_path, text);
}
