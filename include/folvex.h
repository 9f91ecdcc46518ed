/*
 * folvex: read, report and rewrite the metadata of PDF files.
 *
 * Every function that takes a path loads the whole file, works on it and
 * releases it before returning; nothing of a file is kept between calls.
 * The blocks its object streams were decoded into, up to 16 MiB, are kept
 * for the next call to decode into (folvex_cleanup frees them). Regular
 * files of 1 MiB and more are mapped read-only (FOLVEX_MMAP=0 in the
 * environment reads them instead); for that the library installs a SIGBUS
 * handler once, which passes every fault outside its mappings on to the
 * handler it replaced, and a file cut while mapped fails the call. Files of
 * 4 MiB and more are scanned by up to min(cores, 8) internal threads, and
 * the two key hashes of an AES-256 (revision 6) file run on two
 * (FOLVEX_THREADS=N sets the count, 1 the serial path); they end before the
 * call returns.
 *
 * One caller at a time: the library keeps its last error text and its
 * result texts in static storage without locks. A host that calls it from
 * several threads must serialise the calls (one process serves one caller
 * at a time).
 *
 * Ownership: every text the library returns (JSON results and the error
 * text) is owned by the library. The caller reads it and must neither free
 * nor change it. A JSON result stays valid until the same function is called
 * again, whether that call succeeds or fails.
 *
 * Failure convention: functions returning text return NULL on failure,
 * functions returning a flag return 0 (folvex_batch_clear returns -1); the
 * reason is then in folvex_last_error(). Strings in JSON results carry the
 * bytes of the PDF values; text strings stored as UTF-16BE are given as
 * UTF-8.
 */
#ifndef FOLVEX_H
#define FOLVEX_H

#define FOLVEX_VERSION_MAJOR 1
#define FOLVEX_VERSION_MINOR 2
#define FOLVEX_VERSION_PATCH 0

#if defined(__GNUC__)
#define FOLVEX_API __attribute__((visibility("default")))
#else
#define FOLVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the error text. Returns 1. Optional: no call needs it first. */
FOLVEX_API int folvex_init(void);

/* Clears the error text and frees the decode blocks kept for later calls.
 * Result texts are left as they are. */
FOLVEX_API void folvex_cleanup(void);

/* The text of the last error, "" when there is none. Never NULL; owned by the
 * library and replaced by the next failing call. */
FOLVEX_API const char* folvex_last_error(void);

/* The Info report of the PDF at path: the eight Info fields, page count, file
 * size and version as one JSON object. NULL on failure. */
FOLVEX_API const char* folvex_read(const char* path);

/* Writes in_path to out_path with the given Info fields set (NULL keeps a
 * field as it is). Returns 1 on success, 0 on failure. */
FOLVEX_API int folvex_write(const char* in_path, const char* out_path, const char* title,
                            const char* author, const char* subject, const char* keywords);

/* Writes in_path to out_path without its Info dictionary. Returns 1 or 0. */
FOLVEX_API int folvex_clear(const char* in_path, const char* out_path);

/* The properties of the XMP metadata packet of path as a flat JSON object.
 * NULL on failure. */
FOLVEX_API const char* folvex_read_xmp(const char* path);

/* Writes in_path to out_path with a new XMP packet built from json_text, a
 * flat JSON object of strings. Returns 1 or 0. */
FOLVEX_API int folvex_write_xmp(const char* in_path, const char* out_path, const char* json_text);

/* Writes in_path to out_path without its XMP metadata stream. Returns 1 or 0. */
FOLVEX_API int folvex_clear_xmp(const char* in_path, const char* out_path);

/* Writes in_path to out_path with the Info fields given in json_text, a flat
 * JSON object of strings. Returns 1 or 0. */
FOLVEX_API int folvex_write_full(const char* in_path, const char* out_path, const char* json_text);

/* Writes every PDF of in_dir to out_dir with its metadata removed. Returns the
 * number of files written, or -1 on failure. */
FOLVEX_API int folvex_batch_clear(const char* in_dir, const char* out_dir);

/* The Info fields of every PDF in dir_path as one JSON text, stored through
 * out_json (owned by the library). Returns 1 on success, 0 on failure. */
FOLVEX_API int folvex_batch_read(const char* dir_path, const char** out_json);

/* Fonts of path as JSON. NULL on failure. */
FOLVEX_API const char* folvex_fonts(const char* path);

/* Images of path with their pages as JSON. NULL on failure. */
FOLVEX_API const char* folvex_images(const char* path);

/* The bookmark (outline) tree of path as JSON. NULL on failure. */
FOLVEX_API const char* folvex_bookmarks(const char* path);

/* Encryption method and permissions of path as JSON; also works on encrypted
 * files. NULL on failure. */
