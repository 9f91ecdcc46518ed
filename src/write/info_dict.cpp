// The text of a new Info dictionary: old entries carried over byte for byte,
// new values as PDF strings, dates as the writers' dates give them.
#include "info/info.h"
#include "syntax/syntax.h"
#include "write/encrypt_object.h"
#include "write/write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The code points of valid UTF-8 text (no overlong forms, no surrogates, at
// most U+10FFFF); false when the text is not valid UTF-8.
bool
utf8_code_points(std::string_view s, std::vector<uint32_t>& out)
{
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t more = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            more = 3;
        } else {
            return false;
        }
        if (i + more >= s.size()) {
            return false;
        }
        for (size_t k = 1; k <= more; k++) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        out.push_back(cp);
        i += more + 1;
    }
    return true;
}

// Appends the UTF-16BE hexadecimal string <FEFF...> of the code points.
void
append_utf16_hex(buf& b, const std::vector<uint32_t>& cps)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string t = "<FEFF";
    auto unit = [&](uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            t.push_back(HEX[u >> shift & 15]);
        }
    };
    for (uint32_t cp : cps) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 | cp >> 10);
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    t.push_back('>');
    buf_str(b, t);
}

// The words that a scan of the file takes for object structure wherever
// they stand outside stream data: "obj" (and with it "endobj"), "stream"
// ("endstream"), "xref" ("startxref") and "trailer".
constexpr std::string_view STRUCTURE_WORDS[] = {"obj", "stream", "xref", "trailer"};

