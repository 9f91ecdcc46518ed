#include "load/encrypt.h"

#include "crypt/crypt.h"
#include "load/workers.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The 32 bytes a password is padded with before it is hashed.
constexpr unsigned char PASSWORD_PAD[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};

// Longest string the dictionary may hold: /O and /U of revisions 5 and 6
// are 48 bytes, but some writers pad them with zeros to 127.
constexpr size_t MAX_KEY_STRING = 127;
// Longest /ID string taken.
constexpr size_t MAX_ID = 1024;

// Where the value of key starts at the top level of the dictionary whose
// "<<" is the first thing in s; -1 when the key is absent or the dictionary
// cannot be read up to it.
int64_t
find_top_key(std::string_view s, std::string_view key)
{
    int64_t len = ssize(s);
    int64_t p = skip_ws_comments(s, 0);
    if (p + 1 >= len || byte_at(s, p) != '<' || byte_at(s, p + 1) != '<') {
        return -1;
    }
    p += 2;
    while (true) {
        p = skip_ws_comments(s, p);
        if (p >= len || byte_at(s, p) != '/') {
            return -1; // ">>", the end, or damage
        }
        bool match = name_is(s, p, key);
        int64_t v = skip_ws_comments(s, skip_name(s, p));
        if (match) {
            return v < len ? v : -1;
        }
        p = skip_value(s, v);
        if (p < 0) {
            return -1;
        }
    }
}

// The bytes of the string at pos into out (room for cap bytes): their count,
// or -1 when none is there, it does not close, a hexadecimal string holds a
// stray byte, or it does not fit. The key strings are bytes, so an end of
// line reads as the format says, as LF.
int64_t
decode_string(std::string_view s, int64_t pos, unsigned char* out, size_t cap)
{
    if (pos < 0 || pos >= ssize(s)) {
        return -1;
    }
    std::string bytes;
    int64_t end = -1;
    if (byte_at(s, pos) == '(') {
        end = decode_literal(s, pos, bytes, true);
    } else if (byte_at(s, pos) == '<' && (pos + 1 >= ssize(s) || byte_at(s, pos + 1) != '<')) {
        bool stray = false;
        end = decode_hex(s, pos, bytes, stray);
        end = stray ? -1 : end;
    }
    if (end < 0 || bytes.size() > cap) {
        return -1;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    return static_cast<int64_t>(bytes.size());
}

} // namespace

