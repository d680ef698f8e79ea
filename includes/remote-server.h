#pragma once
// The settings notification of the CGI programs: one GET of
// <base URL><service>, where the base URL is the first line of
// "/etc/qalvo-server" (or the built-in default).

// The built-in base URL of the remote server, used when "/etc/qalvo-server"
// gives none.
inline constexpr char REMOTE_SERVER_DEFAULT_URL[] = "https://api.qalvo.io/cgi-bin/";

// 0 when the remote server accepted the call, or when none was due (the
// installation's contract is 0); -1 otherwise. `service` is the service
// name, "?" and the query.
// Within 10 s to connect and 30 s in all (test setting QALVO_REMOTE_TIMES,
// paths.h). No line is logged for any outcome.
int Remote_server_simple_call(const char *service);

// 1 when a settings notification is due: the installation has a contract
// (not 0), or its table cannot be attached; 0 otherwise.
int Remote_server_is_notification_due();