// True when bytes hold one of the structure words anywhere, as part of a
// longer word too ("objective").
bool
holds_structure_word(std::string_view bytes)
{
    for (std::string_view w : STRUCTURE_WORDS) {
        if (bytes.find(w) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The end of the defused piece of text that starts at i, a '(' or a '%', and
// appends that piece to b: a literal string as it stands or, when its bytes
// or what they decode to hold a structure word, as a hexadecimal string; a
// comment (up to its line end) as one space.
int64_t
append_defused_piece(buf& b, std::string_view text, int64_t i)
{
    int64_t n = ssize(text);
    if (byte_at(text, i) == '%') {
        while (i < n && byte_at(text, i) != '\n' && byte_at(text, i) != '\r') {
            i++;
        }
        buf_str(b, " ");
        return i;
    }
    // An unclosed string runs to the end of the text.
    int64_t close = skip_literal(text, i + 1, n);
    int64_t end = close < 0 ? n : close;
    std::string_view raw = text.substr(static_cast<size_t>(i), static_cast<size_t>(end - i));
    std::optional<std::string> bytes = parse_literal_string(text, end, i);
    if (bytes && (holds_structure_word(raw) || holds_structure_word(*bytes))) {
        append_hex_string(b, *bytes);
    } else {
        buf_str(b, raw);
    }
    return end;
}

// True when the key, #xx decoded, is one of the eight Info keys.
bool
is_known_key(std::string_view key)
{
    return std::find(std::begin(INFO_KEYS), std::end(INFO_KEYS), key) != std::end(INFO_KEYS);
}

// What the old Info dictionary holds: the eight known entries and the
// others in order; all empty when the document has none.
struct old_info {
    info_slots slots;
    std::vector<std::string> others;
};

// The old entries of the document's Info dictionary.
old_info
collect_old_info(const doc& d)
{
    old_info old;
    const objent* e = find_info_dict(d);
    region r = e ? dict_region(d, *e) : region{};
    // In an encrypted file the old entries' strings are taken decrypted: the
    // new dictionary is encrypted as a whole when it is written.
    buf plain;
    if (r.ok && d.crypt.open && !e->in_objstm()) {
        decrypt_value_strings(d.crypt, r.s.substr(static_cast<size_t>(r.from)), e->num(), e->gen(),
                              plain);
        r = {plain.view(), 0, !plain.failed};
    }
    if (r.ok) {
        info_collect(r.s, ssize(r.s), r.from, old.slots);
        old.others = info_collect_other(r.s, ssize(r.s), r.from);
    }
    return old;
}

// Appends " " and an old entry's bytes, defused.
void
add_entry(buf& b, const info_slot& s)
{
    buf_str(b, " ");
    append_defused(b, s.bytes);
}

// Appends " /key " and the value as a PDF string.
void
add_value(buf& b, const char* key, std::string_view value)
{
    buf_fmt(b, " /%s ", key);
    pdf_escape_literal(b, value);
}

// Appends " " and each carried-over entry of another key, defused.
void
add_others(buf& b, const std::vector<std::string>& others)
{
    for (const std::string& o : others) {
        buf_str(b, " ");
        append_defused(b, o);
    }
}

// Appends the Info entry of field f: the given value (a date as normalized),
// else the old entry, else now for a date. False after setting "bad date
// for %s: %s" when a given date is refused.
bool
add_field(buf& b, int f, const char* value, const info_slot& old, const char* now)
{
    bool date = f == FIELD_CREATION_DATE || f == FIELD_MOD_DATE;
    if (value && date) {
        char norm[32];
        if (normalize_write_date(value, norm) != 0) {
            set_error("bad date for %s: %s", INFO_KEYS[f], value);
            return false;
        }
        add_value(b, INFO_KEYS[f], norm);
    } else if (value) {
        add_value(b, INFO_KEYS[f], value);
    } else if (old.present) {
        add_entry(b, old);
    } else if (date) {
        add_value(b, INFO_KEYS[f], now);
    }
    return true;
}

// The Info dictionary from values indexed by field_index, with now for a
// missing date, then every other old entry. nullopt for a refused date (the
// error set); empty text when memory ran out.
std::optional<buf>
build_info_text(const doc& d, const char* const values[META_FIELDS], const char* now)
{
    old_info old = collect_old_info(d);
    buf b;
    buf_str(b, "<<");
    for (int f = 0; f < META_FIELDS; f++) {
        if (!add_field(b, f, values[f], old.slots.slot[f], now)) {
            return std::nullopt;
        }
    }
    add_others(b, old.others);
    buf_str(b, ">>");
    if (b.failed) {
        b.clear();
    }
    return b;
}

} // namespace

void
append_hex_string(buf& b, std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    char chunk[256];
    size_t n = 0;
    chunk[n++] = '<';
    for (char c : bytes) {
        if (n + 2 > sizeof chunk) {
            buf_bytes(b, chunk, n);
            n = 0;
        }
        auto u = static_cast<unsigned char>(c);
        chunk[n++] = HEX[u >> 4];
        chunk[n++] = HEX[u & 15];
    }
    if (n + 1 > sizeof chunk) {
        buf_bytes(b, chunk, n);
        n = 0;
    }
    chunk[n++] = '>';
    buf_bytes(b, chunk, n);
}

const objent*
find_info_obj(const doc& d)
{
    // The Info the report shows: without any trailer, the first dictionary
    // that looks like one.
    const objent* e = d.info_num >= 0   ? find_obj(d, d.info_num)
                      : d.trailer_found ? nullptr
                                        : find_report_info(d);
    if (!e || e->num() == d.root_num || obj_type(d, *e) != 0) {
        return nullptr;
    }
    return e;
}

const objent*
find_info_dict(const doc& d)
{
    const objent* e = find_info_obj(d);
    if (!e || e->has_stream()) {
        return nullptr;
    }
    std::string_view s = e->in_objstm()
                             ? std::string_view(e->body(), static_cast<size_t>(e->body_len()))
                             : d.bytes();
    int64_t p = e->in_objstm() ? skip_ws(s, 0) : e->dict_pos();
    bool dict = p >= 0 && p + 1 < ssize(s) && byte_at(s, p) == '<' && byte_at(s, p + 1) == '<';
    return dict ? e : nullptr;
}

namespace {

// True for a bare word that a scan of the file reads as structure: "obj",
// "endobj", "stream", "endstream", "xref", "startxref" or "trailer".
bool
is_structure_token(std::string_view word)
{
    static constexpr std::string_view TOKENS[] = {"obj",  "endobj",    "stream", "endstream",
                                                  "xref", "startxref", "trailer"};
    for (std::string_view t : TOKENS) {
        if (word == t) {
            return true;
        }
    }
    return false;
}

// True when the hexadecimal string from its '<' at i to its '>' at gt holds
// a byte that is neither a hex digit nor white space.
bool
hex_has_stray_bytes(std::string_view text, int64_t i, int64_t gt)
{
    for (int64_t k = i + 1; k < gt; k++) {
        if (hex_value(byte_at(text, k)) < 0 && !is_pdf_ws(byte_at(text, k))) {
            return true;
        }
    }
    return false;
}

} // namespace

void
append_defused(buf& b, std::string_view text)
{
    int64_t n = ssize(text);
    int64_t run = 0; // start of the bytes not yet appended
    auto flush = [&](int64_t to) {
        buf_bytes(b, text.data() + run, static_cast<size_t>(to - run));
    };
    for (int64_t i = 0; i < n;) {
        unsigned char c = byte_at(text, i);
        if (c == '(' || c == '%') {
            flush(i);
            i = append_defused_piece(b, text, i);
            run = i;
        } else if (c == '<' && (i + 1 >= n || byte_at(text, i + 1) != '<')) {
            // A hexadecimal string, copied unless stray bytes in it could
            // read as words: a comment or '(' inside is part of it.
            const void* gt = std::memchr(text.data() + i, '>', static_cast<size_t>(n - i));
            int64_t close = gt ? static_cast<const char*>(gt) - text.data() : n;
            if (hex_has_stray_bytes(text, i, close)) {
                flush(i);
                append_hex_string(b, parse_hex_string(text, n, i).value_or(""));
                run = close < n ? close + 1 : n;
            }
            i = close < n ? close + 1 : n;
        } else if (c == '/' || is_pdf_regular(c)) {
            // A name is copied whole; a bare structure word, which no value
            // holds, becomes null.
            int64_t j = i + 1;
            while (j < n && is_pdf_regular(byte_at(text, j))) {
                j++;
            }
            std::string_view word = text.substr(static_cast<size_t>(i), static_cast<size_t>(j - i));
            if (c != '/' && is_structure_token(word)) {
                flush(i);
                buf_str(b, "null");
                run = j;
            }
            i = j;
        } else {
            i += c == '<' ? 2 : 1;
        }
    }
    flush(n);
}

void
pdf_escape_literal(buf& b, std::string_view text)
{
    if (size_t z = text.find('\0'); z != std::string_view::npos) {
        text = text.substr(0, z);
    }
    bool high = false;
    for (char c : text) {
        high = high || static_cast<unsigned char>(c) >= 0x80;
    }
    if (high) {
        // Info strings are PDFDocEncoding or UTF-16BE: UTF-8 text goes as
        // the latter so that readers show the characters.
        std::vector<uint32_t> cps;
        if (utf8_code_points(text, cps)) {
            append_utf16_hex(b, cps);
            return;
        }
    }
    if (holds_structure_word(text)) {
        append_hex_string(b, text);
        return;
    }
    buf_str(b, "(");
    size_t run = 0;
    for (size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        bool paren = c == '(' || c == ')' || c == '\\';
        bool ctl = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        if (!paren && !ctl) {
            continue;
        }
        buf_bytes(b, text.data() + run, i - run);
        run = i + 1;
        if (paren) {
            char esc[2] = {'\\', static_cast<char>(c)};
            buf_bytes(b, esc, 2);
        } else {
            buf_fmt(b, "\\%03o", c);
        }
    }
    buf_bytes(b, text.data() + run, text.size() - run);
    buf_str(b, ")");
}

int64_t
find_value_end(std::string_view s, int64_t p, int64_t end)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    if (p < 0 || p >= end) {
        return -1;
    }
    s = s.substr(0, static_cast<size_t>(end));
    unsigned char c = byte_at(s, p);
    if (c == '(' || c == '<' || c == '[') {
        return skip_value(s, p);
    }
    if (c == '/') {
        int64_t q = skip_name(s, p);
        return q > p + 1 ? q : -1;
    }
    // Numbers and words end as the Info dictionary's rules say: a number
    // over digits and '.', a word over letters, so that a sign or a stray
    // byte ends the value at once.
    if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        int64_t q = p + 1;
        int64_t digits = is_digit(c) ? 1 : 0;
        while (q < end && (is_digit(byte_at(s, q)) || byte_at(s, q) == '.')) {
            digits += is_digit(byte_at(s, q)) ? 1 : 0;
            q++;
        }
        if (digits == 0) {
            return -1;
        }
        pdf_ref ref = read_ref(s, p);
        return ref.num >= 0 ? ref.end : q;
    }
    if (is_letter(c)) {
        int64_t q = p + 1;
        while (q < end && is_letter(byte_at(s, q))) {
            q++;
        }
        return q;
    }
    return -1;
}

