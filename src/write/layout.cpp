// The one layout of every rewritten file: a fixed header, every object in
// ascending number order, new objects, a classic xref table and a trailer.
#include "info/info.h"
#include "syntax/syntax.h"
#include "write/encrypt_object.h"
#include "write/file_id.h"
#include "write/sink.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

// The largest generation an xref entry can carry.
constexpr int64_t GEN_MAX = 65535;
// The most unused numbers in a row that an xref subsection lists as free
// entries; a longer run ends it, and the next number in use starts another.
constexpr size_t XREF_GAP_MAX = 1024;

// What one write does besides copying objects.
struct write_plan {
    bool set_info = false;           // write info_text as the Info dictionary; else leave Info out
    std::string_view info_text = {}; // when set_info
    xmp_mode xmp = xmp_mode::keep;
    std::string_view packet = {}; // xmp_mode::replace_or_add
    const char* source = "";      // the input's path, for error texts
    const object_filter* filter = nullptr;
    output_check check = nullptr; // looks at the new file before it takes its place
    bool fresh_id = false;        // a random /ID in place of the input's
    // The encryption of an encrypted input, which the new file keeps; null
    // for a file in clear.
    object_crypt* crypt = nullptr;
    // The number of every header the scan found, ascending; null when its
    // memory could not be had.
    const std::vector<int64_t>* header_nums = nullptr;
};

// The generation written in an object's header line and its xref entry.
int64_t
header_gen(const objent& e)
{
    return e.gen() >= 0 && e.gen() <= GEN_MAX ? e.gen() : 0;
}

// Appends n copies of the text piece, a few bytes long, in chunks.
void
repeat(sink& s, std::string_view piece, int64_t n)
{
    constexpr int64_t CHUNK = 64;
    char chunk[CHUNK * 2];
    int64_t per = CHUNK * 2 / ssize(piece);
    for (int64_t i = 0; i < per; i++) {
        std::memcpy(chunk + i * ssize(piece), piece.data(), piece.size());
    }
    while (n > 0) {
        int64_t k = std::min(n, per);
        sink_bytes(s, chunk, static_cast<size_t>(k * ssize(piece)));
        n -= k;
    }
}

// What a dictionary value leaves open when it does not close by itself:
// the value text holds it from from to to; nothing unless it starts with
// "<<" at from.
dict_tail
open_dict(std::string_view text, int64_t from, int64_t to)
{
    bool dict = from + 1 < to && byte_at(text, from) == '<' && byte_at(text, from + 1) == '<';
    return dict ? dict_open_at(text, from, to) : dict_tail{};
}

// Closes a dictionary value that does not close by itself and ends the
// line (and with it a comment): its open string, then its open
// dictionaries. The load read such an
// object as its bytes up to its "endobj"; copied unclosed, a scan of the new
// file would walk the dictionary on into the objects after it (and take a
// "stream" there for its own) once those differ from the ones that closed it
// in this file. False, writing nothing, for a value that closes.
bool
close_open_dict(sink& s, const dict_tail& open)
{
    if (open.dicts <= 0) {
        return false;
    }
    if (open.escaped) {
        sink_str(s, " ");
    }
    if (open.hex) {
        sink_str(s, ">");
    }
    repeat(s, ")", open.parens);
    sink_str(s, "\n");
    repeat(s, ">>", open.dicts);
    sink_str(s, "\n");
    return true;
}

