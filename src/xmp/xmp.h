// XMP reading: XML entities, the metadata object and the XMP report.
#pragma once

#include "frame/frame.h"

// folvex_read_xmp: the XMP properties of path.
[[nodiscard]] bool build_xmp_report(const char* path, buf& out);
