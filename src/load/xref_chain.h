// The file's own cross-reference chain, read as a conforming reader reads
// it: the last startxref, the section it names and the /Prev chain. The
// incremental writer works from it alone, without scanning the file.
#pragma once

#include "load/load.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Most sections a chain may hold.
constexpr size_t XREF_CHAIN_MAX = 4096;

// One entry: type 0 free, 1 an object at an offset, 2 an object inside an
// object stream.
struct xref_entry {
    int type = 0;
    int64_t f2 = 0; // type 1: the offset; type 2: the object stream's number
    int64_t f3 = 0; // type 1: the generation; type 2: the index in the stream
};

enum class xref_kind : unsigned char { table, stream };

// A run of consecutive numbers in one section.
struct xref_subsection {
    int64_t first = 0;
    int64_t count = 0;
    int64_t at = 0; // table: the first entry's line; stream: the first row's index
};

// One section of the chain, and the trailer that goes with it.
struct xref_section {
    int64_t pos = -1; // what startxref or /Prev named
    xref_kind kind = xref_kind::table;
    int64_t dict = -1;     // the trailer's or the stream's "<<"
    int64_t dict_end = -1; // just past its ">>"
    std::vector<xref_subsection> subs;
    // Stream sections: the decoded rows, w[0..2] bytes wide.
    std::vector<unsigned char> rows;
    int w[3] = {0, 0, 0};
    // A classic section's /XRefStm stream, read before /Prev; -1 for none.
    int64_t xref_stm = -1;
    int64_t prev = -1;
    // The stream a classic section's /XRefStm names, read as part of it.
    bool hybrid_stream = false;
};

// One revision of the file: its section and where its bytes end.
struct xref_revision {
    int64_t xref = -1; // the section's position
    xref_kind kind = xref_kind::table;
    // Just past the "%%EOF" (and its line end) after the startxref naming
    // the section; -1 when no such startxref ends the revision before the
    // next one's section, as in a linearized file's first-page section.
    int64_t end = -1;
};

// The chain, newest section first, with the newest trailer's keys.
struct xref_chain {
    std::vector<xref_section> sections;
    int64_t startxref = -1; // the last "startxref" keyword
    int64_t size = 0;       // the newest /Size
    pdf_ref root{};         // num -1 when absent
    pdf_ref info{};
    pdf_ref encrypt{};           // an /Encrypt reference
    bool encrypt_direct = false; // /Encrypt is a dictionary in the trailer
    // The "<<" of the newest dictionary holding /Encrypt (-1 for none), and
    // where the key's value starts in it.
    int64_t encrypt_dict = -1;
    int64_t encrypt_value = -1;
    int64_t id_dict = -1; // the "<<" of the newest dictionary holding /ID, -1 for none
};

// Reads the chain of d's bytes (d's table is not used). False with why set ("no startxref",
// "startxref names no cross-reference section", "the cross-reference section at N is damaged", "the
// /Prev chain loops", ...) when it is missing or broken.
[[nodiscard]] bool read_xref_chain(doc& d, xref_chain& c, std::string& why);

// Reads the section that startxref or /Prev names at p (a classic table or
// a cross-reference stream) into x. False with why set when it is damaged.
[[nodiscard]] bool read_xref_section(doc& d, int64_t p, xref_section& x, std::string& why);

// Row row of the stream section x (below the sum of its subsections'
// counts).
[[nodiscard]] xref_entry xref_row_entry(const xref_section& x, int64_t row);

// The newest entry of num, as a reader looks it up: each section newest
// first, a classic section's /XRefStm stream after its table. type 0 when
// no section lists it.
[[nodiscard]] xref_entry find_xref_entry(const doc& d, const xref_chain& c, int64_t num);

// Adds object num to d's table as the chain defines it, checking that its
// entry points at a header of that number and generation (and, inside an
// object stream, that the stream lists it), and reindexes d. The entry, or
// nullptr with why set.
[[nodiscard]] const objent* load_xref_object(doc& d, const xref_chain& c, int64_t num,
                                             std::string& why);

// The revisions of chain c, oldest first: one per section that startxref
// or /Prev names.
[[nodiscard]] std::vector<xref_revision> xref_revisions(const doc& d, const xref_chain& c);
