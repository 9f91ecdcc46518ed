// Arbitrary bytes as a PDF through every writer. Each writer succeeds
// exactly when the input loads, and each output loads and reads back.
// (What was written is not checked here: a damaged input's copied bodies
// can hide later objects from a new scan.)
#include "folvex.h"
#include "fuzz_common.h"
#include "load/load.h"

#include <cstring>
#include <string>

namespace {

bool
loads(const std::string& path)
{
    doc d;
    bool ok = doc_load_ex(path.c_str(), d, 0) == 0;
    doc_free(d);
    return ok;
}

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
    bool input_loads = loads(in);

    int rc = folvex_write(in.c_str(), out.c_str(), "Fuzz title", nullptr, nullptr, "k1, k2");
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

    rc = folvex_clear(in.c_str(), out.c_str());
    FUZZ_ASSERT(rc == (input_loads ? 1 : 0));
    check_output(rc, out);
    std::remove(out.c_str());
    return 0;
}
