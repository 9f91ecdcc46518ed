// Generators of hostile PDF files, shared by the hostile-input tests and the
// bounds benchmark. Every file is built in code; the large ones are written
// to disk in pieces so that no generator holds the whole file twice.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostile {

// Appends bytes to an open file; throws when the write fails.
inline void
put(FILE* f, std::string_view s)
{
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) {
        throw std::runtime_error("write failed");
    }
}

// Writes the bytes gen produces (through its sink) to path.
inline void
write_with(const std::string& path, const std::function<void(FILE*)>& gen)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        throw std::runtime_error("cannot create " + path);
    }
    gen(f);
    if (std::fclose(f) != 0) {
        throw std::runtime_error("close failed on " + path);
    }
}

// Writes head, then unit repeated until the file holds at least total bytes,
// then tail.
inline void
write_repeated(const std::string& path, std::string_view head, std::string_view unit,
               uint64_t total, std::string_view tail = "")
{
    write_with(path, [&](FILE* f) {
        put(f, head);
        std::string chunk;
        while (chunk.size() < (1u << 20)) {
            chunk.append(unit);
        }
        uint64_t written = head.size();
        while (written + chunk.size() <= total) {
            put(f, chunk);
            written += chunk.size();
        }
        while (written < total) {
            put(f, unit);
            written += unit.size();
        }
        put(f, tail);
    });
}

// The end of a file whose cross-reference section starts at pos: an empty
// xref table, a trailer with the entries given, and startxref.
inline std::string
xref_tail(int64_t pos, std::string_view entries)
{
    std::string s = "xref\n0 1\n0000000000 65535 f \ntrailer\n<<";
    s.append(entries);
    return s + ">>\nstartxref\n" + std::to_string(pos) + "\n%%EOF\n";
}

// The same at the current end of an open file.
inline void
put_tail(FILE* f, std::string_view entries)
{
    put(f, xref_tail(static_cast<int64_t>(std::ftell(f)), entries));
}

// Bits written least significant first, as DEFLATE packs them.
class bit_writer {
public:
    void
    bits(uint32_t value, int n)
    {
        for (int i = 0; i < n; i++) {
            set_bit((value >> i) & 1u);
        }
    }
    // A Huffman code of len bits, most significant bit first.
    void
    code(uint32_t value, int len)
    {
        for (int i = len - 1; i >= 0; i--) {
            set_bit((value >> i) & 1u);
        }
    }
    // n zero bits without a loop per bit.
    void
    zeros(uint64_t n)
    {
        nbits_ += n;
        out_.resize((nbits_ + 7) / 8, '\0');
    }
    void
    align()
    {
        nbits_ = (nbits_ + 7) / 8 * 8;
    }
    void
    byte(unsigned char c)
    {
        align();
        out_.push_back(static_cast<char>(c));
        nbits_ += 8;
    }
    [[nodiscard]] std::string
    take()
    {
        align();
        out_.resize(nbits_ / 8);
        return std::move(out_);
    }

private:
    void
    set_bit(uint32_t b)
    {
        if (nbits_ % 8 == 0) {
            out_.push_back('\0');
        }
        if (b) {
            out_[nbits_ / 8] = static_cast<char>(out_[nbits_ / 8] | (1 << (nbits_ % 8)));
        }
        nbits_++;
    }
    std::string out_;
    uint64_t nbits_ = 0;
};

// Writes the header of a dynamic block whose codes are: 2 bits for the
// literal 0 and for the end of block, 1 bit for the length code 285 (258
// bytes) and 1 bit for the single distance code 0 (distance 1).
inline void
put_bomb_codes(bit_writer& w)
{
    w.bits(29, 5);
    w.bits(0, 5);
    w.bits(14, 4);
    // Code-length code lengths in their transmission order 16, 17, 18, 0,
    // 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1: 18 gets 1 bit, 1 and 2
    // get 2 bits (codes 0, 10, 11).
    const int cl_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int len : cl_lengths) {
        w.bits(static_cast<uint32_t>(len), 3);
    }
    w.code(3, 2); // length 2 for literal 0
    w.code(0, 1); // 138 zeros
    w.bits(127, 7);
    w.code(0, 1); // 117 zeros
    w.bits(106, 7);
    w.code(3, 2); // length 2 for end of block
    w.code(0, 1); // 28 zeros
    w.bits(17, 7);
    w.code(2, 2); // length 1 for 285
    w.code(2, 2); // length 1 for distance 0
}

