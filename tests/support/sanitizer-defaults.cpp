// Linked into every program of the sanitizer build. A CGI program answers
// one request and exits, keeping its JSON documents until then by design:
// what it allocated under cgiMain is no leak. Any other leak is reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:cgiMain\n"; }
