// XMP reading: XML entities, the metadata object and the XMP report.
#pragma once

#include "frame/frame.h"
#include "load/load.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The text of an XML slice with the five predefined entities and numeric
// character references (as UTF-8) replaced; anything else is copied as it
// stands. "" for an empty slice.
[[nodiscard]] std::string xml_decode(std::string_view s);

// The entry of the document's metadata object: the object the catalog's
// /Metadata names, else the first stream whose /Type is /Metadata; nullptr
// when there is neither.
[[nodiscard]] const objent* find_xmp_obj(const doc& d);

// One recorded XMP property.
struct xmp_prop {
    std::string key;
    std::string value;
};

// The property list, in order of first recording, with an index by key.
struct propvec {
    std::vector<xmp_prop> items;
    std::unordered_map<std::string, size_t> by_key;
};

void propvec_free(propvec& list);

// Prefix and local name of an element name: at most 31 and 47 bytes.
constexpr size_t XMP_PREFIX_MAX = 31;
constexpr size_t XMP_LOCAL_MAX = 47;

// Splits name[start, end) at its first ':' into prefix and local (both left
// as they were when the name cannot be split). Returns 1 when the name may
// name a property, 0 when it is an RDF or x: wrapper element or cannot be
// split.
[[nodiscard]] int xmp_split_name(std::string_view name, int64_t end, int64_t start,
                                 std::string& prefix, std::string& local);
// Records value under prefix:local (or local alone). An existing key gets
// ",value" appended in append mode and is kept otherwise; an empty value
// records nothing.
void xmp_record(propvec& list, std::string_view prefix, std::string_view local,
                std::string_view value, bool append);

// Runs the container pass and the simple-element pass over a packet text.
void xmp_scan(std::string_view text, propvec& list);
// Appends the flat JSON object of the eight standard keys and then every
// other recorded property.
void xmp_build_json(const propvec& list, buf& out);

// folvex_read_xmp: the XMP properties of path. False with the error set
// when the file does not load or its metadata stream cannot be decoded.
[[nodiscard]] bool build_xmp_report(const char* path, buf& out);
