// Objects of an encrypted file whose generation is above what an xref entry
// holds are written as generation 0: their strings and streams, encrypted
// for the old generation, are encrypted again for 0, so that they read as
// they did.
#include "folvex.h"
#include "support/fixture.h"
#include "support/report_views.h"
#include "support/std_security.h"
#include "support/wr_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using report_views::text_or_error;
using std_security::hex_string;
using std_security::stream;
using std_security::value;

constexpr int64_t HIGH_GEN = 70000; // 4464 in the two bytes an object key takes

const char* const XMP =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'><pdf:Producer>High producer"
    "</pdf:Producer></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// A file whose Info dictionary, XMP stream, outline item and page content
// have generation 70000, and extra objects.
std::vector<std_security::object>
high_objects(const std::vector<std_security::object>& extra = {})
{
    std::string g = " " + std::to_string(HIGH_GEN) + " ";
    std::vector<std_security::object> objects = {
        value(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9" + g + "R /Outlines 10 0 R >>"),
        value(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        value(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5" + g + "R >>"),
        stream(5, "", "BT /F1 12 Tf 72 720 Td (High) Tj ET", HIGH_GEN),
        value(8,
              "<< /Title " + hex_string("Old title") + " /Author " + hex_string("High author") +
                  " >>",
              HIGH_GEN),
        stream(9, "/Type /Metadata /Subtype /XML", XMP, HIGH_GEN),
        value(10, "<< /Type /Outlines /First 11" + g + "R /Last 11" + g + "R /Count 1 >>"),
        value(11,
              "<< /Title " + hex_string("High chapter") + " /PieceInfo << /App << /Private " +
                  hex_string("trace") + " >> >> /Parent 10 0 R /Dest [3 0 R /Fit] >>",
              HIGH_GEN),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return objects;
}

struct revision {
    const char* name;
    std_security::params prm;
};

std::string
trailer()
{
    return "/Root 1 0 R /Info 8 " + std::to_string(HIGH_GEN) + " R";
}

// Each writer's output reads the objects of generation 70000 as the input
// does, under every revision, and names them with generation 0; the scrub
// writes the outline item it cuts /PieceInfo from the same way.
TEST(wr_generation, high_generations_are_encrypted_again)
{
    const revision revisions[] = {
        {"R3 RC4 128", std_security::revision(2, 3, 128)},
        {"R4 AESV2", std_security::revision(4, 4, 128, "AESV2")},
        {"R4 AESV2 clear metadata", std_security::revision(4, 4, 128, "AESV2", false)},
        {"R6 AESV3", std_security::revision(5, 6, 256, "AESV3")},
    };
    struct writer_case {
        const char* name;
        int (*run)(const char* in, const char* out);
        const char* title;
        const char* author;
        bool keeps_xmp;
    };
    const writer_case writers[] = {
        {"write", [](const char* i, const char* o) { return folvex_write(i, o, "New", 0, 0, 0); },
         "New", "High author", true},
        {"clear", folvex_clear, "", "", true},
        {"scrub", folvex_scrub, "", "", false},
    };
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string id = "high-generation!";
    std::string out = dir.path() + "/out.pdf";
    for (const revision& rev : revisions) {
        SCOPED_TRACE(rev.name);
        std_security::params p = rev.prm;
        p.owner = "owner";
        std_security::handler h = std_security::make(p, id);
        std::string enc =
            dir.write("high.pdf", std_security::document(high_objects(), trailer(), &h, id, 20));
        std::string marks = text_or_error(folvex_bookmarks(enc.c_str()));
        ASSERT_NE(marks.find("\"title\":\"High chapter\""), std::string::npos) << marks;
        std::string xmp = text_or_error(folvex_read_xmp(enc.c_str()));
        ASSERT_EQ(wr::json_field(xmp.c_str(), "pdf:Producer"), "High producer") << xmp;
        ASSERT_EQ(wr::json_field(folvex_read(enc.c_str()), "author"), "High author");
        for (const writer_case& w : writers) {
            SCOPED_TRACE(w.name);
            ASSERT_EQ(w.run(enc.c_str(), out.c_str()), 1) << folvex_last_error();
            std::string bytes = fixture::read_file(out);
            for (const char* head : {"\n5 0 obj", "\n11 0 obj"}) {
                EXPECT_NE(bytes.find(head), std::string::npos) << head;
            }
            EXPECT_EQ(bytes.find(std::to_string(HIGH_GEN) + " obj"), std::string::npos);
            EXPECT_EQ(text_or_error(folvex_bookmarks(out.c_str())), marks);
            if (w.keeps_xmp) {
                EXPECT_NE(bytes.find("\n9 0 obj"), std::string::npos);
                EXPECT_EQ(text_or_error(folvex_read_xmp(out.c_str())), xmp);
            } else {
                EXPECT_EQ(bytes.find("/PieceInfo"), std::string::npos);
            }
            const char* info = folvex_read(out.c_str());
            ASSERT_NE(info, nullptr) << folvex_last_error();
            EXPECT_EQ(wr::json_field(info, "title"), w.title);
            EXPECT_EQ(wr::json_field(info, "author"), w.author);
        }
    }
}

// A stream of generation 70000 whose AES data are not whole blocks cannot
// be encrypted again: the write fails and writes nothing.
TEST(wr_generation, undecryptable_high_generation_fails)
{
    std_security::params p = std_security::revision(4, 4, 128, "AESV2");
    p.owner = "owner";
    std::string id = "high-generation!";
    std_security::handler h = std_security::make(p, id);
    std_security::object damaged = stream(12, "", std::string(17, 'z'), HIGH_GEN);
    damaged.stored = true;
    fixture::temp_dir dir;
    std::string enc = dir.write(
        "high.pdf", std_security::document(high_objects({damaged}), trailer(), &h, id, 20));
    std::string out = dir.path() + "/out.pdf";
    EXPECT_EQ(folvex_write(enc.c_str(), out.c_str(), "New", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(wr::last_error_text(), "cannot encrypt object 12 again in " + enc);
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
