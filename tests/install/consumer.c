/* A program built against an installed folvex, as a user would build one. */
#include <folvex.h>
#include <stdio.h>

int
main(int argc, char** argv)
{
    const char* json;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE.pdf\n");
        return 2;
    }
    json = folvex_read(argv[1]);
    if (!json) {
        fprintf(stderr, "%s: %s\n", argv[1], folvex_last_error());
        return 1;
    }
    printf("%s\n", json);
    return 0;
}
