/*
 * Starts a Python Modbus simulator as a child process and drives it through a line-based control
 * socket. The constructor forks the interpreter with its standard output on a pipe and its
 * standard error in a file in the test's root. It waits for the simulator to print "ready", then
 * connects to the control socket "/sim/modbus.ctl". command() sends one newline-ended line and
 * reads one line back, and set, get, fault and writes are built on it. The destructor closes the
 * socket, sends SIGTERM and reaps the child, so the simulator lives as long as the object or until
 * the thread that started it ends.
 */
#include "sim-board.h"

#include "paths.h"
#include "test-env.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// Bounds each single poll for new output, not the whole start: a simulator that keeps printing
// lines other than "ready" keeps the wait going.
constexpr int START_TIMEOUT_MS = 20000;

int connect_control(const std::string &path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path as long as the array or
    // longer is refused; the memcpy below copies size + 1 bytes to include that NUL.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

Sim_modbus::Sim_modbus()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    std::string script = std::string(QALVO_SOURCE_DIR) + "/sim/board-modbus.py";
    // Its standard error is kept in the test's root: a simulator that cannot
    // start says there why, and the failure below quotes it.
    std::string errors = Paths_file("/sim/board-modbus.err");
    std::filesystem::create_directories(Paths_file("/sim"));
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t owner = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        close(err);
        throw std::runtime_error("Modbus simulator not started: no process");
    }
    // In the child, the getppid check below catches a test process that ended between fork and
    // prctl, which the death signal would never report.
    if (pid_ == 0) {
        // The simulator ends with the thread that started it, also when the
        // test process dies without running any destructor.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != owner)
            _exit(127);
        // Standard output goes to the pipe the parent reads for "ready"; standard error goes to
        // the error file only when that file opened.
        dup2(out[1], 1);
        if (err >= 0)
            dup2(err, 2);
        execl(QALVO_PYTHON, QALVO_PYTHON, script.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit keeps the forked copy from running the test
        // process's exit handlers.
        _exit(127);
    }
    // The parent drops the pipe's write end so that read() returns 0 once the child ends.
    close(out[1]);
    close(err);
    // Wait for "ready": the link and the control socket exist.
    std::string said;
    struct pollfd poller = {out[0], POLLIN, 0};
    // Chunks are appended before searching, so "rea" and "dy\n" arriving in two reads are still
    // found; the loop ends on "ready\n", a poll with nothing for 20 s, a poll error, or end of
    // output.
    while (said.find("ready\n") == std::string::npos && poll(&poller, 1, START_TIMEOUT_MS) > 0) {
        char buffer[256];
        ssize_t count = read(out[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        said.append(buffer, static_cast<size_t>(count));
    }
    close(out[0]);
    if (said.find("ready\n") != std::string::npos)
        control_ = connect_control(Paths_file("/sim/modbus.ctl"));
    // connect_control gives -1 on any failure; the child is then killed and reaped before the
    // throw, so no simulator outlives a failed constructor.
    if (control_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // The reason prefers the error file; when that is empty it is what the simulator printed,
        // or "no word from it" when it printed nothing.
        std::string why = Qalvo_read_file(errors);
        if (why.empty())
            why = said.empty() ? "no word from it" : "it said: " + said;
        throw std::runtime_error("Modbus simulator not started: " + why);
    }
}

Sim_modbus::~Sim_modbus()
{
    // The control socket is closed first, then waitpid blocks until the simulator has exited after
    // SIGTERM.
    close(control_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string Sim_modbus::command(const std::string &line)
{
    std::string request = line + "\n";
    if (send(control_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("Modbus simulator gone");
    std::string answer;
    char byte = 0;
    // Reads one byte at a time so nothing after the newline is consumed; a closed or failed socket
    // ends the answer early with whatever came before, which set() and fault() then treat as
    // refused.
    while (recv(control_, &byte, 1, 0) == 1 && byte != '\n')
        answer += byte;
    return answer;
}

void Sim_modbus::set(int slave, const std::string &table, int address, int value)
{
    std::string line = "set " + std::to_string(slave) + " " + table + " " + std::to_string(address) + " " +
                       std::to_string(value);
    if (command(line) != "ok")
        throw std::runtime_error("refused: " + line);
}

int Sim_modbus::get(int slave, const std::string &table, int address)
{
    // std::stoi throws std::invalid_argument when the answer does not start with a number, for
    // example an empty answer from a simulator that went away.
    return std::stoi(command("get " + std::to_string(slave) + " " + table + " " + std::to_string(address)));
}

void Sim_modbus::fault(int slave, const std::string &kind)
{
    if (command("fault " + std::to_string(slave) + " " + kind) != "ok")
        throw std::runtime_error("refused fault " + kind);
}

std::vector<std::string> Sim_modbus::writes()
{
    std::vector<std::string> list;
    std::string all = command("writes");
    // Splits on ';': "a;b" gives {"a","b"}, "a;;b" keeps the empty middle item, a trailing ';'
    // adds no empty item, and an empty answer gives an empty list.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        list.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return list;
}
