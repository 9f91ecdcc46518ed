// Flate decoder: zlib-wrapped DEFLATE data into one caller-owned block.
#pragma once

#include <cstdint>

// Decodes the zlib stream src[0, src_len) into out[0, out_cap). Returns 0
// with *out_count set to the number of bytes decoded (damaged data end the
// output early but still count as success), or -1 with *out_count 0 when the
// header is refused, the input ends inside a block, or the output is too
// small.
[[nodiscard]] int inflate_decompress(const unsigned char* src, uint64_t src_len,
                                     unsigned char* out, uint64_t out_cap, uint64_t* out_count);
