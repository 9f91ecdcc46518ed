// folvex_update: the synced change appended as an incremental update, its
// refusals of files whose cross-reference chain cannot be relied on, the
// in-place append under faults, and signatures that stay valid.
#include "folvex.h"
#include "frame/test_knobs.h"
#include "support/wr_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using fixture::pdf_builder;

// Catalog 1, pages 2, page 3 and Info 4 with a classic table; trailer
// entries after the builder's.
std::string
classic_pdf(const std::string& trailer = "/Root 1 0 R /Info 4 0 R /ID [<AA01><BB02>]")
{
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.obj(4, "<< /Title (Old) /Producer (P) >>");
    b.xref_trailer(trailer);
    return b.bytes();
}

// The text between "4 0 obj\n" and "\nendobj" in a file the synced writer
// wrote: the Info dictionary the update must write too.
std::string
synced_info(const std::string& input, const char* json)
{
    // The synced writer serves as the reference for the Info text. The caller needs a fixed clock,
    // since both writes put the current time into ModDate, and the input must have Info as object
    // 4.
    wr::write_result r = wr::run_writer(
        input, [&](const char* in, const char* out) { return folvex_write_synced(in, out, json); });
    size_t at = r.out.find("4 0 obj\n");
    size_t end = r.out.find("\nendobj", at);
    // The 8 is the length of "4 0 obj\n". An empty result means the object was not found, and the
    // caller asserts against it before building an expectation from it.
    return at == std::string::npos || end == std::string::npos ? ""
                                                               : r.out.substr(at + 8, end - at - 8);
}

// Runs folvex_update on input into a fresh output.
wr::write_result
run_update(const std::string& input, const char* json)
{
    // Input and output are different paths here, so the update copies the input first. The
    // in-place tests call folvex_update directly, with one path given twice.
    return wr::run_writer(
        input, [&](const char* in, const char* out) { return folvex_update(in, out, json); });
}

// Checks the whole appended section byte for byte: the new Info object, a table with that one
// entry, and a trailer that leads back to the old table.
TEST(Update, AppendsInfoTableAndTrailerToTheInputBytes)
{
    wr::fixed_clock clock;
    std::string in = classic_pdf();
    const char* json = R"({"title":"New"})";
    std::string info = synced_info(in, json);
    ASSERT_FALSE(info.empty());
    wr::write_result r = run_update(in, json);
    ASSERT_EQ(r.rc, 1) << r.error;
    ASSERT_EQ(r.out.substr(0, in.size()), in);
    std::string tail = r.out.substr(in.size());
    std::smatch id;
    // The first ID string must stay, as it identifies the document across revisions, while the
    // second changes with each write. Its 32 digits are not predicted here but captured and put
    // into the expected text.
    ASSERT_TRUE(std::regex_search(tail, id, std::regex("/ID \\[<AA01>(<[0-9A-F]{32}>)\\]")));
    // The new object begins right where the input ends, so the input's size is its offset in the
    // table.
    auto off = static_cast<int64_t>(in.size());
    // Object 4 is replaced under its own number, so /Size stays 5 and the table has the single
    // subsection "4 1". The startxref value is the input's size, plus 8 for "4 0 obj\n", the Info
    // text, and 8 for "\nendobj\n", which is where the word xref begins.
    std::string want = "4 0 obj\n" + info + "\nendobj\n" + "xref\n4 1\n" + wr::xref_line(off) +
                       "trailer\n<</Size 5/Root 1 0 R/Info 4 0 R/ID [<AA01>" + id[1].str() +
                       "]/Prev " + std::to_string(in.find("xref\n0 ")) + ">>\nstartxref\n" +
                       std::to_string(off + 8 + ssize(info) + 8) + "\n%%EOF\n";
    EXPECT_EQ(tail, want);
}

