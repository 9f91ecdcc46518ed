// Document rewriting: every writer produces one complete new file.
#pragma once

#include "frame/frame.h"

// Each returns true when the output was written, false with the error set.
[[nodiscard]] bool write_info_fields(const char* in_path, const char* out_path, const char* title,
                                     const char* author, const char* subject,
                                     const char* keywords);
[[nodiscard]] bool write_info_cleared(const char* in_path, const char* out_path);
[[nodiscard]] bool write_xmp_packet(const char* in_path, const char* out_path,
                                    const char* json_text);
[[nodiscard]] bool write_xmp_cleared(const char* in_path, const char* out_path);
[[nodiscard]] bool write_info_json(const char* in_path, const char* out_path,
                                   const char* json_text);
