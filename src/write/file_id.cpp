/*
 * Finds the first /ID string a rewritten file keeps, hashes a new second one, formats the pair for
 * the trailer and draws random bytes. kept_first_id falls back on an empty string where
 * input_first_id finds none, so its result, not the emptiness of out, tells a writer whether to
 * keep first. The one state that lasts between calls is the counter g_knobs.random_fixed, which
 * fill_random advances.
 */
#include "write/file_id.h"

#include "crypt/crypt.h"
#include "frame/test_knobs.h"
#include "load/encrypt.h"
#include "write/write.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

bool
input_first_id(const doc& d, std::string& out)
{
    int64_t at = d.crypt.open ? d.encrypt_trailer : d.id_trailer;
    // The upper bound also keeps substr below from throwing on an offset past the end.
    if (at < 0 || at >= d.len) {
        return false;
    }
    return read_first_id(d.bytes().substr(static_cast<size_t>(at)), out);
}

bool
kept_first_id(const doc& d, std::string& out)
{
    if (input_first_id(d, out)) {
        return true;
    }
    // Up to revision 4 the key was made with the string the file had, none
    // being the empty one.
    out.clear();
    return d.crypt.open && d.crypt.r <= 4;
}

std::string
new_file_id(std::string_view first, int64_t body_size,
            std::initializer_list<std::string_view> texts)
{
    char now[32];
    today_pdf_date(now);
    char size[32];
    int size_len = std::snprintf(size, sizeof size, "%ld", static_cast<long>(body_size));
    md5_state st;
    md5_init(st);
    md5_update(st, first.data(), first.size());
    md5_update(st, now, std::strlen(now));
    md5_update(st, size, static_cast<size_t>(size_len));
    // The length before each text marks where it ends: "ab", "c" hashes as "2 ab1 c", but "a",
    // "bc" as "1 a2 bc".
    for (std::string_view t : texts) {
        char head[32];
        int head_len = std::snprintf(head, sizeof head, "%zu ", t.size());
        md5_update(st, head, static_cast<size_t>(head_len));
        md5_update(st, t.data(), t.size());
    }
    unsigned char digest[MD5_SIZE];
    md5_final(st, digest);
    return {reinterpret_cast<const char*>(digest), sizeof digest};
}

std::string
id_entry(std::string_view first, std::string_view second)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "/ID [<";
    auto hex = [&](std::string_view bytes) {
        for (char c : bytes) {
            // A plain char may be negative, and its shifted value would index before HEX; as
            // unsigned, 0xE9 gives "E9".
            auto u = static_cast<unsigned char>(c);
            out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 15]);
        }
    };
    hex(first);
    out += "><";
    hex(second);
    out += ">]";
    return out;
}

bool
fill_random(unsigned char* out, size_t n)
{
    if (g_knobs.random_fixed != 0) {
        for (size_t at = 0; at < n; at += MD5_SIZE) {
            uint64_t c = g_knobs.random_fixed++;
            unsigned char digest[MD5_SIZE];
            md5(&c, sizeof c, digest);
            // The last digest is cut to fit: n = 20 takes 16 bytes, then 4.
            std::memcpy(out + at, digest, n - at < MD5_SIZE ? n - at : MD5_SIZE);
        }
        return true;
    }
    for (size_t at = 0; at < n;) {
        // getrandom may give fewer bytes than asked, so the loop goes on from at.
        ssize_t got = getrandom(out + at, n - at, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            set_error("no random bytes to be had");
            return false;
        }
        at += static_cast<size_t>(got);
    }
    return true;
}
