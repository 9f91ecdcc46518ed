// Flate decoder: zlib-wrapped DEFLATE data into one caller-owned block.
#pragma once

#include <cstdint>

// Decodes the zlib stream src[0, src_len) into out[0, out_cap). Returns 0
// with *out_count set to the number of bytes decoded (damaged data end the
// output early but still count as success), or -1 with *out_count 0 when the
// header is refused, the input ends inside a block, or the output is too
// small.
[[nodiscard]] int inflate_decompress(const unsigned char* src, uint64_t src_len, unsigned char* out,
                                     uint64_t out_cap, uint64_t* out_count);

// The same; on failure *out_full (when not null) tells whether the output was
// too small, the one failure a larger block can cure.
[[nodiscard]] int inflate_decompress_ex(const unsigned char* src, uint64_t src_len,
                                        unsigned char* out, uint64_t out_cap, uint64_t* out_count,
                                        bool* out_full);

// Largest output block the decoder accepts (1 GiB).
constexpr uint64_t INFLATE_MAX_OUT = uint64_t{1} << 30;

// Most bytes n bytes of DEFLATE data can decode to: a 258-byte match per two
// bits, plus slack for the end of the stream.
constexpr uint64_t
inflate_max_output(uint64_t n)
{
    return n > (UINT64_MAX - 4096) / 1032 ? UINT64_MAX : 1032 * n + 4096;
}
