// Arbitrary bytes through the Flate decoder with several output sizes.
// Checks the result classes (-1 always with a count of 0, the count within
// the room), that the outcome depends on the room only through the decoded
// size, and, with zlib, that every stream zlib decodes to its end decodes
// to the same bytes here.
#include "fuzz_common.h"
#include "inflate/inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#ifdef FOLVEX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

struct outcome {
    int result;
    uint64_t count;
    std::vector<unsigned char> data;
};

// Decodes into a heap block of exactly cap bytes, so that the sanitizers
// see any write past the room, and checks the result classes.
outcome
decode(const uint8_t* data, size_t size, uint64_t cap)
{
    std::unique_ptr<unsigned char[]> out(new unsigned char[cap]);
    uint64_t count = 0x5a5a5a5a;
    int r = inflate_decompress(data, size, out.get(), cap, &count);
    FUZZ_ASSERT(r == 0 || r == -1);
    FUZZ_ASSERT(count <= cap);
    FUZZ_ASSERT(r == 0 || count == 0);
    outcome o{r, count, {}};
    if (r == 0) {
        o.data.assign(out.get(), out.get() + count);
    }
    return o;
}

// Checks that the room cap gives what the room of `full` implies: the same
// bytes when they fit, else -1.
void
check_smaller_room(const uint8_t* data, size_t size, const outcome& full, uint64_t cap)
{
    outcome o = decode(data, size, cap);
    if (full.result == 0 && full.count <= cap) {
        FUZZ_ASSERT(o.result == 0);
        FUZZ_ASSERT(o.data == full.data);
    } else {
        FUZZ_ASSERT(o.result == -1);
    }
}

// Checks that bytes appended to the input change nothing once the decoder
// has stopped with 0: it never decides on bits it has not read.
void
check_longer_input(const uint8_t* data, size_t size, const outcome& full, uint64_t cap)
{
    std::vector<uint8_t> longer(data, data + size);
    for (unsigned i = 0; i < 40; i++) {
        longer.push_back(static_cast<uint8_t>(0xa7 * (i + 1) + size));
    }
    outcome o = decode(longer.data(), longer.size(), cap);
    FUZZ_ASSERT(o.result == 0);
    FUZZ_ASSERT(o.data == full.data);
}

#ifdef FOLVEX_HAVE_ZLIB
struct zlib_outcome {
    int status;
    std::vector<unsigned char> data;
};

// zlib's decoding of in[0, len) as raw DEFLATE data (window_bits -15) or as
// a zlib stream (15), into room for room bytes.
zlib_outcome
zlib_decode(const uint8_t* in, size_t len, uint64_t room, int window_bits)
{
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) {
        std::abort();
    }
    std::vector<unsigned char> out(room);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(room);
    int r = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return {r, out};
}

// Compares with zlib's raw and wrapped decoding of the same input, given
// one byte more room than cap; full is our decoding with cap bytes.
void
check_against_zlib(const uint8_t* data, size_t size, const outcome& full, uint64_t cap)
{
    // zlib takes the same decisions except for patterns that are no code: it
    // may reject one before fifteen bits are in, and with a code-length code
    // of no codes it reads every length as 0 and so may run out of input
    // where a bit-serial reader finds damage. So: where zlib reaches the end
    // we give its bytes; where it finds damage or runs out of input we fail
    // or stop at the same byte; where it runs out of room we fail.
    zlib_outcome raw = zlib_decode(data + 2, size - 2, cap + 1, -15);
    if (raw.data.size() > cap) {
        FUZZ_ASSERT(full.result == -1);
    } else if (raw.status == Z_STREAM_END) {
        FUZZ_ASSERT(full.result == 0);
        FUZZ_ASSERT(full.data == raw.data);
    } else if (raw.status == Z_DATA_ERROR || raw.status == Z_BUF_ERROR) {
        FUZZ_ASSERT(full.result == -1 || full.data == raw.data);
    }

    // zlib also checks the header check value and the Adler-32 trailer:
    // only a stream it accepts is compared.
    zlib_outcome wrapped = zlib_decode(data, size, cap + 1, 15);
    if (wrapped.status == Z_STREAM_END && wrapped.data.size() <= cap) {
        FUZZ_ASSERT(full.result == 0);
        FUZZ_ASSERT(full.data == wrapped.data);
    }
}
#endif

} // namespace

// Runs one input through every check; traps on a failed invariant.
extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The loader's first room, bounded so that each run stays quick.
    uint64_t big = std::clamp<uint64_t>(8 * uint64_t{size} + 64, 4096, uint64_t{1} << 22);
    outcome full = decode(data, size, big);

    // The outcome depends on the room only through the decoded size.
    if (full.result == 0) {
        check_longer_input(data, size, full, big);
        check_smaller_room(data, size, full, full.count);
        if (full.count > 0) {
            check_smaller_room(data, size, full, full.count - 1);
        }
    }
    for (uint64_t cap : {uint64_t{0}, uint64_t{1}, uint64_t{300}}) {
        check_smaller_room(data, size, full, cap);
    }

#ifdef FOLVEX_HAVE_ZLIB
    bool header_ok = size >= 2 && (data[0] & 0x0f) == 8 && (data[1] & 0x20) == 0;
    if (header_ok) {
        check_against_zlib(data, size, full, big);
    } else {
        FUZZ_ASSERT(full.result == -1);
    }
#endif
    return 0;
}
