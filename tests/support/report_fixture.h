// Helpers of the report tests: a document with a catalog, a page tree and
// further objects, and the text one export gives for it.
#pragma once

#include "folvex.h"
#include "support/fixture.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report_fixture {

using object_list = std::vector<std::pair<int64_t, std::string>>;

// Catalog 1 (its extra entries appended), pages node 2, one page object per
// entry of pages from 3 on (the entries appended to each page dictionary),
// then the further plain objects, a classic xref table and the trailer.
inline std::string
document(std::string_view catalog_extra, const std::vector<std::string>& pages,
         const object_list& objects = {}, std::string_view trailer_extra = "")
{
    fixture::pdf_builder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R" + std::string(catalog_extra) + ">>");
    std::string kids;
    for (size_t i = 0; i < pages.size(); i++) {
        kids += std::to_string(3 + i) + " 0 R ";
    }
    b.obj(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>");
    for (size_t i = 0; i < pages.size(); i++) {
        b.obj(static_cast<int64_t>(3 + i), "<</Type/Page/Parent 2 0 R" + pages[i] + ">>");
    }
    for (const auto& [num, body] : objects) {
        b.obj(num, body);
    }
    b.xref_trailer("/Root 1 0 R" + std::string(trailer_extra));
    return b.bytes();
}

// The text of report on a file holding bytes, or "ERROR: " and the error
// text when it returns NULL.
inline std::string
report_of(const char* (*report)(const char*), std::string_view bytes)
{
    fixture::temp_dir dir;
    std::string path = dir.write("in.pdf", bytes);
    const char* json = report(path.c_str());
    return json ? std::string(json) : "ERROR: " + std::string(folvex_last_error());
}

} // namespace report_fixture
