#include "reports/reports.h"
#include "syntax/syntax.h"

#include <string>

namespace {

constexpr std::string_view UNENCRYPTED =
    "{\"encrypted\":false,\"method\":\"none\",\"key_length\":0,\"permissions\":{\"print\":true,"
    "\"modify\":true,\"copy\":true,\"annotate\":true}}";

// Longest security handler name reported; longer names are cut.
constexpr size_t METHOD_MAX = 63;

struct security {
    std::string method = "unknown";
    int64_t key_length = 0;
    int64_t p = -1; // /P: every bit set unless the dictionary says otherwise
};

// The key length in bits of a /Length value. A crypt filter's /Length is
// commonly a byte count (16 for AES-128, 32 for AES-256), and no key is
// shorter than 40 bits: a value of 1 to 32 counts bytes.
int64_t
key_bits(int64_t length)
{
    return length > 0 && length <= 32 ? length * 8 : length;
}

// Reads the handler name, key length and permission bits of the /Encrypt
// dictionary; the defaults stay when it cannot be found.
security
read_encrypt(const doc& d)
{
    security sec;
    const objent* e = d.encrypt_num > 0 ? find_obj(d, d.encrypt_num) : nullptr;
    region r = e ? dict_region(d, *e) : region{};
    if (!r.ok) {
        return sec;
    }
    int64_t end = ssize(r.s);
    int64_t f = key_value_pos(r.s, r.from, "Filter");
    if (f >= 0 && byte_at(r.s, f) == '/') {
        sec.method = decode_pdf_name(r.s, f + 1);
        if (sec.method.size() > METHOD_MAX) {
            sec.method.resize(METHOD_MAX);
        }
    }
    // The first /Length anywhere counts, also one of a crypt filter; no
    // default takes the place of a missing one.
    int64_t v = value_start_after(r.s, r.from, "Length");
    sec.key_length = v < 0 || v >= end ? -1 : key_bits(parse_int_at(r.s, v));
    int64_t k = find_name(r.s, r.from, end, "P");
    if (k >= 0) {
        int64_t at = k + 2;
        sec.p = parse_int_at(r.s, at);
    }
    return sec;
}

// "true" when the bit at position bit (1 = lowest) of p is set, else "false".
const char*
truth(int64_t p, int bit)
{
    return (static_cast<uint64_t>(p) >> (bit - 1) & 1) ? "true" : "false";
}

} // namespace

// folvex_security: encryption, handler, key length and permissions of path,
// loaded with encryption allowed. False with the loader's message.
bool
build_security_report(const char* path, buf& out)
{
    doc d;
    if (doc_load_ex(path, d, 1) != 0) {
        return false;
    }
    if (!d.encrypted) {
        buf_str(out, UNENCRYPTED);
        return true;
    }
    security sec = read_encrypt(d);
    buf_str(out, "{\"encrypted\":true,\"method\":");
    json_str_append(out, sec.method);
    // User access bits of /P: 3 print, 4 modify, 5 copy, 6 annotate.
    buf_fmt(out,
            ",\"key_length\":%ld,\"permissions\":{\"print\":%s,\"modify\":%s,\"copy\":%s,"
            "\"annotate\":%s}}",
            static_cast<long>(sec.key_length), truth(sec.p, 3), truth(sec.p, 4), truth(sec.p, 5),
            truth(sec.p, 6));
    return true;
}
