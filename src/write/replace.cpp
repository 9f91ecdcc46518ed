// Safe replacement of an output file: a temporary file in the same
// directory, unnamed where the file system allows, put in the target's
// place once it is complete and on the disk.
#include "frame/test_knobs.h"
#include "write/sink.h"
#include "write/write.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before the path is taken as it stands.
constexpr int MAX_LINKS = 40;

// The directory part of a path: "." without a slash, "/" for a file at the
// root.
std::string
dir_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (the last one may name a file
// that does not exist yet); the path itself when it is no link. "" when the
// chain does not end within MAX_LINKS links (a loop) or a link cannot be
// read: such a path cannot be opened, and renaming over it would replace
// the link itself.
std::string
resolve_links(const char* out_path)
{
    std::string path = out_path;
    for (int i = 0; i <= MAX_LINKS; i++) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        if (i == MAX_LINKS) {
            break;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
            break;
        }
        target.resize(static_cast<size_t>(n));
        if (target[0] == '/') {
            path = std::move(target);
        } else {
            std::string joined = dir_of(path);
            joined += '/';
            joined += target;
            path = std::move(joined);
        }
    }
    return {};
}

// Waits until the data of fd is on the disk; true at once while the
// benchmarks turn syncing off.
bool
sync_file(int fd)
{
    return g_knobs.write_skip_sync || fsync(fd) == 0;
}

// Closes fd; false with "close error on %s" set.
bool
close_output(int fd, const char* out_path)
{
    if (close(fd) != 0) {
        set_error("close error on %s", out_path);
        return false;
    }
    return true;
}

// Sets "short write to %s" and returns false.
bool
short_write(const char* out_path)
{
    set_error("short write to %s", out_path);
    return false;
}

// Flushes the entries of a directory to the disk. A failure is not
// reported: the file it holds is whole and in place by then.
void
sync_dir(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)sync_file(fd);
        close(fd);
    }
}

