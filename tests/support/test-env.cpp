/*
 * Gives each test a private file root, shared-memory prefix and refusing log URL through
 * environment variables, and runs programs as child processes. SetUp makes a fresh root directory
 * and prefix, exports them and resets this process's table pointers, key and logger; TearDown
 * resets again, unlinks the prefixed tables and removes the root. Qalvo_run forks a command with
 * piped standard streams and collects both outputs under a deadline. Qalvo_process keeps a
 * background child and reaps it when running() is asked. Qalvo_wait_for is the polling loop the
 * waiting helpers share, and outputs captured to a string or file are scanned for sanitizer
 * reports.
 */
#include "test-env.h"

#include "action.h"
#include "apikey.h"
#include "clock.h"
#include "daemon.h"
#include "input-parameters.h"
#include "logger.h"
#include "sensor.h"
#include "user.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The tables TearDown unlinks under the test's prefix; unlinking a table the test never created
// just fails and is ignored.
const char *const TABLE_NAMES[] = {"action.shm", "sensor.shm", "user.shm", "input-param.shm"};

// Numbers the tests of one process, so two tests in the same process never share a shared-memory
// prefix; the pid in the prefix separates processes.
std::atomic<int> _Test_counter{0};

// A port on which nothing listens: an error line's upload fails at once.
const char REFUSING_LOG_URL[] = "https://127.0.0.1:1/cgi-bin/log";

// Even a test outside the fixture never sends an error line off the machine.
const bool _Log_url_kept_local = setenv("QALVO_LOG_URL", REFUSING_LOG_URL, 0) == 0;

} // namespace

// std::free on a null key does nothing, so this may run twice in a row, as TearDown and the next
// SetUp do.
void Qalvo_reset_process_state()
{
    _Actions = nullptr;
    _User = nullptr;
    _Sensors = nullptr;
    _Input_parameters = nullptr;
    std::free(Api_key_string);
    Api_key_string = nullptr;
    Logger_init();
    Logger_set_debug_level("-1");
    Clock_use_system();
    Daemon_clear_stop();
}

void Qalvo_test::SetUp()
{
    fs::path base = fs::path(QALVO_BINARY_DIR) / "test-roots";
    fs::create_directories(base);
    std::string pattern = (base / "root-XXXXXX").string();
    // mkdtemp rewrites the six X's in place into a unique name; on failure ASSERT_NE returns from
    // SetUp before anything is exported.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Only these system directories are made up front; other paths rely on write_root_file, which
    // creates parents.
    for (const char *dir : {"etc", "tmp", "dev", "sys/class/gpio", "proc/device-tree"})
        fs::create_directories(fs::path(root) / dir);
    // For example, the third test of process 4242 gets "qt4242_2_".
    shm_prefix = "qt" + std::to_string(getpid()) + "_" + std::to_string(_Test_counter++) + "_";
    setenv("QALVO_ROOT", root.c_str(), 1);
    setenv("QALVO_SHM_PREFIX", shm_prefix.c_str(), 1);
    // Overwriting here, unlike the static setenv above that keeps a value already set, gives every
    // fixture test the refusing URL whatever the environment held.
    setenv("QALVO_LOG_URL", REFUSING_LOG_URL, 1);
    unsetenv("HTTP_APPID");
    Qalvo_reset_process_state();
}

void Qalvo_test::TearDown()
{
    Qalvo_reset_process_state();
    for (const char *name : TABLE_NAMES)
        shm_unlink(("/" + shm_prefix + name).c_str());
    std::error_code ignored;
    // The error_code overload never throws, so a root that cannot be fully removed does not fail
    // TearDown.
    fs::remove_all(root, ignored);
}

void Qalvo_test::log_to_root() const
{
    Logger_set_error_output(root_path("/tmp/qalvo.err").c_str());
    Logger_set_debug_output(root_path("/tmp/qalvo.log").c_str());
}

// Plain concatenation, so system_path must start with '/': "/tmp/qalvo.err" under
// ".../root-AbC123" gives ".../root-AbC123/tmp/qalvo.err".
std::string Qalvo_test::root_path(const std::string &system_path) const { return root + system_path; }

void Qalvo_test::write_root_file(const std::string &system_path, const std::string &text) const
{
    Qalvo_write_file(root_path(system_path), text);
}

std::string Qalvo_test::read_root_file(const std::string &system_path) const
{
    return Qalvo_read_file(root_path(system_path));
}

std::vector<std::string> Qalvo_test::root_file_lines(const std::string &system_path) const
{
    return Qalvo_split_lines(read_root_file(system_path));
}