// The value of the plain object e as the file holds it: from its
// dictionary, else after the header "N G obj" at hdr_pos and the white
// space after it (every entry of the object scan has that header, as the
// scan found it there), up to where a copy of it ends (copy_end); empty
// when it has none.
std::string_view
plain_value(const doc& d, const objent& e)
{
    int64_t from = e.dict_pos() >= 0 ? e.dict_pos() : skip_obj_header(d.bytes(), e.hdr_pos());
    int64_t to = copy_end(d, e);
    if (from < 0 || from >= to) {
        return {};
    }
    return d.bytes().substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// The position of e in the document's object table.
size_t
table_pos(const doc& d, const objent& e)
{
    return static_cast<size_t>(&e - d.objects.data());
}

// True for the /Encrypt dictionary of a file the write keeps encrypted:
// every write keeps it as it stands.
bool
is_encrypt_dict(const doc& d, const write_plan& plan, const objent& e)
{
    return plan.crypt && e.num() == d.encrypt_num && !e.in_objstm();
}

// True when the plain object e goes into the encrypted new file under
// another generation than its own, which no xref entry can hold: its
// strings and data, encrypted for its own, are encrypted again for the one
// written.
bool
is_rekeyed(const doc& d, const write_plan& plan, const objent& e)
{
    return plan.crypt && !e.in_objstm() && e.gen() != header_gen(e) && !is_encrypt_dict(d, plan, e);
}

// True when the new file holds object number num.
bool
is_written_num(const doc& d, const write_plan& plan, int64_t num)
{
    const objent* e = find_obj(d, num);
    return e && (!plan.filter || plan.filter->keep[table_pos(d, *e)] != 0 ||
                 is_encrypt_dict(d, plan, *e));
}

// True when a /Length reference to num gives data_len in the new file: num
// is kept and written as it stands (length_ref_holds), and no new packet
// holds "obj", which could make a header of num.
bool
is_trusted_length(const doc& d, const write_plan& plan, int64_t num, int64_t data_len)
{
    const objent* e = find_obj(d, num);
    return e && plan.header_nums && is_written_num(d, plan, num) &&
           plan.packet.find("obj") == std::string_view::npos &&
           !(plan.filter && plan.filter->text_of[table_pos(d, *e)] >= 0) &&
           length_ref_holds(d, *plan.header_nums, num, data_len);
}

// The stream dictionary text from its "<<" with the /Length entry the
// loader reads given data_len, the length of the data written, or with one
// added when it has none; nullopt when it gives data_len already, also
// through a trusted reference (is_trusted_length). Kept as it stands, any
// other length would have the data of the new file found by a search for
// "endstream", which stops early at one inside the data, and the headers
// after it there would read as objects.
std::optional<std::string>
give_length(const doc& d, const write_plan& plan, std::string_view text, int64_t data_len)
{
    length_entry len = find_length_entry(text, 0);
    if (len.value >= 0 &&
        (len.ref < 0 ? len.length == data_len : is_trusted_length(d, plan, len.ref, data_len))) {
        return std::nullopt;
    }
    std::string n = std::to_string(data_len);
    if (len.value >= 0) {
        return std::string(text.substr(0, static_cast<size_t>(len.value))) + n +
               std::string(text.substr(static_cast<size_t>(len.value_end)));
    }
    if (text.starts_with("<<")) {
        return "<</Length " + n + " " + std::string(text.substr(2));
    }
    return std::nullopt;
}

// The stream dictionary text s, from from on, with each /Length that does
// not give data_len, the length of the data written, replaced by data_len:
// a reference to an object the new file does not hold (copied as it stands,
// it would leave the stream without a length in the new file, and every
// object behind it lost), a top-level /Length whose number is another
// length (the load then found the data's end by its "endstream"), and the
// entry the loader reads unless it gives data_len (give_length). Other
// references to objects that are written stay: other streams may share
// them, and they would be left unused.
std::optional<std::string>
fix_stream_length(const doc& d, const write_plan& plan, std::string_view s, int64_t from,
                  int64_t data_len)
{
    std::optional<std::string> out;
    int64_t copied = from; // bytes of s before this are in out
    int64_t top = info_find_key(s, from, ssize(s), "Length");
    for (int64_t k = find_name(s, from, ssize(s), "Length"); k >= 0;
         k = find_name(s, k + 1, ssize(s), "Length")) {
        int64_t v = skip_ws(s, k + 7);
        int64_t p = v;
        int64_t num = v < ssize(s) && is_digit(byte_at(s, v)) ? parse_int_at(s, p) : -1;
        if (num < 0) {
            continue;
        }
        int64_t value_end = p;
        p = skip_ws(s, p);
        if (p < ssize(s) && is_digit(byte_at(s, p))) {
            (void)parse_int_at(s, p);
            p = skip_ws(s, p);
        }
        bool ref = p < ssize(s) && byte_at(s, p) == 'R' &&
                   (p + 1 >= ssize(s) || !is_alnum(byte_at(s, p + 1)));
        bool wrong = false;
        if (ref) {
            wrong = !is_written_num(d, plan, num);
            value_end = p + 1;
        } else {
            bool real = value_end < ssize(s) && byte_at(s, value_end) == '.';
            wrong = k == top && !real && num != data_len;
        }
        if (!wrong) {
            continue;
        }
        if (!out) {
            out.emplace();
        }
        out->append(s.substr(static_cast<size_t>(copied), static_cast<size_t>(v - copied)));
        out->append(std::to_string(data_len));
        copied = value_end;
    }
    if (out) {
        out->append(s.substr(static_cast<size_t>(copied)));
    }
    std::optional<std::string> given = give_length(
        d, plan, out ? std::string_view(*out) : s.substr(static_cast<size_t>(from)), data_len);
    return given ? given : out;
}

// The stream dictionary text with each "obj" keyword, as a scan of the file
// reads one, written as three spaces; nullopt when it holds none. A header
// in the dictionary (in a string, a comment, or made of two numbers a cut
// joined to the keyword) would read as an object of the new file, or as
// none, by what follows it there; the delimiters, which say where the
// dictionary ends, stay where they are.
std::optional<std::string>
without_obj_keywords(std::string_view text)
{
    std::optional<std::string> out;
    for (size_t at = text.find("obj"); at != std::string_view::npos;
         at = text.find("obj", at + 3)) {
        if (kw_at(text, static_cast<int64_t>(at), "obj")) {
            if (!out) {
                out.emplace(text);
            }
            out->replace(at, 3, "   ");
        }
    }
    return out;
}

// Appends the stream object e, dictionary (dict, when given, in place of
// the file's) and data, with its strings and data encrypted for the
// generation written, as write_stream does for one that keeps its own.
void
write_rekeyed_stream(sink& s, const doc& d, const write_plan& plan, const objent& e,
                     const std::string* dict)
{
    std::string_view head;
    if (dict) {
        head = *dict;
    } else if (e.dict_pos() >= 0 && e.stream_kw() > e.dict_pos()) {
        head = d.bytes().substr(static_cast<size_t>(e.dict_pos()),
                                static_cast<size_t>(e.stream_kw() - e.dict_pos()));
    }
    buf text;
    reencrypt_value_strings(*plan.crypt, head, e.num(), e.gen(), header_gen(e), text);
    buf data;
    if (!reencrypt_stream_data(*plan.crypt, d, e, header_gen(e), plan.source, data)) {
        s.failed = true;
        return;
    }
    if (text.failed) {
        s.failed = true;
        set_error("out of memory");
        return;
    }
    std::optional<std::string> fixed =
        fix_stream_length(d, plan, text.view(), 0, ssize(data.view()));
    // Written again, the dictionary goes without "obj" keywords, as in
    // write_stream.
    std::string_view written = fixed ? std::string_view(*fixed) : text.view();
    std::optional<std::string> plain = without_obj_keywords(written);
    sink_str(s, plain ? std::string_view(*plain) : written);
    sink_str(s, "stream\n");
    sink_str(s, data.view());
    sink_str(s, "\nendstream\nendobj\n");
}

// Appends a stream object: its dictionary (dict, the write's own text, when
// given, in place of the file's), "stream", its data and "endstream endobj".
// The line break before "endstream" is not part of the data, so /Length
// stays right.
void
write_stream(sink& s, const doc& d, const write_plan& plan, const objent& e,
             const std::string* dict = nullptr)
{
    if (is_rekeyed(d, plan, e)) {
        write_rekeyed_stream(s, d, plan, e, dict);
        return;
    }
    int64_t data_len = e.data_end() - e.data_start();
    // The write's own text, or the file's dictionary with its length fixed
    // or holding a header, goes without "obj" keywords: a cut or a new length
    // next to "0 obj" would make a header of them, and a header in it would
    // make an object of the new file, or none, by what follows it there.
    std::optional<std::string> text;
    if (dict) {
        std::optional<std::string> fixed = fix_stream_length(d, plan, *dict, 0, data_len);
        text = fixed ? std::move(fixed) : std::optional<std::string>(*dict);
    } else if (e.dict_pos() >= 0 && e.stream_kw() > e.dict_pos()) {
        std::string_view head = d.bytes().substr(0, static_cast<size_t>(e.stream_kw()));
        text = fix_stream_length(d, plan, head, e.dict_pos(), data_len);
        if (!text && holds_header(d, e.dict_pos(), e.stream_kw())) {
            text.emplace(head.substr(static_cast<size_t>(e.dict_pos())));
        }
        if (!text) {
            sink_input(s, e.dict_pos(), e.stream_kw());
        }
    }
    if (text) {
        std::optional<std::string> plain = without_obj_keywords(*text);
        sink_str(s, plain ? *plain : *text);
    }
    sink_str(s, "stream\n");
    if (e.data_start() >= 0 && e.data_end() > e.data_start()) {
        sink_input(s, e.data_start(), e.data_end());
    }
    sink_str(s, "\nendstream\nendobj\n");
}

// Appends the uncompressed metadata stream holding the plan's packet, as
// object (num, gen).
void
write_xmp_body(sink& s, const write_plan& plan, int64_t num, int64_t gen)
{
    std::string_view data = plan.packet;
    buf enc;
    if (plan.crypt) {
        encrypt_stream_data(*plan.crypt, stream_kind::metadata, data, num, gen, enc);
        if (enc.failed) {
            s.failed = true;
            set_error("out of memory");
            return;
        }
        data = enc.view();
    }
    sink_fmt(s, "<</Type /Metadata /Subtype /XML /Length %ld>>\nstream\n",
             static_cast<long>(data.size()));
    sink_str(s, data);
    sink_str(s, "\nendstream\nendobj\n");
}

// Appends the new Info dictionary as object (num, gen) and "endobj".
void
write_info_body(sink& s, const write_plan& plan, int64_t num, int64_t gen)
{
    if (plan.crypt) {
        buf& b = sink_text(s);
        encrypt_value_strings(*plan.crypt, plan.info_text, num, gen, b);
    } else {
        sink_str(s, plan.info_text);
    }
    sink_str(s, "\nendobj\n");
}

// What closes an object whose value is given: "endobj" right after it when
// it ends in white space or a delimiter other than '/', else after a line
// break, so that a number, name (a lone '/' too) or keyword does not run
// into it and a comment on its last line does not swallow it.
std::string_view
end_object(std::string_view value)
{
    unsigned char last = value.empty() ? ' ' : static_cast<unsigned char>(value.back());
    bool regular = is_pdf_regular(last) || last == '/';
    size_t line = value.find_last_of("\r\n");
    std::string_view tail = line == std::string_view::npos ? value : value.substr(line + 1);
    bool comment = tail.find('%') != std::string_view::npos;
    return regular || comment ? "\nendobj\n" : "endobj\n";
}

// The catalog's text with its /Metadata references replaced by one to the
// XMP stream xmp_num (when >= 0) or removed (xmp_num < 0). nullopt when it
// has no bytes to copy; it is then written unchanged. std::bad_alloc when
// memory runs out.
std::optional<std::string>
rewrite_catalog(const doc& d, const objent& e, int64_t xmp_num, int64_t xmp_gen)
{
    std::string_view src;
    if (e.in_objstm()) {
        src = {e.body(), static_cast<size_t>(e.body_len())};
    } else {
        int64_t to = copy_end(d, e);
        if (to <= e.dict_pos()) {
            return std::nullopt;
        }
        src = d.bytes().substr(static_cast<size_t>(e.dict_pos()),
                               static_cast<size_t>(to - e.dict_pos()));
    }
    // Memory running out here fails the write: written unchanged, the
    // catalog would not name the XMP stream, or would name a dropped one.
    std::string text(src);
    dict_remove_metadata_ref(text);
    if (xmp_num >= 0) {
        char ref[64];
        std::snprintf(ref, sizeof ref, " /Metadata %ld %ld R", static_cast<long>(xmp_num),
                      static_cast<long>(xmp_gen));
        int64_t c = find_dict_close(text, 0, ssize(text));
        if (c >= 0) {
            text.insert(static_cast<size_t>(c), ref);
        } else if (dict_tail open = dict_open_at(text, 0, ssize(text)); open.dicts > 0) {
            // A catalog that does not close by itself is closed here, as
            // close_open_dict closes one, with the reference in it.
            text += open.escaped ? " " : open.hex ? ">" : "";
            text.append(static_cast<size_t>(open.parens), ')');
            text += "\n";
            for (int64_t k = 1; k < open.dicts; k++) {
                text += ">>";
            }
            text += ref;
            text += ">>";
        }
    }
    return text;
}

// Appends the 20-byte xref line "OOOOOOOOOO GGGGG n \n".
void
xref_line(sink& s, int64_t offset, int64_t gen, char kind)
{
    char line[20];
    std::memset(line, '0', sizeof line);
    uint64_t o = static_cast<uint64_t>(offset);
    for (int i = 9; i >= 0 && o; i--, o /= 10) {
        line[i] = static_cast<char>('0' + o % 10);
    }
    line[10] = ' ';
    uint64_t g = static_cast<uint64_t>(gen);
    for (int i = 15; i >= 11 && g; i--, g /= 10) {
        line[i] = static_cast<char>('0' + g % 10);
    }
    line[16] = ' ';
    line[17] = kind;
    line[18] = ' ';
    line[19] = '\n';
    sink_bytes(s, line, sizeof line);
}

// The number for a new object: want when it is a usable object number,
// else (the table already reaches MAX_OBJ_NUM, where a reader stops keeping
// objects) the lowest number that no table entry and not `taken` uses.
int64_t
new_object_number(const doc& d, int64_t want, int64_t taken)
{
    if (want <= MAX_OBJ_NUM) {
        return want;
    }
    int64_t n = 1;
    while (n == taken || find_obj(d, n)) {
        n++;
    }
    return n;
}

// The objects a write drops, replaces or adds, and the numbers it gives them.
struct numbering {
    const objent* info = nullptr; // the old Info dictionary
    const objent* xmp = nullptr;  // the old XMP stream, when the write changes it
    int64_t new_info = -1;        // a new Info dictionary
    int64_t new_xmp = -1;         // a new XMP stream
    int64_t xmp_num = -1;         // the XMP stream the catalog is to name
    int64_t xmp_gen = 0;
    int64_t last = 0; // the highest number in the xref table
};

// The highest number of an object the filter keeps, 0 when it keeps none.
int64_t
last_kept_number(const doc& d, const object_filter& f)
{
    int64_t last = 0;
    for (size_t p = 0; p < d.objects.size(); p++) {
        if (f.keep[p] != 0) {
            last = std::max(last, d.objects[p].num());
        }
    }
    return last;
}

// The numbers of the write's objects: new ones follow the highest number in
// the file (of those the filter keeps, when there is one).
numbering
number_objects(const doc& d, const write_plan& plan)
{
    numbering n;
    // Only a dictionary is replaced by the new one; anything else the trailer
    // names as Info stays as it is, and the new dictionary becomes an object
    // of its own.
    n.info = plan.set_info ? find_info_dict(d) : find_info_obj(d);
    if (plan.set_info && !n.info) {
        n.new_info = new_object_number(d, d.max_num + 1, -1);
    }
    n.xmp = plan.xmp != xmp_mode::keep ? find_xmp_obj(d) : nullptr;
    if (plan.xmp == xmp_mode::replace_or_add && !n.xmp) {
        n.new_xmp = new_object_number(d, d.max_num + (n.new_info > 0 ? 2 : 1), n.new_info);
    }
    const objent* encrypt = plan.crypt ? find_obj(d, d.encrypt_num) : nullptr;
    n.last = std::max({plan.filter ? last_kept_number(d, *plan.filter) : d.max_num, n.new_info,
                       n.new_xmp, encrypt ? encrypt->num() : 0});
    n.xmp_num = n.xmp ? n.xmp->num() : n.new_xmp;
    n.xmp_gen = n.xmp ? header_gen(*n.xmp) : 0;
    return n;
}

// Where each object number's object starts in the output (-1 for none) and
// the generation its header names.
struct xref_table {
    std::vector<int64_t> offsets;
    std::vector<uint16_t> gens;
};

// Fills order with the document's objects in ascending number order and
// sizes x for the numbers 0 to last, every entry free. False with "out of
// memory" set.
bool
prepare_tables(const doc& d, int64_t last, std::vector<const objent*>& order, xref_table& x)
{
    try {
        x.offsets.assign(static_cast<size_t>(last) + 1, -1);
        x.gens.assign(static_cast<size_t>(last) + 1, 0);
        order.reserve(d.objects.size());
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return false;
    }
    for (const objent& e : d.objects) {
        order.push_back(&e);
    }
    std::sort(order.begin(), order.end(),
              [](const objent* a, const objent* b) { return a->num() < b->num(); });
    return true;
}

// True when the write leaves e out: an object the filter does not keep, else
// the old Info dictionary in a write that removes it, the old XMP stream in
// one that removes that.
bool
is_dropped(const doc& d, const write_plan& plan, const numbering& n, const objent* e)
{
    if (is_encrypt_dict(d, plan, *e)) {
        return false;
    }
    if (plan.filter) {
        return plan.filter->keep[table_pos(d, *e)] == 0;
    }
    return (!plan.set_info && e == n.info) || (plan.xmp == xmp_mode::remove && e == n.xmp);
}

// The filter's new text for e, or nullptr when e keeps its own.
const std::string*
new_text_of(const doc& d, const write_plan& plan, const objent& e)
{
    if (!plan.filter) {
        return nullptr;
    }
    int32_t t = plan.filter->text_of[table_pos(d, e)];
    return t >= 0 ? &plan.filter->texts[static_cast<size_t>(t)] : nullptr;
}

// True when the write's catalog root names the XMP stream xmp_num: it
// names it already, or write_body rewrites it with the entry, which takes
// a dictionary of its own (not a stream's, nor one the filter replaces). A
// stream, an array or any other value cannot take a new /Metadata entry.
bool
catalog_names_xmp(const doc& d, const write_plan& plan, const objent& root, int64_t xmp_num)
{
    if (find_catalog_xmp_num(d) == xmp_num) {
        return true;
    }
    if (root.has_stream() || new_text_of(d, plan, root) ||
        (!root.in_objstm() && (root.in_stream_head() || root.dict_pos() < 0))) {
        return false;
    }
    // The bytes rewrite_catalog copies.
    std::string_view s =
        root.in_objstm()
            ? std::string_view{root.body(), static_cast<size_t>(root.body_len())}
            : d.bytes().substr(0, static_cast<size_t>(std::max<int64_t>(copy_end(d, root), 0)));
    int64_t p = root.in_objstm() ? skip_ws(s, 0) : root.dict_pos();
    return p + 1 < ssize(s) && byte_at(s, p) == '<' && byte_at(s, p + 1) == '<';
}

// Appends value and closes the object with end_object. A value taken from
// an object stream is defused first: written as a plain object, its strings
// and comments become visible to a scan of the new file. In an encrypted
// file its strings, plain in the object stream, are then encrypted for the
// object; those of a plain object written under another generation are
// encrypted again for it. A value the write rebuilt (with entries cut out,
// or holding a header) is defused too: the tokens either side of a cut may
// join into a header ("27 /Metadata 4 0 R 0 obj" becomes "27 0 obj").
void
write_value(sink& s, const doc& d, const write_plan& plan, const objent& e, std::string_view value,
            bool rebuilt = false)
{
    if (!e.in_objstm() && !rebuilt && !is_rekeyed(d, plan, e)) {
        sink_str(s, value);
        bool closed = close_open_dict(s, open_dict(value, skip_ws(value, 0), ssize(value)));
        sink_str(s, closed ? "endobj\n" : end_object(value));
        return;
    }
    buf& b = sink_text(s);
    auto start = static_cast<size_t>(b.len);
    if (!e.in_objstm() && is_rekeyed(d, plan, e)) {
        if (rebuilt) {
            buf plain;
            append_defused(plain, value);
            reencrypt_value_strings(*plan.crypt, plain.view(), e.num(), e.gen(), header_gen(e), b);
            if (plain.failed) {
                b.fail();
            }
        } else {
            reencrypt_value_strings(*plan.crypt, value, e.num(), e.gen(), header_gen(e), b);
        }
    } else if (plan.crypt && e.in_objstm() && e.num() != d.encrypt_num) {
        buf plain;
        append_defused(plain, value);
        encrypt_value_strings(*plan.crypt, plain.view(), e.num(), header_gen(e), b);
        if (plain.failed) {
            b.fail();
        }
    } else {
        append_defused(b, value);
    }
    std::string_view written = b.view().substr(std::min(start, static_cast<size_t>(b.len)));
    // Worked out before the buffer grows under the view.
    dict_tail open = open_dict(written, skip_ws(written, 0), ssize(written));
    std::string_view end = end_object(written);
    sink_str(s, close_open_dict(s, open) ? "endobj\n" : end);
}

// Appends a plain object's value as it stands in the file, whole whatever
// its size, closed when it is a dictionary that does not close by itself,
// and "endobj"; one written under another generation goes through
// write_value. A value holding a header (in a string or a comment) is
// defused as a rebuilt one: around other bytes it could read as an object,
// or win over the one written under its number.
void
write_plain(sink& s, const doc& d, const write_plan& plan, const objent& e)
{
    std::string_view value = plain_value(d, e);
    int64_t from = value.empty() ? 0 : value.data() - d.bytes().data();
    int64_t to = from + ssize(value);
    bool defuse = !value.empty() && holds_header(d, from, to);
    if (defuse || is_rekeyed(d, plan, e)) {
        write_value(s, d, plan, e, value, defuse);
        return;
    }
    // A value cut at the next header may end in a name or number that would
    // run into "endobj".
    bool closed = false;
    if (!value.empty()) {
        sink_input(s, from, to);
        closed = close_open_dict(s, open_dict(d.bytes(), from, to));
    }
    sink_str(s, closed ? "endobj\n" : end_object(value));
}

// Appends what follows the header line of the kept object e: the new Info
// dictionary or XMP stream in place of the old one, the filter's new text,
// the catalog with its /Metadata references rewritten, or the object as it
// stands.
void
write_body(sink& s, const doc& d, const write_plan& plan, const numbering& n, const objent& e)
{
    if (plan.set_info && &e == n.info && !e.has_stream()) {
        write_info_body(s, plan, e.num(), header_gen(e));
        return;
    }
    if (plan.xmp == xmp_mode::replace_or_add && &e == n.xmp) {
        write_xmp_body(s, plan, e.num(), header_gen(e));
        return;
    }
    // Its bytes are the stream's dictionary and data: copied here, out of
    // the stream, the data would be read as objects of the new file. Only
    // the /Encrypt dictionary of a file kept encrypted, which the load read
    // there, is written, as its dictionary alone.
    if (!e.in_objstm() && e.in_stream_head()) {
        int64_t close = is_encrypt_dict(d, plan, e) && e.dict_pos() >= 0
                            ? find_dict_close(d.bytes(), e.dict_pos(), d.len)
                            : -1;
        if (close >= 0) {
            write_value(s, d, plan, e,
                        d.bytes().substr(static_cast<size_t>(e.dict_pos()),
                                         static_cast<size_t>(close + 2 - e.dict_pos())),
                        holds_header(d, e.dict_pos(), close + 2));
            return;
        }
        sink_str(s, "null\nendobj\n");
        return;
    }
    if (const std::string* text = new_text_of(d, plan, e)) {
        if (e.has_stream() && !e.in_objstm()) {
            write_stream(s, d, plan, e, text);
        } else {
            write_value(s, d, plan, e, *text, true);
        }
        return;
    }
    bool catalog = plan.xmp != xmp_mode::keep && e.num() == d.root_num && !e.has_stream() &&
                   (e.in_objstm() || e.dict_pos() >= 0);
    std::optional<std::string> cat_text;
    if (catalog) {
        cat_text =
            rewrite_catalog(d, e, plan.xmp == xmp_mode::replace_or_add ? n.xmp_num : -1, n.xmp_gen);
    }
    if (cat_text) {
        write_value(s, d, plan, e, *cat_text, true);
    } else if (e.in_objstm()) {
        write_value(s, d, plan, e, {e.body(), static_cast<size_t>(e.body_len())});
    } else if (e.has_stream()) {
        write_stream(s, d, plan, e);
    } else {
        write_plain(s, d, plan, e);
    }
}

// Appends every object the write keeps, in order, and notes in x where each
// starts.
void
write_objects(sink& s, const doc& d, const write_plan& plan, const numbering& n,
              const std::vector<const objent*>& order, xref_table& x)
{
    for (const objent* e : order) {
        if (s.failed) {
            return;
        }
        if (is_dropped(d, plan, n, e)) {
            continue;
        }
        int64_t off = sink_pos(s);
        int64_t gen = header_gen(*e);
        sink_fmt(s, "%ld %ld obj\n", static_cast<long>(e->num()), static_cast<long>(gen));
        write_body(s, d, plan, n, *e);
        if (e->num() >= 0 && e->num() <= n.last) {
            x.offsets[static_cast<size_t>(e->num())] = off;
            x.gens[static_cast<size_t>(e->num())] = static_cast<uint16_t>(gen);
        }
        sink_step(s);
    }
}

// Appends the new Info dictionary and XMP stream the write adds, if any, and
// notes in x where they start.
void
write_new_objects(sink& s, const write_plan& plan, const numbering& n, xref_table& x)
{
    if (n.new_info > 0) {
        x.offsets[static_cast<size_t>(n.new_info)] = sink_pos(s);
        sink_fmt(s, "%ld 0 obj\n", static_cast<long>(n.new_info));
        write_info_body(s, plan, n.new_info, 0);
    }
    if (n.new_xmp > 0) {
        x.offsets[static_cast<size_t>(n.new_xmp)] = sink_pos(s);
        sink_fmt(s, "%ld 0 obj\n", static_cast<long>(n.new_xmp));
        write_xmp_body(s, plan, n.new_xmp, 0);
    }
}

// The entries of the xref table: one more than the highest number written.
size_t
xref_size(const xref_table& x)
{
    size_t count = x.offsets.size();
    while (count > 1 && x.offsets[count - 1] < 0) {
        count--;
    }
    return count;
}

// True when number k of x has an entry of its own: object 0's free entry
// or an object written.
bool
is_listed(const xref_table& x, size_t k)
{
    return k == 0 || x.offsets[k] >= 0;
}

// One past the last entry of the xref subsection starting at first: the
// last listed number before more than XREF_GAP_MAX unlisted ones, else the
// end of the table (a shorter run at the end stays in it).
size_t
subsection_end(const xref_table& x, size_t first)
{
    size_t count = xref_size(x);
    size_t end = first + 1;
    for (size_t k = first + 1; k < count; k++) {
        if (is_listed(x, k)) {
            end = k + 1;
        } else if (k - end >= XREF_GAP_MAX) {
            return end;
        }
    }
    return count;
}

// Appends the xref table of x, one subsection per run of numbers without a
// long gap, so that a few objects with far apart numbers make a short table.
// Every free entry, not only object 0's, reads "0 65535 f": readers take
// that in place of a linked list of free numbers.
void
write_xref(sink& s, const xref_table& x)
{
    size_t count = xref_size(x);
    sink_str(s, "xref\n");
    for (size_t first = 0; first < count;) {
        size_t end = subsection_end(x, first);
        sink_fmt(s, "%ld %ld\n", static_cast<long>(first), static_cast<long>(end - first));
        for (size_t k = first; k < end; k++) {
            if (k == 0 || x.offsets[k] < 0) {
                xref_line(s, 0, 65535, 'f');
            } else {
                xref_line(s, x.offsets[k], x.gens[k], 'n');
            }
            sink_step(s);
        }
        for (first = end; first < count && !is_listed(x, first);) {
            first++;
        }
    }
}

// The trailer's /ID entry: the input's first string (an encrypted file's
// key depends on it), or a new one when it has none, and a new second
// string; for a fresh identifier both strings random, but an encrypted
// file's first. Empty with the error set when no random bytes can be had.
std::string
trailer_id(const doc& d, const write_plan& plan, int64_t xref)
{
    std::string first;
    bool had = kept_first_id(d, first);
    std::string second;
    if (plan.fresh_id) {
        unsigned char bytes[2 * FILE_ID_SIZE];
        if (!fill_random(bytes, sizeof bytes)) {
            return {};
        }
        second.assign(reinterpret_cast<const char*>(bytes), FILE_ID_SIZE);
        if (!plan.crypt) {
            first.assign(reinterpret_cast<const char*>(bytes) + FILE_ID_SIZE, FILE_ID_SIZE);
            had = true;
        }
    } else {
        second = new_file_id(first, xref, {plan.info_text, plan.packet});
    }
    return id_entry(had ? first : second, second);
}

// The trailer's /Encrypt entry of an encrypted file's write: the direct
// dictionary of the trailer that named it, as it stands, else a reference
// to the dictionary object.
std::string
trailer_encrypt(const doc& d, const xref_table& x)
{
    std::string_view s = d.bytes();
    int64_t k = find_name(s, d.encrypt_trailer, d.len, "Encrypt");
    int64_t v = k < 0 ? -1 : skip_ws(s, k + 8);
    if (v >= 0 && v + 1 < d.len && byte_at(s, v) == '<' && byte_at(s, v + 1) == '<') {
        int64_t end = skip_value(s, v);
        if (end > v) {
            return "/Encrypt " +
                   std::string(s.substr(static_cast<size_t>(v), static_cast<size_t>(end - v)));
        }
    }
    auto num = static_cast<size_t>(d.encrypt_num);
    return "/Encrypt " + std::to_string(d.encrypt_num) + " " + std::to_string(x.gens[num]) + " R";
}

// Appends the trailer, with /Info when the write sets it, /Encrypt when it
// keeps the file encrypted, /ID, and startxref pointing at xref. False with
// the error set when the identifier cannot be made.
bool
write_trailer(sink& s, const doc& d, const write_plan& plan, const numbering& n,
              const xref_table& x, int64_t xref)
{
    // The references name the generation written for the object.
    auto gen_of = [&](int64_t num) -> long {
        return num >= 0 && num <= n.last ? x.gens[static_cast<size_t>(num)] : 0;
    };
    std::string id = trailer_id(d, plan, xref);
    if (id.empty()) {
        return false;
    }
    sink_fmt(s, "trailer\n<</Size %ld/Root %ld %ld R", static_cast<long>(xref_size(x)),
             static_cast<long>(d.root_num), gen_of(d.root_num));
    if (plan.set_info) {
        int64_t info_num = n.info ? n.info->num() : n.new_info;
        sink_fmt(s, "/Info %ld %ld R", static_cast<long>(info_num), gen_of(info_num));
    }
    if (plan.crypt) {
        sink_str(s, trailer_encrypt(d, x));
    }
    sink_str(s, id);
    sink_fmt(s, ">>\nstartxref %ld\n%%%%EOF\n", static_cast<long>(xref));
    return true;
}

// The version of the header: the input's when it is above 1.4, else 1.4
// (also for a header that is missing or no version); the layout needs
// nothing later, and a reader must not see an older version than the input
// gave.
std::string_view
header_version(const doc& d)
{
    std::string_view v = d.version;
    size_t dot = v.find('.');
    bool well_formed = dot == 1 && v.size() > 2 && is_digit(static_cast<unsigned char>(v[0]));
    if (!well_formed) {
        return "1.4";
    }
    std::string_view minor = v.substr(2);
    minor.remove_prefix(std::min(minor.find_first_not_of('0'), minor.size()));
    // The minor number, compared as a number without leading zeros.
    bool above =
        v[0] > '1' || (v[0] == '1' && (minor.size() > 1 || (minor.size() == 1 && minor[0] > '4')));
    return above ? v : "1.4";
}

// Writes the new file to out_path as it is built. False with the error
// set when memory runs out, the input changed or the file cannot be
// written; out_path is then untouched.
bool
write_layout(const doc& d, const char* out_path, const write_plan& plan)
{
    numbering n = number_objects(d, plan);
    const objent* root = find_obj(d, d.root_num);
    if (!root || is_dropped(d, plan, n, root)) {
        set_error("no document catalog in %s", plan.source);
        return false;
    }
    if (plan.xmp == xmp_mode::replace_or_add && !catalog_names_xmp(d, plan, *root, n.xmp_num)) {
        set_error("cannot name the XMP stream in the catalog of %s", plan.source);
        return false;
    }
    std::vector<const objent*> order;
    xref_table x;
    if (!prepare_tables(d, n.last, order, x)) {
        return false;
    }
    out_file o;
    sink s;
    if (!out_open(o, out_path, plan.check != nullptr) || !sink_start(s, d, o.fd, out_path)) {
        return false;
    }
    // Bytes above 127 mark the file as binary.
    sink_str(s, "%PDF-");
    sink_str(s, header_version(d));
    sink_bytes(s, "\n%\xE2\xE3\xCF\xD3\n", 7);
    write_objects(s, d, plan, n, order, x);
    write_new_objects(s, plan, n, x);
    int64_t xref = sink_pos(s);
    write_xref(s, x);
    return write_trailer(s, d, plan, n, x, xref) && sink_finish(s) &&
           out_keeps_pages(o, d, plan.source) && (!plan.check || plan.check(o.fd, plan.source)) &&
           out_commit(o, d, plan.source);
}

// The Info text the request asks for. nullopt with the error set when a
// date is refused or the text cannot be built.
std::optional<buf>
build_requested_info(const doc& d, const write_request& req)
{
    std::optional<buf> info;
    if (req.info == info_mode::set) {
        info = build_info_full(d, req.values);
    } else {
        info = build_info_dict(d, req.values[FIELD_TITLE], req.values[FIELD_AUTHOR],
                               req.values[FIELD_SUBJECT], req.values[FIELD_KEYWORDS]);
    }
    if (info && info->len == 0) {
        set_error("failed to build the Info dict");
        return std::nullopt;
    }
    return info;
}

} // namespace

