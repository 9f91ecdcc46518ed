#include "write/encrypt_object.h"

#include "load/decrypt.h"
#include "syntax/syntax.h"
#include "write/file_id.h"
#include "write/write.h"

#include <cstring>
#include <string>

namespace {

// The next fresh IV of c.
void
next_iv(object_crypt& c, unsigned char iv[AES_BLOCK])
{
    unsigned char block[AES_BLOCK] = {};
    uint64_t n = c.iv_count++;
    std::memcpy(block, &n, sizeof n);
    aes_encrypt_block(c.iv_key, block, iv);
}

// Appends bytes encrypted with method m for (num, gen).
void
append_encrypted(object_crypt& c, crypt_method m, std::string_view bytes, int64_t num, int64_t gen,
                 buf& out, bool as_hex)
{
    size_t cap = crypt_encrypted_size(m, bytes.size());
    block_ptr block(static_cast<char*>(fv_malloc(cap == 0 ? 1 : cap)));
    if (!block) {
        out.fail();
        return;
    }
    unsigned char iv[AES_BLOCK];
    next_iv(c, iv);
    auto* to = reinterpret_cast<unsigned char*>(block.get());
    size_t n = crypt_encrypt(*c.h, m, num, gen, bytes, iv, to);
    std::string_view enc(block.get(), n);
    if (as_hex) {
        append_hex_string(out, enc);
    } else {
        buf_str(out, enc);
    }
}

// The bytes of the string at i of text ('(' or a '<' that opens no
// dictionary) into bytes; returns its end (the end of text for one that
// does not close).
int64_t
read_string_at(std::string_view text, int64_t i, std::string& bytes)
{
    bytes.clear();
    int64_t end = -1;
    if (byte_at(text, i) == '(') {
        end = decode_literal(text, i, bytes, true);
    } else {
        bool stray = false;
        end = decode_hex(text, i, bytes, stray);
    }
    return end < 0 ? ssize(text) : end;
}

// The bytes a walk over a value's strings stops at.
constexpr byte_set STRING_STOPS = make_byte_set("(<%");

// Calls on_string(bytes) for each string of text, appending every other
// byte to out; comments are copied whole, so that a '(' in one stays.
template <class F>
void
each_string(std::string_view text, buf& out, F&& on_string)
{
    int64_t n = ssize(text);
    std::string bytes;
    int64_t run = 0;
    for (int64_t i = skip_to(text, 0, n, STRING_STOPS); i < n;
         i = skip_to(text, i, n, STRING_STOPS)) {
        unsigned char ch = byte_at(text, i);
        if (ch == '%' || (ch == '<' && i + 1 < n && byte_at(text, i + 1) == '<')) {
            i = ch == '%' ? skip_text(text, i) : i + 2;
            continue;
        }
        buf_bytes(out, text.data() + run, static_cast<size_t>(i - run));
        i = read_string_at(text, i, bytes);
        on_string(bytes);
        run = i;
    }
    buf_bytes(out, text.data() + run, static_cast<size_t>(n - run));
}

// What the stream whose dictionary lies between from and to is, as far as
// its encryption goes, by its top-level /Type.
stream_kind
stream_kind_of(std::string_view s, int64_t from, int64_t to)
{
    int64_t k = find_name_top(s, from, to);
    int64_t v = k < 0 ? -1 : skip_ws_comments(s, skip_name(s, k));
    if (v < 0 || v >= to || byte_at(s, v) != '/') {
        return stream_kind::plain;
    }
    std::string type = decode_pdf_name(s.substr(0, static_cast<size_t>(to)), v + 1);
    return type == "Metadata"       ? stream_kind::metadata
           : type == "XRef"         ? stream_kind::xref
           : type == "EmbeddedFile" ? stream_kind::embedded_file
                                    : stream_kind::plain;
}

} // namespace

bool
object_crypt_init(object_crypt& c, const doc& d)
{
    c.h = &d.crypt;
    c.iv_count = 0;
    unsigned char key[32];
    if (!fill_random(key, sizeof key)) {
        return false;
    }
    return aes_set_key(c.iv_key, key, sizeof key);
}

void
encrypt_value_strings(object_crypt& c, std::string_view text, int64_t num, int64_t gen, buf& out)
{
    crypt_method m = crypt_string_method(*c.h);
    each_string(text, out, [&](const std::string& bytes) {
        append_encrypted(c, m, bytes, num, gen, out, true);
    });
}

void
decrypt_value_strings(const crypt_handler& h, std::string_view text, int64_t num, int64_t gen,
                      buf& out)
{
    each_string(text, out, [&](std::string& bytes) {
        auto* p = reinterpret_cast<unsigned char*>(bytes.data());
        int64_t k = crypt_decrypt_string(h, num, gen, bytes, p);
        bytes.resize(k < 0 ? 0 : static_cast<size_t>(k));
        append_hex_string(out, bytes);
    });
}

void
reencrypt_value_strings(object_crypt& c, std::string_view text, int64_t num, int64_t from_gen,
                        int64_t to_gen, buf& out)
{
    crypt_method m = crypt_string_method(*c.h);
    each_string(text, out, [&](std::string& bytes) {
        auto* p = reinterpret_cast<unsigned char*>(bytes.data());
        int64_t k = crypt_decrypt_string(*c.h, num, from_gen, bytes, p);
        bytes.resize(k < 0 ? 0 : static_cast<size_t>(k));
        append_encrypted(c, m, bytes, num, to_gen, out, true);
    });
}

bool
reencrypt_stream_data(object_crypt& c, const doc& d, const objent& e, int64_t gen,
                      const char* source, buf& out)
{
    if (e.data_start() < 0 || e.data_end() <= e.data_start()) {
        return true;
    }
    int64_t to = e.stream_kw() > e.dict_pos() ? e.stream_kw() : e.data_start();
    stream_kind kind =
        e.dict_pos() < 0 ? stream_kind::plain : stream_kind_of(d.bytes(), e.dict_pos(), to);
    block_ptr block;
    std::string_view data;
    int got = doc_stream_data(d, e, kind, block, data);
    if (got < 0) {
        set_error("out of memory");
        return false;
    }
    if (got == 0) {
        set_error("cannot encrypt object %ld again in %s", static_cast<long>(e.num()), source);
        return false;
    }
    // Without a block of their own the data were stored as they are.
    if (block) {
        encrypt_stream_data(c, kind, data, e.num(), gen, out);
    } else {
        buf_str(out, data);
    }
    if (out.failed) {
        set_error("out of memory");
        return false;
    }
    return true;
}

void
encrypt_stream_data(object_crypt& c, stream_kind kind, std::string_view data, int64_t num,
                    int64_t gen, buf& out)
{
    append_encrypted(c, crypt_stream_method(*c.h, kind), data, num, gen, out, false);
}
