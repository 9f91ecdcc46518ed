// Every export on generated hostile files: deep and looping trees, huge
// arrays and integers, object numbers at the cap, many object streams,
// inflation bombs, long runs of headers and openers, tiny files and every
// byte value. Each call's outcome is compared in full (long texts by length
// and digest). The large cases run at two sizes: their tables name the
// numbers that depend on the size, and each case works them out from its
// generator's count and the input's size. Set FOLVEX_HOSTILE_PRINT to print
// what the calls gave.
#include "folvex.h"
#include "hostile/hostile_gen.h"
#include "hostile/hostile_outcome.h"
#include "support/fixture.h"
#include "support/wr_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using hostile::outcome;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The large cases cost 3-10 times more under the sanitizers; there (and
// when FOLVEX_HOSTILE_SMALL is set) they run at a tenth of their size. The
// bounds benchmark runs them at full size.
bool
small()
{
    return SANITIZED || std::getenv("FOLVEX_HOSTILE_SMALL") != nullptr;
}

int64_t
scale()
{
    return small() ? 10 : 1;
}

// Builds dir/input.pdf.
using maker = std::function<void(const std::string& path)>;

maker
bytes_of(std::string bytes)
{
    return [bytes = std::move(bytes)](const std::string& path) {
        hostile::write_with(path, [&](FILE* f) { hostile::put(f, bytes); });
    };
}

// The outcomes expected of the file a maker built, given its size in bytes.
using expectation = std::function<std::vector<outcome>(int64_t size)>;

// Runs every export on the file make builds and compares the outcomes with
// what want gives for it.
void
expect_outcomes(const char* what, const maker& make, const expectation& want)
{
    SCOPED_TRACE(what);
    wr::fixed_clock clock;
    fixture::temp_dir top;
    std::string dir = top.path() + "/case";
    fs::create_directory(dir);
    std::string input = dir + "/input.pdf";
    make(input);
    std::vector<outcome> expected = want(static_cast<int64_t>(fs::file_size(input)));
    std::vector<outcome> got = hostile::run_every_export(dir);
    if (std::getenv("FOLVEX_HOSTILE_PRINT")) {
        std::printf("%s:\n%s", what, hostile::format_outcomes(got).c_str());
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].call, expected[i].call);
        EXPECT_EQ(got[i].text, expected[i].text) << "call " << got[i].call;
    }
    // No temporary file is left next to the input or the outputs.
    for (const auto& e : fs::directory_iterator(top.path())) {
        EXPECT_EQ(e.path().filename().string().rfind(".folvex-", 0), std::string::npos);
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string(), "input.pdf");
    }
}

// The same for outcomes that do not depend on the file's size.
void
expect_outcomes(const char* what, const maker& make, const std::vector<outcome>& want)
{
    expect_outcomes(what, make, [&](int64_t) { return want; });
}

// The outcomes of a file every export refuses with the same error; the
// batch read lists nothing and the batch clear writes nothing, its error
// text the file's.
std::vector<outcome>
refused_by_all(const std::string& error)
{
    std::vector<outcome> v;
    for (const char* call : {"read", "read_xmp", "fonts", "images", "bookmarks", "security",
                             "analyze", "page_labels", "compare"}) {
        v.push_back({call, "NULL: " + error});
    }
    v.push_back({"batch_read", "1: []"});
    for (const char* call : {"write", "clear", "write_xmp", "clear_xmp", "write_full"}) {
        v.push_back({call, "0: " + error});
    }
    v.push_back({"batch_clear", "0: " + error});
    return v;
}

// data compressed by zlib, for the object streams.
std::string
compress(std::string_view data)
{
    return fixture::deflate(data, 6);
}

// The number of decimal digits of n.
int64_t
digits(int64_t n)
{
    return static_cast<int64_t>(std::to_string(n).size());
}

// A value for each "${name}" in a table of outcomes.
using holes = std::vector<std::pair<std::string, std::string>>;

// table with each "${name}" replaced by its value; a name left without one
// fails the test.
std::vector<outcome>
filled(std::vector<outcome> table, const holes& values)
{
    for (outcome& o : table) {
        for (const auto& [name, value] : values) {
            o.text = hostile::replace_all(o.text, "${" + name + "}", value);
        }
        EXPECT_EQ(o.text.find("${"), std::string::npos) << "call " << o.call << ": " << o.text;
    }
    return table;
}

