#include "daemon.h"

#include "logger.h"
#include "version.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>

std::atomic<int> _Must_quit{0};

namespace {

// What wakes the waits when the stop is requested. A condition variable
// cannot be notified from a signal handler; a write() to an event counter
// can. As a stop is never taken back, the counter is never read: one write
// leaves it readable for good, so every wait polls it with its own time limit
// and ends at once, whichever thread took the signal, whether the wait began
// before the request or after it. Without a counter (no descriptor left) the
// waits are plain sleeps and the stop is seen at their end.
int stop_event()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

} // namespace

int Daemon_stop_event() { return stop_event(); }

void Daemon_request_stop()
{
    int saved = errno; // a signal handler leaves errno as it found it
    _Must_quit = 1;
    const std::uint64_t one = 1;
    (void)!write(stop_event(), &one, sizeof one);
    errno = saved;
}

void signal_handler(int) { Daemon_request_stop(); }

void install_signal_handler()
{
    stop_event(); // made before any handler can need it
    std::signal(SIGINT, signal_handler);
    std::signal(SIGTERM, signal_handler);
    std::signal(SIGHUP, signal_handler);
}

int Daemon_wait_readable(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A negative `fd` is left out by poll: the wait is then a sleep.
    struct pollfd waits[2] = {{stop_event(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        if (_Must_quit != 0)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        int ready = poll(waits, 2, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready > 0)
            return waits[0].revents != 0 ? -1 : 1;
        // A signal (a stop's included) only interrupts the poll; a poll that
        // cannot be made leaves a plain sleep.
        if (ready < 0 && errno != EINTR)
            std::this_thread::sleep_until(deadline);
    }
}

int Daemon_sleep(std::chrono::milliseconds duration) { return Daemon_wait_readable(-1, duration) == 0 ? 0 : -1; }

void Daemon_clear_stop()
{
    std::uint64_t count = 0;
    (void)!read(stop_event(), &count, sizeof count);
    _Must_quit = 0;
}

int Daemon_start(int argc, char *argv[], const Daemon_config &config)
{
    const char *name = argv[0];
    Logger_setup(name, config.with_messages);
    if (config.start_level >= 0)
        Logger_debug(config.start_level, "%s: start.", name);

    optind = 0; // a fresh scan, also when a process parses twice (tests)
    for (int letter; (letter = getopt(argc, argv, config.optstring)) != -1;) {
        switch (letter) {
        case 'd':
            if (Logger_set_debug_level(optarg) != 0) {
                // This text and the spaces of "Use option  -h  for help."
                // below read oddly but are kept as they are on purpose: they
                // are every daemon's own answers, which their callers know.
                std::fprintf(stderr, "%s: error while set debug level\n", name);
                return 1;
            }
            break;
        case 'h':
            std::fprintf(stderr, "usage: %s [option...]\n", name);
            std::fputs("options:\n", stderr);
            for (const char *line : config.usage_lines)
                std::fputs(line, stderr);
            return 0;
        case 'v':
            std::fprintf(stderr, "%s: firmware version %s.\n", name, FIRMWARE_VERSION);
            return 0;
        case '?':
        case ':':
            std::fputs("    Use option  -h  for help.\n", stderr);
            return 1;
        default:
            if (config.own_option == nullptr) {
                std::fputs("    Use option  -h  for help.\n", stderr);
                return 1;
            }
            if (int status = config.own_option(letter, optarg); status != DAEMON_GO_ON)
                return status;
            break;
        }
    }
    return DAEMON_GO_ON;
}

void Daemon_wait_quit(int poll_s)
{
    while (Daemon_sleep(std::chrono::seconds(poll_s)) == 0) {
    }
}

namespace {

int create_with_defaults(pthread_t *thread, void *(*function)(void *), void *argument)
{
    return pthread_create(thread, nullptr, function, argument);
}

void join_all(const std::vector<pthread_t> &handles, const Daemon_thread_t *threads, const Daemon_run_t &how)
{
    for (size_t k = 0; k < handles.size(); ++k) {
        size_t index = how.join_reverse ? handles.size() - 1 - k : k;
        if (threads[index].join_debug != nullptr)
            Logger_debug(how.join_debug_level, threads[index].join_debug, how.join_debug_name);
        pthread_join(handles[index], nullptr);
    }
}

} // namespace

int Daemon_run(const Daemon_thread_t *threads, size_t count, const Daemon_run_t &how)
{
    auto create = how.create != nullptr ? how.create : create_with_defaults;
    std::vector<pthread_t> handles;
    handles.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        pthread_t handle;
        if (create(&handle, threads[index].function, threads[index].argument) != 0) {
            Logger_error(threads[index].start_error, "main");
            if (!handles.empty())
                Daemon_request_stop();
            join_all(handles, threads, how);
            return 1;
        }
        handles.push_back(handle);
        // A stop request cuts the pause short; the later threads still
        // start, see the request and end, as when it comes after the starts.
        if (how.pause_after_s > 0)
            Daemon_sleep(std::chrono::seconds(how.pause_after_s));
    }
    Daemon_wait_quit(how.poll_s);
    join_all(handles, threads, how);
    return 0;
}
