// Text encodings shared by the readers of Info and XMP: UTF-8 encoding and
// the decoding of PDF text strings (UTF-16BE with its byte order mark).
#include "syntax/syntax.h"

#include <string>
#include <string_view>

void
append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// UTF-8 of UTF-16BE code units; unpaired surrogates and a lone last byte
// become U+FFFD.
std::string
utf16be_to_utf8(std::string_view u)
{
    constexpr uint32_t REPLACEMENT = 0xFFFD;
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(u[at]) << 8 |
                                     static_cast<unsigned char>(u[at + 1]));
    };
    while (i + 1 < u.size()) {
        uint32_t c = unit(i);
        i += 2;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < u.size() && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
                i += 2;
            } else {
                c = REPLACEMENT;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = REPLACEMENT;
        }
        append_utf8(out, c);
    }
    if (i < u.size()) {
        append_utf8(out, REPLACEMENT);
    }
    return out;
}

} // namespace

std::string
decode_text_string(std::string_view bytes)
{
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        text = utf16be_to_utf8(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
    } else {
        text = bytes;
    }
    // Reported texts end at their first NUL byte.
    if (size_t z = text.find('\0'); z != std::string::npos) {
        text.resize(z);
    }
    return text;
}
