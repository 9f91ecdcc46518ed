// Flate decoder: zlib-wrapped DEFLATE data into one caller-owned block, or
// into a block the caller grows as the data come.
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

// Grows the output block of inflate_decompress_grow when it fills. grow gets
// the block, its room and the room needed (the bytes decoded so far plus the
// next literal, match or stored block). It returns true with *out and
// *out_cap naming a block of at least that room that starts with the same
// bytes (it may have moved), or false to stop the decode for lack of room,
// with *out still naming a block the caller owns.
struct inflate_grower {
    bool (*grow)(void* ctx, unsigned char** out, uint64_t* out_cap, uint64_t need);
    void* ctx;
};

// Decodes as inflate_decompress_ex does into the block *out of *out_cap
// bytes, growing it through grower whenever it fills, so that the data are
// decoded once whatever the first block's size. -1 also when out, out_cap or
// grower.grow is null. *out and *out_cap name the block as it ends up, the
// caller's either way; *out_full tells that a growth was refused.
[[nodiscard]] int inflate_decompress_grow(const unsigned char* src, uint64_t src_len,
                                          unsigned char** out, uint64_t* out_cap,
                                          const inflate_grower& grower, uint64_t* out_count,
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
