#pragma once
// The two clocks of the system, read through one place so that tests can
// put the system at an exact instant without sleeping.

#include <ctime>

// Wall-clock seconds since the epoch (UTC).
time_t Clock_now();
// The wall clock with its nanoseconds.
struct timespec Clock_realtime();
// The monotonic clock (run times, deadlines); a test may make it run faster
// (QALVO_MONOTONIC_RATE, paths.h).
struct timespec Clock_monotonic();

// Seconds from `stamp` to `now`, held within time_t's range: a time stamp
// read from a table, whatever its value, cannot overflow the difference.
time_t Clock_seconds_since(time_t now, time_t stamp);

// Test seam: once set, the matching clock reads the given instant until it is
// set again or Clock_use_system() is called. Never used by the programs.
void Clock_set_realtime(struct timespec instant);
void Clock_set_monotonic(struct timespec instant);
void Clock_use_system();
