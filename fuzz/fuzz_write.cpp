// Arbitrary bytes as a PDF through every writer. Each writer succeeds only
// when the input loads, and fails on a loaded input only for want of a
// catalog or of memory; each output loads, reads back and holds no object
// whose number the input's scan or object streams did not give, besides a
// new Info dictionary and XMP stream: nothing a writer writes outside stream
// data reads as a new object. (Numbers are compared, not counts: a damaged
// input's copied bodies can hide objects from a new scan, or show one that
// the input's scan took for an object stream.)
#include "folvex.h"
#include "fuzz_common.h"
#include "load/load.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when the file at path loads; the numbers of its objects go to *nums
// when asked for, with those of every header its scan found when raw is set
// (object-stream containers and objects a later header replaced included).
bool
loads(const std::string& path, std::set<int64_t>* nums = nullptr, bool raw = false)
{
    doc d;
    bool ok = doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) == 0;
    if (ok && nums) {
        for (const objent& e : d.objects) {
            nums->insert(e.num());
        }
    }
    if (ok && nums && raw) {
        doc scan;
        scan.len = d.len;
        scan.data = std::move(d.data);
        scan_objects(scan);
        for (const objent& e : scan.objects) {
            nums->insert(e.num());
        }
    }
    return ok;
}

// The input's path and what its load gave.
struct input_facts {
    std::string path;
    bool loads = false;
    std::set<int64_t> nums; // every number its scan and object streams gave
};

// How many objects of the file at path have a number the input never had.
size_t
new_objects(const std::string& path, const input_facts& in)
{
    std::set<int64_t> nums;
    FUZZ_ASSERT(loads(path, &nums));
    size_t added = 0;
    for (int64_t n : nums) {
        added += in.nums.count(n) ? 0 : 1;
    }
    return added;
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
// want of a catalog or of memory. After a successful write the output
// loads, its Info report reads, and at most two of its objects are new: the
// Info dictionary and the XMP stream.
void
check_output(int rc, const input_facts& in, const std::string& out)
{
    if (!rc) {
        std::string error = folvex_last_error();
        FUZZ_ASSERT(!error.empty());
        FUZZ_ASSERT(!in.loads || error == "no document catalog in " + in.path ||
                    error == "cannot keep the encryption of " + in.path ||
                    error == "out of memory");
        return;
    }
    FUZZ_ASSERT(in.loads);
    FUZZ_ASSERT(folvex_last_error()[0] == 0);
    FUZZ_ASSERT(new_objects(out, in) <= 2);
    FUZZ_ASSERT(folvex_read(out.c_str()) != nullptr);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = fuzz_write_input(data, size);
    std::string out = fuzz_scratch_path("-out.pdf");
    input_facts facts{.path = in};
    facts.loads = loads(in, &facts.nums, true);
    bool input_loads = facts.loads;

    int rc = folvex_write(in.c_str(), out.c_str(), "Fuzz title", nullptr, nullptr, "k1, k2");
    check_output(rc, facts, out);
    // Written twice, the file still holds no object the input did not have.
    if (rc && folvex_clear(out.c_str(), out.c_str()) == 1) {
        FUZZ_ASSERT(new_objects(out, facts) <= 1);
    }

    rc = folvex_clear(in.c_str(), out.c_str());
    check_output(rc, facts, out);

    rc = folvex_clear_xmp(in.c_str(), out.c_str());
    check_output(rc, facts, out);

    rc = folvex_scrub(in.c_str(), out.c_str());
    check_output(rc, facts, out);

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
        FUZZ_ASSERT(folvex_read(out_copy.c_str()) != nullptr);
    }
    std::remove(out_copy.c_str());
    std::remove(in_copy.c_str());
    rmdir(out_dir.c_str());
    rmdir(in_dir.c_str());
    return 0;
}
