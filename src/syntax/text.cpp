// Text encodings shared by the readers of Info and XMP: UTF-8 encoding and
// the decoding of PDF text strings (UTF-16BE with its byte order mark, UTF-8,
// PDFDocEncoding).
#include "frame/frame.h"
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

constexpr uint32_t REPLACEMENT = 0xFFFD;

// UTF-8 of UTF-16BE code units; unpaired surrogates and a lone last byte
// become U+FFFD.
std::string
utf16be_to_utf8(std::string_view u)
{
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

// Code points of PDFDocEncoding bytes 0x18..0x1F and 0x80..0x9F, the rows
// where it departs from Latin-1; 0 marks a byte the encoding leaves undefined.
constexpr uint16_t PDFDOC_18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t PDFDOC_80[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};

// The code point of one PDFDocEncoding byte; U+FFFD for the undefined 0x7F,
// 0x9F and 0xAD.
constexpr uint32_t
pdfdoc_code_point(unsigned char c)
{
    uint32_t cp = c;
    if (c >= 0x18 && c <= 0x1F) {
        cp = PDFDOC_18[c - 0x18];
    } else if (c >= 0x80 && c <= 0x9F) {
        cp = PDFDOC_80[c - 0x80];
    } else if (c == 0xA0) {
        cp = 0x20AC;
    } else if (c == 0x7F || c == 0xAD) {
        cp = 0;
    }
    return cp ? cp : REPLACEMENT;
}

// UTF-8 of PDFDocEncoding bytes.
std::string
pdfdoc_to_utf8(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        append_utf8(out, pdfdoc_code_point(static_cast<unsigned char>(c)));
    }
    return out;
}

// The bytes with U+FFFD for each byte outside a well-formed UTF-8 sequence.
std::string
repair_utf8(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        if (size_t n = utf8_len_at(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            append_utf8(out, REPLACEMENT);
            i++;
        }
    }
    return out;
}

// True when all of bytes is well-formed UTF-8.
bool
is_utf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_len_at(bytes, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

} // namespace

std::string
decode_text_string(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::string text = utf16be_to_utf8(bytes.substr(2));
        // Reported texts end at their first NUL, here U+0000.
        if (size_t z = text.find('\0'); z != std::string::npos) {
            text.resize(z);
        }
        return text;
    }
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return repair_utf8(bytes.substr(3));
    }
    // Text without a mark is PDFDocEncoding, unless it reads as UTF-8 as a
    // whole: producers write UTF-8 without a mark, and text of PDFDocEncoding
    // bytes beyond ASCII rarely happens to form UTF-8 sequences.
    if (is_utf8(bytes)) {
        return std::string(bytes);
    }
    return pdfdoc_to_utf8(bytes);
}
