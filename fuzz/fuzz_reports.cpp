// Arbitrary bytes through every read-only report of one input: each gives
// well-formed JSON text or NULL with a message, twice the same, and the
// comparison of the file with itself finds every field the same.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "fuzz_common.h"
#include "load/load.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// True when the text's brackets and braces balance outside strings, every
// string closes, and no raw control byte stands anywhere.
bool
json_well_formed(const char* text)
{
    std::vector<char> open;
    bool in_string = false;
    for (const char* p = text; *p; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20) {
            return false;
        }
        if (in_string) {
            if (c == '\\') {
                if (!p[1]) {
                    return false;
                }
                p++;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(static_cast<char>(c));
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '[')) {
                return false;
            }
            open.pop_back();
        }
    }
    return !in_string && open.empty();
}

// True when the text is valid UTF-8: no stray continuation byte, no cut,
// overlong or surrogate sequence, nothing above U+10FFFF.
bool
valid_utf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        int n = c < 0x80                 ? 0
                : c >= 0xC2 && c <= 0xDF ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : -1;
        if (n < 0) {
            return false;
        }
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; k++) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (p[k] & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        p += n + 1;
    }
    return true;
}

// Runs one report twice and checks both outcomes.
void
check_report(const char* (*report)(const char*), const char* path)
{
    const char* first = report(path);
    std::string text = first ? first : "";
    std::string err = folvex_last_error();
    if (first) {
        FUZZ_ASSERT(!text.empty());
        FUZZ_ASSERT(json_well_formed(text.c_str()));
        FUZZ_ASSERT(valid_utf8(text.c_str()));
        FUZZ_ASSERT(err.empty());
    } else {
        FUZZ_ASSERT(!err.empty());
    }
    const char* again = report(path);
    FUZZ_ASSERT((again != nullptr) == (first != nullptr));
    if (again) {
        FUZZ_ASSERT(text == again);
    } else {
        FUZZ_ASSERT(err == folvex_last_error());
    }
}

const char*
compare_with_itself(const char* path)
{
    return folvex_compare(path, path);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Damaged object streams are retried with ever larger blocks up to the
    // decode budget; a smaller one keeps each input to milliseconds. The
    // budget's own behaviour is the loader tests' business.
    g_knobs.objstm_budget = uint64_t{64} << 20;
    std::string path = fuzz_write_input(data, size);
    for (auto* report :
         {folvex_read, folvex_fonts, folvex_images, folvex_bookmarks, folvex_security,
          folvex_analyze, folvex_page_labels, folvex_inventory, compare_with_itself}) {
        check_report(report, path.c_str());
    }
    if (const char* same = folvex_compare(path.c_str(), path.c_str())) {
        FUZZ_ASSERT(std::strcmp(same, "{\"added\":{},\"removed\":{},\"changed\":{},\"same\":["
                                      "\"title\",\"author\",\"subject\",\"keywords\",\"creator\","
                                      "\"producer\",\"creation_date\",\"mod_date\"]}") == 0);
    }
    // The batch report of a directory holding only this input: one entry
    // when the input loads, none otherwise; the same on a second call.
    bool loads = folvex_read(path.c_str()) != nullptr;
    std::string dir = fuzz_scratch_path("-dir");
    mkdir(dir.c_str(), 0755);
    std::string in_dir = dir + "/input.pdf";
    FUZZ_ASSERT(std::rename(path.c_str(), in_dir.c_str()) == 0);
    const char* batch = nullptr;
    FUZZ_ASSERT(folvex_batch_read(dir.c_str(), &batch) == 1 && batch != nullptr);
    std::string first = batch;
    FUZZ_ASSERT(json_well_formed(first.c_str()));
    FUZZ_ASSERT(valid_utf8(first.c_str()));
    FUZZ_ASSERT(loads ? first.rfind("[{\"file\":\"input.pdf\",", 0) == 0 : first == "[]");
    FUZZ_ASSERT(folvex_batch_read(dir.c_str(), &batch) == 1 && first == batch);
    std::remove(in_dir.c_str());
    rmdir(dir.c_str());
    return 0;
}
