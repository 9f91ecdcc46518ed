// The security handler against qpdf: files encrypted by qpdf open with the
// key it reports and decrypt to the text that went in; files with a user
// password stay closed; and over the corpus exactly the encrypted files
// qpdf opens without a password open here, with qpdf's key.
#include "crypt/hex.h"
#include "crypt/paths.h"
#include "frame/test_knobs.h"
#include "info/info.h"
#include "load/decrypt.h"
#include "load/encrypt.h"
#include "load/load.h"
#include "support/fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const XMP_TEXT = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>hello xmp</x:xmpmeta>";
const char* const PROBE_TEXT = "BT /F1 12 Tf (probe stream) Tj ET";

// A plain file with an Info title, an XMP stream and one more stream.
std::string
plain_input()
{
    fixture::pdf_builder b("%PDF-1.7\n");
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.obj(3, "<< /Title (Hello crypt) /Probe 5 0 R >>");
    b.stream(4, "/Type /Metadata /Subtype /XML", XMP_TEXT);
    b.stream(5, "/Type /Probe", PROBE_TEXT);
    b.xref_trailer("/Root 1 0 R /Info 3 0 R /Size 6");
    return b.bytes();
}

// The key qpdf shows for path with the empty password, "" when none.
std::string
qpdf_key(const std::string& path)
{
    std::string out;
    fixture::run_command("qpdf --show-encryption-key --show-encryption '" + path + "' 2>/dev/null",
                         &out);
    size_t at = out.find("Encryption key = ");
    if (at == std::string::npos) {
        return "";
    }
    at += 17;
    return out.substr(at, out.find('\n', at) - at);
}

std::string
hex_key(const crypt_handler& h)
{
    return hex::encode(h.key, h.key_len);
}

// Opens path with the empty password: the handler, and whether it opened.
bool
open_file(const std::string& path, doc& d, crypt_handler& h)
{
    if (doc_load_ex(path.c_str(), d, 1) != 0 || !d.encrypted) {
        return false;
    }
    bool ok = open_doc_crypt(d);
    h = d.crypt;
    return ok;
}

// The decrypted data of the first stream whose /Type is type, "<failed>"
// when decryption fails, "<none>" when there is no such stream.
std::string
stream_text(const doc& d, const crypt_handler& h, const char* type, stream_kind kind)
{
    for (const objent& e : d.objects) {
        region r = dict_region(d, e);
        if (!e.has_stream() || !r.ok || dict_type_name(r.s, r.from) != type) {
            continue;
        }
        std::string data(d.bytes().substr(static_cast<size_t>(e.data_start()),
                                          static_cast<size_t>(e.data_end() - e.data_start())));
        auto* p = reinterpret_cast<unsigned char*>(data.data());
        int64_t n = crypt_decrypt_stream(h, e.num(), e.gen(), kind, data, p);
        return n < 0 ? "<failed>" : data.substr(0, static_cast<size_t>(n));
    }
    return "<none>";
}

// The decrypted Info /Title, "<failed>" when it cannot be had.
std::string
title_text(const doc& d, const crypt_handler& h)
{
    const objent* e = find_obj(d, d.info_num);
    if (e == nullptr) {
        return "<failed>";
    }
    region r = dict_region(d, *e);
    int64_t v = value_start_after(r.s, r.from, "Title");
    std::optional<std::string> raw = parse_string(r.s, ssize(r.s), v);
    if (!r.ok || !raw) {
        return "<failed>";
    }
    auto* p = reinterpret_cast<unsigned char*>(raw->data());
    int64_t n = crypt_decrypt_string(h, e->num(), e->gen(), *raw, p);
    return n < 0 ? "<failed>" : raw->substr(0, static_cast<size_t>(n));
}

struct qpdf_case {
    const char* args;
    int r;
    bool clear_metadata;
};

const qpdf_case QPDF_CASES[] = {
    {"40", 2, false},
    {"128 --use-aes=n", 3, false},
    {"128 --use-aes=n --cleartext-metadata", 4, true}, // RC4 through a crypt filter
    {"128 --use-aes=y", 4, false},
    {"128 --use-aes=y --cleartext-metadata", 4, true},
    {"256 --force-R5", 5, false},
    {"256 --force-R5 --cleartext-metadata", 5, true},
    {"256", 6, false},
    {"256 --cleartext-metadata", 6, true},
};

