#pragma once
// Where the system's fixed names point.
//
// Settings for tests and the simulated board (all unset on the board):
//   QALVO_ROOT=<dir>        every fixed file path ("/etc/api-key", "/tmp/qalvo.log",
//                           "/dev/i2c-0", "/sys/class/gpio/...") is looked up under <dir>;
//   QALVO_SHM_PREFIX=<word> the shared-memory object "/action.shm" becomes
//                           "/<word>action.shm" (likewise the other tables);
//   QALVO_LOG_URL=<url>     replaces the built-in URL of the remote log service.
// Test settings (read only when set, never on the board):
//   QALVO_WATCHDOG_TIMES=<first>,<pause>,<probe>,<passes>
//                           mutex-watchdog waits <first> s, then before each pass
//                           <pause> s, gives each lock <probe> s, and ends after
//                           <passes> passes (0: never) instead of 240, 60, 5, never;
//                           any other text is reported as ignored.
//   QALVO_CLOUD_TIMES=<sensors delay>,<actions delay>,<actions first period>,
//                     <least period>,<failure pause>,<watchdog>
//                           cloud-push-daemon's waits in seconds instead of
//                           20, 25, 30, 180, 5 and 60 (a watchdog of 0: none);
//                           any other text is reported as ignored.
//   QALVO_NIGHTLY_PASS=<seconds>
//                           nightly-daemon decides every <seconds> s (at least 1)
//                           instead of 10; any other text is reported as ignored.
//   QALVO_NET_INTERFACES=<first>,<second>
//                           the network interfaces "eth0" and "wlan0" are looked
//                           at under these names.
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

// The name under which the board's network interface `name` ("eth0" or
// "wlan0") is looked at in this run.
std::string Paths_interface(const char *name);

// Reads the test setting `name` as `count` whole numbers of at least 0 (plain
// digits within the int range), separated by commas, into `numbers`: 0 when
// it is so; -1 when it is unset or empty; PATHS_SETTING_MALFORMED for any
// other text. `numbers` is changed only on success.
constexpr int PATHS_SETTING_MALFORMED = -2;
int Paths_test_numbers(const char *name, int *numbers, int count);

// The reboot marker: cloud-push-daemon creates it after a Wi-Fi reset and
// relay-daemon stops when it finds it.
inline constexpr char REBOOT_MARKER[] = "/tmp/reboot-needed";
