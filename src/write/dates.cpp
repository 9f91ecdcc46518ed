// The writers' dates: the clock (or the test clock) as a PDF or XMP date, and
// the dates a caller gives, read the way the C library's number reading
// would, checked and written as PDF dates.
#include "frame/test_knobs.h"
#include "syntax/syntax.h"
#include "write/write.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* FALLBACK_PDF_DATE = "D:20260101000000Z";
constexpr const char* FALLBACK_XMP_DATE = "2026-01-01T00:00:00Z";

// The white space that the C library's number reading skips, in the C locale.
constexpr bool
is_c_space(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The broken-down UTC time of the writers' clock; false when it cannot be
// converted.
bool
clock_utc(std::tm& tm)
{
    std::time_t now = g_knobs.write_clock >= 0 ? static_cast<std::time_t>(g_knobs.write_clock)
                                               : std::time(nullptr);
    return gmtime_r(&now, &tm) != nullptr && tm.tm_year + 1900 >= 0 && tm.tm_year + 1900 <= 9999;
}

// Writes the clock's UTC time through fmt (six int conversions: year,
// month, day, hour, minute, second) into out, or fallback when the time
// cannot be converted.
void
format_now(char out[32], const char* fmt, const char* fallback)
{
    std::tm tm{};
    if (!clock_utc(tm)) {
        std::snprintf(out, 32, "%s", fallback);
        return;
    }
    char text[96];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, fmt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
#pragma GCC diagnostic pop
    std::snprintf(out, 32, "%.31s", text);
}

// Reads a decimal integer the way "%ld" (or "%<width>ld") does: leading
// white space skipped, an optional sign, then digits, at most width bytes
// after the white space (0 = no limit). Saturates instead of overflowing.
// The position after it, or -1 when no digit is there.
int64_t
scan_long(std::string_view s, int64_t p, int width, long& v)
{
    int64_t n = ssize(s);
    while (p < n && is_c_space(byte_at(s, p))) {
        p++;
    }
    int64_t limit = width > 0 ? p + width : n;
    if (limit > n) {
        limit = n;
    }
    bool neg = false;
    if (p < limit && (byte_at(s, p) == '+' || byte_at(s, p) == '-')) {
        neg = byte_at(s, p) == '-';
        p++;
    }
    int64_t digits = p;
    long value = 0;
    for (; p < limit && is_digit(byte_at(s, p)); p++) {
        int d = byte_at(s, p) - '0';
        value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
    }
    if (p == digits) {
        return -1;
    }
    v = neg ? -value : value;
    return p;
}

// Reads "%ld<sep>%ld<sep>%ld" into v from p (sep matched exactly); returns how many numbers were
// read, and the position after the last one in end.
int
scan_triple(std::string_view s, int64_t p, char sep, long v[3], int64_t& end)
{
    int got = 0;
    for (int i = 0; i < 3; i++) {
        if (i > 0 && sep) {
            if (p >= ssize(s) || byte_at(s, p) != static_cast<unsigned char>(sep)) {
                break;
            }
            p++;
        }
        int64_t q = scan_long(s, p, 0, v[i]);
        if (q < 0) {
            break;
        }
        p = q;
        got++;
    }
    end = p;
    return got;
}

// Reads YYYY-MM-DD (at least 10 bytes) into ymd and, after 'T', 't' or a
// space, hh:mm with an optional :ss into hms. False without the date; ymd
// may then hold part of it.
bool
read_dashed_date(std::string_view s, long ymd[3], long hms[3])
{
    int64_t end = 0;
    if (scan_triple(s, 0, '-', ymd, end) != 3 || end < 10) {
        return false;
    }
    unsigned char c = end < ssize(s) ? byte_at(s, end) : 0;
    if (c == 'T' || c == 't' || c == ' ') {
        long t[3] = {0, 0, 0};
        int64_t tend = 0;
        int got = scan_triple(s, end + 1, ':', t, tend);
        if (got >= 2) {
            hms[0] = t[0];
            hms[1] = t[1];
            hms[2] = got == 3 ? t[2] : 0;
        }
    }
    return true;
}

// Reads YYYYMMDD (widths of 4, 2 and 2 bytes, exactly 8 bytes in all) into
// ymd and the digits of an hhmmss after it into hms. False without the date.
bool
read_compact_date(std::string_view s, long ymd[3], long hms[3])
{
    int64_t p = scan_long(s, 0, 4, ymd[0]);
    p = p < 0 ? p : scan_long(s, p, 2, ymd[1]);
    p = p < 0 ? p : scan_long(s, p, 2, ymd[2]);
    if (p != 8) {
        return false;
    }
    if (ssize(s) > 8 && is_digit(byte_at(s, 8))) {
        int64_t q = 8;
        for (int i = 0; i < 3 && q >= 0; i++) {
            q = scan_long(s, q, 2, hms[i]);
        }
    }
    return true;
}

} // namespace

void
today_pdf_date(char out[32])
{
    format_now(out, "D:%04d%02d%02d%02d%02d%02dZ", FALLBACK_PDF_DATE);
}

void
today_xmp_date(char out[32])
{
    format_now(out, "%04d-%02d-%02dT%02d:%02d:%02dZ", FALLBACK_XMP_DATE);
}

int
normalize_write_date(const char* text, char out[32])
{
    if (!text) {
        return -1;
    }
    std::string_view s(text);
    if (s.size() >= 16 && s.starts_with("D:")) {
        bool digits = true;
        for (size_t i = 2; i < 16; i++) {
            digits = digits && is_digit(static_cast<unsigned char>(s[i]));
        }
        if (digits) {
            std::snprintf(out, 32, "%.31s", text);
            return 0;
        }
    }
    long ymd[3] = {0, 0, 0};
    long hms[3] = {0, 0, 0};
    if (!read_dashed_date(s, ymd, hms) && !read_compact_date(s, ymd, hms)) {
        return -1;
    }
    if (ymd[0] < 1000 || ymd[0] > 9999 || ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31 ||
        hms[0] < 0 || hms[0] > 23 || hms[1] < 0 || hms[1] > 59 || hms[2] < 0 || hms[2] > 60) {
        return -1;
    }
    std::snprintf(out, 32, "D:%04ld%02ld%02ld%02ld%02ld%02ldZ", ymd[0], ymd[1], ymd[2], hms[0],
                  hms[1], hms[2]);
    return 0;
}
