// Arbitrary bytes as a PDF through every writer. Each writer succeeds only
// when the input loads, and fails on a loaded input only for want of a
// catalog or of memory, or when its output would lose pages; each output
// loads, reads back, reports as many pages as the input and holds no object
// whose number the input's load did not give, besides the new Info
// dictionary and XMP stream: nothing a writer writes outside stream data
// reads as a new object, and no object the input left out comes back.
#include "folvex.h"
#include "fuzz_common.h"
#include "load/load.h"
#include "reports/reports.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the load of a file gave: the numbers of its objects and the page
// count its Info report shows; loads is false when it does not load.
struct load_facts {
    bool loads = false;
    std::set<int64_t> nums;
    size_t pages = 0;
    int64_t info = -1; // the object a writer's new Info dictionary is
    int64_t xmp = -1;  // the object a writer's new XMP stream is
};

load_facts
load_of(const std::string& path)
{
    load_facts f;
    doc d;
    f.loads = doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) == 0;
    if (!f.loads) {
        return f;
    }
    for (const objent& e : d.objects) {
        f.nums.insert(e.num());
    }
    f.pages = d.pages_ok ? d.pages.size() : 0;
    f.info = d.info_num;
    const objent* xmp = find_xmp_obj(d);
    f.xmp = xmp ? xmp->num() : -1;
    return f;
}

// The input's path and what its load gave.
struct input_facts {
    std::string path;
    load_facts load;
};

// How many objects of the file at path have a number the input's load never
// gave; each of them is the file's Info dictionary or its XMP stream.
size_t
new_objects(const std::string& path, const input_facts& in)
{
    load_facts out = load_of(path);
    FUZZ_ASSERT(out.loads);
    size_t added = 0;
    for (int64_t n : out.nums) {
        if (!in.load.nums.count(n)) {
            FUZZ_ASSERT(n == out.info || n == out.xmp);
            added++;
        }
    }
    return added;
}

// The page count of the file at path, as its Info report shows it.
size_t
pages_of(const std::string& path)
{
    return load_of(path).pages;
}

// True when the file loads and holds some object other than its Info
// dictionary and its metadata stream: a strip of both then leaves an object
// to load. (A file of nothing but metadata is written without objects.)
bool
keeps_an_object_when_stripped(const std::string& path)
{
    doc d;
    bool keeps = false;
    if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) == 0) {
        const objent* info = find_info_obj(d);
        const objent* xmp = find_xmp_obj(d);
        for (const objent& e : d.objects) {
            keeps = keeps || (&e != info && &e != xmp);
        }
    }
    return keeps;
}

// A write succeeds only on an input that loads, and fails on one only for
// want of a catalog (or of one that can name a new XMP stream) or of memory. After a successful
// write the output loads, its Info report reads, and at most two of its objects are new: the Info
// dictionary and the XMP stream.
void
check_output(int rc, const input_facts& in, const std::string& out)
{
    if (!rc) {
        std::string error = folvex_last_error();
        FUZZ_ASSERT(!error.empty());
        FUZZ_ASSERT(!in.load.loads || error == "no document catalog in " + in.path ||
                    error == "cannot keep the encryption of " + in.path ||
                    error == "cannot name the XMP stream in the catalog of " + in.path ||
                    error == "out of memory" || error.starts_with("page count would change from "));
        return;
    }
    FUZZ_ASSERT(in.load.loads);
    FUZZ_ASSERT(folvex_last_error()[0] == 0);
    FUZZ_ASSERT(new_objects(out, in) <= 2);
    FUZZ_ASSERT(pages_of(out) == in.load.pages);
    FUZZ_ASSERT(folvex_read(out.c_str()) != nullptr);
}

// The bytes of the file at path, "" when it cannot be read.
std::string
fuzz_file_bytes(const std::string& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
            bytes.append(block, n);
        }
        std::fclose(f);
    }
    return bytes;
}

// The keys of an inventory that a scrub meets without removing an object
// or an entry: the trailer's /Info and /ID, and earlier revisions whose
// objects are all in the newest one.
bool
only_trailer_traces(const std::string& remains)
{
    std::string_view rest = remains;
    while (!rest.empty()) {
        size_t comma = rest.find(", ");
        std::string_view key = rest.substr(0, comma);
        if (key != "revisions" && key != "info" && key != "document_id") {
            return false;
        }
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2);
    }
    return true;
}

