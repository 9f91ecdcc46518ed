// The strict reader of flat JSON objects of strings that the writers take.
#include "write/write.h"

namespace {

// The first byte at or after p that is not JSON white space (space, HT, LF,
// CR); any other byte below 0x21 where white space may stand is a fault.
const char*
skip_json_ws(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
        p++;
    }
    return p;
}

// The value of the four hexadecimal digits at p, which must all lie before
// end; -1 when there are fewer or one is no hexadecimal digit.
int32_t
read_hex4(const char* p, const char* end)
{
    if (end - p < 4) {
        return -1;
    }
    int32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int d = hex_value(static_cast<unsigned char>(p[i]));
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// Decodes the \u escape whose 'u' is at p (the string ends at end) into out
// as UTF-8 and moves p onto its last digit. A high surrogate followed by an
// escaped low one gives their character together; a surrogate without its
// partner gives U+FFFD. False for \u0000 and when four hexadecimal digits
// do not follow.
bool
read_u_escape(const char*& p, const char* end, std::string& out)
{
    int32_t cp = read_hex4(p + 1, end);
    if (cp <= 0) {
        return false;
    }
    p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        int32_t low = end - p > 2 && p[1] == '\\' && p[2] == 'u' ? read_hex4(p + 3, end) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        } else {
            cp = 0xFFFD;
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0xFFFD;
    }
    append_utf8(out, static_cast<uint32_t>(cp));
    return true;
}

// Reads the string whose opening quote is just before p into out, and
// returns the position after its closing quote; nullptr when the text ends
// first or a \u escape is refused (read_u_escape). \u, \b and \f have their
// JSON meaning; in a value so have \n, \t and \r, while in a key they give
// the letter. A backslash before any other byte stands for that byte.
const char*
read_json_string(const char* p, bool value, std::string& out)
{
    const char* q = p;
    while (*q != '"') {
        if (*q == 0) {
            return nullptr;
        }
        if (*q == '\\') {
            q++;
            if (*q == 0) {
                return nullptr;
            }
        }
        q++;
    }
    out.clear();
    out.reserve(static_cast<size_t>(q - p));
    for (; p < q; p++) {
        if (*p != '\\') {
            out.push_back(*p);
            continue;
        }
        char e = *++p;
        if (e == 'u') {
            if (!read_u_escape(p, q, out)) {
                return nullptr;
            }
            continue;
        }
        if (e == 'b') {
            e = '\b';
        } else if (e == 'f') {
            e = '\f';
        } else if (value && e == 'n') {
            e = '\n';
        } else if (value && e == 't') {
            e = '\t';
        } else if (value && e == 'r') {
            e = '\r';
        }
        out.push_back(e);
    }
    return q + 1;
}

// 1 when text holds a whole flat object of strings, 0 at the first fault;
// obj keeps the pairs read before it.
int
parse_object(const char* text, jsonobj& obj)
{
    const char* p = skip_json_ws(text);
    if (*p != '{') {
        return 0;
    }
    p = skip_json_ws(p + 1);
    if (*p == '}') {
        return 1;
    }
    while (*p == '"') {
        std::string key;
        std::string value;
        p = read_json_string(p + 1, false, key);
        if (!p) {
            return 0;
        }
        p = skip_json_ws(p);
        if (*p != ':') {
            return 0;
        }
        p = skip_json_ws(p + 1);
        if (*p != '"') {
            return 0;
        }
        p = read_json_string(p + 1, true, value);
        if (!p) {
            return 0;
        }
        obj.keys.push_back(std::move(key));
        obj.values.push_back(std::move(value));
        p = skip_json_ws(p);
        if (*p == '}') {
            return 1;
        }
        if (*p != ',') {
            return 0;
        }
        p = skip_json_ws(p + 1);
    }
    return 0;
}

} // namespace

int
json_parse_flat(const char* text, jsonobj& obj)
{
    jsonobj_free(obj);
    if (!text) {
        return 0;
    }
    try {
        return parse_object(text, obj);
    } catch (const std::bad_alloc&) {
        // Keep only whole pairs.
        obj.keys.resize(obj.values.size());
        return 0;
    }
}

void
jsonobj_free(jsonobj& obj)
{
    obj.keys.clear();
    obj.keys.shrink_to_fit();
    obj.values.clear();
    obj.values.shrink_to_fit();
}
