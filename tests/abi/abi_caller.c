/* Calls the library through its C header the way a host written in C does. */
#include "folvex.h"

#include <stdio.h>
#include <string.h>

#if FOLVEX_VERSION_MAJOR != 1
#error "the major version must match the SONAME libfolvex.so.1"
#endif

static int failures;

static void
expect(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        failures++;
    }
}

int
main(int argc, char** argv)
{
    const char* json;
    if (argc != 2) {
        fprintf(stderr, "usage: abi_caller FILE.pdf\n");
        return 2;
    }
    expect(folvex_init() == 1, "folvex_init returns 1");
    expect(strcmp(folvex_last_error(), "") == 0, "error text starts empty");

    json = folvex_read(argv[1]);
    expect(json != NULL, "folvex_read gives JSON on the example");
    expect(json && json[0] == '{', "JSON text is an object");

    expect(folvex_read(NULL) == NULL, "folvex_read(NULL) fails");
    expect(strcmp(folvex_last_error(), "NULL path argument") == 0, "NULL path message");

    folvex_cleanup();
    expect(strcmp(folvex_last_error(), "") == 0, "cleanup clears the error");
    if (failures == 0) {
        printf("1 passed, 0 failed\n");
    }
    return failures ? 1 : 0;
}
