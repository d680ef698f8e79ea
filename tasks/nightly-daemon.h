#pragma once
// nightly-daemon's thread and decisions: the daily report to the remote
// server and the application of its answer (time offset, installation
// settings). Declared here for its tests.

#include "cloud-call.h"

#include <jansson.h>

#include <string>

extern std::string _Nightly_daemon_service; // "updateDaily.php" unless -D

// An instant as the thread sees it: the wall clock (UTC seconds) and the
// local time (the wall clock plus the installation's time offset).
struct Nightly_instant_t {
    long long utc;
    long long local;
};

// The thread's state: the instant of the last successful report (a local
// time of 0: none yet) and the failed reports in a row.
struct Nightly_state_t {
    Nightly_instant_t prev = {0, 0};
    int nb_failures = 0;
};

// Local seconds below this mean the clock has not been set yet.
constexpr long long NIGHTLY_CLOCK_SET = 1514761200;
// The failed reports in a row that stop the daemon.
constexpr int NIGHTLY_FAILURES_TO_STOP = 4;

// Seconds between two decisions: 10, or the test setting QALVO_NIGHTLY_PASS.
int nightly_pass_s();
// Now, by the wall clock and the installation's time offset.
Nightly_instant_t nightly_now();
// Whether a report is due at `now`: once the clock is set, when none
// succeeded yet (or the wall clock went back before the last success), in
// local hour 04 at least 4 h after the last success, or a day after it.
bool nightly_report_due(const Nightly_state_t &state, Nightly_instant_t now);
// Counts one report made at `now`; true when it is the failure that stops
// the daemon.
bool nightly_count_result(Nightly_state_t &state, bool ok, Nightly_instant_t now);
// Makes the report due at `now`: the request, the call, the answer, the
// count. True when the daemon must stop.
bool nightly_report(Nightly_state_t &state, const curl_slist *headers, Nightly_instant_t now);

size_t nightly_daemon_write_callback(char *data, size_t size, size_t count, void *user);
void parse_timezone_node(json_t *node);
void parse_user_node(json_t *node);

void *nightly_daemon_thread(void *arg);
