// The metadata streams of the full XMP report and their owners are those of
// the inventory: in fixtures of every way a stream becomes one, and over
// the corpus.
#include "support/report_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixture::pdf_builder;
using report_fixture::report_of;

using owner_list = std::vector<std::pair<int64_t, std::string>>;

// Every {"object":N,"owner":"O" in json, by object number. In the full XMP
// report a packet's values are JSON strings, whose quotes are escaped.
owner_list
owners_in(const std::string& json)
{
    owner_list out;
    // The match needs "owner" directly after "object" and an owner in lower-case letters, so
    // {"object":10,"owner":"page" yields (10, "page"). An entry with another key between the two
    // is passed over. The pattern is static, so it is compiled once for the many corpus calls.
    static const std::regex item(R"re(\{"object":([0-9]+),"owner":"([a-z]+)")re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), item);
         it != std::sregex_iterator(); ++it) {
        out.emplace_back(std::stoll((*it)[1].str()), (*it)[2].str());
    }
    // Sorting makes the comparison independent of the order in which a report lists its streams.
    // Duplicates stay, so a stream listed twice in one report and once in the other still shows as
    // a difference.
    std::sort(out.begin(), out.end());
    return out;
}

// Each pair becomes "10:page " with its trailing space, which the expected strings must carry too.
// An empty list gives "", the expected value when no stream counts as metadata.
std::string
text_of(const owner_list& l)
{
    std::string s;
    for (const auto& [num, owner] : l) {
        s += std::to_string(num) + ":" + owner + " ";
    }
    return s;
}

const char* const PACKET = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

TEST(MetadataOwners, TheFullXmpReportNamesTheInventorysStreams)
{
    // In PDF names, # and two hex digits stand for one character, so /Meta#64ata reads as
    // /Metadata and /X#52ef as /XRef. In the table-order row both 9 and 12 name stream 10, and the
    // font, object 9, wins.
    struct row {
        const char* what;
        std::string page_extra;
        // Objects after the page tree (1 catalog, 2 pages, 3 page): plain
        // ones, then streams of PACKET with their dictionary entries.
        std::vector<std::pair<int64_t, std::string>> objects;
        std::vector<std::pair<int64_t, std::string>> streams;
        const char* want;
    } rows[] = {
        {"a page's packet, its key escaped",
         "/Meta#64ata 10 0 R",
         {},
         {{10, "/Type/Metadata"}},
         "10:page "},
        {"an image's packet, named inside a resource dictionary",
         "/Resources<</XObject<</Im 11 0 R>>>>",
         {},
         {{10, "/Type/Metadata"}, {11, "/Subtype/Image/Metadata 10 0 R"}},
         "10:image "},
        {"a /Metadata nested inside a value gives no kind of owner",
         "/X<</Y<</Metadata 10 0 R>>>>",
         {},
         {{10, "/Subtype/XML"}},
         "10:other "},
        {"a stream of /Subtype /XML nobody names",
         "",
         {},
         {{10, "/Subtype/XML"}},
         "10:unreferenced "},
        {"a stream a /Metadata names is one, whatever its /Type",
         "/Metadata 10 0 R",
         {},
         {{10, "/Length 3"}},
         "10:page "},
        {"a cross-reference stream a /Metadata names is none",
         "/Metadata 10 0 R",
         {},
         {{10, "/Type/X#52ef"}},
         ""},
        {"the first in table order to name a stream gives its owner",
         "",
         {{9, "<</Type/Font/Metadata 10 0 R>>"}, {12, "<</Type/Annot/Metadata 10 0 R>>"}},
         {{10, "/Type/Metadata"}},
         "10:font "},
        {"an annotation's packet, and a string that only looks like a key",
         "/Annots[<</Subtype/Text/Metadata 10 0 R>>]/Note(/Metadata 11 0 R)",
         {},
         {{10, "/Type/Metadata"}, {11, "/Length 3"}},
         "10:other "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pdf_builder b;
        b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
        b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
        b.obj(3, "<</Type/Page/Parent 2 0 R" + r.page_extra + ">>");
        for (const auto& [num, body] : r.objects) {
            b.obj(num, body);
        }
        for (const auto& [num, dict] : r.streams) {
            b.stream(num, dict, PACKET);
        }
        b.xref_trailer("/Root 1 0 R");
        // Both reports are built from the same bytes and each is held against the row's expected
        // string, so a mistake they share still fails.
        std::string tree = report_of(folvex_xmp_tree, b.bytes());
        std::string inventory = report_of(folvex_inventory, b.bytes());
        // Only the part before "orphans" is compared, so object and owner pairs after it don't
        // count. If the key is absent, find gives npos and substr keeps the whole report.
        std::string xmp = inventory.substr(0, inventory.find(",\"orphans\":"));
        EXPECT_EQ(text_of(owners_in(tree)), r.want) << tree;
        EXPECT_EQ(text_of(owners_in(xmp)), r.want) << inventory;
    }
}

TEST(MetadataOwners, CorpusAgreesWithTheInventory)
{
    if (fixture::corpus_dir().empty()) {
        GTEST_SKIP() << "no corpus";
    }
    size_t files = 0;
    for (const std::string& path : fixture::list_files(fixture::corpus_dir())) {
        // A file that yields no tree is skipped and not counted, but once a tree exists the
        // inventory must succeed as well.
        const char* tree = folvex_xmp_tree(path.c_str());
        if (!tree) {
            continue;
        }
        // The owners are copied out before the next folvex call, so the comparison doesn't need
        // the tree pointer afterwards.
        owner_list from_tree = owners_in(tree);
        const char* inventory = folvex_inventory(path.c_str());
        ASSERT_NE(inventory, nullptr) << path << ": " << folvex_last_error();
        std::string inv = inventory;
        EXPECT_EQ(text_of(from_tree), text_of(owners_in(inv.substr(0, inv.find(",\"orphans\":")))))
            << path;
        files++;
    }
    // Without this floor the test would pass even if every file had been skipped; at least 101
    // must really be compared.
    EXPECT_GT(files, 100u);
}

} // namespace