// Every revision qpdf writes opens with qpdf's key; the title, the probe
// stream and the XMP stream (clear or not) read back as they went in, on
// both paths of AES and SHA-256.
TEST(encrypt_qpdf, fixtures_open_with_qpdf_key)
{
    if (!fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", plain_input());
    for (const qpdf_case& c : QPDF_CASES) {
        SCOPED_TRACE(c.args);
        std::string out = dir.path() + "/out.pdf";
        std::string cmd = "qpdf --allow-weak-crypto --compress-streams=n --object-streams=disable "
                          "--encrypt '' owner " +
                          std::string(c.args) + " -- '" + in + "' '" + out + "' 2>/dev/null";
        int rc = fixture::run_command(cmd);
        ASSERT_TRUE(rc == 0 || rc == 3) << rc; // 3: done with warnings
        std::string want_key = qpdf_key(out);
        // The two hashes of revision 6 run on two threads, serially as
        // FOLVEX_THREADS=1 asks, or serially when the thread cannot start.
        struct threads_case {
            const char* what;
            const char* env;
            int start_limit;
        };
        const threads_case threads[] = {
            {"threads", nullptr, -1}, {"FOLVEX_THREADS=1", "1", -1}, {"no thread starts", "8", 0}};
        for (bool portable : CRYPT_PATHS) {
            for (const threads_case& t : threads) {
                SCOPED_TRACE(std::string(path_name(portable)) + ", " + t.what);
                portable_scope scope(portable);
                if (t.env) {
                    setenv("FOLVEX_THREADS", t.env, 1);
                } else {
                    unsetenv("FOLVEX_THREADS");
                }
                g_knobs.thread_start_limit = t.start_limit;
                doc d;
                crypt_handler h;
                ASSERT_TRUE(open_file(out, d, h));
                EXPECT_EQ(h.r, c.r);
                EXPECT_EQ(hex_key(h), want_key);
                EXPECT_EQ(title_text(d, h), "Hello crypt");
                EXPECT_EQ(stream_text(d, h, "Probe", stream_kind::plain), PROBE_TEXT);
                EXPECT_EQ(stream_text(d, h, "Metadata", stream_kind::metadata), XMP_TEXT);
                EXPECT_EQ(crypt_stream_exempt(h, stream_kind::metadata), c.clear_metadata);
                g_knobs.thread_start_limit = -1;
                unsetenv("FOLVEX_THREADS");
            }
        }
    }
}

// A user password keeps every revision closed.
TEST(encrypt_qpdf, user_password_stays_closed)
{
    if (!fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", plain_input());
    for (const char* args : {"40", "128 --use-aes=n", "128 --use-aes=y", "256 --force-R5", "256"}) {
        SCOPED_TRACE(args);
        std::string out = dir.path() + "/out.pdf";
        std::string cmd = "qpdf --allow-weak-crypto --encrypt user owner " + std::string(args) +
                          " -- '" + in + "' '" + out + "' 2>/dev/null";
        int rc = fixture::run_command(cmd);
        ASSERT_TRUE(rc == 0 || rc == 3) << rc; // 3: done with warnings
        doc d;
        crypt_handler h;
        EXPECT_FALSE(open_file(out, d, h));
        EXPECT_FALSE(h.open);
    }
}

// Over the corpus: an encrypted file opens exactly when qpdf says it needs
// no password (exit status 3), and then with qpdf's key.
TEST(encrypt_qpdf, corpus_agrees_with_qpdf)
{
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    if (!fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    int encrypted = 0;
    int opened = 0;
    for (const std::string& f : fixture::list_files(dir)) {
        if (f.size() < 4 || f.compare(f.size() - 4, 4, ".pdf") != 0) {
            continue;
        }
        doc d;
        if (doc_load_ex(f.c_str(), d, 1) != 0 || !d.encrypted) {
            continue;
        }
        SCOPED_TRACE(f);
        encrypted++;
        int rc = fixture::run_command("qpdf --requires-password '" + f + "' >/dev/null 2>&1");
        bool ok = open_doc_crypt(d);
        const crypt_handler& h = d.crypt;
        EXPECT_EQ(ok, rc == 3) << "qpdf exit status " << rc;
        if (ok && rc == 3) {
            EXPECT_EQ(hex_key(h), qpdf_key(f));
            opened++;
        }
    }
    EXPECT_EQ(encrypted, 46);
    EXPECT_EQ(opened, 20);
}

} // namespace