// The size of the xref table of count entries and the trailer that end a
// rewritten file whose catalog is object 1 and which has no Info, the table
// at offset xref.
int64_t
layout_tail_size(int64_t count, int64_t xref)
{
    std::string n = std::to_string(count);
    std::string table = "xref\n0 " + n + "\n";
    std::string trailer = "trailer\n<</Size " + n + "/Root 1 0 R" + wr::MASKED_ID +
                          ">>\nstartxref " + std::to_string(xref) + "\n%%EOF\n";
    return static_cast<int64_t>(table.size() + trailer.size()) + 20 * count;
}

// The offset of the xref table in a file of size bytes that ends in
// hostile::xref_tail(offset, entries).
int64_t
xref_offset(int64_t size, std::string_view entries)
{
    // The tail's length depends only on the offset's digit count, so a few
    // rounds settle it.
    int64_t offset = size;
    for (int round = 0; round < 3; round++) {
        offset = size - static_cast<int64_t>(hostile::xref_tail(offset, entries).size());
    }
    return offset;
}

// What clear writes from a file of size bytes that starts with "%PDF-1.7\n"
// and ends in hostile::xref_tail(offset, "/Root 1 0 R"): the objects between
// as they stand after its own 15-byte header, then count xref entries and
// the trailer.
int64_t
copied_clear_size(int64_t size, int64_t count)
{
    int64_t objects = xref_offset(size, "/Root 1 0 R") - 9;
    return 15 + objects + layout_tail_size(count, 15 + objects);
}

// The sizes of the files the writers write.
struct written_sizes {
    int64_t clear = 0;
    int64_t write = 0;
    int64_t write_xmp = 0;
    int64_t clear_xmp = 0;
    int64_t write_full = 0;
};

// What the writers write from a file without Info or XMP, given what clear
// writes from it and the number next of the first new object. Each puts a
// new Info dictionary numbered next after the objects, gives it an xref
// entry and names it in the trailer; write_xmp adds the XMP stream next + 1,
// which the catalog names when its dictionary closes. The constants are the
// bytes this adds but for the numbers' digits; the offsets that move keep
// their digit counts at the sizes tested.
written_sizes
written_after(int64_t clear, int64_t next, bool catalog_names_xmp = true)
{
    int64_t info = 2 * digits(next); // the object's header and the trailer's /Info
    int64_t xmp = digits(next + 1);  // the XMP object's header
    int64_t metadata = catalog_names_xmp ? 15 + xmp : 0; // " /Metadata N 0 R"
    return {.clear = clear,
            .write = clear + 154 + info,
            .write_xmp = clear + 870 + info + xmp + metadata,
            .clear_xmp = clear + 112 + info,
            .write_full = clear + 123 + info};
}

// Outcomes of every export, in the order run_every_export gives them, on a
// file whose Info fields read as empty and which has no fonts, images or
// page labels; the names in "${...}" tell the files apart.
const std::vector<outcome> PLAIN = {
    {"read",
     R"~({"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":${pages},"file_size":${size},"pdf_version":"1.7"})~"},
    {"read_xmp", R"~(${xmp})~"},
    {"fonts", R"~([])~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~(${bookmarks})~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":${size},"fonts_bytes":0,"images_bytes":0,"streams_bytes":${streams},"overhead_bytes":${overhead},"pages":${pages},"objects":${objects}})~"},
    {"page_labels", R"~([])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":${pages},"file_size":${size},"pdf_version":"1.7"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":${pages},"file_size":${write},"pdf_version":"1.7"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":${pages},"file_size":${clear},"pdf_version":"1.7"})~"},
    {"write_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":${pages},"file_size":${write_xmp},"pdf_version":"1.7"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":${pages},"file_size":${clear_xmp},"pdf_version":"1.7"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":${pages},"file_size":${write_full},"pdf_version":"1.7"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":${pages},"file_size":${batch_clear},"pdf_version":"1.7"})~"},
};

// The XMP report of a file without XMP.
constexpr const char* EMPTY_XMP =
    R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~";

// What tells apart the outcomes of PLAIN files.
struct plain_file {
    int64_t pages = 0;
    int64_t size = 0; // the input's
    int64_t objects = 0;
    std::string bookmarks = "[]";
    std::string xmp = EMPTY_XMP; // the XMP report
    int64_t streams = 0;         // the bytes of the streams
    written_sizes out;
    int64_t batch_clear = -1; // what the batch clear writes; -1 when it is what clear writes
};

