#include "write/write.h"

namespace {

bool
not_implemented()
{
    set_error("not implemented");
    return false;
}

} // namespace

bool
write_info_fields(const char*, const char*, const char*, const char*, const char*, const char*)
{
    return not_implemented();
}

bool
write_info_cleared(const char*, const char*)
{
    return not_implemented();
}

bool
write_xmp_packet(const char*, const char*, const char*)
{
    return not_implemented();
}

bool
write_xmp_cleared(const char*, const char*)
{
    return not_implemented();
}

bool
write_info_json(const char*, const char*, const char*)
{
    return not_implemented();
}