// The Adler-32 checksum of prefix followed by zeros NUL bytes.
inline uint32_t
adler32_of(std::string_view prefix, uint64_t zeros)
{
    uint64_t a = 1;
    uint64_t b = 0;
    for (char c : prefix) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    b = (b + zeros % 65521 * a) % 65521;
    return static_cast<uint32_t>(b << 16 | a);
}

// A zlib stream that decodes to prefix followed by zeros NUL bytes, packed
// as tightly as DEFLATE allows: a stored block with the prefix, then one
// dynamic block whose 258-byte matches take two bits each (1032 bytes per
// input byte). prefix must be under 64 KiB.
inline std::string
deflate_bomb(std::string_view prefix, uint64_t zeros)
{
    bit_writer w;
    w.byte(0x78);
    w.byte(0x01);
    if (!prefix.empty()) {
        w.bits(0, 1); // not the last block
        w.bits(0, 2); // stored
        w.align();
        auto n = static_cast<uint32_t>(prefix.size());
        w.bits(n & 0xffff, 16);
        w.bits(~n & 0xffff, 16);
        for (char c : prefix) {
            w.bits(static_cast<unsigned char>(c), 8);
        }
    }
    w.bits(1, 1); // last block
    w.bits(2, 2); // dynamic Huffman codes
    put_bomb_codes(w);
    uint64_t left = zeros;
    if (left > 0) {
        w.code(2, 2); // literal 0
        left--;
    }
    w.zeros(left / 258 * 2); // each match: code 0 for 285, code 0 for distance 1
    for (uint64_t i = 0; i < left % 258; i++) {
        w.code(2, 2);
    }
    w.code(3, 2); // end of block
    uint32_t adler = adler32_of(prefix, zeros);
    for (int shift = 24; shift >= 0; shift -= 8) {
        w.byte(static_cast<unsigned char>(adler >> shift));
    }
    return w.take();
}

// A file of objects 1..n given by body(i), "i 0 obj\n<body>\nendobj\n" each,
// then an empty xref table and a trailer with the entries given (the loader
// finds objects by their headers).
inline void
write_numbered(const std::string& path, int64_t n, const std::function<std::string(int64_t)>& body,
               std::string_view trailer)
{
    write_with(path, [&](FILE* f) {
        put(f, "%PDF-1.7\n");
        std::string chunk;
        for (int64_t i = 1; i <= n; i++) {
            chunk += std::to_string(i) + " 0 obj\n" + body(i) + "\nendobj\n";
            if (chunk.size() > (1u << 20)) {
                put(f, chunk);
                chunk.clear();
            }
        }
        put(f, chunk);
        put_tail(f, trailer);
    });
}

// A /Pages chain depth nodes deep (objects 2 .. depth+1, each the only kid
// of the one before) ending in one page, and an outline whose items nest
// depth deep through /First (objects depth+3 on), each titled by its level.
inline void
write_deep_chains(const std::string& path, int64_t depth)
{
    int64_t page = depth + 2;
    int64_t outlines = depth + 3;
    write_numbered(
        path, outlines + depth,
        [&](int64_t i) -> std::string {
            if (i == 1) {
                return "<</Type/Catalog/Pages 2 0 R/Outlines " + std::to_string(outlines) +
                       " 0 R>>";
            }
            if (i < page) {
                return "<</Type/Pages/Kids[" + std::to_string(i + 1) + " 0 R]/Count 1>>";
            }
            if (i == page) {
                return "<</Type/Page/Parent " + std::to_string(i - 1) + " 0 R>>";
            }
            if (i == outlines) {
                return "<</Type/Outlines/First " + std::to_string(i + 1) + " 0 R>>";
            }
            std::string item = "<</Title(L" + std::to_string(i - outlines) + ")";
            if (i < outlines + depth) {
                item += "/First " + std::to_string(i + 1) + " 0 R";
            }
            return item + ">>";
        },
        "/Root 1 0 R");
}

// One /Pages node whose /Kids array holds count references to page 3.
inline void
write_wide_kids(const std::string& path, int64_t count)
{
    write_with(path, [&](FILE* f) {
        put(f, "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
               "2 0 obj\n<</Type/Pages/Count " +
                   std::to_string(count) + "/Kids[");
        std::string chunk;
        for (int64_t i = 0; i < count; i++) {
            chunk += "3 0 R ";
            if (chunk.size() > (1u << 20)) {
                put(f, chunk);
                chunk.clear();
            }
        }
        put(f, chunk);
        put(f, "]>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n");
        put_tail(f, "/Root 1 0 R");
    });
}

// A catalog (1), its pages (2) and one page (3), each "N 0 obj\n<<...>>\nendobj\n".
inline constexpr std::string_view ONE_PAGE_OBJECTS =
    "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
    "3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n";