// PLAIN filled in for f.
std::vector<outcome>
plain_outcomes(const plain_file& f)
{
    auto n = [](int64_t v) { return std::to_string(v); };
    return filled(PLAIN, {{"pages", n(f.pages)},
                          {"size", n(f.size)},
                          {"objects", n(f.objects)},
                          {"bookmarks", f.bookmarks},
                          {"xmp", f.xmp},
                          {"streams", n(f.streams)},
                          {"overhead", n(f.size - f.streams)},
                          {"write", n(f.out.write)},
                          {"clear", n(f.out.clear)},
                          {"write_xmp", n(f.out.write_xmp)},
                          {"clear_xmp", n(f.out.clear_xmp)},
                          {"write_full", n(f.out.write_full)},
                          {"batch_clear", n(f.batch_clear >= 0 ? f.batch_clear : f.out.clear)}});
}

// The bookmarks report of an outline nested depth deep through /First,
// each item titled by its level and pointing at no page.
std::string
nested_bookmarks(int64_t depth)
{
    std::string s = "[";
    for (int64_t level = 1; level < depth; level++) {
        s += R"({"title":"L)" + std::to_string(level) + R"(","page":0,"children":[)";
    }
    s += R"({"title":"L)" + std::to_string(depth) + R"(","page":0})";
    for (int64_t level = 1; level < depth; level++) {
        s += "]}";
    }
    return s + "]";
}

// What clear writes from hostile::write_many_objstms(count): the catalog,
// pages and page as they stand, each object of the streams on its own
// (the streams are not kept), then xref entries up to the last object.
int64_t
objstm_clear_size(int64_t count)
{
    int64_t n = 15 + static_cast<int64_t>(hostile::ONE_PAGE_OBJECTS.size());
    for (int64_t i = 0; i < count; i++) {
        std::string obj = std::to_string(count + 4 + i) + " 0 obj\n(s" + std::to_string(i) + ")";
        n += static_cast<int64_t>(obj.size() + std::strlen("endobj\n"));
    }
    int64_t tail = layout_tail_size(2 * count + 4, n);
    if (count > 1024) {
        // The numbers of the object streams themselves, unused in the new
        // file, split the xref table in two subsections: "0 4" and the
        // contained objects.
        std::string whole = "0 " + std::to_string(2 * count + 4) + "\n";
        std::string split =
            "0 4\n" + std::to_string(count + 4) + " " + std::to_string(count) + "\n";
        tail += static_cast<int64_t>(split.size() - whole.size()) - 20 * count;
    }
    return n + tail;
}

// The openers file: its one object's opening and end, and a trailer after
// it without startxref.
constexpr std::string_view OPENERS_HEAD = "%PDF-1.7\n1 0 obj\n";
constexpr std::string_view OPENERS_END = "\nendobj\n";
constexpr std::string_view OPENERS_TRAILER = "trailer<</Root 1 0 R>>\n";

// What clear writes from the openers file of size bytes: its object as it
// stands after the 15-byte header, without the trailer, closed where it
// ends (a ')' for each "<<(" of the unclosed string, a line break, the
// dictionary's ">>" and a line break), then 2 xref entries and its own
// trailer.
int64_t
openers_clear_size(int64_t size)
{
    int64_t object = size - 9 - static_cast<int64_t>(OPENERS_TRAILER.size());
    int64_t units = (size - ssize(OPENERS_HEAD) - ssize(OPENERS_END) - ssize(OPENERS_TRAILER)) / 3;
    object += units + 4;
    return 15 + object + layout_tail_size(2, 15 + object);
}

// The outcomes of a file of size bytes made of o by
// hostile::write_inflation_bombs: the XMP stream decodes to its title when its
// zeros fit the decoder's largest block, else it cannot be decoded; the Info
// dictionary in the object stream reads as empty, and the streams' bytes are
// those of the XMP stream. Clear keeps the catalog, pages, page and XMP
// stream as they stand (the object stream and its Info dictionary go), then
// 7 xref entries; write and write_full put the Info dictionary 5 back, 156
// and 125 bytes with its trailer entry. The XMP writers and the batch clear
// write the same small file at every size.
constexpr std::string_view INFLATED_XMP =
    R"~({"dc:title":"inflated","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~";

