// Security handler tests: dictionaries written by qpdf for every revision
// open with the key qpdf reports, every hostile change to them fails the
// open, the per-object decryption of strings and streams, and, with qpdf
// installed, fresh encrypted fixtures and the encrypted files of the corpus.
#include "crypt/crypt.h"
#include "crypt/hex.h"
#include "crypt/paths.h"
#include "info/info.h"
#include "load/encrypt.h"
#include "load/load.h"
#include "support/fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string
to_hex(const unsigned char* p, size_t n)
{
    return hex::encode(p, n);
}

std::string
from_hex(std::string_view text)
{
    return hex::decode(text);
}

const char* const QPDF_ID = "41dc36c0d5fb5b86a17a0a00e408d2e9";

struct known_dict {
    const char* name;
    const char* dict;
    const char* key;
    int r;
    crypt_method method;
    bool encrypt_metadata;
};

// Written by qpdf --encrypt "" owner ... with --static-id, and the keys
// qpdf --show-encryption-key gave for them.
const known_dict KNOWN[] = {
    {"R2 RC4 40",
     "<< /Filter /Standard /Length 40 /O "
     "<c92422687facee686e373f10b5c7d04738053152f7e2ee30e11c69ec442576ab> /P -4 /R 2 /U "
     "<dc87fdb69c6fa5050d55b8b4fcbd3d235f9749dcad6131f41f7cc17fa4f46fa8> /V 1 >>",
     "867c70f748", 2, crypt_method::rc4, true},
    {"R3 RC4 128",
     "<< /Filter /Standard /Length 128 /O "
     "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 /R 3 /U "
     "<74f7bb05e698701a5150404b3d65807d0122456a91bae5134273a6db134c87c4> /V 2 >>",
     "e72cd19ec25543a40fcb6e7aeef81931", 3, crypt_method::rc4, true},
    {"R4 AESV2",
     "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard "
     "/Length 128 /O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 /R "
     "4 /StmF /StdCF /StrF /StdCF /U "
     "<74f7bb05e698701a5150404b3d65807d0122456a91bae5134273a6db134c87c4> /V 4 >>",
     "e72cd19ec25543a40fcb6e7aeef81931", 4, crypt_method::aes_128, true},
    {"R4 AESV2 clear metadata",
     "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /EncryptMetadata "
     "false /Filter /Standard /Length 128 /O "
     "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 /R 4 /StmF /StdCF "
     "/StrF /StdCF /U <d112e6858c9a8fdff49b4e71c6d3278a0122456a91bae5134273a6db134c87c4> /V 4 >>",
     "b9722bd83a41cfea460f72d3668bc1db", 4, crypt_method::aes_128, false},
    {"R5 AESV3",
     "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
     "/Length 256 /O "
     "<15b3dcb65316a2382fe913347e43933d10d302f442bf2bd6a72b69bb416524b62a7e04db7be8c2a1ff4db608f0d"
     "a5448> /OE <0a377fa3a1d7f321edd94b74bb1c53447bd2a6a974056d08b2e1b86336d76b30> /P -4 /Perms "
     "<8747cd8606a9df8b3617af6c6737d5ae> /R 5 /StmF /StdCF /StrF /StdCF /U "
     "<9bcbb11230246d14dedcd6ee1de08aebd01f1dc7132cfc94d6b921d974e1d7006d0401fe70e84b552f463e8a04e"
     "276a0> /UE <d507ae5059d55bfd8a9ccd4a7366db63619140b3199186dcdc107959d9cdd3bb> /V 5 >>",
     "71e0a3e6ed556198be3817e70983613020a8cc53d5c1a6c54b2910b10a4655e9", 5, crypt_method::aes_256,
     true},
    {"R6 AESV3",
     "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard "
     "/Length 256 /O "
     "<4b033aaf56c816c43aff3fbd5e0af600f05566cd59e7fb274cf6ee79caf4e5fb8812e77f5e4ee9fc2a2c12c9980"
     "f98cf> /OE <7364a4f92fcd06c1f3041e94b21fea61e89358c65e1ebab93989693324c34858> /P -4 /Perms "
     "<f77cb6cbfd1b7d3635da4b078f989a8a> /R 6 /StmF /StdCF /StrF /StdCF /U "
     "<fc685f27dc4ca5cb931a34110aa8cfe5ef9de6a59dcff3a7c1a760ab66e63e5536517a0c16d75449ed3d4996662"
     "44cd4> /UE <297c0d66ad96ba0d529337b04d2984e9fb53bb4dc359974fec9271d13072d3aa> /V 5 >>",
     "48e963df2457d67dc831b1ce83649805d1b2a0f1cac1152054c0b0243299c6e7", 6, crypt_method::aes_256,
     true},
};

