// Arbitrary /Encrypt dictionaries and data through the security handler.
// The input is a 2-byte dictionary length (low byte first), the
// dictionary, a 1-byte /ID length, the /ID bytes, then the data; every
// indirect value resolves to the data. Checks that a failed open leaves the
// handler closed, that key lengths stay in range, that decryption writes
// no more than it read, in a separate block or in place alike, and that
// RC4 undoes itself.
#include "fuzz_common.h"
#include "load/encrypt.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace {

bool
resolve_to_data(void* ctx, int64_t num, int64_t /*gen*/, std::string_view* out)
{
    *out = *static_cast<std::string_view*>(ctx);
    return num % 2 == 1;
}

// Decrypts data as a string and as each kind of stream into a heap block of
// exactly its size, then in place, and checks the two agree.
void
check_decrypt(const crypt_handler& h, std::string_view data)
{
    size_t n = data.size();
    std::unique_ptr<unsigned char[]> out(new unsigned char[n + 1]);
    std::unique_ptr<unsigned char[]> same(new unsigned char[n + 1]);
    for (int kind = -1; kind < 4; kind++) {
        std::memcpy(same.get(), data.data(), n);
        std::string_view in_place(reinterpret_cast<const char*>(same.get()), n);
        int64_t a = 0;
        int64_t b = 0;
        if (kind < 0) {
            a = crypt_decrypt_string(h, 7, 0, data, out.get());
            b = crypt_decrypt_string(h, 7, 0, in_place, same.get());
        } else {
            auto k = static_cast<stream_kind>(kind);
            a = crypt_decrypt_stream(h, 7, 0, k, data, out.get());
            b = crypt_decrypt_stream(h, 7, 0, k, in_place, same.get());
        }
        FUZZ_ASSERT(a == b);
        FUZZ_ASSERT(a >= -1 && a <= static_cast<int64_t>(n));
        FUZZ_ASSERT(a <= 0 || std::memcmp(out.get(), same.get(), static_cast<size_t>(a)) == 0);
    }
    if (h.strings == crypt_method::rc4 && n > 0) {
        int64_t a = crypt_decrypt_string(h, 3, 1, data, out.get());
        std::string_view once(reinterpret_cast<const char*>(out.get()), n);
        int64_t b = crypt_decrypt_string(h, 3, 1, once, same.get());
        FUZZ_ASSERT(a == static_cast<int64_t>(n) && b == a);
        FUZZ_ASSERT(std::memcmp(same.get(), data.data(), n) == 0);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    size_t dict_len = data[0] | size_t{data[1]} << 8;
    if (dict_len > size - 3) {
        dict_len = size - 3;
    }
    // Heap copies of exactly the parts, so that the sanitizers see any read
    // outside one.
    std::unique_ptr<char[]> dict(new char[dict_len + 1]);
    std::memcpy(dict.get(), data + 2, dict_len);
    size_t at = 2 + dict_len;
    size_t id_len = data[at++];
    if (id_len > size - at) {
        id_len = size - at;
    }
    std::unique_ptr<char[]> id(new char[id_len + 1]);
    std::memcpy(id.get(), data + at, id_len);
    at += id_len;
    size_t rest = size - at;
    std::unique_ptr<char[]> body(new char[rest + 1]);
    std::memcpy(body.get(), data + at, rest);
    std::string_view body_view(body.get(), rest);

    encrypt_resolver res{resolve_to_data, &body_view};
    crypt_handler h;
    bool ok = crypt_open_empty({dict.get(), dict_len}, {id.get(), id_len}, &res, h);
    FUZZ_ASSERT(ok == h.open);
    if (ok) {
        FUZZ_ASSERT(h.key_len == 32 ? h.v == 5 : (h.key_len >= 5 && h.key_len <= 16));
        FUZZ_ASSERT(h.r >= 2 && h.r <= 6);
    } else {
        FUZZ_ASSERT(h.key_len == 0);
    }
    check_decrypt(h, body_view);

    std::string first;
    if (read_first_id({dict.get(), dict_len}, first)) {
        FUZZ_ASSERT(first.size() <= dict_len);
    }
    return 0;
}
