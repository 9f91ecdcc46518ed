#include "batch/batch.h"

int
batch_clear(const char*, const char*)
{
    set_error("not implemented");
    return -1;
}