// Every revision opens with qpdf's key and the methods its filters name, on
// both paths of AES and SHA-256.
TEST(encrypt, known_dictionaries_open)
{
    std::string id = from_hex(QPDF_ID);
    for (bool portable : CRYPT_PATHS) {
        SCOPED_TRACE(path_name(portable));
        portable_scope scope(portable);
        for (const known_dict& k : KNOWN) {
            SCOPED_TRACE(k.name);
            crypt_handler h;
            ASSERT_TRUE(crypt_open_empty(k.dict, id, nullptr, h));
            EXPECT_TRUE(h.open);
            EXPECT_EQ(to_hex(h.key, h.key_len), k.key);
            EXPECT_EQ(h.r, k.r);
            EXPECT_EQ(h.strings, k.method);
            EXPECT_EQ(h.streams, k.method);
            EXPECT_EQ(h.embedded, k.method);
            EXPECT_EQ(h.encrypt_metadata, k.encrypt_metadata);
        }
    }
}

// Up to revision 4 the key depends on the /ID: another one fails the
// user-password check. From revision 5 the /ID plays no part.
TEST(encrypt, first_id_matters_up_to_r4)
{
    for (const known_dict& k : KNOWN) {
        SCOPED_TRACE(k.name);
        crypt_handler h;
        EXPECT_EQ(crypt_open_empty(k.dict, "another id", nullptr, h), k.r >= 5);
        EXPECT_EQ(h.open, k.r >= 5);
    }
}

// The dictionary of KNOWN[base] with the first `from` replaced by `to`.
std::string
changed(int base, std::string_view from, std::string_view to)
{
    std::string d = KNOWN[base].dict;
    size_t at = d.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        d.replace(at, from.size(), to);
    }
    return d;
}

struct hostile_case {
    const char* what;
    int base;
    const char* from;
    const char* to;
};

