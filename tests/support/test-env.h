#pragma once
// A private world for one test: its own file root (QALVO_ROOT), its own
// shared-memory names (QALVO_SHM_PREFIX) and a log service that refuses at
// once (QALVO_LOG_URL), so that tests run in parallel and never touch the
// host's /etc, /tmp or /dev/shm, nor the network.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class Qalvo_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Error and debug lines go to the test's "/tmp/qalvo.err" and "/tmp/qalvo.log".
    void log_to_root() const;

    // The test's file for the system's fixed path (for example "/tmp/qalvo.err").
    std::string root_path(const std::string &system_path) const;
    void write_root_file(const std::string &system_path, const std::string &text) const;
    std::string read_root_file(const std::string &system_path) const;
    std::vector<std::string> root_file_lines(const std::string &system_path) const;

    // Creates the named tables (the system's names, "/user.shm"...).
    std::string shm_prefix;
    std::string root;
};

// Forgets every table mapping, key and logger set-up of this process, as if
// it had just started (the mappings themselves stay: nothing unmaps them).
void Qalvo_reset_process_state();

std::string Qalvo_read_file(const std::string &path);
void Qalvo_write_file(const std::string &path, const std::string &text);
std::vector<std::string> Qalvo_split_lines(const std::string &text);

// A program run from outside: its exit status and both outputs.
struct Qalvo_run_result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    long max_rss_kb = -1; // its peak resident memory, in KiB
};

// Runs `argv` (argv[0] a path) with the test's environment plus `env`,
// feeding `input` on standard input; waits at most `timeout_s` seconds.
Qalvo_run_result Qalvo_run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                           const std::string &input = {}, int timeout_s = 60);

// The command that runs `argv` here: in the board's build, this project's
// programs go through the emulator.
std::vector<std::string> Qalvo_command(const std::vector<std::string> &argv);

// Path of a program built by this project ("store-wipe", "sim/...").
std::string Qalvo_program(const std::string &name);

// A program running in the background (a daemon), with the test's
// environment plus `env`; its standard output and error go to `output_path`
// (appended; when empty, its output to /dev/null and its errors where the
// test's go). Killed when the object goes.
class Qalvo_process {
public:
    Qalvo_process(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                  const std::string &output_path = {});
    ~Qalvo_process();
    Qalvo_process(const Qalvo_process &) = delete;
    Qalvo_process &operator=(const Qalvo_process &) = delete;

    pid_t pid() const { return pid_; }
    // True while it has not ended.
    bool running();
    // Sends `sig`, then waits at most `timeout_s` for the end: its exit
    // status (128 + signal when killed), or -1 when it is still running.
    int stop(int sig, int timeout_s = 30);
    // Waits at most `timeout_s` for the end, sending nothing; as stop().
    int wait(int timeout_s);

private:
    std::string program_;
    std::string output_path_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Polls `condition` every 20 ms until it holds (true) or `timeout_s` passed
// (false). Tests wait for what a program does with this, never with a fixed
// sleep.
bool Qalvo_wait_for(const std::function<bool()> &condition, double timeout_s);

// For a server started as child `*pid` that writes its port number to
// `port_file` once it listens: the port, waiting at most `timeout_s`
// seconds; 0 when none came (*pid becomes -1 when the child has ended).
int Qalvo_wait_for_port(const std::string &port_file, pid_t *pid, int timeout_s);

// In a forked child: runs `argv` (argv[0] a path); ends with 127 when it cannot.
[[noreturn]] void Qalvo_exec(const std::vector<std::string> &argv);

// Ends child `pid` (SIGTERM, then SIGKILL after `wait_s` seconds) and reaps it.
void Qalvo_end_child(pid_t pid, int wait_s);
