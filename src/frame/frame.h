// Library frame, the ground every folder builds on: the error text, the
// allocation hook, the growable byte buffer and JSON string writing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

// Formats a message into the error text, cut after 1023 bytes.
void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_error();
// The error text itself, "" when there is none.
const char* error_text();

// False when the injected failure hits this allocation.
[[nodiscard]] bool alloc_permitted();
// malloc/realloc through the failure hook.
[[nodiscard]] void* fv_malloc(size_t n);
[[nodiscard]] void* fv_realloc(void* p, size_t n);

// Growable byte buffer, always NUL-terminated once it holds a block. An
// append that cannot grow the block empties the buffer, so a builder sees
// running out of memory as an empty result at the end.
struct buf {
    unsigned char* data = nullptr;
    uint64_t len = 0;
    uint64_t cap = 0;
    // Set by the first append that could not get memory: every later append
    // is dropped too, so a half-built text never passes for a whole one.
    bool failed = false;

    buf() = default;
    buf(const buf&) = delete;
    buf& operator=(const buf&) = delete;
    buf(buf&& o) noexcept : data(o.data), len(o.len), cap(o.cap), failed(o.failed)
    {
        o.data = nullptr;
        o.len = o.cap = 0;
        o.failed = false;
    }
    buf& operator=(buf&& o) noexcept;
    ~buf()
    {
        std::free(data);
    }

    // Hands the block to the caller, who frees it with free(); the buffer is
    // left empty.
    [[nodiscard]] char* release();
    [[nodiscard]] std::string_view
    view() const
    {
        return {reinterpret_cast<const char*>(data), static_cast<size_t>(len)};
    }
    void clear();
    // Drops the block and marks the buffer failed.
    void fail();
};

constexpr uint64_t BUF_FIRST_CAP = 4096;

void buf_bytes(buf& b, const void* bytes, size_t n);
void buf_str(buf& b, std::string_view s);
void buf_fmt(buf& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends v in decimal, as "%ld" writes it, without the formatter.
void buf_int(buf& b, int64_t v);

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i], or
// 0 when none does: overlong forms, surrogates, code points above U+10FFFF
// and cut sequences are not well formed. 0 when i is not below the size.
[[nodiscard]] size_t utf8_len_at(std::string_view s, size_t i);

// Appends text as a JSON string literal, quotes included. The text ends at
// its first NUL byte; well-formed UTF-8 is copied unchanged and every other
// byte of 0x80..0xFF becomes U+FFFD, so the literal is always valid UTF-8.
void json_str_append(buf& b, std::string_view text);