namespace {

// A value and the bytes it is read from.
struct value_at {
    std::string_view s;
    int64_t pos = -1; // -1 when the key is absent
};

// The value of key in the dictionary at the start of dict, a reference
// followed once through the resolver. False when a reference cannot be
// resolved or leads to another reference.
bool
lookup(const encrypt_resolver* res, std::string_view dict, std::string_view key, value_at& v)
{
    v = {dict, find_top_key(dict, key)};
    pdf_ref ref = v.pos < 0 ? pdf_ref{} : read_ref(dict, v.pos);
    if (ref.num <= 0) {
        return true;
    }
    std::string_view out;
    if (res == nullptr || res->resolve == nullptr ||
        !res->resolve(res->ctx, ref.num, ref.gen, &out)) {
        return false;
    }
    v = {out, skip_ws_comments(out, 0)};
    return v.pos < ssize(out) && read_ref(out, v.pos).num <= 0;
}

// An integer entry: true with value set (def when absent; a real number
// by its integer part); false when the entry is there but no number.
bool
get_int(const encrypt_resolver* res, std::string_view dict, std::string_view key, int64_t def,
        int64_t& value)
{
    value_at v;
    if (!lookup(res, dict, key, v)) {
        return false;
    }
    if (v.pos < 0) {
        value = def;
        return true;
    }
    int64_t p = v.pos;
    value = parse_int_at(v.s, p);
    return p != v.pos &&
           (p >= ssize(v.s) || !is_pdf_regular(byte_at(v.s, p)) || byte_at(v.s, p) == '.');
}

// A name entry, decoded: true with out set (def when absent); false when
// the entry is there but no name.
bool
get_name(const encrypt_resolver* res, std::string_view dict, std::string_view key,
         std::string_view def, std::string& out)
{
    value_at v;
    if (!lookup(res, dict, key, v)) {
        return false;
    }
    if (v.pos < 0) {
        out = def;
        return true;
    }
    if (byte_at(v.s, v.pos) != '/') {
        return false;
    }
    out = decode_pdf_name(v.s, v.pos + 1);
    return true;
}

// A string entry of at most MAX_KEY_STRING bytes into out: its length, or
// -1 when it is absent, no string, or longer.
int64_t
get_string(const encrypt_resolver* res, std::string_view dict, std::string_view key,
           unsigned char* out)
{
    value_at v;
    if (!lookup(res, dict, key, v) || v.pos < 0) {
        return -1;
    }
    return decode_string(v.s, v.pos, out, MAX_KEY_STRING);
}

// A dictionary entry: true with sub set to bytes that start with its "<<";
// false when absent or no dictionary.
bool
get_dict(const encrypt_resolver* res, std::string_view dict, std::string_view key,
         std::string_view& sub)
{
    value_at v;
    if (!lookup(res, dict, key, v) || v.pos < 0 || v.pos + 1 >= ssize(v.s) ||
        byte_at(v.s, v.pos) != '<' || byte_at(v.s, v.pos + 1) != '<') {
        return false;
    }
    sub = v.s.substr(static_cast<size_t>(v.pos));
    return true;
}

// What the open needs from the dictionary.
struct std_params {
    int64_t v = 0;
    int64_t r = 0;
    int64_t p = 0;
    size_t n = 0; // file key bytes
    unsigned char o[MAX_KEY_STRING] = {};
    unsigned char u[MAX_KEY_STRING] = {};
    unsigned char ue[MAX_KEY_STRING] = {};
    unsigned char oe[MAX_KEY_STRING] = {};
    bool oe_ok = false; // /OE is there with its 32 bytes
    bool encrypt_metadata = true;
    bool length_given = false;
};

// /EncryptMetadata: true with flag set (true when absent); false when it is
// no boolean.
bool
get_encrypt_metadata(const encrypt_resolver* res, std::string_view dict, bool& flag)
{
    value_at v;
    if (!lookup(res, dict, "EncryptMetadata", v)) {
        return false;
    }
    flag = v.pos < 0 || kw_at(v.s, v.pos, "true");
    return flag || kw_at(v.s, v.pos, "false");
}

// The file key length in bytes that /V, /R and /Length give, or 0 when the
// combination is out of range. Lengths are in bits, 40 to 128 in steps of 8.
size_t
key_bytes(int64_t v, int64_t r, int64_t length)
{
    bool length_ok = length >= 40 && length <= 128 && length % 8 == 0;
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
        if (r == 2 || v == 1) {
            return 5;
        }
        return length_ok ? static_cast<size_t>(length / 8) : 0;
    }
    if (v == 4 && r == 4) {
        return length_ok ? static_cast<size_t>(length / 8) : 0;
    }
    if (v == 5 && (r == 5 || r == 6)) {
        return 32;
    }
    return 0;
}

