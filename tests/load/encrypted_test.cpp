// Encrypted files that open with the empty password: every read-only report
// gives what it gives for the copy qpdf decrypts, over qpdf's revisions and
// the corpus; the writers keep the encryption; files that need a password
// keep the error.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "support/fixture.h"
#include "support/report_views.h"
#include "support/wr_support.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using report_views::command_output;
using report_views::qpdf_decrypt;
using report_views::qpdf_encryption;
using report_views::qpdf_faults;
using report_views::reports_of;
using report_views::text_or_error;
using report_views::without_numbers;

// The batch report of a directory holding only a copy of path.
std::string
batch_of(const fixture::temp_dir& dir, const std::string& name, const std::string& path)
{
    std::string sub = dir.path() + "/" + name;
    EXPECT_EQ(fixture::run_command("mkdir -p " + fixture::shell_quoted(sub) + " && cp " +
                                   fixture::shell_quoted(path) + " " +
                                   fixture::shell_quoted(sub + "/file.pdf")),
              0);
    const char* json = nullptr;
    int ok = folvex_batch_read(sub.c_str(), &json);
    return ok ? without_numbers(json, {"file_size"}) : "error: " + wr::last_error_text();
}

// Checks that every report of enc equals the report of its decrypted copy,
// and that compare finds the two the same.
void
expect_reads_like_decrypted(const fixture::temp_dir& dir, const std::string& enc,
                            const std::string& plain)
{
    std::string dec = dir.path() + "/decrypted.pdf";
    ASSERT_TRUE(qpdf_decrypt(enc, dec));
    std::vector<std::string> want = reports_of(dec, plain);
    std::vector<std::string> got = reports_of(enc, plain);
    EXPECT_EQ(got, want);
    EXPECT_EQ(batch_of(dir, "enc", enc), batch_of(dir, "dec", dec));
    std::string same = text_or_error(folvex_compare(enc.c_str(), dec.c_str()));
    EXPECT_EQ(same.rfind("{\"added\":{},\"removed\":{},\"changed\":{},", 0), 0U) << same;
}