const hostile_case HOSTILE[] = {
    {"another filter", 1, "/Filter /Standard", "/Filter /Other"},
    {"no filter", 1, "/Filter /Standard", ""},
    {"filter not a name", 1, "/Filter /Standard", "/Filter (Standard)"},
    {"V 0", 1, "/V 2", "/V 0"},
    {"V 3", 1, "/V 2", "/V 3"},
    {"V 6", 5, "/V 5", "/V 6"},
    {"V negative", 1, "/V 2", "/V -2"},
    {"V huge", 1, "/V 2", "/V 99999999999999999999999"},
    {"V not a number", 1, "/V 2", "/V /Two"},
    {"R 1", 0, "/R 2", "/R 1"},
    {"R 7", 5, "/R 6", "/R 7"},
    {"R 4 with V 2", 1, "/R 3", "/R 4"},
    {"R 3 with V 4", 2, "/R 4", "/R 3"},
    {"R 5 with V 4", 2, "/R 4", "/R 5"},
    {"no R", 1, "/R 3", ""},
    {"length 41", 1, "/Length 128", "/Length 41"},
    {"length 32", 1, "/Length 128", "/Length 32"},
    {"length 136", 1, "/Length 128", "/Length 136"},
    {"length negative", 1, "/Length 128", "/Length -128"},
    {"length 0", 1, "/Length 128", "/Length 0"},
    {"AESV2 with a 40-bit key", 2, "/Length 128 /O", "/Length 40 /O"},
    {"no P", 1, "/P -4", ""},
    {"P a name", 1, "/P -4", "/P /All"},
    {"O 31 bytes", 1, "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5>",
     "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6>"},
    {"O 33 bytes", 1, "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5>",
     "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f500>"},
    {"O far too long", 1, "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5>",
     "<566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5566fa873ee33c797cd3b904fda"
     "df814afa34df9a38f6ed41b984e2c6da2aa6f5566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e"
     "2c6da2aa6f5>"},
    {"O a name", 1, "/O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5>",
     "/O /Owner"},
    {"no O", 1, "/O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5>", ""},
    {"U 16 bytes", 1, "0122456a91bae5134273a6db134c87c4>", ">"},
    {"U unclosed", 1, "0122456a91bae5134273a6db134c87c4>", "0122456a91bae5134273a6db134c87c4"},
    {"U with a stray byte", 1, "0122456a91bae5134273a6db134c87c4>",
     "0122456a91bae5134273a6db134c87cx>"},
    {"U of R6 32 bytes", 5, "36517a0c16d75449ed3d499666244cd4>", ">"},
    {"U of R6 wrong", 5, "<fc685f27", "<fc685f28"},
    {"UE 31 bytes", 5, "72d3aa>", "72d3>"},
    {"no UE", 5, "/UE <", "/UX <"},
    {"U of R2 wrong", 0, "<dc87fdb6", "<dc87fdb7"},
    {"U of R3 wrong in the first 16 bytes", 1, "<74f7bb05", "<74f7bb06"},
    {"stream filter missing from CF", 2, "/StmF /StdCF", "/StmF /Other"},
    {"string filter missing from CF", 2, "/StrF /StdCF", "/StrF /Other"},
    {"embedded filter missing from CF", 2, "/StmF /StdCF", "/StmF /StdCF /EFF /Other"},
    {"no CF", 2, "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>", ""},
    {"CF not a dictionary", 2, "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>",
     "/CF [/StdCF]"},
    {"AESV3 in V 4", 2, "/CFM /AESV2", "/CFM /AESV3"},
    {"AESV2 in V 5", 5, "/CFM /AESV3", "/CFM /AESV2"},
    {"V2 in V 5", 5, "/CFM /AESV3", "/CFM /V2"},
    {"unknown CFM", 2, "/CFM /AESV2", "/CFM /Rot13"},
    {"EncryptMetadata not a boolean", 3, "/EncryptMetadata false", "/EncryptMetadata 0"},
    {"EncryptMetadata flipped", 3, "/EncryptMetadata false", "/EncryptMetadata true"},
    {"an indirect value and no resolver", 1, "/P -4", "/P 12 0 R"},
    {"truncated", 1, "/R 3", "/R 3 /U <74f7bb05e698701a5150404b3d65807d01"},
    {"not a dictionary", 1, "<< /Filter", "[ /Filter"},
    {"an unclosed array before the keys", 1, "<< /Filter", "<< /X [ /Filter"},
    {"an unclosed literal before the keys", 1, "<< /Filter", "<< /X (abc /Filter"},
};

// Each fault alone makes the dictionary one that cannot be opened.
TEST(encrypt, hostile_dictionaries_fail)
{
    std::string id = from_hex(QPDF_ID);
    for (const hostile_case& c : HOSTILE) {
        SCOPED_TRACE(c.what);
        std::string d = changed(c.base, c.from, c.to);
        crypt_handler h;
        h.open = true;
        EXPECT_FALSE(crypt_open_empty(d, id, nullptr, h));
        EXPECT_FALSE(h.open);
        EXPECT_EQ(h.key_len, 0u);
        // Every cut of the bytes fails too and stays inside them.
        for (size_t cut = 0; cut < d.size(); cut += 7) {
            std::string part = d.substr(0, cut);
            EXPECT_FALSE(crypt_open_empty(part, id, nullptr, h));
        }
    }
}

struct fake_objects {
    std::vector<std::pair<int64_t, std::string>> objects;
    int calls = 0;
};