std::vector<outcome>
inflation_bombs(int64_t size, const hostile::bomb_objects& o, bool xmp_decodes)
{
    int64_t kept = 15 + static_cast<int64_t>(o.pages.size() + o.xmp.size());
    int64_t clear = kept + layout_tail_size(7, kept);
    return plain_outcomes(
        {.pages = 1,
         .size = size,
         .objects = 4,
         .xmp = xmp_decodes ? std::string(INFLATED_XMP) : "NULL: failed to decode the XMP stream",
         .streams = static_cast<int64_t>(o.xmp_data),
         .out = {.clear = clear,
                 .write = clear + 156,
                 .write_xmp = 1223 + 74,
                 .clear_xmp = 468 + 74,
                 .write_full = clear + 125},
         // The XMP streams, the highest numbers, leave the table.
         .batch_clear = 354 + 74 - 3 * 20});
}

// What tells apart the outcomes of the loops and of the object number cap.
const plain_file KIDS_LOOP = {
    .pages = 0,
    .size = 278,
    .objects = 4,
    .out = {.clear = 445, .write = 601, .write_xmp = 1335, .clear_xmp = 559, .write_full = 570}};
const plain_file NEXT_LOOP = {
    .pages = 1,
    .size = 373,
    .objects = 6,
    .bookmarks = R"~([{"title":"a","page":0},{"title":"b","page":0}])~",
    .out = {.clear = 580, .write = 736, .write_xmp = 1470, .clear_xmp = 694, .write_full = 705}};
const plain_file FIRST_LOOP = {
    .pages = 1,
    .size = 388,
    .objects = 6,
    .bookmarks = R"~([{"title":"a","page":0,"children":[{"title":"b","page":0,"children":[]}]}])~",
    .out = {.clear = 595, .write = 751, .write_xmp = 1485, .clear_xmp = 709, .write_full = 720}};
const plain_file PREV_LOOP = {
    .pages = 1,
    .size = 384,
    .objects = 6,
    .bookmarks = R"~([{"title":"a","page":0},{"title":"b","page":0}])~",
    .out = {.clear = 591, .write = 747, .write_xmp = 1481, .clear_xmp = 705, .write_full = 716}};
const plain_file SELF_LOOP = {
    .pages = 1,
    .size = 356,
    .objects = 5,
    .bookmarks = R"~([{"title":"a","page":0,"children":[]}])~",
    .out = {.clear = 543, .write = 699, .write_xmp = 1433, .clear_xmp = 657, .write_full = 668}};
const plain_file NUMBER_CAP = {
    .pages = 1,
    .size = 438,
    .objects = 3,
    .out = {.clear = 454, .write = 590, .write_xmp = 1304, .clear_xmp = 548, .write_full = 559}};

// Outcomes of every export, in the order run_every_export gives them.
const std::vector<outcome> FORTY_DIGITS = {
    {"read",
     R"~({"title":"huge generation","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1621,"pdf_version":"1.9999999999999"})~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts", R"~([])~"},
    {"images",
     R"~([{"page":0,"width":9223372036854775807,"height":9223372036854775807,"bpp":0,"filter":"none","size_bytes":3}])~"},
    {"bookmarks", R"~([{"title":"item","page":0}])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":1621,"fonts_bytes":0,"images_bytes":3,"streams_bytes":0,"overhead_bytes":1618,"pages":0,"objects":7})~"},
    {"page_labels",
     R"~([{"start":0,"style":"decimal","prefix":"","start_num":9223372036854775807}])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: [{"file":"input.pdf","title":"huge generation","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1621,"pdf_version":"1.9999999999999"}])~"},
    {"write",
     R"~(1 => {"title":"T","author":"A","subject":"","keywords":"k1, k2","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1355,"pdf_version":"1.9999999999999"})~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1218,"pdf_version":"1.9999999999999"})~"},
    {"write_xmp",
     R"~(1 => {"title":"huge generation","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":2114,"pdf_version":"1.9999999999999"})~"},
    {"clear_xmp",
     R"~(1 => {"title":"huge generation","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1336,"pdf_version":"1.9999999999999"})~"},
    {"write_full",
     R"~(1 => {"title":"F","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"2024-01-15","mod_date":"2024-01-15","pages":0,"file_size":1323,"pdf_version":"1.9999999999999"})~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":0,"file_size":1218,"pdf_version":"1.9999999999999"})~"},
};
const std::vector<outcome> EVERY_BYTE = {
    {"read",
     R"~(2075 bytes, fnv e3a6d92f5865d4b6: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"read_xmp",
     R"~({"dc:title":"","dc:creator":"","dc:description":"","dc:subject":"","xmp:CreateDate":"","xmp:ModifyDate":"","pdf:Producer":"","pdf:Keywords":""})~"},
    {"fonts",
     R"~(708 bytes, fnv f4dac1dd5b2f6cd2: [{"name":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u...)~"},
    {"images", R"~([])~"},
    {"bookmarks", R"~([])~"},
    {"security",
     R"~({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,"modify":true,"copy":true,"annotate":true}})~"},
    {"analyze",
     R"~({"total_bytes":3232,"fonts_bytes":0,"images_bytes":0,"streams_bytes":0,"overhead_bytes":3232,"pages":1,"objects":5})~"},
    {"page_labels",
     R"~([{"start":0,"style":"decimal","prefix":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvw","start_num":1}])~"},
    {"compare",
     R"~({"added":{},"removed":{},"changed":{},"same":["title","author","subject","keywords","creator","producer","creation_date","mod_date"]})~"},
    {"batch_read",
     R"~(1: 2096 bytes, fnv 4f533c48a3671670: [{"file":"input.pdf","title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛...)~"},
    {"write",
     R"~(1 => 699 bytes, fnv 107af35af5851b41: {"title":"T","author":"A","subject":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇ�...)~"},
    {"clear",
     R"~(1 => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1554,"pdf_version":"1.7"})~"},
    {"write_xmp",
     R"~(1 => 2095 bytes, fnv a62a502778393c93: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"clear_xmp",
     R"~(1 => 2095 bytes, fnv bdda851fa0fc0439: {"title":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\"#$%&'()*+,-....)~"},
    {"write_full",
     R"~(1 => 1583 bytes, fnv 71f49d993c46068b: {"title":"F","author":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017˘ˇˆ˙˝˛˚˜ !\...)~"},
    {"batch_clear",
     R"~(1:  => {"title":"","author":"","subject":"","keywords":"","creator":"","producer":"","creation_date":"","mod_date":"","pages":1,"file_size":1554,"pdf_version":"1.7"})~"},
};

