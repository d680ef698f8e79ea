/*
 * Finds the program `name` in a fixed list of system directories, each path passed through
 * Paths_file, then runs it with no arguments and waits for it to end. The child gets the caller's
 * environment with PATH replaced by that same list. The result is -1 when no directory holds an
 * executable of that name or the spawn fails, and 0 once the child has been reaped, whatever its
 * exit status.
 */
#include "board-command.h"

#include "paths.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char BOARD_PATH[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

} // namespace

int Board_command_run(const char *name)
{
    std::string program;
    std::string dirs = BOARD_PATH;
    // Using `<=` lets the last directory, which has no ':' after it, be tried; `find` then gives
    // npos, `min` cuts it to the size, and `begin` becomes size + 1, which ends the loop.
    for (size_t begin = 0; begin <= dirs.size();) {
        size_t end = std::min(dirs.find(':', begin), dirs.size());
        std::string candidate = Paths_file((dirs.substr(begin, end - begin) + "/" + name).c_str());
        if (access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
        begin = end + 1;
    }
    if (program.empty())
        return -1;
    // The strings stay in `environment` while `envp` points into them, so neither vector may
    // change until the spawn is done.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "PATH=", 5) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string("PATH=") + BOARD_PATH);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = name;
    char *argv[] = {argv0.data(), nullptr};

    // The command starts with no signal blocked, whatever the calling thread
    // blocks (cloud-push-daemon's workers block SIGALRM).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return -1;
    int status;
    // Waits again only when a signal interrupts the wait; the exit status and any other wait error
    // are not looked at.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
