// folvex_write_synced: the Info fields of folvex_write_full and their twins
// in the catalog's XMP packet, the dates in both forms, and the refusals.
#include "folvex.h"
#include "support/wr_support.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using fixture::pdf_builder;

// The three packet pieces are joined with a test's own rdf:Description to give both the input and
// the expected output, so a changed byte here changes both sides alike. The begin attribute holds
// the UTF-8 byte order mark as three bytes.
const std::string PACKET_HEAD =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
// The tail stops before the closing xpacket instruction, so a test can put padding between the
// two, or none, and thereby choose whether the packet has room to grow.
const std::string PACKET_TAIL = " </rdf:RDF>\n</x:xmpmeta>\n";
const std::string PACKET_END = "<?xpacket end=\"w\"?>";

// A document whose catalog names the metadata stream 4 holding packet
// (compressed when flate), with an Info dictionary 5.
std::string
pdf_with_packet(const std::string& packet, bool flate = false)
{
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    if (flate) {
        b.stream(4, "/Type /Metadata /Subtype /XML /Filter /FlateDecode", fixture::deflate(packet));
    } else {
        b.stream(4, "/Type /Metadata /Subtype /XML", packet);
    }
    // Info starts with one value of each kind the tests need: a Title to be replaced, a Producer
    // that no test names in its JSON, and a ModDate old enough that a write which forgot it would
    // show.
    b.obj(5, "<< /Title (Old) /Producer (P) /ModDate (D:20200101000000Z) >>");
    b.xref_trailer("/Size 6 /Root 1 0 R /Info 5 0 R");
    return b.bytes();
}

// The data of the written metadata stream, "" when there is none.
std::string
written_packet(const std::string& file)
{
    // This is the writer's own spelling, with /Length straight after /XML. A stream with a /Filter
    // entry in between is not found, so a caller that gets text back also knows that the packet
    // was written uncompressed.
    const std::string dict = "<</Type /Metadata /Subtype /XML /Length ";
    size_t at = file.find(dict);
    if (at == std::string::npos) {
        return "";
    }
    size_t data = file.find(">>\nstream\n", at);
    // When the stream keyword is missing, data is npos and this search, starting there, gives npos
    // too; the test below then covers both cases.
    size_t end = file.find("\nendstream", data);
    if (data == std::string::npos || end == std::string::npos) {
        return "";
    }
    // The 10 is the length of ">>\nstream\n", so the result starts at the first data byte and ends
    // before the newline that precedes endstream.
    return file.substr(data + 10, end - data - 10);
}

// The Info report field of a written file.
std::string
info_field(const std::string& bytes, const std::string& key)
{
    // folvex_read takes a path, not bytes, so the output held in memory goes back to disk for the
    // length of this call.
    fixture::temp_dir dir;
    std::string path = dir.write("w.pdf", bytes);
    return wr::json_field(folvex_read(path.c_str()), key);
}

// Runs folvex_write_synced with json over input.
wr::write_result
synced(const std::string& input, const std::string& json)
{
    return wr::run_writer(input, [&](const char* in, const char* out) {
        return folvex_write_synced(in, out, json.c_str());
    });
}

// The pdf:Producer attribute stands before the xmlns:pdf declaration in the same tag. XML lets a
// declaration cover its whole start tag whatever the order, so the writer has to cope with a
// prefix used before it is declared.
const std::string DESC_OPEN =
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" pdf:Producer=\"P\"\n"
    "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
const std::string TITLE_OLD =
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>\n";
// Spare room for edits: 300 spaces and a newline. SetsBothCopies expects growth to be taken from
// the spaces while the newline stays.
const std::string PAD = std::string(300, ' ') + "\n";

