// The value lexer: the one reader of a PDF value's extent, of references,
// of names and of the bytes of strings. Every walk is bounded by the bytes
// it is given and runs without recursion: containers nest by a counter.
#include "syntax/syntax.h"

namespace {

constexpr bool
is_octal(unsigned char c)
{
    return c >= '0' && c <= '7';
}

// Just past the run of regular bytes (a number, keyword or name's bytes) at p.
int64_t
skip_regular(std::string_view s, int64_t p)
{
    while (p < ssize(s) && REGULAR_BYTES.has[byte_at(s, p)]) {
        p++;
    }
    return p;
}

// The bytes a container walk stops at: everything else passes inside a
// dictionary or array, names included (no delimiter lies inside a name).
constexpr byte_set CONTAINER_STOPS = make_byte_set("()<>[]%");

// Just past the dictionary or array opening at p; -1 when it does not close.
// "<<" and "[" share one depth; a stray ')' or '>' is stepped over.
int64_t
skip_container(std::string_view s, int64_t p)
{
    int64_t end = ssize(s);
    int64_t depth = 0;
    while (p < end) {
        p = skip_to(s, p, end, CONTAINER_STOPS);
        if (p >= end) {
            break;
        }
        unsigned char c = byte_at(s, p);
        bool pair = p + 1 < end && byte_at(s, p + 1) == c;
        if (c == '(') {
            p = skip_literal(s, p + 1, end);
            if (p < 0) {
                return -1;
            }
            continue;
        }
        if (c == '%') {
            p = skip_ws_comments(s, p);
            continue;
        }
        if (c == '<' && !pair) {
            p = find_bytes(s, p + 1, ">");
            if (p < 0) {
                return -1;
            }
            p++;
            continue;
        }
        if ((c == '<' && pair) || c == '[') {
            depth++;
            p += c == '[' ? 1 : 2;
        } else if ((c == '>' && pair) || c == ']') {
            depth--;
            p += c == ']' ? 1 : 2;
        } else {
            p++; // a stray ')' or '>'
            continue;
        }
        if (depth == 0) {
            return p;
        }
        if (depth < 0) {
            return -1;
        }
    }
    return -1;
}

} // namespace

pdf_ref
read_ref(std::string_view s, int64_t p, ref_form form)
{
    int64_t len = ssize(s);
    bool loose = form == ref_form::loose;
    if (loose && p >= 0) {
        p = skip_ws(s, p);
    }
    if (p < 0 || p >= len || !is_digit(byte_at(s, p))) {
        return {};
    }
    int64_t n_end = p;
    int64_t num = parse_int_at(s, n_end);
    int64_t g = skip_ws(s, n_end);
    int64_t gen = 0;
    int64_t r = g;
    if (g < len && is_digit(byte_at(s, g))) {
        int64_t g_end = g;
        gen = parse_int_at(s, g_end);
        r = skip_ws(s, g_end);
        if (!loose && r == g_end) {
            return {};
        }
    } else if (!loose) {
        return {};
    }
    if (r >= len || byte_at(s, r) != 'R' || (loose && num <= 0)) {
        return {};
    }
    // The strict form ends the R at a delimiter or white space; the reports'
    // looser rule only asks that no letter or digit runs on.
    if (r + 1 < len && (loose ? is_alnum(byte_at(s, r + 1)) : is_pdf_regular(byte_at(s, r + 1)))) {
        return {};
    }
    return {.num = num, .gen = gen, .end = r + 1};
}

int64_t
skip_name(std::string_view s, int64_t p)
{
    return skip_regular(s, p + 1);
}

bool
name_is(std::string_view s, int64_t p, std::string_view name)
{
    std::string scratch; // holds nothing, and so costs nothing, without a '#'
    return read_name(s, p, scratch) == name;
}

std::string_view
read_name(std::string_view s, int64_t p, std::string& scratch)
{
    int64_t end = skip_name(s, p);
    std::string_view raw = s.substr(static_cast<size_t>(p + 1), static_cast<size_t>(end - p - 1));
    if (raw.find('#') == std::string_view::npos) {
        return raw;
    }
    scratch = decode_pdf_name(s, p + 1);
    return scratch;
}

