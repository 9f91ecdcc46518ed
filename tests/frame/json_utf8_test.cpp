// Every JSON text of the library is valid UTF-8, whatever bytes the file
// holds in strings, names, XMP values and file names.
#include "folvex.h"
#include "hostile/hostile_gen.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Position of the first byte that is not part of a well-formed UTF-8
// sequence (overlongs, surrogates and code points above U+10FFFF are not),
// or -1. Written from the definition, apart from the library's own check.
long
first_bad_utf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            return static_cast<long>(i);
        }
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if (t >> 6 != 2) {
                return static_cast<long>(i);
            }
            cp = cp << 6 | (t & 0x3F);
        }
        static constexpr uint32_t LEAST[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < LEAST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return static_cast<long>(i);
        }
        i += n;
    }
    return -1;
}

TEST(JsonUtf8, TheValidatorItself)
{
    EXPECT_EQ(first_bad_utf8("ok \xC3\xA9 \xF0\x9F\x98\x80"), -1);
    EXPECT_EQ(first_bad_utf8("a\xE9"), 1);
    EXPECT_EQ(first_bad_utf8("\xC0\x80"), 0);
    EXPECT_EQ(first_bad_utf8("\xED\xA0\x80"), 0);
    EXPECT_EQ(first_bad_utf8("\xF4\x90\x80\x80"), 0);
    EXPECT_EQ(first_bad_utf8("\xE2\x82"), 0);
}

// A file whose outline title, page-label prefix, font name and XMP values
// carry bytes that are not UTF-8.
std::string
stray_bytes_pdf()
{
    std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"P\xE9\">"
                      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xE9 \x80"
                      "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R/Outlines 6 0 R/Metadata 8 0 R"
             "/PageLabels<</Nums[0<</S/D/P(Pr\xE9)>>]>>>>")
        .obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>")
        .obj(3, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>>>")
        .obj(4, "<</Title(Caf\xE9)/Author<C3A9E9>/Subject/Sub#E9/Keywords[(\xFF) <80>]>>")
        .obj(5, "<</Type/Font/Subtype/Type1/BaseFont/Caf#E9#C3>>")
        .obj(6, "<</Type/Outlines/First 7 0 R/Last 7 0 R>>")
        .obj(7, "<</Title(Ch\xE2\x82)/Parent 6 0 R/Dest[3 0 R/Fit]>>")
        .stream(8, "/Type/Metadata/Subtype/XML", xmp)
        .xref_trailer("/Root 1 0 R/Info 4 0 R");
    return b.bytes();
}

TEST(JsonUtf8, EveryReportIsValidUtf8)
{
    struct row {
        const char* what;
        std::string name; // a file name that is not UTF-8 shows in the batch read
        std::string bytes;
    } rows[] = {
        {"every byte value", "every.pdf", hostile::every_byte_pdf()},
        {"stray bytes in every kind of text", "caf\xE9.pdf", stray_bytes_pdf()},
        {"an Info-like dictionary without a trailer", "\xFF\xFE.pdf",
         "1 0 obj <</Title(\xE9\x80)/Producer<FEFFD800>>> endobj\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture::temp_dir dir;
        std::string path = dir.write(r.name, r.bytes);
        // Each report's text, found again by its first bytes when one fails.
        std::vector<std::string> texts;
        for (auto* report :
             {folvex_read, folvex_read_xmp, folvex_fonts, folvex_images, folvex_bookmarks,
              folvex_security, folvex_analyze, folvex_page_labels}) {
            const char* json = report(path.c_str());
            texts.emplace_back(json ? json : "");
        }
        const char* json = folvex_compare(path.c_str(), path.c_str());
        texts.emplace_back(json ? json : "");
        const char* batch = nullptr;
        ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &batch), 1);
        texts.emplace_back(batch);
        for (const std::string& text : texts) {
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(first_bad_utf8(text), -1) << testing::PrintToString(text);
        }
    }
}

// The texts themselves, where each kind of stray byte ends up.
TEST(JsonUtf8, WhereTheStrayBytesGo)
{
    const std::string fffd = "\xEF\xBF\xBD";
    fixture::temp_dir dir;
    std::string path = dir.write("caf\xE9.pdf", stray_bytes_pdf());
    const char* info = folvex_read(path.c_str());
    ASSERT_NE(info, nullptr);
    std::string text = info;
    // PDFDocEncoding strings are decoded, and so is a name's text: its #E9
    // is the byte E9, PDFDocEncoding's e acute.
    EXPECT_EQ(text.substr(0, text.find(",\"creator\"")),
              "{\"title\":\"Caf\xC3\xA9\",\"author\":\"\xC3\x83\xC2\xA9\xC3\xA9\",\"subject\":"
              "\"Sub\xC3\xA9\",\"keywords\":\"\xC3\xBF,\xE2\x80\xA2\"");
    const char* fonts = folvex_fonts(path.c_str());
    ASSERT_NE(fonts, nullptr);
    EXPECT_NE(std::string(fonts).find("\"name\":\"Caf" + fffd + fffd + "\""), std::string::npos)
        << fonts;
    const char* marks = folvex_bookmarks(path.c_str());
    ASSERT_NE(marks, nullptr);
    EXPECT_NE(std::string(marks).find("\"title\":\"Ch\xC3\xA2\xE2\x80\xA1\""), std::string::npos)
        << marks;
    const char* labels = folvex_page_labels(path.c_str());
    ASSERT_NE(labels, nullptr);
    EXPECT_NE(std::string(labels).find("\"prefix\":\"Pr\xC3\xA9\""), std::string::npos) << labels;
    const char* xmp = folvex_read_xmp(path.c_str());
    ASSERT_NE(xmp, nullptr);
    EXPECT_NE(std::string(xmp).find("\"dc:title\":\"Caf" + fffd + " " + fffd + "\""),
              std::string::npos)
        << xmp;
    const char* batch = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &batch), 1);
    EXPECT_EQ(
        std::string(batch).rfind("[{\"file\":\"caf" + fffd + ".pdf\",\"title\":\"Caf\xC3\xA9\"", 0),
        0u)
        << batch;
}

} // namespace
