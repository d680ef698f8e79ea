#pragma once
// adjust-daemon, the calibration server: it runs sensor calibrations point
// by point for the requests of the calibration socket (calibration.h). A
// point marks the sensor as being calibrated (calibration status 2) for 50 s
// while the probe keeps measuring; then the reference value given with the
// request and the raw value measured at that moment are stored as the
// point, and after the last point of the sensor's calibration type the
// stored points are fitted into its calibration polynomial.
//
// Each point runs in a detached thread of its own, one step a second; the
// steps, the requests and the per-sensor state below are what the tests call
// at exact instants. The main thread waits on the listening socket and on
// every accepted connection at once, so that a client slow to send its
// request holds no one else.

#include "sensor.h"

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <vector>

// How long a point measures, in seconds of the monotonic clock.
constexpr int CALIBRATION_POINT_S = 50;
// How long an accepted connection may take to send its request.
constexpr int CALIBRATION_RECEIVE_LIMIT_S = 5;
constexpr int CALIBRATION_REQUEST_SIZE = 1024;
// How many accepted connections may wait for their request at once; further
// clients wait in the listen backlog until one of them is served or closed.
// Far above what the web interface opens at once, far below the process's
// descriptors.
constexpr size_t CALIBRATION_CONNECTIONS_MAX = 64;
// The main loop's longest wait (a stop request ends it at once).
constexpr int CALIBRATION_STOP_WAIT_MS = 1000;

// State of a sensor's last point, this daemon's own: not the calibration
// status of the sensor's record (catalogue.h), which a running point sets to
// CALIBRATION_RUNNING.
constexpr int POINT_IDLE = 0; // never started, cancelled, or failed
constexpr int POINT_RUNNING = 1;
constexpr int POINT_DONE = 2;

// Per-sensor state, entry sensor - 1, held under `_Calibration_mutex` (a
// process-local lock, taken before any record lock).
extern std::mutex _Calibration_mutex;
// The state of the sensor's last point (POINT_IDLE, POINT_RUNNING,
// POINT_DONE), not the record's calibration status.
extern int _Calibration_status[SENSORS_COUNT];
extern float _Calibration_value[SENSORS_COUNT];
extern int _Calibration_point[SENSORS_COUNT];
// The record's calibration status before the sensor's point started (never
// the running one).
extern int _Calibration_previous[SENSORS_COUNT];
extern pthread_t _Calibration_thread[SENSORS_COUNT];
// Counts the sensor's starts: a point thread whose start is no longer the
// sensor's last one ends without touching anything.
extern unsigned _Calibration_generation[SENSORS_COUNT];

// Starts a point thread (pthread_create with default attributes); tests
// replace it.
extern int (*_Calibration_create)(pthread_t *thread, void *(*function)(void *), void *argument);

// One started point: what its thread owns.
struct Calibration_point_t {
    int sensor;
    unsigned generation;
    time_t deadline; // monotonic seconds at which the point is measured
};

// Start-up: every state idle, each sensor's calibration status saved; a
// status left at 2 by an earlier run becomes 0.
void calibration_reset();

// 0 when the point was started. Refused with an error line: a sensor outside
// 1..32, a point outside 1..calibration type, a point already running, a
// sensor whose status is not exactly 1. When the thread cannot be started,
// everything is put back as it was.
int calibration_start(int sensor, int point, float value);
// -1 for a sensor outside 1..32; else the state becomes idle, the saved
// status is written back, and 0, also when nothing was running.
int calibration_cancel(int sensor);
// 0 when the sensor's last point is done, else -1.
int calibration_status(int sensor);

// One step of a point's thread at monotonic second `now`: true to look again
// a second later. It ends (false) when the point is no longer the sensor's
// running one, or writes the saved status back and ends at the daemon's
// stop; at the deadline it measures: with a fresh raw value the point is
// stored (the last point runs the fit) and the state becomes done; without
// one the state becomes idle. Unless the fit ran, the saved status is
// written back.
bool calibration_point_step(const Calibration_point_t &point, time_t now);

// The point thread; takes ownership of its `Calibration_point_t`.
void *calibration_thread(void *point);

// The daemon's stop: the saved status of every running point written back.
void calibration_stop();

// Handles one request text: true when it is to be answered "ok". An
// unreadable request writes the error line "invalid request: '<text>'.", an
// unknown one "<program>: unknown request '<text>'." on standard error.
bool calibration_request(const char *program, const char *text);

// Serves a connection whose request has come (or whose client has ended):
// one read of at most 1023 bytes, the answer, then the connection closed.
// False, the connection left open, when nothing could be read yet.
bool calibration_serve_connection(const char *program, int connection);

// The receive limits run on real time, whatever the monotonic clock's test
// rate; tests replace the clock.
using Calibration_instant = std::chrono::steady_clock::time_point;
extern Calibration_instant (*_Calibration_now)();

// An accepted connection waiting for its request until its deadline.
struct Calibration_connection_t {
    int fd;
    Calibration_instant deadline;
};

// The connections waiting for their request, oldest first; closed with it.
struct Calibration_waiting_t {
    std::vector<Calibration_connection_t> connections;

    Calibration_waiting_t() = default;
    Calibration_waiting_t(const Calibration_waiting_t &) = delete;
    Calibration_waiting_t &operator=(const Calibration_waiting_t &) = delete;
    ~Calibration_waiting_t();
};

// How long a pass may wait at `now`: at most `wait_ms`, and no later than
// the earliest deadline (rounded up to the millisecond, so that the pass
// after it finds the deadline passed).
int calibration_wait_ms(const Calibration_waiting_t &waiting, Calibration_instant now, int wait_ms);

// One pass of the main loop: waits as calibration_wait_ms says for a new
// connection or a request; serves every connection whose request has come,
// closes unanswered every one whose deadline has passed, then accepts one
// new connection from `listener` (while fewer than
// CALIBRATION_CONNECTIONS_MAX wait), whose deadline is
// CALIBRATION_RECEIVE_LIMIT_S after its acceptance. A failed acceptance
// pauses the pass 100 ms.
void calibration_serve_pass(const char *program, int listener, Calibration_waiting_t &waiting, int wait_ms);
