// The real-world corpus: the Info fields agree with pdfinfo's on every file
// pdfinfo reads without a word on stderr.
#include "folvex.h"
#include "support/fixture.h"
#include "syntax/syntax.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Differences from pdfinfo that are right, with the reason. The file is
// named by its path below the corpus directory.
struct allowed_difference {
    const char* file;
    const char* field;
    const char* reason;
};

constexpr const char* NUL_TERMINATED =
    "the UTF-16BE title ends in U+0000, which pdfinfo prints as a NUL byte; "
    "a reported text ends at its first NUL";

const allowed_difference INFO_FIELD_DIFFERENCES[] = {
    {"samples/007-imagemagick-images/imagemagick-ASCII85Decode.pdf", "title", NUL_TERMINATED},
    {"samples/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf", "title", NUL_TERMINATED},
    {"samples/007-imagemagick-images/imagemagick-images.pdf", "title", NUL_TERMINATED},
    {"samples/007-imagemagick-images/imagemagick-lzw.pdf", "title", NUL_TERMINATED},
};

// The report's field names and pdfinfo's labels for them, dates last.
const std::pair<const char*, const char*> FIELD_LABELS[] = {
    {"title", "Title"},
    {"author", "Author"},
    {"subject", "Subject"},
    {"keywords", "Keywords"},
    {"creator", "Creator"},
    {"producer", "Producer"},
    {"creation_date", "CreationDate"},
    {"mod_date", "ModDate"},
};
constexpr int TEXT_FIELDS = 6;

// Every label pdfinfo writes at the start of a line; its values start in
// column 17, and a line without one of these continues the value above.
const char* const PDFINFO_LABELS[] = {
    "Title",           "Subject",   "Keywords",
    "Author",          "Creator",   "Producer",
    "CreationDate",    "ModDate",   "Custom Metadata",
    "Metadata Stream", "Tagged",    "UserProperties",
    "Suspects",        "Form",      "JavaScript",
    "Pages",           "Encrypted", "Page size",
    "Page rot",        "File size", "Optimized",
    "PDF version",
};
constexpr size_t PDFINFO_VALUE_COLUMN = 17;

// The label a line of pdfinfo's output starts with, or "" when it starts
// with none (a continued value).
std::string
pdfinfo_label(std::string_view line)
{
    for (const char* label : PDFINFO_LABELS) {
        std::string_view l = label;
        if (line.size() > l.size() && line.substr(0, l.size()) == l && line[l.size()] == ':') {
            return label;
        }
    }
    return "";
}

// The value pdfinfo shows for label, "" when it shows none.
std::string
pdfinfo_value(const std::string& out, const std::string& label)
{
    std::string value;
    bool in_value = false;
    size_t at = 0;
    while (at < out.size()) {
        size_t eol = out.find('\n', at);
        std::string_view line(out.data() + at, (eol == std::string::npos ? out.size() : eol) - at);
        at = eol == std::string::npos ? out.size() : eol + 1;
        std::string starts = pdfinfo_label(line);
        if (!starts.empty()) {
            in_value = starts == label;
            if (in_value) {
                value = line.size() > PDFINFO_VALUE_COLUMN
                            ? std::string(line.substr(PDFINFO_VALUE_COLUMN))
                            : std::string();
            }
        } else if (in_value) {
            value += "\n" + std::string(line);
        }
    }
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}

// The four hexadecimal digits at json[at], or -1 when they are not there.
int64_t
hex4_at(const std::string& json, size_t at)
{
    if (at + 4 > json.size()) {
        return -1;
    }
    int64_t v = 0;
    for (size_t i = at; i < at + 4; i++) {
        char c = json[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// The code point of the \u escape whose 'u' is at json[at] (a surrogate pair
// taken whole), moving at past it; -1 for a malformed escape.
int64_t
read_u_escape(const std::string& json, size_t& at)
{
    int64_t hi = hex4_at(json, at + 1);
    at += 5;
    if (hi < 0xD800 || hi > 0xDBFF) {
        return hi;
    }
    if (json.compare(at, 2, "\\u") != 0) {
        return -1;
    }
    int64_t lo = hex4_at(json, at + 2);
    if (lo < 0xDC00 || lo > 0xDFFF) {
        return -1;
    }
    at += 6;
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
}

// The text of the JSON string member key of a flat object, or false in
// got when the member is missing or its string is malformed.
std::string
json_member(const std::string& json, const std::string& key, bool& got)
{
    static constexpr std::string_view SIMPLE = "\"\"\\\\//b\bf\fn\nr\rt\t";
    got = false;
    size_t at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) {
        return "";
    }
    std::string text;
    for (at += key.size() + 4; at < json.size(); at++) {
        char c = json[at];
        if (c == '"') {
            got = true;
            return text;
        }
        if (c != '\\' || at + 1 >= json.size()) {
            text += c;
            continue;
        }
        at++;
        if (json[at] == 'u') {
            int64_t cp = read_u_escape(json, at);
            if (cp < 0) {
                return "";
            }
            append_utf8(text, static_cast<uint32_t>(cp));
            at--;
            continue;
        }
        size_t s = SIMPLE.find(json[at]);
        if (s == std::string_view::npos || s % 2 != 0) {
            return "";
        }
        text += SIMPLE[s + 1];
    }
    return "";
}

// pdfinfo's output for a file, or false when it failed, wrote anything to
// stderr or ran out of time (it loops on a damaged form field tree).
bool
run_pdfinfo(const fixture::temp_dir& tmp, const std::string& path, std::string& out)
{
    std::string err_file = tmp.path() + "/stderr";
    out.clear();
    int rc = fixture::run_command("timeout 10 pdfinfo -isodates -enc UTF-8 " +
                                      fixture::shell_quoted(path) + " 2>" +
                                      fixture::shell_quoted(err_file),
                                  &out);
    return rc == 0 && fixture::read_file(err_file).empty();
}

// The date part YYYY-MM-DD of pdfinfo's ISO date, "" for no date, or false
// in comparable when pdfinfo shows the date's text as it stands.
std::string
pdfinfo_date(const std::string& value, bool& comparable)
{
    comparable = true;
    if (value.empty()) {
        return "";
    }
    auto digits = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; i++) {
            if (value[i] < '0' || value[i] > '9') {
                return false;
            }
        }
        return true;
    };
    comparable = value.size() >= 11 && digits(0, 4) && value[4] == '-' && digits(5, 2) &&
                 value[7] == '-' && digits(8, 2) && value[10] == 'T';
    return comparable ? value.substr(0, 10) : "";
}

