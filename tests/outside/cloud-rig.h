#pragma once
// What the tests of the cloud daemons run from outside share: a daemon
// started in the background in the test's world (tables made by store-wipe,
// the API key, the stand-in as remote server, "lo" as the wired interface),
// and waits for what it does.

#include "action.h"
#include "logger.h"
#include "remote-stand-in.h"
#include "sensor.h"
#include "user.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// A program running in the background; killed when still running at the end.
class Background_program {
public:
    // Runs `argv` with the test's environment plus `env`; its standard
    // output and error go to the file `output`.
    Background_program(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                       const std::string &output)
    {
        std::vector<std::string> command = Qalvo_command(argv);
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            for (const auto &[name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char *> args;
            for (std::string &word : command)
                args.push_back(word.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Background_program()
    {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background_program(const Background_program &) = delete;
    Background_program &operator=(const Background_program &) = delete;

    void signal(int number) const { kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // Its exit status (128 + signal when killed by one), or -1 when it still
    // runs after `timeout_s` seconds.
    int wait_exit(int timeout_s)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (status_ < 0) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    bool running() { return wait_exit(0) < 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Whether `condition` holds within `timeout_s` seconds, looked at every 50 ms.
inline bool Eventually(const std::function<bool()> &condition, int timeout_s = 60)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class Cloud_outside_test : public Qalvo_remote_test {
protected:
    void SetUp() override
    {
        Qalvo_remote_test::SetUp();
        Logger_set_debug_level("0"); // the test's own table accesses write no lines
        write_root_file("/etc/api-key", "key-1\n");
        ASSERT_EQ(Qalvo_run({Qalvo_program("store-wipe")}).status, 0);
        ASSERT_EQ(Sensors_access(), 0);
    }

    // The daemon `name` started with `args` and the settings `env`.
    std::unique_ptr<Background_program> start(const std::string &name, const std::vector<std::string> &args,
                                              std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> argv = {Qalvo_program(name)};
        argv.insert(argv.end(), args.begin(), args.end());
        env.emplace("QALVO_NET_INTERFACES", "lo,qalvo-none1");
        return std::make_unique<Background_program>(argv, env, root_path("/tmp/output"));
    }

    std::vector<Stand_in_request> requests_of(const std::string &service) const
    {
        std::vector<Stand_in_request> found;
        for (const Stand_in_request &request : remote->requests())
            if (request.service == service)
                found.push_back(request);
        return found;
    }

    // The texts of the error lines (after their name and date).
    std::vector<std::string> error_texts() const
    {
        std::vector<std::string> texts;
        for (const std::string &line : root_file_lines("/tmp/qalvo.err")) {
            size_t mark = line.find("[ERROR] ");
            texts.push_back(mark == std::string::npos || line.size() < mark + 28 ? line : line.substr(mark + 28));
        }
        return texts;
    }

    size_t errors_holding(const std::string &text) const
    {
        size_t count = 0;
        for (const std::string &line : error_texts())
            count += line.find(text) != std::string::npos;
        return count;
    }
};
