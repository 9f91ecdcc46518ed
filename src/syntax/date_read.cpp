// The one reader of dates, in the two forms PDF files hold them: the PDF
// date of the Info dictionary and the ISO 8601 date of XMP.
#include "syntax/syntax.h"

#include <cstdio>

namespace {

// The number of the n digits at s[p], or -1 when they are not all digits.
int
digits_at(std::string_view s, size_t p, size_t n)
{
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

// True when every field lies in its range.
bool
in_range(const date_value& d)
{
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour <= 23 &&
           d.minute <= 59 && d.second <= 60 && d.zone_minutes > -24 * 60 &&
           d.zone_minutes < 24 * 60;
}

// Reads a PDF zone, the text after the seconds: "Z", "+HH'mm'", "-HH'mm",
// "+HH", also "Z00'00'" (a zero offset). False for anything else.
bool
read_pdf_zone(std::string_view z, date_value& d)
{
    if (z.empty()) {
        return true;
    }
    char sign = z[0];
    if (sign != 'Z' && sign != '+' && sign != '-') {
        return false;
    }
    d.zoned = true;
    if (z.size() == 1) {
        return sign == 'Z';
    }
    int hh = digits_at(z, 1, 2);
    size_t p = z.size() > 3 && z[3] == '\'' ? 4 : 3;
    int mm = p < z.size() ? digits_at(z, p, 2) : 0;
    size_t end = p < z.size() ? p + 2 : p;
    if (end < z.size() && z[end] == '\'') {
        end++;
    }
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || end != z.size() ||
        (sign == 'Z' && (hh != 0 || mm != 0))) {
        return false;
    }
    d.zone_minutes = (sign == '-' ? -1 : 1) * (hh * 60 + mm);
    return true;
}

// Reads a PDF date after its "D:": four digits, then up to five pairs, then
// the zone.
std::optional<date_value>
read_pdf_date(std::string_view s)
{
    date_value d;
    d.year = digits_at(s, 0, 4);
    if (d.year < 0) {
        return std::nullopt;
    }
    int* fields[] = {&d.month, &d.day, &d.hour, &d.minute, &d.second};
    size_t p = 4;
    for (int* f : fields) {
        int v = digits_at(s, p, 2);
        if (v < 0) {
            break;
        }
        *f = v;
        d.precision++;
        p += 2;
    }
    if (!read_pdf_zone(s.substr(p), d) || !in_range(d)) {
        return std::nullopt;
    }
    return d;
}

// Reads an XMP date: YYYY[-MM[-DD[Thh:mm[:ss[.s]]TZD]]], the zone only with
// a time.
std::optional<date_value>
read_xmp_date(std::string_view s)
{
    date_value d;
    d.year = digits_at(s, 0, 4);
    size_t p = 4;
    if (d.year < 0) {
        return std::nullopt;
    }
    if (p < s.size() && s[p] == '-' && (d.month = digits_at(s, p + 1, 2)) >= 0) {
        d.precision = 2;
        p += 3;
        if (p < s.size() && s[p] == '-' && (d.day = digits_at(s, p + 1, 2)) >= 0) {
            d.precision = 3;
            p += 3;
        }
    }
    if (d.precision == 3 && p < s.size() && s[p] == 'T') {
        d.hour = digits_at(s, p + 1, 2);
        d.minute = p + 3 < s.size() && s[p + 3] == ':' ? digits_at(s, p + 4, 2) : -1;
        if (d.hour < 0 || d.minute < 0) {
            return std::nullopt;
        }
        d.precision = 5;
        p += 6;
        if (p < s.size() && s[p] == ':' && (d.second = digits_at(s, p + 1, 2)) >= 0) {
            d.precision = 6;
            p += 3;
            if (p < s.size() && s[p] == '.') {
                for (p++; p < s.size() && is_digit(static_cast<unsigned char>(s[p])); p++) {
                    if (d.fraction < 9) {
                        d.nanos = d.nanos * 10 + (s[p] - '0');
                        d.fraction++;
                    }
                }
                for (int k = d.fraction; k < 9; k++) {
                    d.nanos *= 10;
                }
                if (d.fraction == 0) {
                    return std::nullopt;
                }
            }
        }
        d.second = d.second < 0 ? 0 : d.second;
        std::string_view z = s.substr(p);
        if (z == "Z") {
            d.zoned = true;
        } else if (z.size() == 6 && (z[0] == '+' || z[0] == '-') && z[3] == ':') {
            int hh = digits_at(z, 1, 2);
            int mm = digits_at(z, 4, 2);
            if (hh < 0 || hh > 23 || mm < 0 || mm > 59) {
                return std::nullopt;
            }
            d.zoned = true;
            d.zone_minutes = (z[0] == '-' ? -1 : 1) * (hh * 60 + mm);
        } else if (!z.empty()) {
            return std::nullopt;
        }
        p = s.size();
    }
    if (p != s.size() || d.month < 0 || d.day < 0 || !in_range(d)) {
        return std::nullopt;
    }
    return d;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t
days_from_civil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Seconds since 1970 of the date's fields, its zone taken off.
int64_t
seconds_of(const date_value& d)
{
    return days_from_civil(d.year, d.month, d.day) * 86400 + int64_t{d.hour} * 3600 +
           int64_t{d.minute} * 60 + d.second - int64_t{d.zone_minutes} * 60;
}

// Appends the zone: "Z", or the sign, hours, sep, minutes and tail.
void
append_zone(std::string& out, const date_value& d, const char* sep, const char* tail)
{
    if (!d.zoned) {
        return;
    }
    if (d.zone_minutes == 0) {
        out += "Z";
        return;
    }
    int m = d.zone_minutes < 0 ? -d.zone_minutes : d.zone_minutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%s%02d%s", d.zone_minutes < 0 ? '-' : '+', m / 60, sep,
                  m % 60, tail);
    out += text;
}

} // namespace

std::optional<date_value>
read_date(std::string_view text, date_form form)
{
    if (form == date_form::xmp) {
        return read_xmp_date(text);
    }
    if (text.starts_with("D:")) {
        return read_pdf_date(text.substr(2));
    }
    if (form == date_form::pdf) {
        return read_pdf_date(text);
    }
    // Four digits and a dash, or four digits alone, read as XMP; digits
    // running on are a PDF date without its "D:".
    if (text.size() > 4 && text[4] == '-') {
        return read_xmp_date(text);
    }
    return read_pdf_date(text);
}

bool
same_date(const date_value& a, const date_value& b)
{
    if (a.zoned != b.zoned || a.nanos != b.nanos) {
        return false;
    }
    return seconds_of(a) == seconds_of(b);
}

std::string
pdf_date_text(const date_value& d)
{
    char text[32];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    std::string out = text;
    append_zone(out, d, "'", "'");
    return out;
}

std::string
xmp_date_text(const date_value& d)
{
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d", d.year);
    if (d.precision >= 2) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "-%02d", d.month);
    }
    if (d.precision >= 3) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "-%02d", d.day);
    }
    if (d.precision >= 4) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "T%02d:%02d", d.hour,
                           d.minute);
    }
    if (d.precision >= 6) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ":%02d", d.second);
    }
    std::string out(text, static_cast<size_t>(n));
    if (d.fraction > 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%09d", static_cast<int>(d.nanos));
        out.append(frac, static_cast<size_t>(d.fraction) + 1);
    }
    if (d.precision >= 4) {
        append_zone(out, d, ":", "");
    }
    return out;
}
