#include "xmp/xmp.h"

bool
build_xmp_report(const char* path, buf& out)
{
    set_error("not implemented");
    return false;
}
