// The XMP report over the real-world corpus: what reading the tree adds to
// the two passes' answer, file by file.
#include "load/load.h"
#include "support/fixture.h"
#include "xmp/xmp.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// The property list of path's metadata packet, with or without the tree;
// false when the file has no packet that decodes.
bool
scan_file(const std::string& path, bool with_tree, std::map<std::string, std::string>& out)
{
    doc d;
    if (doc_load_ex(path.c_str(), d, ENCRYPTED_OPEN) != 0) {
        return false;
    }
    const objent* e = find_xmp_obj(d);
    block_ptr block;
    std::string_view text;
    if (!e || !xmp_read_packet(d, *e, block, text)) {
        return false;
    }
    propvec list;
    xmp_scan(text, list, with_tree);
    for (const xmp_prop& p : list.items) {
        out[p.key] = p.value;
    }
    return true;
}

// The corpus files whose report the tree changes, below the corpus
// directory, with the keys it adds. Every change adds a key the passes did
// not find; none changes a value they found.
const std::map<std::string, std::string> CHANGED = {
    {"qpdf/examples/qtest/mod-info/files/empty-info.pdf",
     "dc:format pdf:Keywords pdfx:FormerlyKnownAs xmp:CreateDate xmp:MetadataDate xmp:ModifyDate "
     "xmpMM:DocumentID"},
    {"qpdf/examples/qtest/mod-info/files/no-info.pdf",
     "dc:format pdf:Keywords pdfx:FormerlyKnownAs xmp:CreateDate xmp:MetadataDate xmp:ModifyDate "
     "xmpMM:DocumentID"},
    {"qpdf/examples/qtest/mod-info/files/source1.pdf",
     "dc:format pdfx:ContentTemperature pdfx:FormerlyKnownAs pdfx:VeryImportantNote xmp:CreateDate "
     "xmp:MetadataDate xmp:ModifyDate xmpMM:DocumentID"},
    {"qpdf/examples/qtest/mod-info/files/source2.pdf",
     "dc:format pdf:Producer xmp:CreateDate xmp:CreatorTool xmp:MetadataDate xmp:ModifyDate "
     "xmpMM:DocumentID"},
    {"samples/020-xmp/output_with_metadata_pymupdf.pdf", "dc:source pdfx:other pdfx:\xE2\x86\x82"
                                                         "23F0"},
    {"samples/021-pdfa/crazyones-pdfa.pdf",
     "dc:format pdfaid:conformance pdfaid:part xmpMM:DocumentID"},
};

TEST(XmpCorpus, TreeOnlyAddsWhatWasMissing)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    std::map<std::string, std::string> changed;
    for (const std::string& path : fixture::list_files(corpus)) {
        if (!path.ends_with(".pdf")) {
            continue;
        }
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
        if (!scan_file(path, false, before) || !scan_file(path, true, after)) {
            continue;
        }
        SCOPED_TRACE(path);
        std::string added;
        for (const auto& [k, v] : before) {
            EXPECT_EQ(after[k], v) << k;
        }
        for (const auto& [k, v] : after) {
            if (!before.contains(k)) {
                added += (added.empty() ? "" : " ") + k;
            }
        }
        if (!added.empty()) {
            changed[path.substr(corpus.size() + 1)] = added;
        }
    }
    std::string got;
    for (const auto& [f, keys] : changed) {
        got += "    {\"" + f + "\", \"" + keys + "\"},\n";
    }
    std::string want;
    for (const auto& [f, keys] : CHANGED) {
        want += "    {\"" + f + "\", \"" + keys + "\"},\n";
    }
    EXPECT_EQ(got, want);
}

} // namespace
