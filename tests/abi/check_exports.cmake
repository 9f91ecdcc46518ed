# Fails unless the shared library exports exactly the folvex_ functions of the
# public header (19 of version 1.0, three of 1.1, those of 1.2) and carries the versioned SONAME.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${syms}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+).*$" "\\1 \\2" entry "${line}")
    list(APPEND names "${entry}")
endforeach()
list(SORT names)
set(want
    "T folvex_analyze" "T folvex_batch_clear" "T folvex_batch_read" "T folvex_bookmarks"
    "T folvex_check" "T folvex_check_fix" "T folvex_cleanup" "T folvex_clear" "T folvex_clear_xmp" "T folvex_compare"
    "T folvex_fonts" "T folvex_images" "T folvex_init" "T folvex_inventory" "T folvex_last_error"
    "T folvex_page_labels" "T folvex_read" "T folvex_read_xmp" "T folvex_revert"
    "T folvex_revisions" "T folvex_scrub" "T folvex_security" "T folvex_update" "T folvex_write"
    "T folvex_write_full" "T folvex_write_synced" "T folvex_write_xmp" "T folvex_xmp_tree")
# The version node itself shows up as an absolute symbol.
list(REMOVE_ITEM names "A FOLVEX_1" "A FOLVEX_1.1" "A FOLVEX_1.2")
if(NOT names STREQUAL want)
    message(FATAL_ERROR "exported symbols differ:\n${names}\nwant:\n${want}")
endif()
execute_process(COMMAND objdump -p ${LIB} OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "SONAME +libfolvex\\.so\\.1\n")
    message(FATAL_ERROR "SONAME is not libfolvex.so.1:\n${dyn}")
endif()
