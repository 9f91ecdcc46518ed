/*
 * Runs the library's calls one after another on a single PDF and turns each result into text that
 * does not depend on where the directory lies. A result goes straight into a helper that asks for
 * the last error on failure, so no other library call may come between the two. Written files are
 * read back for a report and then deleted, which lets the writers share one output path.
 */
#include "hostile/hostile_outcome.h"

#include "folvex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace hostile {

// Texts longer than this are shortened.
constexpr size_t SHOWN_MAX = 400;

std::string
replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that itself contains from is
    // not expanded again. from must not be empty.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
    return s;
}

std::string
shortened(std::string s)
{
    if (s.size() <= SHOWN_MAX) {
        return s;
    }
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        // Without the cast a byte such as 0xE9 would be sign-extended where char is signed, and
        // the digest would differ between platforms.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // The longest prefix is 20 + 12 + 16 + 2 = 50 characters and the terminator, so 64 bytes hold
    // it.
    char head[64];
    std::snprintf(head, sizeof head, "%zu bytes, fnv %016llx: ", s.size(),
                  static_cast<unsigned long long>(h));
    return head + s.substr(0, 160) + "...";
}

namespace {

// The text as shown in an outcome, the directory's path written as "$DIR".
std::string
shown(const std::string& dir, const char* text)
{
    // The path is replaced before shortening, so the length and digest do not vary with the
    // directory's name.
    return shortened(replace_all(text, dir, "$DIR"));
}

std::string
report(const std::string& dir, const char* json)
{
    return json ? shown(dir, json) : "NULL: " + shown(dir, folvex_last_error());
}

// A writer's flag, and after success the Info report of what it wrote.
std::string
written(const std::string& dir, int rc, const std::string& out)
{
    if (rc != 1) {
        return std::to_string(rc) + ": " + shown(dir, folvex_last_error());
    }
    std::string s = "1 => " + report(dir, folvex_read(out.c_str()));
    std::filesystem::remove(out);
    return s;
}

} // namespace

std::vector<outcome>
run_every_export(const std::string& dir)
{
    std::string in = dir + "/input.pdf";
    // Outputs go next to the directory, so that the batch calls see only
    // the input.
    std::string out = dir + ".out.pdf";
    const char* p = in.c_str();
    std::vector<outcome> got;
    using report_fn = const char* (*)(const char*);
    const std::pair<const char*, report_fn> reports[] = {
        {"read", folvex_read},           {"read_xmp", folvex_read_xmp},
        {"fonts", folvex_fonts},         {"images", folvex_images},
        {"bookmarks", folvex_bookmarks}, {"security", folvex_security},
        {"analyze", folvex_analyze},     {"page_labels", folvex_page_labels}};
    for (const auto& [name, fn] : reports) {
        got.push_back({name, report(dir, fn(p))});
    }
    got.push_back({"compare", report(dir, folvex_compare(p, p))});
    const char* batch = nullptr;
    int ok = folvex_batch_read(dir.c_str(), &batch);
    got.push_back({"batch_read", std::to_string(ok) + ": " + report(dir, ok ? batch : nullptr)});
    const char* o = out.c_str();
    got.push_back({"write", written(dir, folvex_write(p, o, "T", "A", nullptr, "k1, k2"), out)});
    got.push_back({"clear", written(dir, folvex_clear(p, o), out)});
    got.push_back({"write_xmp", written(dir, folvex_write_xmp(p, o, "{\"dc:title\":\"X\"}"), out)});
    got.push_back({"clear_xmp", written(dir, folvex_clear_xmp(p, o), out)});
    got.push_back({"write_full", written(dir, folvex_write_full(p, o, "{\"title\":\"F\"}"), out)});
    std::string out_dir = dir + ".batch";
    int count = folvex_batch_clear(dir.c_str(), out_dir.c_str());
    // The error is taken whatever the count, before the folvex_read below could change it.
    std::string text = std::to_string(count) + ": " + shown(dir, folvex_last_error());
    std::string stripped = out_dir + "/input.pdf";
    if (std::filesystem::exists(stripped)) {
        text += " => " + report(dir, folvex_read(stripped.c_str()));
    }
    std::filesystem::remove_all(out_dir);
    got.push_back({"batch_clear", text});
    return got;
}

std::string
format_outcomes(const std::vector<outcome>& got)
{
    std::string s;
    for (const outcome& o : got) {
        // The raw string lets quotes and backslashes in the text stand unescaped; only the
        // sequence )~" would end it early.
        s += "    {\"" + o.call + "\", R\"~(" + o.text + ")~\"},\n";
    }
    return s;
}

} // namespace hostile
