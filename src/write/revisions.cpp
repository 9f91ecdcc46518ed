// The revisions of a file, from its cross-reference chain, and the file as
// it was before its last incremental update.
#include "load/xref_chain.h"
#include "write/sink.h"
#include "write/write.h"

namespace {

// Reads path's bytes and chain into d and c. False with the error set.
bool
read_chain_of(const char* path, doc& d, xref_chain& c)
{
    if (!path) {
        set_error("NULL path argument");
        return false;
    }
    if (read_file(path, d) != 0) {
        return false;
    }
    d.data.mark_sparse();
    std::string why;
    if (!read_xref_chain(d, c, why)) {
        set_error("no sound cross-reference chain (%s): %s", why.c_str(), path);
        return false;
    }
    return true;
}

} // namespace

// Lists the revisions as JSON in the order xref_revisions returns them, the last one being the
// newest.
bool
build_revisions_report(const char* path, buf& out)
{
    doc d;
    xref_chain c;
    if (!read_chain_of(path, d, c)) {
        return false;
    }
    std::vector<xref_revision> revs = xref_revisions(d, c);
    buf_str(out, "{\"revisions\":[");
    for (size_t i = 0; i < revs.size(); i++) {
        buf_fmt(out, "%s{\"xref\":%ld,\"kind\":\"%s\",\"end\":%ld}", i ? "," : "",
                static_cast<long>(revs[i].xref),
                revs[i].kind == xref_kind::table ? "table" : "stream",
                static_cast<long>(revs[i].end));
    }
    buf_str(out, "]}");
    // The text is already complete in out when this check runs, so a false return can leave out
    // filled; only the result tells whether to use it.
    return check_input(d, path) == 0;
}

bool
revert_file(const char* in_path, const char* out_path)
{
    if (!in_path || !out_path) {
        set_error("NULL path argument");
        return false;
    }
    doc d;
    xref_chain c;
    if (!read_chain_of(in_path, d, c)) {
        return false;
    }
    std::vector<xref_revision> revs = xref_revisions(d, c);
    // With ends 5000 and 7200, end is 5000, the length of the file to write; a single revision
    // gives -1 and is refused below.
    int64_t end = revs.size() >= 2 ? revs[revs.size() - 2].end : -1;
    // The newest section must start at or past the earlier end: with end 5000, an xref at 6900
    // passes and one at 300 is refused, since cutting there would not remove it.
    if (end <= 0 || revs.back().xref < end) {
        set_error("the last revision is not an appended update: %s", in_path);
        return false;
    }
    if (d.input.fd < 0) {
        set_error("cannot revert a file that is not a regular file: %s", in_path);
        return false;
    }
    out_file o;
    if (!out_open(o, out_path)) {
        return false;
    }
    // For a mapped input mem is null, so whatever copy_file_range leaves over is read through the
    // descriptor.
    const char* mem = d.data.mapped() ? nullptr : d.data.get();
    if (!copy_file_bytes(d.input.fd, 0, o.fd, end, mem)) {
        set_error("short write to %s", out_path);
        return false;
    }
    return out_commit(o, d, in_path);
}