// The new file's permission bits: the replaced file's, else those the
// umask leaves of 0666.
mode_t
new_mode(bool exists, const struct stat& st)
{
    if (exists) {
        return st.st_mode & 07777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the new file open on fd the replaced file's owner, where that is
// allowed (it may well not be), and the mode.
void
set_owner_mode(int fd, bool exists, const struct stat& st, mode_t mode)
{
    if (exists) {
        (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    (void)fchmod(fd, mode);
}

// The path of a hidden temporary in dir: a leading dot and no ".pdf"
// ending, so it is never listed as a PDF. mkostemp's pattern.
std::string
temp_pattern(const std::string& dir)
{
    return dir + "/.folvex-XXXXXX";
}

// Gives the unnamed file open on fd the name path; false when it cannot
// (EEXIST left in errno when path exists). Through /proc, or with
// AT_EMPTY_PATH where /proc is missing and the caller may use it.
bool
link_unnamed(int fd, const std::string& path)
{
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// A fresh name for a temporary in dir, in the form of temp_pattern with
// the six X replaced by random letters and digits.
std::string
random_temp_name(const std::string& dir)
{
    static constexpr char DIGITS[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only uniqueness matters: a taken name is tried again.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        auto mix = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix >>= 8;
        }
    }
    std::string name = temp_pattern(dir);
    size_t x = name.size() - sizeof bytes;
    for (unsigned char b : bytes) {
        name[x++] = DIGITS[b % (sizeof DIGITS - 1)];
    }
    return name;
}

// Links the whole unnamed file open on fd in as target: directly when no
// file has that name, else under a fresh temporary name to be renamed over
// it. The name it got in named; false when no link could be made.
bool
link_into_place(int fd, const std::string& target, bool exists, std::string& named)
{
    named = target;
    if (exists) {
        errno = EEXIST;
    } else if (link_unnamed(fd, target)) {
        return true;
    }
    for (int attempt = 0; attempt < 100 && errno == EEXIST; attempt++) {
        named = random_temp_name(dir_of(target));
        if (link_unnamed(fd, named)) {
            return true;
        }
    }
    return false;
}

// Renames the complete file at tmp over target and makes both durable;
// false with "cannot write %s" set, tmp then removed.
bool
rename_into_place(const std::string& tmp, const std::string& target, const char* out_path)
{
    if (tmp != target && rename(tmp.c_str(), target.c_str()) != 0) {
        set_error("cannot write %s", out_path);
        unlink(tmp.c_str());
        return false;
    }
    sync_dir(dir_of(target));
    return true;
}

// The size of the file open on fd, -1 when fstat fails.
int64_t
size_of(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// True when the write replaces the very file d was read from and that file
// has other names too.
bool
is_linked_input(const out_file& o, const doc& d)
{
    struct stat in {};
    return o.exists && S_ISREG(o.st.st_mode) && o.st.st_nlink > 1 && d.input.fd >= 0 &&
           fstat(d.input.fd, &in) == 0 && in.st_dev == o.st.st_dev && in.st_ino == o.st.st_ino;
}

// Copies the complete temporary over the target's own inode, so that every
// name of the file sees the new bytes, its owner and mode staying as they
// were. This gives up the atomic switch of a rename: a reader of another
// name may see a half-copied file, and a copy that fails half-way leaves
// one. The temporary is whole and on the disk before the first byte goes,
// so only the copy itself is at risk. False with the error set.
bool
copy_over_inode(out_file& o)
{
    constexpr int64_t STEP = int64_t{8} << 20;
    int64_t len = size_of(o.fd);
    int fd = len >= 0 ? open(o.target.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        set_error("cannot write %s", o.out_path);
        return false;
    }
    bool ok = true;
    for (int64_t done = 0; ok && done < len; done += STEP) {
        int64_t n = len - done < STEP ? len - done : STEP;
        ok = !(g_knobs.write_hook && g_knobs.write_hook(write_point::inode_copy)) &&
             copy_file_bytes(o.fd, done, fd, n, nullptr);
    }
    ok = ok && ftruncate(fd, static_cast<off_t>(len)) == 0 && sync_file(fd);
    if (!ok) {
        close(fd);
        return short_write(o.out_path);
    }
    return close_output(fd, o.out_path);
}

// Puts the complete unnamed temporary in the target's place: linked in, or,
// where no link can be made, copied into a named temporary renamed over
// the target. False with the error set; nothing is left behind.
bool
place_unnamed(out_file& o)
{
    std::string named;
    bool refused = g_knobs.write_hook && g_knobs.write_hook(write_point::unnamed_link);
    if (!refused && link_into_place(o.fd, o.target, o.exists, named)) {
        int fd = o.fd;
        o.fd = -1;
        if (!close_output(fd, o.out_path)) {
            unlink(named.c_str());
            return false;
        }
        return rename_into_place(named, o.target, o.out_path);
    }
    std::string tmp = temp_pattern(dir_of(o.target));
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        set_error("cannot write %s", o.out_path);
        return false;
    }
    set_owner_mode(fd, o.exists, o.st, new_mode(o.exists, o.st));
    int64_t len = size_of(o.fd);
    bool ok = len >= 0 && copy_file_bytes(o.fd, 0, fd, len, nullptr) && sync_file(fd);
    if (!ok) {
        close(fd);
        unlink(tmp.c_str());
        return short_write(o.out_path);
    }
    if (!close_output(fd, o.out_path)) {
        unlink(tmp.c_str());
        return false;
    }
    return rename_into_place(tmp, o.target, o.out_path);
}

// Renames the complete named temporary over the target. False with the
// error set; the temporary is then gone.
bool
place_named(out_file& o)
{
    int fd = o.fd;
    o.fd = -1;
    std::string tmp = std::move(o.named);
    o.named.clear();
    if (!close_output(fd, o.out_path)) {
        unlink(tmp.c_str());
        return false;
    }
    return rename_into_place(tmp, o.target, o.out_path);
}

} // namespace

out_file::~out_file()
{
    if (fd >= 0) {
        close(fd);
    }
    if (!named.empty()) {
        unlink(named.c_str());
    }
}

namespace {

// An unnamed temporary for a file bound for a device or a pipe, in $TMPDIR
// when that is set, else in /tmp; -1 when none can be had.
int
open_staging_file()
{
    const char* dir = std::getenv("TMPDIR");
    int fd = -1;
    for (const char* d : {dir, "/tmp"}) {
        if (fd < 0 && d && *d) {
            fd = open(d, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        }
    }
    return fd;
}

// Writes the complete staged file into the device or pipe it is bound for.
// False with the error set.
bool
copy_into_device(out_file& o)
{
    int64_t len = size_of(o.fd);
    int fd = len >= 0 ? open(o.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (fd < 0) {
        set_error("cannot write %s", o.out_path);
        return false;
    }
    if (!copy_file_bytes(o.fd, 0, fd, len, nullptr)) {
        close(fd);
        return short_write(o.out_path);
    }
    return close_output(fd, o.out_path);
}

} // namespace

bool
out_open(out_file& o, const char* out_path, bool staged)
{
    o.out_path = out_path;
    o.target = resolve_links(out_path);
    o.exists = !o.target.empty() && stat(o.target.c_str(), &o.st) == 0;
    if (o.target.empty() || (o.exists && S_ISDIR(o.st.st_mode))) {
        set_error("cannot write %s", out_path);
        return false;
    }
    // A device or a pipe cannot be replaced by a rename: it is written in
    // place.
    if (o.exists && !S_ISREG(o.st.st_mode) && staged) {
        o.fd = open_staging_file();
        o.staged = true;
    } else if (o.exists && !S_ISREG(o.st.st_mode)) {
        o.fd = open(o.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        o.in_place = true;
    } else {
        // Unnamed, the temporary needs no removal when the process is killed
        // half-way. It is opened for reading too, to be copied from.
        mode_t mode = new_mode(o.exists, o.st);
        bool refused = g_knobs.write_hook && g_knobs.write_hook(write_point::unnamed_open);
        o.fd = refused ? -1 : open(dir_of(o.target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (o.fd < 0) {
            o.named = temp_pattern(dir_of(o.target));
            o.fd = mkostemp(o.named.data(), O_CLOEXEC);
            if (o.fd < 0) {
                o.named.clear();
            }
        }
        if (o.fd >= 0) {
            set_owner_mode(o.fd, o.exists, o.st, mode);
        }
    }
    if (o.fd < 0) {
        set_error("cannot write %s", out_path);
        return false;
    }
    return true;
}

bool
out_commit(out_file& o, const doc& d, const char* source)
{
    if (!o.in_place && !o.staged && !sync_file(o.fd)) {
        return short_write(o.out_path);
    }
    if (g_knobs.write_hook && g_knobs.write_hook(write_point::complete)) {
        return short_write(o.out_path);
    }
    // Ranges were copied from the input file as it is now: a file changed
    // since it was read (or cut under its mapping) may have given bytes that
    // do not fit the rest.
    if (!input_intact(d)) {
        set_error("input file changed while being written: %s", source);
        return false;
    }
    if (o.in_place) {
        int fd = o.fd;
        o.fd = -1;
        return close_output(fd, o.out_path);
    }
    if (o.staged) {
        return copy_into_device(o);
    }
    if (is_linked_input(o, d)) {
        return copy_over_inode(o);
    }
    return o.named.empty() ? place_unnamed(o) : place_named(o);
}
