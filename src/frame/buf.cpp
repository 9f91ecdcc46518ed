#include "frame/frame.h"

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

void
json_str_append(buf& b, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    buf_bytes(b, "\"", 1);
    size_t run = 0; // start of the bytes not yet appended
    size_t i = 0;
    for (; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (c == 0) {
            break;
        }
        buf_bytes(b, text.data() + run, i - run);
        run = i + 1;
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
