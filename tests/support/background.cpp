/*
 * Starts a command as a child process with posix_spawn, standard input from /dev/null and output
 * plus error appended to one file, then follows it by polling waitpid without blocking. status_
 * holds -1 until the child is reaped and its exit code afterwards, so wait, running, signal and
 * the destructor all consult it rather than the process. The destructor kills and reaps a child
 * not yet reaped. Qalvo_eventually uses the same 20 ms polling step to wait on any condition up to
 * a deadline.
 */
#include "background.h"

#include "test-env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace {

constexpr std::chrono::milliseconds POLL_STEP(20);

} // namespace

Qalvo_background::Qalvo_background(const std::vector<std::string> &argv, const std::string &output)
{
    std::vector<std::string> command = Qalvo_command(argv);
    // args points into the strings of command, so command must stay alive until posix_spawn
    // returns; the trailing nullptr ends the argument array.
    std::vector<char *> args;
    for (std::string &word : command)
        args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The dup2 must come after the open of descriptor 1, so that error shares that open file and
    // its offset with output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // args[0] is used as a path with no PATH search; posix_spawn reports failure through its
    // return value, not errno.
    int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("not started: " + command[0]);
}

Qalvo_background::~Qalvo_background()
{
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Qalvo_background::signal(int number) const
{
    // Once reaped the pid may belong to another process, so no signal is sent.
    if (status_ < 0)
        kill(pid_, number);
}

bool Qalvo_background::running() { return wait(std::chrono::milliseconds(0)) < 0; }

int Qalvo_background::wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0) {
        int status = 0;
        pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // A normal exit of 3 gives 3; a child killed by signal 9 gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // A zero timeout makes a single check; if waitpid fails, status_ stays -1.
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return status_;
}

bool Qalvo_eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(POLL_STEP);
    }
    return true;
}
