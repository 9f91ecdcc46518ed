#include "support/std_security.h"

#include "crypt/crypt.h"
#include "load/encrypt.h"
#include "support/fixture.h"

#include <cstring>
#include <utility>

namespace std_security {

namespace {

using bytes_t = std::string;

constexpr unsigned char PAD[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};

const unsigned char*
u8(const bytes_t& b)
{
    return reinterpret_cast<const unsigned char*>(b.data());
}

bytes_t
md5_of(const bytes_t& in)
{
    unsigned char out[MD5_SIZE];
    md5(in.data(), in.size(), out);
    return {reinterpret_cast<const char*>(out), MD5_SIZE};
}

bytes_t
rc4_with(const bytes_t& key, const bytes_t& in)
{
    rc4_state st;
    rc4_init(st, u8(key), key.size());
    bytes_t out(in.size(), '\0');
    rc4_apply(st, u8(in), reinterpret_cast<unsigned char*>(out.data()), in.size());
    return out;
}

// in under RC4 with key, then with key XORed with each of 1 to 19.
bytes_t
rc4_twenty(const bytes_t& key, bytes_t in)
{
    for (unsigned i = 0; i < 20; i++) {
        bytes_t k = key;
        for (char& c : k) {
            c = static_cast<char>(static_cast<unsigned char>(c) ^ i);
        }
        in = rc4_with(k, in);
    }
    return in;
}

// A password padded or cut to 32 bytes.
bytes_t
padded(const std::string& pw)
{
    bytes_t out = pw.substr(0, 32);
    out.append(reinterpret_cast<const char*>(PAD), 32 - out.size());
    return out;
}

bytes_t
le32(int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    bytes_t out;
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    return out;
}

// Revisions 2 to 4: /O is the padded user password under RC4 keyed by MD5
// of the padded owner password (hashed 50 times more from revision 3); the
// file key is MD5 of the padded user password, /O, /P and the /ID (and
// four 0xFF bytes for clear metadata in revision 4); /U is the padding under
// the key (from revision 3: MD5 of the padding and /ID, twenty times).
void
make_r2_r4(handler& h)
{
    const params& p = h.prm;
    size_t n = static_cast<size_t>(p.key_bits / 8);
    bytes_t ok = md5_of(padded(p.owner));
    if (p.r >= 3) {
        for (int i = 0; i < 50; i++) {
            ok = md5_of(p.owner_rounds_cut ? ok.substr(0, n) : ok);
        }
    }
    ok.resize(n);
    bytes_t o = p.r == 2 ? rc4_with(ok, padded(p.user)) : rc4_twenty(ok, padded(p.user));
    bytes_t k = md5_of(padded(p.user) + o + le32(p.p) + h.id +
                       (p.r >= 4 && !p.encrypt_metadata ? "\xff\xff\xff\xff" : ""));
    if (p.r >= 3) {
        for (int i = 0; i < 50; i++) {
            k = md5_of(k.substr(0, n));
        }
    }
    h.key = k.substr(0, n);
    bytes_t pad(reinterpret_cast<const char*>(PAD), 32);
    bytes_t u = p.r == 2 ? rc4_with(h.key, pad)
                         : rc4_twenty(h.key, md5_of(pad + h.id)) + bytes_t(16, '\x11');
    h.dict = "<< /Filter /Standard /V " + std::to_string(p.v) + " /R " + std::to_string(p.r) +
             " /Length " + std::to_string(p.key_bits) + " /O " + hex_string(o) + " /U " +
             hex_string(u) + " /P " + std::to_string(p.p);
}

// The hash of revision 5 (SHA-256) or 6 of a password, a salt and udata.
bytes_t
hash_r5_r6(int r, const std::string& pw, const bytes_t& salt, const bytes_t& udata)
{
    unsigned char out[32];
    if (r == 5) {
        sha256(bytes_t(pw + salt + udata).data(), pw.size() + salt.size() + udata.size(), out);
    } else {
        crypt_hash_r6(pw, u8(salt), udata, out);
    }
    return {reinterpret_cast<const char*>(out), 32};
}

// The file key under AES-256 keyed by key, without chaining.
bytes_t
wrap_key(const bytes_t& key, const bytes_t& file_key)
{
    aes_key k;
    (void)aes_set_key(k, u8(key), key.size());
    unsigned char iv[AES_BLOCK] = {};
    bytes_t out(file_key.size(), '\0');
    aes_cbc_encrypt(k, iv, u8(file_key), reinterpret_cast<unsigned char*>(out.data()),
                    file_key.size());
    return out;
}

// Revisions 5 and 6: /U is the hash of the user password with a validation
// salt, then that salt and a key salt; /UE the file key wrapped with the
// hash of the key salt; /O and /OE the same for the owner password, hashed
// after /U; /Perms the permissions block under the file key.
void
make_r5_r6(handler& h)
{
    const params& p = h.prm;
    h.key.clear();
    for (int i = 0; i < 32; i++) {
        h.key.push_back(static_cast<char>(i * 37 + 11));
    }
    bytes_t uv = "uvsalt01";
    bytes_t uk = "uksalt02";
    bytes_t ov = "ovsalt03";
    bytes_t okey = "oksalt04";
    bytes_t u = hash_r5_r6(p.r, p.user, uv, "") + uv + uk;
    bytes_t ue = wrap_key(hash_r5_r6(p.r, p.user, uk, ""), h.key);
    bytes_t o = hash_r5_r6(p.r, p.owner, ov, u) + ov + okey;
    bytes_t oe = wrap_key(hash_r5_r6(p.r, p.owner, okey, u), h.key);
    bytes_t perms = le32(p.p) + "\xff\xff\xff\xff" + (p.encrypt_metadata ? "T" : "F") + "adb" +
                    "\x01\x02\x03\x04";
    aes_key k;
    (void)aes_set_key(k, u8(h.key), 32);
    aes_encrypt_block(k, u8(perms), reinterpret_cast<unsigned char*>(perms.data()));
    h.dict = "<< /Filter /Standard /V 5 /R " + std::to_string(p.r) + " /Length 256 /O " +
             hex_string(o) + " /U " + hex_string(u) + " /OE " + hex_string(oe) + " /UE " +
             hex_string(ue) + " /Perms " + hex_string(perms) + " /P " + std::to_string(p.p);
}

bool
is_aes(const handler& h)
{
    return std::string_view(h.prm.cfm) == "AESV2" || std::string_view(h.prm.cfm) == "AESV3";
}

// The strings of text, a value or a stream's dictionary entries, each
// hexadecimal string encrypted for (num, gen).
std::string
encrypt_strings(const handler& h, int64_t num, int64_t gen, const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "<<") == 0 || text.compare(i, 2, ">>") == 0) {
            out += text.substr(i, 2);
            i++;
        } else if (text[i] == '<') {
            size_t end = text.find('>', i);
            std::string plain;
            for (size_t k = i + 1; k + 1 < end; k += 2) {
                plain.push_back(static_cast<char>(std::stoi(text.substr(k, 2), nullptr, 16)));
            }
            out += hex_string(encrypt(h, num, gen, plain));
            i = end;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace

std::string
hex_string(std::string_view text)
{
    static const char* digits = "0123456789abcdef";
    std::string out = "<";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out + ">";
}

params
revision(int v, int r, int key_bits, const char* cfm, bool encrypt_metadata)
{
    params p;
    p.v = v;
    p.r = r;
    p.key_bits = key_bits;
    p.cfm = cfm;
    p.encrypt_metadata = encrypt_metadata;
    return p;
}

object
value(int64_t num, std::string body, int64_t gen)
{
    object o;
    o.num = num;
    o.gen = gen;
    o.body = std::move(body);
    return o;
}

object
stream(int64_t num, std::string entries, std::string data, int64_t gen)
{
    object o = value(num, std::move(entries), gen);
    o.is_stream = true;
    o.data = std::move(data);
    return o;
}

handler
make(const params& prm, const std::string& id)
{
    handler h;
    h.prm = prm;
    h.id = id;
    if (prm.r <= 4) {
        make_r2_r4(h);
    } else {
        make_r5_r6(h);
    }
    if (prm.v >= 4) {
        int bytes = prm.r >= 5 ? 32 : prm.key_bits / 8;
        h.dict += " /CF << /StdCF << /AuthEvent /DocOpen /CFM /" + std::string(prm.cfm) +
                  " /Length " + std::to_string(bytes) + " >> >> /StmF /StdCF /StrF /StdCF";
        if (!prm.encrypt_metadata) {
            h.dict += " /EncryptMetadata false";
        }
    }
    h.dict += " >>";
    return h;
}

std::string
encrypt(const handler& h, int64_t num, int64_t gen, std::string_view bytes)
{
    // The object key: the file key for AES-256, else MD5 of the file key,
    // three bytes of num and two of gen (and "sAlT" for AES), cut to the key
    // length plus 5.
    bytes_t key = h.key;
    bool aes = is_aes(h);
    if (h.prm.r <= 4) {
        bytes_t in = h.key;
        for (int i = 0; i < 3; i++) {
            in.push_back(static_cast<char>((num >> (8 * i)) & 0xff));
        }
        for (int i = 0; i < 2; i++) {
            in.push_back(static_cast<char>((gen >> (8 * i)) & 0xff));
        }
        key = md5_of(aes ? in + "sAlT" : in).substr(0, std::min<size_t>(h.key.size() + 5, 16));
    }
    if (!aes) {
        return rc4_with(key, bytes_t(bytes));
    }
    unsigned char iv[AES_BLOCK];
    for (size_t i = 0; i < AES_BLOCK; i++) {
        iv[i] = static_cast<unsigned char>(num * 31 + gen * 7 + i);
    }
    bytes_t out(reinterpret_cast<const char*>(iv), AES_BLOCK);
    size_t pad = AES_BLOCK - bytes.size() % AES_BLOCK;
    bytes_t plain = bytes_t(bytes) + bytes_t(pad, static_cast<char>(pad));
    aes_key k;
    (void)aes_set_key(k, u8(key), key.size());
    bytes_t enc(plain.size(), '\0');
    aes_cbc_encrypt(k, iv, u8(plain), reinterpret_cast<unsigned char*>(enc.data()), plain.size());
    return out + enc;
}

std::string
document(const std::vector<object>& objects, std::string_view trailer_entries, const handler* h,
         const std::string& id, int64_t encrypt_num)
{
    fixture::pdf_builder b;
    for (const object& o : objects) {
        std::string body = h ? encrypt_strings(*h, o.num, o.gen, o.body) : o.body;
        if (!o.is_stream) {
            b.obj(o.num, body, o.gen);
            continue;
        }
        bool clear = o.stored || (h && !h->prm.encrypt_metadata &&
                                  o.body.find("/Type /Metadata") != std::string::npos);
        std::string data = h && !clear ? encrypt(*h, o.num, o.gen, o.data) : o.data;
        b.obj(o.num,
              "<< " + body + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                  "\nendstream",
              o.gen);
    }
    std::string trailer(trailer_entries);
    if (h) {
        b.obj(encrypt_num, h->dict);
        trailer += " /Encrypt " + std::to_string(encrypt_num) + " 0 R";
    }
    b.xref_trailer(trailer + " /ID [" + hex_string(id) + hex_string(id) + "]");
    return b.bytes();
}

} // namespace std_security
