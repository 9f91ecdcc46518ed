#include "support/report_views.h"

#include "folvex.h"
#include "support/fixture.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace report_views {

std::string
text_or_error(const char* json)
{
    return json ? std::string(json) : "error: " + std::string(folvex_last_error());
}

std::string
without_numbers(std::string json, const std::vector<std::string>& keys)
{
    for (const std::string& k : keys) {
        json = std::regex_replace(json, std::regex(",?\"" + k + "\":-?[0-9]+"), "");
    }
    return json;
}

std::vector<std::string>
sorted_items(const std::string& json)
{
    std::vector<std::string> items;
    size_t start = 0;
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); i++) {
        char c = json[i];
        if (in_string) {
            i += c == '\\' ? 1 : 0;
            in_string = c != '"';
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' && depth++ == 0) {
            start = i;
        } else if (c == '}' && --depth == 0) {
            items.push_back(json.substr(start, i - start + 1));
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

std::vector<std::string>
reports_of(const std::string& path, const std::string& plain)
{
    std::vector<std::string> out;
    out.push_back(without_numbers(text_or_error(folvex_read(path.c_str())), {"file_size"}));
    out.push_back(text_or_error(folvex_read_xmp(path.c_str())));
    std::vector<std::string> fonts = sorted_items(text_or_error(folvex_fonts(path.c_str())));
    for (const std::string& f : fonts) {
        out.push_back("font " + f);
    }
    out.push_back(text_or_error(folvex_images(path.c_str())));
    out.push_back(text_or_error(folvex_bookmarks(path.c_str())));
    std::string analyze = text_or_error(folvex_analyze(path.c_str()));
    std::smatch pages;
    out.push_back(std::regex_search(analyze, pages, std::regex("\"pages\":[0-9]+")) ? pages.str()
                                                                                    : analyze);
    out.push_back(text_or_error(folvex_page_labels(path.c_str())));
    out.push_back(text_or_error(folvex_compare(path.c_str(), plain.c_str())));
    return out;
}

bool
qpdf_decrypt(const std::string& in, const std::string& out, const std::string& options)
{
    int rc = fixture::run_command("qpdf --decrypt " + options + " " + fixture::shell_quoted(in) +
                                  " " + fixture::shell_quoted(out) + " >/dev/null 2>&1");
    return rc == 0 || rc == 3;
}

std::string
command_output(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return out;
    }
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) {
        out.append(chunk, n);
    }
    pclose(p);
    return out;
}

std::string
qpdf_encryption(const std::string& path)
{
    return command_output("qpdf --show-encryption --show-encryption-key " +
                          fixture::shell_quoted(path) + " 2>&1");
}

int
qpdf_faults(const std::string& path)
{
    std::string out = command_output("qpdf --check " + fixture::shell_quoted(path) + " 2>&1");
    return static_cast<int>(std::count(out.begin(), out.end(), '\n')) -
           (out.find("No syntax or stream encoding errors") != std::string::npos ? 1 : 0);
}

} // namespace report_views
