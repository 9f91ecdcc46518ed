// Hexadecimal text of test vectors and keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hex {

// Lower-case digits of n bytes.
inline std::string
encode(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// The bytes of pairs of hexadecimal digits; a last odd digit is dropped.
inline std::string
decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

} // namespace hex