// The numbers that the /Length of a stream the filter keeps names.
std::set<int64_t>
kept_length_refs(const doc& d, const object_filter& f)
{
    std::set<int64_t> refs;
    for (size_t p = 0; p < d.objects.size(); p++) {
        const objent& e = d.objects[p];
        if (f.keep[p] && e.has_stream() && !e.in_objstm() && e.dict_pos() >= 0 &&
            e.stream_kw() > e.dict_pos()) {
            std::string_view head = d.bytes().substr(0, static_cast<size_t>(e.stream_kw()));
            refs.insert(find_length_entry(head, e.dict_pos()).ref);
        }
    }
    return refs;
}

// True when e is a plain object without a dictionary that a kept stream's
// /Length names: the scrub leaves it out when the writers write that
// /Length as the data's length, which leaves it unused. That removes no
// trace: the inventory lists what such an object holds as it lists every
// reached object's.
bool
is_replaced_length(const objent& e, const std::set<int64_t>& length_refs)
{
    return !e.in_objstm() && !e.has_stream() && e.dict_pos() < 0 && length_refs.count(e.num());
}

// The inventory of the input at path says clean exactly when its scrub
// would remove nothing: no entry cut, and no object dropped but structure.
// Where an object's value runs past the next header the inventory stops
// reading it and the scrub reads on: there only the check of the scrub's
// new file (below) holds.
void
check_inventory_against_scrub(const std::string& path)
{
    doc d;
    object_filter f;
    if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) != 0 ||
        !build_scrub_filter(d, path.c_str(), f)) {
        return;
    }
    // A scrub that would drop the catalog itself writes nothing.
    const objent* root = find_obj(d, d.root_num);
    if (!root || !f.keep[static_cast<size_t>(root - d.objects.data())]) {
        return;
    }
    inventory_verdict v = inventory_check(d);
    if (v.overlapping) {
        return;
    }
    // Pages the catalog does not reach (a page tree the load could not
    // read) are counted but not kept: the scrub then fails its page check
    // and writes nothing, which its own check below covers.
    for (const pageent& pg : d.pages) {
        const objent* page = find_obj(d, pg.num);
        if (page && !f.keep[static_cast<size_t>(page - d.objects.data())]) {
            return;
        }
    }
    // The /Encrypt dictionary of a file kept encrypted is written as it
    // stands whatever the filter says.
    std::set<int64_t> length_refs = kept_length_refs(d, f);
    bool removes = !f.texts.empty();
    for (size_t p = 0; p < d.objects.size() && !removes; p++) {
        bool encrypt = d.crypt.open && d.objects[p].num() == d.encrypt_num;
        removes = !f.keep[p] && !v.structure[p] && !encrypt &&
                  !is_replaced_length(d.objects[p], length_refs);
    }
    if (v.remains.empty()) {
        FUZZ_ASSERT(!removes);
    }
    if (!removes) {
        FUZZ_ASSERT(only_trailer_traces(v.remains));
    }
}

