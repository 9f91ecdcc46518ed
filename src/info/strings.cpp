#include "info/info.h"
#include "load/decrypt.h"
#include "syntax/syntax.h"

namespace {

// The end of a string's range, min(end, size); -1 when pos is not below it
// or does not hold the opening byte open.
int64_t
string_range_end(std::string_view s, int64_t end, int64_t pos, unsigned char open)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    if (pos < 0 || pos >= end || byte_at(s, pos) != open) {
        return -1;
    }
    return end;
}

constexpr bool
is_octal(unsigned char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

std::optional<std::string>
parse_literal_string(std::string_view s, int64_t end, int64_t pos)
{
    end = string_range_end(s, end, pos, '(');
    if (end < 0) {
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
                if (is_octal(e)) {
                    int v = e - '0';
                    for (int k = 0; k < 2 && p < end && is_octal(byte_at(s, p)); k++) {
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
    end = string_range_end(s, end, pos, '<');
    if (end < 0) {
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

std::optional<std::string>
parse_string(std::string_view s, int64_t end, int64_t pos)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    if (pos < 0 || pos >= end) {
        return std::nullopt;
    }
    if (byte_at(s, pos) == '(') {
        return parse_literal_string(s, end, pos);
    }
    if (byte_at(s, pos) == '<' && (pos + 1 >= end || byte_at(s, pos + 1) != '<')) {
        return parse_hex_string(s, end, pos);
    }
    return std::nullopt;
}

std::optional<std::string>
doc_string(const doc& d, std::string_view s, int64_t end, int64_t pos)
{
    std::optional<std::string> bytes = parse_string(s, end, pos);
    if (bytes && !doc_decrypt_string(d, s.data() + pos, *bytes)) {
        return std::nullopt;
    }
    return bytes;
}