// With objects 1 and 2 in use the old /Size is 3, so the new Info object becomes number 3 and
// /Size rises to 4.
TEST(Update, NewInfoObjectTakesSizeAndAFileWithoutIdGetsOne)
{
    wr::fixed_clock clock;
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.xref_trailer("/Root 1 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"author":"A"})"), 1)
        << wr::last_error_text();
    std::string tail = fixture::read_file(out).substr(b.bytes().size());
    EXPECT_EQ(tail.substr(0, 8), "3 0 obj\n");
    // Both strings new and equal, as a full write gives them.
    std::regex trailer(
        "trailer\n<</Size 4/Root 1 0 R/Info 3 0 R/ID \\[<([0-9A-F]{32})><\\1>\\]/Prev ");
    // The \1 in the pattern demands that the second ID string repeat the first.
    EXPECT_TRUE(std::regex_search(tail, trailer)) << tail;
}

// The keys of the synced write: "from":"xmp" takes each field not given
// from the packet into Info, any other "from" is refused, and a file
// without a packet gets none.
TEST(Update, TakesTheSyncedWritesKeys)
{
    wr::fixed_clock clock;
    // The packet holds a title and nothing else, so the test can tell a field taken from the
    // packet from one that has to come from Info.
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
        "xml:lang='x-default'>Packet title</rdf:li></rdf:Alt></dc:title></rdf:Description>"
        "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Type /Metadata /Subtype /XML", packet);
    // The title differs from the packet's, which makes it visible which source was used. The
    // author has no twin in the packet and so must survive.
    b.obj(4, "<< /Title (Info title) /Author (Ann) >>");
    b.xref_trailer("/Root 1 0 R /Info 4 0 R");
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", b.bytes());
    std::string out = dir.path() + "/out.pdf";
    ASSERT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"from":"xmp"})"), 1)
        << wr::last_error_text();
    const char* info = folvex_read(out.c_str());
    EXPECT_EQ(wr::json_field(info, "title"), "Packet title");
    EXPECT_EQ(wr::json_field(info, "author"), "Ann");
    // The refusal names folvex_update, although the keys are those of folvex_write_synced: the
    // message follows the function that was called.
    EXPECT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"from":"info"})"), 0);
    EXPECT_EQ(wr::last_error_text(), "\"from\" takes \"xmp\" in folvex_update");
    EXPECT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"colour":"red"})"), 0);
    EXPECT_EQ(wr::last_error_text(), "no recognised fields in the JSON object");
    // A PDF/A-4 file without Info gets none: the packet alone the values.
    pdf_builder a4;
    a4.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
    a4.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string claim = packet;
    // Replacing zero characters inserts the PDF/A part claim just before the title, within the
    // same rdf:Description.
    claim.replace(claim.find("<dc:title>"), 0,
                  "<pdfaid:part xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'>4</pdfaid:part>");
    a4.stream(3, "/Type /Metadata /Subtype /XML", claim);
    a4.xref_trailer("/Root 1 0 R");
    std::string part4 = dir.write("a4.pdf", a4.bytes());
    ASSERT_EQ(folvex_update(part4.c_str(), out.c_str(), R"({"title":"Four"})"), 1)
        << wr::last_error_text();
    std::string added = fixture::read_file(out).substr(a4.bytes().size());
    // The search covers the appended trailer as well, so neither a new Info object nor a reference
    // to one may appear.
    EXPECT_EQ(added.find("/Info"), std::string::npos) << added;
    // rfind with position 0 is a test for a prefix. The appended part must begin with object 3,
    // the metadata stream, under its old number.
    EXPECT_EQ(added.rfind("3 0 obj\n", 0), 0u) << added;
    EXPECT_EQ(wr::json_field(folvex_read_xmp(out.c_str()), "dc:title"), "Four");
    // Without a packet: the Info dictionary alone.
    std::string bare = dir.write("bare.pdf", classic_pdf());
    ASSERT_EQ(folvex_update(bare.c_str(), out.c_str(), R"({"title":"T"})"), 1);
    std::string tail = fixture::read_file(out).substr(fixture::read_file(bare).size());
    // The update must not create a packet for a file that has none, and the single subsection "4
    // 1" shows that Info was the only object written.
    EXPECT_EQ(tail.find("/Metadata"), std::string::npos);
    EXPECT_NE(tail.find("xref\n4 1\n"), std::string::npos) << tail;
}

