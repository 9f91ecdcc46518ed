// Batch reading of a directory's PDF files.
#include "folvex.h"
#include "support/fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string
file_object(const std::string& name, const std::string& title, int pages, size_t size,
            const char* version = "1.7")
{
    return "{\"file\":\"" + name + "\",\"title\":\"" + title +
           "\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\",\"creator\":\"\","
           "\"producer\":\"\",\"creation_date\":\"\",\"mod_date\":\"\",\"pages\":" +
           std::to_string(pages) + ",\"file_size\":" + std::to_string(size) +
           ",\"pdf_version\":\"" + version + "\"}";
}

// The objects of a batch result, sorted (directory order is not fixed).
std::vector<std::string>
objects_of(const std::string& json)
{
    std::vector<std::string> out;
    EXPECT_EQ(json.front(), '[');
    EXPECT_EQ(json.back(), ']');
    size_t p = 1;
    while (p < json.size() - 1) {
        size_t q = json.find("\"},{\"file\"", p);
        size_t end = q == std::string::npos ? json.size() - 1 : q + 2;
        out.push_back(json.substr(p, end - p));
        p = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BatchRead, ChoosesPdfNames)
{
    fixture::temp_dir dir;
    std::string a = fixture::simple_pdf(1, "/Title(A)");
    std::string b = fixture::simple_pdf(2, "/Title(Upper)");
    std::string x = fixture::simple_pdf(1, "", "1.4");
    dir.write("a.pdf", a);
    dir.write("REPORT.PDF", b);
    dir.write("x.pdf", x);
    dir.write(".hidden.pdf", a);
    dir.write(".pdf", a);
    dir.write("x.pdf.bak", a);
    dir.write("notes.txt", "text");
    std::filesystem::create_directory(dir.path() + "/sub.pdf");
    dir.write("broken.pdf", "no objects at all");
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    ASSERT_NE(json, nullptr);
    std::vector<std::string> want = {file_object("REPORT.PDF", "Upper", 2, b.size()),
                                     file_object("a.pdf", "A", 1, a.size()),
                                     file_object("x.pdf", "", 1, x.size(), "1.4")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(objects_of(json), want);
    // A failed file leaves its loader message behind although the call
    // succeeded (which of the two failures came last depends on the order).
    std::string err = folvex_last_error();
    EXPECT_TRUE(err == "no PDF objects found — not a PDF: " + dir.path() + "/broken.pdf" ||
                err.find(dir.path() + "/sub.pdf") != std::string::npos)
        << err;
}

TEST(BatchRead, EmptyAndMissingDirectories)
{
    fixture::temp_dir dir;
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_STREQ(json, "[]");
    EXPECT_STREQ(folvex_last_error(), "");
    dir.write("readme.txt", "x");
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_STREQ(json, "[]");

    std::string missing = dir.path() + "/nope";
    const char* untouched = "untouched";
    json = untouched;
    EXPECT_EQ(folvex_batch_read(missing.c_str(), &json), 0);
    EXPECT_EQ(json, untouched);
    EXPECT_EQ(std::string(folvex_last_error()), "cannot open directory " + missing);
}

TEST(BatchRead, NullArguments)
{
    fixture::temp_dir dir;
    dir.write("a.pdf", fixture::simple_pdf(1));
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    std::string before = json;
    EXPECT_EQ(folvex_batch_read(nullptr, &json), 0);
    EXPECT_STREQ(folvex_last_error(), "NULL path argument");
    EXPECT_EQ(folvex_batch_read(dir.path().c_str(), nullptr), 0);
    // The slot is left as it was.
    EXPECT_EQ(before, json);
}

TEST(BatchRead, LongNamesAreNotCut)
{
    fixture::temp_dir dir;
    // A path past 1023 bytes: the subdirectories make it long.
    std::string deep = dir.path();
    for (int i = 0; i < 6; i++) {
        deep += "/" + std::string(200, 'd');
        std::filesystem::create_directory(deep);
    }
    std::string name = std::string(200, 'n') + ".pdf";
    std::string pdf = fixture::simple_pdf(1, "/Title(Long)");
    std::string full = deep + "/" + name;
    ASSERT_GT(full.size(), 1023u);
    {
        std::FILE* f = std::fopen(full.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(pdf.data(), 1, pdf.size(), f);
        std::fclose(f);
    }
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(deep.c_str(), &json), 1);
    EXPECT_EQ(std::string(json), "[" + file_object(name, "Long", 1, pdf.size()) + "]");
}

TEST(BatchRead, FieldsOnlyFromTrailerInfo)
{
    fixture::temp_dir dir;
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R>>");
    b.obj(4, "<</Title(Orphan)/Producer(P)>>");
    b.xref_trailer("/Root 1 0 R");
    dir.write("o.pdf", b.bytes());
    const char* json = nullptr;
    ASSERT_EQ(folvex_batch_read(dir.path().c_str(), &json), 1);
    EXPECT_EQ(std::string(json), "[" + file_object("o.pdf", "", 1, b.bytes().size()) + "]");
}

} // namespace