std::string Qalvo_read_file(const std::string &path)
{
    // A missing or unreadable file yields an empty string; Qalvo_wait_for_port takes that to mean
    // the port is not written yet.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Qalvo_write_file(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    // Parents are created first and the file is truncated, so a write replaces any earlier
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> Qalvo_split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n' and a final newline adds no empty line: "a\n\nb\n" gives {"a", "",
    // "b"}.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Qalvo_program(const std::string &name) { return std::string(QALVO_BINARY_DIR) + "/" + name; }

void Qalvo_exec(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit keeps the child from running the test framework's exit
    // handlers.
    _exit(127);
}

int Qalvo_wait_for_port(const std::string &port_file, pid_t *pid, int timeout_s)
{
    std::string port;
    Qalvo_wait_for(
        [&] {
            port = Qalvo_read_file(port_file);
            // While the file is still empty, a child that has ended is reaped and marked -1, so
            // the wait stops at once instead of running out the timeout.
            if (port.empty() && waitpid(*pid, nullptr, WNOHANG) == *pid)
                *pid = -1;
            return !port.empty() || *pid <= 0;
        },
        timeout_s);
    // std::stoi stops at the first non-digit, so "8080\n" gives 8080.
    return port.empty() ? 0 : std::stoi(port);
}

void Qalvo_end_child(pid_t pid, int wait_s)
{
    // Covers a child never started and one already reaped and marked -1 by Qalvo_wait_for_port.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // With WNOHANG waitpid gives 0 while the child runs and its pid once reaped, so any non-zero
    // value ends the wait; after wait_s seconds SIGKILL follows and a blocking waitpid reaps.
    if (!Qalvo_wait_for([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, wait_s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::vector<std::string> Qalvo_command(const std::vector<std::string> &argv)
{
    std::vector<std::string> command = argv;
#ifdef QALVO_EMULATOR
    // In the board's build this project's programs run through the emulator,
    // as the tests themselves do; the host's programs run as they are.
    if (!command.empty() && command[0].starts_with(QALVO_BINARY_DIR "/"))
        command.insert(command.begin(), QALVO_EMULATOR);
#endif
    return command;
}

namespace {

// A sanitizer's report (sanitizer build) in a program's output fails the
// test, also where the test does not look at that output.
void fail_on_sanitizer_report(const std::string &program, const std::string &output)
{
    // One failure per output: the loop returns at the first kind of report found.
    for (const char *report : {"runtime error: ", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
        if (output.find(report) != std::string::npos) {
            ADD_FAILURE() << program << " reported:\n" << output;
            return;
        }
}

} // namespace

Qalvo_run_result Qalvo_run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                           const std::string &input, int timeout_s)
{
    Qalvo_run_result result;
    std::vector<std::string> command = Qalvo_command(argv);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // When any pipe cannot be made, the default result comes back: status -1 and both outputs
    // empty.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the new descriptors 0, 1 and 2 only; every other pipe end
        // closes when exec runs.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        Qalvo_exec(command);
    }
    // The parent closes the child's ends so that a read gives end of file once the child and its
    // descendants have closed their copies.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With SIGPIPE ignored, writing to a child that exited without reading fails with an error
    // instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty())
        (void)!write(in_pipe[1], input.data(), input.size());
    // Closing the write end gives the child end of file on standard input.
    close(in_pipe[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        // The poll timeout shrinks to what is left: with timeout_s 60 and 59.5 s gone, poll waits
        // at most 500 ms; at zero the child is killed, the loop is left and wait4 below reaps it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // End of file or a read error retires that stream; the loop ends once both are
            // retired.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    struct rusage usage = {};
    // On Linux ru_maxrss is in kilobytes, the unit of max_rss_kb.
    if (wait4(pid, &status, 0, &usage) == pid)
        result.max_rss_kb = usage.ru_maxrss;
    // A death by signal maps to 128 + its number: SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Only standard error is scanned; standard output is returned unchecked.
    fail_on_sanitizer_report(argv.empty() ? std::string() : argv[0], result.err);
    return result;
}

Qalvo_process::Qalvo_process(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                             const std::string &output_path)
    : program_(argv.empty() ? std::string() : argv[0]), output_path_(output_path)
{
    std::vector<std::string> command = Qalvo_command(argv);
    pid_ = fork();
    if (pid_ == 0) {
        // O_APPEND adds to a file that already holds output instead of overwriting it.
        int out = open(output_path.empty() ? "/dev/null" : output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        int in = open("/dev/null", O_RDONLY);
        // If either open fails, the child keeps the test's own standard descriptors.
        if (out >= 0 && in >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            // Without a file, standard error stays the test's own, where a
            // sanitizer's report is seen.
            if (!output_path.empty())
                dup2(out, 2);
        }
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        Qalvo_exec(command);
    }
}

Qalvo_process::~Qalvo_process()
{
    // running() also reaps a child that already ended, so only a live one is killed.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Qalvo_process::running()
{
    // status_ >= 0 means already reaped; later calls return false without another waitpid, so the
    // sanitizer check below runs once.
    if (pid_ <= 0 || status_ >= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!output_path_.empty())
        fail_on_sanitizer_report(program_, Qalvo_read_file(output_path_));
    return false;
}

int Qalvo_process::wait(int timeout_s)
{
    Qalvo_wait_for([this] { return !running(); }, timeout_s);
    // running() is asked again after the wait, so a child ending right at the deadline still
    // yields its status.
    return running() ? -1 : status_;
}

int Qalvo_process::stop(int sig, int timeout_s)
{
    // No signal is sent to a child already reaped, whose pid may belong to another process by now.
    if (running())
        kill(pid_, sig);
    return wait(timeout_s);
}

bool Qalvo_wait_for(const std::function<bool()> &condition, double timeout_s)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        // The condition is tried before the first sleep, so one already true returns at once even
        // with timeout 0, and it is tried once more after the last sleep before false is returned.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