FOLVEX_API const char* folvex_security(const char* path);

/* Size breakdown of path as JSON. NULL on failure. */
FOLVEX_API const char* folvex_analyze(const char* path);

/* Page labels of path as JSON. NULL on failure. */
FOLVEX_API const char* folvex_page_labels(const char* path);

/* Comparison of the Info fields of two files as JSON. NULL on failure. */
FOLVEX_API const char* folvex_compare(const char* path_a, const char* path_b);

/* Since 1.1. */

/* Where every trace of metadata lives in path (revisions, Info, every XMP
 * stream and its owner, unreachable objects, /PieceInfo, /ID, annotation
 * authors, embedded files, thumbnails, /LastModified, pdfTeX keys,
 * annotation dates and names) as JSON, with "clean" true exactly when a
 * scrub would remove nothing. Keys are found at any depth and read with
 * their #xx escapes decoded. NULL on failure.
 *
 * Every key is always present, in this order; object lists go by number:
 *   {"revisions":N,                 sections ending "startxref N %%EOF", at
 *                                   least 1; a linearized file's first-page
 *                                   section not counted
 *    "info":{"object":N,"fields":{the eight fields of folvex_read}},
 *                                   the Info folvex_read shows; object 0 and
 *                                   empty fields when there is none
 *    "xmp":[{"object":N,"owner":"catalog|page|image|font|form|annotation|
 *            other|unreferenced","size":N,"properties":N}],
 *                                   every metadata stream: stored bytes, and
 *                                   the properties the XMP reader finds (-1
 *                                   when the packet cannot be decoded)
 *    "orphans":{"info":[{"object":N,"fields":{...}}],"xmp":[N],
 *               "xref_streams":[N],"other":N},
 *                                   objects no reference reaches from the
 *                                   trailer's /Root and /Encrypt and the
 *                                   Info above
 *    "piece_info":[N],              dictionaries holding /PieceInfo
 *    "document_id":{"trailer":B,"xref_streams":[N]},
 *                                   /ID in the trailer, and in other
 *                                   cross-reference stream objects
 *    "annotation_authors":["..."],  distinct /T of markup annotations
 *                                   and popups
 *    "embedded_files":["..."],      keys of the /EmbeddedFiles name tree
 *    "signatures":[{"field":"...","signer":"...","time":"...","object":N,
 *                   "whole_file":B,"revisions_after":N}],
 *                                   signature fields whose value has a
 *                                   /ByteRange: /T, the value's /Name and
 *                                   /M, whether the range covers the whole
 *                                   file, and the "%%EOF" markers after it
 *    "thumbnails":N,                reachable objects (pages) with /Thumb
 *    "last_modified":[N],           objects holding /LastModified
 *    "tex_keys":[N],                /PTEX.FileName, .Fullbanner, .InfoDict
 *    "annotation_dates":[N],        an annotation's /M or /CreationDate
 *    "annotation_names":[N],        an annotation's /NM
 *    "metadata_entries":[N],        a /Metadata that names no stream
 *    "nested_too_deep":[N],         values nested past 256 levels, whose
 *                                   keys are not read
 *    "clean":B}                     none of these but embedded files
 *                                   and the trailer's /ID */
FOLVEX_API const char* folvex_inventory(const char* path);

/* Writes in_path to out_path keeping only what the document needs: objects
 * reachable from /Root, without Info, metadata streams and every trace
 * folvex_inventory lists (/PieceInfo, thumbnails, /LastModified, pdfTeX
 * keys, annotations' dates and names, the authors of markup annotations and
 * popups), with a fresh /ID; an encrypted file keeps its encryption. The new
 * file is read back before it replaces out_path: a file that would report
 * fewer pages fails as every writer's does, and when its inventory is not
 * clean the call fails with "metadata would remain after
 * the scrub (KEYS): IN_PATH", KEYS naming the inventory's keys that found
 * something ("orphans", "xmp", ...), and out_path (an existing file, or
 * in_path itself) stays byte for byte as it was. A value nested more than
 * 256 dictionaries and arrays deep fails with "dictionaries nested too deep
 * to scrub IN_PATH". Returns 1 or 0. */
FOLVEX_API int folvex_scrub(const char* in_path, const char* out_path);

/* As folvex_write_full, and also sets the XMP twin of each given field in
 * the catalog's metadata packet, with the new modification date in both.
 * A file without a packet gets none. Returns 1 or 0. */
FOLVEX_API int folvex_write_synced(const char* in_path, const char* out_path,
                                   const char* json_text);

/* Since 1.2. */

