#include "support/fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace fixture {

std::string
deflate(std::string_view data, int level)
{
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(cap);
    return out;
}

pdf_builder::pdf_builder(std::string header) : out_(std::move(header))
{}

pdf_builder&
pdf_builder::raw(std::string_view bytes)
{
    out_.append(bytes);
    return *this;
}

pdf_builder&
pdf_builder::obj(int64_t num, std::string_view body, int64_t gen)
{
    offsets_.emplace_back(num, size());
    out_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n";
    out_.append(body);
    out_ += "\nendobj\n";
    return *this;
}

pdf_builder&
pdf_builder::stream(int64_t num, std::string_view dict_entries, std::string_view data,
                    int64_t length)
{
    offsets_.emplace_back(num, size());
    int64_t len = length < 0 ? static_cast<int64_t>(data.size()) : length;
    out_ += std::to_string(num) + " 0 obj\n<<";
    out_.append(dict_entries);
    out_ += "/Length " + std::to_string(len) + ">>\nstream\n";
    out_.append(data);
    out_ += "\nendstream\nendobj\n";
    return *this;
}

pdf_builder&
pdf_builder::objstm(int64_t num, const std::vector<std::pair<int64_t, std::string>>& objects,
                    bool compress, std::string_view extra)
{
    std::string head;
    std::string body;
    for (const auto& [n, text] : objects) {
        head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
        body += text + "\n";
    }
    std::string data = head + body;
    std::string dict = "/Type/ObjStm/N " + std::to_string(objects.size()) + "/First " +
                       std::to_string(head.size());
    dict.append(extra);
    if (compress) {
        dict += "/Filter/FlateDecode";
        data = deflate(data);
    }
    return stream(num, dict, data);
}

pdf_builder&
pdf_builder::xref_trailer(std::string_view trailer_entries)
{
    int64_t xref = size();
    int64_t max = 0;
    for (const auto& [n, off] : offsets_) {
        max = std::max(max, n);
    }
    out_ += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f\r\n";
    for (int64_t n = 1; n <= max; n++) {
        int64_t off = offset_of(n);
        char line[32];
        std::snprintf(line, sizeof line, "%010lld %05d %c\r\n",
                      static_cast<long long>(off < 0 ? 0 : off), 0, off < 0 ? 'f' : 'n');
        out_ += line;
    }
    out_ += "trailer\n<<";
    out_.append(trailer_entries);
    out_ +=
        "/Size " + std::to_string(max + 1) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return *this;
}

pdf_builder&
pdf_builder::trailer_only(std::string_view trailer_entries, int64_t startxref)
{
    out_ += "trailer\n<<";
    out_.append(trailer_entries);
    out_ += ">>\nstartxref\n" + std::to_string(startxref) + "\n%%EOF\n";
    return *this;
}

pdf_builder&
pdf_builder::xref_stream(int64_t num, std::string_view dict_entries)
{
    int64_t at = size();
    std::string dict = "/Type/XRef";
    dict.append(dict_entries);
    stream(num, dict, "");
    out_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return *this;
}

int64_t
pdf_builder::offset_of(int64_t num) const
{
    int64_t off = -1;
    for (const auto& [n, o] : offsets_) {
        if (n == num) {
            off = o;
        }
    }
    return off;
}

std::string
simple_pdf(int pages, std::string_view info_entries, std::string_view version)
{
    pdf_builder b("%PDF-" + std::string(version) + "\n%\xE2\xE3\xCF\xD3\n");
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    std::string kids;
    for (int i = 0; i < pages; i++) {
        kids += std::to_string(3 + i) + " 0 R ";
    }
    b.obj(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
    for (int i = 0; i < pages; i++) {
        b.obj(3 + i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    }
    std::string trailer = "/Root 1 0 R";
    if (!info_entries.empty()) {
        int64_t info = 3 + pages;
        b.obj(info, "<<" + std::string(info_entries) + ">>");
        trailer += "/Info " + std::to_string(info) + " 0 R";
    }
    b.xref_trailer(trailer);
    return b.bytes();
}

temp_dir::temp_dir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "folvex-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string
temp_dir::write(std::string_view name, std::string_view bytes) const
{
    std::string p = path_ + "/" + std::string(name);
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string
read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string
corpus_dir()
{
    std::error_code ec;
    std::string dir = FOLVEX_CORPUS_DIR;
    return std::filesystem::is_directory(dir, ec) ? dir : "";
}

std::vector<std::string>
list_files(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool
have_tool(const char* name)
{
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

std::string
shell_quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

int
run_command(const std::string& cmd, std::string* out)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return -1;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) {
        if (out) {
            out->append(chunk, n);
        }
    }
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace fixture