// Files whose chain cannot be relied on: refused with the reason, and
// nothing written.
TEST(Update, RefusesBrokenChains)
{
    std::string good = classic_pdf();
    // The tail "0 " keeps this search from matching the end of the word startxref, which is
    // followed by an offset.
    size_t xref = good.find("xref\n0 ");
    size_t sx = good.rfind("startxref\n");
    std::string moved = good;
    // The 10 skips "startxref\n", so only the number is replaced. The table itself stays where it
    // was, and startxref now points one byte into it.
    moved.replace(sx + 10, std::to_string(xref).size(), std::to_string(xref + 1));
    std::string damaged = good;
    // Nine bytes of "xref\n0 5\n" and 20 bytes of the entry for object 0 come first, so this byte
    // lies in the offset digits of the entry for object 1.
    damaged[xref + 30] = 'x';
    std::string wrong_gen = good;
    // The new reference is as long as the old one, so no offset in the file moves and the
    // generation is the only thing wrong.
    wrong_gen.replace(wrong_gen.find("/Info 4 0 R"), 11, "/Info 4 1 R");
    // The table's offset depends only on the objects before it, so the value found in the first
    // file also holds here, and /Prev points at the very table it belongs to.
    std::string loop = classic_pdf("/Root 1 0 R /Prev " + std::to_string(xref));
    std::string shifted = good;
    // Only the header's number changes, at equal length. The table still leads to this place, but
    // finds object 5 there in the place of object 4.
    shifted.replace(shifted.find("4 0 obj"), 7, "5 0 obj");
    // An update whose cross-reference stream lacks "endstream": the data
    // of a stream a scan cannot end would take in what comes after it.
    const size_t stream_at = good.size();
    // One row for /W[1 4 2]: type 1, the offset in four bytes with the high byte first, and
    // generation 0 in two, which makes the 7 bytes /Length states. It is built from single
    // characters because of the zero bytes, and it has room for offsets below 65536.
    std::string row5 = {'\x01',
                        '\x00',
                        '\x00',
                        static_cast<char>(stream_at >> 8),
                        static_cast<char>(stream_at & 0xFF),
                        '\x00',
                        '\x00'};
    // The appended section is sound up to the misspelled keyword: its one row describes the stream
    // itself, object 5 at stream_at, and /Prev leads to the good table. Only the missing
    // "endstream" can be the cause of the refusal.
    std::string open_stream = good + "5 0 obj\n<</Type/XRef/W[1 4 2]/Index[5 1]/Size 6/Root 1 0 R" +
                              "/Prev " + std::to_string(xref) + "/Length 7>>\nstream\n" + row5 +
                              "\nendstraem\nendobj\nstartxref\n" + std::to_string(stream_at) +
                              "\n%%EOF\n";
    const std::string tail = "; rewrite the file with set, without --incremental: ";
    struct row {
        const char* name;
        std::string bytes;
        std::string why;
    } rows[] = {
        {"no startxref", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n", "no startxref"},
        {"offset off by one", moved,
         "startxref names no cross-reference section at " + std::to_string(xref + 1)},
        {"damaged line", damaged,
         "the cross-reference section at " + std::to_string(xref) + " is damaged"},
        {"generation", wrong_gen, "object 4 has generation 0, not 1"},
        {"loop", loop, "the /Prev chain loops"},
        {"header of another number", shifted,
         "object 4 0: the cross-reference entry points at no header of it"},
        {"stream without endstream", open_stream, "the file ends inside the data of a stream"},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.name);
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", rw.bytes);
        std::string out = dir.path() + "/out.pdf";
        // Output goes to a path that does not exist yet, so the two checks after the message show
        // that no output was left behind and that the input was not touched.
        EXPECT_EQ(folvex_update(in.c_str(), out.c_str(), R"({"title":"T"})"), 0);
        EXPECT_EQ(wr::last_error_text(),
                  "cannot update incrementally (" + rw.why + ")" + tail + in);
        EXPECT_EQ(wr::file_or_empty(out), "");
        EXPECT_EQ(fixture::read_file(in), rw.bytes);
    }
}