// Reads and checks the entries every revision needs. False when the
// dictionary is not one the standard handler opens.
bool
read_params(const encrypt_resolver* res, std::string_view dict, std_params& sp)
{
    std::string filter;
    int64_t length = 0;
    if (!get_name(res, dict, "Filter", "", filter) || filter != "Standard" ||
        !get_int(res, dict, "V", 0, sp.v) || !get_int(res, dict, "R", 0, sp.r) ||
        !get_int(res, dict, "Length", sp.v == 4 ? 128 : 40, length) ||
        !get_int(res, dict, "P", INT64_MIN, sp.p) || sp.p == INT64_MIN ||
        !get_encrypt_metadata(res, dict, sp.encrypt_metadata)) {
        return false;
    }
    sp.n = key_bytes(sp.v, sp.r, length);
    if (sp.n == 0) {
        return false;
    }
    value_at len_value;
    sp.length_given = lookup(res, dict, "Length", len_value) && len_value.pos >= 0;
    // /O and /U are 32 bytes up to revision 4; from revision 5 they are 48
    // (hash, validation and key salt), the rest of a longer one ignored,
    // with /UE the 32-byte wrapped file key.
    int64_t o_len = get_string(res, dict, "O", sp.o);
    int64_t u_len = get_string(res, dict, "U", sp.u);
    if (sp.r < 5) {
        return o_len == 32 && u_len == 32;
    }
    sp.oe_ok = get_string(res, dict, "OE", sp.oe) == 32;
    return o_len >= 48 && u_len >= 48 && get_string(res, dict, "UE", sp.ue) == 32;
}

// The method of the crypt filter named name: /Identity, else the /CFM of
// its entry in /CF. False when /CF has no such entry or its /CFM does not
// fit the version.
bool
filter_method(const encrypt_resolver* res, std::string_view dict, const std::string& name,
              int64_t v, crypt_method& m)
{
    std::string_view cf;
    std::string_view entry;
    std::string cfm;
    if (name == "Identity") {
        m = crypt_method::identity;
        return true;
    }
    if (!get_dict(res, dict, "CF", cf) || !get_dict(res, cf, name, entry) ||
        !get_name(res, entry, "CFM", "None", cfm)) {
        return false;
    }
    if (cfm == "None") {
        m = crypt_method::identity;
    } else if (cfm == "V2" && v == 4) {
        m = crypt_method::rc4;
    } else if (cfm == "AESV2" && v == 4) {
        m = crypt_method::aes_128;
    } else if (cfm == "AESV3" && v == 5) {
        m = crypt_method::aes_256;
    } else {
        return false;
    }
    return true;
}

