// Arbitrary bytes as a PDF through every writer. Each writer succeeds
// exactly when the input loads, and each output loads and reads back.
// (What was written is not checked here: a damaged input's copied bodies
// can hide later objects from a new scan.)
#include "folvex.h"
#include "fuzz_common.h"
#include "load/load.h"
#include "write/write.h"
#include "xmp/xmp.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// True when the file at path loads; its highest object number goes to
// *max_num when asked for.
bool
loads(const std::string& path, int64_t* max_num = nullptr)
{
    doc d;
    bool ok = doc_load_ex(path.c_str(), d, 0) == 0;
    if (max_num) {
        *max_num = ok ? d.max_num : 0;
    }
    return ok;
}

// True when the file loads and holds some object other than its Info
// dictionary and its metadata stream: a strip of both then leaves an object
// to load. (A file of nothing but metadata is written without objects.)
bool
keeps_an_object_when_stripped(const std::string& path)
{
    doc d;
    bool keeps = false;
    if (doc_load_ex(path.c_str(), d, 0) == 0) {
        const objent* info = find_info_obj(d);
        const objent* xmp = find_xmp_obj(d);
        for (const objent& e : d.objects) {
            keeps = keeps || (&e != info && &e != xmp);
        }
    }
    return keeps;
}

// A written file's xref table has an entry for every number up to the
// highest: an input with a large object number makes each output up to
// 160 MiB. Such inputs go through one writer only, to keep each run short
// (the hostile-file tests cover the other writers on them).
constexpr int64_t FEW_WRITERS_ABOVE = 65536;

// After a successful write the output loads and its Info report reads.
void
check_output(int rc, const std::string& out)
{
    if (!rc) {
        FUZZ_ASSERT(folvex_last_error()[0] != 0);
        return;
    }
    FUZZ_ASSERT(folvex_last_error()[0] == 0);
    FUZZ_ASSERT(loads(out));
    FUZZ_ASSERT(folvex_read(out.c_str()) != nullptr);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = fuzz_write_input(data, size);
    std::string out = fuzz_scratch_path("-out.pdf");
    int64_t max_num = 0;
    bool input_loads = loads(in, &max_num);

    int rc = folvex_write(in.c_str(), out.c_str(), "Fuzz title", nullptr, nullptr, "k1, k2");
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);
    if (max_num > FEW_WRITERS_ABOVE) {
        std::remove(out.c_str());
        std::remove(in.c_str());
        return 0;
    }

    rc = folvex_clear(in.c_str(), out.c_str());
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);

    rc = folvex_clear_xmp(in.c_str(), out.c_str());
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);

    rc = folvex_write_xmp(in.c_str(), out.c_str(), "{\"dc:title\":\"X\",\"xmp:Rating\":\"5\"}");
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);
    if (rc) {
        // The report reads, or names why the metadata stream does not.
        FUZZ_ASSERT(folvex_read_xmp(out.c_str()) || folvex_last_error()[0] != 0);
    }

    rc = folvex_write_full(in.c_str(), out.c_str(),
                           "{\"producer\":\"P\",\"mod_date\":\"2024-01-15\"}");
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);

    std::remove(out.c_str());

    // The batch strip of a directory holding only this input writes it
    // exactly when it loads; a file it writes loads and reads back unless
    // the strip left no object in it.
    std::string in_dir = fuzz_scratch_path("-in");
    std::string out_dir = fuzz_scratch_path("-out");
    mkdir(in_dir.c_str(), 0755);
    std::string in_copy = in_dir + "/input.pdf";
    std::string out_copy = out_dir + "/input.pdf";
    FUZZ_ASSERT(std::rename(in.c_str(), in_copy.c_str()) == 0);
    int count = folvex_batch_clear(in_dir.c_str(), out_dir.c_str());
    FUZZ_ASSERT(count == (input_loads ? 1 : 0));
    // The error text is empty, or names the file not written.
    FUZZ_ASSERT(input_loads ? folvex_last_error()[0] == 0
                            : std::strstr(folvex_last_error(), in_copy.c_str()) != nullptr);
    struct stat st;
    FUZZ_ASSERT((stat(out_copy.c_str(), &st) == 0) == input_loads);
    if (input_loads && keeps_an_object_when_stripped(in_copy)) {
        FUZZ_ASSERT(loads(out_copy));
        FUZZ_ASSERT(folvex_read(out_copy.c_str()) != nullptr);
    }
    std::remove(out_copy.c_str());
    std::remove(in_copy.c_str());
    rmdir(out_dir.c_str());
    rmdir(in_dir.c_str());
    return 0;
}
