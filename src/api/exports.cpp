// The 27 exported entry points. Each is one calling sequence around the
// builder of its subsystem; nothing thrown inside passes this boundary.
#include "api/api.h"
#include "batch/batch.h"
#include "check/check.h"
#include "folvex.h"
#include "frame/frame.h"
#include "info/info.h"
#include "load/load.h"
#include "reports/reports.h"
#include "write/write.h"
#include "xmp/xmp.h"

namespace {

// Result slots: each owns the last text its export returned.
char* g_read_json;
char* g_xmp_json;
char* g_fonts_json;
char* g_images_json;
char* g_bookmarks_json;
char* g_security_json;
char* g_analyze_json;
char* g_labels_json;
char* g_inventory_json;
char* g_check_json;
char* g_xmp_tree_json;
char* g_compare_json;
char* g_batch_json;
char* g_revisions_json;

constexpr const char* JSON_FAILED = "failed to build JSON";

// The path check shared by the single-file reports.
template <class F>
const char*
path_report(char*& slot, const char* path, const char* empty_msg, F&& build)
{
    return json_export(slot, empty_msg, [&](buf& out) {
        if (!path) {
            set_error("NULL path argument");
            return false;
        }
        return build(path, out);
    });
}

} // namespace

extern "C" {

int
folvex_init(void)
{
    clear_error();
    return 1;
}

void
folvex_cleanup(void)
{
    clear_error();
    objstm_pool_release();
}

const char*
folvex_last_error(void)
{
    return error_text();
}

const char*
folvex_read(const char* path)
{
    return path_report(g_read_json, path, JSON_FAILED, build_info_report);
}

int
folvex_write(const char* in_path, const char* out_path, const char* title, const char* author,
             const char* subject, const char* keywords)
{
    return write_export(
        [&] { return write_info_fields(in_path, out_path, title, author, subject, keywords); });
}

int
folvex_clear(const char* in_path, const char* out_path)
{
    return write_export([&] { return write_info_cleared(in_path, out_path); });
}

int
folvex_scrub(const char* in_path, const char* out_path)
{
    return write_export([&] { return scrub_file(in_path, out_path, check_scrubbed_file); });
}

const char*
folvex_read_xmp(const char* path)
{
    return path_report(g_xmp_json, path, "failed to build XMP JSON", build_xmp_report);
}

int
folvex_write_xmp(const char* in_path, const char* out_path, const char* json_text)
{
    return write_export([&] { return write_xmp_packet(in_path, out_path, json_text); });
}

int
folvex_clear_xmp(const char* in_path, const char* out_path)
{
    return write_export([&] { return write_xmp_cleared(in_path, out_path); });
}

int
folvex_write_full(const char* in_path, const char* out_path, const char* json_text)
{
    return write_export([&] { return write_info_json(in_path, out_path, json_text); });
}

int
folvex_write_synced(const char* in_path, const char* out_path, const char* json_text)
{
    return write_export([&] { return write_info_synced(in_path, out_path, json_text); });
}

int
folvex_update(const char* in_path, const char* out_path, const char* json_text)
{
    return write_export([&] { return update_file(in_path, out_path, json_text); });
}

const char*
folvex_revisions(const char* path)
{
    return path_report(g_revisions_json, path, JSON_FAILED, build_revisions_report);
}

int
folvex_revert(const char* in_path, const char* out_path)
{
    return write_export([&] { return revert_file(in_path, out_path); });
}

int
folvex_batch_clear(const char* in_dir, const char* out_dir)
{
    input_cut_clear();
    try {
        int count = batch_clear(in_dir, out_dir);
        return inputs_held() ? count : -1;
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
    } catch (...) {
        set_error("internal error");
    }
    return -1;
}

int
folvex_batch_read(const char* dir_path, const char** out_json)
{
    if (!dir_path || !out_json) {
        set_error("NULL path argument");
        return 0;
    }
    const char* text = json_export(g_batch_json, "failed to build batch JSON",
                                   [&](buf& out) { return build_batch_report(dir_path, out); });
    if (!text) {
        return 0;
    }
    *out_json = text;
    return 1;
}

const char*
folvex_fonts(const char* path)
{
    return path_report(g_fonts_json, path, JSON_FAILED, build_fonts_report);
}

const char*
folvex_images(const char* path)
{
    return path_report(g_images_json, path, JSON_FAILED, build_images_report);
}

const char*
folvex_bookmarks(const char* path)
{
    return path_report(g_bookmarks_json, path, JSON_FAILED, build_bookmarks_report);
}

const char*
folvex_security(const char* path)
{
    return path_report(g_security_json, path, JSON_FAILED, build_security_report);
}

const char*
folvex_analyze(const char* path)
{
    return path_report(g_analyze_json, path, JSON_FAILED, build_analyze_report);
}

const char*
folvex_page_labels(const char* path)
{
    return path_report(g_labels_json, path, JSON_FAILED, build_labels_report);
}

const char*
folvex_inventory(const char* path)
{
    return path_report(g_inventory_json, path, JSON_FAILED, build_inventory_report);
}

const char*
folvex_check(const char* path)
{
    return path_report(g_check_json, path, JSON_FAILED, build_check_report);
}

int
folvex_check_fix(const char* in_path, const char* out_path, const char* json_text)
{
    return write_export([&] { return fix_check_file(in_path, out_path, json_text); });
}

const char*
folvex_xmp_tree(const char* path)
{
    return path_report(g_xmp_tree_json, path, JSON_FAILED, build_xmp_tree_report);
}

const char*
folvex_compare(const char* path_a, const char* path_b)
{
    return json_export(g_compare_json, JSON_FAILED, [&](buf& out) {
        if (!path_a || !path_b) {
            set_error("NULL path argument");
            return false;
        }
        return build_compare_report(path_a, path_b, out);
    });
}

} // extern "C"
