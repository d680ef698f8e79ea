#pragma once
// The settings notification of the CGI programs: one GET of
// <base URL><service>, where the base URL is the first line of
// "/etc/qalvo-server" (or the built-in default).

#include <cstddef>

// The built-in base URL of the remote server, used when "/etc/qalvo-server"
// gives none.
inline constexpr char REMOTE_SERVER_DEFAULT_URL[] = "https://api.qalvo.io/cgi-bin/";

// The longest address sent, base URL and service together.
inline constexpr size_t REMOTE_SERVER_URL_MAX = 4095;

// 0 when the remote server accepted the call, or when none was due (the
// installation's contract is 0); -1 otherwise. `service` is the service
// name, "?" and the query.
// Within 10 s to connect and 30 s in all (test setting QALVO_REMOTE_TIMES,
// paths.h). An address longer than REMOTE_SERVER_URL_MAX is never cut: it is
// not sent, and the call fails with one error line. No other outcome is
// logged.
int Remote_server_simple_call(const char *service);