// The fields of one file that differ from pdfinfo's: field name, then
// folvex's and pdfinfo's values.
struct difference {
    std::string field, ours, theirs;
};

// The differences between the Info report and pdfinfo's output.
std::vector<difference>
field_differences(const std::string& json, const std::string& shown)
{
    std::vector<difference> found;
    int i = 0;
    for (const auto& [field, label] : FIELD_LABELS) {
        bool got = false;
        std::string ours = json_member(json, field, got);
        EXPECT_TRUE(got) << field << " in " << json;
        std::string theirs = pdfinfo_value(shown, label);
        bool comparable = true;
        if (i++ >= TEXT_FIELDS) {
            theirs = pdfinfo_date(theirs, comparable);
        }
        if (comparable && ours != theirs) {
            found.push_back({field, ours, theirs});
        }
    }
    return found;
}

// True when the table allows this difference.
bool
allowed(const std::string& file, const std::string& field)
{
    for (const allowed_difference& a : INFO_FIELD_DIFFERENCES) {
        if (file == a.file && field == a.field) {
            return true;
        }
    }
    return false;
}

TEST(InfoCorpus, ReadsJsonStringsAndPdfinfoValues)
{
    struct row {
        std::string json, want;
        bool got;
    } rows[] = {
        {R"({"title":"plain","author":""})", "plain", true},
        {R"({"title":"a\"b\\c\/d"})", "a\"b\\c/d", true},
        {R"({"title":"\n\r\t\b\f"})", "\n\r\t\b\f", true},
        {R"({"title":"\u0001\u00e9\u20AC"})", "\x01\xC3\xA9\xE2\x82\xAC", true},
        {R"({"title":"\ud83d\ude00"})", "\xF0\x9F\x98\x80", true},
        {"{\"title\":\"raw \xE9 byte\"}", "raw \xE9 byte", true},
        {R"({"title":"\ud83d"})", "", false},
        {R"({"title":"\u00G1"})", "", false},
        {R"({"title":"\q"})", "", false},
        {R"({"title":"open)", "", false},
        {R"({"author":"x"})", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        bool got = !r.got;
        EXPECT_EQ(json_member(r.json, "title", got), r.want);
        EXPECT_EQ(got, r.got);
    }
    std::string shown = "Title:           two\nlines\nSubject:         \n"
                        "Keywords:         lead\nCreationDate:    2024-01-15T10:30:00+01\n"
                        "ModDate:         D:2024\nPages:           1\n";
    EXPECT_EQ(pdfinfo_value(shown, "Title"), "two\nlines");
    EXPECT_EQ(pdfinfo_value(shown, "Subject"), "");
    EXPECT_EQ(pdfinfo_value(shown, "Keywords"), " lead");
    EXPECT_EQ(pdfinfo_value(shown, "Author"), "");
    bool comparable = false;
    EXPECT_EQ(pdfinfo_date(pdfinfo_value(shown, "CreationDate"), comparable), "2024-01-15");
    EXPECT_TRUE(comparable);
    EXPECT_EQ(pdfinfo_date(pdfinfo_value(shown, "ModDate"), comparable), "");
    EXPECT_FALSE(comparable);
    EXPECT_EQ(pdfinfo_date("", comparable), "");
    EXPECT_TRUE(comparable);
}

TEST(InfoCorpus, FieldsAgreeWithPdfinfo)
{
    std::string dir = fixture::corpus_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "no corpus at " << FOLVEX_CORPUS_DIR;
    }
    if (!fixture::have_tool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo is not installed";
    }
    fixture::temp_dir tmp;
    std::set<std::pair<std::string, std::string>> seen;
    int compared = 0;
    for (const std::string& f : fixture::list_files(dir)) {
        std::string shown;
        if (f.size() <= 4 || f.compare(f.size() - 4, 4, ".pdf") != 0 ||
            !run_pdfinfo(tmp, f, shown)) {
            continue;
        }
        const char* json = folvex_read(f.c_str());
        if (!json && std::string(folvex_last_error()).find("encrypted") != std::string::npos) {
            continue; // encrypted files are refused by design
        }
        std::string name = f.substr(dir.size() + 1);
        SCOPED_TRACE(name);
        ASSERT_NE(json, nullptr) << folvex_last_error();
        for (const difference& d : field_differences(json, shown)) {
            seen.insert({name, d.field});
            EXPECT_TRUE(allowed(name, d.field))
                << d.field << ": folvex \"" << d.ours << "\", pdfinfo \"" << d.theirs << "\"";
        }
        compared++;
    }
    EXPECT_GT(compared, 500);
    for (const allowed_difference& a : INFO_FIELD_DIFFERENCES) {
        EXPECT_TRUE(seen.count({a.file, a.field}))
            << a.file << " " << a.field << " agrees now; drop it from the table";
    }
}

} // namespace
