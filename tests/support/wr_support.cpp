#include "support/wr_support.h"

#include "folvex.h"
#include "frame/test_knobs.h"
#include "write/write.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wr {

fixed_clock::fixed_clock(int64_t t)
{
    g_knobs.write_clock = t;
}

fixed_clock::~fixed_clock()
{
    g_knobs.write_clock = -1;
}

std::string
xref_line(int64_t offset, int gen, bool in_use)
{
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(offset), gen,
                  in_use ? 'n' : 'f');
    return line;
}

const std::string MASKED_ID = "/ID [<" + std::string(32, 'X') + "><" + std::string(32, 'X') + ">]";

std::string
mask_id(std::string file)
{
    size_t at = file.rfind("/ID [<");
    if (at == std::string::npos || at + MASKED_ID.size() > file.size() ||
        file.compare(at + 6 + 32, 2, "><") != 0 || file.compare(at + 6 + 66, 2, ">]") != 0) {
        return file;
    }
    file.replace(at, MASKED_ID.size(), MASKED_ID);
    return file;
}

layout::layout(std::string_view version)
    : out_("%PDF-" + std::string(version) + "\n%\xE2\xE3\xCF\xD3\n")
{}

layout&
layout::object(int64_t num, std::string_view rest, int gen)
{
    at_.push_back({num, {static_cast<int64_t>(out_.size()), gen}});
    out_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n";
    out_.append(rest);
    return *this;
}

std::string
layout::finish(int64_t count, std::string_view trailer_entries) const
{
    std::string s = out_;
    int64_t xref = static_cast<int64_t>(s.size());
    s += "xref\n0 " + std::to_string(count) + "\n";
    for (int64_t k = 0; k < count; k++) {
        auto it = std::find_if(at_.begin(), at_.end(), [&](const auto& a) { return a.first == k; });
        s += k == 0 || it == at_.end() ? xref_line(0, 65535, false)
                                       : xref_line(it->second.first, it->second.second);
    }
    s += "trailer\n<</Size " + std::to_string(count);
    s.append(trailer_entries);
    s += MASKED_ID;
    s += ">>\nstartxref " + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

std::string
last_error_text()
{
    return folvex_last_error();
}

bool
is_encrypted(const std::string& path)
{
    const char* json = folvex_security(path.c_str());
    return json && std::string_view(json).starts_with("{\"encrypted\":true");
}

std::string
file_or_empty(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? fixture::read_file(path) : "";
}

std::vector<std::string>
dir_names(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string
json_field(const char* json, const std::string& key)
{
    std::string s = json ? json : "";
    std::string k = "\"" + key + "\":\"";
    size_t at = s.find(k);
    if (at == std::string::npos) {
        return "";
    }
    size_t v = at + k.size();
    return s.substr(v, s.find('"', v) - v);
}

std::string
in_child(const std::function<std::string()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string msg = fn();
        (void)!write(fds[1], msg.data(), msg.size());
        _exit(0);
    }
    close(fds[1]);
    std::string msg;
    char chunk[256];
    for (ssize_t n; pid > 0 && (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
        msg.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return msg;
}

std::string
with_file_size_limit(uint64_t limit, const std::function<std::string()>& fn)
{
    return in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        return fn();
    });
}

const std::vector<writer_run>&
every_writer()
{
    static const std::vector<writer_run> writers = {
        {"write", [](const char* i, const char* o) { return folvex_write(i, o, "New", 0, 0, 0); },
         "New"},
        {"clear", folvex_clear, ""},
        {"write_xmp",
         [](const char* i, const char* o) {
             return folvex_write_xmp(i, o, "{\"dc:title\":\"X\"}");
         },
         nullptr},
        {"clear_xmp", folvex_clear_xmp, nullptr},
        {"write_full",
         [](const char* i, const char* o) {
             return folvex_write_full(i, o, "{\"title\":\"New\"}");
         },
         "New"},
        {"write_synced",
         [](const char* i, const char* o) {
             return folvex_write_synced(i, o, "{\"title\":\"New\"}");
         },
         "New"},
        {"scrub", folvex_scrub, ""},
        {"update",
         [](const char* i, const char* o) { return folvex_update(i, o, "{\"title\":\"New\"}"); },
         "New"},
    };
    return writers;
}

} // namespace wr