bool
fill_header_numbers(const doc& d, std::vector<int64_t>& nums)
{
    try {
        nums.reserve(d.headers.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int64_t h : d.headers) {
        int64_t p = h;
        nums.push_back(parse_int_at(d.bytes(), p));
    }
    std::sort(nums.begin(), nums.end());
    return true;
}

bool
length_ref_holds(const doc& d, const std::vector<int64_t>& header_nums, int64_t num,
                 int64_t data_len)
{
    const objent* e = find_obj(d, num);
    if (!e || e->in_objstm() || e->in_stream_head() || e->has_stream()) {
        return false;
    }
    auto [first, last] = std::equal_range(header_nums.begin(), header_nums.end(), num);
    if (last - first != 1) {
        return false;
    }
    int64_t p = skip_obj_header(d.bytes(), e->hdr_pos());
    return p >= 0 && parse_int_at(d.bytes(), p) == data_len;
}

void
dict_remove_metadata_ref(std::string& text)
{
    // One pass that compacts the text in place: w trails r. Strings,
    // hexadecimal strings and comments are copied whole, so that a
    // "/Metadata" inside one stays.
    std::string_view s = text;
    int64_t n = ssize(s);
    int64_t w = 0;
    auto copy = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; i++) {
            text[static_cast<size_t>(w++)] = text[static_cast<size_t>(i)];
        }
    };
    for (int64_t r = 0; r < n;) {
        unsigned char c = byte_at(s, r);
        int64_t next = r + 1;
        if (c == '(' || c == '%' || c == '<') {
            next = skip_text(s, r);
        } else if (c == '/') {
            next = skip_name(s, r);
            pdf_ref ref =
                name_is(s, r, "Metadata") ? read_ref(s, next, ref_form::loose) : pdf_ref{};
            if (ref.num > 0) {
                int64_t e = ref.end;
                while (e < n &&
                       (byte_at(s, e) == ' ' || (byte_at(s, e) >= 9 && byte_at(s, e) <= 13))) {
                    e++;
                }
                r = e;
                continue;
            }
        }
        copy(r, next);
        r = next;
    }
    text.resize(static_cast<size_t>(w));
}