const char* const XMP_PACKET =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<pdf:Producer>XMP producer</pdf:Producer><pdf:Keywords>x, y</pdf:Keywords>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Three pages with a font and an image, Info strings (literal, UTF-16,
// indirect, an array), XMP, an outline with direct, indirect and named
// destinations, and page labels with prefixes.
std::string
plain_input()
{
    fixture::pdf_builder b("%PDF-1.7\n");
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R /Outlines 10 0 R "
             "/PageLabels << /Nums [0 << /S /r /P (front-) >> 2 << /S /D "
             "/P <FEFF00410062> /St 5 >>] >> /Names << /Dests 14 0 R >> >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int p = 3; p <= 5; p++) {
        b.obj(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                 "<< /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>");
    }
    b.obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.stream(7,
             "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
             "/ColorSpace /DeviceGray",
             "abcd");
    b.obj(8, "<< /Title (Encrypted \\(title\\)) /Author <FEFF005A006F00EB> /Subject 13 0 R "
             "/Keywords [(alpha) (beta)] /Creator (folvex tests) /Producer (a producer) "
             "/CreationDate (D:20240102030405Z) /ModDate (D:20240203) >>");
    b.stream(9, "/Type /Metadata /Subtype /XML", XMP_PACKET);
    b.obj(10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>");
    b.obj(11, "<< /Title (Chapter one) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] >>");
    b.obj(12, "<< /Title 15 0 R /Parent 10 0 R /Prev 11 0 R /Dest (second) >>");
    b.obj(13, "(An indirect subject)");
    b.obj(14, "<< /Names [(second) [5 0 R /Fit] (third) [3 0 R /Fit]] >>");
    b.obj(15, "(Chapter two)");
    b.xref_trailer("/Root 1 0 R /Info 8 0 R /Size 16");
    return b.bytes();
}

// The plain input in a temporary directory, and copies qpdf encrypts with
// the empty user password.
struct encrypted_set {
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", plain_input());

    // The copy name, written with qpdf's options streams and the key
    // options key ("128 --use-aes=y"); "" when qpdf fails.
    [[nodiscard]] std::string
    encrypt(const std::string& name, const std::string& streams, const std::string& key) const
    {
        std::string out = dir.path() + "/" + name;
        int rc = fixture::run_command(
            "qpdf --allow-weak-crypto " + streams + " --encrypt '' owner " + key + " -- " +
            fixture::shell_quoted(in) + " " + fixture::shell_quoted(out) + " >/dev/null 2>&1");
        return rc == 0 || rc == 3 ? out : "";
    }
};

// The tests below need qpdf, to encrypt and to decrypt.
class encrypted_reports : public testing::Test {
protected:
    void
    SetUp() override
    {
        if (!fixture::have_tool("qpdf") || !fixture::have_tool("cp")) {
            GTEST_SKIP() << "qpdf is not installed";
        }
    }

    encrypted_set set;
};

const char* const REVISIONS[] = {
    "40",
    "128 --use-aes=n",
    "128 --use-aes=n --cleartext-metadata",
    "128 --use-aes=y",
    "128 --use-aes=y --cleartext-metadata",
    "256",
    "256 --cleartext-metadata",
    "256 --force-R5",
};

// Every revision, with object streams and without: every report equals the
// decrypted copy's, and the values are the ones that went in.
TEST_F(encrypted_reports, fixtures_read_like_decrypted_copy)
{
    for (const char* streams : {"--object-streams=generate", "--object-streams=disable"}) {
        for (const char* rev : REVISIONS) {
            SCOPED_TRACE(std::string(rev) + " " + streams);
            std::string enc = set.encrypt("enc.pdf", streams, rev);
            ASSERT_FALSE(enc.empty());
            ASSERT_NE(fixture::read_file(enc).find("/Encrypt"), std::string::npos);
            expect_reads_like_decrypted(set.dir, enc, set.in);
            const char* info = folvex_read(enc.c_str());
            ASSERT_NE(info, nullptr) << folvex_last_error();
            EXPECT_EQ(wr::json_field(info, "title"), "Encrypted (title)");
            EXPECT_EQ(wr::json_field(info, "author"), "Zo\xC3\xAB");
            EXPECT_EQ(wr::json_field(info, "subject"), "An indirect subject");
            EXPECT_EQ(wr::json_field(info, "keywords"), "alpha,beta");
            EXPECT_EQ(
                wr::json_field(text_or_error(folvex_read_xmp(enc.c_str())).c_str(), "pdf:Producer"),
                "XMP producer");
            std::string marks = text_or_error(folvex_bookmarks(enc.c_str()));
            EXPECT_NE(marks.find("{\"title\":\"Chapter two\",\"page\":3"), std::string::npos)
                << marks;
            std::string labels = text_or_error(folvex_page_labels(enc.c_str()));
            EXPECT_NE(labels.find("\"prefix\":\"Ab\""), std::string::npos) << labels;
        }
    }
}

// Every writer, on a file of every revision with and without object
// streams: the output opens with the empty password under the same
// encryption and file key, qpdf checks it no worse than the input, it reads
// back with the new values, and qpdf's decryption of it reads like the same
// writer's output from qpdf's decryption of the input.
TEST_F(encrypted_reports, writers_keep_the_encryption)
{
    wr::fixed_clock clock;
    std::string out = set.dir.path() + "/out.pdf";
    std::string dec_in = set.dir.path() + "/dec-in.pdf";
    std::string dec_out = set.dir.path() + "/dec-out.pdf";
    std::string plain_out = set.dir.path() + "/plain-out.pdf";
    for (const char* streams : {"--object-streams=generate", "--object-streams=disable"}) {
        for (const char* rev : REVISIONS) {
            std::string enc = set.encrypt("enc.pdf", streams, rev);
            ASSERT_FALSE(enc.empty());
            ASSERT_TRUE(qpdf_decrypt(enc, dec_in));
            std::string encryption = qpdf_encryption(enc);
            int faults = qpdf_faults(enc);
            for (const wr::writer_run& c : wr::every_writer()) {
                SCOPED_TRACE(std::string(rev) + " " + streams + " " + c.name);
                ASSERT_EQ(c.run(enc.c_str(), out.c_str()), 1) << folvex_last_error();
                EXPECT_EQ(qpdf_encryption(out), encryption);
                EXPECT_LE(qpdf_faults(out), faults);
                const char* info = folvex_read(out.c_str());
                ASSERT_NE(info, nullptr) << folvex_last_error();
                EXPECT_EQ(wr::json_field(info, "title"), c.title ? c.title : "Encrypted (title)");
                ASSERT_EQ(c.run(dec_in.c_str(), plain_out.c_str()), 1) << folvex_last_error();
                ASSERT_TRUE(qpdf_decrypt(out, dec_out));
                EXPECT_EQ(reports_of(dec_out, set.in), reports_of(plain_out, set.in));
            }
        }
    }
}

// bytes with the trailer's /Encrypt reference replaced by the dictionary
// it names (also put in dict); "" when there is none to move.
std::string
with_direct_encrypt(std::string bytes, std::string& dict)
{
    std::smatch ref;
    if (!std::regex_search(bytes, ref, std::regex("/Encrypt ([0-9]+) 0 R"))) {
        return "";
    }
    std::string head = "\n" + ref[1].str() + " 0 obj\n";
    size_t open = bytes.find(head);
    size_t close = open == std::string::npos ? open : bytes.find("\nendobj", open + head.size());
    if (close == std::string::npos) {
        return "";
    }
    open += head.size();
    dict = bytes.substr(open, close - open);
    bytes.replace(static_cast<size_t>(ref.position(0)), static_cast<size_t>(ref.length(0)),
                  "/Encrypt " + dict);
    return bytes;
}

// A file whose empty password is its owner password (revisions 5 and 6)
// reads like its decrypted copy, and is written with its encryption.
TEST_F(encrypted_reports, empty_owner_password_opens)
{
    for (const char* rev : {"256 --force-R5", "256"}) {
        SCOPED_TRACE(rev);
        std::string enc = set.dir.path() + "/owner.pdf";
        // qpdf exits 3 for its warnings.
        int rc = fixture::run_command("qpdf --encrypt secret '' " + std::string(rev) +
                                      " --allow-insecure -- " + fixture::shell_quoted(set.in) +
                                      " " + fixture::shell_quoted(enc) + " >/dev/null 2>&1");
        ASSERT_TRUE(rc == 0 || rc == 3);
        expect_reads_like_decrypted(set.dir, enc, set.in);
        std::string out = set.dir.path() + "/out.pdf";
        ASSERT_EQ(folvex_write(enc.c_str(), out.c_str(), "New", nullptr, nullptr, nullptr), 1)
            << folvex_last_error();
        EXPECT_EQ(qpdf_encryption(out), qpdf_encryption(enc));
        EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "title"), "New");
    }
}

