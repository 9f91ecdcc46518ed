// Where the writers write: the plan of inputs and outputs of a run over
// several files, standard input read into a private file, and the atomic
// replace of a file with other hard links.
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool
is_directory(const std::string& path)
{
    struct stat st {};
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last part of path, trailing slashes left out.
std::string
base_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part of path: "." when it has none.
std::string
dir_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the file in, named relative below its operand, goes.
std::string
output_of(const output_choice& c, const std::string& in, const std::string& relative)
{
    if (c.out) {
        return c.out;
    }
    if (c.in_place) {
        return in;
    }
    std::string dir = c.out_dir;
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + relative;
}

} // namespace

int
plan_outputs(const output_choice& c, const std::vector<std::string>& operands, const command& cmd,
             std::vector<write_job>& jobs, bool& any_dir)
{
    for (const std::string& op : operands) {
        if (op == "-" && !c.out) {
            return usage_error(cmd, "standard input (-) is written with -o OUT alone");
        }
        if (!is_directory(op)) {
            std::string out = output_of(c, op, base_name(op));
            jobs.push_back({op, op, out, out});
            continue;
        }
        any_dir = true;
        std::vector<std::string> found;
        list_pdf_files(op, c.recurse, found);
        std::sort(found.begin(), found.end());
        size_t skip = op.size() + (op.back() == '/' ? 0 : 1);
        for (const std::string& f : found) {
            std::string out = output_of(c, f, f.substr(std::min(skip, f.size())));
            jobs.push_back({f, f, out, out});
        }
    }
    if (c.out) {
        return -1; // the caller decides how many files -o takes
    }
    std::vector<std::string> outs;
    outs.reserve(jobs.size());
    for (const write_job& j : jobs) {
        outs.push_back(j.out);
    }
    std::sort(outs.begin(), outs.end());
    auto twin = std::adjacent_find(outs.begin(), outs.end());
    if (twin != outs.end()) {
        return usage_error(cmd, "two files would be written to " + *twin);
    }
    return -1;
}

std::string
read_stdin_into(private_dir& t, std::string& err)
{
    if (!make_private_dir(t, err)) {
        return "";
    }
    std::string path = t.dir + "/in.pdf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 16);
    bool ok = f != nullptr;
    size_t n = 0;
    while (ok && (n = std::fread(block.data(), 1, block.size(), stdin)) > 0) {
        ok = std::fwrite(block.data(), 1, n, f) == n;
    }
    ok = ok && !std::ferror(stdin);
    if (f && std::fclose(f) != 0) {
        ok = false;
    }
    if (!ok) {
        err = "cannot read standard input into " + path;
        remove_private_dir(t);
        return "";
    }
    return path;
}

bool
start_replace(const std::string& in, const std::string& out, bool keep_links, replace_plan& p,
              std::string& err)
{
    p.path = out;
    struct stat src {};
    if (keep_links || in == "-" || stat(in.c_str(), &src) != 0 || !S_ISREG(src.st_mode) ||
        src.st_nlink < 2 || stat(out.c_str(), &p.before) != 0 || p.before.st_dev != src.st_dev ||
        p.before.st_ino != src.st_ino) {
        return true;
    }
    // The new file is written beside the old one and renamed over it, so
    // that the switch is atomic; the old file's other names keep it.
    char* real = realpath(out.c_str(), nullptr);
    if (!real) {
        err = "cannot write " + out + ": " + std::strerror(errno);
        return false;
    }
    p.target = real;
    std::free(real);
    p.beside.dir = dir_name(p.target) + "/.folvex-XXXXXX";
    if (!mkdtemp(p.beside.dir.data())) {
        err = "cannot create a temporary directory in " + dir_name(p.target) + ": " +
              std::strerror(errno) + " (--keep-links rewrites the file through its inode)";
        p.beside.dir.clear();
        return false;
    }
    p.path = p.beside.dir + "/out.pdf";
    return true;
}

bool
finish_replace(replace_plan& p, bool ok, std::string& err)
{
    if (p.target.empty()) {
        return ok;
    }
    struct stat now {};
    bool same = stat(p.target.c_str(), &now) == 0 && now.st_ino == p.before.st_ino &&
                now.st_size == p.before.st_size && now.st_mtim.tv_sec == p.before.st_mtim.tv_sec &&
                now.st_mtim.tv_nsec == p.before.st_mtim.tv_nsec;
    if (ok && !same) {
        err = "input file changed while being written: " + p.target;
        ok = false;
    }
    if (ok) {
        // The owner may not be given away by a user who is not root: the
        // file is then that user's, as a new file would be.
        (void)!chown(p.path.c_str(), p.before.st_uid, p.before.st_gid);
        if (chmod(p.path.c_str(), p.before.st_mode & 07777) != 0 ||
            rename(p.path.c_str(), p.target.c_str()) != 0) {
            err = "cannot write " + p.target + ": " + std::strerror(errno);
            ok = false;
        }
    }
    remove_private_dir(p.beside);
    return ok;
}

std::string
links_note(const std::string& shown, const replace_plan& p)
{
    if (p.target.empty()) {
        return "";
    }
    nlink_t others = p.before.st_nlink - 1;
    return "folvex: note: " + shown + ": " +
           (others == 1 ? std::string("its other hard link keeps")
                        : "its " + std::to_string(others) + " other hard links keep") +
           " the old version (--keep-links rewrites the file through them)\n";
}
