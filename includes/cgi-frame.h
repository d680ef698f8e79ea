#pragma once
// The frame of every CGI program: it names the program in the log, starts
// the web service (API key, request gate, shared tables), writes the
// "text/plain" header and then lets the program answer.

#include <jansson.h>

#include <functional>

// The frame, run from cgiMain:
//  1. log set-up under `log_name` ("/tmp/qalvo.log", "/tmp/qalvo.err",
//     debug level 30), then the debug line "<log_name>: start." at
//     `start_level`;
//  2. Web_service_init; when it fails, "false\n" before any header and the
//     result 1;
//  3. the "text/plain" header, then `answer()`, whose result is returned.
int Cgi_frame_run(const char *log_name, const std::function<int()> &answer, int start_level = 50);

// The answer of a read-only program: a line break and `root` as compact JSON
// text, no final line break; nothing when it cannot be serialised.
void Cgi_frame_write_document(json_t *root);

// A record number given in field `field`, or, when that field is not read
// completely (absent, empty, too long), in `fallback_field`: 0 with the
// number (read as "%d" reads it, saturated to the int range), -1 when neither
// field was read or its text holds no number.
int Cgi_frame_read_number(const char *field, const char *fallback_field, int *number);

// The sensor number of a sensor program, read as Cgi_frame_read_number reads
// "number" (else "nmSensor"): 0 with a number in 1..32. Otherwise -1 after
// the error line and the answer: with no number, "<log_name>: Invalid or
// missing parameter number/nmSensor." and "Invalid or missing parameter
// number/nmSensor." (no line break); outside 1..32, "Invalid sensor number
// '<n>'." and the same text with a line break.
int Cgi_frame_read_sensor_number(const char *log_name, int *number);

// The sensors table attached (Sensors_access); else `error_line` as error
// line, the answer "Internal error while accessing sensors database.\n" and -1.
int Cgi_frame_access_sensors(const char *error_line);
