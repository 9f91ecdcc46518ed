#include "info/info.h"
#include "syntax/syntax.h"

std::optional<std::string>
parse_literal_string(std::string_view s, int64_t end, int64_t pos)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    if (pos < 0 || pos >= end || byte_at(s, pos) != '(') {
        return std::nullopt;
    }
    std::string out;
    int depth = 1;
    for (int64_t p = pos + 1; p < end;) {
        unsigned char c = byte_at(s, p++);
        if (c == '\\') {
            if (p >= end) {
                break;
            }
            unsigned char e = byte_at(s, p++);
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case '\n': break; // a line continuation adds nothing
            case '\r':
                if (p < end && byte_at(s, p) == '\n') {
                    p++;
                }
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0;
                         k < 2 && p < end && byte_at(s, p) >= '0' && byte_at(s, p) <= '7'; k++) {
                        v = v * 8 + (byte_at(s, p++) - '0');
                    }
                    out.push_back(static_cast<char>(v & 0xFF));
                } else {
                    out.push_back(static_cast<char>(e)); // \( \) \\ and any other byte
                }
            }
            continue;
        }
        if (c == '(') {
            depth++;
        } else if (c == ')' && --depth == 0) {
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::optional<std::string>
parse_hex_string(std::string_view s, int64_t end, int64_t pos)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    if (pos < 0 || pos >= end || byte_at(s, pos) != '<') {
        return std::nullopt;
    }
    std::string out;
    int high = -1;
    for (int64_t p = pos + 1; p < end && byte_at(s, p) != '>'; p++) {
        int v = hex_value(byte_at(s, p));
        if (v < 0) {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        out.push_back(static_cast<char>(high << 4));
    }
    return out;
}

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
