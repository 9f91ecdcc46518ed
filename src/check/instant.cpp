// PDF and XMP dates read as instants, for comparing the two copies of a
// document's dates.
#include "check/check.h"
#include "syntax/syntax.h"

namespace {

// The number of the n digits at s[p], or -1 when they are not all there.
int
digits(std::string_view s, size_t p, size_t n)
{
    // Tested first so that the loop never reads past the end of s; callers may pass a p beyond it.
    if (p + n > s.size()) {
        return -1;
    }
    int v = 0;
    for (size_t i = p; i < p + n; i++) {
        if (!is_digit(static_cast<unsigned char>(s[i]))) {
            return -1;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool
in_range(const instant& t)
{
    // Hour, minute and second have only an upper bound here, so a -1 from digits would pass;
    // read_xmp_date tests for that itself.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 60 && t.zone_minutes >= -24 * 60 &&
           t.zone_minutes <= 24 * 60;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t
days_from_civil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted first to round down: year -1
    // gives era -1, and yoe stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // With the year counted from March, 1970-01-01 becomes y 1969: era 4, yoe 369, doy 306, doe
    // 135080. Then 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

// Seconds of t from the epoch as written, its zone not applied.
int64_t
local_seconds(const instant& t)
{
    return days_from_civil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
           int64_t{t.minute} * 60 + t.second;
}

} // namespace

std::optional<instant>
read_pdf_date(std::string_view s)
{
    if (s.starts_with("D:")) {
        s.remove_prefix(2);
    }
    instant t;
    t.year = digits(s, 0, 4);
    if (t.year < 0) {
        return std::nullopt;
    }
    size_t p = 4;
    int* fields[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second};
    for (int* f : fields) {
        int v = digits(s, p, 2);
        // The first field not there ends the date, and p stays where the zone must begin:
        // "D:202005+01'00'" stops at the plus sign with month 5 read. A lone leftover digit is
        // then refused as a zone.
        if (v < 0) {
            break;
        }
        *f = v;
        p += 2;
    }
    std::string_view zone = s.substr(p);
    if (!zone.empty()) {
        char sign = zone[0];
        // Z, alone or with a zero offset after it, is UTC.
        if (sign == 'Z') {
            std::string_view rest = zone.substr(1);
            if (!rest.empty() && rest != "00'00'" && rest != "00'00" && rest != "00") {
                return std::nullopt;
            }
            t.zoned = true;
        } else if (sign == '+' || sign == '-') {
            int hh = digits(zone, 1, 2);
            // The apostrophe between hours and minutes is optional: +05'30' and +0530 both give
            // 330 minutes, and +05 alone gives 300.
            size_t q = zone.size() > 3 && zone[3] == '\'' ? 4 : 3;
            int mm = q < zone.size() ? digits(zone, q, 2) : 0;
            if (hh < 0 || mm < 0) {
                return std::nullopt;
            }
            t.zoned = true;
            t.zone_minutes = (sign == '-' ? -1 : 1) * (hh * 60 + mm);
        } else {
            return std::nullopt;
        }
    }
    if (!in_range(t)) {
        return std::nullopt;
    }
    return t;
}

std::optional<instant>
read_xmp_date(std::string_view s)
{
    instant t;
    t.year = digits(s, 0, 4);
    if (t.year < 0) {
        return std::nullopt;
    }
    size_t p = 4;
    if (p < s.size() && s[p] == '-') {
        t.month = digits(s, p + 1, 2);
        p += 3;
        if (p < s.size() && s[p] == '-') {
            t.day = digits(s, p + 1, 2);
            p += 3;
        }
    }
    if (p < s.size() && s[p] == 'T') {
        t.hour = digits(s, p + 1, 2);
        t.minute = p + 3 < s.size() && s[p + 3] == ':' ? digits(s, p + 4, 2) : -1;
        p += 6;
        if (p < s.size() && s[p] == ':') {
            t.second = digits(s, p + 1, 2);
            p += 3;
            if (p < s.size() && s[p] == '.') {
                p++;
                while (p < s.size() && is_digit(static_cast<unsigned char>(s[p]))) {
                    p++;
                }
            }
        }
        // p moves by whole fields even when they are cut short, so it can lie past the end, where
        // substr would throw. "2020-01-01T12" has 13 characters but p is 16.
        std::string_view zone = s.substr(std::min(p, s.size()));
        if (zone == "Z") {
            t.zoned = true;
        } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
            int hh = digits(zone, 1, 2);
            int mm = digits(zone, 4, 2);
            if (hh < 0 || mm < 0) {
                return std::nullopt;
            }
            t.zoned = true;
            t.zone_minutes = (zone[0] == '-' ? -1 : 1) * (hh * 60 + mm);
        } else if (!zone.empty()) {
            return std::nullopt;
        }
    } else if (p != s.size()) {
        return std::nullopt;
    }
    // Failed fields were stored as -1 and are refused together here.
    if (t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 || !in_range(t)) {
        return std::nullopt;
    }
    return t;
}

bool
same_instant(const instant& a, const instant& b)
{
    // Without a zone on both sides there is no common instant, so even equal fields do not match.
    if (a.zoned != b.zoned) {
        return false;
    }
    // Taking the offset away gives UTC: 12:00 at +02:00 is 43200 - 7200 = 36000 seconds into the
    // day, the same as 10:00Z.
    return local_seconds(a) - int64_t{a.zone_minutes} * 60 ==
           local_seconds(b) - int64_t{b.zone_minutes} * 60;
}