TEST(HostileFiles, TinyFiles)
{
    const std::string not_pdf = "no PDF objects found — not a PDF: $DIR/input.pdf";
    struct row {
        const char* what;
        std::string bytes;
        std::string error;
    } rows[] = {
        {"0 bytes", "", "empty input file: $DIR/input.pdf"},
        {"1 byte", "%", not_pdf},
        {"7 bytes", "1 0 obj", not_pdf},
        {"8 bytes", "%PDF-1.7", not_pdf},
    };
    for (const row& r : rows) {
        expect_outcomes(r.what, bytes_of(r.bytes), refused_by_all(r.error));
    }
}

TEST(HostileFiles, InflationBombDecoderCheck)
{
    // The bomb generator itself: zlib agrees on what it decodes to.
    const size_t zeros = 10000000;
    std::string z = hostile::deflate_bomb("head", zeros);
    std::string out(zeros + 100, '\x7f');
    uLongf n = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                         reinterpret_cast<const Bytef*>(z.data()), z.size()),
              Z_OK);
    out.resize(n);
    EXPECT_EQ(out, "head" + std::string(zeros, '\0'));
    EXPECT_LT(z.size() * 1000, n);
}

TEST(HostileFiles, DeepChains)
{
    // A /Pages chain and an outline nested through /First, each a million
    // levels deep (a tenth under the sanitizers): the page at the chain's
    // end is past the depth the page tree is walked to, the whole outline
    // is reported and every object is kept.
    int64_t depth = 1000000 / scale();
    int64_t objects = 2 * depth + 3;
    std::string bookmarks = hostile::shortened(nested_bookmarks(depth));
    expect_outcomes(
        "deep chains", [&](const std::string& p) { hostile::write_deep_chains(p, depth); },
        [&](int64_t size) {
            return plain_outcomes(
                {.pages = 0,
                 .size = size,
                 .objects = objects,
                 .bookmarks = bookmarks,
                 .out = written_after(copied_clear_size(size, objects + 1), objects + 1)});
        });
}

TEST(HostileFiles, Loops)
{
    struct row {
        const char* what;
        std::string bytes;
        std::vector<outcome> want;
    } rows[] = {
        {"/Kids back to an ancestor", hostile::kids_loop_pdf(), plain_outcomes(KIDS_LOOP)},
        {"/Next loop", hostile::outline_pdf({"/Title(a)/Next 6 0 R", "/Title(b)/Next 5 0 R"}, 6),
         plain_outcomes(NEXT_LOOP)},
        {"/First loop",
         hostile::outline_pdf({"/Title(a)/First 6 0 R", "/Title(b)/Parent 5 0 R/First 5 0 R"}, 5),
         plain_outcomes(FIRST_LOOP)},
        {"/Prev loop",
         hostile::outline_pdf({"/Title(a)/Next 6 0 R/Prev 6 0 R", "/Title(b)/Prev 5 0 R"}, 6),
         plain_outcomes(PREV_LOOP)},
        {"item its own /First and /Next",
         hostile::outline_pdf({"/Title(a)/First 5 0 R/Next 5 0 R/Last 5 0 R"}, 5),
         plain_outcomes(SELF_LOOP)},
    };
    for (const row& r : rows) {
        expect_outcomes(r.what, bytes_of(r.bytes), r.want);
    }
}

