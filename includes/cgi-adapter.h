#pragma once
// The CGI interface of the programs under services/: the request's form
// fields decoded with uriparser, the answer written with stdio.
//
// - The process's main reads the request, runs the program's cgiMain and
//   ends with its result as exit status. A request that cannot be read gets
//   the answer "Status: 500 Internal Server Error" and exit status 1; cgiMain
//   is not run. A POST cannot be read when its CONTENT_LENGTH holds anything
//   but decimal digits, announces more than CGI_BODY_MAX bytes, or announces
//   more than the body holds; the length is checked before anything is
//   allocated for the body. An unset or empty CONTENT_LENGTH is no body.
// - Fields come from QUERY_STRING for every method but POST, and only from
//   the body (CONTENT_LENGTH bytes of standard input) for POST; a body of
//   another CONTENT_TYPE than application/x-www-form-urlencoded (in any case,
//   parameters allowed; none given counts as it) gives no field.
// - Fields are separated by "&" (a value also ends at ";"), a name from its
//   value by the first "="; "+" is a blank and "%" with two hexadecimal
//   digits that byte, any other "%" is kept as it is. A field without "=" has an empty value when an "&"
//   follows it and is left out when it ends the text.
// - cgiFormString finds a field by its exact name (case counts; the first
//   one of that name wins) and copies its value, up to its first NUL byte
//   (a "%00"), with every line break (CR LF, LF CR, a lone CR or a lone LF)
//   written as one "\n".

#include <cstddef>
#include <cstdio>

// The longest request body read, in bytes: the web server's own cap
// (server.max-request-size = 64, in KiB, in sim/lighttpd.conf.in), so every
// body the server passes on is read, and a longer announced length can only
// be a malformed request.
constexpr std::size_t CGI_BODY_MAX = 64 * 1024;

// The program's body, defined by each program.
int cgiMain();

// The answer's stream: standard output.
extern FILE *cgiOut;

enum Cgi_form_result {
    CGI_FORM_SUCCESS = 0,   // copied whole: 1 to max - 1 bytes
    CGI_FORM_TRUNCATED = 1, // longer than max - 1 bytes: its first max - 1 bytes copied
    CGI_FORM_EMPTY = 2,     // present with an empty value: "" copied
    CGI_FORM_NOT_FOUND = 3, // no field of that name: "" copied
};

// Copies the value of field `name` into `result` (`max` bytes, terminated);
// only CGI_FORM_SUCCESS (0) means a value was read completely.
int cgiFormString(const char *name, char *result, int max);

// Writes "Content-type: <mime_type>\r\n\r\n" to cgiOut.
void cgiHeaderContentType(const char *mime_type);

// Reads the request's fields: the method and query from the environment, a
// POST body from `body`. 0, or -1 when the request cannot be read (no field
// is then known; the reason goes to standard error). The process's main
// (common/cgi-main.cpp) calls it with standard input.
int Cgi_read_request(FILE *body);
