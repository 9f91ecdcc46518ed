// The texts the tool prints itself: messages about files, JSON strings, CSV
// rows, the check of a JSON argument, and a writer's output on stdout.
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The length of the valid UTF-8 sequence at s[i] (1 for ASCII), 0 when the
// bytes there start none: overlong forms, surrogates and code points above
// U+10FFFF are refused.
size_t
utf8_len_at(std::string_view s, size_t i)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = at(0);
    if (c < 0x80) {
        return 1;
    }
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() - i < n || at(1) < lo || at(1) > hi) {
        return 0;
    }
    for (size_t k = 2; k < n; k++) {
        if (at(k) < 0x80 || at(k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

// The value of the hexadecimal digit c, or -1.
int
hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// The value of the four hexadecimal digits at s[p], or -1.
long
hex4(std::string_view s, size_t p)
{
    if (p > s.size() || s.size() - p < 4) {
        return -1;
    }
    long v = 0;
    for (size_t k = 0; k < 4; k++) {
        int d = hex_digit(s[p + k]);
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// The offset of the first byte at or after p that is not JSON white space.
size_t
skip_ws(std::string_view s, size_t p)
{
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) {
        p++;
    }
    return p;
}

// The offset after the closing quote of the JSON string at s[p]; -1 when
// the text ends first or a \u escape is not four digits or is \u0000
// (the writers refuse it), with bad_at where the fault is.
int64_t
end_of_string(std::string_view s, size_t p, size_t& bad_at)
{
    for (size_t q = p + 1; q < s.size(); q++) {
        if (s[q] == '"') {
            return static_cast<int64_t>(q + 1);
        }
        if (s[q] != '\\') {
            continue;
        }
        if (q + 1 < s.size() && s[q + 1] == 'u' && hex4(s, q + 2) <= 0) {
            bad_at = q;
            return -1;
        }
        q++;
    }
    bad_at = p;
    return -1;
}

// The message of a fault at offset at.
std::string
fault(const char* what, size_t at)
{
    return std::string(what) + " at offset " + std::to_string(at);
}

// Reads the string at s[p] (a key when key is set, else a value) for
// json_object_problem, moving p past it. Returns "" or the fault.
std::string
check_string(std::string_view s, size_t& p, bool key)
{
    if (p >= s.size() || s[p] != '"') {
        return fault(key ? "expected a string key" : "expected a string value", p);
    }
    size_t bad_at = 0;
    int64_t end = end_of_string(s, p, bad_at);
    if (end < 0) {
        bool open = bad_at == p;
        return fault(open ? "unterminated string" : "bad \\u escape", bad_at);
    }
    p = static_cast<size_t>(end);
    return "";
}

// True when cell must be quoted in CSV: it holds a comma, a quote or a line
// break.
bool
needs_quotes(std::string_view cell)
{
    return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Appends cell to the row, quoted when it must be, each quote doubled.
void
append_cell(std::string& row, std::string_view cell)
{
    if (!needs_quotes(cell)) {
        row += cell;
        return;
    }
    row += '"';
    for (char c : cell) {
        row += c;
        if (c == '"') {
            row += '"';
        }
    }
    row += '"';
}

// Appends the UTF-8 form of the code point cp.
void
append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Just past the JSON value at j[p]: a string, a bracketed value with all it
// holds, or a bare word ending at a comma, bracket or brace.
size_t
skip_value(std::string_view j, size_t p)
{
    if (p >= j.size() || j[p] == '"') {
        return p >= j.size() ? p : skip_json_string(j, p);
    }
    size_t q = p;
    if (j[p] != '[' && j[p] != '{') {
        while (q < j.size() && j[q] != ',' && j[q] != ']' && j[q] != '}') {
            q++;
        }
        return q;
    }
    size_t depth = 0;
    for (; q < j.size(); q++) {
        char c = j[q];
        if (c == '"') {
            q = skip_json_string(j, q) - 1;
        } else if (c == '[' || c == '{') {
            depth++;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return q + 1;
        }
    }
    return q;
}

// Appends the members of the JSON object at j[p] to cells as (prefix +
// name, text), an object's members under dotted names (down to depth 8);
// returns the offset after the object.
size_t
flatten(std::string_view j, size_t p, const std::string& prefix, int depth,
        std::vector<std::pair<std::string, std::string>>& cells)
{
    // A string is decoded, an array or a deeper object kept as its JSON
    // text, a number or word as it stands.
    p = skip_ws(j, p + 1);
    while (p < j.size() && j[p] == '"') {
        size_t after_key = p;
        std::string key = prefix + decode_json_string(j, after_key);
        size_t v = skip_ws(j, skip_ws(j, after_key) + 1);
        if (v < j.size() && j[v] == '{' && depth < 8) {
            p = flatten(j, v, key + ".", depth + 1, cells);
        } else if (v < j.size() && j[v] == '"') {
            p = v;
            std::string text = decode_json_string(j, p);
            cells.emplace_back(std::move(key), std::move(text));
        } else {
            p = skip_value(j, v);
            cells.emplace_back(std::move(key), std::string(j.substr(v, p - v)));
        }
        p = skip_ws(j, p);
        p = skip_ws(j, p < j.size() && j[p] == ',' ? p + 1 : p);
    }
    return p < j.size() ? p + 1 : p;
}

// The words that leave a message cut short when the path after them is
// dropped: "no document catalog in".
constexpr const char* PATH_WORDS[] = {"in", "on", "to", "of", "from", "for", "at", "into", "with"};

// text without a last word of PATH_WORDS, so that it still reads as a
// whole sentence once the line names the file before it.
std::string
drop_dangling_word(std::string text)
{
    size_t space = text.rfind(' ');
    if (space == std::string::npos) {
        return text;
    }
    std::string_view last = std::string_view(text).substr(space + 1);
    for (const char* w : PATH_WORDS) {
        if (last == w) {
            text.erase(space);
            break;
        }
    }
    return text;
}

// The columns of the CSV reports between file and error: the Info report's
// members, and the inventory's with nested objects flattened.
constexpr const char* INFO_COLUMNS[] = {"title",   "author",    "subject",       "keywords",
                                        "creator", "producer",  "creation_date", "mod_date",
                                        "pages",   "file_size", "pdf_version"};
constexpr const char* INVENTORY_COLUMNS[] = {"revisions",
                                             "info.object",
                                             "info.fields.title",
                                             "info.fields.author",
                                             "info.fields.subject",
                                             "info.fields.keywords",
                                             "info.fields.creator",
                                             "info.fields.producer",
                                             "info.fields.creation_date",
                                             "info.fields.mod_date",
                                             "xmp",
                                             "orphans.info",
                                             "orphans.xmp",
                                             "orphans.xref_streams",
                                             "orphans.other",
                                             "piece_info",
                                             "document_id.trailer",
                                             "document_id.xref_streams",
                                             "annotation_authors",
                                             "embedded_files",
                                             "signatures",
                                             "thumbnails",
                                             "clean"};

} // namespace

size_t
skip_json_string(std::string_view j, size_t p)
{
    for (p++; p < j.size() && j[p] != '"'; p++) {
        if (j[p] == '\\') {
            p++;
        }
    }
    return p < j.size() ? p + 1 : j.size();
}

std::string
decode_json_string(std::string_view j, size_t& p)
{
    std::string out;
    for (p++; p < j.size() && j[p] != '"'; p++) {
        if (j[p] != '\\' || p + 1 >= j.size()) {
            out.push_back(j[p]);
            continue;
        }
        char e = j[++p];
        const char* plain = std::strchr("bfnrt", e);
        if (plain && e) {
            out.push_back("\b\f\n\r\t"[plain - "bfnrt"]);
        } else if (e == 'u' && hex4(j, p + 1) >= 0) {
            auto cp = static_cast<uint32_t>(hex4(j, p + 1));
            p += 4;
            long lo =
                cp >= 0xD800 && cp < 0xDC00 && j.substr(p + 1, 2) == "\\u" ? hex4(j, p + 3) : -1;
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
                p += 6;
            }
            append_utf8(out, cp);
        } else {
            out.push_back(e);
        }
    }
    p = p < j.size() ? p + 1 : p;
    return out;
}

const char*
input_path(const std::string& operand)
{
    return operand == "-" ? "/dev/stdin" : operand.c_str();
}

std::string
error_about(const std::string& err, const std::string& path)
{
    if (path.empty()) {
        return err;
    }
    for (const char* sep : {": ", " "}) {
        std::string tail = sep + path;
        if (err.size() > tail.size() && err.ends_with(tail)) {
            return drop_dangling_word(err.substr(0, err.size() - tail.size()));
        }
    }
    return err;
}

std::string
join_path(const std::string& dir, const std::string& name)
{
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

std::string
replace_all(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return text;
    }
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) {
        text.replace(p, from.size(), to);
    }
    return text;
}

int
report_failure(const std::string& shown, const std::string& err, const std::string& lib_path)
{
    clear_progress();
    std::fprintf(stderr, "folvex: %s: %s\n", shown.c_str(), error_about(err, lib_path).c_str());
    return 1;
}

void
warn_no_pages(const std::string& file)
{
    clear_progress();
    std::fprintf(stderr, "folvex: %s: warning: no page tree was found (0 pages)\n", file.c_str());
}

void
append_json_string(std::string& out, std::string_view text, bool utf8)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            break;
        }
        if (c >= 0x80 && utf8) {
            size_t n = utf8_len_at(text, i);
            out.append(n ? text.substr(i, n) : "\xEF\xBF\xBD"); // U+FFFD for a stray byte
            i += n ? n : 1;
            continue;
        }
        i++;
        const char* esc = c == '"'    ? "\\\""
                          : c == '\\' ? "\\\\"
                          : c == 0x08 ? "\\b"
                          : c == 0x09 ? "\\t"
                          : c == 0x0A ? "\\n"
                          : c == 0x0C ? "\\f"
                          : c == 0x0D ? "\\r"
                                      : nullptr;
        if (esc) {
            out += esc;
        } else if (c < 0x20) {
            const char u[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
            out.append(u, 6);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

std::string
json_object_problem(std::string_view text)
{
    size_t p = skip_ws(text, 0);
    if (p >= text.size() || text[p] != '{') {
        return fault("expected '{'", p);
    }
    p = skip_ws(text, p + 1);
    if (p < text.size() && text[p] == '}') {
        p = skip_ws(text, p + 1);
        return p < text.size() ? fault("unexpected text after the object", p) : "";
    }
    for (;;) {
        if (std::string f = check_string(text, p, true); !f.empty()) {
            return f;
        }
        p = skip_ws(text, p);
        if (p >= text.size() || text[p] != ':') {
            return fault("expected ':'", p);
        }
        p = skip_ws(text, p + 1);
        if (std::string f = check_string(text, p, false); !f.empty()) {
            return f;
        }
        p = skip_ws(text, p);
        if (p < text.size() && text[p] == '}') {
            p = skip_ws(text, p + 1);
            return p < text.size() ? fault("unexpected text after the object", p) : "";
        }
        if (p >= text.size() || text[p] != ',') {
            return fault("expected ',' or '}'", p);
        }
        p = skip_ws(text, p + 1);
    }
}

bool
reports_no_pages(std::string_view json)
{
    // A quote inside a JSON string is escaped, so the pattern matches a key.
    size_t p = json.find("\"pages\":0");
    return p != std::string_view::npos && p + 9 < json.size() &&
           (json[p + 9] == ',' || json[p + 9] == '}');
}

std::string
sort_by_file(std::string_view json, std::vector<std::string>& no_pages)
{
    std::vector<std::pair<std::string, std::string_view>> items;
    size_t p = skip_ws(json, 0);
    if (p >= json.size() || json[p] != '[') {
        return std::string(json);
    }
    p = skip_ws(json, p + 1);
    while (p < json.size() && json[p] == '{') {
        size_t end = skip_value(json, p);
        size_t k = skip_ws(json, p + 1);
        std::string key;
        if (json.substr(k, 7) == "\"file\":") {
            size_t v = skip_ws(json, k + 7);
            key = v < json.size() && json[v] == '"' ? decode_json_string(json, v) : "";
        }
        if (reports_no_pages(json.substr(p, end - p))) {
            no_pages.push_back(key);
        }
        items.emplace_back(std::move(key), json.substr(p, end - p));
        p = skip_ws(json, end);
        p = skip_ws(json, p < json.size() && json[p] == ',' ? p + 1 : p);
    }
    if (p >= json.size() || json[p] != ']') {
        return std::string(json); // not the array of objects the batch report writes
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "[";
    for (const auto& [key, item] : items) {
        out += out.size() > 1 ? "," : "";
        out += item;
    }
    return out + "]";
}

std::vector<std::string>
json_object_keys(std::string_view text)
{
    std::vector<std::string> keys;
    size_t p = skip_ws(text, skip_ws(text, 0) + 1);
    while (p < text.size() && text[p] == '"') {
        keys.push_back(decode_json_string(text, p));
        p = skip_ws(text, skip_ws(text, p) + 1); // past the colon
        p = p < text.size() && text[p] == '"' ? skip_json_string(text, p) : p;
        p = skip_ws(text, p);
        p = skip_ws(text, p < text.size() && text[p] == ',' ? p + 1 : p);
    }
    return keys;
}

std::string
csv_header(bool info)
{
    std::string row = "file";
    for (const char* c : info ? std::span<const char* const>(INFO_COLUMNS)
                              : std::span<const char* const>(INVENTORY_COLUMNS)) {
        row += ',';
        row += c;
    }
    return row + ",error\r\n";
}

void
append_csv_cell(std::string& row, std::string_view cell)
{
    append_cell(row, cell);
}

std::string
csv_row(const std::string& file, const char* json, const std::string& error, bool info)
{
    std::vector<std::pair<std::string, std::string>> cells;
    if (json && json[0] == '{') {
        flatten(json, 0, "", 0, cells);
    }
    std::string row;
    append_cell(row, file);
    for (const char* c : info ? std::span<const char* const>(INFO_COLUMNS)
                              : std::span<const char* const>(INVENTORY_COLUMNS)) {
        row += ',';
        for (const auto& [name, value] : cells) {
            if (name == c) {
                append_cell(row, value);
                break;
            }
        }
    }
    row += ',';
    append_cell(row, error);
    return row + "\r\n";
}

bool
make_private_dir(private_dir& t, std::string& err)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string dir = base + "/folvex-XXXXXX";
    if (!mkdtemp(dir.data())) {
        err = "cannot create a temporary directory in " + base + ": " + std::strerror(errno);
        return false;
    }
    t.dir = dir;
    return true;
}

void
remove_private_dir(private_dir& t)
{
    if (t.dir.empty()) {
        return;
    }
    // Whatever a writer left in the directory goes with it.
    if (DIR* d = opendir(t.dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                unlink((t.dir + "/" + e->d_name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(t.dir.c_str());
    t.dir.clear();
}

namespace {

// Copies the file at path to stdout. Returns the exit status: 0, or 1
// after saying on stderr what failed.
int
copy_to_stdout(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "folvex: cannot read the written file\n");
        return 1;
    }
    // A reader that goes away makes the write fail instead of ending the
    // process, so that the temporary file is still removed.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<char> block(1 << 16);
    bool ok = true;
    size_t n = 0;
    while (ok && (n = std::fread(block.data(), 1, block.size(), f)) > 0) {
        ok = std::fwrite(block.data(), 1, n, stdout) == n;
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "folvex: cannot write the output\n");
        return 1;
    }
    return flush_output();
}

} // namespace

int
finish_stdout_target(private_dir& t, const std::string& path, bool ok)
{
    int status = ok ? copy_to_stdout(path) : 1;
    remove_private_dir(t);
    return status;
}
