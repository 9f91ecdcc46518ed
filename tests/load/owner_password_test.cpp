// Files whose empty password is the owner password while the user password
// is "secret", for every revision of the standard handler: the key is
// recovered from /O (/OE), every report reads like the file in the clear,
// qpdf finds the same key and decryption, and the writers keep the
// encryption. The fixtures are built forward from the passwords
// (support/std_security.h), since qpdf writes no such file below
// revision 5.
#include "folvex.h"
#include "load/encrypt.h"
#include "support/fixture.h"
#include "support/report_views.h"
#include "support/std_security.h"
#include "support/wr_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using report_views::command_output;
using report_views::qpdf_decrypt;
using report_views::qpdf_encryption;
using report_views::qpdf_faults;
using report_views::reports_of;
using report_views::text_or_error;
using std_security::hex_string;

const char* const FIRST_ID = "\x8f\x01\x33owner-id\x00\xff";

std::string
first_id()
{
    return {FIRST_ID, 13};
}

// p with the owner key hashed as qpdf hashes it.
std_security::params
cut_owner_rounds(std_security::params p)
{
    p.owner_rounds_cut = true;
    return p;
}

struct revision {
    const char* name;
    std_security::params prm;
};

const revision REVISIONS[] = {
    {"R2 RC4 40", std_security::revision(1, 2, 40)},
    {"R3 RC4 128", std_security::revision(2, 3, 128)},
    {"R3 RC4 64", std_security::revision(2, 3, 64)},
    {"R3 RC4 64, owner key of a cut digest", cut_owner_rounds(std_security::revision(2, 3, 64))},
    {"R4 RC4 128", std_security::revision(4, 4, 128, "V2")},
    {"R4 AESV2", std_security::revision(4, 4, 128, "AESV2")},
    {"R4 AESV2 clear metadata", std_security::revision(4, 4, 128, "AESV2", false)},
    {"R5 AESV3", std_security::revision(5, 5, 256, "AESV3")},
    {"R6 AESV3", std_security::revision(5, 6, 256, "AESV3")},
    {"R6 AESV3 clear metadata", std_security::revision(5, 6, 256, "AESV3", false)},
};

// The handler of rev with the given passwords.
std_security::handler
handler_of(const revision& rev, const std::string& user, const std::string& owner)
{
    std_security::params p = rev.prm;
    p.user = user;
    p.owner = owner;
    return std_security::make(p, first_id());
}

const char* const XMP =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'><pdf:Producer>XMP producer"
    "</pdf:Producer></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Two pages with a font, an image and a content stream, an Info dictionary,
// XMP, an outline and page labels; every string hexadecimal.
std::vector<std_security::object>
statement_objects()
{
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                       "/Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>";
    using std_security::stream;
    using std_security::value;
    return {
        value(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R /Outlines 10 0 R /PageLabels "
                 "<< /Nums [0 << /S /r /P " +
                     hex_string("front-") + " >>] >> >>"),
        value(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"),
        value(3, page),
        value(4, page),
        stream(5, "", "BT /F1 12 Tf 72 720 Td (Due) Tj ET"),
        value(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
        stream(7,
               "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray",
               "abcd"),
        value(8, "<< /Title " + hex_string("Owner (title)") + " /Author " +
                     hex_string(std::string("\xFE\xFF\x00Z\x00o\x00\xEB", 8)) + " /Producer " +
                     hex_string("a producer") + " /CreationDate " +
                     hex_string("D:20240102030405Z") + " >>"),
        stream(9, "/Type /Metadata /Subtype /XML", XMP),
        value(10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"),
        value(11,
              "<< /Title " + hex_string("Chapter one") + " /Parent 10 0 R /Dest [4 0 R /Fit] >>"),
    };
}

const char* const TRAILER = "/Root 1 0 R /Info 8 0 R";
constexpr int64_t ENCRYPT_NUM = 20;

// The statement encrypted by h, or in the clear for null.
std::string
statement(const std_security::handler* h)
{
    return std_security::document(statement_objects(), TRAILER, h, first_id(), ENCRYPT_NUM);
}

// The empty password opens each revision as the owner's, with the key the
// passwords make; as the user's it opens the same handler made with an
// empty user password; with neither empty, the open fails.
TEST(owner_password, empty_owner_password_gives_the_key)
{
    for (const revision& rev : REVISIONS) {
        SCOPED_TRACE(rev.name);
        struct password_case {
            const char* user;
            const char* owner;
            bool opens;
        };
        for (const password_case& c :
             {password_case{"secret", "", true}, password_case{"", "other", true},
              password_case{"secret", "other", false}}) {
            SCOPED_TRACE(std::string(c.user) + "/" + c.owner);
            std_security::handler h = handler_of(rev, c.user, c.owner);
            crypt_handler got;
            ASSERT_EQ(crypt_open_empty(h.dict, first_id(), nullptr, got), c.opens);
            if (c.opens) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.key), got.key_len), h.key);
                EXPECT_EQ(got.r, rev.prm.r);
                EXPECT_EQ(got.encrypt_metadata, rev.prm.encrypt_metadata);
            }
        }
    }
}

