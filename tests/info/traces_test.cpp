// The trace walk: its fast pass and its full pass find the same references.
#include "info/info.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The references of a value of each kind of number and reference, read by
// the fast pass (no key could be a trace) and by the full pass (a /T makes
// the walk read every key), which agree with each other and with the rule
// of the strict reference.
TEST(TraceWalk, BothPassesFindTheSameReferences)
{
    struct row {
        const char* value;
        std::vector<int64_t> want;
    } rows[] = {
        {"1 0 R", {1}},
        {"12\n3\rR", {12}},
        {"1  0\t\tR/Next 2 0 R", {1, 2}},
        {"1 0R", {}},
        {"1 R", {}},
        {"1 0 Rx", {}},
        {"1 0 R.", {}},
        {"0 0 R", {}},
        {"12.5 0 R", {}},
        {"12 0.5 R", {}},
        {"3 0 obj", {}},
        {"99999999999999999999999 0 R", {INT64_MAX}},
        {"[4 0 R 5 1 R]6 0 R", {4, 5, 6}},
        {"7 0 R(8 0 R)<39 30 52>9 0 R", {7, 9}},
        {"-1 0 R 10 0 R", {10}},
        {"1.5 2 0 R", {2}},
        {"11 0", {}},
        {"11", {}},
    };
    for (const row& r : rows) {
        for (const char* lead : {"", "/T(a)"}) {
            std::string value = std::string("<<") + lead + "/X " + r.value + ">>";
            SCOPED_TRACE(value);
            trace_walk w;
            walk_traces(w, value, 0, info_entries::none, nullptr);
            EXPECT_EQ(w.fast, *lead == '\0');
            EXPECT_EQ(w.refs, r.want);
        }
    }
}

} // namespace
