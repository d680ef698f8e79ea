/*
 * Prints the usage text and refuses when a program gets any argument.
 */
#include "usage.h"

#include <cstdio>

bool Usage_arguments_refused(int argc, char *const argv[], const char *what)
{
    if (argc <= 1)
        return false;
    std::fprintf(stderr, "usage: %s\n%s\n", argv[0], what);
    return true;
}
