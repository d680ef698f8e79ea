#pragma once
// Diagnostics of every program: error, message and debug line streams.
//
// Error lines:   "<name>:[ERROR] YYYY/MM/DD hh:mm:ss <text>"  (also sent to the log service)
// Message lines: "<name>:YYYY/MM/DD hh:mm:ss <text>"
// Debug lines:   "[DEBUG] YYYY/MM/DD hh:mm:ss <text>"          (written when its level is at
//                                                              most the set level, or the set
//                                                              level is negative)
// Dates are UTC. Every line is written at once, in one piece: a line that the
// output cuts short (a full disk) is taken back off a regular file, or else
// the next line starts on a line of its own.
//
// Before a line is written, an "api=<key>" piece of the text (in any case)
// shows "api=***" and control characters are escaped ("\n", "\r", "\t",
// "\xHH"), except a line break that ends the text, so that text taken from
// outside cannot forge lines or leak the installation's key. The name's
// control characters are escaped too, a final line break included.
//
// Log files are opened for appending, regular files only, never through a
// symbolic link, and without waiting: a FIFO or a device at the path counts
// as a file that cannot be opened.

#include <string>

int Logger_set_application_name(const char *name);
int Logger_set_error_output(const char *flnm);
int Logger_set_message_output(const char *flnm);
int Logger_set_debug_output(const char *flnm);
int Logger_set_debug_level(const char *lvl);

void Logger_error(const char *frmt, ...) __attribute__((format(printf, 1, 2)));
void Logger_message(const char *frmt, ...) __attribute__((format(printf, 1, 2)));
void Logger_debug(int lvl, const char *frmt, ...) __attribute__((format(printf, 2, 3)));

// `text` with its control characters escaped as in a line, for outside text
// that a program writes elsewhere (standard error).
std::string Logger_escape_controls(const char *text);

// Writes the error line of `text` from a signal handler: async-signal-safe
// (no lock, no allocation, no stdio, one write(2) to the error stream's file),
// and not sent to the log service. `text` is written as it is.
void Logger_error_from_signal(const char *text);

// "YYYY/MM/DD hh:mm:ss", the UTC date of `seconds` since the epoch, as the
// lines show it; async-signal-safe.
constexpr int LOGGER_DATE_SIZE = 20;
void Logger_utc_date_text(long long seconds, char text[LOGGER_DATE_SIZE]);

void Logger_init();
void Logger_exit();

// The start-up of every program: name, the debug and error files (and the
// message file when `with_messages`), then debug level "30". Results ignored.
void Logger_setup(const char *name, bool with_messages);
