#include "reports/reports.h"

namespace {

bool
not_implemented()
{
    set_error("not implemented");
    return false;
}

} // namespace

bool
build_fonts_report(const char*, buf&)
{
    return not_implemented();
}

bool
build_images_report(const char*, buf&)
{
    return not_implemented();
}

bool
build_bookmarks_report(const char*, buf&)
{
    return not_implemented();
}

bool
build_security_report(const char*, buf&)
{
    return not_implemented();
}

bool
build_analyze_report(const char*, buf&)
{
    return not_implemented();
}

bool
build_labels_report(const char*, buf&)
{
    return not_implemented();
}