// The revisions folvex_revisions lists for path, -1 when it lists none.
int
revision_count(const std::string& path)
{
    const char* json = folvex_revisions(path.c_str());
    if (!json) {
        return -1;
    }
    int n = 0;
    for (const char* p = std::strstr(json, "{\"xref\":"); p; p = std::strstr(p + 1, "{\"xref\":")) {
        n++;
    }
    return n;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = fuzz_write_input(data, size);
    std::string out = fuzz_scratch_path("-out.pdf");
    input_facts facts{.path = in, .load = load_of(in)};
    bool input_loads = facts.load.loads;

    int rc = folvex_write(in.c_str(), out.c_str(), "Fuzz title", nullptr, nullptr, "k1, k2");
    check_output(rc, facts, out);
    // Written twice, the file still holds no object the input did not have.
    if (rc && folvex_clear(out.c_str(), out.c_str()) == 1) {
        FUZZ_ASSERT(new_objects(out, facts) <= 1);
        FUZZ_ASSERT(pages_of(out) == facts.load.pages);
    }

    rc = folvex_clear(in.c_str(), out.c_str());
    check_output(rc, facts, out);

    rc = folvex_clear_xmp(in.c_str(), out.c_str());
    check_output(rc, facts, out);

    // A scrub also fails for what it finds on the way or in its new file,
    // and then leaves the target as it was; the inventory of what it
    // writes is clean.
    check_inventory_against_scrub(in);
    std::string before = fuzz_file_bytes(out);
    rc = folvex_scrub(in.c_str(), out.c_str());
    std::string_view error = folvex_last_error();
    if (!rc && facts.load.loads &&
        (error.starts_with("metadata would remain after the scrub (") ||
         error == "dictionaries nested too deep to scrub " + in ||
         error == "object regions overlap too much to scrub " + in)) {
        FUZZ_ASSERT(fuzz_file_bytes(out) == before);
    } else {
        check_output(rc, facts, out);
    }
    if (rc) {
        const char* inventory = folvex_inventory(out.c_str());
        FUZZ_ASSERT(inventory && std::strstr(inventory, "\"clean\":true}"));
    }

    rc = folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"X\",\"xmp:Rating\":\"5\"}");
    check_output(rc, facts, out);
    if (rc) {
        // The report reads, or names why the metadata stream does not.
        FUZZ_ASSERT(folvex_read_xmp(out.c_str()) || folvex_last_error()[0] != 0);
    }

    rc = folvex_write_full(in.c_str(), out.c_str(),
                           "{\"producer\":\"P\",\"mod_date\":\"2024-01-15\"}");
    check_output(rc, facts, out);

    // The synced write also refuses a packet it cannot edit, and then
    // writes nothing.
    std::remove(out.c_str());
    rc =
        folvex_write_synced(in.c_str(), out.c_str(),
                            "{\"title\":\"T & <x>\",\"author\":\"A\",\"mod_date\":\"2024-01-15\"}");
    if (!rc &&
        std::string_view(folvex_last_error()).starts_with("cannot update the XMP packet: ")) {
        FUZZ_ASSERT(access(out.c_str(), F_OK) != 0);
    } else {
        check_output(rc, facts, out);
    }

    // The update writes the input's bytes and an update after them, which
    // folvex reads as the newest definitions, or nothing; the revisions of
    // its output are those of the input and one more.
    std::remove(out.c_str());
    rc = folvex_update(in.c_str(), out.c_str(), "{\"title\":\"U\",\"mod_date\":\"2024-01-15\"}");
    if (rc) {
        std::string before = fuzz_file_bytes(in);
        std::string after = fuzz_file_bytes(out);
        FUZZ_ASSERT(after.size() > before.size() && after.compare(0, before.size(), before) == 0);
        const char* report = folvex_read(out.c_str());
        FUZZ_ASSERT(report && std::strstr(report, "\"title\":\"U\""));
        FUZZ_ASSERT(revision_count(out) == revision_count(in) + 1);
    } else {
        FUZZ_ASSERT(folvex_last_error()[0] != 0);
        FUZZ_ASSERT(access(out.c_str(), F_OK) != 0);
    }

    std::remove(out.c_str());

    // The batch strip of a directory holding only this input writes it
    // only when it loads; a file it writes holds no more objects than the
    // input, and loads and reads back unless the strip left no object in it.
    std::string in_dir = fuzz_scratch_path("-in");
    std::string out_dir = fuzz_scratch_path("-out");
    mkdir(in_dir.c_str(), 0755);
    std::string in_copy = in_dir + "/input.pdf";
    std::string out_copy = out_dir + "/input.pdf";
    FUZZ_ASSERT(std::rename(in.c_str(), in_copy.c_str()) == 0);
    int count = folvex_batch_clear(in_dir.c_str(), out_dir.c_str());
    FUZZ_ASSERT(count == 0 || input_loads);
    // The error text is empty when the file was written, else names it.
    FUZZ_ASSERT(count == 1 ? folvex_last_error()[0] == 0
                           : std::strstr(folvex_last_error(), in_copy.c_str()) != nullptr);
    struct stat st;
    FUZZ_ASSERT((stat(out_copy.c_str(), &st) == 0) == (count == 1));
    if (count == 1 && keeps_an_object_when_stripped(in_copy)) {
        FUZZ_ASSERT(new_objects(out_copy, facts) == 0);
        FUZZ_ASSERT(pages_of(out_copy) == facts.load.pages);
        FUZZ_ASSERT(folvex_read(out_copy.c_str()) != nullptr);
    }
    std::remove(out_copy.c_str());
    std::remove(in_copy.c_str());
    rmdir(out_dir.c_str());
    rmdir(in_dir.c_str());
    return 0;
}