// count object streams of one object each (objects 4 .. count+3), every one
// a string; catalog, pages and page as plain objects.
inline void
write_many_objstms(const std::string& path, int64_t count,
                   const std::function<std::string(std::string_view)>& compress)
{
    write_with(path, [&](FILE* f) {
        put(f, "%PDF-1.7\n");
        put(f, ONE_PAGE_OBJECTS);
        std::string chunk;
        for (int64_t i = 0; i < count; i++) {
            int64_t contained = count + 4 + i;
            std::string head = std::to_string(contained) + " 0 ";
            std::string data = compress(head + "(s" + std::to_string(i) + ")");
            chunk += std::to_string(i + 4) + " 0 obj\n<</Type/ObjStm/N 1/First " +
                     std::to_string(head.size()) + "/Filter/FlateDecode/Length " +
                     std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
            if (chunk.size() > (1u << 20)) {
                put(f, chunk);
                chunk.clear();
            }
        }
        put(f, chunk);
        put_tail(f, "/Root 1 0 R");
    });
}

// The objects of a one-page file whose object stream 4 (holding object 5,
// an Info-like dictionary) and XMP stream 6 each decode to their text and
// then zeros NUL bytes.
struct bomb_objects {
    std::string pages;   // the catalog 1, which names the XMP stream, pages 2 and page 3
    std::string objstm;  // object 4
    std::string xmp;     // object 6
    size_t xmp_data = 0; // the length of object 6's stream data
};

// The objects of write_inflation_bombs.
inline bomb_objects
inflation_bomb_objects(uint64_t objstm_zeros, uint64_t xmp_zeros)
{
    std::string head = "5 0 ";
    std::string objstm = deflate_bomb(head + "<</Title(bomb)>>", objstm_zeros);
    std::string xmp =
        deflate_bomb("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description>"
                     "<dc:title>inflated</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>",
                     xmp_zeros);
    bomb_objects o;
    o.pages = "1 0 obj\n<</Type/Catalog/Pages 2 0 R/Metadata 6 0 R>>\nendobj\n"
              "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
              "3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n";
    o.objstm = "4 0 obj\n<</Type/ObjStm/N 1/First 4/Filter/FlateDecode/Length " +
               std::to_string(objstm.size()) + ">>\nstream\n" + objstm + "\nendstream\nendobj\n";
    o.xmp = "6 0 obj\n<</Type/Metadata/Subtype/XML/Filter/FlateDecode/Length " +
            std::to_string(xmp.size()) + ">>\nstream\n" + xmp + "\nendstream\nendobj\n";
    o.xmp_data = xmp.size();
    return o;
}

// A one-page file of the objects inflation_bomb_objects gives, with object
// 5 as its Info dictionary.
inline void
write_inflation_bombs(const std::string& path, uint64_t objstm_zeros, uint64_t xmp_zeros)
{
    bomb_objects o = inflation_bomb_objects(objstm_zeros, xmp_zeros);
    write_with(path, [&](FILE* f) {
        put(f, "%PDF-1.7\n");
        put(f, o.pages);
        put(f, o.objstm);
        put(f, o.xmp);
        put_tail(f, "/Root 1 0 R/Info 5 0 R");
    });
}

// Forty nines.
inline std::string
forty_digits()
{
    return std::string(40, '9');
}

// Integers of 40 digits wherever the loader and the reports read one: the
// version, an object number and a generation, /Count, /Length, /N and
// /First, /Rotate, /Width, /St, the xref subsection and its entries, /Size,
// /Prev and startxref.
inline std::string
huge_integers_pdf()
{
    std::string n = forty_digits();
    std::string s = "%PDF-1." + n + "\n";
    s += "1 0 obj\n<</Type/Catalog/Pages 2 0 R/Outlines 8 0 R/PageLabels<</Nums[0<</S/D/St " + n +
         ">>]>>>>\nendobj\n";
    s += "2 0 obj\n<</Type/Pages/Kids[3 0 R " + n + " 0 R]/Count " + n + "/Rotate " + n +
         ">>\nendobj\n";
    s += "3 0 obj\n<</Type/Page/Parent 2 0 R/Resources<</XObject<</Im1 4 0 R>>>>>>\nendobj\n";
    s += "4 0 obj\n<</Type/XObject/Subtype/Image/Width " + n + "/Height " + n +
         "/BitsPerComponent " + n + "/Length " + n + ">>\nstream\nabc\nendstream\nendobj\n";
    s += "5 0 obj\n<</Type/ObjStm/N " + n + "/First " + n +
         "/Length 3>>\nstream\n1 0\nendstream"
         "\nendobj\n";
    s += n + " 0 obj\n<</Title(huge number)>>\nendobj\n";
    s += "6 " + n + " obj\n<</Title(huge generation)>>\nendobj\n";
    s += "8 0 obj\n<</Type/Outlines/First 9 0 R/Count " + n + ">>\nendobj\n";
    s += "9 0 obj\n<</Title(item)/Count -" + n + "/Dest[" + n + " 0 R/Fit]>>\nendobj\n";
    s += "xref\n0 " + n + "\n" + n + " " + n + " n \n" + n + " 00000 n \n";
    s += "trailer\n<</Size " + n + "/Root 1 0 R/Info 6 0 R/Prev " + n + ">>\nstartxref\n" + n +
         "\n%%EOF\n";
    return s;
}