bool
resolve_fake(void* ctx, int64_t num, int64_t /*gen*/, std::string_view* out)
{
    auto* f = static_cast<fake_objects*>(ctx);
    f->calls++;
    for (const auto& [n, body] : f->objects) {
        if (n == num) {
            *out = body;
            return true;
        }
    }
    return false;
}

// Indirect values go through the resolver, once; a missing object or a
// reference to a reference fails the open.
TEST(encrypt, indirect_values)
{
    std::string id = from_hex(QPDF_ID);
    std::string d = changed(2, "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>",
                            "/CF 7 0 R");
    size_t at = d.find("/P -4");
    d.replace(at, 5, "/P 8 0 R");
    fake_objects f{
        {{7, " << /StdCF 9 0 R >>\nendobj"}, {8, "-4 endobj"}, {9, "<< /CFM /AESV2 >>"}}};
    encrypt_resolver res{resolve_fake, &f};
    crypt_handler h;
    EXPECT_TRUE(crypt_open_empty(d, id, &res, h));
    EXPECT_EQ(to_hex(h.key, h.key_len), KNOWN[2].key);
    EXPECT_EQ(h.streams, crypt_method::aes_128);
    EXPECT_GE(f.calls, 3);

    struct bad_case {
        const char* what;
        std::vector<std::pair<int64_t, std::string>> objects;
    };
    const bad_case BAD[] = {
        {"missing object", {{7, "<< /StdCF 9 0 R >>"}, {9, "<< /CFM /AESV2 >>"}}},
        {"reference to a reference", {{7, "<< /StdCF 9 0 R >>"}, {8, "10 0 R"}, {9, "<< >>"}}},
        {"empty object", {{7, "<< /StdCF 9 0 R >>"}, {8, "  "}, {9, "<< /CFM /AESV2 >>"}}},
    };
    for (const bad_case& b : BAD) {
        SCOPED_TRACE(b.what);
        fake_objects g{b.objects};
        encrypt_resolver r2{resolve_fake, &g};
        EXPECT_FALSE(crypt_open_empty(d, id, &r2, h));
    }
}

// /O and /U written as literal strings, every byte an octal escape or
// itself, give the same key; so do comments and line breaks between keys.
TEST(encrypt, literal_strings_and_layout)
{
    std::string id = from_hex(QPDF_ID);
    std::string d = KNOWN[1].dict;
    for (const char* key : {"/O <", "/U <"}) {
        size_t at = d.find(key) + 3;
        size_t end = d.find('>', at);
        std::string raw = from_hex(d.substr(at + 1, end - at - 1));
        std::string lit = "(";
        for (size_t i = 0; i < raw.size(); i++) {
            auto c = static_cast<unsigned char>(raw[i]);
            char esc[8];
            if (i % 2 == 0 || c == '(' || c == ')' || c == '\\' || c == '\r' || c == '\n') {
                std::snprintf(esc, sizeof esc, "\\%03o", c);
                lit += esc;
            } else {
                lit.push_back(static_cast<char>(c));
            }
        }
        lit += ")";
        d.replace(at, end - at + 1, lit);
    }
    size_t at = d.find("/P");
    d.insert(at, "% a comment /R 9\n\r\n");
    crypt_handler h;
    EXPECT_TRUE(crypt_open_empty(d, id, nullptr, h));
    EXPECT_EQ(to_hex(h.key, h.key_len), KNOWN[1].key);
}

// A key nested in a sub-dictionary is not taken for the top-level one.
TEST(encrypt, nested_keys_are_not_top_level)
{
    std::string id = from_hex(QPDF_ID);
    crypt_handler h;
    std::string d = changed(1, "/V 2", "/X << /V 2 >>");
    EXPECT_FALSE(crypt_open_empty(d, id, nullptr, h)); // no /V: version 0
    d = changed(1, "/Filter /Standard", "/X << /Filter /Other /V 9 >> /Y [/R 7] /Filter /Standard");
    EXPECT_TRUE(crypt_open_empty(d, id, nullptr, h));
}

