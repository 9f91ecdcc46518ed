#include "batch/batch.h"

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
