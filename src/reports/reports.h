// Inspection reports over one loaded document.
#pragma once

#include "frame/frame.h"

[[nodiscard]] bool build_fonts_report(const char* path, buf& out);
[[nodiscard]] bool build_images_report(const char* path, buf& out);
[[nodiscard]] bool build_bookmarks_report(const char* path, buf& out);
[[nodiscard]] bool build_security_report(const char* path, buf& out);
[[nodiscard]] bool build_analyze_report(const char* path, buf& out);
[[nodiscard]] bool build_labels_report(const char* path, buf& out);
