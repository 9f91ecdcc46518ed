#include "frame/frame.h"

#include <charconv>
#include <cstdio>
#include <cstring>

buf&
buf::operator=(buf&& o) noexcept
{
    if (this != &o) {
        std::free(data);
        data = o.data;
        len = o.len;
        cap = o.cap;
        failed = o.failed;
        o.data = nullptr;
        o.len = o.cap = 0;
        o.failed = false;
    }
    return *this;
}

char*
buf::release()
{
    char* p = reinterpret_cast<char*>(data);
    data = nullptr;
    len = cap = 0;
    return p;
}

void
buf::clear()
{
    std::free(data);
    data = nullptr;
    len = cap = 0;
    failed = false;
}

void
buf::fail()
{
    clear();
    failed = true;
}

void
buf_bytes(buf& b, const void* bytes, size_t n)
{
    if (b.failed) {
        return;
    }
    if (!b.data) {
        b.data = static_cast<unsigned char*>(fv_malloc(BUF_FIRST_CAP));
        if (!b.data) {
            b.fail();
            return;
        }
        b.cap = BUF_FIRST_CAP;
        b.len = 0;
        b.data[0] = 0;
    }
    if (n > UINT64_MAX / 4 - b.len) {
        b.fail();
        return;
    }
    uint64_t need = b.len + n + 1;
    if (need > b.cap) {
        uint64_t cap = b.cap;
        while (cap < need) {
            cap *= 2;
        }
        auto* grown = static_cast<unsigned char*>(fv_realloc(b.data, cap));
        if (!grown) {
            b.fail();
            return;
        }
        b.data = grown;
        b.cap = cap;
    }
    if (n) {
        std::memcpy(b.data + b.len, bytes, n);
    }
    b.len += n;
    b.data[b.len] = 0;
}

void
buf_str(buf& b, std::string_view s)
{
    buf_bytes(b, s.data(), s.size());
}

void
buf_int(buf& b, int64_t v)
{
    char tmp[24];
    std::to_chars_result r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_bytes(b, tmp, static_cast<size_t>(r.ptr - tmp));
}

void
buf_fmt(buf& b, const char* fmt, ...)
{
    char tmp[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof tmp) {
        buf_bytes(b, tmp, static_cast<size_t>(n));
        return;
    }
    // Longer texts are rare: format again into a block of the right size.
    char* big = static_cast<char*>(fv_malloc(static_cast<size_t>(n) + 1));
    if (!big) {
        b.fail();
        return;
    }
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    buf_bytes(b, big, static_cast<size_t>(n));
    std::free(big);
}

size_t
utf8_len_at(std::string_view s, size_t i)
{
    if (i >= s.size()) {
        return 0;
    }
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = at(0);
    if (c < 0x80) {
        return 1;
    }
    // The lead byte fixes the length and the range of the second byte; the
    // narrowed ranges after E0, ED, F0 and F4 shut out overlong forms,
    // surrogates and code points above U+10FFFF.
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() - i < n || at(1) < lo || at(1) > hi) {
        return 0;
    }
    for (size_t k = 2; k < n; k++) {
        if (at(k) < 0x80 || at(k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

void
json_str_append(buf& b, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    buf_bytes(b, "\"", 1);
    size_t run = 0; // start of the bytes not yet appended
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            i++;
            continue;
        }
        if (c >= 0x80) {
            if (size_t n = utf8_len_at(text, i)) {
                i += n;
                continue;
            }
            buf_bytes(b, text.data() + run, i - run);
            buf_bytes(b, "\xEF\xBF\xBD", 3); // U+FFFD for the stray byte
            run = ++i;
            continue;
        }
        if (c == 0) {
            break;
        }
        buf_bytes(b, text.data() + run, i - run);
        run = ++i;
        switch (c) {
        case 0x08: buf_bytes(b, "\\b", 2); break;
        case 0x09: buf_bytes(b, "\\t", 2); break;
        case 0x0A: buf_bytes(b, "\\n", 2); break;
        case 0x0C: buf_bytes(b, "\\f", 2); break;
        case 0x0D: buf_bytes(b, "\\r", 2); break;
        case '"': buf_bytes(b, "\\\"", 2); break;
        case '\\': buf_bytes(b, "\\\\", 2); break;
        default: {
            char esc[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
            buf_bytes(b, esc, 6);
        }
        }
    }
    buf_bytes(b, text.data() + run, i - run);
    buf_bytes(b, "\"", 1);
}