// Encrypted files the empty password does not open, and /Encrypt values
// no handler can be had from: refused, the file untouched.
TEST(Update, RefusesEncryptedFilesItCannotOpen)
{
    // The three values fail in different ways: a reference to the Info dictionary, which describes
    // no encryption, a plain number, and a dictionary naming an unknown handler. All three end in
    // the same message.
    const std::string rows[] = {
        "/Root 1 0 R /Info 4 0 R /Encrypt 4 0 R /ID [<AA><BB>]",
        "/Root 1 0 R /Info 4 0 R /Encrypt 1 /ID [<AA><BB>]",
        "/Root 1 0 R /Info 4 0 R /Encrypt << /Filter /Other >> /ID [<AA><BB>]",
    };
    for (const std::string& trailer : rows) {
        SCOPED_TRACE(trailer);
        fixture::temp_dir dir;
        std::string bytes = classic_pdf(trailer);
        std::string in = dir.write("in.pdf", bytes);
        // Input and output are the same file, the case in which a late refusal could already have
        // appended something. The comparison of bytes below rules that out.
        EXPECT_EQ(folvex_update(in.c_str(), in.c_str(), R"({"title":"T"})"), 0);
        EXPECT_EQ(wr::last_error_text(), "encrypted PDFs are not supported: " + in);
        EXPECT_EQ(fixture::read_file(in), bytes);
    }
}

// Each update puts one revision on top of the last, so the bytes saved at each stage serve later
// as the exact result of a revert.
TEST(Update, InPlaceTwiceThenRevertAndRevisions)
{
    wr::fixed_clock clock;
    fixture::temp_dir dir;
    std::string first = classic_pdf();
    std::string in = dir.write("in.pdf", first);
    ASSERT_EQ(folvex_update(in.c_str(), in.c_str(), R"({"title":"One"})"), 1)
        << wr::last_error_text();
    std::string second = fixture::read_file(in);
    // The prefix check matters most in place, where the original exists only as the beginning of
    // the updated file.
    ASSERT_EQ(second.substr(0, first.size()), first);
    ASSERT_EQ(folvex_update(in.c_str(), in.c_str(), R"({"title":"Two"})"), 1)
        << wr::last_error_text();
    std::string third = fixture::read_file(in);
    ASSERT_EQ(third.substr(0, second.size()), second);
    EXPECT_EQ(wr::json_field(folvex_read(in.c_str()), "title"), "Two");
    std::string revs = folvex_revisions(in.c_str());
    // Revisions are listed from the oldest to the newest, and each end is the file's size at that
    // stage. Searching for "\nxref\n" with its leading newline passes over startxref, and the
    // added 1 steps from that newline to the word itself.
    EXPECT_EQ(revs, "{\"revisions\":[{\"xref\":" + std::to_string(first.find("xref\n0 ")) +
                        ",\"kind\":\"table\",\"end\":" + std::to_string(first.size()) +
                        "},{\"xref\":" + std::to_string((second.rfind("\nxref\n") + 1)) +
                        ",\"kind\":\"table\",\"end\":" + std::to_string(second.size()) +
                        "},{\"xref\":" + std::to_string((third.rfind("\nxref\n") + 1)) +
                        ",\"kind\":\"table\",\"end\":" + std::to_string(third.size()) + "}]}");
    std::string out = dir.path() + "/back.pdf";
    ASSERT_EQ(folvex_revert(in.c_str(), out.c_str()), 1) << wr::last_error_text();
    EXPECT_EQ(fixture::read_file(out), second);
    // The second revert works in place and must shorten the file to the original bytes.
    ASSERT_EQ(folvex_revert(out.c_str(), out.c_str()), 1) << wr::last_error_text();
    EXPECT_EQ(fixture::read_file(out), first);
    // Only the original revision is left now. Cutting it off would leave no document, so the call
    // is refused.
    EXPECT_EQ(folvex_revert(out.c_str(), out.c_str()), 0);
    EXPECT_EQ(wr::last_error_text(), "the last revision is not an appended update: " + out);
}

