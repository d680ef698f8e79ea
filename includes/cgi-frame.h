#pragma once
// The frame of every CGI program: it names the program in the log, starts
// the web service (API key, request gate, shared tables), writes the
// "text/plain" header and then lets the program answer.

#include <jansson.h>

#include <functional>
#include <string>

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

// The text of form field `name` when it was read completely: 0 with the text
// (at most 1023 bytes), or -1 when it is absent, empty or too long (1024
// bytes or more), which all count as not given.
int Cgi_frame_read_field(const char *name, std::string *text);

// Form field `name` read as "%d" reads it (saturated to the int range) or as
// "%f" reads it ("nan" and "inf" are no numbers): 0 with the value, -1 when
// the field is not given or holds no number.
int Cgi_frame_read_int(const char *name, int *value);
int Cgi_frame_read_float(const char *name, float *value);

// Refusals shared by the setter programs, each answered after the header:
// the error line and the answer "Invalid or missing parameter
// <field>/<fallback_field>." (no line break), the error line after
// `error_head` ("" or "<log name>: ").
void Cgi_frame_answer_missing_number(const char *error_head, const char *field, const char *fallback_field);
// The error line "Invalid or missing parameter '<name>'." after
// `error_head` and the same answer with a line break.
void Cgi_frame_answer_missing_field(const char *name, const char *error_head = "");

// The number of a present device ("number", else "nmAction"): 0 with the
// number, or -1 with the refusal answered: no number (its error line after
// `error_head`), a number outside 1..24, a device whose presence is not 1.
int Cgi_frame_read_present_device(const char *error_head, int *number);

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