// Every report of the encrypted statement is the report of the statement
// in the clear, and gives the values that went in; with both passwords
// set, every report keeps the error.
TEST(owner_password, reads_like_the_file_in_the_clear)
{
    fixture::temp_dir dir;
    std::string plain = dir.write("plain.pdf", statement(nullptr));
    std::vector<std::string> want = reports_of(plain, plain);
    for (const revision& rev : REVISIONS) {
        SCOPED_TRACE(rev.name);
        std_security::handler h = handler_of(rev, "secret", "");
        std::string enc = dir.write("owner.pdf", statement(&h));
        EXPECT_EQ(reports_of(enc, plain), want);
        const char* info = folvex_read(enc.c_str());
        ASSERT_NE(info, nullptr) << folvex_last_error();
        EXPECT_EQ(wr::json_field(info, "title"), "Owner (title)");
        EXPECT_EQ(wr::json_field(info, "author"), "Zo\xC3\xAB");
        EXPECT_EQ(
            wr::json_field(text_or_error(folvex_read_xmp(enc.c_str())).c_str(), "pdf:Producer"),
            "XMP producer");
        std::string marks = text_or_error(folvex_bookmarks(enc.c_str()));
        EXPECT_NE(marks.find("\"title\":\"Chapter one\""), std::string::npos) << marks;

        std_security::handler locked = handler_of(rev, "secret", "other");
        std::string path = dir.write("locked.pdf", statement(&locked));
        EXPECT_EQ(text_or_error(folvex_read(path.c_str())),
                  "error: encrypted PDFs are not supported: " + path);
        EXPECT_EQ(folvex_write(path.c_str(), (dir.path() + "/out.pdf").c_str(), "t", nullptr,
                               nullptr, nullptr),
                  0);
        EXPECT_EQ(wr::last_error_text(), "encrypted PDFs are not supported: " + path);
    }
}

// The tests below need qpdf.
class owner_password_qpdf : public testing::Test {
protected:
    void
    SetUp() override
    {
        if (!fixture::have_tool("qpdf")) {
            GTEST_SKIP() << "qpdf is not installed";
        }
    }
};

// The key as qpdf shows it.
std::string
key_line(const std::string& key)
{
    std::string hex = hex_string(key);
    return "Encryption key = " + hex.substr(1, hex.size() - 2);
}

// qpdf opens each fixture with the empty password and finds the key the
// passwords make (and below revision 5 the user password); its decryption
// reads like the fixture. Every writer keeps the encryption qpdf shows,
// key included, writes nothing qpdf checks worse, and its output reads
// back with the new values.
TEST_F(owner_password_qpdf, qpdf_agrees_and_writers_keep_the_encryption)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string dec = dir.path() + "/dec.pdf";
    std::string out = dir.path() + "/out.pdf";
    for (const revision& rev : REVISIONS) {
        SCOPED_TRACE(rev.name);
        // qpdf hashes the owner key of a key shorter than 128 bits as the
        // cut digest: it does not open the format's own.
        if (rev.prm.r >= 3 && rev.prm.key_bits < 128 && !rev.prm.owner_rounds_cut) {
            continue;
        }
        std_security::handler h = handler_of(rev, "secret", "");
        std::string enc = dir.write("owner.pdf", statement(&h));
        std::string shown = qpdf_encryption(enc);
        EXPECT_NE(shown.find(key_line(h.key)), std::string::npos) << shown;
        if (rev.prm.r <= 4) {
            EXPECT_NE(shown.find("User password = secret"), std::string::npos) << shown;
        }
        std::string check = command_output("qpdf --check " + fixture::shell_quoted(enc) + " 2>&1");
        EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
        int faults = qpdf_faults(enc);
        // Streams stay as they are, so that the image list matches.
        ASSERT_TRUE(qpdf_decrypt(enc, dec, "--compress-streams=n"));
        EXPECT_EQ(reports_of(enc, dec), reports_of(dec, dec));
        for (const wr::writer_run& w : wr::every_writer()) {
            SCOPED_TRACE(w.name);
            ASSERT_EQ(w.run(enc.c_str(), out.c_str()), 1) << folvex_last_error();
            EXPECT_EQ(qpdf_encryption(out), shown);
            EXPECT_LE(qpdf_faults(out), faults);
            const char* info = folvex_read(out.c_str());
            ASSERT_NE(info, nullptr) << folvex_last_error();
            EXPECT_EQ(wr::json_field(info, "title"), w.title ? w.title : "Owner (title)");
        }
    }
}

} // namespace