TEST(HostileFiles, MillionKids)
{
    // Every reference counts as a page.
    int64_t count = 1000000 / scale();
    expect_outcomes(
        "/Kids of a million references",
        [&](const std::string& p) { hostile::write_wide_kids(p, count); },
        [&](int64_t size) {
            return plain_outcomes({.pages = count,
                                   .size = size,
                                   .objects = 3,
                                   .out = written_after(copied_clear_size(size, 4), 4)});
        });
}

TEST(HostileFiles, FortyDigitIntegers)
{
    expect_outcomes("integers of 40 digits", bytes_of(hostile::huge_integers_pdf()), FORTY_DIGITS);
}

TEST(HostileFiles, ObjectNumberCap)
{
    expect_outcomes("object numbers at and beyond 8388607",
                    bytes_of(hostile::object_number_cap_pdf()), plain_outcomes(NUMBER_CAP));
}

TEST(HostileFiles, HundredThousandObjectStreams)
{
    // Every object of the streams is kept; the streams themselves do not
    // count as objects.
    int64_t count = 100000 / scale();
    expect_outcomes(
        "100,000 object streams",
        [&](const std::string& p) { hostile::write_many_objstms(p, count, compress); },
        [&](int64_t size) {
            return plain_outcomes({.pages = 1,
                                   .size = size,
                                   .objects = count + 3,
                                   .out = written_after(objstm_clear_size(count), 2 * count + 4)});
        });
}

TEST(HostileFiles, InflationBombs)
{
    const uint64_t gib = uint64_t{1} << 30;
    struct row {
        const char* what;
        uint64_t objstm_zeros;
        uint64_t xmp_zeros;
    } rows[] = {
        // A few KB that inflate a thousandfold: within every bound.
        {"4 MiB from 4 KB", 4u << 20, 4u << 20},
        // A few MB that would inflate to GiBs: past the largest block.
        {"3 GiB from 3 MB", 3 * gib / scale(), 3 * gib / scale()},
    };
    for (const row& r : rows) {
        hostile::bomb_objects o = hostile::inflation_bomb_objects(r.objstm_zeros, r.xmp_zeros);
        expect_outcomes(
            r.what,
            [&](const std::string& p) {
                hostile::write_inflation_bombs(p, r.objstm_zeros, r.xmp_zeros);
            },
            [&](int64_t size) { return inflation_bombs(size, o, r.xmp_zeros < gib); });
    }
}

TEST(HostileFiles, LongRuns)
{
    // 200 MB of headers without "endobj", and 100 MB of openers with and
    // without a far "endobj" (a fiftieth under the sanitizers).
    uint64_t mb = (uint64_t{1} << 20) / (small() ? 50 : 1);
    expect_outcomes(
        "headers without endobj",
        [&](const std::string& p) { hostile::write_repeated(p, "", "1 0 obj ", 200 * mb); },
        refused_by_all("no PDF objects found — not a PDF: $DIR/input.pdf"));
    expect_outcomes(
        "openers without endobj",
        [&](const std::string& p) { hostile::write_repeated(p, OPENERS_HEAD, "<<(", 100 * mb); },
        refused_by_all("no PDF objects found — not a PDF: $DIR/input.pdf"));
    // The catalog's dictionary never closes, so it names no XMP stream.
    expect_outcomes(
        "openers before one endobj",
        [&](const std::string& p) {
            hostile::write_repeated(p, OPENERS_HEAD, "<<(", 100 * mb,
                                    std::string(OPENERS_END).append(OPENERS_TRAILER));
        },
        [&](int64_t size) {
            return plain_outcomes({.pages = 0,
                                   .size = size,
                                   .objects = 1,
                                   .out = written_after(openers_clear_size(size), 2, false)});
        });
}

TEST(HostileFiles, EveryByteValue)
{
    expect_outcomes("names and strings with every byte", bytes_of(hostile::every_byte_pdf()),
                    EVERY_BYTE);
}

} // namespace
