#include "syntax/syntax.h"

namespace {

// The value of the decimal digits at pos, saturating; pos moves past them
// and their count goes to ndigits.
int64_t
read_digits(std::string_view s, int64_t& pos, int64_t& ndigits)
{
    int64_t len = ssize(s);
    int64_t v = 0;
    int64_t start = pos;
    while (pos < len && is_digit(byte_at(s, pos))) {
        int d = byte_at(s, pos) - '0';
        v = v > (INT_SATURATED - d) / 10 ? INT_SATURATED : v * 10 + d;
        pos++;
    }
    ndigits = pos - start;
    return v;
}

// Reads an integer: PDF whitespace from pos, a '-' (or a '+' when plus is
// set), then decimal digits, saturating. True with value and stop (just past
// the digits) set; false when no digit is there, stop then being the byte
// that is none, or the end of the bytes. False with stop -1 when pos lies
// outside the bytes.
bool
read_int(std::string_view s, int64_t pos, bool plus, int64_t& value, int64_t& stop)
{
    int64_t len = ssize(s);
    stop = -1;
    if (pos < 0 || pos >= len) {
        return false;
    }
    int64_t p = skip_ws(s, pos);
    bool neg = false;
    if (p < len && (byte_at(s, p) == '-' || (plus && byte_at(s, p) == '+'))) {
        neg = byte_at(s, p) == '-';
        p++;
    }
    int64_t n = 0;
    int64_t v = read_digits(s, p, n);
    stop = p;
    value = neg ? -v : v;
    return n > 0;
}

} // namespace

int64_t
parse_int_at(std::string_view s, int64_t& pos)
{
    int64_t v = 0;
    int64_t stop = 0;
    if (!read_int(s, pos, false, v, stop)) {
        return -1;
    }
    pos = stop;
    return v;
}

int64_t
read_int_adv(std::string_view s, int64_t& pos)
{
    int64_t v = 0;
    int64_t stop = 0;
    if (read_int(s, pos, true, v, stop)) {
        pos = stop;
        return v;
    }
    if (stop >= 0) {
        pos = stop < ssize(s) && byte_at(s, stop) != 'R' ? stop + 1 : stop;
    }
    return -1;
}

int64_t
parse_ref_at(std::string_view s, int64_t pos)
{
    return read_ref(s, pos, ref_form::loose).num;
}

int64_t
value_start_after(std::string_view s, int64_t from, std::string_view name)
{
    int64_t len = ssize(s);
    int64_t k = find_name(s, from, len, name);
    if (k < 0) {
        return -1;
    }
    int64_t v = k + 1 + static_cast<int64_t>(name.size());
    if (v >= len) {
        return v;
    }
    // The rest of a key written with '#' escapes.
    while (v < len && (is_name_char(byte_at(s, v)) || byte_at(s, v) == '#')) {
        v++;
    }
    return skip_ws(s, v);
}

namespace {

std::optional<std::string>
dict_name_value(std::string_view s, int64_t from, std::string_view key)
{
    int64_t v = value_start_after(s, from, key);
    if (v < 0 || v >= ssize(s) || byte_at(s, v) != '/') {
        return std::nullopt;
    }
    return decode_pdf_name(s, v + 1);
}

} // namespace

std::optional<std::string>
dict_type_name(std::string_view s, int64_t from)
{
    return dict_name_value(s, from, "Type");
}

std::optional<std::string>
dict_subtype_name(std::string_view s, int64_t from)
{
    return dict_name_value(s, from, "Subtype");
}

std::string
decode_pdf_name(std::string_view s, int64_t pos)
{
    int64_t len = ssize(s);
    std::string out;
    for (int64_t p = pos < 0 ? 0 : pos; p < len;) {
        unsigned char c = byte_at(s, p);
        if (c == '#') {
            if (p + 2 >= len) {
                break;
            }
            int hi = hex_value(byte_at(s, p + 1));
            int lo = hex_value(byte_at(s, p + 2));
            if (hi < 0 || lo < 0) {
                break;
            }
            out.push_back(static_cast<char>(hi << 4 | lo));
            p += 3;
        } else if (is_pdf_regular(c)) {
            out.push_back(static_cast<char>(c));
            p++;
        } else {
            break;
        }
    }
    return out;
}

int64_t
skip_obj_header(std::string_view s, int64_t pos)
{
    auto is_sep = [](unsigned char c) { return is_pdf_ws(c) || c == 11; };
    int64_t end = ssize(s);
    if (pos < 0) {
        return -1;
    }
    int64_t p = pos;
    for (int part = 0; part < 2; part++) {
        while (p < end && is_digit(byte_at(s, p))) {
            p++;
        }
        while (p < end && is_sep(byte_at(s, p))) {
            p++;
        }
    }
    if (!kw_at(s, p, "obj")) {
        return -1;
    }
    return skip_ws_comments(s, p + 3);
}

bool
names_flate(std::string_view s, int64_t from, int64_t to)
{
    return find_name(s, from, to, "FlateDecode") >= 0 || find_name(s, from, to, "Fl") >= 0;
}
