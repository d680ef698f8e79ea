// The process's entry point of every CGI program.
#include "cgi-adapter.h"

int main() { return Cgi_run(); }