// The hook fails (or kills the process) at one point of the append.
write_point g_fail_at = write_point::complete;
// The hook is a plain function without captures, so its settings travel in globals. Set them
// before the hook is installed.
bool g_kill = false;
bool
fail_at(write_point p)
{
    // SIGKILL cannot be caught, so the process gets no chance to undo the append. When g_kill is
    // false, the true returned below makes the writer take its own error path instead.
    if (p == g_fail_at && g_kill) {
        raise(SIGKILL);
    }
    return p == g_fail_at;
}

// A failure the process survives must restore the input. A kill leaves whatever is on disk at that
// moment, which has to be either the input or the complete update, never a part of it.
TEST(Update, InPlaceFailureOrKillLeavesInputOrWholeUpdate)
{
    wr::fixed_clock clock;
    std::string input = classic_pdf();
    std::string whole;
    {
        // A run without faults gives the complete update. The rows can be compared with it byte
        // for byte only because the clock is fixed.
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", input);
        ASSERT_EQ(folvex_update(in.c_str(), in.c_str(), R"({"title":"T"})"), 1);
        whole = fixture::read_file(in);
    }
    // With a reported failure the input comes back at each of the three points. With a kill the
    // point decides: before the write the file is unchanged, and once the data is written the
    // whole update is there, as nobody is left to roll it back.
    struct row {
        write_point at;
        bool kill;
        std::string want;
    } rows[] = {
        {write_point::append_start, false, input},  {write_point::append_written, false, input},
        {write_point::append_synced, false, input}, {write_point::append_start, true, input},
        {write_point::append_written, true, whole}, {write_point::append_synced, true, whole},
    };
    for (const row& rw : rows) {
        // Folds the point and the kind of failure into one number, different for each row.
        SCOPED_TRACE(static_cast<int>(rw.at) * 2 + (rw.kill ? 1 : 0));
        fixture::temp_dir dir;
        std::string in = dir.write("in.pdf", input);
        g_fail_at = rw.at;
        g_kill = rw.kill;
        g_knobs.write_hook = fail_at;
        if (rw.kill) {
            // The kill has to hit a child, or it would end the test program. The child inherits
            // the globals and the hook set above.
            pid_t pid = fork();
            if (pid == 0) {
                (void)folvex_update(in.c_str(), in.c_str(), R"({"title":"T"})");
                // Reached only when the hook did not kill the process. _exit skips the exit
                // handlers and buffered output the child shares with the test runner, and the
                // WIFSIGNALED check below then fails.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_EQ(folvex_update(in.c_str(), in.c_str(), R"({"title":"T"})"), 0);
            EXPECT_EQ(wr::last_error_text(), "short write to " + in);
        }
        // The knob is global, so it is cleared before the next row and before other tests write
        // files.
        g_knobs.write_hook = nullptr;
        EXPECT_EQ(fixture::read_file(in), rw.want);
    }
}

TEST(Update, FullDiskLeavesTheInput)
{
    std::string input = classic_pdf();
    fixture::temp_dir dir;
    std::string in = dir.write("in.pdf", input);
    // The limit leaves 40 bytes beyond the input. The append needs more than that for its object,
    // table and trailer, so it fails partway and must take back what it wrote. Return code and
    // message are joined because the helper hands back a single text.
    std::string msg = wr::with_file_size_limit(input.size() + 40, [&] {
        int rc = folvex_update(in.c_str(), in.c_str(), R"({"title":"T"})");
        return std::to_string(rc) + " " + wr::last_error_text();
    });
    EXPECT_EQ(msg, "0 short write to " + in);
    EXPECT_EQ(fixture::read_file(in), input);
}

// Tools of the signed fixtures.
bool
have_signing_tools()
{
    return fixture::have_tool("pdfsig") && fixture::have_tool("certutil") &&
           fixture::have_tool("qpdf");
}

// An NSS database in dir with the self-signed key "folvex-test".
bool
make_nss_db(const std::string& dir)
{
    // The steps are chained with &&, so a later one runs only after the one before has succeeded.
    // The random file gives certutil its seed, which it would otherwise ask for at the keyboard,
    // and the empty password avoids a second prompt.
    std::string db = fixture::shell_quoted("sql:" + dir);
    std::string noise = fixture::shell_quoted(dir + "/noise");
    return fixture::run_command("certutil -N -d " + db + " --empty-password >/dev/null 2>&1") ==
               0 &&
           fixture::run_command("head -c 64 /dev/urandom > " + noise) == 0 &&
           fixture::run_command("certutil -S -n folvex-test -s 'CN=Folvex Test' -x -t CT,C,C -d " +
                                db + " -z " + noise +
                                " -k rsa -g 2048 -v 12 --keyUsage digitalSignature,nonRepudiation"
                                " >/dev/null 2>&1") == 0;
}

// Whether pdfsig calls every signature of path valid, and how many it saw.
int
valid_signatures(const std::string& path)
{
    std::string out;
    fixture::run_command("pdfsig " + fixture::shell_quoted(path) + " 2>&1", &out);
    int valid = 0;
    int all = 0;
    for (size_t at = out.find("Signature Validation: "); at != std::string::npos;
         at = out.find("Signature Validation: ", at + 1)) {
        all++;
        // 22 is the length of "Signature Validation: " and 18 that of "Signature is Valid", so
        // only the verdict right behind the label counts.
        valid += out.compare(at + 22, 18, "Signature is Valid") == 0 ? 1 : 0;
    }
    // One bad signature turns the result into -1, which no expected count equals: two seen and one
    // valid gives -1, not 1. A file without signatures gives 0.
    return valid == all ? valid : -1;
}

// What a peer reads as the title of path: pdfinfo, qpdf's JSON, exiftool.
void
expect_peers_read_title(const std::string& path, const std::string& title)
{
    std::string info;
    fixture::run_command("pdfinfo " + fixture::shell_quoted(path), &info);
    // The spaces are pdfinfo's column layout, and the newline makes the match cover the whole
    // title and not just its start.
    EXPECT_NE(info.find("Title:           " + title + "\n"), std::string::npos) << info;
    EXPECT_EQ(fixture::run_command("timeout 30 qpdf --check " + fixture::shell_quoted(path) +
                                   " >/dev/null"),
              0);
    // qpdf's JSON lists every object it can reach, so the title is found there only if the new
    // Info object is reachable through the appended table. The title is compared unescaped and
    // should be plain ASCII.
    std::string objects;
    fixture::run_command("qpdf --json=1 --json-key=objects " + fixture::shell_quoted(path),
                         &objects);
    EXPECT_NE(objects.find("\"/Title\": \"" + title + "\""), std::string::npos);
    // exiftool is an extra reader: when it is missing, this check alone is left out and the test
    // still runs.
    if (fixture::have_tool("exiftool")) {
        std::string exif;
        fixture::run_command("exiftool -s3 -Title " + fixture::shell_quoted(path), &exif);
        EXPECT_EQ(exif, title + "\n");
    }
}

// Updates path into out twice (the second on top of the first) and checks
// that every signature stays valid, the old bytes stay a prefix and every
// peer reads the title.
void
expect_updates_keep_signatures(const std::string& path, const std::string& out, int signatures)
{
    std::string before = fixture::read_file(path);
    // The signatures are counted before any update, so a file the tool already rejects fails here
    // and is not blamed on the update. An ASSERT in this helper ends the helper only, not the
    // calling test.
    ASSERT_EQ(valid_signatures(path), signatures);
    ASSERT_EQ(folvex_update(path.c_str(), out.c_str(), R"({"title":"First update"})"), 1)
        << wr::last_error_text();
    std::string once = fixture::read_file(out);
    EXPECT_EQ(once.substr(0, before.size()), before);
    EXPECT_EQ(valid_signatures(out), signatures);
    expect_peers_read_title(out, "First update");
    // The second update is made in place on the first one's output, so the chain of tables is then
    // at least two updates long.
    ASSERT_EQ(folvex_update(out.c_str(), out.c_str(), R"({"title":"Second update"})"), 1)
        << wr::last_error_text();
    EXPECT_EQ(fixture::read_file(out).substr(0, once.size()), once);
    EXPECT_EQ(valid_signatures(out), signatures);
    expect_peers_read_title(out, "Second update");
    EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "title"), "Second update");
}

