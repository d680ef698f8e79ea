#pragma once
// What every daemon of the system shares: its command line (-d <level>, -h,
// -v and any options of its own), the logger set-up, the one handler of
// SIGINT, SIGTERM and SIGHUP, the stop flag, main's polling and the joins of
// its worker threads. A daemon's own file holds only its threads and their
// decisions.
//
// A daemon's main:
//
//     if (int status = Daemon_start(argc, argv, config); status != DAEMON_GO_ON)
//         return status;
//     install_signal_handler();
//     ...attach the tables...
//     return Daemon_run(threads, std::size(threads), how);

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

// The stop request: 0 at start, set to 1 by `Daemon_request_stop` (from
// `signal_handler` or from a thread that stops the daemon); never cleared.
// Lock-free, so the signal handler may set it and every thread read it
// without a data race.
extern std::atomic<int> _Must_quit;
static_assert(std::atomic<int>::is_always_lock_free);

// SIGINT, SIGTERM and SIGHUP request the stop and do nothing else.
void install_signal_handler();
void signal_handler(int signal_number);

// Sets `_Must_quit` and ends at once every wait below, in every thread, those
// under way and those still to come. Safe in a signal handler.
void Daemon_request_stop();

// Sleeps `duration`, or less when the stop is requested: 0 when the whole
// duration passed, -1 when a stop request ended it (or came before).
int Daemon_sleep(std::chrono::milliseconds duration);

// Waits at most `limit` for `fd` to become readable (or to hang up): 1 when
// it did, 0 when the limit passed, -1 when the stop is requested.
int Daemon_wait_readable(int fd, std::chrono::milliseconds limit);

// For a wait on several descriptors at once: poll this one with them; it is
// readable, for good, once the stop is requested. -1 when there is none (the
// wait then sees the stop at its time limit).
int Daemon_stop_event();

// Test seam: forgets a stop request, as at the process's start. Never used by
// the programs.
void Daemon_clear_stop();

// What Daemon_start returns when main goes on with the daemon's start.
constexpr int DAEMON_GO_ON = -1;

struct Daemon_config {
    // Message lines ("/tmp/qalvo.msg") besides debug and error lines.
    bool with_messages = false;
    // Level of the debug line "<name>: start." written once the logger is
    // set up, before the options; negative: no such line.
    int start_level = 30;
    // The daemon's getopt string and the lines of its -h text after
    // "usage: <name> [option...]" and "options:".
    const char *optstring = "d:hv";
    std::vector<const char *> usage_lines = {
        " -d <level>   Set the debug level [0-100].\n",
        " -h           This help screen.\n",
        " -v           Display the firmware version number.\n",
    };
    // Options of the daemon's own (letters of `optstring` other than d, h,
    // v): DAEMON_GO_ON when taken, else the exit status to end with.
    int (*own_option)(int letter, const char *value) = nullptr;
};

// Sets up the logger for the program `argv[0]` (debug lines to
// "/tmp/qalvo.log", errors to "/tmp/qalvo.err", messages to "/tmp/qalvo.msg"
// when asked, level 30), writes the start line, then reads the options in the
// order given:
//   -d <level>  the debug level; refused: "<name>: error while set debug level\n"
//               on standard error, status 1;
//   -h          the usage text on standard error, status 0;
//   -v          "<name>: firmware version v.0.30.0.\n" on standard error, status 0;
//   other       "    Use option  -h  for help.\n" on standard error (after
//               getopt's own diagnostic), status 1.
// Options after -h or -v are not looked at; other arguments are ignored.
// DAEMON_GO_ON when the daemon starts, else the exit status.
int Daemon_start(int argc, char *argv[], const Daemon_config &config);

// One worker thread of a daemon, started with default attributes.
struct Daemon_thread_t {
    void *(*function)(void *);
    void *argument;
    // Error line when it cannot be started; a "%s" in it is "main".
    const char *start_error;
    // Debug line written just before it is joined (one "%s"); null: none.
    const char *join_debug = nullptr;
};

struct Daemon_run_t {
    int poll_s = 2;          // main's longest sleep between two looks at `_Must_quit` (a stop ends it)
    int pause_after_s = 0;   // main's sleep after each thread start
    bool join_reverse = false; // join the last started first
    int join_debug_level = 50;
    const char *join_debug_name = "main"; // the "%s" of the join debug lines
    // Starts one thread; pthread_create with default attributes when null.
    // Tests replace it to make a start fail.
    int (*create)(pthread_t *thread, void *(*function)(void *), void *argument) = nullptr;
};

// Starts `threads` in their order. When one cannot be started: its error
// line, the stop requested when a thread runs already, the threads already
// started joined, result 1.
// Otherwise main sleeps `poll_s` at a time until the stop is requested, joins
// every thread and returns 0. A stop request ends main's sleeps at once,
// those after the thread starts included.
int Daemon_run(const Daemon_thread_t *threads, size_t count, const Daemon_run_t &how);

// Sleeps `poll_s` seconds at a time until the stop is requested; returns as
// soon as it is.
void Daemon_wait_quit(int poll_s);