// The objects of a file, each "N 0 obj" to its "endobj", by number; for a
// file the writers wrote, the end of line they put before "endstream"
// (which qpdf leaves out) dropped.
std::map<std::string, std::string>
objects_of(const std::string& bytes, bool written)
{
    std::map<std::string, std::string> out;
    static const std::regex HEAD("\n([0-9]+) 0 obj\n");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), HEAD);
         it != std::sregex_iterator(); ++it) {
        size_t from = static_cast<size_t>(it->position(0)) + 1;
        size_t end = bytes.find("endobj", from);
        if (end != std::string::npos) {
            std::string text = bytes.substr(from, end - from);
            size_t kw = text.rfind("\nendstream");
            if (written && kw != std::string::npos) {
                text.erase(kw, 1);
            }
            out[(*it)[1].str()] = text;
        }
    }
    return out;
}

// A write decrypts and encrypts only what it rewrites: every object but the
// Info dictionary is copied byte for byte, its strings and streams as they
// were encrypted.
TEST_F(encrypted_reports, copied_objects_keep_their_bytes)
{
    std::string out = set.dir.path() + "/out.pdf";
    for (const char* rev : REVISIONS) {
        SCOPED_TRACE(rev);
        std::string enc = set.encrypt("enc.pdf", "--object-streams=disable", rev);
        ASSERT_FALSE(enc.empty());
        std::string bytes = fixture::read_file(enc);
        std::smatch info;
        ASSERT_TRUE(std::regex_search(bytes, info, std::regex("/Info ([0-9]+) 0 R")));
        ASSERT_EQ(folvex_write(enc.c_str(), out.c_str(), "New", nullptr, nullptr, nullptr), 1)
            << folvex_last_error();
        std::map<std::string, std::string> before = objects_of(bytes, false);
        std::map<std::string, std::string> after = objects_of(fixture::read_file(out), true);
        ASSERT_GE(before.size(), 15U);
        for (const auto& [num, text] : before) {
            SCOPED_TRACE(num);
            if (num != info[1].str()) {
                EXPECT_EQ(after[num], text);
            }
        }
        EXPECT_NE(after[info[1].str()], before[info[1].str()]);
    }
}