TEST(Update, PdfsigSignedFixturesStayValid)
{
    if (!have_signing_tools()) {
        GTEST_SKIP() << "pdfsig, certutil (libnss3-tools) or qpdf not installed";
    }
    fixture::temp_dir dir;
    ASSERT_TRUE(make_nss_db(dir.path()));
    // qpdf writes a classic table when object streams are disabled and a cross-reference stream
    // when they are generated, so the update is tried on top of both forms.
    struct row {
        const char* name;
        const char* qpdf_args;
    } rows[] = {{"classic table", "--object-streams=disable"},
                {"xref stream", "--object-streams=generate"}};
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.name);
        std::string plain = dir.write(std::string(rw.name) + ".in.pdf", classic_pdf());
        std::string made = dir.path() + "/" + rw.name + ".qpdf.pdf";
        std::string signed_pdf = dir.path() + "/" + rw.name + ".signed.pdf";
        ASSERT_EQ(fixture::run_command("qpdf " + std::string(rw.qpdf_args) + " " +
                                       fixture::shell_quoted(plain) + " " +
                                       fixture::shell_quoted(made)),
                  0);
        // Signing comes after the rewrite by qpdf. In the other order qpdf would move the signed
        // bytes and break the signature before the update ran.
        ASSERT_EQ(fixture::run_command("pdfsig -add-signature -nssdir " +
                                       fixture::shell_quoted("sql:" + dir.path()) +
                                       " -nick folvex-test " + fixture::shell_quoted(made) + " " +
                                       fixture::shell_quoted(signed_pdf) + " >/dev/null 2>&1"),
                  0);
        expect_updates_keep_signatures(signed_pdf, signed_pdf + ".out.pdf", 1);
    }
}

