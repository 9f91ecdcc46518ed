#include "batch/batch.h"

int
batch_clear(const char*, const char*)
{
    set_error("not implemented");
    return -1;
}

bool
build_batch_report(const char*, buf&)
{
    set_error("not implemented");
    return false;
}

bool
build_compare_report(const char*, const char*, buf&)
{
    set_error("not implemented");
    return false;
}