// Objects numbered at and beyond the highest usable number 8388607: the
// catalog is 8388607, pages 8388606, one page 3; 8388608 (a second page
// naming the same parent), 2^31 and 2^63-1 (the trailer's /Info) are
// dropped by the loader.
inline std::string
object_number_cap_pdf()
{
    std::string s = "%PDF-1.7\n";
    s += "8388607 0 obj\n<</Type/Catalog/Pages 8388606 0 R>>\nendobj\n";
    s += "8388606 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n";
    s += "3 0 obj\n<</Type/Page/Parent 8388606 0 R>>\nendobj\n";
    s += "8388608 0 obj\n<</Type/Page/Parent 8388606 0 R>>\nendobj\n";
    s += "2147483648 0 obj\n<</Title(two to the 31)>>\nendobj\n";
    s += "9223372036854775807 0 obj\n<</Title(largest)>>\nendobj\n";
    return s + xref_tail(static_cast<int64_t>(s.size()),
                         "/Root 8388607 0 R/Info 9223372036854775807 0 R");
}

// A name and strings (literal, hex and UTF-16BE) holding every byte value,
// NUL last (a reported text ends at it), as the Info title, author, subject
// and keywords; the name as a font's /BaseFont, the literal as a page label
// prefix.
inline std::string
every_byte_pdf()
{
    std::string literal;
    std::string hex;
    std::string name;
    const char* digits = "0123456789ABCDEF";
    for (int i = 1; i <= 256; i++) {
        int c = i & 255;
        if (c == '(' || c == ')' || c == '\\') {
            literal.push_back('\\');
        }
        literal.push_back(static_cast<char>(c));
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
        if (c == 0) {
            continue; // #00 stands for no byte a name may hold
        }
        name.push_back('#');
        name.push_back(digits[c >> 4]);
        name.push_back(digits[c & 15]);
    }
    std::string s = "%PDF-1.7\n";
    s += "1 0 obj\n<</Type/Catalog/Pages 2 0 R/PageLabels<</Nums[0<</S/D/P(" + literal +
         ")>>]>>>>\nendobj\n";
    s += "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n";
    s += "3 0 obj\n<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>>>\nendobj\n";
    s += "4 0 obj\n<</Title(" + literal + ")/Author<" + hex + ">/Subject/" + name +
         "/Keywords(\xFE\xFF" + literal + ")>>\nendobj\n";
    s += "5 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/" + name + ">>\nendobj\n";
    return s + xref_tail(static_cast<int64_t>(s.size()), "/Root 1 0 R/Info 4 0 R");
}

// A page tree whose /Kids lead back to an ancestor.
inline std::string
kids_loop_pdf()
{
    std::string s = "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                    "3 0 obj\n<</Type/Pages/Kids[4 0 R 2 0 R]/Count 1>>\nendobj\n"
                    "4 0 obj\n<</Type/Page/Parent 3 0 R>>\nendobj\n";
    return s + xref_tail(static_cast<int64_t>(s.size()), "/Root 1 0 R");
}

// A one-page file with the outline items given (objects 5 on) under the
// outline root 4 whose /First is 5 and /Last last.
inline std::string
outline_pdf(const std::vector<std::string>& items, int last)
{
    std::string s = "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R>>\nendobj\n"
                    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                    "3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n"
                    "4 0 obj\n<</Type/Outlines/First 5 0 R/Last " +
                    std::to_string(last) + " 0 R>>\nendobj\n";
    int num = 5;
    for (const std::string& item : items) {
        s += std::to_string(num++) + " 0 obj\n<<" + item + ">>\nendobj\n";
    }
    return s + xref_tail(static_cast<int64_t>(s.size()), "/Root 1 0 R");
}

} // namespace hostile