// Fields the packet already has are changed where they stand, fields it lacks are added at the end
// of the rdf:Description, and the padding shrinks by the same number of bytes, so the packet keeps
// its length.
TEST(WriteSynced, SetsBothCopies)
{
    // The expected texts take 2024-01-15 10:30:00 UTC as the present. Without a pinned clock,
    // ModDate and the two XMP dates the JSON does not give would differ from run to run.
    wr::fixed_clock clock;
    std::string packet = PACKET_HEAD + DESC_OPEN + TITLE_OLD +
                         "   <xmp:ModifyDate>2020-01-01T00:00:00Z</xmp:ModifyDate>\n"
                         "  </rdf:Description>\n" +
                         PACKET_TAIL + PAD + PACKET_END;
    // Both rows are held to the same expected packet, so a compressed input must come out stored
    // and with the same text as the stored one.
    struct row {
        const char* what;
        bool flate;
    } rows[] = {{"stored packet", false}, {"compressed packet", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        wr::write_result w =
            synced(pdf_with_packet(packet, r.flate),
                   "{\"title\":\"Caf\xC3\xA9 & <b>\",\"author\":\"Ann\",\"creation_date\":"
                   "\"D:20240115103000+01'00'\"}");
        ASSERT_EQ(w.rc, 1) << w.error;
        // The properties the input packet lacks, in the order the writer appends them.
        // MetadataDate is among them although no JSON field asks for it, as each synced write of a
        // packet stamps it.
        std::string grown = "   <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>\n"
                            "   <xmp:CreateDate>2024-01-15T10:30:00+01:00</xmp:CreateDate>\n"
                            "   <xmp:MetadataDate>2024-01-15T10:30:00Z</xmp:MetadataDate>\n";
        // The padding is worked out from the edits. The escaped title takes 21 bytes where "Old"
        // took 3, which is 18 more; ModifyDate keeps its 20 bytes; the added lines take 191. That
        // leaves 300 - 209 = 91 spaces. A change to a value in the JSON above changes the 18 or
        // the size of grown.
        std::string want =
            PACKET_HEAD + DESC_OPEN +
            "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Caf\xC3\xA9 &amp; &lt;b&gt;"
            "</rdf:li></rdf:Alt></dc:title>\n"
            "   <xmp:ModifyDate>2024-01-15T10:30:00Z</xmp:ModifyDate>\n" +
            grown + "  </rdf:Description>\n" + PACKET_TAIL +
            std::string(300 - (grown.size() + 18), ' ') + "\n" + PACKET_END;
        EXPECT_EQ(written_packet(w.out), want);
        EXPECT_EQ(written_packet(w.out).size(), packet.size());
        // The Info copy holds the plain characters. The &amp; and &lt; forms belong to the XML
        // copy alone, so finding them here would mean the escaped text had been shared between the
        // two.
        EXPECT_EQ(info_field(w.out, "title"), "Caf\xC3\xA9 & <b>");
        EXPECT_EQ(info_field(w.out, "author"), "Ann");
        EXPECT_EQ(info_field(w.out, "producer"), "P");
        // Info keeps the date as the caller spelled it, with the apostrophes in the zone, while
        // the packet above gets the same moment as +01:00.
        EXPECT_NE(w.out.find("/CreationDate (D:20240115103000+01'00')"), std::string::npos);
        // No mod_date was given, so the 2020 value of the input gives way to the clock's time.
        EXPECT_NE(w.out.find("/ModDate (D:20240115103000Z)"), std::string::npos);
    }
}

// Here the dates are attributes of an empty element rather than child elements, so each new value
// has to go between the existing quotes, with the order of the attributes kept.
TEST(WriteSynced, DatesInXmpForm)
{
    wr::fixed_clock clock;
    // The old values are "x", which is no date: the writer must replace them without parsing them.
    // There is no padding either, so this packet simply gets longer.
    std::string packet =
        PACKET_HEAD +
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/"
        "1.0/\" xmp:ModifyDate=\"x\" xmp:MetadataDate=\"x\" xmp:CreateDate=\"x\"/>\n" +
        PACKET_TAIL + PACKET_END;
    // The cases show how a zone is carried over: +01 is filled up to +01:00, Z00'00' becomes a
    // bare Z, and a date without a zone gets none, since adding one would claim more than the
    // input says. The dashed and the eight-digit forms count as UTC, and missing parts become
    // zero, so 20230405 gives 2023-04-05T00:00:00Z.
    struct row {
        const char* what;
        std::string json;
        std::string create;
        std::string modify;
    } rows[] = {
        {"zone with minutes", "{\"creation_date\":\"D:20240115103000-05'30'\"}",
         "2024-01-15T10:30:00-05:30", "2024-01-15T10:30:00Z"},
        {"zone hours only", "{\"creation_date\":\"D:20240115103000+01\"}",
         "2024-01-15T10:30:00+01:00", "2024-01-15T10:30:00Z"},
        {"Z with zero offset", "{\"creation_date\":\"D:20240115103000Z00'00'\"}",
         "2024-01-15T10:30:00Z", "2024-01-15T10:30:00Z"},
        {"no zone stays without one", "{\"creation_date\":\"D:19991231235959\"}",
         "1999-12-31T23:59:59", "2024-01-15T10:30:00Z"},
        {"dashed dates are UTC",
         "{\"creation_date\":\"2023-03-04 05:06\",\"mod_date\":\"20230405\"}",
         "2023-03-04T05:06:00Z", "2023-04-05T00:00:00Z"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        wr::write_result w = synced(pdf_with_packet(packet), r.json);
        ASSERT_EQ(w.rc, 1) << w.error;
        // r.modify is used twice because MetadataDate follows ModifyDate even when the caller sets
        // mod_date: the last row expects the 2023 date in both, not the clock's time.
        std::string want = PACKET_HEAD +
                           "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/"
                           "1.0/\" xmp:ModifyDate=\"" +
                           r.modify + "\" xmp:MetadataDate=\"" + r.modify + "\" xmp:CreateDate=\"" +
                           r.create + "\"/>\n" + PACKET_TAIL + PACKET_END;
        EXPECT_EQ(written_packet(w.out), want);
    }
}

TEST(WriteSynced, RefusalsWriteNothing)
{
    wr::fixed_clock clock;
    // A packet that can be updated, for the rows whose fault lies in the JSON. It keeps those rows
    // from being refused for a reason in the packet instead.
    std::string good =
        PACKET_HEAD + "  <rdf:Description rdf:about=\"\"/>\n" + PACKET_TAIL + PACKET_END;
    // The first four rows have a packet that cannot be edited, the others a fault in the JSON. Two
    // of them differ finely: "soon" is no date at all, while D:20240115103000xx is refused only
    // because its tail has no XMP form. The UTF-16 row gives its length of 4 explicitly, as the
    // text has a zero byte that would otherwise end it after two.
    struct row {
        const char* what;
        std::string input;
        std::string json;
        std::string error;
    } rows[] = {
        {"DOCTYPE", pdf_with_packet("<!DOCTYPE x>" + good), "{\"title\":\"T\"}",
         "cannot update the XMP packet: it holds a DOCTYPE declaration"},
        {"title not an Alt",
         pdf_with_packet(PACKET_HEAD +
                         "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                         "<dc:title>T</dc:title></rdf:Description>" +
                         PACKET_TAIL + PACKET_END),
         "{\"title\":\"T\"}", "cannot update the XMP packet: dc:title is not an rdf:Alt"},
        {"a prefix that is no XML name",
         pdf_with_packet(PACKET_HEAD +
                         "<rdf:Description xmlns:1dc=\"http://purl.org/dc/elements/1.1/\">"
                         "<1dc:title/></rdf:Description>" +
                         PACKET_TAIL + PACKET_END),
         "{\"title\":\"T\"}", "cannot update the XMP packet: the prefix 1dc is not an XML name"},
        {"UTF-16 packet", pdf_with_packet(std::string("\xFE\xFF\0<", 4)), "{\"title\":\"T\"}",
         "cannot update the XMP packet: it is not UTF-8 text of XML characters"},
        {"value not XML text", pdf_with_packet(good), "{\"title\":\"a\\u0001\"}",
         "cannot update the XMP packet: the Title value is not XML text"},
        {"date tail without zone", pdf_with_packet(good), "{\"mod_date\":\"D:20240115103000xx\"}",
         "cannot update the XMP packet: ModDate D:20240115103000xx has no XMP date form"},
        {"bad date", pdf_with_packet(good), "{\"creation_date\":\"soon\"}",
         "bad date for CreationDate: soon"},
        {"bad JSON", pdf_with_packet(good), "{\"title\":1}",
         "invalid JSON object for folvex_write_synced"},
        {"no field", pdf_with_packet(good), "{\"x\":\"1\"}",
         "no recognised fields in the JSON object"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        wr::write_result w = synced(r.input, r.json);
        // These are EXPECT and not ASSERT, so one wrong refusal does not hide the results of the
        // rows after it.
        EXPECT_EQ(w.rc, 0);
        EXPECT_EQ(w.error, r.error);
        EXPECT_EQ(w.out, "");
    }
}

// Without a catalog packet the write is folvex_write_full's with ModDate
// now, byte for byte; a metadata stream the catalog does not name is kept.
TEST(WriteSynced, WithoutPacketInfoOnly)
{
    wr::fixed_clock clock;
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The metadata stream hangs on the page, not on the catalog, so it must not be taken for the
    // document's packet.
    b.obj(3, "<< /Type /Page /Parent 2 0 R /Metadata 4 0 R >>");
    b.stream(4, "/Type /Metadata /Subtype /XML", "<x/>");
    b.obj(5, "<< /Title (Old) /ModDate (D:20200101000000Z) >>");
    b.xref_trailer("/Size 6 /Root 1 0 R /Info 5 0 R");
    // The second input has an Info dictionary without a Title, so the comparison also covers a
    // field that is added rather than replaced.
    std::vector<std::string> inputs = {b.bytes(), fixture::simple_pdf(1, "/Author (A)")};
    for (const std::string& input : inputs) {
        wr::write_result s = synced(input, "{\"title\":\"T\"}");
        // The mod_date given here has to equal the time of the fixed clock, because the synced
        // write fills in that time by itself and the two outputs are compared whole.
        wr::write_result f = wr::run_writer(input, [](const char* in, const char* out) {
            return folvex_write_full(in, out,
                                     "{\"title\":\"T\",\"mod_date\":\"D:20240115103000Z\"}");
        });
        ASSERT_EQ(s.rc, 1) << s.error;
        EXPECT_EQ(s.out, f.out);
    }
}

} // namespace

namespace {

// The exiftool lines "[group] Tag : value" of path for the tags asked.
std::vector<std::string>
exif_lines(const std::string& path, const std::string& tags)
{
    std::string out;
    (void)fixture::run_command(
        "exiftool -q -q -a -G1 -s -charset UTF8 " + tags + " '" + path + "' 2>/dev/null", &out);
    std::vector<std::string> lines;
    // Splits at newlines and keeps a last line that has none: "a\nb" gives "a", then "b" with nl
    // set to the size, after which p is past the end. Two newlines in a row give an empty entry,
    // which the corpus test skips.
    for (size_t p = 0; p < out.size();) {
        size_t nl = out.find('\n', p);
        nl = nl == std::string::npos ? out.size() : nl;
        lines.push_back(out.substr(p, nl - p));
        p = nl + 1;
    }
    return lines;
}

// The value of the line of tag (as "[group] Tag"), "" when absent.
std::string
exif_value(const std::vector<std::string>& lines, const std::string& tag)
{
    for (const std::string& l : lines) {
        // The added space makes the tag match as a whole word, so a longer tag with the same start
        // is passed over. With duplicate tags the first line wins.
        if (l.starts_with(tag + " ")) {
            // The first ": " separates tag from value, so a value that itself contains ": " comes
            // back complete.
            size_t colon = l.find(": ");
            return colon == std::string::npos ? "" : l.substr(colon + 2);
        }
    }
    return "";
}

// The qpdf --check status ranked: 0 clean, 1 warnings, 2 errors.
int
qpdf_rank(const std::string& path)
{
    int rc = fixture::run_command("qpdf --check '" + path + "' >/dev/null 2>&1");
    rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : 2;
    // qpdf exits with 3 for warnings and 2 for errors, so its codes do not sort by severity.
    // Ranked this way, the corpus test can ask with a plain <= that the output is no worse than
    // the input.
    return rc == 0 ? 0 : rc == 3 ? 1 : 2;
}

// Every pdfaid property of a packet, as written.
std::vector<std::string>
pdfaid_texts(const std::string& packet)
{
    std::vector<std::string> out;
    for (size_t p = packet.find("pdfaid:"); p != std::string::npos;
         p = packet.find("pdfaid:", p + 1)) {
        // The text runs to the second delimiter, so that the value is included. In pdfaid:part="4"
        // the first quote opens the value and the second ends it, giving pdfaid:part="4 as the
        // text. In the element form the first delimiter is the < after the value and the second
        // comes after the closing tag. The namespace declaration has no colon after pdfaid and is
        // not picked up.
        size_t end = packet.find_first_of("<\"'", p + 7);
        end = end == std::string::npos ? packet.size() : packet.find_first_of("<\"'", end + 1);
        // A packet that ends before the second delimiter leaves end at npos, which min brings back
        // to the packet's size.
        out.push_back(packet.substr(p, std::min(end, packet.size()) - p));
    }
    return out;
}

} // namespace

// On every corpus file with a catalog packet that set writes, the Info and
// XMP copies agree afterwards and nothing else of the packet changed.
TEST(WriteSynced, CorpusInStep)
{
    if (!fixture::have_tool("exiftool") || !fixture::have_tool("xmllint") ||
        !fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "exiftool, xmllint or qpdf missing";
    }
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    fixture::temp_dir dir;
    std::string out = dir.path() + "/out.pdf";
    // The values mix two-byte and three-byte UTF-8 characters with & and <, so both the Info
    // string encoding and the XML escaping are exercised. The JSON below spells them out again and
    // must be changed along with them.
    const std::string title = "Caf\xC3\xA9 & <T> \xE2\x82\xAC";
    const std::string author = "J\xC3\xBCrgen <a> & B";
    int edited = 0;
    std::vector<std::string> refused;
    for (const std::string& in : fixture::list_files(corpus)) {
        // A plain write is tried first, so files that folvex cannot write at all do not count as
        // refusals of the synced write.
        if (!in.ends_with(".pdf") || !folvex_write(in.c_str(), out.c_str(), "T", 0, 0, 0)) {
            continue;
        }
        std::string json =
            "{\"title\":\"Caf\xC3\xA9 & <T> \xE2\x82\xAC\",\"author\":\"J\xC3\xBCrgen "
            "<a> & B\"}";
        // The trial write used the same output path. Removing its file makes sure that what is
        // read below came from the synced write.
        std::remove(out.c_str());
        if (!folvex_write_synced(in.c_str(), out.c_str(), json.c_str())) {
            refused.push_back(in + ": " + folvex_last_error());
            continue;
        }
        std::string bytes = fixture::read_file(out);
        if (bytes.find("obj\n<</Type /Metadata /Subtype /XML /Length ") == std::string::npos) {
            continue; // no catalog packet: Info only
        }
        SCOPED_TRACE(in);
        edited++;
        std::vector<std::string> after = exif_lines(out, "-PDF:Title -PDF:Author -XMP:all");
        // The tag strings contain the column padding exiftool prints after the group name, and
        // must match it space for space.
        EXPECT_EQ(exif_value(after, "[PDF]           Title"), title);
        EXPECT_EQ(exif_value(after, "[XMP-dc]        Title"), title);
        EXPECT_EQ(exif_value(after, "[PDF]           Author"), author);
        EXPECT_EQ(exif_value(after, "[XMP-dc]        Creator"), author);
        // Each XMP line of the input must turn up unchanged in the output, apart from the title,
        // the creator and the dates. The words are looked for in the whole line, so a value that
        // contains "Date " is let through as well.
        for (const std::string& l : exif_lines(in, "-XMP:all")) {
            bool changed = l.find(" Title ") != std::string::npos ||
                           l.find(" Creator ") != std::string::npos ||
                           l.find("Date ") != std::string::npos;
            if (!changed && !l.empty()) {
                EXPECT_NE(std::find(after.begin(), after.end(), l), after.end()) << l;
            }
        }
        std::string old_packet;
        std::string new_packet;
        (void)fixture::run_command("exiftool -q -q -b -XMP '" + in + "'", &old_packet);
        (void)fixture::run_command("exiftool -q -q -b -XMP '" + out + "'", &new_packet);
        std::string xml = dir.write("packet.xml", new_packet);
        // xmllint exits with 0 only when the packet parses, which catches a value that was
        // inserted without escaping.
        EXPECT_EQ(fixture::run_command("xmllint --noout '" + xml + "' 2>/dev/null"), 0);
        EXPECT_LE(qpdf_rank(out), qpdf_rank(in));
        // The PDF/A claim is compared as raw text, so even a change of quotes or spacing within it
        // fails the test.
        for (const std::string& p : pdfaid_texts(old_packet)) {
            EXPECT_NE(new_packet.find(p), std::string::npos) << p;
        }
    }
    std::string list;
    for (const std::string& r : refused) {
        list += r + "\n";
    }
    std::printf("synced corpus: %d edited, %zu refused\n%s", edited, refused.size(), list.c_str());
    // Guards against an empty success: if nearly every file were refused or had no packet, the
    // loop would check next to nothing.
    EXPECT_GT(edited, 10);
}

namespace {

// "from":"xmp": each field not given comes from its twin in the packet, in
// whatever form the packet writes it, the date in full; the packet keeps
// its own values and gets the new dates.
TEST(WriteSynced, FromXmp)
{
    wr::fixed_clock clock;
    // The Dublin Core prefix is d rather than dc, so properties have to be found by namespace. The
    // German title comes before the x-default one, to show that the choice goes by language and
    // not by position, and Producer is an attribute.
    std::string desc =
        "  <rdf:Description rdf:about=\"\" xmlns:d=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
        "    pdf:Producer=\"Ghostscript\" xmp:CreateDate=\"2015-03-10T17:19:21+01:00\">\n"
        "   <d:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li "
        "xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></d:title>\n"
        "   <d:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></d:creator>\n"
        "  </rdf:Description>\n";
    std::string input = pdf_with_packet(PACKET_HEAD + desc + PACKET_TAIL + PACKET_END);
    // The subject comes from the JSON because the packet has none. All the other fields are left
    // to the packet, whose title and producer differ from those in Info.
    wr::write_result w = synced(input, "{\"from\":\"xmp\",\"subject\":\"S\"}");
    ASSERT_EQ(w.rc, 1) << w.error;
    for (const char* entry :
         {"/Title (Title)", "/Author (Ann,Bob)", "/Subject (S)", "/Producer (Ghostscript)",
          "/CreationDate (D:20150310171921+01'00')"}) {
        EXPECT_NE(w.out.find(entry), std::string::npos) << entry;
    }
    std::string packet = written_packet(w.out);
    // Info can hold only one title and one author string, but the packet must keep both languages
    // and both creators as separate items and not be flattened to "Ann,Bob".
    EXPECT_NE(packet.find("<rdf:li xml:lang=\"de\">Titel</rdf:li>"), std::string::npos);
    EXPECT_NE(packet.find("<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>"), std::string::npos);
    EXPECT_NE(packet.find("<xmp:ModifyDate>2024"), std::string::npos) << packet;
    // The added property uses the prefix the packet already binds to the namespace, d, and not a
    // second one.
    EXPECT_NE(packet.find("<d:description>"), std::string::npos) << packet;

    // The second packet opens an rdf:Description that is never closed, and here too the write is
    // refused as a whole instead of falling back to the Info values.
    struct row {
        const char* what;
        std::string input, json, error;
    } refusals[] = {
        {"another copy", input, "{\"from\":\"info\"}",
         "\"from\" takes \"xmp\" in folvex_write_synced"},
        {"a packet that does not parse",
         pdf_with_packet(PACKET_HEAD + "<rdf:Description>" + PACKET_END), "{\"from\":\"xmp\"}",
         "cannot update the XMP packet: an element is not closed"},
    };
    for (const row& r : refusals) {
        SCOPED_TRACE(r.what);
        wr::write_result f = synced(r.input, r.json);
        EXPECT_EQ(f.rc, 0);
        EXPECT_EQ(f.error, r.error);
    }
    // Without a packet only the modification date changes.
    wr::write_result none = synced(fixture::simple_pdf(1, "/Title (Old)"), "{\"from\":\"xmp\"}");
    ASSERT_EQ(none.rc, 1) << none.error;
    EXPECT_NE(none.out.find("/Title (Old)"), std::string::npos);
}

} // namespace
