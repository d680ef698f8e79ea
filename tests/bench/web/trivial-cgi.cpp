// The yardstick of the web benchmark: a CGI program that does nothing but
// answer, built like the others but linking nothing of the system.
#include <cstdio>

int main()
{
    std::fputs("Content-type: text/plain\r\n\r\n\n{}", stdout);
    return 0;
}