// A revision-3 dictionary without /Length opens with 128 bits when 40 do
// not pass the user-password check.
TEST(encrypt, missing_length_of_r3)
{
    std::string id = from_hex(QPDF_ID);
    crypt_handler h;
    EXPECT_TRUE(crypt_open_empty(changed(1, "/Length 128", ""), id, nullptr, h));
    EXPECT_EQ(to_hex(h.key, h.key_len), KNOWN[1].key);
    EXPECT_FALSE(crypt_open_empty(changed(1, "/Length 128", "/Length 40"), id, nullptr, h));
}

// The first string of the /ID array, in either syntax.
TEST(encrypt, read_first_id)
{
    struct id_case {
        const char* dict;
        bool ok;
        const char* want;
    };
    const id_case CASES[] = {
        {"<< /Size 3 /ID [<41dc36c0><62601f1f>] >>", true, "\x41\xdc\x36\xc0"},
        {"<< /ID [ (a\\)b) <00> ] >>", true, "a)b"},
        {"<< /Info << /ID [<01>] >> /ID[<4 1>] >>", true, "A"},
        {"<< /ID <41> >>", false, ""},
        {"<< /ID [ /x ] >>", false, ""},
        {"<< /ID [<41", false, ""},
        {"<< /Size 3 >>", false, ""},
        {"", false, ""},
    };
    for (const id_case& c : CASES) {
        SCOPED_TRACE(c.dict);
        std::string out = "unchanged";
        EXPECT_EQ(read_first_id(c.dict, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.want);
        }
    }
}

// A handler opened from KNOWN[i].
crypt_handler
opened(int i)
{
    crypt_handler h;
    EXPECT_TRUE(crypt_open_empty(KNOWN[i].dict, from_hex(QPDF_ID), nullptr, h));
    return h;
}

// Which streams pass as they are.
TEST(encrypt, exempt_streams)
{
    crypt_handler closed;
    crypt_handler aes = opened(2);
    crypt_handler clear_meta = opened(3);
    crypt_handler identity = opened(2);
    identity.streams = identity.embedded = crypt_method::identity;
    struct exempt_case {
        const char* what;
        const crypt_handler* h;
        stream_kind kind;
        bool want;
    };
    const exempt_case CASES[] = {
        {"closed plain", &closed, stream_kind::plain, true},
        {"xref", &aes, stream_kind::xref, true},
        {"plain", &aes, stream_kind::plain, false},
        {"metadata", &aes, stream_kind::metadata, false},
        {"embedded", &aes, stream_kind::embedded_file, false},
        {"clear metadata", &clear_meta, stream_kind::metadata, true},
        {"clear metadata plain", &clear_meta, stream_kind::plain, false},
        {"identity plain", &identity, stream_kind::plain, true},
        {"identity metadata", &identity, stream_kind::metadata, true},
        {"identity embedded", &identity, stream_kind::embedded_file, true},
    };
    for (const exempt_case& c : CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crypt_stream_exempt(*c.h, c.kind), c.want);
    }
}