// A file that needs a password is still refused by every writer.
TEST_F(encrypted_reports, writers_refuse_files_that_need_a_password)
{
    std::string enc = set.dir.path() + "/locked.pdf";
    int rc =
        fixture::run_command("qpdf --encrypt user owner 256 -- " + fixture::shell_quoted(set.in) +
                             " " + fixture::shell_quoted(enc) + " >/dev/null 2>&1");
    ASSERT_TRUE(rc == 0 || rc == 3);
    std::string out = set.dir.path() + "/out.pdf";
    EXPECT_EQ(folvex_write(enc.c_str(), out.c_str(), "t", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(wr::last_error_text(), "encrypted PDFs are not supported: " + enc);
    EXPECT_EQ(folvex_scrub(enc.c_str(), out.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "encrypted PDFs are not supported: " + enc);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A direct /Encrypt dictionary in the trailer opens like the object.
TEST_F(encrypted_reports, direct_encrypt_dictionary)
{
    std::string enc = set.encrypt("enc.pdf", "--object-streams=disable", "128");
    ASSERT_FALSE(enc.empty());
    std::string dict;
    std::string direct = with_direct_encrypt(fixture::read_file(enc), dict);
    ASSERT_NE(direct, "");
    std::string moved = set.dir.write("direct.pdf", direct);
    const char* info = folvex_read(moved.c_str());
    ASSERT_NE(info, nullptr) << folvex_last_error();
    EXPECT_EQ(wr::json_field(info, "title"), "Encrypted (title)");
    EXPECT_EQ(reports_of(moved, set.in), reports_of(enc, set.in));
}

// AES strings that are not an IV and whole blocks read as absent, the
// other strings of the dictionary as they are; an object stream whose data
// are not whole blocks is not decoded, as a damaged one is not, and the
// objects it held are missing.
TEST_F(encrypted_reports, damaged_aes_data)
{
    std::string enc = set.encrypt("enc.pdf", "--object-streams=disable", "128 --use-aes=y");
    ASSERT_FALSE(enc.empty());
    std::string bytes = fixture::read_file(enc);
    std::smatch title;
    ASSERT_TRUE(std::regex_search(bytes, title, std::regex("/Title <([0-9a-f]+)>")));
    std::string hex = title[1].str();
    ASSERT_GE(hex.size(), 64U);
    struct string_case {
        const char* what;
        std::string hex;
    };
    const string_case cases[] = {
        {"a byte short of whole blocks", hex.substr(0, hex.size() - 2)},
        {"the IV alone", hex.substr(0, 32)},
        {"shorter than the IV", hex.substr(0, 8)},
        {"empty", ""},
    };
    for (const string_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        damaged.replace(static_cast<size_t>(title.position(1)), hex.size(), c.hex);
        std::string path = set.dir.write("damaged.pdf", damaged);
        const char* info = folvex_read(path.c_str());
        ASSERT_NE(info, nullptr) << folvex_last_error();
        EXPECT_EQ(wr::json_field(info, "title"), "");
        EXPECT_EQ(wr::json_field(info, "author"), "Zo\xC3\xAB");
    }

    std::string gen = set.encrypt("gen.pdf", "--object-streams=generate", "128 --use-aes=y");
    ASSERT_FALSE(gen.empty());
    bytes = fixture::read_file(gen);
    std::smatch objstm;
    ASSERT_TRUE(std::regex_search(bytes, objstm, std::regex("/Type /ObjStm /Length ([0-9]+)")));
    size_t data = bytes.find("stream\n", static_cast<size_t>(objstm.position(0))) + 7;
    size_t length = std::stoul(objstm[1].str());
    ASSERT_EQ(bytes.compare(data + length, 9, "endstream"), 0);
    std::string cut = bytes;
    cut.erase(data + length - 1, 1);
    cut.replace(static_cast<size_t>(objstm.position(1)), objstm[1].length(),
                std::to_string(length - 1));
    std::string path = set.dir.write("cut.pdf", cut);
    const char* info = folvex_read(path.c_str());
    ASSERT_NE(info, nullptr) << folvex_last_error();
    EXPECT_EQ(wr::json_field(info, "title"), "");
    EXPECT_EQ(wr::json_field(folvex_read(gen.c_str()), "title"), "Encrypted (title)");
    for (const std::string& r : reports_of(path, set.in)) {
        EXPECT_FALSE(r.empty());
    }
}

// A stream with its own /Crypt filter: /Identity reads as stored, any other
// filter leaves the stream undecoded.
TEST_F(encrypted_reports, own_crypt_filter)
{
    std::string enc = set.encrypt("enc.pdf", "--object-streams=disable", "128 --use-aes=y");
    ASSERT_FALSE(enc.empty());
    std::string bytes = fixture::read_file(enc);
    size_t type = bytes.find("/Type /Metadata");
    ASSERT_NE(type, std::string::npos);
    struct filter_case {
        const char* entries;
        std::string want;
    };
    const filter_case cases[] = {
        {"/Filter /Crypt /DecodeParms << /Name /StdCF >> ",
         "error: failed to decode the XMP stream"},
        {"/Filter /Crypt /DecodeParms << /Name /Other >> ",
         "error: failed to decode the XMP stream"},
        {"", text_or_error(folvex_read_xmp(enc.c_str()))},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.entries);
        std::string changed = bytes;
        changed.insert(type, c.entries);
        std::string path = set.dir.write("filter.pdf", changed);
        EXPECT_EQ(text_or_error(folvex_read_xmp(path.c_str())), c.want);
        EXPECT_NE(folvex_read(path.c_str()), nullptr);
    }
    EXPECT_NE(cases[2].want.find("XMP producer"), std::string::npos);

    // The packet stored in the clear under /Identity, in a file whose other
    // metadata would be encrypted.
    size_t open = bytes.rfind("<<", type);
    size_t data = bytes.find("stream\n", type);
    size_t end = bytes.find("endstream", data);
    ASSERT_TRUE(open != std::string::npos && data != std::string::npos && end != std::string::npos);
    std::string clear = bytes.substr(0, open) +
                        "<< /Type /Metadata /Subtype /XML /Filter /Crypt /Length " +
                        std::to_string(std::string_view(XMP_PACKET).size()) + " >>\nstream\n" +
                        XMP_PACKET + "\n" + bytes.substr(end);
    std::string path = set.dir.write("identity.pdf", clear);
    EXPECT_EQ(text_or_error(folvex_read_xmp(path.c_str())), cases[2].want);
}

// Each checked allocation of an encrypted read failing in turn: the report
// is the whole one, one that lost what the allocation held, or out of
// memory; never a crash.
TEST_F(encrypted_reports, out_of_memory)
{
    std::string enc = set.encrypt("enc.pdf", "--object-streams=generate", "128 --use-aes=y");
    ASSERT_FALSE(enc.empty());
    std::string whole = text_or_error(folvex_read(enc.c_str()));
    ASSERT_EQ(wr::json_field(whole.c_str(), "title"), "Encrypted (title)");
    bool saw_oom = false;
    for (long n = 1; n < 10000; n++) {
        SCOPED_TRACE(n);
        g_knobs.alloc_fail_countdown = n;
        std::string got = text_or_error(folvex_read(enc.c_str()));
        bool hit = g_knobs.alloc_fail_countdown == 0;
        g_knobs.alloc_fail_countdown = -1;
        if (!hit) {
            EXPECT_EQ(got, whole);
            break;
        }
        if (got.starts_with("error: ")) {
            EXPECT_TRUE(got == "error: out of memory" || got == "error: read error on " + enc ||
                        got == "error: failed to build JSON")
                << got;
            saw_oom = saw_oom || got == "error: out of memory";
        } else {
            EXPECT_EQ(got.rfind("{\"title\":", 0), 0U) << got;
        }
    }
    EXPECT_TRUE(saw_oom);
}

// Every encrypted corpus file that qpdf opens without a password reads like
// its decrypted copy; every other one keeps the error in every report.
TEST_F(encrypted_reports, corpus_reads_like_decrypted_copy)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    int opened = 0;
    int refused = 0;
    for (const std::string& f : fixture::list_files(corpus)) {
        if (!f.ends_with(".pdf") || !wr::is_encrypted(f)) {
            continue;
        }
        SCOPED_TRACE(f);
        int rc = fixture::run_command("qpdf --requires-password " + fixture::shell_quoted(f) +
                                      " >/dev/null 2>&1");
        if (rc == 3) {
            opened++;
            expect_reads_like_decrypted(set.dir, f, f);
            continue;
        }
        refused++;
        std::string want = "error: encrypted PDFs are not supported: " + f;
        for (const std::string& r : reports_of(f, f)) {
            EXPECT_EQ(r.substr(0, 6), "error:") << r;
        }
        EXPECT_EQ(text_or_error(folvex_read(f.c_str())), want);
        EXPECT_EQ(text_or_error(folvex_read_xmp(f.c_str())), want);
        EXPECT_EQ(text_or_error(folvex_bookmarks(f.c_str())), want);
        EXPECT_EQ(text_or_error(folvex_analyze(f.c_str())), want);
    }
    EXPECT_EQ(opened, 20);
    EXPECT_EQ(refused, 26);
}

} // namespace

namespace {

// The image of the fixture holds four bytes: with AES its stored data are
// an IV and a padded block, 32 bytes, and the report gives the four.
TEST_F(encrypted_reports, aes_image_size_is_the_decrypted_size)
{
    for (const char* key : {"128 --use-aes=y", "256"}) {
        SCOPED_TRACE(key);
        std::string enc =
            set.encrypt("img.pdf", "--object-streams=disable --compress-streams=n", key);
        ASSERT_NE(enc, "");
        EXPECT_EQ(text_or_error(folvex_images(enc.c_str())),
                  R"([{"page":1,"width":2,"height":2,"bpp":8,"filter":"none","size_bytes":4}])");
    }
}

} // namespace

namespace {

// The first string of the last /ID array of bytes, in upper-case hex; ""
// when there is none.
std::string
last_first_id(const std::string& bytes)
{
    std::string last;
    std::regex id("/ID ?\\[ ?<([0-9A-Fa-f]+)>");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), id);
         it != std::sregex_iterator(); ++it) {
        last = (*it)[1].str();
    }
    std::transform(last.begin(), last.end(), last.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
    return last;
}

