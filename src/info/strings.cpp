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

} // namespace

// A string that does not close reads as the bytes up to the end of the
// range. The Info report passes an unescaped line end through as it stands.
std::optional<std::string>
parse_literal_string(std::string_view s, int64_t end, int64_t pos)
{
    end = string_range_end(s, end, pos, '(');
    if (end < 0) {
        return std::nullopt;
    }
    std::string out;
    (void)decode_literal(s.substr(0, static_cast<size_t>(end)), pos, out, false);
    return out;
}

// Bytes that are no hexadecimal digit are passed over, whatever they are.
std::optional<std::string>
parse_hex_string(std::string_view s, int64_t end, int64_t pos)
{
    end = string_range_end(s, end, pos, '<');
    if (end < 0) {
        return std::nullopt;
    }
    std::string out;
    bool stray = false;
    (void)decode_hex(s.substr(0, static_cast<size_t>(end)), pos, out, stray);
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
