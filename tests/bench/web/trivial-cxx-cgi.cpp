// A second yardstick of the web benchmark: the trivial CGI program with the
// C++ runtime loaded, as every program of the system has it.
#include <cstdio>
#include <string>

int main()
{
    std::string answer = "Content-type: text/plain\r\n\r\n\n{}";
    std::fputs(answer.c_str(), stdout);
    return 0;
}
