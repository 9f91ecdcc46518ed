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