int64_t
skip_value(std::string_view s, int64_t p)
{
    int64_t len = ssize(s);
    if (p < 0 || p >= len) {
        return -1;
    }
    unsigned char c = byte_at(s, p);
    switch (c) {
    case '(': return skip_literal(s, p + 1, len);
    case '[': return skip_container(s, p);
    case '<': {
        if (p + 1 < len && byte_at(s, p + 1) == '<') {
            return skip_container(s, p);
        }
        int64_t q = find_bytes(s, p + 1, ">");
        return q < 0 ? -1 : q + 1;
    }
    case '/': return skip_name(s, p);
    default: break;
    }
    if (!is_pdf_regular(c)) {
        return -1; // white space, a comment, or a delimiter that opens nothing
    }
    if (is_digit(c)) {
        if (pdf_ref r = read_ref(s, p); r.num >= 0) {
            return r.end;
        }
    }
    return skip_regular(s, p);
}

int64_t
decode_literal(std::string_view s, int64_t pos, std::string& out, bool eol_as_lf)
{
    int64_t len = ssize(s);
    int64_t depth = 1;
    for (int64_t p = pos + 1; p < len;) {
        unsigned char c = byte_at(s, p++);
        if (c == '\\') {
            if (p >= len) {
                return -1;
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
                if (p < len && byte_at(s, p) == '\n') {
                    p++;
                }
                break;
            default:
                if (is_octal(e)) {
                    int v = e - '0';
                    for (int k = 0; k < 2 && p < len && is_octal(byte_at(s, p)); k++) {
                        v = v * 8 + (byte_at(s, p++) - '0');
                    }
                    out.push_back(static_cast<char>(v & 0xFF));
                } else {
                    out.push_back(static_cast<char>(e)); // \( \) \\ and any other byte
                }
            }
            continue;
        }
        if (c == '\r' && eol_as_lf) {
            // An unescaped end of line, CR, LF or CR LF, is one LF.
            if (p < len && byte_at(s, p) == '\n') {
                p++;
            }
            c = '\n';
        } else if (c == '(') {
            depth++;
        } else if (c == ')' && --depth == 0) {
            return p;
        }
        out.push_back(static_cast<char>(c));
    }
    return -1;
}

int64_t
decode_hex(std::string_view s, int64_t pos, std::string& out, bool& stray)
{
    int64_t len = ssize(s);
    int high = -1;
    stray = false;
    int64_t p = pos + 1;
    for (; p < len && byte_at(s, p) != '>'; p++) {
        unsigned char c = byte_at(s, p);
        int v = hex_value(c);
        if (v < 0) {
            stray = stray || !is_pdf_ws(c);
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit reads as followed by 0.
    if (high >= 0) {
        out.push_back(static_cast<char>(high << 4));
    }
    return p < len ? p + 1 : -1;
}

int64_t
skip_text(std::string_view s, int64_t i)
{
    int64_t n = ssize(s);
    unsigned char c = byte_at(s, i);
    if (c == '(') {
        int64_t close = skip_literal(s, i + 1, n);
        return close < 0 ? n : close;
    }
    if (c == '%') {
        while (i < n && byte_at(s, i) != '\n' && byte_at(s, i) != '\r') {
            i++;
        }
        return i;
    }
    if (i + 1 < n && byte_at(s, i + 1) == '<') {
        return i + 2;
    }
    int64_t close = find_bytes(s, i + 1, ">");
    return close < 0 ? n : close + 1;
}

void
collect_refs(std::string_view s, int64_t from, std::vector<int64_t>& out)
{
    static constexpr byte_set STOPS = make_byte_set("(%<R");
    int64_t n = ssize(s);
    for (int64_t i = skip_to(s, from, n, STOPS); i < n; i = skip_to(s, i, n, STOPS)) {
        if (byte_at(s, i) != 'R') {
            i = skip_text(s, i);
        } else {
            if (int64_t num = ref_ending_at(s, from, i); num > 0) {
                out.push_back(num);
            }
            i++;
        }
    }
}
