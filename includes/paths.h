#pragma once
// Where the system's fixed names point.
//
// Settings for tests and the simulated board (all unset on the board):
//   QALVO_ROOT=<dir>        every fixed file path ("/etc/api-key", "/tmp/qalvo.log",
//                           "/dev/i2c-0", "/sys/class/gpio/...") is looked up under <dir>;
//   QALVO_SHM_PREFIX=<word> the shared-memory object "/action.shm" becomes
//                           "/<word>action.shm" (likewise the other tables);
//   QALVO_LOG_URL=<url>     replaces the built-in URL of the remote log service.
// Test setting (read only when set, never on the board):
//   QALVO_WATCHDOG_TIMES=<first>,<pause>,<probe>,<passes>
//                           mutex-watchdog waits <first> s, then before each pass
//                           <pause> s, gives each lock <probe> s, and ends after
//                           <passes> passes (0: never) instead of 240, 60, 5, never;
//                           any other text is reported as ignored.
//   QALVO_MONOTONIC_RATE=<n>
//                           from its first reading in the program, the monotonic
//                           clock runs <n> times as fast (2 to 10000; clock.cpp).
//   QALVO_REMOTE_TIMES=<connect>,<transfer>
//                           the settings notification waits at most <connect> s to
//                           connect and <transfer> s in all instead of 10 and 30
//                           (whole numbers of at least 1; any other text is reported
//                           as ignored; remote-server.cpp).
// Unset or empty, every name is exactly the system's own.

#include <string>

// The file that the system's fixed path `path` (absolute) names in this run.
std::string Paths_file(const char *path);

// The shared-memory object name for the system's table name `name` ("/action.shm").
std::string Paths_shm(const char *name);

// The log service's URL: `builtin` unless QALVO_LOG_URL is set.
std::string Paths_log_url(const char *builtin);
