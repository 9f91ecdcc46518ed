// The byte class of the object header scan that the stream extents use too,
// for the space between a stream's data and its "endstream".
#pragma once

// Space bytes around the numbers of an object header. Unlike PDF
// whitespace they include VT and leave out NUL.
constexpr bool
is_hdr_space(unsigned char c)
{
    return c == ' ' || c == 9 || c == 10 || c == 11 || c == 12 || c == 13;
}