void
info_collect(std::string_view s, int64_t end, int64_t start, info_slots& slots)
{
    if (end > ssize(s)) {
        end = ssize(s);
    }
    for (int i = 0; i < META_FIELDS; i++) {
        info_slot& slot = slots.slot[i];
        slot = {};
        int64_t k = info_find_key(s, start, end, INFO_KEYS[i]);
        if (k < 0) {
            continue;
        }
        int64_t p = skip_name(s.substr(0, static_cast<size_t>(end)), k);
        while (p < end && is_pdf_ws(byte_at(s, p))) {
            p++;
        }
        int64_t v = find_value_end(s, p, end);
        if (v < 0) {
            continue;
        }
        slot.bytes.assign(s.data() + k, static_cast<size_t>(v - k));
        slot.present = true;
    }
}

std::vector<std::string>
info_collect_other(std::string_view s, int64_t end, int64_t start)
{
    std::vector<std::string> out;
    if (end > ssize(s)) {
        end = ssize(s);
    }
    s = s.substr(0, static_cast<size_t>(end));
    int64_t i = skip_ws_comments(s, start < 0 ? 0 : start);
    if (i + 1 >= end || byte_at(s, i) != '<' || byte_at(s, i + 1) != '<') {
        return out;
    }
    std::string scratch;
    for (i += 2;;) {
        i = skip_ws_comments(s, i);
        if (i >= end || (byte_at(s, i) == '>' && i + 1 < end && byte_at(s, i + 1) == '>')) {
            break;
        }
        if (byte_at(s, i) != '/') {
            // Not a key where one belongs: step over the stray value.
            int64_t v = find_value_end(s, i, end);
            i = v > i ? v : i + 1;
            continue;
        }
        int64_t key_end = skip_name(s, i);
        int64_t v = skip_ws_comments(s, key_end);
        int64_t v_end = find_value_end(s, v, end);
        if (v_end < 0) {
            break;
        }
        if (!is_known_key(read_name(s, i, scratch))) {
            out.emplace_back(s.data() + i, static_cast<size_t>(v_end - i));
        }
        i = v_end;
    }
    return out;
}

buf
build_info_dict(const doc& d, const char* title, const char* author, const char* subject,
                const char* keywords)
{
    char now[32];
    today_pdf_date(now);
    const char* values[META_FIELDS] = {};
    values[FIELD_TITLE] = title;
    values[FIELD_AUTHOR] = author;
    values[FIELD_SUBJECT] = subject;
    values[FIELD_KEYWORDS] = keywords;
    values[FIELD_MOD_DATE] = now;
    std::optional<buf> b = build_info_text(d, values, now);
    return b ? std::move(*b) : buf{};
}

std::optional<buf>
build_info_full(const doc& d, const char* const values[META_FIELDS])
{
    char now[32];
    today_pdf_date(now);
    return build_info_text(d, values, now);
}
