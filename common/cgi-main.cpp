// The process's entry point of every CGI program: reads the request, then
// runs the program's cgiMain, whose result is the exit status.
#include "cgi-adapter.h"

#include <cstdio>
#include <exception>

int main()
{
    if (Cgi_read_request(stdin) != 0) {
        std::fputs("Status: 500 Internal Server Error\r\n\r\n", cgiOut);
        return 1;
    }
    try {
        return cgiMain();
    } catch (const std::exception &error) {
        std::fflush(cgiOut);
        std::fprintf(stderr, "request ended early: %s\n", error.what());
        return 1;
    }
}
