// PDF syntax scanning: stateless searches and readers over raw bytes. Every
// function takes the bytes as a string_view whose size is the end of the
// range; positions are offsets into it, -1 meaning none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// NUL, TAB, LF, FF, CR and SPACE. VT is not PDF whitespace.
constexpr bool
is_pdf_ws(unsigned char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

constexpr bool
is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// ASCII letters and digits, no locale.
constexpr bool
is_alnum(unsigned char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII letters, no locale.
constexpr bool
is_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The PDF delimiter bytes.
constexpr bool
is_pdf_delim(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Bytes that may continue a PDF name, number or keyword: neither white space
// nor a delimiter.
constexpr bool
is_pdf_regular(unsigned char c)
{
    return !is_pdf_ws(c) && !is_pdf_delim(c);
}

// Bytes that continue a key: letters, digits, '+', '-', '_'.
constexpr bool
is_name_char(unsigned char c)
{
    return is_alnum(c) || c == '+' || c == '-' || c == '_';
}

// Value of a hexadecimal digit, or -1.
constexpr int
hex_value(unsigned char c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The size of s as a position.
inline int64_t
ssize(std::string_view s)
{
    return static_cast<int64_t>(s.size());
}

// The byte at i, which must lie inside s. Builds with FOLVEX_CHECKED_BYTES
// (the sanitizer and fuzz builds) trap on a position outside it.
inline unsigned char
byte_at(std::string_view s, int64_t i)
{
#ifdef FOLVEX_CHECKED_BYTES
    if (i < 0 || i >= ssize(s)) {
        __builtin_trap();
    }
#endif
    return static_cast<unsigned char>(s[static_cast<size_t>(i)]);
}

// A set of byte values, for skipping runs of bytes a scanner ignores.
struct byte_set {
    bool has[256] = {};
};

constexpr byte_set
make_byte_set(std::string_view bytes)
{
    byte_set set;
    for (char c : bytes) {
        set.has[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

// The bytes is_pdf_regular takes, as a table: names and numbers are read a
// byte at a time.
inline constexpr byte_set REGULAR_BYTES = [] {
    byte_set set;
    for (int c = 0; c < 256; c++) {
        set.has[c] = is_pdf_regular(static_cast<unsigned char>(c));
    }
    return set;
}();

// First position in [p, end) whose byte is in set, or end (p when p >= end).
// [p, end) must lie inside s; FOLVEX_CHECKED_BYTES builds trap otherwise.
inline int64_t
skip_to(std::string_view s, int64_t p, int64_t end, const byte_set& set)
{
#ifdef FOLVEX_CHECKED_BYTES
    if (p < end && (p < 0 || end > ssize(s))) {
        __builtin_trap();
    }
#endif
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    while (p + 4 <= end) {
        if (set.has[b[p]]) {
            return p;
        }
        if (set.has[b[p + 1]]) {
            return p + 1;
        }
        if (set.has[b[p + 2]]) {
            return p + 2;
        }
        if (set.has[b[p + 3]]) {
            return p + 3;
        }
        p += 4;
    }
    while (p < end && !set.has[b[p]]) {
        p++;
    }
    return p;
}

// The most bytes the block scans pass over without telling where in them a
// stop byte lies; they run in vector registers.
constexpr int64_t SCAN_BLOCK = 64;

// The vector width in bytes of the block scans: 32 (AVX2) when the processor
// has it, else 16 (SSE2) on x86-64, 0 (plain code) elsewhere. Tests lower it
// to run every build of the scans.
extern int g_scan_vector_width;

// Up to five bytes a block scan stops at; unused places repeat the first.
struct stop_bytes {
    unsigned char c[5];
};

// Skips bytes from p on that are none of stops: returns the first stop
// itself, or a position fewer than SCAN_BLOCK bytes before it or before end;
// p when p >= end. [p, end) must lie inside s.
[[nodiscard]] int64_t skip_clear_blocks(std::string_view s, int64_t p, int64_t end,
                                        const stop_bytes& stops);

#if defined(__SSE2__)
// Bits of the 16 bytes at q that are one of Cs.
template <unsigned char... Cs>
inline unsigned
any_of_bits_16(const unsigned char* q)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i m = _mm_setzero_si128();
    ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Cs))))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// First position in [p, end) whose byte is one of Cs (at most five), or end
// (p when p >= end). [p, end) must lie inside s; FOLVEX_CHECKED_BYTES builds
// trap otherwise. Runs of other bytes go a block at a time.
template <unsigned char... Cs>
inline int64_t
skip_to_any(std::string_view s, int64_t p, int64_t end)
{
    static_assert(sizeof...(Cs) >= 1 && sizeof...(Cs) <= 5);
#ifdef FOLVEX_CHECKED_BYTES
    if (p < end && (p < 0 || end > ssize(s))) {
        __builtin_trap();
    }
#endif
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
#if defined(__SSE2__)
    // Most stops come within a few dozen bytes: those are found here, without
    // a call; a longer run goes on in the block scan.
    if (g_scan_vector_width > 0) {
        for (int n = 0; n < 4 && end - p >= 16; n++, p += 16) {
            if (unsigned bits = any_of_bits_16<Cs...>(b + p); bits != 0) {
                return p + __builtin_ctz(bits);
            }
        }
    }
#endif
    constexpr unsigned char listed[] = {Cs...};
    constexpr stop_bytes stops = {
        {listed[0], listed[(sizeof...(Cs) > 1 ? 1 : 0)], listed[(sizeof...(Cs) > 2 ? 2 : 0)],
         listed[(sizeof...(Cs) > 3 ? 3 : 0)], listed[(sizeof...(Cs) > 4 ? 4 : 0)]}};
    if (end - p >= 16) {
        p = skip_clear_blocks(s, p, end, stops);
    }
    while (p < end && !((b[p] == Cs) || ...)) {
        p++;
    }
    return p;
}

// Integers saturate here instead of overflowing: no offset, length or count
// of a real file comes near it.
constexpr int64_t INT_SATURATED = INT64_MAX;

// Position of the first occurrence of the bytes pat at or after from, or -1
// (also for a negative from or an empty pat).
[[nodiscard]] inline int64_t find_bytes(std::string_view s, int64_t from, std::string_view pat);
// First position at or after pos (a negative pos counts as 0) whose byte is
// not PDF whitespace, or the size of s when there is none.
[[nodiscard]] int64_t skip_ws(std::string_view s, int64_t pos);
// The last comment skip_ws_comments walked: from its '%' to the CR or LF
// that ends it (the size of the bytes when none does).
struct comment_memo {
    int64_t from = -1;
    int64_t end = -1;
};
// First position at or after pos (a negative pos counts as 0) that is neither
// PDF whitespace nor inside a comment ('%' to the next CR or LF), or the size
// of s when there is none. A memo kept across calls over the same bytes from
// increasing positions walks each comment line once.
[[nodiscard]] int64_t skip_ws_comments(std::string_view s, int64_t pos,
                                       comment_memo* memo = nullptr);
// After the '(' of a literal string, at pos: the position just past the ')'
// that closes it (nesting counted, a backslash hiding the next byte), or -1
// when it does not close before end.
[[nodiscard]] int64_t skip_literal(std::string_view s, int64_t pos, int64_t end);
// Which bytes may stand next to a keyword: any but a letter or digit, or
// (token) white space and the delimiters other than the '/' that starts a
// name, so that the keyword is a token of its own, as PDF reads tokens,
// and no part of a longer name, number or word ("/X_endobj", "endobj.").
enum class kw_bound { alnum, token };
// Position of the first free-standing kw (no letter or digit on either side,
// or a token of its own) at or after from (negative from counts as 0), or -1.
[[nodiscard]] int64_t find_kw(std::string_view s, int64_t from, std::string_view kw,
                              kw_bound bound = kw_bound::alnum);
// Position of the last free-standing kw that starts before end; -1 when
// there is none or kw is empty.
[[nodiscard]] int64_t rfind_kw(std::string_view s, int64_t end, std::string_view kw);
// True when a free-standing kw starts exactly at pos.
[[nodiscard]] inline bool kw_at(std::string_view s, int64_t pos, std::string_view kw);
// Position of the '/' of the first key /name at or after from that ends a
// name and lies wholly before min(to, size), or -1 (always for a name of
// more than 63 bytes).
[[nodiscard]] inline int64_t find_name(std::string_view s, int64_t from, int64_t to,
                                       std::string_view name);
// Position of the '/' of the first /Type key at the top level of the
// dictionary between from and min(to, size), skipping strings, comments and
// nested dictionaries; -1 when there is none.
[[nodiscard]] int64_t find_name_top(std::string_view s, int64_t from, int64_t to);
// Position of the first '>' of the ">>" that closes the dictionary opening at
// from, searched below to; -1 when it does not close.
[[nodiscard]] int64_t find_dict_close(std::string_view s, int64_t from, int64_t to);
// What find_dict_close's walk from from leaves open at to, when the
// dictionary does not close before it: the dictionaries opened and not
// closed, the depth of the literal string it ends in (0 outside one),
// whether that string's last byte is a backslash that would escape the next,
// and whether it ends in a hexadecimal string or a comment. All zero when
// the dictionary closes.
struct dict_tail {
    int64_t dicts = 0;
    int64_t parens = 0;
    bool escaped = false;
    bool hex = false;
    bool comment = false;
};
[[nodiscard]] dict_tail dict_open_at(std::string_view s, int64_t from, int64_t to);
// Position of the "stream" keyword after the dictionary opening at from and
// PDF whitespace; -1 when the dictionary does not close or no keyword follows.
[[nodiscard]] int64_t dict_stream_kw(std::string_view s, int64_t from);

// Just past an object header "N G obj" that starts at pos (the first digit of
// N) and the PDF whitespace and comments after it; -1 when pos is negative or
// no "obj" follows the two runs of digits (either may be missing). PDF
// whitespace and VT separate the parts, as the object scan accepts VT there.
[[nodiscard]] int64_t skip_obj_header(std::string_view s, int64_t pos);

// Whether the dictionary at from, up to to, names the Flate filter, by its
// name or its abbreviation /Fl.
[[nodiscard]] bool names_flate(std::string_view s, int64_t from, int64_t to);

// The integer after PDF whitespace and an optional '-', moving pos past its
// digits (saturating); -1 with pos unchanged when no digit is there or pos
// lies outside the bytes.
[[nodiscard]] int64_t parse_int_at(std::string_view s, int64_t& pos);
// Like parse_int_at, also taking '+'; -1 on failure, when pos moves past the
// byte that is no digit (onto it when it is 'R') or to the end of the bytes.
// A pos outside the bytes stays.
[[nodiscard]] int64_t read_int_adv(std::string_view s, int64_t& pos);
// N of a reference "N G R" or "N R" at pos when N > 0; else -1.
[[nodiscard]] int64_t parse_ref_at(std::string_view s, int64_t pos);
// Where the value of the first key /name at or after from begins; -1 when
// the key is absent.
[[nodiscard]] int64_t value_start_after(std::string_view s, int64_t from, std::string_view name);
// The decoded name that is the value of the first /Type (/Subtype) at or
// after from; nullopt when absent or not a name.
[[nodiscard]] std::optional<std::string> dict_type_name(std::string_view s, int64_t from);
[[nodiscard]] std::optional<std::string> dict_subtype_name(std::string_view s, int64_t from);
// The name starting at pos (just after its '/'), with #xx escapes decoded:
// it runs to PDF white space, a delimiter, or a '#' without two hexadecimal
// digits after it; "" when none of its bytes is there.
[[nodiscard]] std::string decode_pdf_name(std::string_view s, int64_t pos);

// The value lexer

// How a reference is written. The strict form is the file format's: N, PDF
// white space, G, PDF white space, R, and then the end or a byte that is not
// regular. The loose form, the reports' rule, also takes PDF white space
// before N, "N R" without a generation, no white space before the R, and
// any byte after it but a letter or digit.
enum class ref_form { strict, loose };
// A reference read: num and gen, end just past its R. num is -1 when no
// reference starts there; the strict form reads "0 G R" as one with num 0,
// which names no object.
struct pdf_ref {
    int64_t num = -1;
    int64_t gen = -1;
    int64_t end = -1;
};
// The reference at p (its first digit, or with the loose form white space
// before it), numbers saturating.
[[nodiscard]] pdf_ref read_ref(std::string_view s, int64_t p, ref_form form = ref_form::strict);
// Just past the name whose '/' is at p: a name runs to the next white-space
// or delimiter byte.
[[nodiscard]] int64_t skip_name(std::string_view s, int64_t p);
// True when the name whose '/' is at p reads as name, as decode_pdf_name
// reads it (#xx escapes decoded): /Meta#64ata is /Metadata, /Page.x is not
// /Page.
[[nodiscard]] bool name_is(std::string_view s, int64_t p, std::string_view name);
// The text of the name whose '/' is at p, as decode_pdf_name reads it: a view
// of s when the name has no '#', else of scratch, which holds it decoded.
[[nodiscard]] std::string_view read_name(std::string_view s, int64_t p, std::string& scratch);
// Just past the value whose first byte is at p: a literal string (nesting
// and escapes counted), a hexadecimal string, a name, a dictionary or array
// (nesting counted by one depth for both, strings and comments inside
// stepped over, a stray ')' or '>' passed), a strict reference (num 0 too), or a number
// or keyword (a run of regular bytes). -1 when p lies outside s or holds no
// value (white space, a comment, a closing delimiter), or when a string or
// container does not close before the end of s.
[[nodiscard]] int64_t skip_value(std::string_view s, int64_t p);
// Appends to out the bytes of the literal string whose '(' is at pos, with
// its escapes undone; with eol_as_lf an unescaped CR or CR LF reads as LF.
// Returns just past the ')' that closes it, or -1 when it does not close
// (out then holds the bytes up to the end of s).
[[nodiscard]] int64_t decode_literal(std::string_view s, int64_t pos, std::string& out,
                                     bool eol_as_lf);
// Appends to out the bytes of the hexadecimal string whose '<' is at pos
// (an odd last digit reads as followed by 0); stray tells whether a byte
// that is neither a digit nor PDF white space was passed over. Returns just
// past the '>', or -1 when none closes it (out then holds the digits up to
// the end of s).
[[nodiscard]] int64_t decode_hex(std::string_view s, int64_t pos, std::string& out, bool& stray);

// The number of the strict reference whose R is at r, read back to its
// start within s[from, r) (the byte before it no regular byte) and read
// again forward; -1 when none, or one to object 0, ends there.
[[nodiscard]] inline int64_t ref_ending_at(std::string_view s, int64_t from, int64_t r);
// Just past what a walk for references passes over at i, which holds '(',
// '%' or '<': a literal string (to the end of s when it does not close), a
// comment to its line end, a hexadecimal string (to the end of s when no '>'
// closes it), or the "<<" of a dictionary.
[[nodiscard]] int64_t skip_text(std::string_view s, int64_t i);
// Appends the numbers of the strict references to objects above 0 in
// s[from, size) that stand outside strings, hexadecimal strings and
// comments: the references of a value, whatever its keys.
void collect_refs(std::string_view s, int64_t from, std::vector<int64_t>& out);

// Text encodings

// Appends the UTF-8 form of a code point up to U+10FFFF.
void append_utf8(std::string& out, uint32_t cp);
// Reported text of a PDF text string's bytes, always well-formed UTF-8 and
// ending at its first NUL: UTF-16BE (FE FF) is converted; after a UTF-8 mark
// (EF BB BF) the rest is UTF-8, a stray byte becoming U+FFFD; unmarked bytes
// stay when they are UTF-8 as a whole, else are read as PDFDocEncoding.
[[nodiscard]] std::string decode_text_string(std::string_view bytes);

// Rank of each byte by how rarely PDF files hold it: the common letters by a
// fixed ranking, every other byte rarest.
struct byte_ranks {
    unsigned char rank[256];
};

constexpr byte_ranks
make_byte_ranks()
{
    constexpr std::string_view COMMON = "/ etaoinsrhldcumfpgwybvkxjqz";
    byte_ranks r{};
    for (unsigned char& x : r.rank) {
        x = static_cast<unsigned char>(COMMON.size());
    }
    for (size_t i = 0; i < COMMON.size(); i++) {
        r.rank[static_cast<unsigned char>(COMMON[i])] = static_cast<unsigned char>(i);
    }
    return r;
}

inline constexpr byte_ranks BYTE_RANKS = make_byte_ranks();

// Index in pat (not empty) of the byte least likely to occur in PDF files:
// the first of the rarest, the last byte when all are '/'. Worked out at
// compile time for a literal.
constexpr int64_t
rare_index(std::string_view pat)
{
    size_t best = pat.size() - 1;
    unsigned best_rank = 0;
    for (size_t i = 0; i < pat.size(); i++) {
        unsigned r = BYTE_RANKS.rank[static_cast<unsigned char>(pat[i])];
        if (r > best_rank) {
            best = i;
            best_rank = r;
        }
    }
    return static_cast<int64_t>(best);
}

// find_bytes with the index of pat's rarest byte given: -1 also when k is
// not an index of pat.
[[nodiscard]] int64_t find_bytes_at_rare(std::string_view s, int64_t from, std::string_view pat,
                                         int64_t k);

inline int64_t
find_bytes(std::string_view s, int64_t from, std::string_view pat)
{
    return pat.empty() ? -1 : find_bytes_at_rare(s, from, pat, rare_index(pat));
}

// Keywords are a few bytes long: a loop beats a call to memcmp.
inline bool
kw_at(std::string_view s, int64_t pos, std::string_view kw)
{
    int64_t n = ssize(kw);
    int64_t len = ssize(s);
    if (pos < 0 || pos > len - n) {
        return false;
    }
    for (int64_t i = 0; i < n; i++) {
        if (s[static_cast<size_t>(pos + i)] != kw[static_cast<size_t>(i)]) {
            return false;
        }
    }
    return (pos == 0 || !is_alnum(byte_at(s, pos - 1))) &&
           (pos + n == len || !is_alnum(byte_at(s, pos + n)));
}

// Searched as the name's bytes after a '/': inlined with a literal name,
// the rarest byte is picked at compile time.
inline int64_t
find_name(std::string_view s, int64_t from, int64_t to, std::string_view name)
{
    int64_t end = to < ssize(s) ? to : ssize(s);
    if (from < 0) {
        from = 0;
    }
    if (end <= from || name.size() > 63) {
        return -1;
    }
    std::string_view range = s.substr(0, static_cast<size_t>(end));
    auto nlen = static_cast<int64_t>(name.size());
    if (nlen == 0) {
        for (int64_t i = from;; i++) {
            i = find_bytes(range, i, "/");
            if (i < 0) {
                return -1;
            }
            if (i + 1 == end || !is_name_char(byte_at(s, i + 1))) {
                return i;
            }
        }
    }
    for (int64_t i = from + 1;; i++) {
        i = find_bytes(range, i, name);
        if (i < 0) {
            return -1;
        }
        if (byte_at(s, i - 1) == '/' && (i + nlen == end || !is_name_char(byte_at(s, i + nlen)))) {
            return i - 1;
        }
    }
}

// Dates (date_read.cpp)

// A date as PDF ("D:YYYYMMDDHHmmSSOHH'mm'") and XMP ("YYYY-MM-DDThh:mm:ss.sTZD",
// ISO 8601) write it: the fields given, with the defaults of the missing
// ones (month and day 1, the time 0), how many were given, and the zone.
struct date_value {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int32_t nanos = 0;    // the fraction of a second (XMP only)
    int fraction = 0;     // its digits as written, 0 without one
    int precision = 1;    // fields given: 1 year, 2 month, ... 6 second
    bool zoned = false;   // a zone was given; a date without one is in an unknown zone
    int zone_minutes = 0; // east of UTC
};

// The forms a date reader takes: either (told apart by the text), or the
// one form a place holds, where a date in the other form is no date there
// (an Info entry holds PDF dates, an XMP Date property XMP dates).
enum class date_form : uint8_t { either, pdf, xmp };
// Reads a PDF date (with or without "D:") or an XMP date, as form allows.
// nullopt for another form, a field out of range or bytes after the date; a
// PDF date's zone may lack its apostrophes and minutes, as writers leave
// them out.
[[nodiscard]] std::optional<date_value> read_date(std::string_view text,
                                                  date_form form = date_form::either);
// True when a and b name the same time: the same instant when both have a
// zone, the same fields when neither has; never when only one has a zone.
[[nodiscard]] bool same_date(const date_value& a, const date_value& b);
// The date as a PDF date: "D:" and all 14 digits, then "Z", "+HH'mm'" or
// nothing for no zone (the fraction has no PDF form).
[[nodiscard]] std::string pdf_date_text(const date_value& d);
// The date as an XMP date to its precision (the time with its minutes at
// least), then "Z", "+hh:mm" or nothing for no zone.
[[nodiscard]] std::string xmp_date_text(const date_value& d);

// Inline: the reference walks call it for every R they meet.
inline int64_t
ref_ending_at(std::string_view s, int64_t from, int64_t r)
{
    int64_t n = ssize(s);
    if (r < from || r >= n || byte_at(s, r) != 'R' ||
        (r + 1 < n && REGULAR_BYTES.has[byte_at(s, r + 1)])) {
        return -1;
    }
    // Back over white space, G, white space and N to where the reference
    // would start: read_ref from there reads these runs forward, so the
    // number is N's digits, saturating as parse_int_at reads them.
    int64_t p = r;
    auto run = [&](bool digits) {
        int64_t start = p;
        while (p > from && (digits ? is_digit(byte_at(s, p - 1)) : is_pdf_ws(byte_at(s, p - 1)))) {
            p--;
        }
        return p < start;
    };
    if (!run(false) || !run(true) || !run(false)) {
        return -1;
    }
    int64_t num_end = p;
    if (!run(true) || (p > from && REGULAR_BYTES.has[byte_at(s, p - 1)])) {
        return -1;
    }
    int64_t num = 0;
    for (int64_t q = p; q < num_end; q++) {
        int d = byte_at(s, q) - '0';
        num = num > (INT_SATURATED - d) / 10 ? INT_SATURATED : num * 10 + d;
    }
    return num > 0 ? num : -1;
}