// Faulty AES data fail; the IV alone is empty; identity and closed
// handlers copy; RC4 is its own inverse and depends on (num, gen).
TEST(encrypt, decrypt_lengths_and_padding)
{
    crypt_handler aes = opened(2);
    crypt_handler aes256 = opened(5);
    std::string data(64, '\x5a');
    unsigned char out[64];
    for (const crypt_handler* h : {&aes, &aes256}) {
        for (size_t n :
             {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{31}, size_t{33}, size_t{63}}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(crypt_decrypt_string(*h, 1, 0, std::string_view(data).substr(0, n), out), -1);
            EXPECT_EQ(crypt_decrypt_stream(*h, 1, 0, stream_kind::plain,
                                           std::string_view(data).substr(0, n), out),
                      -1);
        }
        EXPECT_EQ(crypt_decrypt_string(*h, 1, 0, std::string_view(data).substr(0, 16), out), 0);
        // Random blocks: the last byte after decryption is no valid padding.
        EXPECT_EQ(crypt_decrypt_string(*h, 1, 0, data, out), -1);
    }
    crypt_handler closed;
    EXPECT_EQ(crypt_decrypt_string(closed, 1, 0, "abc", out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    EXPECT_EQ(crypt_decrypt_stream(aes, 1, 0, stream_kind::xref, "xyz", out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "xyz");

    crypt_handler rc4 = opened(1);
    unsigned char once[11];
    unsigned char twice[11];
    ASSERT_EQ(crypt_decrypt_string(rc4, 5, 0, "hello world", once), 11);
    ASSERT_EQ(
        crypt_decrypt_string(rc4, 5, 0, std::string_view(reinterpret_cast<char*>(once), 11), twice),
        11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(twice), 11), "hello world");
    unsigned char other[11];
    ASSERT_EQ(crypt_decrypt_string(rc4, 5, 1, "hello world", other), 11);
    EXPECT_NE(std::memcmp(once, other, 11), 0);
}

// AES data made here with the object key decrypt back, in place too, with
// every padding length, on both paths; a wrong pad byte fails.
TEST(encrypt, decrypt_aes_round_trip)
{
    for (bool portable : CRYPT_PATHS) {
        SCOPED_TRACE(path_name(portable));
        portable_scope scope(portable);
        crypt_handler h = opened(2);
        // The object key of (12, 3): MD5 of the file key, 0c 00 00 03 00, "sAlT".
        unsigned char in[16 + 5 + 4];
        std::memcpy(in, h.key, 16);
        std::memcpy(in + 16, "\x0c\x00\x00\x03\x00sAlT", 9);
        unsigned char okey[16];
        md5(in, sizeof in, okey);
        aes_key k;
        ASSERT_TRUE(aes_set_key(k, okey, 16));
        for (size_t len = 0; len <= 33; len++) {
            SCOPED_TRACE(len);
            std::string plain(len, 'p');
            size_t pad = 16 - len % 16;
            std::string padded = plain + std::string(pad, static_cast<char>(pad));
            std::string enc(16 + padded.size(), '\0');
            unsigned char iv[16];
            for (int i = 0; i < 16; i++) {
                iv[i] = static_cast<unsigned char>(i * 7);
                enc[static_cast<size_t>(i)] = static_cast<char>(iv[i]);
            }
            aes_cbc_encrypt(k, iv, reinterpret_cast<const unsigned char*>(padded.data()),
                            reinterpret_cast<unsigned char*>(enc.data()) + 16, padded.size());
            std::string buf = enc;
            auto* b = reinterpret_cast<unsigned char*>(buf.data());
            ASSERT_EQ(crypt_decrypt_string(h, 12, 3, buf, b), static_cast<int64_t>(len));
            EXPECT_EQ(buf.substr(0, len), plain);
            // A pad byte changed before encryption fails the padding check.
            padded[padded.size() - 1] = static_cast<char>(pad == 16 ? 0 : 17);
            for (int i = 0; i < 16; i++) {
                iv[i] = static_cast<unsigned char>(i * 7);
            }
            aes_cbc_encrypt(k, iv, reinterpret_cast<const unsigned char*>(padded.data()),
                            reinterpret_cast<unsigned char*>(enc.data()) + 16, padded.size());
            unsigned char out[64];
            EXPECT_EQ(crypt_decrypt_stream(h, 12, 3, stream_kind::plain, enc, out), -1);
        }
    }
}

// The revision-6 hash of the empty password with the validation salt of a
// qpdf-written /U gives the first 32 bytes of that /U, on both paths.
TEST(encrypt, hash_r6_matches_u)
{
    std::string d = KNOWN[5].dict;
    size_t at = d.find("/U <") + 4;
    std::string u = from_hex(d.substr(at, 96));
    for (bool portable : CRYPT_PATHS) {
        SCOPED_TRACE(path_name(portable));
        portable_scope scope(portable);
        unsigned char h[32];
        crypt_hash_r6("", reinterpret_cast<const unsigned char*>(u.data()) + 32, "", h);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 32), u.substr(0, 32));
        unsigned char h2[32];
        crypt_hash_r6(std::string(200, 'x'), reinterpret_cast<const unsigned char*>(u.data()) + 32,
                      std::string(48, 'u'), h2);
        EXPECT_NE(std::memcmp(h, h2, 32), 0);
    }
}

} // namespace