// The methods of strings, streams and embedded files: RC4 before version 4,
// else the crypt filters /StrF, /StmF and /EFF (by default /Identity,
// /Identity and /StmF). False when one cannot be had, or AES-128 meets a
// key that is not 16 bytes.
bool
choose_methods(const encrypt_resolver* res, std::string_view dict, const std_params& sp,
               crypt_handler& h)
{
    if (sp.v < 4) {
        h.strings = h.streams = h.embedded = crypt_method::rc4;
        return true;
    }
    std::string strf;
    std::string stmf;
    std::string eff;
    if (!get_name(res, dict, "StrF", "Identity", strf) ||
        !get_name(res, dict, "StmF", "Identity", stmf) || !get_name(res, dict, "EFF", stmf, eff) ||
        !filter_method(res, dict, strf, sp.v, h.strings) ||
        !filter_method(res, dict, stmf, sp.v, h.streams) ||
        !filter_method(res, dict, eff, sp.v, h.embedded)) {
        return false;
    }
    for (crypt_method m : {h.strings, h.streams, h.embedded}) {
        if (m == crypt_method::aes_128 && sp.n != 16) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// The file key of revisions 2 to 4 for the user password padded to the 32
// bytes pw: MD5 of pw, /O, /P as four bytes low first, the first /ID string
// and, in revision 4 with unencrypted metadata, four 0xFF bytes; from
// revision 3 the first n bytes are hashed 50 times more.
void
key_r2_r4(const std_params& sp, const unsigned char pw[32], std::string_view id,
          unsigned char key[MD5_SIZE])
{
    md5_state st;
    md5_init(st);
    md5_update(st, pw, 32);
    md5_update(st, sp.o, 32);
    auto p = static_cast<uint32_t>(static_cast<uint64_t>(sp.p));
    unsigned char pb[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                           static_cast<unsigned char>(p >> 16),
                           static_cast<unsigned char>(p >> 24)};
    md5_update(st, pb, 4);
    md5_update(st, id.data(), id.size());
    if (sp.r >= 4 && !sp.encrypt_metadata) {
        static constexpr unsigned char ALL_ONES[4] = {0xff, 0xff, 0xff, 0xff};
        md5_update(st, ALL_ONES, 4);
    }
    md5_final(st, key);
    if (sp.r >= 3) {
        for (int i = 0; i < 50; i++) {
            md5(key, sp.n, key);
        }
    }
}

// Whether key makes /U: in revision 2 /U is the padding under RC4; from
// revision 3 its first 16 bytes are MD5 of the padding and the first /ID
// string under RC4 with the key, then with the key XORed with 1 to 19.
bool
user_ok_r2_r4(const std_params& sp, std::string_view id, const unsigned char* key)
{
    rc4_state rc;
    unsigned char x[32];
    if (sp.r == 2) {
        rc4_init(rc, key, sp.n);
        rc4_apply(rc, PASSWORD_PAD, x, 32);
        return std::memcmp(x, sp.u, 32) == 0;
    }
    md5_state st;
    md5_init(st);
    md5_update(st, PASSWORD_PAD, sizeof PASSWORD_PAD);
    md5_update(st, id.data(), id.size());
    md5_final(st, x);
    for (unsigned i = 0; i < 20; i++) {
        unsigned char k[16];
        for (size_t b = 0; b < sp.n; b++) {
            k[b] = static_cast<unsigned char>(key[b] ^ i);
        }
        rc4_init(rc, k, sp.n);
        rc4_apply(rc, x, x, 16);
    }
    return std::memcmp(x, sp.u, 16) == 0;
}

// The RC4 key that /O is made with for the empty owner password: the first
// n bytes of MD5 of the padding, from revision 3 hashed 50 times more. The
// format hashes the whole digest each time; some writers (qpdf among them)
// hash only its first n bytes, which gives another key when n is below 16:
// whole is false for theirs.
void
owner_key_r2_r4(const std_params& sp, bool whole, unsigned char h[MD5_SIZE])
{
    md5(PASSWORD_PAD, sizeof PASSWORD_PAD, h);
    if (sp.r >= 3) {
        for (int i = 0; i < 50; i++) {
            md5(h, whole ? MD5_SIZE : sp.n, h);
        }
    }
}

// The file key of revisions 2 to 4 when the empty password is the owner
// password: /O under RC4 with the owner key (from revision 3 undone with
// that key XORed with 19 down to 0) is the padded user password, which then
// gives the key as key_r2_r4 does. False when that key does not make /U,
// with the owner key of the format and with the one of a cut digest.
bool
owner_r2_r4(const std_params& sp, std::string_view id, unsigned char key[MD5_SIZE])
{
    for (bool whole : {true, false}) {
        if (!whole && (sp.r < 3 || sp.n >= MD5_SIZE)) {
            break; // the same key again
        }
        unsigned char h[MD5_SIZE];
        owner_key_r2_r4(sp, whole, h);
        unsigned char pw[32];
        std::memcpy(pw, sp.o, 32);
        rc4_state rc;
        for (int i = sp.r == 2 ? 0 : 19; i >= 0; i--) {
            unsigned char k[16];
            for (size_t b = 0; b < sp.n; b++) {
                k[b] = static_cast<unsigned char>(h[b] ^ static_cast<unsigned>(i));
            }
            rc4_init(rc, k, sp.n);
            rc4_apply(rc, pw, pw, 32);
        }
        key_r2_r4(sp, pw, id, key);
        if (user_ok_r2_r4(sp, id, key)) {
            return true;
        }
    }
    return false;
}

// The revision-6 hashes of the empty password with the validation salt
// (into hv) and the key salt (into hk), each after udata (the 48 bytes of
// /U for the owner password, else nothing). They do not depend on each
// other and take a few hundred microseconds each: two threads run them where
// the load may use threads; the serial path otherwise, or when a thread
// cannot start.
void
hash_salts_r6(const unsigned char* salt_v, const unsigned char* salt_k, std::string_view udata,
              unsigned char hv[32], unsigned char hk[32])
{
    const unsigned char* salts[2] = {salt_v, salt_k};
    unsigned char* outs[2] = {hv, hk};
    if (worker_count(INT64_MAX) >= 2 && for_each_piece(2, 2, [&](int64_t k, int) {
            crypt_hash_r6("", salts[k], udata, outs[k]);
        })) {
        return;
    }
    for (int k = 0; k < 2; k++) {
        crypt_hash_r6("", salts[k], udata, outs[k]);
    }
}

// Revisions 5 and 6: the 48-byte string pass (/U for the user password,
// /O for the owner's) starts with the hash of the empty password, its
// validation salt (bytes 32 to 39) and udata; the hash with the key salt
// (40 to 47) unwraps wrapped (/UE or /OE), AES-256 without chaining from a
// zero IV, into the file key.
bool
open_r5_r6(const std_params& sp, const unsigned char* pass, std::string_view udata,
           const unsigned char* wrapped, unsigned char key[32])
{
    unsigned char h[SHA256_SIZE];
    unsigned char hk[SHA256_SIZE];
    if (sp.r == 5) {
        sha256_state st;
        sha256_init(st);
        sha256_update(st, pass + 32, 8);
        sha256_update(st, udata.data(), udata.size());
        sha256_final(st, h);
        sha256_init(st);
        sha256_update(st, pass + 40, 8);
        sha256_update(st, udata.data(), udata.size());
        sha256_final(st, hk);
    } else {
        hash_salts_r6(pass + 32, pass + 40, udata, h, hk);
    }
    if (std::memcmp(h, pass, 32) != 0) {
        return false;
    }
    aes_key k;
    unsigned char iv[AES_BLOCK] = {};
    if (!aes_set_key(k, hk, sizeof hk)) {
        return false;
    }
    aes_cbc_decrypt(k, iv, wrapped, key, 32);
    return true;
}

// The file key of revisions 5 and 6 for the empty password: as the user
// password, else as the owner password (with /OE). False when it is neither.
bool
open_r5_r6_empty(const std_params& sp, unsigned char key[32])
{
    if (open_r5_r6(sp, sp.u, "", sp.ue, key)) {
        return true;
    }
    std::string_view u48(reinterpret_cast<const char*>(sp.u), 48);
    return sp.oe_ok && open_r5_r6(sp, sp.o, u48, sp.oe, key);
}

// The key of object (num, gen) for method m: the file key for AES-256,
// else MD5 of the file key, the low three bytes of num and two of gen (low
// first) and, for AES-128, "sAlT", cut to the file key length plus 5, at
// most 16. Returns its length.
size_t
object_key(const crypt_handler& h, crypt_method m, int64_t num, int64_t gen, unsigned char* out)
{
    if (m == crypt_method::aes_256) {
        std::memcpy(out, h.key, h.key_len);
        return h.key_len;
    }
    unsigned char in[16 + 5 + 4];
    std::memcpy(in, h.key, h.key_len);
    auto un = static_cast<uint64_t>(num);
    auto ug = static_cast<uint64_t>(gen);
    unsigned char* p = in + h.key_len;
    *p++ = static_cast<unsigned char>(un);
    *p++ = static_cast<unsigned char>(un >> 8);
    *p++ = static_cast<unsigned char>(un >> 16);
    *p++ = static_cast<unsigned char>(ug);
    *p++ = static_cast<unsigned char>(ug >> 8);
    if (m == crypt_method::aes_128) {
        std::memcpy(p, "sAlT", 4);
        p += 4;
    }
    unsigned char digest[MD5_SIZE];
    md5(in, static_cast<size_t>(p - in), digest);
    size_t n = h.key_len + 5 < MD5_SIZE ? h.key_len + 5 : MD5_SIZE;
    std::memcpy(out, digest, n);
    return n;
}

// The methods that work the same both ways, identity and RC4: true when m
// is one of them (or h is not open), with the n bytes of src turned into
// out (which may be src). Else false, with the object key of m in key.
bool
apply_symmetric(const crypt_handler& h, crypt_method m, int64_t num, int64_t gen,
                const unsigned char* src, size_t n, unsigned char* out, unsigned char key[32],
                size_t& key_len)
{
    if (!h.open || m == crypt_method::identity) {
        if (n > 0 && out != src) {
            std::memmove(out, src, n);
        }
        return true;
    }
    key_len = object_key(h, m, num, gen, key);
    if (m == crypt_method::rc4) {
        rc4_state rc;
        rc4_init(rc, key, key_len);
        rc4_apply(rc, src, out, n);
        return true;
    }
    return false;
}

// Decrypts in into out with method m, as crypt_decrypt_string says.
int64_t
decrypt_with(const crypt_handler& h, crypt_method m, int64_t num, int64_t gen, std::string_view in,
             unsigned char* out)
{
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    unsigned char key[32];
    size_t key_len = 0;
    if (apply_symmetric(h, m, num, gen, src, n, out, key, key_len)) {
        return static_cast<int64_t>(n);
    }
    if (n < AES_BLOCK || n % AES_BLOCK != 0) {
        return -1;
    }
    if (n == AES_BLOCK) {
        return 0;
    }
    aes_key k;
    unsigned char iv[AES_BLOCK];
    if (!aes_set_key(k, key, key_len)) {
        return -1;
    }
    std::memcpy(iv, src, AES_BLOCK);
    size_t len = n - AES_BLOCK;
    aes_cbc_decrypt(k, iv, src + AES_BLOCK, out, len);
    // PKCS#5 padding: 1 to 16 bytes, each holding the count.
    unsigned char pad = out[len - 1];
    if (pad == 0 || pad > AES_BLOCK) {
        return -1;
    }
    for (size_t i = len - pad; i < len; i++) {
        if (out[i] != pad) {
            return -1;
        }
    }
    return static_cast<int64_t>(len - pad);
}

} // namespace

void
crypt_hash_r6(std::string_view password, const unsigned char salt[8], std::string_view udata,
              unsigned char out[32])
{
    password = password.substr(0, password.size() < 127 ? password.size() : 127);
    udata = udata.substr(0, udata.size() < 48 ? udata.size() : 48);
    unsigned char k[SHA512_SIZE];
    size_t k_len = SHA256_SIZE;
    sha256_state st;
    sha256_init(st);
    sha256_update(st, password.data(), password.size());
    sha256_update(st, salt, 8);
    sha256_update(st, udata.data(), udata.size());
    sha256_final(st, k);
    // Each round encrypts 64 copies of password, K and udata with AES-128-CBC
    // (key and IV the two halves of K's first 32 bytes) and hashes the result
    // with SHA-256, -384 or -512 as its first 16 bytes say. At least 64
    // rounds; then until the last byte is at most the round count less 32,
    // by round 288.
    unsigned char e[64 * (127 + 64 + 48)];
    for (int round = 0;; round++) {
        size_t seq = password.size() + k_len + udata.size();
        std::memcpy(e, password.data(), password.size());
        std::memcpy(e + password.size(), k, k_len);
        std::memcpy(e + password.size() + k_len, udata.data(), udata.size());
        // The copies double: 1, 2, 4, ... 64 of them.
        for (size_t have = seq; have < 64 * seq; have *= 2) {
            std::memcpy(e + have, e, have);
        }
        size_t total = 64 * seq;
        k_len = crypt_r6_round(e, total, k);
        if (round >= 63 && e[total - 1] <= round - 31) {
            break;
        }
    }
    std::memcpy(out, k, 32);
}

bool
crypt_open_empty(std::string_view dict, std::string_view first_id, const encrypt_resolver* resolver,
                 crypt_handler& h)
{
    h = crypt_handler{};
    try {
        std_params sp;
        crypt_handler c;
        if (!read_params(resolver, dict, sp) || !choose_methods(resolver, dict, sp, c)) {
            return false;
        }
        if (sp.r <= 4) {
            // The empty password as the user password, else as the owner's.
            auto opens = [&] {
                key_r2_r4(sp, PASSWORD_PAD, first_id, c.key);
                return user_ok_r2_r4(sp, first_id, c.key) || owner_r2_r4(sp, first_id, c.key);
            };
            if (!opens()) {
                // Writers that leave /Length out of a revision-3 dictionary
                // mostly mean 128 bits, not the 40 the format implies.
                if (sp.r != 3 || sp.length_given || sp.n == 16) {
                    return false;
                }
                sp.n = 16;
                if (!opens()) {
                    return false;
                }
            }
        } else if (!open_r5_r6_empty(sp, c.key)) {
            return false;
        }
        c.open = true;
        c.v = static_cast<int>(sp.v);
        c.r = static_cast<int>(sp.r);
        c.key_len = sp.n;
        c.encrypt_metadata = sp.v < 4 || sp.encrypt_metadata;
        h = c;
        return true;
    } catch (const std::exception&) {
        return false; // out of memory decoding a name
    }
}

bool
read_first_id(std::string_view dict, std::string& out)
{
    try {
        int64_t p = find_top_key(dict, "ID");
        if (p < 0 || byte_at(dict, p) != '[') {
            return false;
        }
        unsigned char id[MAX_ID];
        int64_t n = decode_string(dict, skip_ws_comments(dict, p + 1), id, sizeof id);
        if (n < 0) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(id), static_cast<size_t>(n));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool
crypt_stream_exempt(const crypt_handler& h, stream_kind kind)
{
    switch (kind) {
    case stream_kind::xref: return true;
    case stream_kind::metadata:
        return !h.open || !h.encrypt_metadata || h.streams == crypt_method::identity;
    case stream_kind::embedded_file: return !h.open || h.embedded == crypt_method::identity;
    case stream_kind::plain: break;
    }
    return !h.open || h.streams == crypt_method::identity;
}

int64_t
crypt_decrypt_string(const crypt_handler& h, int64_t num, int64_t gen, std::string_view in,
                     unsigned char* out)
{
    return decrypt_with(h, h.strings, num, gen, in, out);
}

int64_t
crypt_decrypt_stream(const crypt_handler& h, int64_t num, int64_t gen, stream_kind kind,
                     std::string_view in, unsigned char* out)
{
    return decrypt_with(h, crypt_stream_method(h, kind), num, gen, in, out);
}

crypt_method
crypt_string_method(const crypt_handler& h)
{
    return h.open ? h.strings : crypt_method::identity;
}

crypt_method
crypt_stream_method(const crypt_handler& h, stream_kind kind)
{
    return crypt_stream_exempt(h, kind)         ? crypt_method::identity
           : kind == stream_kind::embedded_file ? h.embedded
                                                : h.streams;
}

size_t
crypt_encrypted_size(crypt_method m, size_t n)
{
    bool aes = m == crypt_method::aes_128 || m == crypt_method::aes_256;
    return aes ? AES_BLOCK + n - n % AES_BLOCK + AES_BLOCK : n;
}

size_t
crypt_encrypt(const crypt_handler& h, crypt_method m, int64_t num, int64_t gen, std::string_view in,
              const unsigned char iv[AES_BLOCK], unsigned char* out)
{
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    unsigned char key[32];
    size_t key_len = 0;
    if (apply_symmetric(h, m, num, gen, src, n, out, key, key_len)) {
        return n;
    }
    aes_key k;
    if (!aes_set_key(k, key, key_len)) {
        return 0; // never: the open checked the key length
    }
    unsigned char chain[AES_BLOCK];
    std::memcpy(chain, iv, AES_BLOCK);
    std::memcpy(out, iv, AES_BLOCK);
    return AES_BLOCK + aes_cbc_encrypt_padded(k, chain, src, n, out + AES_BLOCK);
}