bool
doc_write(const doc& d, const char* out_path, const write_request& req)
{
    if (!out_path) {
        set_error("NULL output path");
        return false;
    }
    // A table that lost objects would write a file without them; without
    // the header positions a damaged body would be copied whole.
    if (d.objects_lost || d.headers.empty()) {
        set_error("out of memory");
        return false;
    }
    if (req.filter && (req.filter->keep.size() != d.objects.size() ||
                       req.filter->text_of.size() != d.objects.size())) {
        set_error("failed to build output");
        return false;
    }
    write_plan plan{.xmp = req.xmp,
                    .packet = req.packet,
                    .source = req.source ? req.source : "",
                    .filter = req.filter,
                    .check = req.check,
                    .fresh_id = req.fresh_id};
    // An encrypted file stays encrypted with its own dictionary, which must
    // be an object of the file's own (or a direct one in the trailer).
    object_crypt crypt;
    if (d.crypt.open) {
        const objent* e = d.encrypt_num > 0 ? find_obj(d, d.encrypt_num) : nullptr;
        if (d.encrypt_num > 0 && (!e || e->in_objstm())) {
            set_error("cannot keep the encryption of %s", plan.source);
            return false;
        }
        if (!object_crypt_init(crypt, d)) {
            return false;
        }
        plan.crypt = &crypt;
    }
    std::optional<buf> info;
    if (req.info != info_mode::remove) {
        info = build_requested_info(d, req);
        if (!info) {
            return false;
        }
        plan.set_info = true;
        plan.info_text = info->view();
    }
    // The layout's strings and tables come from operator new.
    try {
        std::vector<int64_t> header_nums;
        if (fill_header_numbers(d, header_nums)) {
            plan.header_nums = &header_nums;
        }
        return write_layout(d, out_path, plan);
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return false;
    }
}
