#include "daemon.h"

#include "logger.h"
#include "version.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

std::atomic<int> _Must_quit{0};

void signal_handler(int) { _Must_quit = 1; }

void install_signal_handler()
{
    std::signal(SIGINT, signal_handler);
    std::signal(SIGTERM, signal_handler);
    std::signal(SIGHUP, signal_handler);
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
    while (_Must_quit == 0)
        std::this_thread::sleep_for(std::chrono::seconds(poll_s));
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
                _Must_quit = 1;
            join_all(handles, threads, how);
            return 1;
        }
        handles.push_back(handle);
        if (how.pause_after_s > 0)
            std::this_thread::sleep_for(std::chrono::seconds(how.pause_after_s));
    }
    Daemon_wait_quit(how.poll_s);
    join_all(handles, threads, how);
    return 0;
}