TEST(Update, SignedCorpusFilesStayValid)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty() || !fixture::have_tool("pdfsig") || !fixture::have_tool("qpdf")) {
        GTEST_SKIP() << "corpus, pdfsig or qpdf missing";
    }
    std::string dir_of = corpus + "/qpdf/qpdf/qtest/qpdf/";
    fixture::temp_dir dir;
    expect_updates_keep_signatures(dir_of + "digitally-signed.pdf", dir.path() + "/out.pdf", 1);
    // Encrypted (with its metadata in clear): the new objects are encrypted
    // with its handler, and qpdf opens the output with the same key.
    std::string enc = dir_of + "minimal-signed-restricted.pdf";
    std::string out = dir.path() + "/enc.pdf";
    expect_updates_keep_signatures(enc, out, 1);
    // The output of the two files is compared as text and includes the key, so the update has to
    // carry the encryption settings over unchanged.
    auto encryption = [](const std::string& path) {
        std::string text;
        fixture::run_command("qpdf --show-encryption --show-encryption-key " +
                                 fixture::shell_quoted(path) + " 2>&1",
                             &text);
        return text;
    };
    EXPECT_EQ(encryption(out), encryption(enc));
}

} // namespace

namespace {

// qpdf --check's exit status: 0 clean, 3 warnings, 2 errors.
int
qpdf_check(const std::string& path)
{
    return fixture::run_command("timeout 30 qpdf --check " + fixture::shell_quoted(path) +
                                " >/dev/null 2>&1");
}

// The page count qpdf gives, -1 when it gives none.
int
qpdf_pages(const std::string& path)
{
    std::string out;
    // A failing qpdf and one that prints nothing both give -1, so the caller can tell an
    // unreadable file from one with zero pages.
    if (fixture::run_command("timeout 30 qpdf --show-npages " + fixture::shell_quoted(path) +
                                 " 2>/dev/null",
                             &out) != 0 ||
        out.empty()) {
        return -1;
    }
    return std::atoi(out.c_str());
}

// A corpus file may be refused, but only with a message and without output. If it is updated, the
// other tools must read it at least as well as before.
TEST(Update, CorpusFilesUpdateOrAreRefusedWithAReason)
{
    std::string corpus = fixture::corpus_dir();
    if (corpus.empty() || !fixture::have_tool("qpdf") || !fixture::have_tool("pdfinfo")) {
        GTEST_SKIP() << "corpus, qpdf or pdfinfo missing";
    }
    std::map<std::string, int> refused;
    int updated = 0;
    for (const std::string& path : fixture::list_files(corpus)) {
        // The length is tested first, because size() - 4 would wrap around for a shorter path.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".pdf") != 0) {
            continue;
        }
        SCOPED_TRACE(path);
        // A directory for each file, so an output left by an earlier one cannot be taken for this
        // one's.
        fixture::temp_dir dir;
        std::string out = dir.path() + "/out.pdf";
        if (!folvex_update(path.c_str(), out.c_str(), R"({"title":"Folvex corpus update"})")) {
            std::string why = wr::last_error_text();
            // The reason without the path, and without the section's offset.
            why = std::regex_replace(why, std::regex(": /.*$"), "");
            // With the path cut off and each number turned into N, the same reason at different
            // offsets falls under one key, as in "the cross-reference section at N is damaged".
            why = std::regex_replace(why, std::regex("[0-9]+"), "N");
            refused[why]++;
            EXPECT_EQ(wr::file_or_empty(out), "");
            continue;
        }
        updated++;
        std::string in_bytes = fixture::read_file(path);
        std::string out_bytes = fixture::read_file(out);
        EXPECT_EQ(out_bytes.compare(0, in_bytes.size(), in_bytes), 0);
        // The status before the update is the yardstick, as many corpus files are damaged on
        // purpose. A file that was clean must stay clean.
        int before = qpdf_check(path);
        int after = qpdf_check(out);
        // A qpdf that crashes or runs out of time on the input (status above
        // 3) finds nothing to compare with.
        EXPECT_TRUE(after == before || after == 0 || (before == 2 && after == 3) || before > 3)
            << before << " -> " << after;
        // Peers that cannot read the input are not asked about the output.
        if (int pages = qpdf_pages(path); pages >= 0) {
            // A page count that changes would mean the appended trailer leads to another catalog
            // or page tree than the input's.
            EXPECT_EQ(qpdf_pages(out), pages);
        }
        std::string info;
        if (fixture::run_command("timeout 30 pdfinfo " + fixture::shell_quoted(path) +
                                 " >/dev/null 2>&1") == 0) {
            // Only files pdfinfo could read before are checked, so a title it does not show points
            // to the update and not to the input.
            fixture::run_command(
                "timeout 30 pdfinfo " + fixture::shell_quoted(out) + " 2>/dev/null", &info);
            EXPECT_NE(info.find("Title:           Folvex corpus update\n"), std::string::npos);
        }
        EXPECT_EQ(wr::json_field(folvex_read(out.c_str()), "title"), "Folvex corpus update");
    }
    std::string tally = "updated " + std::to_string(updated) + "\n";
    for (const auto& [why, n] : refused) {
        tally += std::to_string(n) + "  " + why + "\n";
    }
    std::printf("%s", tally.c_str());
    // Without this, a writer that refused every file would pass.
    EXPECT_GT(updated, 0);
}

} // namespace