/* Whether the metadata of path conforms to the metadata rules of PDF/A
 * (PDF/A-1 to PDF/A-4) for the level its packet claims, or to the general
 * rules (the Info entries equal their XMP twins, the packet is XMP) when it
 * claims none, as JSON. NULL on failure.
 *
 *   {"claims":{"part":N,"conformance":"...","rev":"..."} or null,
 *    "findings":[{"rule":"PDF/A-1 6.7.3",  the part and clause, or the
 *                                          general rule ("PDF 14.3.3")
 *                 "severity":"error|warning",
 *                 "message":"...",         fixed for each rule
 *                 "info_key":"...","xmp_property":"...",
 *                 "info_value":"...","xmp_value":"...",
 *                                          what a rule compares ("" when not)
 *                 "found":"..."}],         what a rule on one value found
 *    "conforms":B}                         no finding is an error */
FOLVEX_API const char* folvex_check(const char* path);

/* The repair folvex_check asks for where it can be made honestly: the write
 * of folvex_write_synced with the same JSON (the equivalence of Info and
 * XMP), and, for a file that claims PDF/A-1, -2 or -3, the declaration in
 * the packet's pdfaExtension schemas of each property it uses that no
 * schema declares, with the value type its values show (Text when in
 * doubt). It never adds a pdfaid claim. Fails, writing nothing, when a
 * property cannot be declared so (a structure). Returns 1 or 0. */
FOLVEX_API int folvex_check_fix(const char* in_path, const char* out_path, const char* json_text);

/* Every property of the XMP packet folvex_read_xmp reads, as a tree, and of
 * every other metadata stream of the file with its owner. NULL on failure;
 * a packet that cannot be decoded or parsed is reported, not a failure.
 *
 *   {"document":PACKET or null,    the packet of folvex_read_xmp: the one
 *                                  the catalog's /Metadata names, else the
 *                                  first stream of /Type /Metadata
 *    "others":[PACKET...]}         every other metadata stream by number
 *   PACKET = {"object":N,
 *             "owner":"catalog|page|image|font|form|annotation|other|
 *                      unreferenced",   as folvex_inventory names owners
 *             "ok":B,"error":"...",     false with the reason when the
 *                                       stream does not decode or the
 *                                       packet is not well-formed XML (also
 *                                       a DOCTYPE or an entity other than
 *                                       the five predefined ones)
 *             "toolkit":"...",          x:xmptk of x:xmpmeta, as written
 *             "about":"...",            the first rdf:about of a top-level
 *                                       rdf:Description that has one
 *             "cut":B,                  nodes nested deeper than 64 levels
 *                                       were left out
 *             "properties":[NODE...]}   the properties of every top-level
 *                                       rdf:Description, in order
 *   NODE = {"ns":"namespace URI","prefix":"as written","name":"local name",
 *           "kind":"text|uri|bag|seq|alt|struct",
 *           "lang":"the xml:lang in effect, own or inherited",
 *           "value":"text or uri",      "" for arrays and structures
 *           "children":[NODE...],       an array's items (ns, prefix and
 *                                       name "") or a structure's fields
 *           "qualifiers":[NODE...]}     the other fields of an rdf:value
 * Every member is always present, in this order. */
FOLVEX_API const char* folvex_xmp_tree(const char* path);

/* Appends the change folvex_write_synced makes (the same JSON keys, dates
 * and errors) as an incremental update: out_path holds in_path's bytes
 * unchanged, then the new Info dictionary and the edited XMP stream, a
 * cross-reference section of the kind the file's last one is with /Prev,
 * and a trailer keeping /Root, /Encrypt and the first /ID string (a file
 * without /ID gets one, as from the full writers). A file without a packet
 * gets none. Signatures over the old bytes stay valid. When out_path names
 * in_path the update is appended to it, put on the disk, and cut off again
 * on any failure. The file is read through its own cross-reference chain;
 * a broken chain fails without writing anything. An encrypted file that
 * opens with the empty password gets its new objects encrypted with its own
 * handler (the packet in clear when its metadata are); one that needs a
 * password is refused. Returns 1 or 0. */
FOLVEX_API int folvex_update(const char* in_path, const char* out_path, const char* json_text);

/* The revisions of path from its startxref and /Prev chain, oldest first:
 *   {"revisions":[{"xref":N,"kind":"table|stream","end":N}]}
 * xref is where the revision's cross-reference section starts, end just past
 * the "%%EOF" that closes the revision (-1 when none closes it before the
 * next revision's section, as in a linearized file). NULL on failure. */
FOLVEX_API const char* folvex_revisions(const char* path);

/* Writes in_path as it was before its last incremental update (its bytes up
 * to the previous revision's "%%EOF") to out_path. Refused when the last
 * revision is not an appended update. Returns 1 or 0. */
FOLVEX_API int folvex_revert(const char* in_path, const char* out_path);

#ifdef __cplusplus
}
#endif

#endif /* FOLVEX_H */
