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

// Reads the string whose opening quote is just before p into out, and
// returns the position after its closing quote; nullptr when the text ends
// first. In a value \n, \t and \r are control bytes; otherwise, and always
// in a key, a backslash stands for the byte after it. Fewer escapes than JSON
// has (no \u): the texts callers pass keep the meaning they have always had.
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
        if (value && e == 'n') {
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