// The update of a file of every revision, with object streams (its section
// then a cross-reference stream) and without: the input's bytes come first,
// the trailer keeps /Encrypt and the first /ID string, so that qpdf opens
// the file with the same key; the new Info is encrypted, the packet too
// unless the metadata are in clear; qpdf checks it no worse, and the new
// title reads back through folvex, qpdf and pdfinfo, also after a second
// update.
TEST_F(encrypted_reports, update_appends_encrypted_objects)
{
    std::string out = set.dir.path() + "/out.pdf";
    std::string twice = set.dir.path() + "/twice.pdf";
    std::string dec = set.dir.path() + "/dec.pdf";
    for (const char* streams : {"--object-streams=generate", "--object-streams=disable"}) {
        for (const char* rev : REVISIONS) {
            SCOPED_TRACE(std::string(rev) + " " + streams);
            std::string enc = set.encrypt("enc.pdf", streams, rev);
            ASSERT_FALSE(enc.empty());
            std::string before = fixture::read_file(enc);
            ASSERT_EQ(folvex_update(enc.c_str(), out.c_str(), R"({"title":"Updated"})"), 1)
                << folvex_last_error();
            std::string after = fixture::read_file(out);
            ASSERT_EQ(after.compare(0, before.size(), before), 0);
            std::string tail = after.substr(before.size());
            std::smatch ref;
            ASSERT_TRUE(std::regex_search(before, ref, std::regex("/Encrypt ([0-9]+ 0 R)")));
            EXPECT_NE(tail.find("/Encrypt " + ref[1].str()), std::string::npos) << tail;
            EXPECT_EQ(last_first_id(tail), last_first_id(before));
            EXPECT_EQ(qpdf_encryption(out), qpdf_encryption(enc));
            EXPECT_LE(qpdf_faults(out), qpdf_faults(enc));
            // The title in clear only in a packet stored in clear.
            bool clear = std::string(rev).find("--cleartext-metadata") != std::string::npos;
            EXPECT_EQ(tail.find("<?xpacket") != std::string::npos, clear);
            EXPECT_EQ(tail.find("Updated") != std::string::npos, clear);
            EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "title"), "Updated");
            EXPECT_EQ(
                wr::json_field(text_or_error(folvex_read_xmp(out.c_str())).c_str(), "dc:title"),
                "Updated");
            ASSERT_TRUE(qpdf_decrypt(out, dec));
            EXPECT_EQ(wr::json_field(folvex_read(dec.c_str()), "title"), "Updated");
            if (fixture::have_tool("pdfinfo")) {
                std::string info = command_output("pdfinfo " + fixture::shell_quoted(out));
                EXPECT_NE(info.find("Title:           Updated\n"), std::string::npos) << info;
            }
            ASSERT_EQ(folvex_update(out.c_str(), twice.c_str(), R"({"author":"Second"})"), 1)
                << folvex_last_error();
            EXPECT_EQ(qpdf_encryption(twice), qpdf_encryption(enc));
            const char* info = folvex_read(twice.c_str());
            EXPECT_EQ(wr::json_field(info, "title"), "Updated");
            EXPECT_EQ(wr::json_field(info, "author"), "Second");
        }
    }
}

// A direct /Encrypt dictionary goes into the update's trailer as it was.
TEST_F(encrypted_reports, update_keeps_a_direct_encrypt_dictionary)
{
    std::string enc = set.encrypt("enc.pdf", "--object-streams=disable", "128");
    ASSERT_FALSE(enc.empty());
    std::string dict;
    std::string direct = with_direct_encrypt(fixture::read_file(enc), dict);
    ASSERT_NE(direct, "");
    std::string in = set.dir.write("direct.pdf", direct);
    std::string out = set.dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"title":"Updated"})"), 1)
        << folvex_last_error();
    std::string tail = fixture::read_file(out).substr(direct.size());
    EXPECT_NE(tail.find("/Encrypt " + dict), std::string::npos) << tail;
    EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "title"), "Updated");
}

} // namespace
